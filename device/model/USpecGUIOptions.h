// View settings per device specification (live read speed, graph style, the range and
// colour of each graph line) and the notices the user confirmed, kept across program
// runs in "gui_style.json" in the user's application-data folder.
#pragma once

#include "UQxGraphicUtils.h"

#include <QString>

#include <cstdint>
#include <memory>

class TQxJSONFile;
class TQxJSONValues;

// The file, shared by the whole program.
class TSpecGUIOptionsFile
{
public:
    // Loads the file. A missing file, or one that cannot be used (unreadable, not JSON,
    // without "version", of another version, or of another shape: "specs" not an object
    // of objects, "confirmed_notices" not an array), gives a
    // new document holding only "version" "1.1"; an existing file that cannot be used is
    // first kept beside under a new name (KeepFileBeside), so that saving does not
    // overwrite it.
    explicit TSpecGUIOptionsFile(const QString& AFileName);
    // Never writes: see Save and Finalize.
    ~TSpecGUIOptionsFile();
    TSpecGUIOptionsFile(const TSpecGUIOptionsFile&) = delete;
    TSpecGUIOptionsFile& operator=(const TSpecGUIOptionsFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // Writes the whole document to a temporary file that replaces the old file when
    // complete.
    void Save();

    // The object "specs"/AID, both made when missing.
    TQxJSONValues& GetSpec(const QString& AID);
    // The array "confirmed_notices", made when missing.
    TQxJSONValues& GetNotices();

    // The program's file, made on first use with the core's file name.
    static TSpecGUIOptionsFile& Shared();
    static bool SharedExists();
    // Shut-down step: saves the program's file when it was made, then frees it; a save
    // error is raised after the file object is gone. When it was not made (no
    // specification used), the temporary files its killed saves left are removed.
    static void Finalize();
    // Frees the program's file without saving (tests).
    static void FreeShared();

private:
    QString FFileName;
    std::unique_ptr<TQxJSONFile> FFile;
};

// The view settings of one loaded specification, named by its FileHash.
class TSpecGUIOptions
{
public:
    // Makes the program's file when it does not exist yet and the specification's object
    // in it.
    explicit TSpecGUIOptions(const QString& AID);

    const QString& ID() const { return FID; }

    // The member AName (case ignored, direct members only) as that type; ADefault when
    // there is none, and when the member cannot be read as that type (a file edited by
    // hand must not keep a page from opening; the next write replaces the member).
    int64_t ReadInteger(const QString& AName, int64_t ADefault) const;
    TColor ReadColor(const QString& AName, TColor ADefault) const;
    long double ReadFloat(const QString& AName, long double ADefault) const;
    bool ReadBool(const QString& AName, bool ADefault) const;
    // Sets the member, appending it when missing.
    void WriteInteger(const QString& AName, int64_t AValue);
    void WriteColor(const QString& AName, TColor AValue);
    void WriteFloat(const QString& AName, long double AValue);
    void WriteBool(const QString& AName, bool AValue);

    // "confirmed_notices" holds a text equal to AUID (case ignored).
    static bool IsNoticeConfirmed(const QString& AUID);
    // Appends AUID to "confirmed_notices" unless it is confirmed already.
    static void ConfirmNotice(const QString& AUID);

private:
    // The specification's object, looked up in the program's file on each use, so that
    // the object never outlives the file it lives in.
    TQxJSONValues& Data() const;
    template <typename T, typename TGetter>
    T ReadMember(const QString& AName, T ADefault, TGetter AGetter) const;

    QString FID;
};

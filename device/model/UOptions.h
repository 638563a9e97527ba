// The user's options: a tree of named items addressed by dotted keys
// ("gui.global.fontsize"), kept in "options.xml" as nested elements whose text is the
// value. Readers pass their default with every read.
#pragma once

#include "UQxExceptions.h"

#include <QFlags>
#include <QString>

#include <memory>
#include <vector>

class TQxXMLElem;
class TOptionFile;
class TOptionItems;

QX_DECLARE_EXCEPTION(EOptionError, EQxException)

enum TOptionItemStateFlag
{
    // The item stands for the reader's default.
    oisDefault = 0x1
};
Q_DECLARE_FLAGS(TOptionItemState, TOptionItemStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOptionItemState)

// One key part: its value text and the items below it.
class TOptionItem
{
public:
    TOptionItem(TOptionItems* AOwner, const QString& AName, const QString& AValue);
    ~TOptionItem();
    TOptionItem(const TOptionItem&) = delete;
    TOptionItem& operator=(const TOptionItem&) = delete;

    TOptionItems* Owner() const { return FOwner; }
    TOptionItemState State() const { return FState; }
    void SetState(TOptionItemState AValue) { FState = AValue; }
    const QString& Name() const { return FName; }
    const QString& Value() const { return FValue; }
    // Marks the file modified when the text changes (case counts).
    void SetValue(const QString& AValue);
    TOptionItems& Items() { return *FItems; }
    const TOptionItems& Items() const { return *FItems; }

private:
    TOptionItems* FOwner;
    TOptionItemState FState;
    QString FName;
    QString FValue;
    std::unique_ptr<TOptionItems> FItems;
};

// The items of one level, in the order in which they were loaded or first created.
class TOptionItems
{
public:
    TOptionItems(TOptionFile* AFile, TOptionItem* AOwner);
    ~TOptionItems();
    TOptionItems(const TOptionItems&) = delete;
    TOptionItems& operator=(const TOptionItems&) = delete;

    TOptionFile* OptionFile() const { return FFile; }
    // The parent item; nullptr for the top level.
    TOptionItem* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count()-1 raises EListError.
    TOptionItem* Item(int AIndex) const;

    void Clear();
    // Replaces the items by the element children of ASource (other nodes are skipped).
    void Load(const TQxXMLElem& ASource);
    // Adds one child element per item to ADest; an item marked oisDefault without
    // children is left out.
    void Save(TQxXMLElem& ADest) const;
    // Appends a new item.
    TOptionItem* Add(const QString& AName, const QString& AValue);
    // The first item of that name (case ignored); when none, a new empty item if
    // ACanCreate, else nullptr.
    TOptionItem* Find(const QString& AName, bool ACanCreate);

private:
    TOptionFile* FFile;
    TOptionItem* FOwner;
    std::vector<std::unique_ptr<TOptionItem>> FItems;
};

class TOptionFile
{
public:
    // Stores the absolute name and loads the file when it exists. A file that does not
    // load raises "Die Datei "%s" konnte nicht geladen werden." around the cause.
    explicit TOptionFile(const QString& AFileName);
    // Never writes: saving at the end of the process is Close's.
    virtual ~TOptionFile();
    TOptionFile(const TOptionFile&) = delete;
    TOptionFile& operator=(const TOptionFile&) = delete;

    // The options of the program: loads AFileName; when it does not load, the file is
    // kept beside under a new name (KeepFileBeside), the user is told once, and the
    // options start empty so that every read gives its default. AutoSave is on.
    static std::unique_ptr<TOptionFile> OpenForProgram(const QString& AFileName);

    const QString& FileName() const { return FFileName; }
    TOptionItems& Items() { return *FItems; }
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
    // False at creation; when true, Close saves a modified file.
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool AValue) { FAutoSave = AValue; }

    bool StorageFileExists() const;
    // Writes the tree to a temporary file that replaces the old file when complete. A
    // non-empty AFileName replaces FileName first. Failures raise "Die Datei konnte
    // nicht gespeichert werden." around the cause; Modified then stays as it was.
    void SaveToFile(const QString& AFileName = QString());
    // Shut-down step: saves when AutoSave and Modified are set and FileName is known; an
    // unmodified file is not written, but the temporary files its killed saves left are
    // removed (TQxReplacingFile::RemoveStaleTemporaries).
    void Close();

    // The item of a dotted key: each part one level, an empty part an item with an empty
    // name. An empty key raises "Ein leerer Optionsname ist nicht zulässig.".
    TOptionItem* Find(const QString& AName, bool ACanCreate);
    // The item's value; ADefault when the item is missing or marked oisDefault.
    QString ReadString(const QString& AName, const QString& ADefault);
    // Sets the value, creating missing levels; with AEmptyAsDefault an empty value marks
    // the item oisDefault, otherwise the mark is removed.
    void WriteString(const QString& AName, const QString& AValue, bool AEmptyAsDefault);
    // ADefault for a missing item or a text that is not an integer.
    int ReadInteger(const QString& AName, int ADefault);
    void WriteInteger(const QString& AName, int AValue);
    // The core's Boolean text conversion of the value (oisDefault is not looked at).
    bool ReadBool(const QString& AName, bool ADefault);
    void WriteBool(const QString& AName, bool AValue);

private:
    void Load();

    QString FFileName;
    std::unique_ptr<TOptionItems> FItems;
    bool FModified = false;
    bool FAutoSave = false;
};

// The file-authenticity list: a JSON document that names data files with the HMAC of
// their bytes, its pending update list and the authenticity state of any file.
#pragma once

#include "UQxExceptions.h"
#include "UQxSystem.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QIODevice;
class TQxCryptographicHash;
class TQxJSONFile;
class TQxJSONContainer;

QX_DECLARE_EXCEPTION(EQxFileAuthenticationError, EQxException)

enum TQxAuthenticityState : int
{
    asUnknown,
    asMissing,
    asCorrupted,
    asAuthentic
};

// Loads a list ({"version": "1.0", "files": [{"file", "algorithm", "signature"}, ...]}),
// merges a pending update into it and checks files against it. The HMAC key is set by
// the owner and never shown.
class TQxFileAuthenticationContainer : public QObject
{
public:
    explicit TQxFileAuthenticationContainer(QObject* AOwner = nullptr);
    ~TQxFileAuthenticationContainer() override;

    // Folder against which relative file names of the list are resolved.
    const QString& Root() const { return FRoot; }
    void SetRoot(const QString& AValue) { FRoot = AValue; }
    const TQxBinaryData& Key() const { return FKey; }
    void SetKey(const TQxBinaryData& AValue);

    // Empties the list; every file is then missing.
    void Clear();
    // Loads and checks the list; Root becomes the file's folder (the program folder for
    // a stream). A failed load leaves the container empty.
    void LoadFromFile(const QString& AFileName);
    void LoadFromStream(QIODevice* AStream);
    // Writes the list; a file is replaced only once the new one is complete.
    void SaveToFile(const QString& AFileName);
    void SaveToStream(QIODevice* AStream);

    // Loads ABaseFile and merges AUpdateFile into it when both exist; loads ABaseFile
    // alone when there is no update; empties the container when ABaseFile is missing
    // (a lone update file is left alone). Only regular files exist here: a folder of
    // either name counts as missing.
    void TryLoadAndMerge(const QString& ABaseFile, const QString& AUpdateFile);
    // Merges the update list into the base list, saves the base list and deletes the
    // update file. On failure the update file stays.
    void MergeFiles(const QString& ABaseFile, const QString& AUpdateFile);
    // Merges the loaded list AUpdate into this loaded list: each of its entries takes the
    // place of the entry that names the same file (each name resolved against its own
    // list's Root), or is appended. AUpdate is left without entries.
    void Merge(TQxFileAuthenticationContainer& AUpdate);

    // The state of the file by the first entry naming it. A listed file that cannot be
    // read raises the file error; an algorithm the pool does not offer at least as
    // ssSecure raises the pool's error.
    TQxAuthenticityState GetAuthenticityState(const QString& AFileName);
    // The same for bytes already read from the file, so that the bytes checked are the
    // bytes the caller goes on to use.
    TQxAuthenticityState GetAuthenticityState(const QString& AFileName, const QByteArray& AContent);
    // Raises EQxFileAuthenticationError unless the file is authentic.
    void CheckAuthenticity(const QString& AFileName);
    void CheckAuthenticity(const QString& AFileName, const QByteArray& AContent);

    static QString StateToStr(TQxAuthenticityState AState);
    // The keyed hash that signs and checks a list entry of the algorithm AAlgorithm: the
    // pool's class of that name rated at least ssSecure, with AKey as its HMAC key. An
    // algorithm the pool does not offer so raises the pool's error.
    static std::unique_ptr<TQxCryptographicHash> SignatureHash(const QString& AAlgorithm,
                                                               const TQxBinaryData& AKey);

private:
    void Validate();
    [[noreturn]] void RaiseError(const QString& AMsg) const;
    TQxAuthenticityState State(const QString& AFileName, const QByteArray* AContent);
    void RaiseForState(TQxAuthenticityState AState) const;

    std::unique_ptr<TQxJSONFile> FFile;
    TQxJSONContainer* FData = nullptr;
    QString FRoot;
    TQxBinaryData FKey;
};

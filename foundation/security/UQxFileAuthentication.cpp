/*
 * Keeps a JSON list of files with their HMAC signatures and checks files against it. Loading
 * validates that the document has version "1.0" and a "files" array; FData then points at that
 * array inside the loaded document. FRoot is the folder that relative "file" entries are resolved
 * against. State finds an entry by resolved path, builds the hash named in the entry with the
 * container's key, and compares the HMAC of the file or of given bytes with the stored signature.
 * MergeFiles folds an update list into the base list, saves the result and deletes the update
 * file.
 */
#include "UQxFileAuthentication.h"

#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxHash.h"
#include "UQxJSON.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Validate accepts only this exact version text.
const QString kVersion = QStringLiteral("1.0");

// The bytes of the value without its leading zero bytes.
QByteArrayView Significant(const TQxBinaryData& AValue)
{
    const auto* data = reinterpret_cast<const char*>(AValue.Data());
    qsizetype first = 0;
    // For example, bytes 00 00 1A 2B give a view of 1A 2B, and an all-zero value gives an empty
    // view.
    while (first < AValue.Size() && data[first] == 0)
        ++first;
    return QByteArrayView(data + first, AValue.Size() - first);
}

// Whether the computed MAC and the stored signature are the same number (leading zero
// bytes ignored). The bytes are compared in a time that does not depend on where they
// differ.
bool SameSignature(const TQxBinaryData& AMac, const TQxBinaryData& ASignature)
{
    const QByteArrayView mac = Significant(AMac);
    const QByteArrayView signature = Significant(ASignature);
    // Only a length difference returns early. Byte differences are ORed together over the full
    // length, with no exit at the first mismatch.
    if (mac.size() != signature.size())
        return false;
    unsigned difference = 0;
    for (qsizetype i = 0; i < mac.size(); ++i)
        difference |= unsigned(uint8_t(mac[i]) ^ uint8_t(signature[i]));
    return difference == 0;
}

// The entries of a "files" array that are objects, in order.
QList<TQxJSONContainer*> ObjectEntries(TQxJSONContainer* AFiles)
{
    QList<TQxJSONContainer*> result;
    for (TQxJSONValue* item : AFiles->Values()) {
        // Items that are not objects are skipped silently here, while Merge raises an error on
        // them.
        if (item->ValueType() == jvtObject)
            result.append(static_cast<TQxJSONContainer*>(item));
    }
    return result;
}

QString EntryFile(const TQxJSONContainer* AEntry, const QString& ARoot)
{
    // A missing "file" value is passed on as empty text.
    return QxDirectoryUtils::RelativeToAbsFile(
        AEntry->Values().StringValue(QStringLiteral("file"), QString()), ARoot);
}

} // namespace

TQxFileAuthenticationContainer::TQxFileAuthenticationContainer(QObject* AOwner)
    : QObject(AOwner), FFile(std::make_unique<TQxJSONFile>())
{
    // The key starts with auto string size, the same flag SetKey sets again after each assignment.
    FKey.SetAutoStringSize(true);
}

TQxFileAuthenticationContainer::~TQxFileAuthenticationContainer() = default;

void TQxFileAuthenticationContainer::RaiseError(const QString& AMsg) const
{
    throw EQxFileAuthenticationError(AMsg, QStringLiteral("TQxFileAuthenticationContainer"));
}

void TQxFileAuthenticationContainer::SetKey(const TQxBinaryData& AValue)
{
    FKey = AValue;
    FKey.SetAutoStringSize(true);
}

void TQxFileAuthenticationContainer::Clear()
{
    // FData points into the document, so it is reset before the document is cleared and never
    // dangles.
    FData = nullptr;
    FFile->Clear();
}

void TQxFileAuthenticationContainer::Validate()
{
    TQxJSONValues& root = FFile->Root()->Values();
    const QString version = root.StringValue(QStringLiteral("version"), QString());
    if (version != kVersion)
        RaiseError(Format(SQxUnsupportedVersion(), version));
    TQxJSONValue* files = root.GetByName(QStringLiteral("files"));
    if (files->ValueType() != jvtArray)
        RaiseError(SQxJSONNoContainer());
    // FData is set only after both checks pass.
    FData = static_cast<TQxJSONContainer*>(files);
}

void TQxFileAuthenticationContainer::LoadFromFile(const QString& AFileName)
{
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    try {
        // Clearing first means a failed load leaves an empty container, for which every lookup
        // reports asMissing. Any error, whatever its kind, is replaced by one file-not-opened
        // error naming the full path. FRoot changes only after a successful load.
        Clear();
        FFile->LoadFromFile(fileName);
        Validate();
        FRoot = QFileInfo(fileName).absolutePath();
    } catch (...) {
        Clear();
        RaiseError(Format(SQxFileNotOpened(), fileName));
    }
}

void TQxFileAuthenticationContainer::LoadFromStream(QIODevice* AStream)
{
    try {
        Clear();
        FFile->LoadFromStream(AStream);
        Validate();
        // A stream has no location of its own, so relative entries resolve against the application
        // path.
        FRoot = QxDirectoryUtils::ApplicationPath();
    } catch (...) {
        Clear();
        RaiseError(SQxFileCannotOpen());
    }
}

void TQxFileAuthenticationContainer::SaveToFile(const QString& AFileName)
{
    // Written to a temporary file that replaces the list only when complete: a list
    // left half written would make every data file fail its check.
    TQxReplacingFile::Write(QxDirectoryUtils::RelativeToAbsFile(AFileName),
                            [this](QIODevice& AFile) { FFile->SaveToStream(&AFile); });
}

void TQxFileAuthenticationContainer::SaveToStream(QIODevice* AStream)
{
    FFile->SaveToStream(AStream);
}

void TQxFileAuthenticationContainer::TryLoadAndMerge(const QString& ABaseFile, const QString& AUpdateFile)
{
    // A missing base list is not an error: the container is emptied and every file reports
    // asMissing.
    if (!QxFileUtils::Exists(ABaseFile)) {
        Clear();
        return;
    }
    if (QxFileUtils::Exists(AUpdateFile))
        MergeFiles(ABaseFile, AUpdateFile);
    else
        LoadFromFile(ABaseFile);
}

void TQxFileAuthenticationContainer::MergeFiles(const QString& ABaseFile, const QString& AUpdateFile)
{
    try {
        LoadFromFile(ABaseFile);
        {
            // The update container lives in its own scope, so its document is freed before the
            // merged list is saved.
            TQxFileAuthenticationContainer update;
            update.LoadFromFile(AUpdateFile);
            Merge(update);
        }
        // The base list is saved before the update file is deleted, so the update is removed only
        // once the base holds its entries. Any failure, including the deletion, becomes one
        // merge-failed error naming both files.
        SaveToFile(ABaseFile);
        const QString update = QxDirectoryUtils::RelativeToAbsFile(AUpdateFile);
        if (::unlink(QFile::encodeName(update).constData()) != 0)
            throw EFCreateError(Format(SFCreateError(), update, SysErrorMessage(errno)));
    } catch (...) {
        RaiseError(Format(SQxMergeFailed(), ABaseFile, AUpdateFile));
    }
}

void TQxFileAuthenticationContainer::Merge(TQxFileAuthenticationContainer& AUpdate)
{
    if (!FData || !AUpdate.FData)
        RaiseError(SQxJSONNoContainer());
    TQxJSONValues& pending = AUpdate.FData->Values();
    // Each pass takes the first pending entry, which OverrideMove moves out of the update's list,
    // so the loop ends when every entry has moved. Paths are resolved against each list's own
    // root, so entries match by absolute path with ASCII case ignored.
    while (pending.Count() > 0) {
        TQxJSONValue* item = pending.Items(0);
        if (item->ValueType() != jvtObject)
            RaiseError(SQxJSONNoContainer());
        auto* entry = static_cast<TQxJSONContainer*>(item);
        const QString file = EntryFile(entry, AUpdate.Root());
        TQxJSONContainer* replaced = nullptr;
        for (TQxJSONContainer* own : ObjectEntries(FData)) {
            if (QxStringUtils::SameText(EntryFile(own, FRoot), file)) {
                replaced = own;
                break;
            }
        }
        // The entry takes the place of the old one, or of a placeholder at the end.
        entry->OverrideMove(replaced ? static_cast<TQxJSONValue*>(replaced)
                                     : FData->Values().AddNull(QString()));
    }
}

TQxAuthenticityState TQxFileAuthenticationContainer::State(const QString& AFileName,
                                                           const QByteArray* AContent)
{
    // With no loaded list or an empty name, the file counts as missing.
    if (!FData || AFileName.isEmpty())
        return asMissing;
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    // The first entry whose resolved path matches decides the result; later entries for the same
    // file are ignored.
    for (TQxJSONContainer* entry : ObjectEntries(FData)) {
        if (!QxStringUtils::SameText(EntryFile(entry, FRoot), fileName))
            continue;
        const TQxJSONValues& values = entry->Values();
        std::unique_ptr<TQxCryptographicHash> hash =
            SignatureHash(values.StringValue(QStringLiteral("algorithm"), QString()), FKey);
        // With AContent, the HMAC is taken over those bytes, and the path only selects the entry.
        const TQxBinaryData mac = AContent ? hash->HMAC(*AContent) : hash->HMACFile(fileName);
        const TQxBinaryData signature(values.StringValue(QStringLiteral("signature"), QString()));
        return SameSignature(mac, signature) ? asAuthentic : asCorrupted;
    }
    return asMissing;
}

TQxAuthenticityState TQxFileAuthenticationContainer::GetAuthenticityState(const QString& AFileName)
{
    return State(AFileName, nullptr);
}

TQxAuthenticityState TQxFileAuthenticationContainer::GetAuthenticityState(const QString& AFileName,
                                                                          const QByteArray& AContent)
{
    return State(AFileName, &AContent);
}

void TQxFileAuthenticationContainer::RaiseForState(TQxAuthenticityState AState) const
{
    // RaiseError does not return, so no case falls through. asUnknown and values outside the enum
    // reach the generic error.
    switch (AState) {
    case asAuthentic:
        return;
    case asMissing:
        RaiseError(SQxAuthNoInformation());
    case asCorrupted:
        RaiseError(SQxAuthNotConfirmed());
    case asUnknown:
        break;
    }
    RaiseError(SQxUnknownError());
}

void TQxFileAuthenticationContainer::CheckAuthenticity(const QString& AFileName)
{
    RaiseForState(GetAuthenticityState(AFileName));
}

void TQxFileAuthenticationContainer::CheckAuthenticity(const QString& AFileName, const QByteArray& AContent)
{
    RaiseForState(GetAuthenticityState(AFileName, AContent));
}

std::unique_ptr<TQxCryptographicHash> TQxFileAuthenticationContainer::SignatureHash(const QString& AAlgorithm,
                                                                                    const TQxBinaryData& AKey)
{
    // A new hash is created for each check and keyed before it is returned, so the caller can
    // compute the HMAC at once.
    std::unique_ptr<TQxCryptographicHash> hash = CryptographicHashPool().GenerateByName(AAlgorithm, ssSecure);
    hash->SetHMACKey(AKey);
    return hash;
}

QString TQxFileAuthenticationContainer::StateToStr(TQxAuthenticityState AState)
{
    switch (AState) {
    case asUnknown:
        return SQxAuthStateUnknown();
    case asMissing:
        return SQxAuthStateNotFound();
    case asCorrupted:
        return SQxAuthStateInvalid();
    case asAuthentic:
        return SQxAuthStateAuthentic();
    }
    // Values outside the enum fall back to the unknown text.
    return SQxAuthStateUnknown();
}

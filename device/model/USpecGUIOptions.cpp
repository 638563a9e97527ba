/*
 * Keeps one JSON settings document for the whole program: it is created on the first call to
 * TSpecGUIOptionsFile::Shared and written once at shut-down by Finalize. Each TSpecGUIOptions
 * looks up its object "specs"/ID through Shared on every read and write rather than holding on to
 * it. The confirmed notices live in a top-level array of the same document. A file that fails to
 * load, or has another version or the wrong shape, is set aside and replaced by a fresh document,
 * so later lookups can rely on the shape HasUsableShape checks.
 */
#include "USpecGUIOptions.h"

#include "UCore.h"
#include "UQxFileUtils.h"
#include "UQxJSON.h"
#include "UQxReplacingFile.h"
#include "UQxVersionUtils.h"

#include <QFileInfo>

namespace {

std::unique_ptr<TSpecGUIOptionsFile>& SharedInstance()
{
    // Null before the first Shared call and again after Finalize or FreeShared; the next Shared
    // call then builds a new instance from the file on disk.
    static std::unique_ptr<TSpecGUIOptionsFile> instance;
    return instance;
}

// The document has the shape the program walks: an object whose "specs", when present, is
// an object of objects, and whose "confirmed_notices", when present, is an array. Any other
// shape would stop every specification from loading (its object cannot be made) or lose
// the values' names. A single value of another type is left to its reader.
bool HasUsableShape(const TQxJSONFile& AFile)
{
    const TQxJSONContainer* root = AFile.Root();
    if (!root || root->ValueType() != jvtObject)
        return false;
    // The member is optional; only a present member of another type rejects the file.
    if (const TQxJSONValue* notices = root->Values().FindByName(QStringLiteral("confirmed_notices")))
        if (notices->ValueType() != jvtArray)
            return false;
    const TQxJSONValue* specs = root->Values().FindByName(QStringLiteral("specs"));
    if (!specs)
        return true;
    if (specs->ValueType() != jvtObject)
        return false;
    for (const TQxJSONValue* spec : static_cast<const TQxJSONContainer*>(specs)->Values()) {
        if (spec->ValueType() != jvtObject)
            return false;
    }
    return true;
}

} // namespace

TSpecGUIOptionsFile::TSpecGUIOptionsFile(const QString& AFileName)
    : FFileName(AFileName), FFile(std::make_unique<TQxJSONFile>())
{
    try {
        FFile->LoadFromFile(FFileName);
        // Any exception while loading the file or reading its version lands in the catch below.
        const TQxVersion version = FFile->Root()->Values().GetByName(QStringLiteral("version"))->AsVersion();
        if (version != TQxVersion(1, 1, 0, 0) || !HasUsableShape(*FFile))
            Abort();
    } catch (...) {
        // What cannot be used is kept, not overwritten at the next save.
        if (QFileInfo::exists(FFileName))
            KeepFileBeside(FFileName);
        // The fallback document holds only "version"; GetSpec and GetNotices add the rest when
        // first asked for.
        FFile->New(jvtObject);
        FFile->Root()->Values().AddString(QStringLiteral("version"), QStringLiteral("1.1"));
    }
}

TSpecGUIOptionsFile::~TSpecGUIOptionsFile() = default;

void TSpecGUIOptionsFile::Save()
{
    FFile->SaveToFile(FFileName);
}

TQxJSONValues& TSpecGUIOptionsFile::GetSpec(const QString& AID)
{
    // Both levels are created on first use, so a new ID adds an empty object under "specs" that
    // the next Save writes.
    TQxJSONContainer* specs = FFile->Root()->Values().AddOrGetObject(QStringLiteral("specs"));
    return specs->Values().AddOrGetObject(AID)->Values();
}

TQxJSONValues& TSpecGUIOptionsFile::GetNotices()
{
    return FFile->Root()->Values().AddOrGetArray(QStringLiteral("confirmed_notices"))->Values();
}

TSpecGUIOptionsFile& TSpecGUIOptionsFile::Shared()
{
    std::unique_ptr<TSpecGUIOptionsFile>& instance = SharedInstance();
    if (!instance)
        instance = std::make_unique<TSpecGUIOptionsFile>(Core().SpecGUIOptionsFileName());
    return *instance;
}

bool TSpecGUIOptionsFile::SharedExists()
{
    return SharedInstance() != nullptr;
}

void TSpecGUIOptionsFile::Finalize()
{
    // Taking the instance out first makes SharedExists false. If Save throws, the local pointer
    // still frees the object while the error propagates.
    std::unique_ptr<TSpecGUIOptionsFile> instance = std::move(SharedInstance());
    if (instance) {
        instance->Save();
        return;
    }
    // Not written in a run without specifications: what a killed save of it left would
    // stay for as long.
    try {
        // Without the core there is no file name to clean up after, so nothing is done.
        if (CoreAssigned())
            TQxReplacingFile::RemoveStaleTemporaries(Core().SpecGUIOptionsFileName());
    } catch (...) {
        // Stale files only take space.
    }
}

void TSpecGUIOptionsFile::FreeShared()
{
    SharedInstance().reset();
}

// ---------------------------------------------------------------------------------------

TSpecGUIOptions::TSpecGUIOptions(const QString& AID) : FID(AID)
{
    // Called only for its effect: it makes the shared file and this ID's object now rather than at
    // the first read or write.
    Data();
}

TQxJSONValues& TSpecGUIOptions::Data() const
{
    return TSpecGUIOptionsFile::Shared().GetSpec(FID);
}

template <typename T, typename TGetter>
T TSpecGUIOptions::ReadMember(const QString& AName, T ADefault, TGetter AGetter) const
{
    const TQxJSONValue* value = Data().FindByName(AName);
    if (!value)
        return ADefault;
    // Only EVariantError falls back to the default; any other exception from the getter reaches
    // the caller.
    try {
        return (value->*AGetter)();
    } catch (const EVariantError&) {
        return ADefault;
    }
}

int64_t TSpecGUIOptions::ReadInteger(const QString& AName, int64_t ADefault) const
{
    return ReadMember(AName, ADefault, &TQxJSONValue::AsInteger);
}

TColor TSpecGUIOptions::ReadColor(const QString& AName, TColor ADefault) const
{
    // Colours are stored as integers: the default goes in as a number and the result is converted
    // back to TColor.
    return TColor(ReadInteger(AName, ADefault));
}

long double TSpecGUIOptions::ReadFloat(const QString& AName, long double ADefault) const
{
    return ReadMember(AName, ADefault, &TQxJSONValue::AsFloat);
}

bool TSpecGUIOptions::ReadBool(const QString& AName, bool ADefault) const
{
    return ReadMember(AName, ADefault, &TQxJSONValue::AsBoolean);
}

void TSpecGUIOptions::WriteInteger(const QString& AName, int64_t AValue)
{
    Data().AddOrSetInteger(AName, AValue);
}

void TSpecGUIOptions::WriteColor(const QString& AName, TColor AValue)
{
    WriteInteger(AName, AValue);
}

void TSpecGUIOptions::WriteFloat(const QString& AName, long double AValue)
{
    // The value is narrowed to double for storage, so a long double read back may differ in its
    // lowest digits.
    Data().AddOrSetFloat(AName, double(AValue));
}

void TSpecGUIOptions::WriteBool(const QString& AName, bool AValue)
{
    Data().AddOrSetBoolean(AName, AValue);
}

bool TSpecGUIOptions::IsNoticeConfirmed(const QString& AUID)
{
    // Items that are not strings are skipped. The lookup also creates the shared file and an empty
    // array when they are missing.
    for (const TQxJSONValue* item : TSpecGUIOptionsFile::Shared().GetNotices())
        if (item->ValueType() == jvtString && item->AsString().compare(AUID, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TSpecGUIOptions::ConfirmNotice(const QString& AUID)
{
    // Because the check ignores case, "ABC" is not added after "abc"; the new item gets an empty
    // name.
    if (!IsNoticeConfirmed(AUID))
        TSpecGUIOptionsFile::Shared().GetNotices().AddString(QString(), AUID);
}

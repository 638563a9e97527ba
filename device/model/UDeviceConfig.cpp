/*
 * Keeps a device configuration as one XML document. Its root "device-config" carries the product
 * ID and the hardware and software versions, with a "meta" container of named custom entries plus
 * created/modified stamps and a "settings" container of ID-keyed values. TDeviceConfig owns the
 * document and two entry lists. Each list binds to its container in Load and wraps every matching
 * child in an entry that reads and writes that element directly. NewFile or LoadFromFile must run
 * before the lists are used, and both reset the lists before the document is cleared or reloaded.
 */
#include "UDeviceConfig.h"

#include "UCore.h"
#include "UFileCompressor.h"
#include "UQxDirectoryUtils.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "UQxXML.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QString SFormatNotSupported()
{
    return QCoreApplication::translate("UDeviceConfig", "Das Dateiformat \"%s\" wird nicht unterstützt.");
}

QString SVersionNotSupported()
{
    return QCoreApplication::translate("UDeviceConfig", "Die Dateiversion %s wird nicht unterstützt.");
}

QString SLoadFailed()
{
    return QCoreApplication::translate("UDeviceConfig", "Die Datei \"%s\" konnte nicht geladen werden.");
}

QString SSaveFailed()
{
    return QCoreApplication::translate("UDeviceConfig", "Die Datei konnte nicht gespeichert werden.");
}

QString SNoValidData()
{
    return QCoreApplication::translate("UDeviceConfig", "Es liegen keine gültigen Daten vor.");
}

QString SNoFileName()
{
    return QCoreApplication::translate("UDeviceConfig", "Es ist kein Dateinamen bekannt.");
}

[[noreturn]] void RaiseDeviceConfigError(const QString& AMsg)
{
    throw EDeviceConfigError(AMsg, QStringLiteral("TDeviceConfig"));
}

// Whole seconds of the stamps stay within what a day count holds exactly (about
// 100000 years either side), so a stamp from outside converts without overflow.
constexpr int64_t kMaxStampSeconds = int64_t(3) * 1000 * 1000 * 1000 * 1000;

int64_t EpochMilliseconds()
{
    return DateTimeToMilliseconds(QxTimeUtils::UnixEpoch);
}

// Whole seconds from 1970-01-01 00:00:00 to the local wall-clock time now, truncated
// toward zero (negative for a clock before 1970).
int64_t LocalSecondsNow()
{
    return (DateTimeToMilliseconds(Now()) - EpochMilliseconds()) / 1000;
}

} // namespace

// ---------------------------------------------------------------------------------------

TCustomConfigTemplateItem::TCustomConfigTemplateItem(TDeviceConfig* AConfigTemplate, TQxXMLElem* AData)
    : FTemplate(AConfigTemplate), FData(AData)
{
}

TCustomConfigTemplateItem::~TCustomConfigTemplateItem()
{
    // Removing the element from its parent means destroying an entry deletes its data from the
    // document; an element without owner is left in place.
    if (FData && FData->Owner())
        FData->Owner()->Remove(FData);
}

QString TCustomConfigTemplateItem::SpecValue() const
{
    return FData->Value();
}

void TCustomConfigTemplateItem::SetSpecValue(const QString& AValue)
{
    FData->SetValue(AValue);
}

QString TDeviceConfigMeta::SpecName() const
{
    return FData->Properties().Value(u"name");
}

void TDeviceConfigMeta::SetSpecName(const QString& AValue)
{
    TCore::SetXMLProp(FData, QStringLiteral("name"), AValue);
}

int TDeviceConfigSetting::SpecID() const
{
    // A missing or non-numeric "id" reads as 0, so such entries are the ones Find(0) matches.
    return StrToIntDef(FData->Properties().Value(u"id"), 0);
}

void TDeviceConfigSetting::SetSpecID(int AValue)
{
    TCore::SetXMLProp(FData, QStringLiteral("id"), AValue);
}

// ---------------------------------------------------------------------------------------

template <class TItem> TItem* TDeviceConfigItemList<TItem>::Item(int AIndex) const
{
    // The index is checked before the vector access, so a bad index raises EListError instead of
    // reading out of range.
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(SListIndexError(), AIndex));
    return FItems[size_t(AIndex)].get();
}

template <class TItem> void TDeviceConfigItemList<TItem>::Delete(int AIndex)
{
    // Called only for its range check, so an invalid index raises before anything is erased;
    // erasing destroys the entry and with it its element.
    Item(AIndex);
    FItems.erase(FItems.begin() + AIndex);
}

template <class TItem> void TDeviceConfigItemList<TItem>::Load()
{
    // Destroying entries removes their elements; in TDeviceConfig each Load follows a Reset, so
    // the list is already empty here.
    FItems.clear();
    TQxXMLElem& root = FOwner->XML().Root();
    // Only the first container of that name is used; a missing one is created, so Load can change
    // the document.
    FData = root.Items().ItemNamed(FContainerName);
    if (!FData)
        FData = root.Items().Add(FContainerName);
    for (TQxXMLElem* child : FData->Items())
        if (TCore::CheckXMLNode(child, FItemName))
            FItems.push_back(std::make_unique<TItem>(FOwner, child));
}

template <class TItem> TItem* TDeviceConfigItemList<TItem>::Append()
{
    // FData is set only by Load, so there is no container to append to before it.
    if (!FData)
        RaiseDeviceConfigError(SNoValidData());
    FItems.push_back(std::make_unique<TItem>(FOwner, FData->Items().Add(FItemName)));
    return FItems.back().get();
}

// The member definitions live in this file, so only these two entry types can be used with the
// list template.
template class TDeviceConfigItemList<TDeviceConfigMeta>;
template class TDeviceConfigItemList<TDeviceConfigSetting>;

// ---------------------------------------------------------------------------------------

TDeviceConfigMetaList::TDeviceConfigMetaList(TDeviceConfig* AOwner)
    : TDeviceConfigItemList(AOwner, QStringLiteral("meta"), QStringLiteral("custom"))
{
}

TDeviceConfigMeta* TDeviceConfigMetaList::Find(const QString& AName) const
{
    // Among duplicate names the first entry in document order wins, and later ones are never
    // returned.
    for (const auto& item : FItems)
        if (QxStringUtils::SameText(item->SpecName(), AName))
            return item.get();
    return nullptr;
}

TDateTime TDeviceConfigMetaList::Stamp(const char16_t* AName) const
{
    // A missing container, a missing attribute or text that is not a whole number all fall back to
    // 0 seconds, the epoch. Example: " 3600 " trims to 3600 and gives epoch + 3,600,000 ms, 01:00
    // on 1970-01-01.
    qint64 seconds = 0;
    if (FData) {
        bool ok = false;
        seconds = FData->Properties().Value(AName).trimmed().toLongLong(&ok);
        if (!ok)
            seconds = 0;
    }
    // Clamping keeps seconds * 1000 and its sum with the epoch inside int64 for any text found in
    // a file.
    seconds = std::clamp<qint64>(seconds, -kMaxStampSeconds, kMaxStampSeconds);
    return MillisecondsToDateTime(EpochMilliseconds() + seconds * 1000);
}

TDateTime TDeviceConfigMetaList::SpecCreated() const
{
    return Stamp(u"created");
}

TDateTime TDeviceConfigMetaList::SpecModified() const
{
    return Stamp(u"modified");
}

void TDeviceConfigMetaList::TouchCreated()
{
    // The stamp is local wall-clock seconds rather than UTC, and Stamp reads it back against the
    // same epoch; touching "modified" too gives a new file equal stamps.
    TCore::SetXMLProp(FData, QStringLiteral("created"), QString::number(LocalSecondsNow()));
    TouchModified();
}

void TDeviceConfigMetaList::TouchModified()
{
    TCore::SetXMLProp(FData, QStringLiteral("modified"), QString::number(LocalSecondsNow()));
}

// ---------------------------------------------------------------------------------------

TDeviceConfigSettingList::TDeviceConfigSettingList(TDeviceConfig* AOwner)
    : TDeviceConfigItemList(AOwner, QStringLiteral("settings"), QStringLiteral("setting"))
{
}

TDeviceConfigSetting* TDeviceConfigSettingList::Find(int AID) const
{
    // With duplicate IDs the first entry in document order is the one read and written.
    for (const auto& item : FItems)
        if (item->SpecID() == AID)
            return item.get();
    return nullptr;
}

QString TDeviceConfigSettingList::GetValueByID(int AID) const
{
    const TDeviceConfigSetting* setting = Find(AID);
    return setting ? setting->SpecValue() : QString();
}

void TDeviceConfigSettingList::SetValueByID(int AID, const QString& AValue)
{
    TDeviceConfigSetting* setting = Find(AID);
    if (!setting) {
        // The new element goes to the end of the container and has no "id" yet, so it would read
        // as 0 until SetSpecID runs.
        setting = Append();
        setting->SetSpecID(AID);
    }
    setting->SetSpecValue(AValue);
}

// ---------------------------------------------------------------------------------------

TDeviceConfig::TDeviceConfig()
    : FXML(std::make_unique<TQxSimpleXML>()), FMeta(std::make_unique<TDeviceConfigMetaList>(this)),
      FSettings(std::make_unique<TDeviceConfigSettingList>(this))
{
}

TDeviceConfig::~TDeviceConfig()
{
    // The entries go before the document that holds their elements.
    FSettings.reset();
    FMeta.reset();
    FXML.reset();
}

void TDeviceConfig::NewFile(int AProductID, const TQxVersion& AHardware, const TQxVersion& ASoftware)
{
    // Cleared first, so a failure part way leaves the configuration not valid.
    FValid = false;
    FFileName.clear();
    // The lists are reset before the document is cleared, so the entries' destructors still find
    // their elements.
    FMeta->Reset();
    FSettings->Reset();
    FXML->Clear();
    TQxXMLElem& root = FXML->Root();
    root.SetName(QStringLiteral("device-config"));
    root.Properties().Add(QStringLiteral("version"), QStringLiteral("1.0"));
    root.Properties().Add(QStringLiteral("product-id"), QString::number(AProductID));
    root.Properties().Add(QStringLiteral("hardware"), AHardware.AsString());
    root.Properties().Add(QStringLiteral("software"), ASoftware.AsString());
    // Load creates the empty "meta" container, which TouchCreated needs to hold its stamps.
    FMeta->Load();
    FMeta->TouchCreated();
    FSettings->Load();
    FValid = true;
}

void TDeviceConfig::LoadFromFile(const QString& AFileName)
{
    // Resolved before the try, so the failure message names the absolute path.
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    try {
        // Entries are dropped while the old document still holds their elements, before the file
        // replaces its content.
        FMeta->Reset();
        FSettings->Reset();
        FFileName = fileName;
        FileCompressor().LoadFromFile(FFileName, *FXML);
        const TQxXMLElem& root = FXML->Root();
        // The root name is compared ignoring case.
        if (!QxStringUtils::SameText(root.Name(), QStringLiteral("device-config")))
            RaiseDeviceConfigError(Format(SFormatNotSupported(), root.Name()));
        const QString version = root.Properties().Value(u"version");
        if (TQxVersion(version) != TQxVersion(1, 0, 0, 0))
            RaiseDeviceConfigError(Format(SVersionNotSupported(), version));
        FMeta->Load();
        FSettings->Load();
        FValid = true;
    } catch (...) {
        // Every exception ends here, including the format and version errors above. The state is
        // cleared and one load-failure error is raised in its place.
        FValid = false;
        FFileName.clear();
        FMeta->Reset();
        FSettings->Reset();
        RaiseDeviceConfigError(Format(SLoadFailed(), fileName));
    }
}

void TDeviceConfig::SaveToFile(const QString& AFileName)
{
    try {
        // These checks sit inside the try, so invalid data or a missing name is also reported as
        // the general save failure.
        if (!FValid)
            RaiseDeviceConfigError(SNoValidData());
        const QString fileName = AFileName.isEmpty() ? FFileName : AFileName;
        if (fileName.isEmpty())
            RaiseDeviceConfigError(SNoFileName());
        // Stamped before writing so the file carries the new time; the stamp in memory stays
        // changed even when the write then fails.
        FMeta->TouchModified();
        FileCompressor().SaveToFile(fileName, *FXML);
        // The name is kept only after a successful write, so a failed save under a new name leaves
        // the previous file name.
        FFileName = fileName;
    } catch (...) {
        RaiseDeviceConfigError(SSaveFailed());
    }
}

int TDeviceConfig::SpecProductID() const
{
    return StrToIntDef(FXML->Root().Properties().Value(u"product-id"), 0);
}

TQxVersion TDeviceConfig::SpecHardware() const
{
    return TQxVersion(FXML->Root().Properties().Value(u"hardware"));
}

TQxVersion TDeviceConfig::SpecSoftware() const
{
    return TQxVersion(FXML->Root().Properties().Value(u"software"));
}

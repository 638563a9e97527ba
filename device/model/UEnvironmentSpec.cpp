/*
 * Loads an environment table from an authenticated, possibly compressed XML file into a tree of
 * owning lists: hardware environments, their device variants, each variant's fluids and each
 * fluid's pressure/flow items. Every object keeps a pointer to its XML element and reads its
 * attributes on demand, so the parsed document held by TEnvironmentSpec has to outlive the lists.
 * LoadFromFile builds the tree, and SelectCurrent then stores one variant for the connected device
 * in FCurrent. WriteToDevice depends on that selection: it queues the chosen fluid's items and
 * settings as write tasks and checks each value against the width of its field.
 */
#include "UEnvironmentSpec.h"

#include "UCore.h"
#include "UDeviceCore.h"
#include "UFileCompressor.h"
#include "UIBCBase.h"
#include "UIBCObjects.h"
#include "ULanguageControl.h"
#include "UQxDirectoryUtils.h"
#include "UQxStringUtils.h"
#include "UQxXML.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Each text is translated when it is called, under the context "UEnvironmentSpec", so a message
// follows the language in use at the moment it is built; Format fills its placeholders.
QString SUnknown()
{
    return QCoreApplication::translate("UEnvironmentSpec", "< Unbekannt >");
}

QString SFormatNotSupported()
{
    return QCoreApplication::translate("UEnvironmentSpec", "Das Dateiformat \"%s\" wird nicht unterstützt.");
}

QString SVersionNotSupported()
{
    return QCoreApplication::translate("UEnvironmentSpec", "Die Dateiversion %s wird nicht unterstützt.");
}

QString SLoadFailed()
{
    return QCoreApplication::translate("UEnvironmentSpec", "Die Datei \"%s\" konnte nicht geladen werden.");
}

QString SInvalidPressure()
{
    return QCoreApplication::translate("UEnvironmentSpec", "\"%s\" ist keine gültiger Druck.");
}

QString STypeNotSupported()
{
    return QCoreApplication::translate("UEnvironmentSpec",
                                       "Die Umgebungskonfiguration vom Typ \"%s\" wird nicht unterstützt.");
}

QString SNoCurrentEnvironment()
{
    return QCoreApplication::translate("UEnvironmentSpec", "Die aktuelle Umgebung ist unbekannt.");
}

QString SFluidNotFound()
{
    return QCoreApplication::translate("UEnvironmentSpec",
                                       "Es konnte kein Fluid mit der ID %d gefunden werden.");
}

QString SPressureMissing()
{
    return QCoreApplication::translate("UEnvironmentSpec", "Der Wert für den Druck von %.1f bar fehlt.");
}

QString SWriteFailed()
{
    return QCoreApplication::translate("UEnvironmentSpec",
                                       "Die Umgebungskonfiguration konnte nicht geschrieben werden.");
}

QString SValueOutOfRange()
{
    return QCoreApplication::translate(
        "UEnvironmentSpec",
        "Der Wert %s für \"%s\" liegt außerhalb des übertragbaren Bereichs von %s bis %s.");
}

QString SPressureCaption()
{
    return QCoreApplication::translate("UEnvironmentSpec", "Druck");
}

QString SFlowrateCaption()
{
    return QCoreApplication::translate("UEnvironmentSpec", "Durchfluss");
}

// Marked noreturn so helpers such as ReadNumber and Tenths need no value after raising; every
// error raised here carries the class name TEnvironmentSpec.
[[noreturn]] void RaiseEnvironmentSpecError(const QString& AMsg)
{
    throw EEnvironmentSpecError(AMsg, QStringLiteral("TEnvironmentSpec"));
}

// "id" of an element; 0 when missing or not a number.
int ElementID(const TQxXMLElem* AElement)
{
    return StrToIntDef(AElement->Properties().Value(u"id"), 0);
}

// A number of the table: pressure or flow in the invariant form.
double ReadNumber(const QString& AText)
{
    double value = 0;
    // A text that converts but is not finite is refused as well, so Tenths never has to round an
    // infinity or NaN.
    if (!TCore::TryStrToFloat(AText, value) || !std::isfinite(value))
        RaiseEnvironmentSpecError(Format(SInvalidPressure(), AText));
    return value;
}

// The value in tenths, rounded half to even as the product is computed in extended
// precision; raises as a bad text does when it does not fit an integer.
int Tenths(double AValue, const QString& AText)
{
    // Example: "1.25" gives 12.5, which rounds to the even 12 under the default round-to-nearest
    // mode.
    const long double tenths = std::nearbyint(static_cast<long double>(AValue) * 10.0L);
    // Checked in long double before the cast, because converting a value outside int's range to
    // int is undefined.
    if (tenths < static_cast<long double>(INT_MIN) || tenths > static_cast<long double>(INT_MAX))
        RaiseEnvironmentSpecError(Format(SInvalidPressure(), AText));
    return static_cast<int>(tenths);
}

QString TenthsText(long long AValue)
{
    // Example: 255 gives "25.5", the largest pressure the one-byte field can carry.
    return Format(QStringLiteral("%.1f"), static_cast<double>(AValue) / 10.0);
}

// Raises unless AValue lies in AMin..AMax, the range of the field it is sent in.
void CheckFieldRange(long long AValue, long long AMin, long long AMax, const QString& ACaption, bool ATenths)
{
    if (AValue >= AMin && AValue <= AMax)
        return;
    // With ATenths the value and the bounds appear in the scale the file uses, e.g. pressure 300
    // reads "30.0" against "0.0" to "25.5".
    const auto text = [ATenths](long long ANumber) {
        return ATenths ? TenthsText(ANumber) : QString::number(ANumber);
    };
    RaiseEnvironmentSpecError(Format(SValueOutOfRange(), text(AValue), ACaption, text(AMin), text(AMax)));
}

// The values 0, 1 and 2 are the indexes of the names in WriteToDevice's kTypes, so the two orders
// must match.
enum TWriteType
{
    wtNone,
    wtDefault,
    wtNoRatio
};

} // namespace

// ---------------------------------------------------------------------------------------

double TEnvironmentSpecFluidItem::SpecRealPressure() const
{
    return ReadNumber(FData->Properties().Value(u"pressure"));
}

int TEnvironmentSpecFluidItem::SpecPressure() const
{
    // The text is read again only for the error message; a text that is no number has already
    // raised in SpecRealPressure.
    return Tenths(SpecRealPressure(), FData->Properties().Value(u"pressure"));
}

double TEnvironmentSpecFluidItem::SpecRealFlowrate() const
{
    return ReadNumber(FData->Value());
}

int TEnvironmentSpecFluidItem::SpecFlowrate() const
{
    return Tenths(SpecRealFlowrate(), FData->Value());
}

TEnvironmentSpecFluidItem* TEnvironmentSpecFluidItemList::Find(double APressure) const
{
    // Compares each item's tenths with APressure, so the caller passes tenths, e.g. 25 for 2.5
    // bar; an item with an unreadable pressure raises here even when a later item would match.
    for (const auto& item : *this)
        if (item->SpecPressure() == APressure)
            return item.get();
    return nullptr;
}

double TEnvironmentSpecFluidItemList::FlowrateByPressure(double APressure) const
{
    const TEnvironmentSpecFluidItem* item = Find(APressure);
    // The flow in tenths, as an integer widened to double.
    return item ? item->SpecFlowrate() : 0;
}

// ---------------------------------------------------------------------------------------

TEnvironmentSpecFluid::TEnvironmentSpecFluid(TEnvironmentSpecDevice* ADevice, TQxXMLElem* AData)
    : FDevice(ADevice), FData(AData), FItems(std::make_unique<TEnvironmentSpecFluidItemList>(this))
{
    // Only "item" children become items; other children are skipped.
    for (TQxXMLElem* child : AData->Items())
        if (TCore::CheckXMLNode(child, QStringLiteral("item")))
            FItems->Add(std::make_unique<TEnvironmentSpecFluidItem>(this, child));
}

TEnvironmentSpecFluid::~TEnvironmentSpecFluid() = default;

int TEnvironmentSpecFluid::SpecID() const
{
    return ElementID(FData);
}

QString TEnvironmentSpecFluid::SpecLabel() const
{
    return LanguageControl::GetXMLLabelDef(FData->Properties(), SUnknown());
}

int TEnvironmentSpecFluid::SpecRatio() const
{
    return StrToIntDef(FData->Properties().Value(u"ratio"), 1000);
}

TEnvironmentSpecFluid* TEnvironmentSpecFluidList::Find(int AID) const
{
    for (const auto& fluid : *this)
        if (fluid->SpecID() == AID)
            return fluid.get();
    return nullptr;
}

QString TEnvironmentSpecFluidList::NameByID(int AID) const
{
    const TEnvironmentSpecFluid* fluid = Find(AID);
    return fluid ? fluid->SpecLabel() : SUnknown();
}

// ---------------------------------------------------------------------------------------

TEnvironmentSpecDevice::TEnvironmentSpecDevice(TEnvironmentSpecHardware* AHardware, TQxXMLElem* AData)
    : FHardware(AHardware), FData(AData), FFluids(std::make_unique<TEnvironmentSpecFluidList>(this))
{
    for (TQxXMLElem* child : AData->Items())
        if (TCore::CheckXMLNode(child, QStringLiteral("fluid")))
            FFluids->Add(std::make_unique<TEnvironmentSpecFluid>(this, child));
}

TEnvironmentSpecDevice::~TEnvironmentSpecDevice() = default;

bool TEnvironmentSpecDevice::IsSpecific() const
{
    return !QxStringUtils::SameText(FData->Properties().Value(u"product-id"), QStringLiteral("unimportant"));
}

bool TEnvironmentSpecDevice::IsCompatibleTo(int AProductID, const TQxVersion& AHardware,
                                            const TQxVersion& ASoftware) const
{
    // A generic variant returns before its product and bounds are read, so its version attributes
    // are never parsed and cannot raise.
    if (!IsSpecific())
        return true;
    if (AProductID != SpecProductID())
        return false;
    if (!AHardware.IsInRange(SpecMinHardware(), SpecMaxHardware()))
        return false;
    return ASoftware.IsInRange(SpecMinSoftware(), SpecMaxSoftware());
}

int TEnvironmentSpecDevice::SpecProductID() const
{
    return StrToIntDef(FData->Properties().Value(u"product-id"), 0);
}

TQxVersion TEnvironmentSpecDevice::Bound(const char16_t* AName, bool AMaximum) const
{
    const TQxXMLProp* prop = FData->Properties().ItemNamed(AName);
    // The all-maximum version keeps an absent upper bound from excluding any real version.
    if (!prop)
        return AMaximum ? TQxVersion(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX) : TQxVersion();
    return TQxVersion(prop->Value());
}

TQxVersion TEnvironmentSpecDevice::SpecMinHardware() const
{
    return Bound(u"min-hardware", false);
}

TQxVersion TEnvironmentSpecDevice::SpecMaxHardware() const
{
    return Bound(u"max-hardware", true);
}

TQxVersion TEnvironmentSpecDevice::SpecMinSoftware() const
{
    return Bound(u"min-software", false);
}

TQxVersion TEnvironmentSpecDevice::SpecMaxSoftware() const
{
    return Bound(u"max-software", true);
}

TEnvironmentSpecDevice* TEnvironmentSpecDeviceList::Find(uint16_t AProductID, const TQxVersion& AHardware,
                                                         const TQxVersion& ASoftware) const
{
    TEnvironmentSpecDevice* result = nullptr;
    // Example: for [generic A, compatible specific B, generic C] the loop stops at B; for [generic
    // A, generic C] C overwrites A and is returned.
    for (const auto& device : *this) {
        if (!device->IsCompatibleTo(AProductID, AHardware, ASoftware))
            continue;
        result = device.get();
        if (result->IsSpecific())
            break;
    }
    return result;
}

// ---------------------------------------------------------------------------------------

TEnvironmentSpecHardware::TEnvironmentSpecHardware(TEnvironmentSpec* ASpec, TQxXMLElem* AData)
    : FSpec(ASpec), FData(AData), FDevices(std::make_unique<TEnvironmentSpecDeviceList>(this))
{
    for (TQxXMLElem* child : AData->Items())
        if (TCore::CheckXMLNode(child, QStringLiteral("device")))
            FDevices->Add(std::make_unique<TEnvironmentSpecDevice>(this, child));
}

TEnvironmentSpecHardware::~TEnvironmentSpecHardware() = default;

int TEnvironmentSpecHardware::SpecID() const
{
    return ElementID(FData);
}

QString TEnvironmentSpecHardware::SpecLabel() const
{
    return LanguageControl::GetXMLLabelDef(FData->Properties(), SUnknown());
}

TEnvironmentSpecHardware* TEnvironmentSpecHardwareList::Find(int AID) const
{
    for (const auto& hardware : *this)
        if (hardware->SpecID() == AID)
            return hardware.get();
    return nullptr;
}

QString TEnvironmentSpecHardwareList::NameByID(int AID) const
{
    const TEnvironmentSpecHardware* hardware = Find(AID);
    return hardware ? hardware->SpecLabel() : SUnknown();
}

// ---------------------------------------------------------------------------------------

TEnvironmentSpec::TEnvironmentSpec()
    : FXML(std::make_unique<TQxSimpleXML>()), FHardwares(std::make_unique<TEnvironmentSpecHardwareList>(this))
{
}

// The lists, whose objects point into the XML tree, are released before the tree; FCurrent is
// cleared first because it points into those lists.
TEnvironmentSpec::~TEnvironmentSpec()
{
    FCurrent = nullptr;
    FHardwares.reset();
    FXML.reset();
}

void TEnvironmentSpec::LoadFromFile(const QString& AFileName)
{
    // Resolved outside the try, so a failure here raises its own error; the local copy also keeps
    // the name for the message after FFileName is cleared.
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    try {
        // FCurrent points into the list about to be cleared, so it is reset first.
        FCurrent = nullptr;
        FHardwares->Clear();
        FFileName = fileName;
        // The bytes checked are the bytes parsed.
        const QByteArray content = TFileCompressor::ReadFileBytes(FFileName);
        Core().CheckFileAuthenticity(FFileName, content);
        FileCompressor().LoadFromData(FFileName, content, *FXML);
        const TQxXMLElem& root = FXML->Root();
        if (!QxStringUtils::SameText(root.Name(), QStringLiteral("environment-spec")))
            RaiseEnvironmentSpecError(Format(SFormatNotSupported(), root.Name()));
        const QString version = root.Properties().Value(u"version");
        if (TQxVersion(version) != TQxVersion(1, 2, 0, 0))
            RaiseEnvironmentSpecError(Format(SVersionNotSupported(), version));
        // Children other than "hardware" are ignored.
        for (TQxXMLElem* child : FXML->Root().Items())
            if (TCore::CheckXMLNode(child, QStringLiteral("hardware")))
                FHardwares->Add(std::make_unique<TEnvironmentSpecHardware>(this, child));
    } catch (...) {
        // The lists go before the XML they point into; the cause of the failure is replaced by the
        // generic load message.
        FHardwares->Clear();
        FXML->Clear();
        FFileName.clear();
        RaiseEnvironmentSpecError(Format(SLoadFailed(), fileName));
    }
}

void TEnvironmentSpec::SelectCurrent(int AEnvironmentID, int AProductID, const TQxVersion& AHardware,
                                     const TQxVersion& ASoftware)
{
    const TEnvironmentSpecHardware* hardware = FHardwares->Find(AEnvironmentID);
    // The cast keeps the low 16 bits, e.g. 65537 becomes 1. An unknown environment, or one without
    // a compatible variant, leaves no current variant.
    FCurrent = hardware ? hardware->Devices().Find(uint16_t(AProductID), AHardware, ASoftware) : nullptr;
}

void TEnvironmentSpec::WriteToDevice(const QString& AType, int AFluidID, TIBCScheduler* AScheduler)
{
    // The match is case-insensitive; the three names differ, so at most one index matches, and
    // that index is the TWriteType value.
    static const char* const kTypes[] = {"none", "default", "noratio"};
    const QString typeName = AType.isEmpty() ? QStringLiteral("default") : AType;
    int type = -1;
    for (int i = 0; i < 3; ++i)
        if (QxStringUtils::SameText(typeName, QString::fromLatin1(kTypes[i])))
            type = i;
    // These checks run before the try, so their errors keep their own messages instead of the
    // write error.
    if (type < 0)
        RaiseEnvironmentSpecError(Format(STypeNotSupported(), AType));
    // "none" returns before the current variant and the fluid are checked, so it succeeds even
    // without a selection.
    if (type == wtNone)
        return;
    if (!FCurrent)
        RaiseEnvironmentSpecError(SNoCurrentEnvironment());
    const TEnvironmentSpecFluid* fluid = FCurrent->Fluids().Find(AFluidID);
    if (!fluid)
        RaiseEnvironmentSpecError(Format(SFluidNotFound(), AFluidID));

    try {
        const int count = fluid->Items().Count();
        // missing starts with every pressure, in tenths, that a table of count items must contain:
        // 0 to count-1, that is 0.0 bar upward in steps of 0.1.
        std::vector<int> missing(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            missing[size_t(i)] = i;
        for (const auto& item : fluid->Items()) {
            const int pressure = item->SpecPressure();
            const int flowrate = item->SpecFlowrate();
            CheckFieldRange(pressure, 0, UINT8_MAX, SPressureCaption(), true);
            CheckFieldRange(flowrate, 0, UINT16_MAX, SFlowrateCaption(), true);
            // Pressure as one byte, flow as two bytes low byte first; e.g. 2.5 bar and flow 300.0
            // give 25, 0xB8, 0x0B since 3000 is 0x0BB8.
            const char value[3] = {char(uint8_t(pressure)), char(uint8_t(flowrate)),
                                   char(uint8_t(flowrate >> 8))};
            AScheduler->AddWriteTask(IBC_ID_FLUID_TABLE_ITEM, QByteArray(value, 3));
            // Example: pressures 0, 1 and 3 in a table of three remove 0 and 1 from {0, 1, 2}; 3
            // and any duplicate remove nothing, leaving {2}.
            const auto found = std::find(missing.begin(), missing.end(), pressure);
            if (found != missing.end())
                missing.erase(found);
        }
        // Reports the lowest absent pressure in bar, e.g. 2 tenths as 0.2.
        if (!missing.empty())
            RaiseEnvironmentSpecError(
                Format(SPressureMissing(),
                       static_cast<double>(*std::min_element(missing.begin(), missing.end())) / 10.0));

        // Each word setting must fit 0..65535 and is named by its configuration caption, both in
        // the range error and on the task.
        const auto addWord = [AScheduler](uint16_t AID, int AValue) {
            CheckFieldRange(AValue, 0, UINT16_MAX, ConfigIDCaption(AID), false);
            AScheduler->AddTaskWord(IBC_CMD_WRITE, AID, uint16_t(AValue))->SetExtName(ConfigIDCaption(AID));
        };
        addWord(IBC_ID_FLUID_ID, AFluidID);
        // The item count sent is the number of items queued above, which the missing check has
        // tied to pressures 0 through count-1.
        addWord(IBC_ID_FLUID_TABLE_SIZE, count);
        if (type != wtNoRatio)
            addWord(IBC_ID_MIXING_RATIO, fluid->SpecRatio());
    } catch (...) {
        RaiseEnvironmentSpecError(SWriteFailed());
    }
}

QString TEnvironmentSpec::SpecLabel() const
{
    // Unlike fluids and hardwares, the table falls back to an empty label.
    return LanguageControl::GetXMLLabelDef(FXML->Root().Properties(), QString());
}

/*
 * Reads setting groups and settings from the device specification XML. Groups are found by name
 * without regard to case, and settings by their numeric "id". Each setting checks its size and
 * factor when built and fixes its precision at that moment. It also collects its "option" children
 * into an owned list and remembers a "custom" child. Option values, the offset and the custom
 * limits all become raw integers through RawValue with that fixed precision, which is why each
 * option keeps a pointer to its setting.
 */
#include "UDeviceSpecSettings.h"

#include "UCore.h"
#include "ULanguageControl.h"
#include "UQxFormat.h"
#include "UQxStringUtils.h"

// ---------------------------------------------------------------------------------------
// Groups

QString TDeviceSpecGroup::SpecName() const
{
    return ReadText(u"name");
}

TDeviceSpecGroupType TDeviceSpecGroup::SpecType() const
{
    return TDeviceSpec::StrToGroupType(ReadText(u"type"));
}

QString TDeviceSpecGroup::SpecLabel() const
{
    return ReadLangText(QStringLiteral("label"));
}

int TDeviceSpecGroupList::IndexByName(const QString& AName) const
{
    for (int i = 0; i < Count(); ++i) {
        if (QxStringUtils::SameText(Items(i)->SpecName(), AName))
            return i;
    }
    return -1;
}

TDeviceSpecGroup* TDeviceSpecGroupList::Find(const QString& AName) const
{
    const int index = IndexByName(AName);
    // A name that is not found gives nullptr rather than an index.
    return index < 0 ? nullptr : Items(index);
}

void TDeviceSpecGroupList::Load(TQxXMLElem* AData)
{
    // Only "group" children are loaded; other children of the section element are skipped.
    LoadItems(AData, u"group",
              [this](TQxXMLElem* AChild) { return std::make_unique<TDeviceSpecGroup>(Owner(), AChild); });
}

// ---------------------------------------------------------------------------------------
// Options

TDeviceSpecSettingOption::TDeviceSpecSettingOption(TDeviceSpecSetting* AOwner, TQxXMLElem* AData)
    : TCustomDeviceSpecItem(AOwner->DeviceSpec(), AData), FOwner(AOwner)
{
}

double TDeviceSpecSettingOption::SpecRealValue() const
{
    return ReadRealStrict(u"value");
}

TExactValue TDeviceSpecSettingOption::SpecValue() const
{
    // A text that is no number raises the conversion error first.
    const double value = SpecRealValue();
    // The option's own element name is passed, so an error names the option. With setting prec 2,
    // a value of "1.5" gives 150.
    return FOwner->RawValue(ReadText(u"value"), value, QStringLiteral("value"), ElementName());
}

QString TDeviceSpecSettingOption::SpecLabel() const
{
    QString label;
    if (TryReadLangText(QStringLiteral("label"), label))
        return label;
    // Without a label the value is shown with %g, so 0.5 gives "0.5".
    return Format(QStringLiteral("%g"), SpecRealValue());
}

void TDeviceSpecSettingOptionList::Add(TQxXMLElem* AData)
{
    // Only TDeviceSpecSetting calls this, in document order, while it reads its children.
    Append(std::make_unique<TDeviceSpecSettingOption>(Owner(), AData));
}

// ---------------------------------------------------------------------------------------
// Settings

TDeviceSpecSetting::TDeviceSpecSetting(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData)
    : TCustomDeviceSpecItem(ADeviceSpec, AData), FPrec(DeviceSpecMath::Power10(SpecPrec())),
      FPrecDigits(SpecPrec()), FOptions(std::make_unique<TDeviceSpecSettingOptionList>(this))
{
    // A setting's value spans 1 to 8 bytes; an action allows 0.
    CheckSize(u"size", SpecSize(), SpecID(), 1, 8);
    CheckFactor(u"factor", SpecID());
    CheckExactFactor(u"factor", SpecID());

    // The defaults are added only when the bool element has no child item at all. They are written
    // into the XML tree itself, so the loop below picks them up as ordinary options.
    if (SpecType() == stBool && AData->ItemCount() == 0) {
        TQxXMLElem* yes = AData->Items().Add(QStringLiteral("option"));
        yes->Properties().Add(QStringLiteral("value"), QStringLiteral("1"));
        yes->Properties().Add(QStringLiteral("label"), SDeviceSpecOptionYes());
        TQxXMLElem* no = AData->Items().Add(QStringLiteral("option"));
        no->Properties().Add(QStringLiteral("value"), QStringLiteral("0"));
        no->Properties().Add(QStringLiteral("label"), SDeviceSpecOptionNo());
    }
    // FCustomIdx counts the options before "custom". For option, option, custom, option it is 2.
    // With several "custom" children, the last one wins.
    for (TQxXMLElem* child : AData->Items()) {
        // Child items that are not elements, such as text, are skipped.
        if (!child->IsElement())
            continue;
        if (QxStringUtils::SameText(child->Name(), u"option")) {
            FOptions->Add(child);
        } else if (QxStringUtils::SameText(child->Name(), u"custom")) {
            FCustomIdx = FOptions->Count();
            FCustom = child;
        }
    }
}

TDeviceSpecSetting::~TDeviceSpecSetting() = default;

TDeviceSpecSettingType TDeviceSpecSetting::SpecType() const
{
    // The element name, without regard to case, decides the type; any other name gives stUnknown.
    const QString name = ElementName();
    if (QxStringUtils::SameText(name, u"bool"))
        return stBool;
    if (QxStringUtils::SameText(name, u"int"))
        return stInt;
    if (QxStringUtils::SameText(name, u"float"))
        return stFloat;
    return stUnknown;
}

int32_t TDeviceSpecSetting::SpecID() const
{
    // Without an "id" the setting has id 0, and Find then treats it like any other id.
    return ReadInteger(u"id", 0);
}

int32_t TDeviceSpecSetting::SpecSize() const
{
    return ReadInteger(u"size", 1);
}

bool TDeviceSpecSetting::SpecSigned() const
{
    return ReadBool(u"signed");
}

double TDeviceSpecSetting::SpecRealOffset() const
{
    return ReadReal(u"offset", 0.0);
}

TExactValue TDeviceSpecSetting::SpecOffset() const
{
    // An offset that is missing or not a number counts as 0.0 before scaling.
    return RawValue(ReadText(u"offset"), 0.0, QStringLiteral("offset"), ElementName());
}

TExactValue TDeviceSpecSetting::RawValue(const QString& AText, double ADefault, const QString& AName,
                                         const QString& AElement) const
{
    TExactValue raw = 0;
    // If the raw value does not fit, the error gives the attribute, element, setting id, text and
    // the precision digits used.
    if (!DeviceSpecMath::TryRealToRaw(AText, ADefault, FPrecDigits, raw))
        throw EInvalidOp(
            Format(SDeviceSpecRawOutOfRange(), AName, AElement, (long long)SpecID(), AText, FPrecDigits));
    return raw;
}

double TDeviceSpecSetting::SpecFactor() const
{
    return ReadFactor(u"factor");
}

TExactFactor TDeviceSpecSetting::SpecExactFactor() const
{
    return ReadExactFactor(u"factor");
}

int32_t TDeviceSpecSetting::SpecPrec() const
{
    return ReadInteger(u"prec", 0);
}

bool TDeviceSpecSetting::SpecReadOnly() const
{
    return ReadBool(u"read-only");
}

QString TDeviceSpecSetting::SpecLabel() const
{
    return ReadLangText(QStringLiteral("label"));
}

QString TDeviceSpecSetting::SpecDescription() const
{
    return ReadText(u"description");
}

QString TDeviceSpecSetting::SpecGroup() const
{
    return ReadText(u"group");
}

namespace {
// An attribute of the "custom" element; empty without one.
QString CustomText(const TQxXMLElem* ACustom, QStringView AName)
{
    return ACustom ? ACustom->Properties().Value(AName) : QString();
}
} // namespace

QString TDeviceSpecSetting::SpecCustomLabel() const
{
    // Without a "custom" element the default label is still returned, so callers should check
    // IsCustomAvailable first.
    if (!FCustom)
        return SDeviceSpecCustomLabel();
    return LanguageControl::GetXMLLabelDefEx(FCustom->Properties(), QStringLiteral("label"),
                                             SDeviceSpecCustomLabel());
}

QString TDeviceSpecSetting::SpecCustomUnit() const
{
    if (!FCustom)
        return QString();
    return LanguageControl::GetXMLLabelDefEx(FCustom->Properties(), QStringLiteral("unit"), QString());
}

double TDeviceSpecSetting::SpecCustomRealMin() const
{
    // The real limits use Core's float parser with a default of 0.0, so an unparsable "min" or
    // "max" gives 0 here without raising; the raw versions below go through RawValue.
    return FCustom ? Core().StrToFloatDef(CustomText(FCustom, u"min"), 0.0) : 0.0;
}

double TDeviceSpecSetting::SpecCustomRealMax() const
{
    return FCustom ? Core().StrToFloatDef(CustomText(FCustom, u"max"), 0.0) : 0.0;
}

TExactValue TDeviceSpecSetting::SpecCustomMin() const
{
    if (!FCustom)
        return 0;
    // The custom element's name is passed so that an error points to "custom" rather than to the
    // setting.
    return RawValue(CustomText(FCustom, u"min"), 0.0, QStringLiteral("min"), FCustom->Name());
}

TExactValue TDeviceSpecSetting::SpecCustomMax() const
{
    if (!FCustom)
        return 0;
    return RawValue(CustomText(FCustom, u"max"), 0.0, QStringLiteral("max"), FCustom->Name());
}

TDeviceSpecSetting* TDeviceSpecSettingList::Find(int32_t AID) const
{
    // This is a linear scan; among settings with duplicate ids only the first is found.
    for (const auto& setting : *this) {
        if (setting->SpecID() == AID)
            return setting.get();
    }
    return nullptr;
}

QString TDeviceSpecSettingList::NameByID(int32_t AID) const
{
    const TDeviceSpecSetting* setting = Find(AID);
    // An unknown id gives the placeholder text rather than an empty string.
    return setting ? setting->SpecLabel() : SDeviceSpecUnknownSetting();
}

QString TDeviceSpecSettingList::SpecEnvType() const
{
    // Before any load, or when loaded without a "settings" element, this is empty.
    return FData ? FData->Properties().Value(u"env-type") : QString();
}

void TDeviceSpecSettingList::Load(TQxXMLElem* AData)
{
    // The element is kept for SpecEnvType, which reads the section's own attribute.
    FData = AData;
    LoadItems(AData, {},
              [this](TQxXMLElem* AChild) { return std::make_unique<TDeviceSpecSetting>(Owner(), AChild); });
}

// Setting groups and settings of a device specification: the sections "setting-groups"
// and "settings". The group classes also serve the groups of the live and tools
// sections.
#pragma once

#include "UDeviceSpec.h"

DEVICESPEC_RESSTRING(SDeviceSpecOptionYes, "Ja")
DEVICESPEC_RESSTRING(SDeviceSpecOptionNo, "Nein")
DEVICESPEC_RESSTRING(SDeviceSpecCustomLabel, "Benutzerdefiniert...")
DEVICESPEC_RESSTRING(SDeviceSpecUnknownSetting, "< Unbekannt >")
DEVICESPEC_RESSTRING(SDeviceSpecRawOutOfRange,
                     "Das Attribut \"%s\" des Elements \"%s\" der Einstellung mit der ID %d hat den "
                     "ungültigen Wert \"%s\": der Wert mal 10^%d liegt außerhalb von "
                     "-9223372036854775808 bis 18446744073709551615.")

// One "group" element.
class TDeviceSpecGroup : public TCustomDeviceSpecItem
{
public:
    using TCustomDeviceSpecItem::TCustomDeviceSpecItem;

    QString SpecName() const;
    TDeviceSpecGroupType SpecType() const;
    QString SpecLabel() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecGroup"); }
};

// The "group" children of a section element. Owner: the specification.
class TDeviceSpecGroupList : public TDeviceSpecItemList<TDeviceSpecGroup, TDeviceSpec>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

    // The first group whose "name" equals AName without regard to case; -1 when none.
    int IndexByName(const QString& AName) const;
    TDeviceSpecGroup* Find(const QString& AName) const;
    void Load(TQxXMLElem* AData);
};

enum TDeviceSpecSettingType
{
    stUnknown,
    stBool,
    stInt,
    stFloat
};

class TDeviceSpecSetting;

// One "option" of a setting.
class TDeviceSpecSettingOption : public TCustomDeviceSpecItem
{
public:
    TDeviceSpecSettingOption(TDeviceSpecSetting* AOwner, TQxXMLElem* AData);

    TDeviceSpecSetting* Owner() const { return FOwner; }
    // "value"; missing or not a number raises the conversion error.
    double SpecRealValue() const;
    // Round("value" * 10^"prec" of the setting) as TDeviceSpecSetting::RawValue gives it.
    TExactValue SpecValue() const;
    // "label", else the value as text in the user's number format.
    QString SpecLabel() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecSettingOption"); }

private:
    TDeviceSpecSetting* FOwner;
};

class TDeviceSpecSettingOptionList : public TDeviceSpecItemList<TDeviceSpecSettingOption, TDeviceSpecSetting>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

private:
    friend class TDeviceSpecSetting;
    void Add(TQxXMLElem* AData);
};

// One setting: a child element of "settings".
class TDeviceSpecSetting : public TCustomDeviceSpecItem
{
public:
    // Adds the options "Ja" (1) and "Nein" (0) to an empty "bool" element; refuses a
    // factor of 0 or without an exact form and a size outside 1 to 8 (EDeviceSpecError).
    TDeviceSpecSetting(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData);
    ~TDeviceSpecSetting() override;

    TDeviceSpecSettingType SpecType() const;
    int32_t SpecID() const;
    int32_t SpecSize() const;
    bool SpecSigned() const;
    double SpecRealOffset() const;
    // Round("offset" * 10^"prec") as RawValue gives it.
    TExactValue SpecOffset() const;
    double SpecFactor() const;
    // The factor as an exact fraction: "/100" is 1/100.
    TExactFactor SpecExactFactor() const;
    int32_t SpecPrec() const;
    bool SpecReadOnly() const;
    QString SpecLabel() const;
    QString SpecDescription() const;
    QString SpecGroup() const;

    bool IsCustomAvailable() const { return FCustom != nullptr; }
    QString SpecCustomLabel() const;
    QString SpecCustomUnit() const;
    double SpecCustomRealMin() const;
    double SpecCustomRealMax() const;
    // Round("min" * 10^"prec") and Round("max" * 10^"prec") as RawValue gives them.
    TExactValue SpecCustomMin() const;
    TExactValue SpecCustomMax() const;
    // The number of options before the "custom" element.
    int SpecCustomIndex() const { return FCustomIdx; }

    TDeviceSpecSettingOptionList& Options() const { return *FOptions; }

    // 10^"prec" as fixed at creation (a negative "prec" gives the reciprocal).
    long double Scale() const { return FPrec; }
    // The raw value of the real number AText of an attribute (ADefault where it is no number)
    // with the "prec" fixed at creation, as DeviceSpecMath::TryRealToRaw gives it. A value
    // beyond what 8 bytes hold raises EInvalidOp naming the attribute AName of the element
    // AElement, the setting and the text.
    TExactValue RawValue(const QString& AText, double ADefault, const QString& AName,
                         const QString& AElement) const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecSetting"); }

private:
    long double FPrec;
    // "prec" at creation: the power of 10 that FPrec is.
    int32_t FPrecDigits;
    TQxXMLElem* FCustom = nullptr;
    int FCustomIdx = 0;
    std::unique_ptr<TDeviceSpecSettingOptionList> FOptions;
};

// The children of "settings". Owner: the specification.
class TDeviceSpecSettingList : public TDeviceSpecItemList<TDeviceSpecSetting, TDeviceSpec>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

    // The first setting with that "id", nullptr when none.
    TDeviceSpecSetting* Find(int32_t AID) const;
    // Its label, or "< Unbekannt >".
    QString NameByID(int32_t AID) const;
    // "env-type" of the "settings" element.
    QString SpecEnvType() const;
    void Load(TQxXMLElem* AData);

private:
    TQxXMLElem* FData = nullptr;
};

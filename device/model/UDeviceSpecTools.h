// The tools section of a device specification: information values read from the device
// with their conversion to numbers and display text, actions, quick actions and their
// groups.
#pragma once

#include "UDeviceSpec.h"
#include "UDeviceSpecSettings.h"

#include <QByteArray>

DEVICESPEC_RESSTRING(SDeviceSpecTypeNotSupported, "Dieser Typ wird nicht unterstützt.")
DEVICESPEC_RESSTRING(SDeviceSpecUnknownValue, "Unbekannt (%f)")

class TDeviceSpecTools;
class TDeviceSpecToolsInformationList;
class TDeviceSpecToolsActionList;
class TDeviceSpecToolsQuickActionList;

// Base of the items of the tools section.
class TCustomDeviceSpecToolsItem : public TCustomDeviceSpecItem
{
public:
    using TCustomDeviceSpecItem::TCustomDeviceSpecItem;
    TCustomDeviceSpecToolsItem(TDeviceSpecTools* ATools, TQxXMLElem* AData);

    TDeviceSpecTools* Tools() const { return FTools; }

protected:
    TDeviceSpecTools* FTools = nullptr;
};

// The "tools" element, or an empty section when the file has none. Its "flags" switch
// pages of the tools view on.
class TDeviceSpecTools : public TCustomDeviceSpecItem
{
public:
    TDeviceSpecTools(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData);
    ~TDeviceSpecTools() override;

    TDeviceSpecGroupList& InformationGroups() const { return *FInformationGroups; }
    TDeviceSpecToolsInformationList& Informations() const { return *FInformations; }
    TDeviceSpecGroupList& ActionGroups() const { return *FActionGroups; }
    TDeviceSpecToolsActionList& Actions() const { return *FActions; }
    TDeviceSpecToolsQuickActionList& QuickActions() const { return *FQuickActions; }

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecTools"); }

private:
    std::unique_ptr<TDeviceSpecGroupList> FInformationGroups;
    std::unique_ptr<TDeviceSpecToolsInformationList> FInformations;
    std::unique_ptr<TDeviceSpecGroupList> FActionGroups;
    std::unique_ptr<TDeviceSpecToolsActionList> FActions;
    std::unique_ptr<TDeviceSpecToolsQuickActionList> FQuickActions;
};

class TDeviceSpecToolsInformation;

// One "option" of an information.
class TDeviceSpecToolsInformationOption : public TCustomDeviceSpecItem
{
public:
    TDeviceSpecToolsInformationOption(TDeviceSpecToolsInformation* AOwner, TQxXMLElem* AData);

    TDeviceSpecToolsInformation* Owner() const { return FOwner; }
    double SpecValue() const;
    const QList<int>& SpecValues() const;
    QString SpecLabel() const;
    TDeviceSpecElementStyle SpecStyle() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecToolsInformationOption"); }

private:
    TDeviceSpecToolsInformation* FOwner;
    mutable std::unique_ptr<QList<int>> FValues;
};

class TDeviceSpecToolsInformationOptionList
    : public TDeviceSpecItemList<TDeviceSpecToolsInformationOption, TDeviceSpecToolsInformation>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

    // The first option within 0.5 / 10^APrec of AValue; nullptr when none.
    TDeviceSpecToolsInformationOption* Find(double AValue, int APrec) const;
    void Load(TQxXMLElem* AData);
};

// One information value: a child of "informations".
class TDeviceSpecToolsInformation : public TCustomDeviceSpecToolsItem
{
public:
    // Refuses a factor of 0 and a "reset-size" outside 1 to 8 (EDeviceSpecError).
    TDeviceSpecToolsInformation(TDeviceSpecTools* ATools, TQxXMLElem* AData);
    ~TDeviceSpecToolsInformation() override;

    TDeviceSpecElementType SpecType() const;
    int32_t SpecID() const;
    QString SpecLabel() const;
    QString SpecGroup() const;
    bool SpecResettable() const;
    double SpecRealResetValue() const;
    // Round("reset-value" * the scale fixed at creation).
    int64_t SpecResetValue() const;
    int32_t SpecResetSize() const;
    QString SpecPrefix() const;
    QString SpecUnit() const;
    bool SpecSigned() const;
    double SpecOffset() const;
    double SpecFactor() const;
    int32_t SpecPrec() const;
    double SpecMin() const;
    double SpecMax() const;
    TDeviceSpecElementNotation SpecNotation() const;
    QString SpecEmptyText() const;
    TDeviceSpecElementStyle SpecStyle() const;

    TDeviceSpecToolsInformationOptionList& Options() const { return *FOptions; }

    // The device's raw answer to a read of "id"; empty until read.
    const QByteArray& Input() const { return FInput; }
    void SetInput(const QByteArray& AValue) { FInput = AValue; }

    // The input as number: the first (at most 8) bytes little-endian, sign-extended from
    // their width when "signed", divided by the scale, times the factor, plus the offset.
    double InputAsFloat() const;
    // The input in the information's notation. Its decimal text, and the integer whose
    // bits the other notations show, are computed exactly from the input's integer where
    // factor and offset have an exact form (DeviceSpecMath::TryScaledValue).
    QString InputAsString() const;
    // The display text of a number, time or list information; other types raise
    // EDeviceSpecError.
    QString FormatInput() const;

    // 10^"prec" for decimal notation, 1 for the others, fixed at creation; never 0.
    long double Scale() const { return FPrec; }

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecToolsInformation"); }

private:
    // The input's integer: the first (at most 8) bytes little-endian, sign-extended from
    // their width when "signed".
    TExactValue InputInteger() const;
    // The value of the input with ADecimals places, as DeviceSpecMath::TryScaledText
    // shows it; false where the factor or the offset has no exact form or the value lies
    // beyond the exact range.
    bool TryExactInputText(int ADecimals, QString& AText) const;
    // The same value rounded to an integer.
    bool TryExactInputValue(TExactValue& AValue) const;
    // The factor and the offset as exact fractions; without input the value is 0 and no
    // offset is added.
    bool TryExactScaling(TExactFactor& AFactor, TExactFactor& AOffset) const;

    long double FPrec = 1;
    // FPrec = 10^FScaleExponent.
    int FScaleExponent = 0;
    std::unique_ptr<TDeviceSpecToolsInformationOptionList> FOptions;
    QByteArray FInput;
};

class TDeviceSpecToolsInformationList
    : public TDeviceSpecItemList<TDeviceSpecToolsInformation, TDeviceSpecTools>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;
    void Load(TQxXMLElem* AData);
};

// One action: a child of "actions".
class TDeviceSpecToolsAction : public TCustomDeviceSpecToolsItem
{
public:
    // Refuses a "size" outside 0 to 8 (EDeviceSpecError).
    TDeviceSpecToolsAction(TDeviceSpecTools* ATools, TQxXMLElem* AData);

    QString SpecCommand() const;
    int32_t SpecID() const;
    int64_t SpecValue() const;
    int32_t SpecSize() const;
    bool SpecSigned() const;
    bool SpecResetDevice() const;
    QString SpecGroup() const;
    QString SpecLabel() const;
    QString SpecDescription() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecToolsAction"); }
};

class TDeviceSpecToolsActionList : public TDeviceSpecItemList<TDeviceSpecToolsAction, TDeviceSpecTools>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;
    void Load(TQxXMLElem* AData);
};

// One quick action: a child of "quick-actions".
class TDeviceSpecToolsQuickAction : public TCustomDeviceSpecToolsItem
{
public:
    using TCustomDeviceSpecToolsItem::TCustomDeviceSpecToolsItem;

    int32_t SpecType() const;
    double SpecRealDuration() const;
    // Round("duration" * 10): tenths of a second.
    int32_t SpecDuration() const;
    QString SpecLabel() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecToolsQuickAction"); }
};

class TDeviceSpecToolsQuickActionList
    : public TDeviceSpecItemList<TDeviceSpecToolsQuickAction, TDeviceSpecTools>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;
    void Load(TQxXMLElem* AData);
};

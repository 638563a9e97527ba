/*
 * Reads the tools section of a device specification: information groups and informations, action
 * groups and actions, and quick actions. Each list is built from a named child of the section
 * element. An information turns the input bytes held in FInput into display text. The bytes are
 * put together least significant byte first, then scaled by 10^prec, the factor and the offset.
 * The result is formatted by its type and notation. Where the factor and offset have exact forms
 * this is done exactly; otherwise it falls back to floating point. Actions and quick actions
 * mostly expose their attributes, with a size check and a duration conversion.
 */
#include "UDeviceSpecTools.h"

#include "UCore.h"
#include "UQxFormat.h"
#include "UQxStringUtils.h"
#include "UQxSystem.h"
#include "UQxTimeUtils.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

TCustomDeviceSpecToolsItem::TCustomDeviceSpecToolsItem(TDeviceSpecTools* ATools, TQxXMLElem* AData)
    : TCustomDeviceSpecItem(ATools->DeviceSpec(), AData), FTools(ATools)
{
}

// ---------------------------------------------------------------------------------------
// Section

TDeviceSpecTools::TDeviceSpecTools(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData)
    : TCustomDeviceSpecItem(ADeviceSpec, AData)
{
    // With a null AData every lookup yields nullptr, which each Load receives.
    auto child = [AData](QStringView AName) { return AData ? AData->Items().ItemNamed(AName) : nullptr; };
    FInformationGroups = std::make_unique<TDeviceSpecGroupList>(ADeviceSpec);
    FInformationGroups->Load(child(u"information-groups"));
    FInformations = std::make_unique<TDeviceSpecToolsInformationList>(this);
    FInformations->Load(child(u"informations"));
    FActionGroups = std::make_unique<TDeviceSpecGroupList>(ADeviceSpec);
    FActionGroups->Load(child(u"action-groups"));
    FActions = std::make_unique<TDeviceSpecToolsActionList>(this);
    FActions->Load(child(u"actions"));
    FQuickActions = std::make_unique<TDeviceSpecToolsQuickActionList>(this);
    FQuickActions->Load(child(u"quick-actions"));
}

TDeviceSpecTools::~TDeviceSpecTools()
{
    // The lists are released in the reverse order of their construction.
    FQuickActions.reset();
    FActions.reset();
    FActionGroups.reset();
    FInformations.reset();
    FInformationGroups.reset();
}

// ---------------------------------------------------------------------------------------
// Information options

TDeviceSpecToolsInformationOption::TDeviceSpecToolsInformationOption(TDeviceSpecToolsInformation* AOwner,
                                                                     TQxXMLElem* AData)
    : TCustomDeviceSpecItem(AOwner->DeviceSpec(), AData), FOwner(AOwner)
{
}

double TDeviceSpecToolsInformationOption::SpecValue() const
{
    // There is no default, because an option without a value cannot be matched by Find.
    return ReadRealStrict(u"value");
}

const QList<int>& TDeviceSpecToolsInformationOption::SpecValues() const
{
    // The attribute is parsed on the first call and kept in the mutable cache.
    if (!FValues) {
        FValues = std::make_unique<QList<int>>();
        DeviceSpecLists::SplitValues(ReadText(u"values"), *FValues);
    }
    return *FValues;
}

QString TDeviceSpecToolsInformationOption::SpecLabel() const
{
    QString label;
    if (TryReadLangText(QStringLiteral("label"), label))
        return label;
    // Without a label the value is shown with %g, so 3 gives "3".
    return Format(QStringLiteral("%g"), SpecValue());
}

TDeviceSpecElementStyle TDeviceSpecToolsInformationOption::SpecStyle() const
{
    return TDeviceSpec::StrToElementStyle(ReadText(u"style"));
}

TDeviceSpecToolsInformationOption* TDeviceSpecToolsInformationOptionList::Find(double AValue, int APrec) const
{
    // The match window is half a unit of the last decimal. APrec 2 gives 0.005, so AValue 1.004
    // matches an option of 1.0. The first matching option in document order wins.
    const long double epsilon = 0.5L / DeviceSpecMath::Power10(APrec);
    for (const auto& option : *this) {
        if (std::fabs((long double)AValue - (long double)option->SpecValue()) <= epsilon)
            return option.get();
    }
    return nullptr;
}

void TDeviceSpecToolsInformationOptionList::Load(TQxXMLElem* AData)
{
    // Only the "option" children of the information's element are loaded.
    LoadItems(AData, u"option", [this](TQxXMLElem* AChild) {
        return std::make_unique<TDeviceSpecToolsInformationOption>(Owner(), AChild);
    });
}

// ---------------------------------------------------------------------------------------
// Informations

TDeviceSpecToolsInformation::TDeviceSpecToolsInformation(TDeviceSpecTools* ATools, TQxXMLElem* AData)
    : TCustomDeviceSpecToolsItem(ATools, AData)
{
    // The checks run before any scaling, so a bad factor or a "reset-size" outside 1 to 8 stops
    // construction.
    CheckFactor(u"factor", SpecID());
    CheckSize(u"reset-size", SpecResetSize(), SpecID(), 1, 8);
    // Only decimal notation scales by "prec". Decimal with prec 2 gives FScaleExponent 2 and FPrec
    // 100; hex with prec 4 gives 0 and FPrec 1, and there prec only sets the width of the hex
    // digits.
    FScaleExponent = SpecNotation() == enDec ? SpecPrec() : 0;
    FPrec = DeviceSpecMath::Power10(FScaleExponent);
    FOptions = std::make_unique<TDeviceSpecToolsInformationOptionList>(this);
    FOptions->Load(AData);
}

TDeviceSpecToolsInformation::~TDeviceSpecToolsInformation() = default;

TDeviceSpecElementType TDeviceSpecToolsInformation::SpecType() const
{
    return TDeviceSpec::StrToElementType(ElementName());
}

int32_t TDeviceSpecToolsInformation::SpecID() const
{
    return ReadInteger(u"id", 0);
}

QString TDeviceSpecToolsInformation::SpecLabel() const
{
    return ReadLangText(QStringLiteral("label"));
}

QString TDeviceSpecToolsInformation::SpecGroup() const
{
    return ReadText(u"group");
}

bool TDeviceSpecToolsInformation::SpecResettable() const
{
    return ReadBool(u"resettable");
}

double TDeviceSpecToolsInformation::SpecRealResetValue() const
{
    return ReadReal(u"reset-value", 0.0);
}

int64_t TDeviceSpecToolsInformation::SpecResetValue() const
{
    // The reset value is scaled like an input. For decimal notation with prec 2, a value of 1.25
    // gives 125; for other notations it gives 1.
    return DeviceSpecMath::Round((long double)SpecRealResetValue() * FPrec);
}

int32_t TDeviceSpecToolsInformation::SpecResetSize() const
{
    // Without "reset-size" the reset value takes one byte.
    return ReadInteger(u"reset-size", 1);
}

QString TDeviceSpecToolsInformation::SpecPrefix() const
{
    return ReadLangText(QStringLiteral("prefix"));
}

QString TDeviceSpecToolsInformation::SpecUnit() const
{
    return ReadLangText(QStringLiteral("unit"));
}

bool TDeviceSpecToolsInformation::SpecSigned() const
{
    return ReadBool(u"signed");
}

double TDeviceSpecToolsInformation::SpecOffset() const
{
    return ReadReal(u"offset", 0.0);
}

double TDeviceSpecToolsInformation::SpecFactor() const
{
    return ReadFactor(u"factor");
}

int32_t TDeviceSpecToolsInformation::SpecPrec() const
{
    return ReadInteger(u"prec", 0);
}

double TDeviceSpecToolsInformation::SpecMin() const
{
    return ReadReal(u"min", 0.0);
}

double TDeviceSpecToolsInformation::SpecMax() const
{
    // Without limits, the range is 0 to 100.
    return ReadReal(u"max", 100.0);
}

TDeviceSpecElementNotation TDeviceSpecToolsInformation::SpecNotation() const
{
    return TDeviceSpec::StrToElementNotation(ReadText(u"notation"));
}

QString TDeviceSpecToolsInformation::SpecEmptyText() const
{
    return ReadLangText(QStringLiteral("empty-text"));
}

TDeviceSpecElementStyle TDeviceSpecToolsInformation::SpecStyle() const
{
    return TDeviceSpec::StrToElementStyle(ReadText(u"style"));
}

namespace {
// Only the first 8 bytes of an input form its value.
constexpr int MaxInputBytes = 8;
} // namespace

TExactValue TDeviceSpecToolsInformation::InputInteger() const
{
    // Only the first 8 bytes are used. Bytes are read from the last to the first, so the first
    // byte ends up least significant: {0x34, 0x12} gives 0x1234. An empty input gives 0 with n =
    // 0.
    const int n = int(std::min<qsizetype>(FInput.size(), MaxInputBytes));
    uint64_t raw = 0;
    for (int i = n - 1; i >= 0; --i)
        raw = (raw << 8) | uint8_t(FInput[i]);
    if (SpecSigned()) {
        int64_t signedRaw = int64_t(raw);
        // The byte count n is passed so that the sign handling is done for the width that was
        // actually received.
        Core().AdjustSignedValue(signedRaw, n);
        return signedRaw;
    }
    return raw;
}

double TDeviceSpecToolsInformation::InputAsFloat() const
{
    // An empty input shows 0, not the offset; TryExactScaling zeroes the offset to match this.
    if (FInput.isEmpty())
        return 0.0;
    const auto value = (long double)InputInteger();
    // The integer is divided by 10^prec, multiplied by the factor, and then the offset is added.
    // Raw 1234 with FPrec 100, factor 2 and offset 1 gives 25.68.
    return double((long double)SpecFactor() * (value / FPrec) + (long double)SpecOffset());
}

bool TDeviceSpecToolsInformation::TryExactScaling(TExactFactor& AFactor, TExactFactor& AOffset) const
{
    // A factor without an exact form makes every exact path fail, so the callers fall back to
    // InputAsFloat.
    if (!DeviceSpecMath::TryExactFactor(ReadText(u"factor"), AFactor))
        return false;
    if (FInput.isEmpty()) {
        AOffset = TExactFactor{0, 1};
        return true;
    }
    // The offset is taken only when there is input; it too must have an exact form.
    return TryReadExactReal(u"offset", AOffset);
}

bool TDeviceSpecToolsInformation::TryExactInputText(int ADecimals, QString& AText) const
{
    TExactFactor factor;
    TExactFactor offset;
    // The scaling is checked first, because the text is built only from exact parts. The decimal
    // separator comes from the current QLocale.
    return TryExactScaling(factor, offset) &&
           DeviceSpecMath::TryScaledText(InputInteger(), factor, FScaleExponent, offset, ADecimals,
                                         QLocale().decimalPoint(), AText);
}

bool TDeviceSpecToolsInformation::TryExactInputValue(TExactValue& AValue) const
{
    TExactFactor factor;
    TExactFactor offset;
    bool negative = false;
    // The value is computed with 0 decimals; the sign flag is not used further.
    return TryExactScaling(factor, offset) &&
           DeviceSpecMath::TryScaledValue(InputInteger(), factor, FScaleExponent, offset, 0, AValue,
                                          negative);
}

QString TDeviceSpecToolsInformation::InputAsString() const
{
    const TDeviceSpecElementNotation notation = SpecNotation();
    // Decimal notation prints the exact text with "prec" decimals and falls back to printf
    // formatting with a prec clamped to 0.
    if (notation == enDec) {
        QString text;
        if (TryExactInputText(SpecPrec(), text))
            return text;
        return Format(QStringLiteral("%.*f"), std::max(SpecPrec(), 0), InputAsFloat());
    }
    TExactValue v = 0;
    // The other notations need a whole number, so the floating value is rounded when the exact
    // path fails.
    if (!TryExactInputValue(v))
        v = DeviceSpecMath::Round(InputAsFloat());
    // Bits follow the received byte count, up to 64; an empty input gives 0 bits.
    const int bits = int(std::min<qsizetype>(FInput.size(), MaxInputBytes)) * 8;
    switch (notation) {
    // Decimal notation has already returned above, so this case leaves only an empty string.
    case enDec:
        break;
    case enHex:
        // Here "prec" is the minimum number of hex digits: v = 255 with prec 4 gives "00ff".
        return Format(QStringLiteral("%.*x"), std::max(SpecPrec(), 0), (unsigned long long)(uint32_t(v)));
    case enBin:
        return QxSystem::IntToBin(uint32_t(v), bits);
    case enSetBits:
    case enClearedBits: {
        const bool wanted = notation == enSetBits;
        QStringList numbers;
        // Bits are numbered from 1 for the lowest. With v = 0b0101 over one byte, enSetBits gives
        // "1, 3" and enClearedBits gives "2, 4, 5, 6, 7, 8".
        for (int k = 1; k <= bits; ++k) {
            const bool set = ((uint64_t(v) >> (k - 1)) & 1u) != 0;
            if (set == wanted)
                numbers.append(QString::number(k));
        }
        // When no bit qualifies, including an empty input, the element's "empty-text" is shown.
        return numbers.isEmpty() ? SpecEmptyText() : numbers.join(QStringLiteral(", "));
    }
    }
    // This is reached for decimal notation through the break above and for any notation not
    // listed.
    return QString();
}

QString TDeviceSpecToolsInformation::FormatInput() const
{
    switch (SpecType()) {
    case etNumber:
        // The space is added even when the unit is empty.
        return SpecPrefix() + InputAsString() + QLatin1Char(' ') + SpecUnit();
    case etTime:
        // The scaled value is taken as seconds, rounded to a whole number.
        return QxTimeUtils::SecondsToRuntimeString(DeviceSpecMath::Round(InputAsFloat()));
    case etList: {
        const double value = InputAsFloat();
        // The option is matched with the element's own "prec" as the tolerance.
        if (const TDeviceSpecToolsInformationOption* option = FOptions->Find(value, SpecPrec()))
            return option->SpecLabel();
        // The value digit for digit, with the two places of "%f".
        QString text;
        if (TryExactInputText(2, text)) {
            QString unknown = SDeviceSpecUnknownValue();
            // Every "%f" in the message becomes "%s" so that the exact text goes in as a string.
            unknown.replace(QStringLiteral("%f"), QStringLiteral("%s"));
            return Format(unknown, text);
        }
        // Without an exact form, the value is passed as a double into the original "%f".
        return Format(SDeviceSpecUnknownValue(), value);
    }
    default:
        // Any type other than number, time and list raises an error.
        RaiseError(SDeviceSpecTypeNotSupported());
    }
}

void TDeviceSpecToolsInformationList::Load(TQxXMLElem* AData)
{
    LoadItems(AData, {}, [this](TQxXMLElem* AChild) {
        return std::make_unique<TDeviceSpecToolsInformation>(Owner(), AChild);
    });
}

// ---------------------------------------------------------------------------------------
// Actions

TDeviceSpecToolsAction::TDeviceSpecToolsAction(TDeviceSpecTools* ATools, TQxXMLElem* AData)
    : TCustomDeviceSpecToolsItem(ATools, AData)
{
    // 0 sends the command without data.
    CheckSize(u"size", SpecSize(), SpecID(), 0, 8);
}

QString TDeviceSpecToolsAction::SpecCommand() const
{
    return ReadText(u"command");
}

int32_t TDeviceSpecToolsAction::SpecID() const
{
    return ReadInteger(u"id", 0);
}

int64_t TDeviceSpecToolsAction::SpecValue() const
{
    // Without "value" the action sends 0.
    return ReadInt64(u"value", 0);
}

int32_t TDeviceSpecToolsAction::SpecSize() const
{
    // Without "size" the size is 0, which the constructor allows, so the command is sent without
    // data.
    return ReadInteger(u"size", 0);
}

bool TDeviceSpecToolsAction::SpecSigned() const
{
    return ReadBool(u"signed");
}

bool TDeviceSpecToolsAction::SpecResetDevice() const
{
    return ReadBool(u"reset-device");
}

QString TDeviceSpecToolsAction::SpecGroup() const
{
    return ReadText(u"group");
}

QString TDeviceSpecToolsAction::SpecLabel() const
{
    return ReadLangText(QStringLiteral("label"));
}

QString TDeviceSpecToolsAction::SpecDescription() const
{
    return ReadLangText(QStringLiteral("description"));
}

void TDeviceSpecToolsActionList::Load(TQxXMLElem* AData)
{
    LoadItems(AData, {}, [this](TQxXMLElem* AChild) {
        return std::make_unique<TDeviceSpecToolsAction>(Owner(), AChild);
    });
}

// ---------------------------------------------------------------------------------------
// Quick actions

int32_t TDeviceSpecToolsQuickAction::SpecType() const
{
    return ReadInteger(u"type", 0);
}

double TDeviceSpecToolsQuickAction::SpecRealDuration() const
{
    return ReadReal(u"duration", 0.0);
}

int32_t TDeviceSpecToolsQuickAction::SpecDuration() const
{
    // The duration is counted in tenths: 1.5 gives 15.
    return DeviceSpecMath::Round32((long double)SpecRealDuration() * 10.0L);
}

QString TDeviceSpecToolsQuickAction::SpecLabel() const
{
    return ReadLangText(QStringLiteral("label"));
}

void TDeviceSpecToolsQuickActionList::Load(TQxXMLElem* AData)
{
    // No child name is given, so every child of "quick-actions" becomes a quick action.
    LoadItems(AData, {}, [this](TQxXMLElem* AChild) {
        return std::make_unique<TDeviceSpecToolsQuickAction>(Owner(), AChild);
    });
}

/*
 * Reads the live section of a device specification from its XML element: the record fields, the
 * groups of the display elements, and the display elements with their options. The section
 * constructor builds three owned lists from named children of its element. Each display element
 * looks up its field by name in the field list, which must already be loaded, and keeps the index
 * it finds. So the fields must be built before the elements and destroyed after them. Accessors
 * read their attribute on every call. The exceptions are option "values" and element "ranges",
 * which are parsed once and cached in mutable members.
 */
#include "UDeviceSpecLive.h"

#include "UQxFormat.h"
#include "UQxStringUtils.h"

#include <cmath>

// The section is kept so that the items can reach the section's lists, such as the field list that
// elements resolve against; the specification comes from the section.
TCustomDeviceSpecLiveItem::TCustomDeviceSpecLiveItem(TDeviceSpecLive* ALive, TQxXMLElem* AData)
    : TCustomDeviceSpecItem(ALive->DeviceSpec(), AData), FLive(ALive)
{
}

// ---------------------------------------------------------------------------------------
// Section

TDeviceSpecLive::TDeviceSpecLive(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData)
    : TCustomDeviceSpecItem(ADeviceSpec, AData)
{
    // With a null AData every lookup yields nullptr, and each list's Load receives that nullptr;
    // this is the case of a file without a live element.
    auto child = [AData](QStringView AName) { return AData ? AData->Items().ItemNamed(AName) : nullptr; };
    FDataStructure = std::make_unique<TDeviceSpecLiveDataList>(this);
    FDataStructure->Load(child(u"data-structure"));
    FElementGroups = std::make_unique<TDeviceSpecGroupList>(ADeviceSpec);
    FElementGroups->Load(child(u"element-groups"));
    // Elements come last because each element constructor resolves its "data" name through
    // FDataStructure, which must already hold every field.
    FElements = std::make_unique<TDeviceSpecLiveElementList>(this);
    FElements->Load(child(u"elements"));
}

TDeviceSpecLive::~TDeviceSpecLive()
{
    // Elements refer to fields: they go first.
    FElements.reset();
    // Groups and fields outlive the elements, which hold FLive and an index into the field list.
    FElementGroups.reset();
    FDataStructure.reset();
}

int TDeviceSpecLive::SpecGraphStyle() const
{
    if (!Data())
        return 0;
    // Only the section's own attribute counts: "Overlap" or "OVERLAP" gives 0, while "stacked" or
    // any other text gives 1.
    return QxStringUtils::SameText(ReadText(u"graph-style"), u"overlap") ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// Fields

TDeviceSpecLiveDataType TDeviceSpecLiveData::SpecType() const
{
    // The XML element name picks the type, without regard to case: <bit> gives ldBit, <Byte> gives
    // ldByte, and any other name gives ldUnknown.
    const QString name = ElementName();
    if (QxStringUtils::SameText(name, u"bit"))
        return ldBit;
    if (QxStringUtils::SameText(name, u"byte"))
        return ldByte;
    return ldUnknown;
}

QString TDeviceSpecLiveData::SpecName() const
{
    return ReadText(u"name");
}

int32_t TDeviceSpecLiveData::SpecSize() const
{
    // Without a "size" attribute a field counts as one unit: one bit or one byte.
    return ReadInteger(u"size", 1);
}

int32_t TDeviceSpecLiveData::SpecBitSize() const
{
    const int32_t size = SpecSize();
    // Only ldBit counts in bits, so ldUnknown is scaled like a byte. Size 3 on <bit> gives 3; size
    // 2 on <byte> gives 16.
    return SpecType() == ldBit ? size : size * 8;
}

bool TDeviceSpecLiveData::SpecSigned() const
{
    return ReadBool(u"signed");
}

double TDeviceSpecLiveData::SpecOffset() const
{
    return ReadReal(u"offset", 0.0);
}

bool TDeviceSpecLiveData::TrySpecExactOffset(TExactFactor& AOffset) const
{
    return TryReadExactReal(u"offset", AOffset);
}

int32_t TDeviceSpecLiveData::SpecPrec() const
{
    return ReadInteger(u"prec", 0);
}

QString TDeviceSpecLiveData::FormatValue(double AValue) const
{
    // A negative "prec" is clamped to 0 decimals. Prec 2 turns 3.14159 into "3.14", and prec -1
    // turns it into "3".
    return Format(QStringLiteral("%.*f"), std::max(SpecPrec(), 0), AValue);
}

int TDeviceSpecLiveDataList::IndexByName(const QString& AName) const
{
    // This is a linear scan in list order, so among fields with duplicate names only the first is
    // ever found.
    for (int i = 0; i < Count(); ++i) {
        if (QxStringUtils::SameText(Items(i)->SpecName(), AName))
            return i;
    }
    return -1;
}

void TDeviceSpecLiveDataList::Load(TQxXMLElem* AData)
{
    // No child name is given, so every child of "data-structure" becomes a field owned by the
    // section.
    LoadItems(AData, {},
              [this](TQxXMLElem* AChild) { return std::make_unique<TDeviceSpecLiveData>(Owner(), AChild); });
}

// ---------------------------------------------------------------------------------------
// Element options

TDeviceSpecLiveElementOption::TDeviceSpecLiveElementOption(TDeviceSpecLiveElement* AOwner, TQxXMLElem* AData)
    : TCustomDeviceSpecItem(AOwner->DeviceSpec(), AData), FOwner(AOwner)
{
}

double TDeviceSpecLiveElementOption::SpecValue() const
{
    // There is no default here, unlike most numeric readers in this section, because an option
    // without a value cannot be matched.
    return ReadRealStrict(u"value");
}

const QList<int>& TDeviceSpecLiveElementOption::SpecValues() const
{
    // The attribute is parsed once on the first call; later changes to the XML are not seen.
    if (!FValues) {
        FValues = std::make_unique<QList<int>>();
        DeviceSpecLists::SplitValues(ReadText(u"values"), *FValues);
    }
    return *FValues;
}

QString TDeviceSpecLiveElementOption::SpecLabel() const
{
    QString label;
    if (TryReadLangText(QStringLiteral("label"), label))
        return label;
    // Without a label the value is written with %g, so 2.5 gives "2.5" and 0.0000001 gives
    // "1e-07".
    return Format(QStringLiteral("%g"), SpecValue());
}

TDeviceSpecElementStyle TDeviceSpecLiveElementOption::SpecStyle() const
{
    return TDeviceSpec::StrToElementStyle(ReadText(u"style"));
}

TDeviceSpecLiveElementOption* TDeviceSpecLiveElementOptionList::Find(double AValue, int APrec) const
{
    // The window is half a unit of the last decimal. With APrec 1 it is 0.05, so AValue 3.04
    // matches an option of 3.0. With APrec 0 it is 0.5. The sums are made in long double.
    const long double epsilon = 0.5L / DeviceSpecMath::Power10(APrec);
    for (const auto& option : *this) {
        // Options are tried in document order, so where two windows overlap the earlier option
        // wins.
        if (std::fabs((long double)AValue - (long double)option->SpecValue()) <= epsilon)
            return option.get();
    }
    return nullptr;
}

void TDeviceSpecLiveElementOptionList::Load(TQxXMLElem* AData)
{
    // Only the "option" children of the element's own XML become options.
    LoadItems(AData, u"option", [this](TQxXMLElem* AChild) {
        return std::make_unique<TDeviceSpecLiveElementOption>(Owner(), AChild);
    });
}

// ---------------------------------------------------------------------------------------
// Elements

TDeviceSpecLiveElement::TDeviceSpecLiveElement(TDeviceSpecLive* ALive, TQxXMLElem* AData)
    : TCustomDeviceSpecLiveItem(ALive, AData)
{
    // The field is resolved once, by name and without regard to case, so SpecData later needs no
    // search.
    FResolvedDataIndex = ALive->DataStructure().IndexByName(SpecDataName());
    if (FResolvedDataIndex < 0)
        RaiseError(Format(SDeviceSpecDataSourceNotFound(), SpecDataName()));
    // Options come from the same XML element as the display element itself.
    FOptions = std::make_unique<TDeviceSpecLiveElementOptionList>(this);
    FOptions->Load(AData);
}

TDeviceSpecLiveElement::~TDeviceSpecLiveElement() = default;

TDeviceSpecElementType TDeviceSpecLiveElement::SpecType() const
{
    return TDeviceSpec::StrToElementType(ElementName());
}

QString TDeviceSpecLiveElement::SpecDataName() const
{
    return ReadText(u"data");
}

TDeviceSpecLiveData* TDeviceSpecLiveElement::SpecData() const
{
    // This uses the index fixed at construction, which stays right only while the field list keeps
    // its order.
    return FLive->DataStructure().Items(FResolvedDataIndex);
}

QString TDeviceSpecLiveElement::SpecLabel() const
{
    // Without a "label", the name of the data field serves as the label.
    return ReadLangText(QStringLiteral("label"), SpecDataName());
}

QString TDeviceSpecLiveElement::SpecGroup() const
{
    return ReadText(u"group");
}

QString TDeviceSpecLiveElement::SpecUnit() const
{
    return ReadLangText(QStringLiteral("unit"));
}

double TDeviceSpecLiveElement::SpecMin() const
{
    return ReadReal(u"min", 0.0);
}

double TDeviceSpecLiveElement::SpecMax() const
{
    // Without limits, the range is 0 to 100.
    return ReadReal(u"max", 100.0);
}

TColor TDeviceSpecLiveElement::SpecColor() const
{
    return ReadColor(u"color", clBlack);
}

const QStringList& TDeviceSpecLiveElement::SpecRanges() const
{
    // The attribute is parsed on the first call and then reused.
    if (!FRanges)
        FRanges = std::make_unique<QStringList>(DeviceSpecLists::SplitRanges(ReadText(u"ranges")));
    return *FRanges;
}

TDeviceSpecElementStyle TDeviceSpecLiveElement::SpecStyle() const
{
    return TDeviceSpec::StrToElementStyle(ReadText(u"style"));
}

void TDeviceSpecLiveElementList::Load(TQxXMLElem* AData)
{
    LoadItems(AData, {}, [this](TQxXMLElem* AChild) {
        return std::make_unique<TDeviceSpecLiveElement>(Owner(), AChild);
    });
}

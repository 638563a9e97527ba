// The live section of a device specification: the fields of the live record
// ("data-structure"), the display elements bound to them ("elements") and their groups
// ("element-groups").
#pragma once

#include "UDeviceSpec.h"
#include "UDeviceSpecSettings.h"

DEVICESPEC_RESSTRING(SDeviceSpecDataSourceNotFound, "Die Datenquelle \"%s\" wurde nicht gefunden.")

class TDeviceSpecLive;
class TDeviceSpecLiveDataList;
class TDeviceSpecLiveElementList;

// Base of the items of the live section.
class TCustomDeviceSpecLiveItem : public TCustomDeviceSpecItem
{
public:
    using TCustomDeviceSpecItem::TCustomDeviceSpecItem;
    TCustomDeviceSpecLiveItem(TDeviceSpecLive* ALive, TQxXMLElem* AData);

    TDeviceSpecLive* Live() const { return FLive; }

protected:
    TDeviceSpecLive* FLive = nullptr;
};

// The "live" element, or an empty section when the file has none.
class TDeviceSpecLive : public TCustomDeviceSpecItem
{
public:
    // Loads the fields first, then the groups, then the elements (which resolve their
    // fields by name).
    TDeviceSpecLive(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData);
    ~TDeviceSpecLive() override;

    TDeviceSpecLiveDataList& DataStructure() const { return *FDataStructure; }
    TDeviceSpecGroupList& ElementGroups() const { return *FElementGroups; }
    TDeviceSpecLiveElementList& Elements() const { return *FElements; }
    // 0 without section or with "graph-style" "overlap" (case ignored), else 1.
    int SpecGraphStyle() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecLive"); }

private:
    std::unique_ptr<TDeviceSpecLiveDataList> FDataStructure;
    std::unique_ptr<TDeviceSpecGroupList> FElementGroups;
    std::unique_ptr<TDeviceSpecLiveElementList> FElements;
};

enum TDeviceSpecLiveDataType
{
    ldUnknown,
    ldBit,
    ldByte
};

// One field of the live record: a child of "data-structure".
class TDeviceSpecLiveData : public TCustomDeviceSpecLiveItem
{
public:
    using TCustomDeviceSpecLiveItem::TCustomDeviceSpecLiveItem;

    TDeviceSpecLiveDataType SpecType() const;
    QString SpecName() const;
    int32_t SpecSize() const;
    // "size" for a bit field, "size" * 8 otherwise.
    int32_t SpecBitSize() const;
    bool SpecSigned() const;
    double SpecOffset() const;
    // "offset" as an exact fraction (0 where SpecOffset gives its default); false for a
    // number without an exact form.
    bool TrySpecExactOffset(TExactFactor& AOffset) const;
    int32_t SpecPrec() const;
    // AValue with "prec" decimals in the user's number format.
    QString FormatValue(double AValue) const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecLiveData"); }
};

class TDeviceSpecLiveDataList : public TDeviceSpecItemList<TDeviceSpecLiveData, TDeviceSpecLive>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

    // The first field whose "name" equals AName without regard to case; -1 when none.
    int IndexByName(const QString& AName) const;
    void Load(TQxXMLElem* AData);
};

class TDeviceSpecLiveElement;

// One "option" of a display element.
class TDeviceSpecLiveElementOption : public TCustomDeviceSpecItem
{
public:
    TDeviceSpecLiveElementOption(TDeviceSpecLiveElement* AOwner, TQxXMLElem* AData);

    TDeviceSpecLiveElement* Owner() const { return FOwner; }
    // "value"; missing or not a number raises the conversion error.
    double SpecValue() const;
    // "values": read on the first call and kept (see DeviceSpecLists::SplitValues).
    const QList<int>& SpecValues() const;
    QString SpecLabel() const;
    TDeviceSpecElementStyle SpecStyle() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecLiveElementOption"); }

private:
    TDeviceSpecLiveElement* FOwner;
    mutable std::unique_ptr<QList<int>> FValues;
};

class TDeviceSpecLiveElementOptionList
    : public TDeviceSpecItemList<TDeviceSpecLiveElementOption, TDeviceSpecLiveElement>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

    // The first option whose value lies within 0.5 / 10^APrec of AValue (ends
    // included); nullptr when none.
    TDeviceSpecLiveElementOption* Find(double AValue, int APrec) const;
    void Load(TQxXMLElem* AData);
};

// One display element: a child of "elements".
class TDeviceSpecLiveElement : public TCustomDeviceSpecLiveItem
{
public:
    // Resolves the field named by "data"; a name that is not a field raises
    // EDeviceSpecError.
    TDeviceSpecLiveElement(TDeviceSpecLive* ALive, TQxXMLElem* AData);
    ~TDeviceSpecLiveElement() override;

    TDeviceSpecElementType SpecType() const;
    QString SpecDataName() const;
    TDeviceSpecLiveData* SpecData() const;
    int SpecDataIndex() const { return FResolvedDataIndex; }
    QString SpecLabel() const;
    QString SpecGroup() const;
    QString SpecUnit() const;
    double SpecMin() const;
    double SpecMax() const;
    TColor SpecColor() const;
    // "ranges": read on the first call and kept (see DeviceSpecLists::SplitRanges).
    const QStringList& SpecRanges() const;
    TDeviceSpecElementStyle SpecStyle() const;

    TDeviceSpecLiveElementOptionList& Options() const { return *FOptions; }

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecLiveElement"); }

private:
    int FResolvedDataIndex = -1;
    mutable std::unique_ptr<QStringList> FRanges;
    std::unique_ptr<TDeviceSpecLiveElementOptionList> FOptions;
};

class TDeviceSpecLiveElementList : public TDeviceSpecItemList<TDeviceSpecLiveElement, TDeviceSpecLive>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

    void Load(TQxXMLElem* AData);
};

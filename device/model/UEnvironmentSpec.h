// The environment table "environment.xml": per hardware environment and device variant,
// the fluids with their pressure/flow tables and mixing ratios. The variant that matches
// the connected device is selected at each session; writing a configuration transfers
// the chosen fluid's data to the device.
#pragma once

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "UQxVersionUtils.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TIBCScheduler;
class TQxSimpleXML;
class TQxXMLElem;
class TEnvironmentSpec;
class TEnvironmentSpecHardware;
class TEnvironmentSpecDevice;
class TEnvironmentSpecFluid;
class TEnvironmentSpecFluidItem;

QX_DECLARE_EXCEPTION(EEnvironmentSpecError, EQxException)

// An owning list of entries of one level, with the object it belongs to.
template <class TOwner, class TItem> class TEnvironmentSpecList
{
public:
    explicit TEnvironmentSpecList(TOwner* AOwner) : FOwner(AOwner) {}
    TEnvironmentSpecList(const TEnvironmentSpecList&) = delete;
    TEnvironmentSpecList& operator=(const TEnvironmentSpecList&) = delete;

    TOwner* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count()-1 raises EListError.
    TItem* Item(int AIndex) const
    {
        if (AIndex < 0 || AIndex >= Count())
            throw EListError(Format(SListIndexError(), AIndex));
        return FItems[size_t(AIndex)].get();
    }
    TItem* Add(std::unique_ptr<TItem> AItem)
    {
        FItems.push_back(std::move(AItem));
        return FItems.back().get();
    }
    void Clear() { FItems.clear(); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    TOwner* FOwner;
    std::vector<std::unique_ptr<TItem>> FItems;
};

// One "item": a pressure and the flow at that pressure.
class TEnvironmentSpecFluidItem
{
public:
    TEnvironmentSpecFluidItem(TEnvironmentSpecFluid* AFluid, TQxXMLElem* AData) : FFluid(AFluid), FData(AData)
    {
    }

    TEnvironmentSpecFluid* Fluid() const { return FFluid; }
    TQxXMLElem* Data() const { return FData; }
    // "pressure" in bar; a text that is no number raises ""%s" ist keine gültiger Druck.".
    double SpecRealPressure() const;
    // The pressure in tenths of a bar, rounded half to even.
    int SpecPressure() const;
    // The element text: the flow; a text that is no number raises as the pressure does.
    double SpecRealFlowrate() const;
    // The flow in tenths, rounded half to even.
    int SpecFlowrate() const;

private:
    TEnvironmentSpecFluid* FFluid;
    TQxXMLElem* FData;
};

class TEnvironmentSpecFluidItemList
    : public TEnvironmentSpecList<TEnvironmentSpecFluid, TEnvironmentSpecFluidItem>
{
public:
    using TEnvironmentSpecList::TEnvironmentSpecList;
    // The first item whose SpecPressure equals APressure (in tenths); nullptr when none.
    TEnvironmentSpecFluidItem* Find(double APressure) const;
    // That item's SpecFlowrate; 0 when there is none.
    double FlowrateByPressure(double APressure) const;
};

// One "fluid" of a device variant.
class TEnvironmentSpecFluid
{
public:
    TEnvironmentSpecFluid(TEnvironmentSpecDevice* ADevice, TQxXMLElem* AData);
    ~TEnvironmentSpecFluid();

    TEnvironmentSpecDevice* Device() const { return FDevice; }
    TQxXMLElem* Data() const { return FData; }
    TEnvironmentSpecFluidItemList& Items() { return *FItems; }
    const TEnvironmentSpecFluidItemList& Items() const { return *FItems; }
    // "id"; 0 when missing.
    int SpecID() const;
    // The label in the language in use; "< Unbekannt >" when there is none.
    QString SpecLabel() const;
    // "ratio"; 1000 when missing.
    int SpecRatio() const;

private:
    TEnvironmentSpecDevice* FDevice;
    TQxXMLElem* FData;
    std::unique_ptr<TEnvironmentSpecFluidItemList> FItems;
};

class TEnvironmentSpecFluidList : public TEnvironmentSpecList<TEnvironmentSpecDevice, TEnvironmentSpecFluid>
{
public:
    using TEnvironmentSpecList::TEnvironmentSpecList;
    // The first fluid whose SpecID is AID; nullptr when none.
    TEnvironmentSpecFluid* Find(int AID) const;
    // Its SpecLabel; "< Unbekannt >" when there is none.
    QString NameByID(int AID) const;
};

// One "device": a variant for a product and ranges of hardware and firmware versions,
// or a generic variant ("product-id" "unimportant").
class TEnvironmentSpecDevice
{
public:
    TEnvironmentSpecDevice(TEnvironmentSpecHardware* AHardware, TQxXMLElem* AData);
    ~TEnvironmentSpecDevice();

    TEnvironmentSpecHardware* Hardware() const { return FHardware; }
    TQxXMLElem* Data() const { return FData; }
    TEnvironmentSpecFluidList& Fluids() { return *FFluids; }
    const TEnvironmentSpecFluidList& Fluids() const { return *FFluids; }

    // False when "product-id" is "unimportant" (any case).
    bool IsSpecific() const;
    // A generic variant fits every device; a specific one its product within both ranges
    // (bounds included).
    bool IsCompatibleTo(int AProductID, const TQxVersion& AHardware, const TQxVersion& ASoftware) const;
    // "product-id"; 0 when missing or not a number.
    int SpecProductID() const;
    // The bounds; a missing minimum is 0.0.0.0, a missing maximum has every part
    // 2147483647. A text that is no version raises the version's conversion error.
    TQxVersion SpecMinHardware() const;
    TQxVersion SpecMaxHardware() const;
    TQxVersion SpecMinSoftware() const;
    TQxVersion SpecMaxSoftware() const;

private:
    TQxVersion Bound(const char16_t* AName, bool AMaximum) const;

    TEnvironmentSpecHardware* FHardware;
    TQxXMLElem* FData;
    std::unique_ptr<TEnvironmentSpecFluidList> FFluids;
};

class TEnvironmentSpecDeviceList
    : public TEnvironmentSpecList<TEnvironmentSpecHardware, TEnvironmentSpecDevice>
{
public:
    using TEnvironmentSpecList::TEnvironmentSpecList;
    // The first compatible specific variant in document order; failing that the last
    // compatible generic one; nullptr when none is compatible.
    TEnvironmentSpecDevice* Find(uint16_t AProductID, const TQxVersion& AHardware,
                                 const TQxVersion& ASoftware) const;
};

// One "hardware": an environment ID and its device variants.
class TEnvironmentSpecHardware
{
public:
    TEnvironmentSpecHardware(TEnvironmentSpec* ASpec, TQxXMLElem* AData);
    ~TEnvironmentSpecHardware();

    TEnvironmentSpec* Spec() const { return FSpec; }
    TQxXMLElem* Data() const { return FData; }
    TEnvironmentSpecDeviceList& Devices() { return *FDevices; }
    const TEnvironmentSpecDeviceList& Devices() const { return *FDevices; }
    // "id"; 0 when missing.
    int SpecID() const;
    // The label in the language in use; "< Unbekannt >" when there is none.
    QString SpecLabel() const;

private:
    TEnvironmentSpec* FSpec;
    TQxXMLElem* FData;
    std::unique_ptr<TEnvironmentSpecDeviceList> FDevices;
};

class TEnvironmentSpecHardwareList : public TEnvironmentSpecList<TEnvironmentSpec, TEnvironmentSpecHardware>
{
public:
    using TEnvironmentSpecList::TEnvironmentSpecList;
    // The first hardware whose SpecID is AID; nullptr when none.
    TEnvironmentSpecHardware* Find(int AID) const;
    // Its SpecLabel; "< Unbekannt >" when there is none.
    QString NameByID(int AID) const;
};

class TEnvironmentSpec
{
public:
    TEnvironmentSpec();
    ~TEnvironmentSpec();
    TEnvironmentSpec(const TEnvironmentSpec&) = delete;
    TEnvironmentSpec& operator=(const TEnvironmentSpec&) = delete;

    // The absolute name of the file loaded; empty before a load and after a failed one.
    const QString& FileName() const { return FFileName; }
    TEnvironmentSpecHardwareList& Hardwares() { return *FHardwares; }
    const TEnvironmentSpecHardwareList& Hardwares() const { return *FHardwares; }
    // The variant selected for the connected device; nullptr when none matches.
    TEnvironmentSpecDevice* Current() const { return FCurrent; }

    // Reads the table (plain or compressed) after checking its authenticity through the
    // core. Any failure raises "Die Datei "%s" konnte nicht geladen werden." around the
    // cause and leaves the table empty.
    void LoadFromFile(const QString& AFileName);
    // Selects the variant of the environment AEnvironmentID for the device.
    void SelectCurrent(int AEnvironmentID, int AProductID, const TQxVersion& AHardware,
                       const TQxVersion& ASoftware);
    // Adds the write tasks that transfer the fluid AFluidID of the current variant to the
    // device: its table items (204) in document order, then fluid ID (202), item count
    // (203) and, unless AType is "noratio", the mixing ratio (9). AType "none" adds
    // nothing; an empty AType means "default". Only adds tasks; the caller starts the
    // scheduler.
    void WriteToDevice(const QString& AType, int AFluidID, TIBCScheduler* AScheduler);
    // The table's label in the language in use; empty when it has none.
    QString SpecLabel() const;

private:
    std::unique_ptr<TQxSimpleXML> FXML;
    QString FFileName;
    std::unique_ptr<TEnvironmentSpecHardwareList> FHardwares;
    TEnvironmentSpecDevice* FCurrent = nullptr;
};

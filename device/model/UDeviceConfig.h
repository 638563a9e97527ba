// Device configurations: the raw setting values of one device with the identity of the
// device and a little metadata, kept as one XML document and stored as ".dcx" files
// (".dcx.bz2" compressed). The entry objects are views on their elements, so what they
// say is what a save writes.
#pragma once

#include "UQxExceptions.h"
#include "UQxTimeUtils.h"
#include "UQxVersionUtils.h"

#include <QString>

#include <memory>
#include <vector>

class TDeviceConfig;
class TQxSimpleXML;
class TQxXMLElem;

QX_DECLARE_EXCEPTION(EDeviceConfigError, EQxException)

// One entry bound to its element. Destroying the entry removes the element from the
// document.
class TCustomConfigTemplateItem
{
public:
    TCustomConfigTemplateItem(TDeviceConfig* AConfigTemplate, TQxXMLElem* AData);
    virtual ~TCustomConfigTemplateItem();
    TCustomConfigTemplateItem(const TCustomConfigTemplateItem&) = delete;
    TCustomConfigTemplateItem& operator=(const TCustomConfigTemplateItem&) = delete;

    TDeviceConfig* ConfigTemplate() const { return FTemplate; }
    TQxXMLElem* Data() const { return FData; }

    // The element text.
    QString SpecValue() const;
    void SetSpecValue(const QString& AValue);

protected:
    TDeviceConfig* FTemplate;
    TQxXMLElem* FData;
};

// A free metadata entry: "custom" with a "name" and its text.
class TDeviceConfigMeta : public TCustomConfigTemplateItem
{
public:
    using TCustomConfigTemplateItem::TCustomConfigTemplateItem;
    // "name"; empty when missing.
    QString SpecName() const;
    void SetSpecName(const QString& AValue);
};

// A setting value: "setting" with an "id" and the raw value as text.
class TDeviceConfigSetting : public TCustomConfigTemplateItem
{
public:
    using TCustomConfigTemplateItem::TCustomConfigTemplateItem;
    // "id"; 0 when missing or not a number.
    int SpecID() const;
    void SetSpecID(int AValue);
};

// The entries of one container element ("meta" or "settings"), in document order.
template <class TItem> class TDeviceConfigItemList
{
public:
    TDeviceConfigItemList(TDeviceConfig* AOwner, const QString& AContainerName, const QString& AItemName)
        : FOwner(AOwner), FContainerName(AContainerName), FItemName(AItemName)
    {
    }
    TDeviceConfigItemList(const TDeviceConfigItemList&) = delete;
    TDeviceConfigItemList& operator=(const TDeviceConfigItemList&) = delete;

    TDeviceConfig* Owner() const { return FOwner; }
    // The container element; nullptr before the first Load.
    TQxXMLElem* Data() const { return FData; }
    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count()-1 raises EListError.
    TItem* Item(int AIndex) const;
    // Deletes the entry and its element.
    void Delete(int AIndex);
    // Deletes every entry and its element.
    void Clear() { FItems.clear(); }

    // Finds the first container element below the document's root, appending one when
    // there is none, and makes one entry per element child of the entries' name (case
    // ignored); other children stay untouched.
    void Load();
    // Adds a new element at the end of the container and returns its entry. Raises
    // "Es liegen keine gültigen Daten vor." before the first Load.
    TItem* Append();

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    friend class TDeviceConfig;
    // Clears the entries and forgets the container (the document is about to change).
    void Reset()
    {
        FItems.clear();
        FData = nullptr;
    }

    TDeviceConfig* FOwner;
    TQxXMLElem* FData = nullptr;
    QString FContainerName;
    QString FItemName;
    std::vector<std::unique_ptr<TItem>> FItems;
};

class TDeviceConfigMetaList : public TDeviceConfigItemList<TDeviceConfigMeta>
{
public:
    explicit TDeviceConfigMetaList(TDeviceConfig* AOwner);

    // The first entry whose name equals AName, case ignored; nullptr when none.
    TDeviceConfigMeta* Find(const QString& AName) const;
    // "created" and "modified" of "meta" as local date and time; 1970-01-01 00:00:00
    // when missing.
    TDateTime SpecCreated() const;
    TDateTime SpecModified() const;

private:
    friend class TDeviceConfig;
    // Stamps "created" and "modified" with the local time now.
    void TouchCreated();
    // Stamps "modified" with the local time now.
    void TouchModified();
    TDateTime Stamp(const char16_t* AName) const;
};

class TDeviceConfigSettingList : public TDeviceConfigItemList<TDeviceConfigSetting>
{
public:
    explicit TDeviceConfigSettingList(TDeviceConfig* AOwner);

    // The first entry of that ID; nullptr when none.
    TDeviceConfigSetting* Find(int AID) const;
    // The value of Find(AID); empty when there is none.
    QString GetValueByID(int AID) const;
    // Sets the value of Find(AID), appending an entry for AID when there is none.
    void SetValueByID(int AID, const QString& AValue);
    QString ValueByID(int AID) const { return GetValueByID(AID); }
};

class TDeviceConfig
{
public:
    // An empty configuration, not valid until NewFile or LoadFromFile.
    TDeviceConfig();
    virtual ~TDeviceConfig();
    TDeviceConfig(const TDeviceConfig&) = delete;
    TDeviceConfig& operator=(const TDeviceConfig&) = delete;

    bool IsValid() const { return FValid; }
    // The file last loaded or saved; empty for a new configuration and after a failed
    // load.
    const QString& FileName() const { return FFileName; }
    TDeviceConfigMetaList& Meta() { return *FMeta; }
    const TDeviceConfigMetaList& Meta() const { return *FMeta; }
    TDeviceConfigSettingList& Settings() { return *FSettings; }
    const TDeviceConfigSettingList& Settings() const { return *FSettings; }
    TQxSimpleXML& XML() { return *FXML; }

    // Starts a new configuration for a device, stamped as created now.
    void NewFile(int AProductID, const TQxVersion& AHardware, const TQxVersion& ASoftware);
    // Replaces the configuration by the file's content (plain or compressed; a relative
    // name is resolved against the program folder). Any failure raises "Die Datei "%s"
    // konnte nicht geladen werden." around the cause and leaves the configuration not
    // valid, without file name and entries.
    void LoadFromFile(const QString& AFileName);
    // Stamps "modified" and writes the configuration (compressed for ".bz2"), replacing
    // the file only once complete; an empty name means FileName. Failures raise "Die Datei
    // konnte nicht gespeichert werden." around the cause.
    void SaveToFile(const QString& AFileName = QString());

    // "product-id" of the root; 0 when missing or not a number.
    int SpecProductID() const;
    // "hardware" and "software" of the root; a text that is no version raises the
    // version's conversion error.
    TQxVersion SpecHardware() const;
    TQxVersion SpecSoftware() const;

private:
    bool FValid = false;
    std::unique_ptr<TQxSimpleXML> FXML;
    QString FFileName;
    std::unique_ptr<TDeviceConfigMetaList> FMeta;
    std::unique_ptr<TDeviceConfigSettingList> FSettings;
};

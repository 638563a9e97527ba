// The product catalogue "products.xml": a name per language, a description and a picture
// for each product number of the device family. List views that group their rows by
// product register with the catalogue, which keeps one group per product in each of them.
#pragma once

#include "UQxExceptions.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TProductsSpec;
class TQxJSONContainer;
class TQxSimpleXML;
class TQxXMLElem;

QX_DECLARE_EXCEPTION(EProductsSpecError, EQxException)

// The group collection of a list view whose rows are grouped by product. The view's own
// groups carry IDs above MaxProductGroupID; the catalogue keeps the groups with IDs up to
// it, one per product, the group ID being the product number. A view unregisters itself
// when it is destroyed.
class IProductsSpecListView
{
public:
    static constexpr int MaxProductGroupID = 65535;

    virtual ~IProductsSpecListView();

    virtual void BeginGroupUpdate() = 0;
    virtual void EndGroupUpdate() = 0;
    virtual int GroupCount() const = 0;
    virtual int GroupID(int AIndex) const = 0;
    virtual void DeleteGroup(int AIndex) = 0;
    // Appends a group.
    virtual void AddGroup(const QString& AHeader, int AGroupID) = 0;
    // Moves the group at AFrom to the position ATo.
    virtual void MoveGroup(int AFrom, int ATo) = 0;

private:
    friend class TProductsSpec;
    TProductsSpec* FProductsSpec = nullptr;
};

class TProductsSpecProduct
{
public:
    TProductsSpecProduct(TProductsSpec* AProductsSpec, TQxXMLElem* AData);
    ~TProductsSpecProduct();
    TProductsSpecProduct(const TProductsSpecProduct&) = delete;
    TProductsSpecProduct& operator=(const TProductsSpecProduct&) = delete;

    TProductsSpec* ProductsSpec() const { return FSpec; }
    TQxXMLElem* Data() const { return FData; }

    // "id"; 0 when missing or not a number.
    int SpecID() const;
    // The label in the language in use; "Unbekannt (%d)" with SpecID when there is none.
    QString SpecLabel() const;
    // The text of the first child element "description"; empty when none.
    QString SpecDescription() const;
    // The picture named by "src" of the child element "image", relative to the folder of
    // the catalogue, loaded on the first call that finds one and kept. nullptr without
    // "image" or "src" (a later call looks again) and when the picture does not load.
    const QImage* SpecImage();

private:
    TProductsSpec* FSpec;
    TQxXMLElem* FData;
    std::unique_ptr<QImage> FImage;
};

class TProductsSpecProductList
{
public:
    explicit TProductsSpecProductList(TProductsSpec* AOwner) : FOwner(AOwner) {}
    TProductsSpecProductList(const TProductsSpecProductList&) = delete;
    TProductsSpecProductList& operator=(const TProductsSpecProductList&) = delete;

    TProductsSpec* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count()-1 raises EListError.
    TProductsSpecProduct* Item(int AIndex) const;
    void Add(std::unique_ptr<TProductsSpecProduct> AItem) { FItems.push_back(std::move(AItem)); }
    void Clear() { FItems.clear(); }

    // The first product whose SpecID is AID; nullptr when none.
    TProductsSpecProduct* Find(int AID) const;
    // Its SpecLabel; "Unbekannt (%d)" with AID when there is none.
    QString NameByID(int AID) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    TProductsSpec* FOwner;
    std::vector<std::unique_ptr<TProductsSpecProduct>> FItems;
};

class TProductsSpec
{
public:
    TProductsSpec();
    ~TProductsSpec();
    TProductsSpec(const TProductsSpec&) = delete;
    TProductsSpec& operator=(const TProductsSpec&) = delete;

    // The absolute name of the file loaded; empty before a load and after a failed one.
    const QString& FileName() const { return FFileName; }
    TProductsSpecProductList& Products() { return *FProducts; }
    const TProductsSpecProductList& Products() const { return *FProducts; }

    // Reads the catalogue (plain or compressed). Any failure raises "Die Datei "%s"
    // konnte nicht geladen werden." around the cause and leaves the catalogue empty.
    void LoadFromFile(const QString& AFileName);
    // Reads FileName again and refills the groups of every registered view.
    void Reload();
    // Registers the view and fills its groups; a view registered before is left alone.
    void RegisterList(IProductsSpecListView* AList);

    // Writes a catalogue of one product AID named by the member "label" of AJSON (a text,
    // or an object of texts by language code) to AFileName as plain XML. Member names
    // that are no language code, or that came before, are left out. Nothing happens
    // without AJSON. Failures raise "Beim Konvertieren der JSON-Daten ist ein Fehler
    // aufgetreten." around the cause.
    void ConvertJSON(int AID, const TQxJSONContainer* AJSON, const QString& AFileName);
    // The same catalogue written to ATarget (nothing without AJSON).
    void ConvertJSON(int AID, const TQxJSONContainer* AJSON, QIODevice& ATarget);
    // Merges the products of AUpdateFile into ABaseFile, a product replacing the one of
    // the same ID in its place and new ones appended, writes ABaseFile as plain XML and
    // deletes AUpdateFile. Failures raise "Beim Zusammenführen der Dateien "%s" und "%s"
    // ist ein Fehler aufgetreten." around the cause; the update file then stays.
    void MergeFiles(const QString& ABaseFile, const QString& AUpdateFile);
    // The same merge written to ATarget as plain XML; both files stay as they are.
    void MergeFiles(const QString& ABaseFile, const QString& AUpdateFile, QIODevice& ATarget);

private:
    friend class IProductsSpecListView;
    void FillGroups(IProductsSpecListView* AList) const;
    void Unregister(IProductsSpecListView* AList);
    // Moves the elements of the loaded catalogue AUpdate into this loaded one.
    void MergeFrom(TProductsSpec& AUpdate);
    // Loads both files, merges AUpdateFile's products into ABaseFile's and hands both
    // catalogues to AKeep; any failure raises the merge's error around the cause.
    static void MergeFiles(const QString& ABaseFile, const QString& AUpdateFile,
                           const std::function<void(TProductsSpec& ABase, TProductsSpec& AUpdate)>& AKeep);

    std::unique_ptr<TQxSimpleXML> FXML;
    QString FFileName;
    std::unique_ptr<TProductsSpecProductList> FProducts;
    std::vector<IProductsSpecListView*> FLists;
};

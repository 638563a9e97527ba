/*
 * Loads a product catalogue from an XML file, checks its root name and version, and wraps each
 * product element in a TProductsSpecProduct that reads id, label, description and picture from
 * that element. The products hold raw pointers into the catalogue's XML tree, so every step that
 * reloads, clears or moves the tree clears the product list first. Registered list views get one
 * group per product through FillGroups, both when they register and on each Reload. A view and its
 * catalogue point at each other, and whichever is destroyed first unhooks the other. Static
 * helpers write a JSON label as a one-product catalogue and merge one catalogue file into another
 * by product id.
 */
#include "UProductsSpec.h"

#include "UCore.h"
#include "UFileCompressor.h"
#include "ULanguageControl.h"
#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxJSON.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "UQxVersionUtils.h"
#include "UQxXML.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

QString SUnknownProduct()
{
    return QCoreApplication::translate("UProductsSpec", "Unbekannt (%d)");
}

QString SFormatNotSupported()
{
    return QCoreApplication::translate("UProductsSpec", "Das Dateiformat \"%s\" wird nicht unterstützt.");
}

QString SVersionNotSupported()
{
    return QCoreApplication::translate("UProductsSpec", "Die Dateiversion %s wird nicht unterstützt.");
}

QString SLoadFailed()
{
    return QCoreApplication::translate("UProductsSpec", "Die Datei \"%s\" konnte nicht geladen werden.");
}

QString SConvertFailed()
{
    return QCoreApplication::translate("UProductsSpec",
                                       "Beim Konvertieren der JSON-Daten ist ein Fehler aufgetreten.");
}

QString SMergeFailed()
{
    return QCoreApplication::translate(
        "UProductsSpec", "Beim Zusammenführen der Dateien \"%s\" und \"%s\" ist ein Fehler aufgetreten.");
}

// [[noreturn]] lets callers use it as the last step of a failing branch; every failure this file
// reports goes out through it as EProductsSpecError.
[[noreturn]] void RaiseProductsSpecError(const QString& AMsg)
{
    throw EProductsSpecError(AMsg, QStringLiteral("TProductsSpec"));
}

const QString& RootName()
{
    static const QString name = QStringLiteral("products-spec");
    return name;
}

// "id" of an element; ADefault when missing or not a number.
int ElementID(const TQxXMLElem* AElement, int ADefault)
{
    const TQxXMLProp* id = AElement->Properties().ItemNamed(u"id");
    return id ? StrToIntDef(id->Value(), ADefault) : ADefault;
}

bool IsLetters(QStringView AText, qsizetype AMin, qsizetype AMax)
{
    if (AText.size() < AMin || AText.size() > AMax)
        return false;
    return std::all_of(AText.begin(), AText.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
}

bool IsDigits(QStringView AText, qsizetype ACount)
{
    return AText.size() == ACount && std::all_of(AText.begin(), AText.end(), [](QChar c) {
               return c >= QLatin1Char('0') && c <= QLatin1Char('9');
           });
}

// A language code: two or three letters, optionally a region of two letters or three
// digits after "-" or "_" ("de", "en-GB", "es_419").
bool IsLanguageCode(const QString& AName)
{
    // The later of the two separators decides the cut. In "es_419" there is no '-' (-1) and '_' is
    // at 2, so cut is 2, "es" passes as letters and "419" as three digits. "en-GB_x" cuts at 5 and
    // fails, because "en-GB" is not letters only.
    const qsizetype cut = std::max(AName.indexOf(QLatin1Char('-')), AName.indexOf(QLatin1Char('_')));
    if (cut < 0)
        return IsLetters(AName, 2, 3);
    const QStringView region = QStringView(AName).mid(cut + 1);
    return IsLetters(QStringView(AName).left(cut), 2, 3) && (IsLetters(region, 2, 2) || IsDigits(region, 3));
}

// Adds the attribute unless the element has one of that name already.
void AddLabel(TQxXMLElem* AProduct, const QString& AName, const TQxJSONValue* AValue)
{
    // Because the first one added wins, a later JSON member whose attribute name is already used,
    // or a second nameless member, is dropped by BuildProductXML.
    if (AProduct->Properties().Exists(AName))
        return;
    AProduct->Properties().Add(AName, AValue->ToString());
}

} // namespace

// ---------------------------------------------------------------------------------------

IProductsSpecListView::~IProductsSpecListView()
{
    // A view destroyed before its catalogue removes itself from FLists, so a later Reload never
    // reaches it. For views that outlive the catalogue, the catalogue's destructor clears this
    // pointer.
    if (FProductsSpec)
        FProductsSpec->Unregister(this);
}

// ---------------------------------------------------------------------------------------

TProductsSpecProduct::TProductsSpecProduct(TProductsSpec* AProductsSpec, TQxXMLElem* AData)
    : FSpec(AProductsSpec), FData(AData)
{
}

TProductsSpecProduct::~TProductsSpecProduct() = default;

int TProductsSpecProduct::SpecID() const
{
    return ElementID(FData, 0);
}

QString TProductsSpecProduct::SpecLabel() const
{
    QString label;
    if (LanguageControl::TryGetXMLLabel(FData->Properties(), label))
        return label;
    return Format(SUnknownProduct(), SpecID());
}

QString TProductsSpecProduct::SpecDescription() const
{
    const TQxXMLElem* description = FData->Items().ItemNamed(u"description");
    return description ? description->Value() : QString();
}

const QImage* TProductsSpecProduct::SpecImage()
{
    // Only a successful load is kept. A missing element, an empty src or an unreadable file
    // returns nullptr without caching, so every later call tries again.
    if (FImage)
        return FImage.get();
    const TQxXMLElem* image = FData->Items().ItemNamed(u"image");
    if (!image)
        return nullptr;
    const QString source = image->Properties().Value(u"src");
    if (source.isEmpty())
        return nullptr;
    // FileName is absolute after a load, so a relative src such as "img/p1.png" resolves beside
    // the catalogue file.
    const QString folder = QFileInfo(FSpec->FileName()).absolutePath();
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(source, folder + QLatin1Char('/'));
    // The format follows the extension, as the file names it.
    QImageReader reader(fileName, QFileInfo(fileName).suffix().toLower().toLatin1());
    // With content detection off, a file whose bytes do not match its extension fails to read and
    // gives nullptr instead of loading under another format.
    reader.setDecideFormatFromContent(false);
    QImage picture;
    if (!reader.read(&picture) || picture.isNull())
        return nullptr;
    FImage = std::make_unique<QImage>(std::move(picture));
    return FImage.get();
}

// ---------------------------------------------------------------------------------------

TProductsSpecProduct* TProductsSpecProductList::Item(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(SListIndexError(), AIndex));
    return FItems[size_t(AIndex)].get();
}

TProductsSpecProduct* TProductsSpecProductList::Find(int AID) const
{
    // Linear scan in file order; with duplicate ids the earlier product wins.
    for (const auto& product : FItems)
        if (product->SpecID() == AID)
            return product.get();
    return nullptr;
}

QString TProductsSpecProductList::NameByID(int AID) const
{
    if (const TProductsSpecProduct* product = Find(AID))
        return product->SpecLabel();
    return Format(SUnknownProduct(), AID);
}

// ---------------------------------------------------------------------------------------

TProductsSpec::TProductsSpec()
    : FXML(std::make_unique<TQxSimpleXML>()), FProducts(std::make_unique<TProductsSpecProductList>(this))
{
}

// Views that outlive the catalogue lose their back pointer here, so their destructors do not call
// Unregister on freed memory. The products go before the XML tree because they point into it.
TProductsSpec::~TProductsSpec()
{
    for (IProductsSpecListView* list : FLists)
        list->FProductsSpec = nullptr;
    FLists.clear();
    FProducts.reset();
    FXML.reset();
}

void TProductsSpec::LoadFromFile(const QString& AFileName)
{
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    try {
        // Cleared before the tree is reloaded, since the products point at elements of the old
        // tree.
        FProducts->Clear();
        FFileName = fileName;
        FileCompressor().LoadFromFile(FFileName, *FXML);
        const TQxXMLElem& root = FXML->Root();
        if (!QxStringUtils::SameText(root.Name(), RootName()))
            RaiseProductsSpecError(Format(SFormatNotSupported(), root.Name()));
        const QString version = root.Properties().Value(u"version");
        if (!TQxVersion(version).Equals(TQxVersion(1, 1, 0, 0), vcSub))
            RaiseProductsSpecError(Format(SVersionNotSupported(), version));
        // Children that TCore::CheckXMLNode does not accept as "product" are skipped.
        for (TQxXMLElem* child : root.Items())
            if (TCore::CheckXMLNode(child, QStringLiteral("product")))
                FProducts->Add(std::make_unique<TProductsSpecProduct>(this, child));
    } catch (...) {
        // Any exception ends here, including the root-name and version errors above. The catalogue
        // is emptied so that no product points into a half-loaded tree, and the error raised names
        // the file.
        FProducts->Clear();
        FXML->Clear();
        FFileName.clear();
        RaiseProductsSpecError(Format(SLoadFailed(), fileName));
    }
}

void TProductsSpec::Reload()
{
    // A failed load raises before the loop, so the views keep their previous groups while the
    // product list is empty.
    LoadFromFile(FFileName);
    for (IProductsSpecListView* list : FLists)
        FillGroups(list);
}

void TProductsSpec::RegisterList(IProductsSpecListView* AList)
{
    // A null view, or one already in FLists, returns at once, so registering twice neither
    // duplicates the entry nor refills the groups.
    if (!AList || std::find(FLists.begin(), FLists.end(), AList) != FLists.end())
        return;
    // A view lives with one catalogue.
    if (AList->FProductsSpec)
        AList->FProductsSpec->Unregister(AList);
    FLists.push_back(AList);
    AList->FProductsSpec = this;
    FillGroups(AList);
}

void TProductsSpec::Unregister(IProductsSpecListView* AList)
{
    FLists.erase(std::remove(FLists.begin(), FLists.end(), AList), FLists.end());
    // Also safe to call for a view not in FLists: erase-remove then removes nothing and only the
    // back pointer is cleared.
    AList->FProductsSpec = nullptr;
}

void TProductsSpec::FillGroups(IProductsSpecListView* AList) const
{
    AList->BeginGroupUpdate();
    try {
        // Walks backwards so that deleting a group does not shift the indexes still to be visited;
        // only groups with IDs up to MaxProductGroupID are removed.
        for (int i = AList->GroupCount() - 1; i >= 0; --i)
            if (AList->GroupID(i) <= IProductsSpecListView::MaxProductGroupID)
                AList->DeleteGroup(i);
        // The view's last own group ("Unbekannt") goes behind the products; a view
        // without groups of its own gets the product groups alone.
        const int last = AList->GroupCount() - 1;
        for (const auto& product : *FProducts)
            AList->AddGroup(product->SpecLabel(), product->SpecID());
        // Example: own groups [A 70000, U 70001] leave last = 1. Adding products 5 and 7 gives [A,
        // U, 5, 7], and moving index 1 to 3 gives [A, 5, 7, U].
        if (last >= 0)
            AList->MoveGroup(last, AList->GroupCount() - 1);
    } catch (...) {
        AList->EndGroupUpdate();
        throw;
    }
    AList->EndGroupUpdate();
}

namespace {

// The catalogue of the one product AID that AJSON describes.
void BuildProductXML(TQxSimpleXML& AXML, int AID, const TQxJSONContainer& AJSON)
{
    TQxXMLElem& root = AXML.Root();
    root.SetName(RootName());
    // Version 1.1 is the one LoadFromFile accepts, so a converted file can be loaded or merged
    // later.
    root.Properties().Add(QStringLiteral("version"), QStringLiteral("1.1"));
    TQxXMLElem* product = root.Items().Add(QStringLiteral("product"));
    product->Properties().Add(QStringLiteral("id"), QString::number(AID));

    const TQxJSONValue* label = AJSON.Values().GetByName(QStringLiteral("label"));
    // In an object of labels, a nameless member becomes the plain "label" attribute and a language
    // code such as "en-GB" becomes "label:en-GB"; other names are skipped. Any other value is
    // taken whole as the plain label.
    if (label->IsContainer()) {
        for (const TQxJSONValue* member : static_cast<const TQxJSONContainer*>(label)->Values()) {
            const QString name = member->Name();
            if (name.isEmpty())
                AddLabel(product, QStringLiteral("label"), member);
            else if (IsLanguageCode(name))
                AddLabel(product, QStringLiteral("label:") + name, member);
        }
    } else {
        AddLabel(product, QStringLiteral("label"), label);
    }
}

// Moves the elements of ASource behind those of ATarget; an element that names the ID
// of one of ATarget's takes its place.
void MergeElements(TQxXMLElems& ATarget, TQxXMLElems& ASource)
{
    // Example: with target [1, 2] and source [2', 3], 2' is appended as [1, 2, 2'] and matches 2
    // at index 1. That element is deleted and the move from 1 to 1 leaves [1, 2']. Then 3 finds no
    // match and the result is [1, 2', 3].
    while (ASource.Count() > 0) {
        TQxXMLElem* moved = ATarget.Add(ASource.Extract(qsizetype(0)));
        // Nodes that are not elements are carried over without matching.
        if (!moved->IsElement())
            continue;
        // Elements without a numeric id all get -1 and so match one another; only the first
        // earlier match is replaced.
        const int id = ElementID(moved, -1);
        const qsizetype movedIndex = ATarget.Count() - 1;
        for (qsizetype i = 0; i < movedIndex; ++i) {
            TQxXMLElem* other = ATarget.Item(i);
            if (other->IsElement() && ElementID(other, -1) == id) {
                // After the delete the moved element is last again, and moving it to i puts it
                // where the replaced element stood.
                ATarget.Delete(i);
                ATarget.Move(ATarget.Count() - 1, i);
                break;
            }
        }
    }
}

} // namespace

void TProductsSpec::ConvertJSON(int AID, const TQxJSONContainer* AJSON, const QString& AFileName)
{
    if (!AJSON)
        return;
    try {
        TQxSimpleXML xml;
        BuildProductXML(xml, AID, *AJSON);
        xml.SaveToFile(QxDirectoryUtils::RelativeToAbsFile(AFileName));
    } catch (...) {
        RaiseProductsSpecError(SConvertFailed());
    }
}

void TProductsSpec::ConvertJSON(int AID, const TQxJSONContainer* AJSON, QIODevice& ATarget)
{
    if (!AJSON)
        return;
    try {
        TQxSimpleXML xml;
        BuildProductXML(xml, AID, *AJSON);
        xml.SaveToStream(&ATarget);
    } catch (...) {
        RaiseProductsSpecError(SConvertFailed());
    }
}

void TProductsSpec::MergeFiles(const QString& ABaseFile, const QString& AUpdateFile,
                               const std::function<void(TProductsSpec&, TProductsSpec&)>& AKeep)
{
    try {
        // Both catalogues are locals destroyed when this returns, so AKeep must finish all its
        // writing inside the call.
        TProductsSpec base;
        TProductsSpec update;
        base.LoadFromFile(ABaseFile);
        update.LoadFromFile(AUpdateFile);
        base.MergeFrom(update);
        // AKeep runs inside the try, so its own failures also become the merge error.
        AKeep(base, update);
    } catch (...) {
        RaiseProductsSpecError(Format(SMergeFailed(), ABaseFile, AUpdateFile));
    }
}

void TProductsSpec::MergeFiles(const QString& ABaseFile, const QString& AUpdateFile)
{
    MergeFiles(ABaseFile, AUpdateFile, [](TProductsSpec& ABase, TProductsSpec& AUpdate) {
        // The update file is deleted only after the base has been written; a failed save raises
        // first and the update file stays.
        ABase.FXML->SaveToFile(ABase.FFileName);
        QxFileUtils::Delete(AUpdate.FFileName);
    });
}

void TProductsSpec::MergeFiles(const QString& ABaseFile, const QString& AUpdateFile, QIODevice& ATarget)
{
    MergeFiles(ABaseFile, AUpdateFile,
               [&ATarget](TProductsSpec& ABase, TProductsSpec&) { ABase.FXML->SaveToStream(&ATarget); });
}

void TProductsSpec::MergeFrom(TProductsSpec& AUpdate)
{
    // The products of the catalogues refer to elements that move now.
    FProducts->Clear();
    AUpdate.FProducts->Clear();
    // Only the root's child nodes move; root attributes of the update catalogue are not carried
    // over.
    MergeElements(FXML->Root().Items(), AUpdate.FXML->Root().Items());
}

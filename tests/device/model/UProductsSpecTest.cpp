/*
 * Checks how TProductsSpec loads a products catalogue from XML, looks products up by number, fills
 * registered list views with product groups, converts JSON labels into a one-product catalogue and
 * merges an update file into a base file. Each test writes or copies files under the
 * TModelTestRoot folder and then loads them into a fresh TProductsSpec. TFakeListView keeps its
 * groups in a plain vector so that the tests can read the order of group IDs after the spec fills
 * it. It also counts update brackets, which shows whether a fill ran and whether each Begin call
 * had its End.
 */
#include "UProductsSpec.h"
#include "ModelTestSupport.h"
#include "UQxJSON.h"
#include "UQxXML.h"

#include <QImage>

namespace {

// A list view's group collection: the dialog's own groups and the product groups.
class TFakeListView : public IProductsSpecListView
{
public:
    // One group of the fake view, kept in view order; the tests compare the ID sequence and
    // sometimes the header.
    struct TGroup
    {
        QString Header;
        int ID;
    };
    // Seeds the view's own groups with the header "Gruppe " and the ID appended, in the order
    // given.
    explicit TFakeListView(std::initializer_list<int> ADesignerGroups)
    {
        for (int id : ADesignerGroups)
            Groups.push_back({QStringLiteral("Gruppe %1").arg(id), id});
    }

    // Updates counts how many fills began, and Depth returns to 0 only when every Begin had its
    // matching End.
    void BeginGroupUpdate() override
    {
        ++Updates;
        ++Depth;
    }
    void EndGroupUpdate() override { --Depth; }
    int GroupCount() const override { return int(Groups.size()); }
    int GroupID(int AIndex) const override { return Groups.at(size_t(AIndex)).ID; }
    void DeleteGroup(int AIndex) override { Groups.erase(Groups.begin() + AIndex); }
    void AddGroup(const QString& AHeader, int AGroupID) override { Groups.push_back({AHeader, AGroupID}); }
    // ATo is an index into the vector after the removal: with {A,B,C}, moving 0 to 2 erases A to
    // give {B,C}, then inserts at 2 to give {B,C,A}.
    void MoveGroup(int AFrom, int ATo) override
    {
        const TGroup group = Groups.at(size_t(AFrom));
        Groups.erase(Groups.begin() + AFrom);
        Groups.insert(Groups.begin() + ATo, group);
    }

    // Group IDs in view order, the form every test compares against.
    std::vector<int> IDs() const
    {
        std::vector<int> ids;
        for (const TGroup& group : Groups)
            ids.push_back(group.ID);
        return ids;
    }

    std::vector<TGroup> Groups;
    int Updates = 0;
    int Depth = 0;
};

// Wraps AProducts in a products-spec root with the given version; Catalogue("", "1.2") yields an
// empty root carrying version="1.2".
QByteArray Catalogue(const QByteArray& AProducts, const QByteArray& AVersion = "1.1")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<products-spec version=\"" + AVersion + "\">" +
           AProducts + "</products-spec>\n";
}

// Product numbers in catalogue order, read through SpecID.
std::vector<int> ProductIDs(const TProductsSpec& ASpec)
{
    std::vector<int> ids;
    for (const auto& product : ASpec.Products())
        ids.push_back(product->SpecID());
    return ids;
}

class ProductsSpecTest : public ::testing::Test
{
protected:
    void SetUp() override { FRoot.InstallCore(); }

    TModelTestRoot FRoot;
};

// The cases that load show a root name of any case and versions 1.1, 1.1.7 and 1.1.0.9. Versions
// 1.2 and 1.0, a missing version and any other root are refused.
TEST_F(ProductsSpecTest, VersionAndRootAreChecked)
{
    struct TCase
    {
        QByteArray Content;
        // Expected text of the inner exception; on failure the outer message always names the
        // file.
        const char* Inner; // empty: loads
    };
    const TCase cases[] = {
        {Catalogue("", "1.1.7"), ""},
        {Catalogue("", "1.1"), ""},
        {"<PRODUCTS-SPEC version=\"1.1.0.9\"/>", ""},
        {Catalogue("", "1.2"), "Die Dateiversion 1.2 wird nicht unterstützt."},
        {Catalogue("", "1.0"), "Die Dateiversion 1.0 wird nicht unterstützt."},
        {"<products-spec/>", "Die Dateiversion  wird nicht unterstützt."},
        {"<catalogue version=\"1.1\"/>", "Das Dateiformat \"catalogue\" wird nicht unterstützt."},
    };
    const QString fileName = FRoot.Path("bin/products.xml");
    for (const TCase& c : cases) {
        FRoot.WriteFile("bin/products.xml", c.Content);
        TProductsSpec spec;
        // A loading case also checks that FileName is set only on success.
        if (*c.Inner == 0) {
            EXPECT_NO_THROW(spec.LoadFromFile(fileName)) << c.Content.constData();
            EXPECT_EQ(spec.FileName(), fileName);
            continue;
        }
        // A failure must arrive as EProductsSpecError, with the cause kept as its inner exception.
        try {
            spec.LoadFromFile(fileName);
            ADD_FAILURE() << "loaded " << c.Content.constData();
        } catch (const EProductsSpecError& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Die Datei \"%1\" konnte nicht geladen werden.").arg(fileName));
            EXPECT_EQ(QxExceptionMessage(e.InnerException()), QString::fromUtf8(c.Inner));
            EXPECT_EQ(e.Origin(), QStringLiteral("TProductsSpec"));
        }
        // A refused file leaves no file name and no products behind.
        EXPECT_TRUE(spec.FileName().isEmpty());
        EXPECT_EQ(spec.Products().Count(), 0);
    }
}

TEST_F(ProductsSpecTest, ProductsAnswerByNumber)
{
    // Products 3001 and 3002 get picture files; 3003 is given none, so its picture must be null.
    FRoot.CopySample("bin/products.xml");
    FRoot.CopySample("bin/images/dx3001.png");
    FRoot.CopySample("bin/images/dx3002.png");
    TProductsSpec spec;
    // A relative name is resolved against the program folder.
    spec.LoadFromFile(FRoot.Path("bin/products.xml"));
    EXPECT_EQ(ProductIDs(spec), (std::vector<int>{3001, 3002, 3003}));

    const TProductsSpecProductList& products = spec.Products();
    EXPECT_EQ(products.NameByID(3001), QStringLiteral("Dosiersteuerung DX 3001"));
    // Without a label in the language in use the plain one is taken.
    EXPECT_EQ(products.NameByID(3003), QStringLiteral("DX 3003 (Vorserie)"));
    // An unknown number yields a generated name instead of an empty one, while Find returns
    // nullptr.
    EXPECT_EQ(products.NameByID(4711), QStringLiteral("Unbekannt (4711)"));
    EXPECT_EQ(products.Find(4711), nullptr);
    EXPECT_EQ(products.Find(3002)->SpecDescription(),
              QStringLiteral("Kompakte Dosiersteuerung mit einer Pumpe, ohne Füllstandsgeber."));

    // Pictures relative to the catalogue, with either delimiter.
    const QImage* first = products.Find(3001)->SpecImage();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isNull());
    // A second call returns the same pointer, so the picture is loaded once and kept by the
    // product.
    EXPECT_EQ(products.Find(3001)->SpecImage(), first);
    EXPECT_NE(products.Find(3002)->SpecImage(), nullptr);
    EXPECT_EQ(products.Find(3003)->SpecImage(), nullptr);
}

TEST_F(ProductsSpecTest, LabelsDescriptionsAndPicturesThatAreMissingOrBroken)
{
    // The content holds a product without id, an upper-case element name, an empty image, an
    // unreadable and a missing picture, and an unknown element beside a commented-out product.
    FRoot.WriteFile("bin/broken.png", "not a picture");
    FRoot.WriteFile("bin/products.xml", Catalogue("<product/>"
                                                  "<PRODUCT id=\"7\"><image/><description>eins</description>"
                                                  "<description>zwei</description></PRODUCT>"
                                                  "<product id=\"8\"><image src=\"broken.png\"/></product>"
                                                  "<product id=\"9\"><image src=\"missing.png\"/></product>"
                                                  "<item id=\"10\"/><!-- <product id=\"11\"/> -->"));
    TProductsSpec spec;
    spec.LoadFromFile(FRoot.Path("bin/products.xml"));
    // The product without id counts as 0, the upper-case element is taken, and the item and the
    // comment add nothing.
    EXPECT_EQ(ProductIDs(spec), (std::vector<int>{0, 7, 8, 9}));
    const TProductsSpecProductList& products = spec.Products();
    EXPECT_EQ(products.Item(0)->SpecLabel(), QStringLiteral("Unbekannt (0)"));
    EXPECT_EQ(products.Item(0)->SpecDescription(), QString());
    // Of two descriptions only the first is used.
    EXPECT_EQ(products.Find(7)->SpecDescription(), QStringLiteral("eins"));
    for (int id : {0, 7, 8, 9})
        EXPECT_EQ(products.Find(id)->SpecImage(), nullptr) << id;
    // With four products, index 4 lies past the end and throws instead of returning null.
    EXPECT_THROW(products.Item(4), EListError);
}

TEST_F(ProductsSpecTest, ListViewsGetOneGroupPerProductBetweenTheirOwnGroups)
{
    FRoot.WriteFile("bin/products.xml",
                    Catalogue("<product id=\"3\" label=\"Drei\"/><product id=\"5\" label=\"Fünf\"/>"));
    TProductsSpec spec;
    spec.LoadFromFile(FRoot.Path("bin/products.xml"));

    // The view's own groups are 100000, 100001 and 100002; group 42 is inserted among them and
    // must disappear.
    TFakeListView view{100000, 100001, 100002};
    // Product groups left from before are replaced.
    view.Groups.insert(view.Groups.begin() + 1, {QStringLiteral("alt"), 42});
    spec.RegisterList(&view);
    // The two products take the place of the removed group, in catalogue order, ahead of 100002.
    EXPECT_EQ(view.IDs(), (std::vector<int>{100000, 100001, 3, 5, 100002}));
    EXPECT_EQ(view.Groups[2].Header, QStringLiteral("Drei"));
    EXPECT_EQ(view.Depth, 0);
    // The whole fill ran inside one balanced Begin/End pair.
    EXPECT_EQ(view.Updates, 1);
    // Registered twice, filled once.
    spec.RegisterList(&view);
    // A second registration of the same view does not fill it again.
    EXPECT_EQ(view.Updates, 1);

    // A reload refills every registered view in the same order.
    FRoot.WriteFile("bin/products.xml", Catalogue("<product id=\"5\" label=\"Fünf\"/><product id=\"65535\"/>"
                                                  "<product id=\"3\" label=\"Drei\"/>"));
    TFakeListView bare{};
    // The second view is registered before the reload, so the reload fills it too.
    spec.RegisterList(&bare);
    spec.Reload();
    // The new order 5, 65535, 3 comes from the reloaded file; the unlabelled 65535 still gets a
    // group.
    EXPECT_EQ(view.IDs(), (std::vector<int>{100000, 100001, 5, 65535, 3, 100002}));
    EXPECT_EQ(view.Updates, 2);
    // A view without groups of its own holds the products alone.
    EXPECT_EQ(bare.IDs(), (std::vector<int>{5, 65535, 3}));

    // A view that goes away is no longer filled.
    {
        // The view is registered, then destroyed at the end of the block.
        TFakeListView shortLived{100000};
        spec.RegisterList(&shortLived);
    }
    // The reload must not reach the destroyed view.
    EXPECT_NO_THROW(spec.Reload());
}

TEST_F(ProductsSpecTest, AViewMayOutliveItsCatalogue)
{
    // The view is declared first, so the spec is destroyed before it, while the view's groups
    // stay.
    TFakeListView view{100000};
    {
        FRoot.WriteFile("bin/products.xml", Catalogue("<product id=\"3\"/>"));
        TProductsSpec spec;
        spec.LoadFromFile(FRoot.Path("bin/products.xml"));
        spec.RegisterList(&view);
    }
    // The view keeps the product group placed before its single own group.
    EXPECT_EQ(view.IDs(), (std::vector<int>{3, 100000}));
}

TEST_F(ProductsSpecTest, ConvertJSONWritesOneProductWithTheLabelsOfLanguageCodes)
{
    // Each case converts one JSON object and compares the product's attributes after "id", in
    // written order.
    struct TCase
    {
        const char* JSON;
        QList<QPair<QString, QString>> Attributes; // after "id"
    };
    // Cases cover a label object keyed by language code, an upper-case key, text needing XML
    // escapes, an array (first element only), regional codes and a number.
    const TCase cases[] = {
        {R"({"label":{"de":"Gerät","en":"Device"}})", {{"label:de", "Gerät"}, {"label:en", "Device"}}},
        {R"({"LABEL":"Gerät \"X\" & <Y>"})", {{"label", "Gerät \"X\" & <Y>"}}},
        {R"({"label":["eins","zwei"]})", {{"label", "eins"}}},
        {R"({"label":{"de-DE":"a","en_GB":"b","es-419":"c"}})",
         {{"label:de-DE", "a"}, {"label:en_GB", "b"}, {"label:es-419", "c"}}},
        // Names that are no language code, or that came before, are left out.
        {R"({"label":{"de":"a","DE":"b","x y":"c","<q>":"d","deutsch":"e","de-DE-1996":"f","1":"g","":"h"}})",
         {{"label:de", "a"}, {"label", "h"}}},
        {R"({"label":12})", {{"label", "12"}}},
    };
    const QString fileName = FRoot.Path("bin/update.xml");
    TProductsSpec spec;
    // One spec converts every case into the same file, overwriting it each time, so the last
    // case's content is what reads back at the end.
    for (const TCase& c : cases) {
        TQxJSONFile json;
        json.LoadFromString(QString::fromUtf8(c.JSON));
        spec.ConvertJSON(3001, json.Root(), fileName);
        // xmllint must find no error; in the second case this shows that the quotes, & and < are
        // escaped.
        EXPECT_EQ(XmlLintErrors(fileName), QString()) << c.JSON;

        TQxSimpleXML xml;
        xml.LoadFromFile(fileName);
        EXPECT_EQ(xml.Root().Name(), QStringLiteral("products-spec"));
        EXPECT_EQ(xml.Root().Properties().Value(u"version"), QStringLiteral("1.1"));
        ASSERT_EQ(xml.Root().Items().Count(), 1);
        const TQxXMLElem* product = xml.Root().Items()[0];
        EXPECT_EQ(product->Name(), QStringLiteral("product"));
        QList<QPair<QString, QString>> attributes;
        for (const TQxXMLProp& prop : product->Properties())
            attributes.append({prop.Name(), prop.Value()});
        ASSERT_FALSE(attributes.isEmpty());
        // The product number always comes first, as attribute "id".
        EXPECT_EQ(attributes.takeFirst(), (QPair<QString, QString>{"id", "3001"}));
        EXPECT_EQ(attributes, c.Attributes) << c.JSON;
    }
    // The file reads back as a catalogue.
    TProductsSpec update;
    update.LoadFromFile(fileName);
    // The last case wrote the number 12 as plain label text, so the catalogue reads it back as the
    // name.
    EXPECT_EQ(update.Products().NameByID(3001), QStringLiteral("12"));
}

TEST_F(ProductsSpecTest, ConvertJSONFailures)
{
    TProductsSpec spec;
    const QString fileName = FRoot.Path("bin/update.xml");
    // A null root is ignored: nothing is thrown and no file is written.
    spec.ConvertJSON(3001, nullptr, fileName);
    EXPECT_FALSE(QFileInfo::exists(fileName));

    TQxJSONFile json;
    json.LoadFromString(QStringLiteral(R"({"name":"Gerät"})"));
    // JSON without a label is refused before any file exists.
    EXPECT_QX_THROW_MSG(spec.ConvertJSON(3001, json.Root(), fileName), EProductsSpecError,
                        "Beim Konvertieren der JSON-Daten ist ein Fehler aufgetreten.");
    EXPECT_FALSE(QFileInfo::exists(fileName));

    json.LoadFromString(QStringLiteral(R"({"label":"Gerät"})"));
    // The target folder does not exist, so writing fails, and that failure is reported as
    // EProductsSpecError as well.
    EXPECT_THROW(spec.ConvertJSON(3001, json.Root(), FRoot.Path("missing/folder/update.xml")),
                 EProductsSpecError);
}

TEST_F(ProductsSpecTest, MergeReplacesProductsInPlaceAndAppendsNewOnes)
{
    // The base holds 3, 5 and 7 with a comment between them; the update replaces 5 and adds 9.
    FRoot.WriteFile("bin/base.xml",
                    Catalogue("<product id=\"3\" label=\"a\"/><product id=\"5\" label=\"alt\"/>"
                              "<!-- Kommentar --><product id=\"7\" label=\"c\"/>"));
    FRoot.WriteFile("bin/update.xml",
                    Catalogue("<product id=\"5\" label=\"neu\"/><product id=\"9\" label=\"d\"/>"));
    TProductsSpec spec;
    spec.MergeFiles(FRoot.Path("bin/base.xml"), FRoot.Path("bin/update.xml"));
    // A successful merge removes the update file and leaves a base that still passes xmllint.
    EXPECT_FALSE(QFileInfo::exists(FRoot.Path("bin/update.xml")));
    EXPECT_EQ(XmlLintErrors(FRoot.Path("bin/base.xml")), QString());

    TProductsSpec merged;
    merged.LoadFromFile(FRoot.Path("bin/base.xml"));
    // Product 5 keeps its place; 9, which the base did not have, is appended at the end.
    EXPECT_EQ(ProductIDs(merged), (std::vector<int>{3, 5, 7, 9}));
    EXPECT_EQ(merged.Products().NameByID(5), QStringLiteral("neu"));

    // Products without "id" count as -1: the update's replaces the first of them.
    FRoot.WriteFile("bin/base.xml", Catalogue("<product label=\"x\"/><product label=\"y\"/>"));
    FRoot.WriteFile("bin/update.xml", Catalogue("<product label=\"z\"/>"));
    spec.MergeFiles(FRoot.Path("bin/base.xml"), FRoot.Path("bin/update.xml"));
    merged.LoadFromFile(FRoot.Path("bin/base.xml"));
    // Only x was replaced, so the count stays 2 and y keeps its label.
    ASSERT_EQ(merged.Products().Count(), 2);
    EXPECT_EQ(merged.Products().Item(0)->SpecLabel(), QStringLiteral("z"));
    EXPECT_EQ(merged.Products().Item(1)->SpecLabel(), QStringLiteral("y"));
}

TEST_F(ProductsSpecTest, AFailedMergeKeepsBothFiles)
{
    const QByteArray base = Catalogue("<product id=\"3\"/>");
    FRoot.WriteFile("bin/base.xml", base);
    // The update has version 1.0, which loading refuses, so the merge fails.
    FRoot.WriteFile("bin/update.xml", Catalogue("<product id=\"5\"/>", "1.0"));
    TProductsSpec spec;
    try {
        // The base name is passed with the <APP_PATH> prefix, and the message must quote it
        // exactly as given.
        spec.MergeFiles(QStringLiteral("<APP_PATH>base.xml"), FRoot.Path("bin/update.xml"));
        ADD_FAILURE() << "merged";
    } catch (const EProductsSpecError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Beim Zusammenführen der Dateien \"<APP_PATH>base.xml\" und \"%1\" "
                                 "ist ein Fehler aufgetreten.")
                      .arg(FRoot.Path("bin/update.xml")));
        // The cause is the update's load failure, kept as the inner exception.
        EXPECT_TRUE(QxExceptionClassName(e.InnerException()) == QStringLiteral("EProductsSpecError"));
    }
    // After the failure the update file still exists and the base bytes are unchanged.
    EXPECT_TRUE(QFileInfo::exists(FRoot.Path("bin/update.xml")));
    EXPECT_EQ(FRoot.ReadFile("bin/base.xml"), base);
}

TEST_F(ProductsSpecTest, TheSampleCatalogueSurvivesAMergeUnchanged)
{
    FRoot.CopySample("bin/products.xml");
    // An update without products only rewrites the base.
    FRoot.WriteFile("bin/update.xml", Catalogue(""));
    TProductsSpec spec;
    spec.MergeFiles(FRoot.Path("bin/products.xml"), FRoot.Path("bin/update.xml"));
    // The rewritten sample must match the shipped file byte for byte, formatting and comments
    // included.
    EXPECT_EQ(FRoot.ReadFile("bin/products.xml"), ReadBytes(SampleDataFile("bin/products.xml")));
}

} // namespace

/*
 * Tests of a core built for a temporary root. They cover where its application and document
 * folders lie in portable and non-portable mode, and how a signed branding may rename the document
 * sub-folder. They also cover how the authenticity list is read, cached, refreshed and merged,
 * plus the core's helpers: sign extension, number, boolean and integer text, XML attributes,
 * progress bar drawing and configuration captions. Most tests build a local core from the root's
 * setup, and only one installs it as the process core. The root points HOME and the XDG folders
 * into itself, which is what the non-portable cases compare against.
 */
#include "UCore.h"
#include "ModelTestSupport.h"
#include "TestPrompter.h"
#include "UBranding.h"
#include "UQxDirectoryUtils.h"
#include "UQxXML.h"

#include <QImage>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

class CoreTest : public ::testing::Test
{
protected:
    TModelTestRoot FRoot;
};

TEST_F(CoreTest, PortableCoreKeepsEveryDocumentFolderUnderTheRoot)
{
    // In portable mode all three document special folders collapse to documents/ below the root.
    // Building the core already creates the configs and firmware folders.
    TCore core(FRoot.Setup(true));
    const QString root = FRoot.Root();
    EXPECT_EQ(core.AppPaths().root, root);
    EXPECT_EQ(core.AppPaths().bin.root, root + "bin/");
    EXPECT_EQ(core.AppPaths().bin.devices.root, root + "bin/devices/");
    EXPECT_EQ(core.DocPaths().appdata.root, root + "documents/");
    EXPECT_EQ(core.DocPaths().local_appdata.root, root + "documents/");
    EXPECT_EQ(core.DocPaths().common_documents.root, root + "documents/");
    EXPECT_EQ(core.DocPaths().common_documents.configs.root, root + "documents/configs/");
    EXPECT_EQ(core.DocPaths().common_documents.firmware.root, root + "documents/firmware/");
    EXPECT_TRUE(QFileInfo(root + "documents/configs").isDir());
    EXPECT_TRUE(QFileInfo(root + "documents/firmware").isDir());
    EXPECT_EQ(core.SpecGUIOptionsFileName(), root + "documents/gui_style.json");

    // The language is lower-cased in the help path: "EN" gives help/en/.
    const TCore::THelpPaths help = core.AppPaths().help(QStringLiteral("EN"));
    EXPECT_EQ(help.root, root + "help/en/");
    EXPECT_EQ(help.application.root, root + "help/en/application/");
    EXPECT_EQ(help.devices.root, root + "help/en/devices/");
}

TEST_F(CoreTest, WithoutAuthenticBrandingTheDocumentsGoToTheDefaultSubFolders)
{
    // A branding signed with another key is read but not used.
    FRoot.WriteFile("bin/branding.json", R"({"version":"1.0","brandings":{"":{"doc-dir":"Acme\\Tool\\"}}})");
    // The signature is made with a key of 64 'A' characters, not the core's test key, so it does
    // not match. The folders then use the default two-level sub-folder below the redirected XDG
    // and HOME folders.
    FRoot.Sign({"branding.json"}, QString(64, QLatin1Char('A')));
    TCore core(FRoot.Setup(false));
    EXPECT_FALSE(core.Branding().IsAvailable());
    EXPECT_EQ(core.DocPaths().appdata.root, FRoot.Path("home/.config/Tamsel/Ostrana/"));
    EXPECT_EQ(core.DocPaths().local_appdata.root, FRoot.Path("home/.local/share/Tamsel/Ostrana/"));
    EXPECT_EQ(core.DocPaths().common_documents.root, FRoot.Path("home/Documents/Tamsel/Ostrana/"));
    EXPECT_TRUE(QFileInfo(FRoot.Path("home/Documents/Tamsel/Ostrana/configs")).isDir());
    EXPECT_TRUE(QFileInfo(FRoot.Path("home/.local/share/Tamsel/Ostrana")).isDir());
}

TEST_F(CoreTest, AuthenticBrandingNamesTheDocumentSubFolderUnlessItLeavesTheSpecialFolder)
{
    struct TCase
    {
        const char* DocDir;
        const char* Expected; // below ~/.config/
    };
    // The JSON text decodes the doubled backslashes to single ones. Slash or backslash paths, with
    // or without a trailing delimiter, become a relative sub-folder ending in "/". Anything that
    // climbs with "..", is absolute, names a share or a drive, holds a placeholder, or is empty or
    // "./" falls back to the default.
    const TCase cases[] = {
        {R"(Acme\\Tool\\)", "Acme/Tool/"},
        {"Acme/Tool", "Acme/Tool/"},
        {R"(..\\..\\Evil)", "Tamsel/Ostrana/"},
        {"Acme/../../Evil", "Tamsel/Ostrana/"},
        {"/tmp/Evil", "Tamsel/Ostrana/"},
        {R"(\\\\server\\share)", "Tamsel/Ostrana/"},
        {R"(C:\\Evil)", "Tamsel/Ostrana/"},
        {"<APP_PATH>Evil", "Tamsel/Ostrana/"},
        {"", "Tamsel/Ostrana/"},
        {"./", "Tamsel/Ostrana/"},
    };
    for (const TCase& c : cases) {
        FRoot.WriteFile("bin/branding.json",
                        QByteArray(R"({"version":"1.0","brandings":{"":{"doc-dir":")") + c.DocDir + "\"}}}");
        FRoot.Sign({"branding.json"});
        TCore core(FRoot.Setup(false));
        EXPECT_TRUE(core.Branding().IsAvailable()) << c.DocDir;
        EXPECT_EQ(core.DocPaths().appdata.root, FRoot.Path("home/.config/") + QString::fromUtf8(c.Expected))
            << c.DocDir;
    }
    // None of the rejected paths created a folder outside the special folder.
    EXPECT_FALSE(QFileInfo::exists(FRoot.Path("Evil")));
    EXPECT_FALSE(QFileInfo::exists(FRoot.Path("home/Evil")));
}

TEST_F(CoreTest, AFolderThatCannotBeCreatedRaisesOutOfTheCreation)
{
    // A plain file named documents stops the folder from being created, and the constructor
    // throws. Once the file is removed, construction succeeds.
    FRoot.WriteFile("documents", "a file where the folder belongs");
    EXPECT_THROW(TCore core(FRoot.Setup(true)), EQxFileSystemError);
    QFile::remove(FRoot.Path("documents"));
    EXPECT_NO_THROW(TCore core(FRoot.Setup(true)));
}

TEST_F(CoreTest, InstalledCoreIsTheProcessCore)
{
    TCore& core = FRoot.InstallCore();
    EXPECT_EQ(&Core(), &core);
    EXPECT_EQ(Core().AppPaths().root, FRoot.Root());
    // SetCore hands back ownership of the previous core, so the unique_ptr here frees it.
    std::unique_ptr<TCore> previous = SetCore(nullptr);
    EXPECT_EQ(previous.get(), &core);
}

TEST_F(CoreTest, AuthenticityChecksUseTheCoreKeyAndReloadOnRequest)
{
    FRoot.WriteFile("bin/products.xml", "<products/>");
    FRoot.WriteFile("bin/devices/demo.dsx", "<device-spec/>");
    // The listed paths are relative to bin/, so a file in a sub-folder is signed as "devices/...".
    FRoot.Sign({"products.xml", "devices/demo.dsx"});
    TCore core(FRoot.Setup());
    EXPECT_EQ(core.GetFileAuthenticityFileName(), FRoot.Path("bin/security.fac"));
    const QString products = FRoot.Path("bin/products.xml");
    EXPECT_EQ(core.GetFileAuthenticityState(products), asAuthentic);
    EXPECT_EQ(core.GetFileAuthenticityState(FRoot.Path("bin/devices/demo.dsx")), asAuthentic);
    // A file the list does not name is asMissing.
    EXPECT_EQ(core.GetFileAuthenticityState(FRoot.Path("bin/environment.xml")), asMissing);
    EXPECT_NO_THROW(core.CheckFileAuthenticity(products));
    // The bytes handed in are the bytes checked.
    EXPECT_EQ(core.GetFileAuthenticityState(products, "<products/>"), asAuthentic);
    EXPECT_EQ(core.GetFileAuthenticityState(products, "<products x='1'/>"), asCorrupted);
    EXPECT_THROW(core.CheckFileAuthenticity(products, "<products x='1'/>"), EQxFileAuthenticationError);

    // The loaded list stays until it is refreshed.
    FRoot.WriteFile("bin/environment.xml", "<environment/>");
    FRoot.Sign({"environment.xml"});
    // The core keeps the list it loaded. Until RefreshFileAuthenticity it still reports the newly
    // signed file as missing, and afterwards products.xml, no longer listed, is missing.
    EXPECT_EQ(core.GetFileAuthenticityState(FRoot.Path("bin/environment.xml")), asMissing);
    core.RefreshFileAuthenticity();
    EXPECT_EQ(core.GetFileAuthenticityState(FRoot.Path("bin/environment.xml")), asAuthentic);
    EXPECT_EQ(core.GetFileAuthenticityState(products), asMissing);

    // A pending update list is merged in.
    FRoot.Sign({"products.xml"});
    // The first list, signing products.xml, becomes security.fac.update. The new security.fac
    // signs environment.xml, and a refresh merges both lists.
    QFile::rename(FRoot.Path("bin/security.fac"), FRoot.Path("bin/security.fac.update"));
    FRoot.Sign({"environment.xml"});
    core.RefreshFileAuthenticity();
    EXPECT_EQ(core.GetFileAuthenticityState(products), asAuthentic);
    EXPECT_EQ(core.GetFileAuthenticityState(FRoot.Path("bin/environment.xml")), asAuthentic);
}

TEST_F(CoreTest, DamagedAuthenticityListLeavesBrandingUnusedAndFailsEveryCheck)
{
    FRoot.WriteFile("bin/branding.json", R"({"version":"1.0","brandings":{"":{"doc-dir":"Acme"}}})");
    // An unparseable list leaves the branding unused and the default folders in place, and every
    // check throws instead of returning a state.
    FRoot.WriteFile("bin/security.fac", "{damaged");
    TCore core(FRoot.Setup(false));
    EXPECT_FALSE(core.Branding().IsAvailable());
    EXPECT_EQ(core.DocPaths().appdata.root, FRoot.Path("home/.config/Tamsel/Ostrana/"));
    EXPECT_THROW(core.CheckFileAuthenticity(FRoot.Path("bin/branding.json")), EQxFileAuthenticationError);
    EXPECT_THROW(core.GetFileAuthenticityState(FRoot.Path("bin/branding.json")), EQxFileAuthenticationError);
    FRoot.Sign({"branding.json"});
    // The damaged list is not kept: once a valid list is written, the same core finds the file
    // authentic without a refresh.
    EXPECT_EQ(core.GetFileAuthenticityState(FRoot.Path("bin/branding.json")), asAuthentic);
}

TEST_F(CoreTest, InternalFlagWidensTheGroupVisibility)
{
    TCore plain(FRoot.Setup(true, false));
    EXPECT_FALSE(plain.IsInternal());
    // A plain core shows only default groups, while an internal one adds the hidden and internal
    // group types.
    EXPECT_EQ(plain.DefaultGroupTypeVisibility(), TDeviceSpecGroupTypes({gtDefault}));
    TCore internal(FRoot.Setup(true, true));
    EXPECT_TRUE(internal.IsInternal());
    EXPECT_EQ(internal.DefaultGroupTypeVisibility(),
              TDeviceSpecGroupTypes({gtDefault, gtHidden, gtInternal}));
    EXPECT_FALSE(TCore::IsDebug());
}

TEST_F(CoreTest, SignExtensionForEveryWidth)
{
    TCore core(FRoot.Setup());
    struct TCase
    {
        int Bits;
        int64_t Value;
        int64_t Expected;
    };
    // Bit Bits-1 is the sign bit. For 8 bits, 200 has bit 7 set and becomes 200 − 256 = −56, while
    // 127 stays as it is. At 64 bits a value is left as it is.
    const TCase cases[] = {
        {1, 0, 0},
        {1, 1, -1},
        {8, 200, -56},
        {8, 127, 127},
        {12, 2047, 2047},
        {12, 2048, -2048},
        {16, 32768, -32768},
        {32, 4294967295LL, -1},
        {32, 2147483647LL, 2147483647LL},
        {63, int64_t(1) << 62, -(int64_t(1) << 62)},
        {63, (int64_t(1) << 62) - 1, (int64_t(1) << 62) - 1},
        {64, -5, -5},
        {64, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
    };
    for (const TCase& c : cases) {
        int64_t value = c.Value;
        core.AdjustSignedValueBit(value, c.Bits);
        EXPECT_EQ(value, c.Expected) << c.Bits << " bits, " << c.Value;
    }
    int64_t value = 4294967295LL;
    // The width is given in bytes here: 4 bytes is 32 bits, so 4294967295 becomes −1, and with 2
    // bytes 0xFFFF becomes −1.
    core.AdjustSignedValue(value, 4);
    EXPECT_EQ(value, -1);
    value = 2147483647LL;
    core.AdjustSignedValue(value, 4);
    EXPECT_EQ(value, 2147483647LL);
    value = 0xFFFF;
    core.AdjustSignedValue(value, 2);
    EXPECT_EQ(value, -1);
}

TEST_F(CoreTest, NumberTextIsInvariantWithFifteenDigits)
{
    const QLocale previous;
    // German uses a decimal comma, so this locale shows that the core's number text ignores the
    // locale. The saved locale is restored at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TCore core(FRoot.Setup());
    struct TCase
    {
        double Value;
        const char* Text;
    };
    // Up to 15 significant digits, shortest form: 0.1 + 0.2 gives "0.3". A 15-digit integer stays
    // plain, but 1e15 (16 digits) and values below 1e-4 take an upper-case E with no plus sign or
    // padding, for example "1E-5".
    const TCase cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100, "100"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(core.FloatToStr(c.Value), QString::fromLatin1(c.Text)) << c.Text;
    // NaN has no text and raises EInvalidOp.
    EXPECT_THROW(core.FloatToStr(std::nan("")), EInvalidOp);

    EXPECT_EQ(core.StrToFloat("1.5"), 1.5);
    EXPECT_EQ(core.StrToFloat("-1E-5"), -1e-5);
    // Parsing is invariant too, so a comma is rejected. The Def variant returns its default, and
    // TryStrToFloat leaves the result untouched when it fails.
    EXPECT_THROW(core.StrToFloat("1,5"), EConvertError);
    EXPECT_EQ(core.StrToFloatDef("1,5", 7), 7);
    double result = 3;
    EXPECT_FALSE(core.TryStrToFloat("", result));
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(core.TryStrToFloat("2.5", result));
    EXPECT_EQ(result, 2.5);
    QLocale::setDefault(previous);
}

TEST_F(CoreTest, BooleanText)
{
    TCore core(FRoot.Setup());
    struct TCase
    {
        const char* Text;
        bool Default;
        bool Expected;
    };
    // On/off, true/false and yes/no are read in any case, and numbers count as true unless zero,
    // including "-1" and hex "$10". Text that cannot be read, or empty text, gives the default. A
    // leading blank is accepted, while "1 " gives false with a false default.
    const TCase cases[] = {
        {"On", false, true},  {"off", true, false}, {"2", false, true},    {"0", true, false},
        {"-1", false, true},  {"$10", false, true}, {"TRUE", false, true}, {"False", true, false},
        {"yes", false, true}, {"No", true, false},  {"maybe", true, true}, {"maybe", false, false},
        {"", true, true},     {"", false, false},   {" 1", false, true},   {"1 ", false, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(core.StrToBoolDef(QString::fromLatin1(c.Text), c.Default), c.Expected) << c.Text;
    EXPECT_EQ(core.BoolToStr(true), "true");
    EXPECT_EQ(core.BoolToStr(false), "false");
}

TEST(IntegerText, ReadsAsTheRunTimeDoes)
{
    struct TCase
    {
        const char* Text;
        bool Ok;
        int32_t Value;
    };
    // Leading blanks and a sign are allowed, and "$" or "0x" marks hex. A hex value is taken as a
    // 32-bit pattern, so "$FFFFFFFF" is −1. A decimal value beyond int32 fails, as do trailing
    // blanks, a lone sign or "$", and a decimal point.
    const TCase cases[] = {
        {"12", true, 12},
        {"  -7", true, -7},
        {"+3", true, 3},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"x12", false, 0},
        {"12 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"$", false, 0},
    };
    for (const TCase& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.Text), value), c.Ok) << c.Text;
        // The value is compared only when the parse succeeded.
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
    EXPECT_EQ(StrToIntDef("x12", 12), 12);
}

TEST_F(CoreTest, XMLHelpers)
{
    TCore core(FRoot.Setup());
    TQxSimpleXML xml;
    // The root name is in mixed case, and its first item is a comment.
    xml.LoadFromString(QStringLiteral("<Setting a='1'><!--c--><Option/>text</Setting>"));
    TQxXMLElem& root = xml.Root();
    // Names are compared ignoring case. A comment item and a null node do not match.
    EXPECT_TRUE(core.CheckXMLNode(&root, "setting"));
    EXPECT_FALSE(core.CheckXMLNode(&root, "settings"));
    EXPECT_FALSE(core.CheckXMLNode(root.Items().Item(0), "")); // the comment
    EXPECT_FALSE(core.CheckXMLNode(nullptr, "setting"));
    // "A" sets the existing attribute "a", so the count is three: a, count and factor. The numbers
    // are written as invariant text.
    core.SetXMLProp(&root, "A", QStringLiteral("x"));
    core.SetXMLProp(&root, "count", 12);
    core.SetXMLProp(&root, "factor", 0.5);
    EXPECT_EQ(root.Properties().Count(), 3);
    EXPECT_EQ(root.Properties().Value(u"a"), "x");
    EXPECT_EQ(root.Properties().Value(u"count"), "12");
    EXPECT_EQ(root.Properties().Value(u"factor"), "0.5");
}

TEST_F(CoreTest, ProgressBarIsCentredAndFilledToItsPosition)
{
    TCore core(FRoot.Setup());
    QImage image(100, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        // The 16-pixel bar is centred in 30 rows: (30 − 16) / 2 = 7, so it covers rows 7 to 22.
        // Inside the one-pixel grey frame there are 98 pixels, and 0.5 fills 49 of them green (x 1
        // to 49) while the rest stay white.
        core.DrawProgressBar(&painter, QRect(0, 0, 100, 30), 16, 0.5);
    }
    const QRgb grey = qRgb(128, 128, 128);
    const QRgb green = qRgb(0, 224, 0);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(image.pixel(50, 6), black);
    EXPECT_EQ(image.pixel(50, 7), grey);  // top of the frame, 7 pixels down
    EXPECT_EQ(image.pixel(50, 22), grey); // bottom of the 16-pixel bar
    EXPECT_EQ(image.pixel(50, 23), black);
    EXPECT_EQ(image.pixel(0, 15), grey);
    EXPECT_EQ(image.pixel(99, 15), grey);
    EXPECT_EQ(image.pixel(1, 8), green); // fill: 49 of the 98 inner pixels
    EXPECT_EQ(image.pixel(49, 21), green);
    EXPECT_EQ(image.pixel(50, 15), white);
    EXPECT_EQ(image.pixel(98, 15), white);

    image.fill(Qt::black);
    {
        QPainter painter(&image);
        // A position above 1 is clamped to a full bar. The second call, with position 0, leaves
        // the inside of the frame white.
        core.DrawProgressBar(&painter, QRect(0, 0, 100, 30), 16, 1.5);
        core.DrawProgressBar(&painter, QRect(0, 0, 100, 10), 16, 0);
    }
    EXPECT_EQ(image.pixel(98, 15), green); // a position past 1 fills the whole bar
    EXPECT_EQ(image.pixel(1, 1), white);   // a position of 0 draws the frame only
}

TEST(ConfigIDCaption, NamesTheEnvironmentParameters)
{
    // Ids 9 and 202 to 204 have captions, and other ids give empty text.
    EXPECT_EQ(ConfigIDCaption(9), "Mischverhältnis");
    EXPECT_EQ(ConfigIDCaption(202), "Fluid-ID");
    EXPECT_EQ(ConfigIDCaption(203), "PFT-Größe");
    EXPECT_EQ(ConfigIDCaption(204), "PFT-Eintrag");
    EXPECT_EQ(ConfigIDCaption(205), "");
    EXPECT_EQ(ConfigIDCaption(0), "");
}

} // namespace

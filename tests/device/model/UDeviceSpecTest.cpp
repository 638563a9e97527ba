/*
 * Tests for loading device spec files and for the pool that lists and picks them, built on the
 * DeviceSpecTest fixture, which writes spec files into a devices folder and signs them before each
 * load. The file tests load TDeviceSpec directly and check naming, hashing, header checks,
 * compatibility ranges, text-to-enum lookups and flag parsing. The pool tests go through
 * TDeviceSpec::Pool() and check the sort order of infos, the choice of the newest compatible
 * revision and the error messages GenerateSpec gives.
 */
#include "DeviceSpecTestSupport.h"

#include "UFileCompressor.h"

#include <QCryptographicHash>
#include <QDir>

namespace {

using DeviceSpecFileTest = DeviceSpecTest;

TEST_F(DeviceSpecFileTest, BareNameLoadsFromThePoolAndTheHashIsThatOfTheAbsoluteName)
{
    AddSpec("a.dsx", SpecText("<settings/>", SpecHeader(3001, "1.2.3")));
    TDeviceSpec spec;
    spec.LoadFromFile("a.dsx");
    // A bare name resolves against the pool folder, so FileName is absolute while DisplayName
    // keeps the bare name as given.
    EXPECT_EQ(spec.FileName(), Devices() + "a.dsx");
    EXPECT_EQ(spec.DisplayName(), "a.dsx");
    // The hash is the MD5 of the absolute file name, not of the contents, written as uppercase
    // hex.
    const QByteArray md5 = QCryptographicHash::hash(spec.FileName().toLatin1(), QCryptographicHash::Md5);
    EXPECT_EQ(spec.FileHash(), QString::fromLatin1(md5.toHex().toUpper()));
    // Each part of the revision is shown with two digits, so "1.2.3" reads "01.02.03".
    EXPECT_EQ(spec.SpecRevisionAsString(), "01.02.03");
    EXPECT_EQ(spec.SpecProductID(), 3001);
    ASSERT_NE(spec.Live(), nullptr);
    ASSERT_NE(spec.Tools(), nullptr);
    ASSERT_NE(spec.Script(), nullptr);
    EXPECT_EQ(spec.Live()->Elements().Count(), 0);
    EXPECT_EQ(spec.Settings().Count(), 0);

    // The same file elsewhere: the absolute name is shown, and the hash differs.
    QDir().mkpath(FRoot.Path("bin/other"));
    QFile::copy(Devices() + "a.dsx", FRoot.Path("bin/other/a.dsx"));
    // Both copies are signed again and authenticity is refreshed, so the copy outside the pool
    // folder loads rather than being refused.
    FRoot.Sign({"devices/a.dsx", "other/a.dsx"});
    Core().RefreshFileAuthenticity();
    TDeviceSpec moved;
    moved.LoadFromFile(FRoot.Path("bin/other/a.dsx"));
    EXPECT_EQ(moved.DisplayName(), FRoot.Path("bin/other/a.dsx"));
    EXPECT_NE(moved.FileHash(), spec.FileHash());
}

TEST_F(DeviceSpecFileTest, EveryHeaderFailureIsTheOneLoadMessageAndLeavesNoFileName)
{
    struct TCase
    {
        const char* Name;
        QByteArray Content;
        bool Sign;
    };
    // Each case fails a different header check: wrong root element, sub version 30 instead of 3,
    // an older 1.2.9, no version, malformed XML, and a file added without signing.
    const TCase cases[] = {
        {"root.dsx", "<devicespec version=\"1.3\"/>", true},
        {"v130.dsx", SpecText("", "version=\"1.30\""), true},
        {"v129.dsx", SpecText("", "version=\"1.2.9\""), true},
        {"nover.dsx", SpecText("", "product-id=\"1\""), true},
        {"broken.dsx", "<device-spec version=\"1.3\"><settings></device-spec>", true},
        {"unsigned.dsx", SpecText(""), false},
    };
    for (const TCase& c : cases) {
        AddSpec(c.Name, c.Content, c.Sign);
        TDeviceSpec spec;
        const QString msg = MessageOf([&] { spec.LoadFromFile(c.Name); });
        // Every case must give the same message, built from the absolute path even though the load
        // was given a bare name.
        EXPECT_EQ(msg, QString("Die Datei \"%1\" konnte nicht geladen werden.").arg(Devices() + c.Name))
            << c.Name;
        // A failed load clears FileName and FileHash and leaves Live null, but DisplayName still
        // holds the name that was passed in.
        EXPECT_TRUE(spec.FileName().isEmpty()) << c.Name;
        EXPECT_TRUE(spec.FileHash().isEmpty()) << c.Name;
        EXPECT_EQ(spec.DisplayName(), c.Name);
        EXPECT_EQ(spec.Live(), nullptr);
    }
    // A missing file fails the same way.
    TDeviceSpec spec;
    EXPECT_QX_THROW_MSG(
        spec.LoadFromFile("missing.dsx"), EDeviceSpecError,
        QString("Die Datei \"%1\" konnte nicht geladen werden.").arg(Devices() + "missing.dsx"));
}

TEST_F(DeviceSpecFileTest, NamesIgnoreCaseAndTheVersionComparesMainAndSub)
{
    // Element and attribute names are in mixed and upper case here, yet product id and setting id
    // are still read.
    AddSpec("caps.dsx",
            "<DEVICE-SPEC VERSION=\"1.3.7\" Product-ID=\"12\"><SETTINGS><INT ID=\"4\"/></SETTINGS>"
            "</DEVICE-SPEC>");
    TDeviceSpec spec;
    spec.LoadFromFile("caps.dsx");
    EXPECT_EQ(spec.SpecProductID(), 12);
    ASSERT_EQ(spec.Settings().Count(), 1);
    EXPECT_EQ(spec.Settings()[0]->SpecID(), 4);

    // Only main 1 and sub 3 count; further parts such as "0.9" are ignored, while 1.2, 1.4 and an
    // empty version are rejected.
    EXPECT_TRUE(TDeviceSpec::IsVersionSupported(TQxVersion("1.3")));
    EXPECT_TRUE(TDeviceSpec::IsVersionSupported(TQxVersion("1.3.0.9")));
    EXPECT_FALSE(TDeviceSpec::IsVersionSupported(TQxVersion("1.2")));
    EXPECT_FALSE(TDeviceSpec::IsVersionSupported(TQxVersion("1.4")));
    EXPECT_FALSE(TDeviceSpec::IsVersionSupported(TQxVersion()));
}

TEST_F(DeviceSpecFileTest, FileChangedAfterSigningIsRefused)
{
    AddSpec("a.dsx", SpecText("<settings/>"));
    // The content is rewritten after AddSpec has signed it, so the signature no longer matches and
    // the load throws.
    FRoot.WriteFile("bin/devices/a.dsx", SpecText("<settings><int id=\"1\"/></settings>"));
    TDeviceSpec spec;
    EXPECT_THROW(spec.LoadFromFile("a.dsx"), EDeviceSpecError);
}

TEST_F(DeviceSpecFileTest, CompatibilityIncludesBothEndsOfEachRange)
{
    AddSpec("a.dsx",
            SpecText("", "version=\"1.3\" product-id=\"7\" min-hardware=\"1.0\" max-hardware=\"1.5\" "
                         "min-software=\"2.0\" max-software=\"2.0.3\""));
    AddSpec("b.dsx", SpecText("", "version=\"1.3\" product-id=\"7\""));
    TDeviceSpec a;
    a.LoadFromFile("a.dsx");
    // Both ends count as inside: hardware 1.5 equals max-hardware and 2.0.3 equals max-software.
    EXPECT_TRUE(a.IsCompatibleTo(7, TQxVersion("1.5"), TQxVersion("2.0")));
    EXPECT_TRUE(a.IsCompatibleTo(7, TQxVersion("1.0"), TQxVersion("2.0.3")));
    EXPECT_FALSE(a.IsCompatibleTo(7, TQxVersion("1.5.0.1"), TQxVersion("2.0")));
    EXPECT_FALSE(a.IsCompatibleTo(7, TQxVersion("1.2"), TQxVersion("2.0.3.1")));
    EXPECT_FALSE(a.IsCompatibleTo(8, TQxVersion("1.2"), TQxVersion("2.0")));
    // Without "max-software" only firmware 0.0.0.0 fits.
    TDeviceSpec b;
    b.LoadFromFile("b.dsx");
    // With no range attributes the empty version passes for both hardware and software.
    EXPECT_TRUE(b.IsCompatibleTo(7, TQxVersion(), TQxVersion()));
    EXPECT_FALSE(b.IsCompatibleTo(7, TQxVersion(), TQxVersion("0.0.0.1")));
}

TEST_F(DeviceSpecFileTest, EnumerationsFromText)
{
    // Lookups ignore case; an unknown group gives gtDefault, an unknown type etUnknown, an empty
    // style esInfo and an unknown notation enDec.
    EXPECT_EQ(TDeviceSpec::StrToGroupType("Hidden"), gtHidden);
    EXPECT_EQ(TDeviceSpec::StrToGroupType("INTERNAL"), gtInternal);
    EXPECT_EQ(TDeviceSpec::StrToGroupType("other"), gtDefault);
    EXPECT_EQ(TDeviceSpec::StrToElementType("Graph"), etGraph);
    EXPECT_EQ(TDeviceSpec::StrToElementType("bool"), etBool);
    EXPECT_EQ(TDeviceSpec::StrToElementType("lamp"), etUnknown);
    EXPECT_EQ(TDeviceSpec::StrToElementStyle(""), esInfo);
    EXPECT_EQ(TDeviceSpec::StrToElementStyle("Warning"), esWarning);
    EXPECT_EQ(TDeviceSpec::StrToElementStyle("special"), esSpecial);
    EXPECT_EQ(TDeviceSpec::StrToElementStyle("warn"), esUnknown);
    EXPECT_EQ(TDeviceSpec::StrToElementNotation("Cleared-Bits"), enClearedBits);
    EXPECT_EQ(TDeviceSpec::StrToElementNotation("oct"), enDec);
}

TEST_F(DeviceSpecFileTest, FlagsAreCommaSeparatedTrimmedAndCaseFree)
{
    // The flags list mixes case, padding, an inner space and a quoted entry holding a comma.
    auto spec = LoadBody("<settings><int id=\"1\" flags=\"Fluid, x-event-log ,two words,&quot;a,b&quot;\"/>"
                         "<int id=\"2\"/></settings>");
    const TDeviceSpecSetting* s = spec->Settings()[0];
    EXPECT_TRUE(s->IsFlagSet("FLUID"));
    EXPECT_TRUE(s->IsFlagSet("x-event-log"));
    EXPECT_TRUE(s->IsFlagSet("Two Words"));
    EXPECT_TRUE(s->IsFlagSet("a,b"));
    EXPECT_FALSE(s->IsFlagSet("x"));
    // A setting without a flags attribute matches no flag, not even the empty one.
    EXPECT_FALSE(spec->Settings()[1]->IsFlagSet(""));
    // A doubled quote inside quotes yields one quote, and commas inside quotes do not split: "a",
    // "b\"c, d", "e".
    EXPECT_EQ(DeviceSpecLists::SplitFlags("a,\"b\"\"c, d\",  e  "), QStringList({"a", "b\"c, d", "e"}));
    EXPECT_TRUE(DeviceSpecLists::SplitFlags("").isEmpty());
}

TEST_F(DeviceSpecFileTest, SecondLoadDiscardsTheFirstAndAFailedLoadLeavesNoSections)
{
    AddSpec("a.dsx", SpecText("<settings><int id=\"1\"/><int id=\"2\"/></settings>"));
    AddSpec("b.dsx", SpecText("<settings><int id=\"3\"/></settings>"));
    TDeviceSpec spec;
    spec.LoadFromFile("a.dsx");
    spec.LoadFromFile("b.dsx");
    ASSERT_EQ(spec.Settings().Count(), 1);
    EXPECT_EQ(spec.Settings()[0]->SpecID(), 3);
    // The failed load after a good one clears settings, Live and Script rather than keeping the
    // previous sections.
    EXPECT_THROW(spec.LoadFromFile("missing.dsx"), EDeviceSpecError);
    EXPECT_EQ(spec.Settings().Count(), 0);
    EXPECT_EQ(spec.Live(), nullptr);
    EXPECT_EQ(spec.Script(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Pool

using DeviceSpecPoolTest = DeviceSpecTest;

TEST_F(DeviceSpecPoolTest, InfosAreSortedByProductHardwareSoftwareAndRevision)
{
    AddSpec("p5.dsx", SpecText("", SpecHeader(5, "1.0", "3.0")));
    AddSpec("p7-hw2.dsx", SpecText("", SpecHeader(7, "1.0", "2.0")));
    AddSpec("p7-hw3.dsx", SpecText("", SpecHeader(7, "1.0", "3.0")));
    AddSpec("p7-hw3-sw8.dsx", SpecText("", SpecHeader(7, "1.0", "3.0", "8.0")));
    AddSpec("p7-hw3-r2.dsx", SpecText("", SpecHeader(7, "2.0", "3.0")));
    AddSpec("p7-hw3-r2b.dsx", SpecText("", SpecHeader(7, "2.0", "3.0")));
    AddSpec("z.dsxold", SpecText("", SpecHeader(1, "1.0")));
    AddSpec("ignored.xml", SpecText("", SpecHeader(1, "1.0")));
    // Only .dsx and .dsxold files are listed; the .xml file is skipped and the unparsable file
    // counts as the single error.
    AddSpec("broken.dsx", "not xml");
    int errors = -1;
    const TDeviceSpecInfos infos = TDeviceSpec::Pool().GetInfos(errors);
    EXPECT_EQ(errors, 1);
    QStringList names;
    for (const TDeviceSpecInfo& info : infos)
        names.append(info.FileName);
    // Higher product first (7 before 5 before 1), then higher hardware (hw3 before hw2), then
    // higher software (the header's 9.0 before 8.0), then higher revision; r2 and r2b tie and fall
    // back to file name.
    EXPECT_EQ(names, QStringList({"p7-hw3-r2.dsx", "p7-hw3-r2b.dsx", "p7-hw3.dsx", "p7-hw3-sw8.dsx",
                                  "p7-hw2.dsx", "p5.dsx", "z.dsxold"}));
    EXPECT_EQ(infos[0].ProductID, 7);
    EXPECT_EQ(infos[0].RevisionAsString(), "02.00.00");
    EXPECT_EQ(infos[0].MinHardware, TQxVersion("1.0"));
    EXPECT_EQ(infos[0].MaxSoftware, TQxVersion("9.0"));
}

TEST_F(DeviceSpecPoolTest, NewestRevisionAndGenerateTakeTheHighestCompatibleRevision)
{
    AddSpec("r12.dsx", SpecText("<settings><int id=\"12\"/></settings>", SpecHeader(7, "1.2")));
    AddSpec("r110.dsx", SpecText("<settings><int id=\"110\"/></settings>", SpecHeader(7, "1.10")));
    AddSpec("r9.dsx", SpecText("<settings><int id=\"9\"/></settings>", SpecHeader(7, "1.99", "1.4")));
    AddSpec("other.dsx", SpecText("", SpecHeader(8, "5.0")));
    const TDeviceSpecPool& pool = TDeviceSpec::Pool();
    // 1.10 beats 1.2, so parts compare as numbers, not as text; r9 has the highest revision, 1.99,
    // but its header makes it incompatible with hardware 1.5.
    EXPECT_EQ(pool.NewestRevision(7, TQxVersion("1.5"), TQxVersion("2.0")), TQxVersion("1.10"));
    // When no file matches, the result is the version -1.0.0.0.
    EXPECT_EQ(pool.NewestRevision(9, TQxVersion("1.5"), TQxVersion("2.0")), TQxVersion(-1, 0, 0, 0));
    std::unique_ptr<TDeviceSpec> spec = pool.GenerateSpec(7, TQxVersion("1.5"), TQxVersion("2.0"));
    ASSERT_EQ(spec->Settings().Count(), 1);
    EXPECT_EQ(spec->Settings()[0]->SpecID(), 110);
    EXPECT_EQ(spec->DisplayName(), "r110.dsx");
}

TEST_F(DeviceSpecPoolTest, EqualRevisionsAreDecidedByFileName)
{
    AddSpec("b.dsx", SpecText("<settings><int id=\"2\"/></settings>", SpecHeader(7, "1.0")));
    AddSpec("a.dsx", SpecText("<settings><int id=\"1\"/></settings>", SpecHeader(7, "1.0")));
    AddSpec("C.dsx", SpecText("<settings><int id=\"3\"/></settings>", SpecHeader(7, "1.0")));
    // Generating three times checks that the tie between equal revisions is decided the same way
    // each time.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<TDeviceSpec> spec =
            TDeviceSpec::Pool().GenerateSpec(7, TQxVersion("1.5"), TQxVersion("2.0"));
        EXPECT_EQ(spec->DisplayName(), "a.dsx");
    }
    TDeviceSpecInfos infos = TDeviceSpec::Pool().GetInfos();
    TDeviceSpecPool::SortByRevision(infos);
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos[1].FileName, "b.dsx");
    // "C.dsx" sorts after "b.dsx", so names compare without regard to case.
    EXPECT_EQ(infos[2].FileName, "C.dsx");
}

TEST_F(DeviceSpecPoolTest, GenerateReportsWhatWentWrong)
{
    const TQxVersion hw("1.5"), sw("2.0");
    EXPECT_QX_THROW_MSG(TDeviceSpec::Pool().GenerateSpec(7, hw, sw), EDeviceSpecError,
                        "Es wurde keine passende Gerätespezifikation gefunden.");
    AddSpec("broken.dsx", "<device-spec");
    AddSpec("other.dsx", SpecText("", SpecHeader(8, "1.0")));
    // The second message adds a line with the count of files that failed to read, here the one
    // broken file.
    EXPECT_QX_THROW_MSG(TDeviceSpec::Pool().GenerateSpec(7, hw, sw), EDeviceSpecError,
                        "Es wurde keine passende Gerätespezifikation gefunden.\r\n"
                        "Dabei traten 1 unerwartete Fehler auf.");
    // The newest file does not load (a live element names no field): no fall-back.
    AddSpec("good.dsx", SpecText("", SpecHeader(7, "1.0")));
    AddSpec("bad.dsx",
            SpecText("<live><elements><number data=\"x\"/></elements></live>", SpecHeader(7, "2.0")));
    // bad.dsx has the higher revision but does not load, and GenerateSpec throws instead of
    // falling back to good.dsx.
    EXPECT_QX_THROW_MSG(TDeviceSpec::Pool().GenerateSpec(7, hw, sw), EDeviceSpecError,
                        "Beim Laden der Gerätespezifikation traten unerwartete Fehler auf.");
    // A pool folder that cannot be searched.
    TDeviceSpecPool missing(FRoot.Path("bin/nowhere"));
    // A pool built on a folder that does not exist throws when searched rather than returning an
    // empty list.
    EXPECT_QX_THROW_MSG(missing.GetInfos(), EDeviceSpecError,
                        "Beim Durchsuchen der Gerätespezifikationen trat ein Fehler auf.");
}

TEST_F(DeviceSpecPoolTest, CompressedFilesAreFoundAndLoaded)
{
    TQxSimpleXML xml;
    xml.LoadFromBytes(SpecText("<settings><int id=\"42\"/></settings>", SpecHeader(7, "3.0")));
    FileCompressor().SaveToFile(Devices() + "x.dsx.bz2", xml);
    // The compressed file is added to the signed list and signed again, so the pool accepts it.
    FSigned.append("x.dsx.bz2");
    Resign();
    const TDeviceSpecInfos infos = TDeviceSpec::Pool().GetInfos();
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].FileName, "x.dsx.bz2");
    std::unique_ptr<TDeviceSpec> spec =
        TDeviceSpec::Pool().GenerateSpec(7, TQxVersion("1.5"), TQxVersion("2.0"));
    EXPECT_EQ(spec->Settings().Find(42)->SpecSize(), 1);
    // The GUI options take their ID from the spec's file hash.
    EXPECT_EQ(spec->GUIOptions()->ID(), spec->FileHash());
}

TEST_F(DeviceSpecPoolTest, ThePoolSeesFilesAddedSinceTheLastCall)
{
    // The infos are read again on each call, so a file added between calls shows up at once.
    EXPECT_TRUE(TDeviceSpec::Pool().GetInfos().isEmpty());
    AddSpec("a.dsx", SpecText("", SpecHeader(7, "1.0")));
    EXPECT_EQ(TDeviceSpec::Pool().GetInfos().size(), 1);
    EXPECT_EQ(TDeviceSpec::Pool().Path(), Devices());
}

} // namespace

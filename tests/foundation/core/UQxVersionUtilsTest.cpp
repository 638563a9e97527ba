#include "UQxVersionUtils.h"
#include "TestSupport.h"

#include "QxBuildInfo.h"

namespace {
QString Text(const TQxVersion& AVersion)
{
    return AVersion.ToString(vcBuilt, false);
}
} // namespace

TEST(TQxVersion, ParsesOneToFourParts)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* parts; // all four parts after the parse
    };
    const Case cases[] = {
        {"1.2.3.4", true, "1.2.3.4"},
        {"2.5", true, "2.5.0.0"},
        {"", true, "0.0.0.0"},
        {"1.2.", true, "1.2.0.0"},
        {"01.002", true, "1.2.0.0"},
        {"1.2.3.4.5", true, "1.2.3.4"}, // a fifth part is ignored
        {"1.2.3.4.x", true, "1.2.3.4"},
        {"-1.+2", true, "-1.2.0.0"},
        {"7", true, "7.0.0.0"},
        {".1", false, "0.0.0.0"},
        {"1..2", false, "1.0.0.0"}, // parts before the failure keep their values
        {"1.2a", false, "1.0.0.0"},
        {"1.2.3.x", false, "1.2.3.0"},
        {"1. 2", false, "1.0.0.0"},
        {"2147483648", false, "0.0.0.0"},
        {"-2147483648.2147483647", true, "-2147483648.2147483647.0.0"},
    };
    for (const Case& c : cases) {
        // The nonzero start values show that a failing parse also clears the parts it never
        // reached.
        TQxVersion v(9, 9, 9, 9);
        EXPECT_EQ(v.FromString(QString::fromLatin1(c.text)), c.ok) << c.text;
        EXPECT_EQ(Text(v), QString::fromLatin1(c.parts)) << c.text;
    }

    // The text constructor turns a failed parse into EConvertError with this message. It does not
    // return a flag.
    EXPECT_QX_THROW_MSG(TQxVersion(QStringLiteral("1.x")), EConvertError,
                        QStringLiteral("\"1.x\" ist keine gültige Version."));
    TQxVersion v;
    // SetAsString throws as well, but the next line shows it still stores the parts read before
    // the error.
    EXPECT_THROW(v.SetAsString(QStringLiteral("3.4.y")), EConvertError);
    EXPECT_EQ(Text(v), QStringLiteral("3.4.0.0"));
    // A QString converts implicitly, so a version can be initialised from text.
    const TQxVersion implicitText = QStringLiteral("4.5.6");
    EXPECT_EQ(Text(implicitText), QStringLiteral("4.5.6.0"));
}

TEST(TQxVersion, PackedFormsAndParts)
{
    EXPECT_EQ(Text(TQxVersion(uint16_t(0x1234))), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(Text(TQxVersion(uint32_t(0x01020304))), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(Text(TQxVersion(uint32_t(0xFFFFFFFF))), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(Text(TQxVersion::Create(uint16_t(0xFEDC))), QStringLiteral("15.14.13.12"));

    TQxVersion v(1, 2, 3, 4);
    // vcRelease selects the third part. Any index outside 0 to 3 reads as 0 rather than failing.
    EXPECT_EQ(v.GetContent(vcRelease), 3);
    EXPECT_EQ(v.GetContent(4), 0);
    EXPECT_EQ(v.GetContent(-1), 0);
    v.SetContent(vcSub, 7);
    v.SetContent(4, 99); // writes nothing
    EXPECT_EQ(Text(v), QStringLiteral("1.7.3.4"));
    v.Clear();
    EXPECT_EQ(Text(v), QStringLiteral("0.0.0.0"));
}

TEST(TQxVersion, TextAndMask)
{
    struct Case
    {
        TQxVersion version;
        TQxVersionContent content;
        bool dynamic;
        const char* text;
    };
    // Without dynamic, exactly the parts up to the content level are printed ({1,2,3,0} at vcMain
    // gives "1"). With dynamic, printing goes up to the last nonzero part but never stops before
    // the content level: {1,0,0,0} at vcSub gives "1.0", and {1,0,5,0} at vcMain gives "1.0.5".
    const Case cases[] = {
        {{1, 0, 0, 0}, vcSub, true, "1.0"},        {{1, 0, 0, 7}, vcSub, true, "1.0.0.7"},
        {{1, 2, 3, 0}, vcMain, true, "1.2.3"},     {{1, 2, 3, 0}, vcMain, false, "1"},
        {{1, 2, 0, 0}, vcBuilt, false, "1.2.0.0"}, {{0, 0, 0, 0}, vcSub, true, "0.0"},
        {{1, 0, 5, 0}, vcMain, true, "1.0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.version.ToString(c.content, c.dynamic), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(TQxVersion(0, 0, 0, 0).AsString(), QStringLiteral("0.0"));
    EXPECT_EQ(TQxVersion(2, 1, 0, 3).AsString(), QStringLiteral("2.1.0.3"));

    struct MaskCase
    {
        TQxVersion version;
        const char* mask;
        const char* text;
    };
    // M, S, R and B stand for the four parts in either case, and a run's length is the minimum
    // digit count, padded with zeros. Single or double quotes enclose literal text, a doubled
    // quote yields the quote itself, and an unclosed quote runs to the end. With MMM, -5 prints as
    // "-005": the sign comes before three digits.
    const MaskCase masks[] = {
        {{1, 2, 0, 0}, "MM.SS", "01.02"},       {{1, 2, 0, 0}, "M.'x'S", "1.x2"},
        {{1, 2, 0, 0}, "'a''b'", "a'b"},        {{1, 2, 0, 0}, "\"a\"\"b\"", "a\"b"},
        {{1, 2, 0, 0}, "'a'\"b\"", "ab"}, // another quote kind opens a new section only
        {{1, 2, 3, 4}, "mm.ss.rr", "01.02.03"}, {{1, 2, 3, 4}, "v M-S-R-B x", "v 1-2-3-4 x"},
        {{12, 2, 3, 4}, "Mbb", "1204"}, // a new letter ends the run
        {{1, 2, 3, 4}, "MmM", "001"},   // either case lengthens the run
        {{1, 2, 3, 4}, "'MSRB'", "MSRB"},       {{-5, 0, 0, 0}, "MMM", "-005"},
        {{1, 2, 3, 4}, "'open", "open"},
    };
    for (const MaskCase& c : masks)
        EXPECT_EQ(c.version.Format(QString::fromLatin1(c.mask)), QString::fromLatin1(c.text)) << c.mask;
}

TEST(TQxVersion, Comparison)
{
    const TQxVersion a(1, 2, 3, 4);
    // Compare looks only at the parts up to the given level and returns -1, 0 or 1. With the same
    // pair of versions, the third part decides at vcRelease but is ignored at vcSub.
    EXPECT_EQ(a.Compare(TQxVersion(1, 2, 9, 9), vcSub), 0);
    EXPECT_EQ(a.Compare(TQxVersion(1, 2, 9, 9), vcRelease), -1);
    EXPECT_EQ(a.Compare(TQxVersion(1, 1, 9, 9), vcMain), 0);
    EXPECT_EQ(a.Compare(TQxVersion(1, 1, 9, 9), vcSub), 1);
    // Equals with vcRelease ignores the built part, while the default level compares all four
    // parts.
    EXPECT_TRUE(a.Equals(TQxVersion(1, 2, 3, 5), vcRelease));
    EXPECT_FALSE(a.Equals(TQxVersion(1, 2, 3, 5)));
    // No overflow when the difference of two parts exceeds 32 bits.
    EXPECT_EQ(TQxVersion(INT32_MIN, 0, 0, 0).Compare(TQxVersion(1, 0, 0, 0)), -1);
    EXPECT_EQ(TQxVersion(INT32_MAX, 0, 0, 0).Compare(TQxVersion(-1, 0, 0, 0)), 1);

    // The operators compare all four parts, so missing parts count as zero. Text or packed
    // operands are converted to a version first.
    EXPECT_TRUE(TQxVersion("1.2") == TQxVersion("1.2.0.0"));
    EXPECT_TRUE(TQxVersion("1.2.0.1") > TQxVersion("1.2"));
    EXPECT_TRUE(TQxVersion("1.2") < "1.2.0.1");
    EXPECT_TRUE(TQxVersion("1.2") != "1.3");
    EXPECT_TRUE(TQxVersion("1.2") >= "1.2");
    EXPECT_TRUE(TQxVersion("1.2") <= "1.2");
    // A 16-bit operand is unpacked into nibbles: 0x1234 equals 1.2.3.4.
    EXPECT_TRUE(a == uint16_t(0x1234));
    EXPECT_FALSE(TQxVersion(1, 2, 3, 5) == uint16_t(0x1234));
    EXPECT_FALSE(TQxVersion(1, 2, 3, 0x14) == uint16_t(0x1234)); // not masked into the nibble
    EXPECT_TRUE(a < uint16_t(0x1235));
    EXPECT_TRUE(a == uint32_t(0x01020304));
    EXPECT_TRUE(a > uint32_t(0x01020303));
    EXPECT_TRUE(a <= uint32_t(0x01020304));

    // Both bounds are inclusive, as the range that starts and ends at the value itself shows.
    EXPECT_TRUE(a.IsInRange(TQxVersion(1, 2, 3, 4), TQxVersion(1, 2, 3, 4)));
    EXPECT_TRUE(a.IsInRange(TQxVersion(1, 0, 0, 0), TQxVersion(2, 0, 0, 0)));
    EXPECT_FALSE(a.IsInRange(TQxVersion(1, 2, 3, 5), TQxVersion(2, 0, 0, 0)));
    EXPECT_FALSE(a.IsInRange(TQxVersion(1, 0, 0, 0), TQxVersion(1, 2, 3, 3)));
}

TEST(QxApplicationInfo, LoadsTheCompiledInValues)
{
    // Load takes its values from the build-time macros. The version must equal the four macro
    // parts, and FileVersion must be all four parts without dropped zeros.
    EXPECT_TRUE(QxApplicationInfo::Load());
    EXPECT_TRUE(QxApplicationInfo::Loaded());
    EXPECT_EQ(QxApplicationInfo::Version(), TQxVersion(OSTRANA_VERSION_MAJOR, OSTRANA_VERSION_MINOR,
                                                       OSTRANA_VERSION_PATCH, OSTRANA_VERSION_TWEAK));
    EXPECT_EQ(QxApplicationInfo::ProductName(), QStringLiteral(OSTRANA_PRODUCT_NAME));
    EXPECT_EQ(QxApplicationInfo::CompanyName(), QStringLiteral(OSTRANA_COMPANY_NAME));
    EXPECT_EQ(QxApplicationInfo::FileVersion(), QxApplicationInfo::Version().ToString(vcBuilt, false));
    EXPECT_FALSE(QxApplicationInfo::InternalName().isEmpty());
    EXPECT_FALSE(QxApplicationInfo::OriginalFilename().isEmpty());
    EXPECT_EQ(QxApplicationInfo::Language(), 0x0407);
    EXPECT_TRUE(QxApplicationInfo::Load()); // a second load changes nothing
    EXPECT_EQ(QxApplicationInfo::ProductName(), QStringLiteral(OSTRANA_PRODUCT_NAME));
}

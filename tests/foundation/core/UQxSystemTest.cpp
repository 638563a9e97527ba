/*
 * Tests TQxBinaryData and the QxSystem helpers. TQxBinaryData is a byte value with hex text that
 * obeys size rules, little-endian element access, range clearing, increment and decrement, XOR
 * combination, and strict and loose equality. The QxSystem tests cover binary text, rounding,
 * masks, rotations, entropy, hex conversion of byte arrays and streams, e-mail checking, widget
 * enabling, icon loading, module names, the OS version and Delay. Table-driven cases pair each
 * input with its expected result, so one loop checks many edge cases.
 */
#include "UQxSystem.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {
// Builds a zero-filled value of ASize bytes with the auto-size flag set, because the constructor
// takes only a size.
TQxBinaryData Sized(int ASize, bool AAuto)
{
    TQxBinaryData d(ASize);
    d.SetAutoStringSize(AAuto);
    return d;
}
} // namespace

TEST(TQxBinaryData, HexTextFollowsTheSizeRules)
{
    struct Case
    {
        int size; // -1: created from the text
        bool autoSize;
        const char* text;
        const char* result;
    };
    // With a fixed size, short text is padded with leading zero bytes ("0A0B" in 4 bytes gives
    // "00000A0B"). With auto size the value takes the text's length. An odd digit count gains a
    // leading zero. Spaces, CR and LF are dropped. Lowercase digits come back uppercase. Empty
    // text gives zeros at a fixed size, or nothing with auto size.
    const Case cases[] = {
        {4, false, "0A0B", "00000A0B"},
        {4, true, "0A0B", "0A0B"},
        {0, false, "ABC", "0ABC"}, // an empty value takes the text's size
        {-1, false, "ABC", "0ABC"},
        {4, false, "1", "00000001"},
        {2, false, "0A0B0C", "0A0B"}, // digits beyond the size are ignored...
        {2, false, "0A0BXY", "0A0B"}, // ...even when they are not hexadecimal
        {-1, false, "12 34\r\n56", "123456"},
        {-1, false, "0a0b", "0A0B"},
        {-1, false, "", ""},
        {3, false, "", "000000"},
        {3, true, "", ""},
    };
    for (const Case& c : cases) {
        TQxBinaryData d;
        // A negative size means the value is constructed directly from the text.
        if (c.size < 0) {
            d = TQxBinaryData(QString::fromLatin1(c.text));
        } else {
            d = Sized(c.size, c.autoSize);
            d.SetAsString(QString::fromLatin1(c.text));
        }
        EXPECT_EQ(d.AsString(), QString::fromLatin1(c.result)) << c.text;
    }

    struct BadCase
    {
        int size;
        const char* text;
        const char* shown; // the text as the message shows it: cleaned and padded
    };
    const BadCase bad[] = {
        {-1, "XY", "XY"},
        {-1, "12\n34", "012\n34"}, // a lone line feed is not removed
        {-1, "1 2 G", "012G"},
        {4, "G", "0000000G"},
    };
    for (const BadCase& c : bad) {
        // For the text-constructor cases d is not used, and its size is clamped to 0.
        TQxBinaryData d = Sized(c.size < 0 ? 0 : c.size, false);
        EXPECT_QX_THROW_MSG(
            c.size < 0 ? (void)TQxBinaryData(QString::fromLatin1(c.text))
                       : d.SetAsString(QString::fromLatin1(c.text)),
            EConvertError,
            QStringLiteral("\"%1\" ist kein gültiger Hexadezimalwert.").arg(QString::fromLatin1(c.shown)));
    }

    TQxBinaryData d = Sized(2, false);
    // TryToSet reports failure through its result instead of raising; "ABCD" fills both bytes.
    EXPECT_TRUE(d.TryToSet(QStringLiteral("ABCD")));
    // Conversion runs from left to right, so byte 0 already holds 0x12 when "XY" fails.
    EXPECT_FALSE(d.TryToSet(QStringLiteral("12XY")));
    EXPECT_EQ(d.Bytes(0), 0x12); // partly changed
    // The value converts implicitly to QString, giving its hex text.
    const QString text = TQxBinaryData(QStringLiteral("C0FFEE"));
    EXPECT_EQ(text, QStringLiteral("C0FFEE"));
}

TEST(TQxBinaryData, SizeElementsAndCounts)
{
    // Nine bytes give element counts of whole elements only: 9/2 = 4 words, 9/4 = 2 dwords and 9/8
    // = 1 qword, with the spare byte not counted.
    TQxBinaryData d(QStringLiteral("010203040506070809"));
    EXPECT_EQ(d.BitCount(), 72);
    EXPECT_EQ(d.ByteCount(), 9);
    EXPECT_EQ(d.WordCount(), 4);
    EXPECT_EQ(d.DWordCount(), 2);
    EXPECT_EQ(d.IntegerCount(), 2);
    EXPECT_EQ(d.QWordCount(), 1);
    EXPECT_EQ(d.Int64Count(), 1);
    // Elements are read little-endian: bytes 01 02 03 04 make 0x04030201.
    EXPECT_EQ(d.DWords(0), 0x04030201u);
    EXPECT_EQ(d.DWords(1), 0x08070605u);
    EXPECT_EQ(d.QWords(0), 0x0807060504030201u);
    // Writing 0xAABBCCDD at dword 1 stores DD CC BB AA at byte offsets 4..7.
    d.SetDWords(1, 0xAABBCCDD);
    d.SetBytes(8, 0xFF);
    EXPECT_EQ(d.AsString(), QStringLiteral("01020304DDCCBBAAFF"));
    d.SetQWords(0, 0x1122334455667788u);
    EXPECT_EQ(d.AsString(), QStringLiteral("8877665544332211FF"));
    // Indexes outside the value raise instead of touching foreign memory.
    EXPECT_QX_THROW_MSG(d.DWords(2), ERangeError,
                        QStringLiteral("Index 2 ist außerhalb des gültigen Bereichs."));
    // Qword 1 would need bytes 8..15, but only 9 bytes exist, so it raises.
    EXPECT_THROW(d.SetQWords(1, 0), ERangeError);
    EXPECT_THROW(d.Bytes(-1), ERangeError);

    // Growing appends zero bytes; shrinking cuts bytes off the end.
    d.SetSize(11);
    EXPECT_EQ(d.AsString(), QStringLiteral("8877665544332211FF0000"));
    d.SetSize(2);
    EXPECT_EQ(d.AsString(), QStringLiteral("8877"));
    EXPECT_EQ(d.AsBytes(), QByteArray("\x88\x77"));

    // CreateBits rounds up to whole bytes: 9 bits need 2 bytes and 64 bits give 8 zero bytes.
    EXPECT_EQ(TQxBinaryData::CreateBits(9).Size(), 2);
    EXPECT_EQ(TQxBinaryData::CreateBits(64).AsString(), QStringLiteral("0000000000000000"));
    EXPECT_EQ(TQxBinaryData::CreateBits(0).Size(), 0);

    TQxBinaryData a = Sized(2, true);
    // A copy keeps the auto-size flag.
    const TQxBinaryData copy(a);
    EXPECT_TRUE(copy.AutoStringSize());
    TQxBinaryData assigned;
    // Assign takes both size and contents from another value or from a QByteArray.
    assigned.Assign(TQxBinaryData(QStringLiteral("ABCD")));
    EXPECT_EQ(assigned.AsString(), QStringLiteral("ABCD"));
    assigned.Assign(QByteArray("\x01"));
    EXPECT_EQ(assigned.AsString(), QStringLiteral("01"));

    char buffer[3] = {9, 9, 9};
    // Only Size() bytes are copied, so the third buffer byte keeps its 9.
    TQxBinaryData(QStringLiteral("0102")).CopyToBuffer(buffer);
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("\x01\x02\x09", 3));
}

TEST(TQxBinaryData, OffsetAndClear)
{
    TQxBinaryData d(QStringLiteral("11223344"));
    // Valid offsets run from 0 to Size() - 1, so 4 is already out of range for 4 bytes.
    EXPECT_EQ(d.OffsetData(3), d.Data() + 3);
    EXPECT_QX_THROW_MSG(d.OffsetData(4), ERangeError,
                        QStringLiteral("Index 4 ist außerhalb des gültigen Bereichs."));
    EXPECT_THROW(d.OffsetData(-1), ERangeError);

    struct Case
    {
        int from, to;
        const char* result;
    };
    // Clear zeroes the inclusive range from..to. An end past the value is clipped (2..100), and a
    // negative start is clipped to 0. A start past the end, or a start above the end, changes
    // nothing.
    const Case cases[] = {
        {1, 2, "11000044"}, {2, 100, "11220000"}, {0, 0, "00223344"},
        {4, 6, "11223344"}, {3, 1, "11223344"},   {-2, 0, "00223344"},
    };
    for (const Case& c : cases) {
        TQxBinaryData v(QStringLiteral("11223344"));
        v.Clear(c.from, c.to);
        EXPECT_EQ(v.AsString(), QString::fromLatin1(c.result)) << c.from << " " << c.to;
    }
    // Clear without arguments zeroes every byte and keeps the size.
    d.Clear();
    EXPECT_EQ(d.AsString(), QStringLiteral("00000000"));
    EXPECT_TRUE(d.IsZero());
    EXPECT_TRUE(TQxBinaryData().IsZero());
    EXPECT_FALSE(TQxBinaryData(QStringLiteral("0001")).IsZero());
}

TEST(TQxBinaryData, ArithmeticAndCombination)
{
    struct Case
    {
        const char* value;
        bool increment;
        const char* result;
    };
    // The bytes count as one number with byte 0 most significant, so the carry runs from the last
    // byte towards the first: 00FF + 1 gives 0100. Both directions wrap around, and an empty value
    // stays empty.
    const Case cases[] = {
        {"FFFF", true, "0000"},  {"0100", false, "00FF"}, {"00FF", true, "0100"},
        {"0000", false, "FFFF"}, {"12", true, "13"},      {"", true, ""},
    };
    for (const Case& c : cases) {
        TQxBinaryData d{QString::fromLatin1(c.value)};
        c.increment ? d.Increment() : d.Decrement();
        EXPECT_EQ(d.AsString(), QString::fromLatin1(c.result)) << c.value;
    }

    TQxBinaryData d(QStringLiteral("0F0F0F"));
    // A shorter operand changes only the leading bytes it covers; a longer one has its extra bytes
    // ignored, so the size stays 3.
    d.Combine(ctXOR, TQxBinaryData(QStringLiteral("F0F0")));
    EXPECT_EQ(d.AsString(), QStringLiteral("FFFF0F"));
    d.Combine(ctXOR, QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(d.AsString(), QStringLiteral("0000F0"));
    // The result of operator^ keeps the size of the left operand.
    const TQxBinaryData x = TQxBinaryData(QStringLiteral("0F0F")) ^ TQxBinaryData(QStringLiteral("F0F0F0"));
    EXPECT_EQ(x.AsString(), QStringLiteral("FFFF")); // the left size stays
    EXPECT_EQ((TQxBinaryData(QStringLiteral("00FF")) ^ QStringLiteral("0101")).AsString(),
              QStringLiteral("01FE"));
}

TEST(TQxBinaryData, Equality)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool strict;
        bool loose;
    };
    // Strict equality needs equal size and equal bytes. Loose equality ignores leading zero bytes
    // on either side but not trailing ones ("1200" against "12" differs). Comparing with text is
    // loose, and comparing two values with == is strict.
    const Case cases[] = {
        {"1234", "1234", true, true},    {"00001234", "1234", false, true},
        {"0000", "", false, true},       {"", "", true, true},
        {"00", "01", false, false},      {"1200", "12", false, false},
        {"001200", "1200", false, true}, {"0012", "1200", false, false},
        {"01", "0001", false, true},
    };
    for (const Case& c : cases) {
        const TQxBinaryData a{QString::fromLatin1(c.a)};
        const TQxBinaryData b{QString::fromLatin1(c.b)};
        EXPECT_EQ(a.IsEqual(b, true), c.strict) << c.a << " " << c.b;
        EXPECT_EQ(a.IsEqual(b, false), c.loose) << c.a << " " << c.b;
        EXPECT_EQ(b.IsEqual(a, false), c.loose) << c.a << " " << c.b;
        EXPECT_EQ(a == b, c.strict);
        EXPECT_EQ(a != b, !c.strict);
        EXPECT_EQ(a == QString::fromLatin1(c.b), c.loose); // text compares loosely
        EXPECT_EQ(a != QString::fromLatin1(c.b), !c.loose);
        EXPECT_EQ(a.IsEqual(QString::fromLatin1(c.b)), c.loose);
    }
    EXPECT_TRUE(TQxBinaryData(QStringLiteral("00001234")) == "1234");
    // The text is converted before comparing, so non-hex text raises.
    EXPECT_THROW((void)(TQxBinaryData() == "XY"), EConvertError);
}

TEST(QxSystem, BitsAndBytes)
{
    struct BinCase
    {
        uint32_t value;
        int digits;
        const char* text;
    };
    // IntToBin pads to the given number of digits. A digit count of 0 gives the shortest form,
    // which is empty for 0. Counts above 32 are limited to 32 digits. BinToInt of empty text gives
    // 0.
    const BinCase bins[] = {
        {0, 0, ""},
        {5, 0, "101"},
        {5, 8, "00000101"},
        {0, 4, "0000"},
        {0x80000001u, 0, "10000000000000000000000000000001"},
        {5, 40, "00000000000000000000000000000101"},
    };
    for (const BinCase& c : bins) {
        EXPECT_EQ(QxSystem::IntToBin(c.value, c.digits), QString::fromLatin1(c.text));
        EXPECT_EQ(QxSystem::BinToInt(QString::fromLatin1(c.text)), c.value);
    }
    // The text has 35 digits; only the low 32 bits survive, leaving binary 11 = 3.
    EXPECT_EQ(QxSystem::BinToInt(QStringLiteral("1") + QString(32, QLatin1Char('0')) + QStringLiteral("11")),
              3u);
    EXPECT_QX_THROW_MSG(QxSystem::BinToInt(QStringLiteral("102")), EConvertError,
                        QStringLiteral("\"102\" ist kein gültiger Binärwert."));

    // Rounding goes half away from zero within the int32 range; 2147483647.5 would round to 2^31
    // and therefore raises.
    EXPECT_EQ(QxSystem::Round(2.5), 3);
    EXPECT_EQ(QxSystem::Round(-2.5), -3);
    EXPECT_EQ(QxSystem::Round(-2.4), -2);
    EXPECT_EQ(QxSystem::Round(2147483647.4), 2147483647);
    EXPECT_EQ(QxSystem::Round(-2147483648.4), INT32_MIN);
    EXPECT_QX_THROW_MSG(QxSystem::Round(2147483647.5), ERangeError,
                        QStringLiteral("Fehler bei Bereichsprüfung"));

    EXPECT_TRUE(QxSystem::IsValueIn(3, {1, 2, 3}));
    EXPECT_FALSE(QxSystem::IsValueIn(4, {1, 2, 3}));
    EXPECT_FALSE(QxSystem::IsValueIn(0, {}));

    // The byte count is rounded up: 9 bits need 2 bytes, -9 gives -1 (the ceiling of -9/8), and
    // INT32_MAX gives 268435456, the ceiling of 2147483647/8.
    const std::pair<int, int> bytes[] = {
        {0, 0}, {1, 1}, {8, 1}, {9, 2}, {64, 8}, {-9, -1}, {INT32_MAX, 268435456}};
    for (const auto& [bits, size] : bytes)
        EXPECT_EQ(QxSystem::BitSizeToByteSize(bits), size) << bits;

    // The mask sets the lowest n bits. Zero or a negative width gives 0, and widths of 32 or more
    // give all 32 bits.
    EXPECT_EQ(QxSystem::BitWidthMask(0), 0u);
    EXPECT_EQ(QxSystem::BitWidthMask(-1), 0u);
    EXPECT_EQ(QxSystem::BitWidthMask(1), 1u);
    EXPECT_EQ(QxSystem::BitWidthMask(31), 0x7FFFFFFFu);
    EXPECT_EQ(QxSystem::BitWidthMask(32), 0xFFFFFFFFu);
    EXPECT_EQ(QxSystem::BitWidthMask(40), 0xFFFFFFFFu);
    EXPECT_EQ(QxSystem::BitWidthMask64(33), 0x1FFFFFFFFu);
    EXPECT_EQ(QxSystem::BitWidthMask64(64), ~uint64_t(0));

    // Each of the four low nibbles is doubled in place: 0x1234 becomes 0x11223344, and for
    // 0xABCD00F1 the nibbles 0, 0, F, 1 give 0x0000FF11.
    EXPECT_EQ(QxSystem::DuplicateEachNibble(0x1234), 0x11223344u);
    EXPECT_EQ(QxSystem::DuplicateEachNibble(0xABCD00F1), 0x0000FF11u); // only the four low nibbles
    EXPECT_EQ(QxSystem::SwitchEndian16(0x1234), 0x3412);
    EXPECT_EQ(QxSystem::SwitchEndian32(0x12345678u), 0x78563412u);
    EXPECT_EQ(QxSystem::SwitchEndian64(0x0102030405060708u), 0x0807060504030201u);

    // The rotation count is taken modulo the width: 72 on 64 bits acts as 8, 33 on 32 bits as 1,
    // and 9 on 8 bits as 1.
    EXPECT_EQ(QxSystem::LeftRotate(uint64_t(0x1122334455667788u), uint64_t(8)), 0x2233445566778811u);
    EXPECT_EQ(QxSystem::LeftRotate(uint64_t(0x1122334455667788u), uint64_t(72)), 0x2233445566778811u);
    EXPECT_EQ(QxSystem::RightRotate(uint64_t(0x1122334455667788u), uint64_t(8)), 0x8811223344556677u);
    EXPECT_EQ(QxSystem::LeftRotate(uint32_t(0x80000001u), uint32_t(1)), 0x00000003u);
    EXPECT_EQ(QxSystem::RightRotate(uint32_t(0x80000001u), uint32_t(33)), 0xC0000000u);
    EXPECT_EQ(QxSystem::LeftRotate(uint16_t(0x8001), uint16_t(4)), 0x0018);
    EXPECT_EQ(QxSystem::RightRotate(uint16_t(0x8001), uint16_t(0)), 0x8001);
    EXPECT_EQ(QxSystem::LeftRotate(uint8_t(0x81), uint8_t(1)), 0x03);
    EXPECT_EQ(QxSystem::RightRotate(uint8_t(0x81), uint8_t(9)), 0xC0);

    // The expected values match Shannon entropy over byte frequencies in bits per byte. One
    // repeated byte gives 0, two equally frequent bytes give 1, all 256 once give 8, and "aab"
    // gives -(2/3·log2(2/3) + 1/3·log2(1/3)) ≈ 0.918.
    EXPECT_EQ(QxSystem::BitEntropy(QByteArray()), 0.0);
    EXPECT_EQ(QxSystem::BitEntropy(QByteArray("aaaa")), 0.0);
    EXPECT_DOUBLE_EQ(QxSystem::BitEntropy(QByteArray("abab")), 1.0);
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_DOUBLE_EQ(QxSystem::BitEntropy(all), 8.0);
    EXPECT_NEAR(QxSystem::BitEntropy(QByteArray("aab")), 0.9182958340544896, 1e-12);

    EXPECT_EQ(QxSystem::AsBytes(uint8_t(0x7F)), QByteArray("\x7F"));
    EXPECT_EQ(QxSystem::AsBytes(QList<uint8_t>{1, 2, 0xFF}), QByteArray("\x01\x02\xFF"));
    // Empty parts add nothing, both when concatenating and when appending.
    EXPECT_EQ(QxSystem::ConcatBytes({QByteArray("ab"), QByteArray(), QByteArray("c")}), QByteArray("abc"));
    QByteArray dest("x");
    QxSystem::AppendBytes(dest, QByteArray("yz"));
    QxSystem::AppendBytes(dest, QByteArray());
    EXPECT_EQ(dest, QByteArray("xyz"));
}

TEST(QxSystem, HexTextOfBytesAndStreams)
{
    const QByteArray data("\x01\x02\x03\x04", 4);
    struct Case
    {
        const char* divider;
        int step;
        const char* text;
    };
    // A divider follows every step bytes, including a trailing one when the length is a multiple
    // of the step. Four bytes with step 3 therefore end without one. A step of 0 or less writes no
    // divider.
    const Case cases[] = {
        {" ", 2, "0102 0304 "}, {" ", 3, "010203 04"},    {" ", 0, "01020304"},
        {"-", -1, "01020304"},  {":", 1, "01:02:03:04:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxSystem::BytesToHex(data, QString::fromLatin1(c.divider), c.step),
                  QString::fromLatin1(c.text));
    EXPECT_EQ(QxSystem::BytesToHex(QByteArray("\xAB\xCD")), QStringLiteral("ABCD"));

    // Spaces, CR and LF are skipped, lowercase is accepted, and a trailing odd digit is dropped.
    EXPECT_EQ(QxSystem::HexToBytes(QStringLiteral("12 34\r\n56")), QByteArray("\x12\x34\x56"));
    EXPECT_EQ(QxSystem::HexToBytes(QStringLiteral("abC")), QByteArray("\xAB")); // odd digit ignored
    EXPECT_EQ(QxSystem::HexToBytes(QString()), QByteArray());
    EXPECT_QX_THROW_MSG(QxSystem::HexToBytes(QStringLiteral("1G")), EConvertError,
                        QStringLiteral("\"1G\" ist kein gültiger Hexadezimalwert."));

    // Streams: the divider count runs on across the 4096-byte chunks.
    QByteArray big;
    // Multiplying by 7 makes each chunk's content differ, so misplaced chunks would be noticed.
    for (int i = 0; i < 10000; ++i)
        big.append(char(i * 7));
    QBuffer buffer(&big);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    buffer.seek(123);
    // Count -1 reads from offset 0 regardless of the position 123. The result must equal one
    // BytesToHex call over all bytes, which shows that the divider count runs on across chunks.
    EXPECT_EQ(QxSystem::StreamToHex(&buffer, -1, QStringLiteral(" "), 3),
              QxSystem::BytesToHex(big, QStringLiteral(" "), 3));
    buffer.seek(4090);
    // These 10 bytes straddle offset 4096, and the device position ends after them at 4100.
    EXPECT_EQ(QxSystem::StreamToHex(&buffer, 10), QxSystem::BytesToHex(big.mid(4090, 10)));
    EXPECT_EQ(buffer.pos(), 4100);
    EXPECT_EQ(QxSystem::StreamToHex(&buffer, 0), QString());
    buffer.seek(9990);
    // Only 10 bytes remain after 9990, so asking for 11 raises.
    EXPECT_QX_THROW_MSG(QxSystem::StreamToHex(&buffer, 11), EReadError, QStringLiteral("Stream-Lesefehler"));

    buffer.seek(2);
    // The bytes are written at the current position (2), overwriting two bytes; the position ends
    // at 4 and byte 4 keeps 4·7 = 0x1C.
    QxSystem::HexToStream(QStringLiteral("AA BB"), &buffer);
    EXPECT_EQ(big.mid(0, 5), QByteArray("\x00\x07\xAA\xBB\x1C", 5));
    EXPECT_EQ(buffer.pos(), 4);
}

TEST(QxSystem, ValidateEMail)
{
    struct Case
    {
        const char* address;
        bool valid;
    };
    // The rejected cases are a one-letter top-level part, no dot after "@", an empty local part or
    // domain label, a trailing dot, no "@" at all, and a non-ASCII letter.
    const Case cases[] = {
        {"ab@cd.ef", true},
        {"john.doe@example.com", true},
        {"JOHN@EXAMPLE.DE", true},
        {"x_y@b-c.de", true},
        {"a@b.c", false},
        {"ab@cd", false},
        {"@cd.ef", false},
        {"ab@cd.e", false},
        {"ab@.ef", false},
        {"ab@cd.ef.", false},
        {"", false},
        {"ab.cd.ef", false},
        {"äb@cd.ef", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxSystem::ValidateEMail(QString::fromUtf8(c.address)), c.valid) << c.address;
    // Long input is matched in time proportional to its length: milliseconds, where a match
    // whose time grows with the square of the length would take minutes.
    QElapsedTimer timer;
    timer.start();
    // 200000 letters followed by "@" and no domain must be rejected within the 60-second bound.
    EXPECT_FALSE(QxSystem::ValidateEMail(QString(200000, QLatin1Char('a')) + QStringLiteral("@")));
    EXPECT_LT(timer.elapsed(), 60000);
}

TEST(QxSystem, ObjectsWidgetsAndResources)
{
    // Raises the shared counter when destroyed, so each delete can be counted.
    struct Counted
    {
        int* counter;
        ~Counted() { ++*counter; }
    };
    int freed = 0;
    QList<QPair<QString, Counted*>> list{{QStringLiteral("a"), new Counted{&freed}},
                                         {QStringLiteral("b"), nullptr},
                                         {QStringLiteral("c"), new Counted{&freed}}};
    // Each non-null object is deleted and the list is emptied; the null entry is skipped, giving 2
    // deletions.
    QxSystem::ClearWithObjects(list);
    EXPECT_EQ(freed, 2);
    EXPECT_TRUE(list.isEmpty());

    QWidget root;
    auto* child = new QWidget(&root);
    auto* grandchild = new QWidget(child);
    // The third argument selects recursion: without it only the direct child is disabled, and the
    // root itself stays enabled.
    QxSystem::EnableChilds(&root, false, false);
    EXPECT_TRUE(root.isEnabled());
    // Explicitly disabled (not merely through its parent):
    EXPECT_TRUE(child->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(grandchild->testAttribute(Qt::WA_ForceDisabled));
    QxSystem::EnableChilds(&root, false, true);
    EXPECT_TRUE(grandchild->testAttribute(Qt::WA_ForceDisabled));
    // Enabling recursively clears the flag on the grandchild as well.
    QxSystem::EnableChilds(&root, true, true);
    EXPECT_TRUE(grandchild->isEnabled());
    // A null root must be accepted without effect.
    QxSystem::EnableChilds(nullptr, true, true);

    // A null icon pointer must be accepted.
    QxSystem::LoadIconFromResource(nullptr, QStringLiteral("MAINICON"), QStringLiteral("ICON"));
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    QIcon icon(pixmap);
    ASSERT_FALSE(icon.isNull());
    // A failed lookup leaves the target icon null, replacing the pixmap it held.
    QxSystem::LoadIconFromResource(&icon, QStringLiteral("NO_SUCH_ICON"), QStringLiteral("ICON"));
    EXPECT_TRUE(icon.isNull());

    // The test program itself is the module that holds this function.
    const QString name = QxSystem::GetMappedName(reinterpret_cast<const void*>(&QxSystem::ValidateEMail));
    EXPECT_TRUE(name.endsWith(QStringLiteral("ostrana_foundation_tests"))) << name.toStdString();
    // A null address gives empty text.
    EXPECT_EQ(QxSystem::GetMappedName(nullptr), QString());

    const TQxVersion os = QxSystem::OSVersion();
    EXPECT_GT(os.Main, 0);
    // The text of Main and Sub must be a prefix of the kernel version string, Release is 0, and
    // repeated calls give an equal value.
    EXPECT_TRUE(QSysInfo::kernelVersion().startsWith(os.ToString(vcSub, false)));
    EXPECT_EQ(os.Release, 0);
    EXPECT_EQ(QxSystem::OSVersion(), os);
}

TEST(QxSystem, DelayProcessesEventsAndEndsWithTheLoop)
{
    bool called = false;
    // The timer fires during Delay, which shows that events are processed while waiting.
    QTimer::singleShot(5, [&] { called = true; });
    QElapsedTimer timer;
    timer.start();
    QxSystem::Delay(40);
    EXPECT_GE(timer.elapsed(), 40);
    EXPECT_TRUE(called);
    // A delay of 0 must return without waiting.
    QxSystem::Delay(0);

    // Ending the thread's event loops ends the delay early.
    class Waiter : public QThread
    {
    public:
        qint64 Elapsed = -1;
        void run() override
        {
            QElapsedTimer t;
            t.start();
            QxSystem::Delay(20000);
            Elapsed = t.elapsed();
        }
    };
    Waiter waiter;
    waiter.start();
    // Gives the thread time to enter Delay before quit() is sent.
    QThread::msleep(50);
    waiter.quit();
    ASSERT_TRUE(waiter.wait(10000));
    // Elapsed left at -1 would mean run never finished; the upper bound shows quit ended the 20000
    // ms delay early.
    EXPECT_GE(waiter.Elapsed, 0);
    EXPECT_LT(waiter.Elapsed, 10000);
}

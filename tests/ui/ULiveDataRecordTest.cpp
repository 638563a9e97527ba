/*
 * Checks TLiveDataRecord, which decodes a received byte array into the fields of a live data
 * structure and formats them for display. Each test loads a spec through the fixture's Load, which
 * builds a fresh record over that spec's data structure. The test then feeds bytes with Update and
 * reads results with GetValue, ValueByName, ValueAsString or ElementToStr. Fields are packed from
 * bit 0 of the first byte, least significant bit first. A field's value is its raw integer divided
 * by 10 to the power of prec, plus offset. RecordBytes builds packed bytes for integers too wide
 * for a double, so the formatting test can check exact digits.
 */
#include "ULiveDataRecord.h"
#include "DeviceSpecTestSupport.h"

#include <cmath>

namespace {

// Fixture that keeps the loaded spec and the record over it; the record refers to the spec's data
// structure (the Assign test compares Structure() addresses), so the spec has to outlive the
// record.
class LiveDataRecordTest : public DeviceSpecTest
{
protected:
    // A record over the data structure AFields (children of "data-structure") with the
    // live elements AElements.
    TLiveDataRecord& Load(const QByteArray& AFields, const QByteArray& AElements = QByteArray())
    {
        // Wraps the fields and elements in the live, data-structure and elements tags, so each
        // test lists only the parts it checks; LoadBody builds the spec from that text.
        FSpec = LoadBody("<live><data-structure>" + AFields + "</data-structure><elements>" + AElements +
                         "</elements></live>");
        // A new record replaces the one from an earlier Load, so a loop may call Load once per
        // case; the returned reference holds only until the next Load.
        FRecord = std::make_unique<TLiveDataRecord>(FSpec->Live()->DataStructure());
        return *FRecord;
    }
    // Keeps the low 8 bits of each int as one byte, so tests can write bytes such as 0xF7 without
    // casts.
    static QByteArray Bytes(std::initializer_list<int> AValues)
    {
        QByteArray result;
        for (int value : AValues)
            result.append(char(value));
        return result;
    }
    // Returns the live element at AIndex in the order the elements appear in the loaded spec, for
    // use with ElementToStr.
    const TDeviceSpecLiveElement& Element(int AIndex) const { return *FSpec->Live()->Elements()[AIndex]; }

    // Declared before FRecord so it is destroyed after the record that may still refer to its data
    // structure.
    std::unique_ptr<TDeviceSpec> FSpec;
    std::unique_ptr<TLiveDataRecord> FRecord;
};

// Each case loads its own fields, feeds one byte array and expects every field to be available
// with the given value: bit fields, sign extension, scaling, 64-bit fields across byte borders and
// a zero-sized field.
TEST_F(LiveDataRecordTest, DecodesBitPackedFieldsLittleEndian)
{
    // One decoding case: the field XML, the received bytes and the expected value of each field in
    // declaration order.
    struct TCase
    {
        const char* Fields;
        QByteArray Data;
        // Doubles, because GetValue returns a double; a 64-bit expectation such as 2^64 - 1 is
        // rounded to the nearest double, 2^64, just as the decoded value is.
        std::vector<double> Values;
    };
    // Traces: bytes 0x2C, 0x01 give 300, prec 1 makes 30.0 and offset -40 gives -10.0. In the
    // fifth case, big takes bits 3 to 66: bit 3 of 0x0D gives its low 1, and the 0x80 in byte 7
    // lands at bit 60. The low three bits of 0xA8 are zero, so big is 0x1000000000000001, and y
    // reads 0xA8 >> 3 = 0x15. In the seventh case, the top five bits of 0xF8, seven 0xFF bytes and
    // the three bits of 0x07 make all 64 bits ones.
    const TCase cases[] = {
        // Fields of 1, 3 and 12 bits, the last signed: bits 4 to 15 are 0xF75.
        {R"(<bit name="a"/><bit name="b" size="3"/><bit name="c" size="12" signed="true"/>)",
         Bytes({0x5B, 0xF7}),
         {1, 5, 0xF75 - 0x1000}},
        {R"(<byte name="t" size="2" prec="1" offset="-40"/>)", Bytes({0x2C, 0x01}), {-10.0}},
        {R"(<byte name="s" size="4" signed="true"/>)", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), {-1}},
        // A negative precision multiplies.
        {R"(<byte name="m" size="1" prec="-2"/>)", Bytes({7}), {700}},
        // A 64-bit field that starts at bit 3 spans nine bytes; unsigned it keeps its top bit.
        {R"(<bit name="x" size="3"/><byte name="big" size="8"/><bit name="y" size="5"/>)",
         Bytes({0x0D, 0, 0, 0, 0, 0, 0, 0x80, 0xA8}),
         {5, 0x1000000000000001ULL * 1.0, 0x15}},
        {R"(<bit name="x" size="7"/><byte name="big" size="8" signed="true"/><bit name="y"/>)",
         QByteArray(9, char(0xFF)),
         {127, -1, 1}},
        {R"(<bit name="x" size="3"/><byte name="big" size="8"/>)",
         Bytes({0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}),
         {0, 18446744073709551615.0}},
        // A field of size 0 reads no bits.
        {R"(<byte name="none" size="0" offset="2.5"/><byte name="b"/>)", Bytes({9}), {2.5, 9}},
    };
    // Load replaces the record on each pass, so every case starts from a record without data.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fields);
        TLiveDataRecord& record = Load(c.Fields);
        record.Update(c.Data);
        // ASSERT ends the case on a wrong count, before c.Values is indexed past its end.
        ASSERT_EQ(record.FieldCount(), int(c.Values.size()));
        for (int i = 0; i < record.FieldCount(); ++i) {
            // The index goes into the failure message to show which field failed.
            EXPECT_TRUE(record.ValueAvailable(i)) << i;
            EXPECT_DOUBLE_EQ(record.GetValue(i), c.Values[size_t(i)]) << i;
        }
    }
}

// A field has a value only when the received bytes cover all its bits and it is at most 64 bits
// wide; a missing value formats as an empty text rather than an error.
TEST_F(LiveDataRecordTest, FieldsBeyondTheReceivedBytesHaveNoValue)
{
    // Field c starts at bit 12 (8 bits of a and 4 of b) and ends at bit 27, so it needs four
    // bytes; all three elements show c.
    TLiveDataRecord& record = Load(R"(<byte name="a"/><bit name="b" size="4"/><byte name="c" size="2"/>
                                     <byte name="wide" size="9"/>)",
                                   R"(<number data="c" unit="bar"/><time data="c"/><list data="c"/>)");
    // Before any Update the record has no data and every value reads as NaN.
    EXPECT_FALSE(record.DataAvailable());
    EXPECT_FALSE(record.ValueAvailable(0));
    EXPECT_TRUE(std::isnan(record.GetValue(0)));

    // Two bytes hold the first field and the 4-bit field, but not the 16 bits at bit 12.
    record.Update(Bytes({0x12, 0x34}));
    EXPECT_TRUE(record.DataAvailable());
    EXPECT_EQ(record.GetValue(0), 0x12);
    // b is the low nibble of the second byte 0x34.
    EXPECT_EQ(record.GetValue(1), 4);
    EXPECT_FALSE(record.ValueAvailable(2));
    EXPECT_TRUE(std::isnan(record.GetValue(2)));
    // The empty text also holds for the number, time and list elements over c, checked below.
    EXPECT_EQ(record.ValueAsString(2), "");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(record.ElementToStr(Element(i)), "") << i;

    record.Update(Bytes({0x12, 0x34, 0x56, 0x78}));
    // Trace: 0x78563412 shifted right by 12 is 0x78563, whose low 16 bits are 0x8563.
    EXPECT_EQ(record.GetValue(2), 0x8563);
    // Wider than 64 bits: never a value, even when the bytes are there.
    record.Update(QByteArray(20, char(0xFF)));
    EXPECT_FALSE(record.ValueAvailable(3));
    EXPECT_TRUE(std::isnan(record.GetValue(3)));

    // An empty array clears the data again, so DataAvailable follows the latest Update.
    record.Update(QByteArray());
    EXPECT_FALSE(record.DataAvailable());
}

// A bad index or unknown name throws ELiveDataRecordError with one shared message; names match
// regardless of case; Assign copies the data.
TEST_F(LiveDataRecordTest, IndexOutOfRangeAndUnknownNamesRaise)
{
    TLiveDataRecord& record = Load(R"(<byte name="Pressure" size="2" prec="2"/>)");
    // 0x3039 is 12345; prec 2 divides it by 100 to 123.45.
    record.Update(Bytes({0x39, 0x30}));
    // The lower-case name still finds the field Pressure.
    EXPECT_EQ(record.ValueByName("pressure"), 123.45);
    // The text uses a decimal comma and as many places as prec.
    EXPECT_EQ(record.ValueAsString(0), "123,45");
    const QString message = "Es existieren keine Daten für diese Position.";
    // Both ends out of range, FieldCount and -1, fail alike.
    EXPECT_QX_THROW_MSG(record.GetValue(1), ELiveDataRecordError, message);
    EXPECT_QX_THROW_MSG(record.GetValue(-1), ELiveDataRecordError, message);
    EXPECT_QX_THROW_MSG(record.ValueByName("flow"), ELiveDataRecordError, message);
    EXPECT_QX_THROW_MSG(record.ValueAsString(3), ELiveDataRecordError, message);
    // The record keeps its data after an error.
    EXPECT_EQ(record.GetValue(0), 123.45);

    // A second record over the same structure has no data until Assign.
    TLiveDataRecord copy(FSpec->Live()->DataStructure());
    EXPECT_FALSE(copy.DataAvailable());
    copy.Assign(record);
    EXPECT_EQ(copy.Data(), record.Data());
    // Both records refer to one structure object, compared by address.
    EXPECT_EQ(&copy.Structure(), &record.Structure());
}

// Formats each kind of live element from one record: a number with its unit, a time, and a list
// matched by option; every other element kind throws.
TEST_F(LiveDataRecordTest, ElementTexts)
{
    // Fields: p in bytes 0-1, n in byte 2, t in bytes 3-6, l in byte 7; elements 4 to 8 all point
    // at n.
    TLiveDataRecord& record = Load(R"(<byte name="p" size="2" prec="1"/><byte name="n"/>
                                      <byte name="t" size="4"/><byte name="l" prec="1"/>)",
                                   R"(<number data="p" unit="bar"/><number data="n"/><time data="t"/>
                                      <list data="l"><option value="0.4" label="Aus"/>
                                        <option value="1.5" label="Halb"/></list>
                                      <bool data="n"/><status data="n"/><gauge data="n"/><graph data="n"/>
                                      <other data="n"/>)");
    // p = 0x007D = 125, which prec 1 shows as 12,5; n = 3; t = 0x00000E8D = 3725; l = 15 gives
    // 1.5, the value of the second option.
    record.Update(Bytes({0x7D, 0x00, 3, 0x8D, 0x0E, 0x00, 0x00, 15}));
    EXPECT_EQ(record.ElementToStr(Element(0)), "12,5 bar");
    // The blank stays also without a unit.
    EXPECT_EQ(record.ElementToStr(Element(1)), "3 ");
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds; the text shows only hours and minutes.
    EXPECT_EQ(record.ElementToStr(Element(2)), "1 Stunde und 2 Minuten");
    EXPECT_EQ(record.ElementToStr(Element(3)), "Halb");
    record.Update(Bytes({0x7D, 0x00, 3, 0x8D, 0x0E, 0x00, 0x00, 72}));
    // 72 gives 7.2, which is near no option, so the value shows with two places inside the unknown
    // text.
    EXPECT_EQ(record.ElementToStr(Element(3)), "Unbekannt (7,20)");
    // Within 0.5 / 10^prec of an option's value.
    record.Update(Bytes({0x7D, 0x00, 3, 0x8D, 0x0E, 0x00, 0x00, 5}));
    // 0.5 lies 0.1 from option 0.4, but for prec 1 the tolerance is only 0.05.
    EXPECT_EQ(record.ElementToStr(Element(3)), "Unbekannt (0,50)");
    record.Update(Bytes({0x7D, 0x00, 3, 0x8D, 0x0E, 0x00, 0x00, 4}));
    // 4 gives 0.4, which matches its option exactly.
    EXPECT_EQ(record.ElementToStr(Element(3)), "Aus");
    // The bool, status, gauge, graph and other elements all throw the same message.
    for (int i = 4; i < 9; ++i)
        EXPECT_QX_THROW_MSG(record.ElementToStr(Element(i)), ELiveDataRecordError,
                            "Dieser Typ wird nicht unterstützt.");
}

// The bytes of a record whose first field, 3 bits wide, holds 5 and whose second field,
// AWidth bits wide, holds the two's complement of the decimal integer AValue.
QByteArray RecordBytes(const char* AValue, int AWidth)
{
    // Parses AValue by hand into 128 bits, because values like 18446744073709551615 do not fit a
    // signed 64-bit type; AValue must be an optional minus followed by decimal digits only, since
    // other characters are not checked.
    const QString text = QString::fromLatin1(AValue);
    const bool negative = text.startsWith(QLatin1Char('-'));
    unsigned __int128 value = 0;
    for (QChar c : text.mid(negative ? 1 : 0))
        value = value * 10 + unsigned(c.unicode() - '0');
    // Unsigned negation gives 2^128 - value, whose low bits are the two's complement at any width;
    // -1 becomes all ones.
    if (negative)
        value = -value;
    // Sets the low AWidth bits; AWidth must be from 1 to 128, since a shift by 128 bits is
    // undefined.
    const unsigned __int128 mask = (unsigned __int128)(-1) >> (128 - AWidth);
    // Trace for AValue "-1" and AWidth 8: the masked value 0xFF, shifted by 3, is 0x7F8, and the 5
    // makes it 0x7FD.
    const unsigned __int128 bits = 5 | (value & mask) << 3;
    QByteArray bytes;
    // Emits just enough little-endian bytes for 3 + AWidth bits rounded up: 9 bytes for width 64,
    // and 2 bytes, 0xFD and 0x07, for the trace above.
    for (int i = 0; i < (3 + AWidth + 7) / 8; ++i)
        bytes.append(char(uint8_t(bits >> (8 * i))));
    return bytes;
}

// Fields of every width show the exact value of their integer with scale and offset:
// digit for digit, halves to the even neighbour at the last place, with the user's
// decimal sign, in the list and on the graph line alike. The expected texts come from
// Python's fractions.
TEST_F(LiveDataRecordTest, FieldsShowTheirExactValue)
{
    // One exact-value case: the field XML, its width in bits for RecordBytes, the raw integer in
    // decimal and the expected text.
    struct TCase
    {
        QByteArray Field;
        // Must match the field's size in bits, because RecordBytes packs exactly that many bits
        // after the 3-bit field.
        int Width;
        const char* Integer;
        const char* Text;
    };
    // Traces: offset 1.5 and prec 1 on 18446744073709551615 give 1844674407370955161.5 + 1.5 =
    // 1844674407370955163,0. Offset -0.005 and prec 2 on 5 give exactly 0.045, which rounds to the
    // even 0,04; on -5 they give -0.055, which rounds to -0,06. Signed -5 with offset 1.5 and prec
    // 1 gives -0.5 + 1.5 = 1,0.
    const TCase cases[] = {
        {R"(<byte name="v" size="8"/>)", 64, "5", "5"},
        {R"(<byte name="v" size="8"/>)", 64, "9007199254740991", "9007199254740991"},
        {R"(<byte name="v" size="8"/>)", 64, "9007199254740993", "9007199254740993"},
        {R"(<byte name="v" size="8"/>)", 64, "9223372036854775807", "9223372036854775807"},
        {R"(<byte name="v" size="8"/>)", 64, "9223372036854775809", "9223372036854775809"},
        {R"(<byte name="v" size="8"/>)", 64, "18446744073709551615", "18446744073709551615"},
        {R"(<byte name="v" size="8"/>)", 64, "123456789012345678", "123456789012345678"},
        {R"(<byte name="v" size="8" signed="1"/>)", 64, "-9223372036854775808", "-9223372036854775808"},
        {R"(<byte name="v" size="8" signed="1"/>)", 64, "-9007199254740993", "-9007199254740993"},
        {R"(<byte name="v" size="8" signed="1"/>)", 64, "9223372036854775807", "9223372036854775807"},
        {R"(<byte name="v" size="8" signed="1"/>)", 64, "-5", "-5"},
        {R"(<byte name="v" size="8" prec="2"/>)", 64, "5", "0,05"},
        {R"(<byte name="v" size="8" prec="2"/>)", 64, "9007199254740991", "90071992547409,91"},
        {R"(<byte name="v" size="8" prec="2"/>)", 64, "9007199254740993", "90071992547409,93"},
        {R"(<byte name="v" size="8" prec="2"/>)", 64, "9223372036854775807", "92233720368547758,07"},
        {R"(<byte name="v" size="8" prec="2"/>)", 64, "9223372036854775809", "92233720368547758,09"},
        {R"(<byte name="v" size="8" prec="2"/>)", 64, "18446744073709551615", "184467440737095516,15"},
        {R"(<byte name="v" size="8" prec="2"/>)", 64, "123456789012345678", "1234567890123456,78"},
        {R"(<byte name="v" size="8" signed="1" prec="2"/>)", 64, "-9223372036854775808",
         "-92233720368547758,08"},
        {R"(<byte name="v" size="8" signed="1" prec="2"/>)", 64, "-9007199254740993", "-90071992547409,93"},
        {R"(<byte name="v" size="8" signed="1" prec="2"/>)", 64, "9223372036854775807",
         "92233720368547758,07"},
        {R"(<byte name="v" size="8" signed="1" prec="2"/>)", 64, "-5", "-0,05"},
        {R"(<byte name="v" size="8" offset="1.5" prec="1"/>)", 64, "5", "2,0"},
        {R"(<byte name="v" size="8" offset="1.5" prec="1"/>)", 64, "9007199254740991", "900719925474100,6"},
        {R"(<byte name="v" size="8" offset="1.5" prec="1"/>)", 64, "9007199254740993", "900719925474100,8"},
        {R"(<byte name="v" size="8" offset="1.5" prec="1"/>)", 64, "9223372036854775807",
         "922337203685477582,2"},
        {R"(<byte name="v" size="8" offset="1.5" prec="1"/>)", 64, "9223372036854775809",
         "922337203685477582,4"},
        {R"(<byte name="v" size="8" offset="1.5" prec="1"/>)", 64, "18446744073709551615",
         "1844674407370955163,0"},
        {R"(<byte name="v" size="8" offset="1.5" prec="1"/>)", 64, "123456789012345678",
         "12345678901234569,3"},
        {R"(<byte name="v" size="8" signed="1" offset="1.5" prec="1"/>)", 64, "-9223372036854775808",
         "-922337203685477579,3"},
        {R"(<byte name="v" size="8" signed="1" offset="1.5" prec="1"/>)", 64, "-9007199254740993",
         "-900719925474097,8"},
        {R"(<byte name="v" size="8" signed="1" offset="1.5" prec="1"/>)", 64, "9223372036854775807",
         "922337203685477582,2"},
        {R"(<byte name="v" size="8" signed="1" offset="1.5" prec="1"/>)", 64, "-5", "1,0"},
        {R"(<byte name="v" size="8" offset="-0.25" prec="3"/>)", 64, "5", "-0,245"},
        {R"(<byte name="v" size="8" offset="-0.25" prec="3"/>)", 64, "9007199254740991", "9007199254740,741"},
        {R"(<byte name="v" size="8" offset="-0.25" prec="3"/>)", 64, "9007199254740993", "9007199254740,743"},
        {R"(<byte name="v" size="8" offset="-0.25" prec="3"/>)", 64, "9223372036854775807",
         "9223372036854775,557"},
        {R"(<byte name="v" size="8" offset="-0.25" prec="3"/>)", 64, "9223372036854775809",
         "9223372036854775,559"},
        {R"(<byte name="v" size="8" offset="-0.25" prec="3"/>)", 64, "18446744073709551615",
         "18446744073709551,365"},
        {R"(<byte name="v" size="8" offset="-0.25" prec="3"/>)", 64, "123456789012345678",
         "123456789012345,428"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.25" prec="3"/>)", 64, "-9223372036854775808",
         "-9223372036854776,058"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.25" prec="3"/>)", 64, "-9007199254740993",
         "-9007199254741,243"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.25" prec="3"/>)", 64, "9223372036854775807",
         "9223372036854775,557"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.25" prec="3"/>)", 64, "-5", "-0,255"},
        {R"(<byte name="v" size="8" offset="0.1" prec="4"/>)", 64, "5", "0,1005"},
        {R"(<byte name="v" size="8" offset="0.1" prec="4"/>)", 64, "9007199254740991", "900719925474,1991"},
        {R"(<byte name="v" size="8" offset="0.1" prec="4"/>)", 64, "9007199254740993", "900719925474,1993"},
        {R"(<byte name="v" size="8" offset="0.1" prec="4"/>)", 64, "9223372036854775807",
         "922337203685477,6807"},
        {R"(<byte name="v" size="8" offset="0.1" prec="4"/>)", 64, "9223372036854775809",
         "922337203685477,6809"},
        {R"(<byte name="v" size="8" offset="0.1" prec="4"/>)", 64, "18446744073709551615",
         "1844674407370955,2615"},
        {R"(<byte name="v" size="8" offset="0.1" prec="4"/>)", 64, "123456789012345678",
         "12345678901234,6678"},
        {R"(<byte name="v" size="8" signed="1" offset="0.1" prec="4"/>)", 64, "-9223372036854775808",
         "-922337203685477,4808"},
        {R"(<byte name="v" size="8" signed="1" offset="0.1" prec="4"/>)", 64, "-9007199254740993",
         "-900719925473,9993"},
        {R"(<byte name="v" size="8" signed="1" offset="0.1" prec="4"/>)", 64, "9223372036854775807",
         "922337203685477,6807"},
        {R"(<byte name="v" size="8" signed="1" offset="0.1" prec="4"/>)", 64, "-5", "0,0995"},
        {R"(<byte name="v" size="8" offset="0.5" prec="-1"/>)", 64, "5", "50"},
        {R"(<byte name="v" size="8" offset="0.5" prec="-1"/>)", 64, "9007199254740991", "90071992547409910"},
        {R"(<byte name="v" size="8" offset="0.5" prec="-1"/>)", 64, "9007199254740993", "90071992547409930"},
        {R"(<byte name="v" size="8" offset="0.5" prec="-1"/>)", 64, "9223372036854775807",
         "92233720368547758070"},
        {R"(<byte name="v" size="8" offset="0.5" prec="-1"/>)", 64, "9223372036854775809",
         "92233720368547758090"},
        {R"(<byte name="v" size="8" offset="0.5" prec="-1"/>)", 64, "18446744073709551615",
         "184467440737095516150"},
        {R"(<byte name="v" size="8" offset="0.5" prec="-1"/>)", 64, "123456789012345678",
         "1234567890123456780"},
        {R"(<byte name="v" size="8" signed="1" offset="0.5" prec="-1"/>)", 64, "-9223372036854775808",
         "-92233720368547758080"},
        {R"(<byte name="v" size="8" signed="1" offset="0.5" prec="-1"/>)", 64, "-9007199254740993",
         "-90071992547409930"},
        {R"(<byte name="v" size="8" signed="1" offset="0.5" prec="-1"/>)", 64, "9223372036854775807",
         "92233720368547758070"},
        {R"(<byte name="v" size="8" signed="1" offset="0.5" prec="-1"/>)", 64, "-5", "-50"},
        {R"(<byte name="v" size="8" offset="-0.005" prec="2"/>)", 64, "5", "0,04"},
        {R"(<byte name="v" size="8" offset="-0.005" prec="2"/>)", 64, "9007199254740991",
         "90071992547409,90"},
        {R"(<byte name="v" size="8" offset="-0.005" prec="2"/>)", 64, "9007199254740993",
         "90071992547409,92"},
        {R"(<byte name="v" size="8" offset="-0.005" prec="2"/>)", 64, "9223372036854775807",
         "92233720368547758,06"},
        {R"(<byte name="v" size="8" offset="-0.005" prec="2"/>)", 64, "9223372036854775809",
         "92233720368547758,08"},
        {R"(<byte name="v" size="8" offset="-0.005" prec="2"/>)", 64, "18446744073709551615",
         "184467440737095516,14"},
        {R"(<byte name="v" size="8" offset="-0.005" prec="2"/>)", 64, "123456789012345678",
         "1234567890123456,78"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.005" prec="2"/>)", 64, "-9223372036854775808",
         "-92233720368547758,08"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.005" prec="2"/>)", 64, "-9007199254740993",
         "-90071992547409,94"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.005" prec="2"/>)", 64, "9223372036854775807",
         "92233720368547758,06"},
        {R"(<byte name="v" size="8" signed="1" offset="-0.005" prec="2"/>)", 64, "-5", "-0,06"},
        {R"(<bit name="v" size="64" offset="0.1" prec="1"/>)", 64, "18446744073709551615",
         "1844674407370955161,6"},
        {R"(<bit name="v" size="53" signed="1"/>)", 53, "-4503599627370496", "-4503599627370496"},
        {R"(<bit name="v" size="54" offset="0.25" prec="1"/>)", 54, "9007199254740993", "900719925474099,6"},
        {R"(<byte name="v" signed="1" prec="1"/>)", 8, "-1", "-0,1"},
        {R"(<byte name="v" size="4" offset="-40" prec="1"/>)", 32, "300", "-10,0"},
        {R"(<byte name="v" size="2"/>)", 16, "5", "5"},
        // An offset without an exact form of 18 digits: as before.
        {R"(<byte name="v" offset="1E-30" prec="2"/>)", 8, "5", "0,05"},
    };
    // Each case puts field v after a 3-bit field holding 5, so v starts at bit 3, off any byte
    // border; the number element shows v with unit l.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field.toStdString() + " " + c.Integer);
        TLiveDataRecord& record =
            Load(R"(<bit name="x" size="3"/>)" + c.Field, R"(<number data="v" unit="l"/>)");
        record.Update(RecordBytes(c.Integer, c.Width));
        // ASSERT ends the case if the bytes fall short, before the text checks.
        ASSERT_TRUE(record.ValueAvailable(1));
        EXPECT_EQ(record.ValueAsString(1), QString::fromLatin1(c.Text));
        // The element text must be ValueAsString plus a blank and the unit, so both paths give the
        // same exact digits.
        EXPECT_EQ(record.ElementToStr(Element(0)), QString::fromLatin1(c.Text) + " l");
    }

    // A list value without its option, with the two places of "Unbekannt (%f)".
    const TCase unknown[] = {
        {R"(<byte name="v" size="8"/>)", 64, "18446744073709551615", "Unbekannt (18446744073709551615,00)"},
        {R"(<byte name="v" size="8" signed="1"/>)", 64, "-9223372036854775808",
         "Unbekannt (-9223372036854775808,00)"},
        {R"(<byte name="v" size="8" offset="0.1" prec="3"/>)", 64, "18446744073709551615",
         "Unbekannt (18446744073709551,72)"},
    };
    // Twenty-digit values still show exactly with two places. With offset 0.1 and prec 3,
    // 18446744073709551.615 + 0.1 = 18446744073709551.715 rounds to 18446744073709551,72.
    for (const TCase& c : unknown) {
        SCOPED_TRACE(c.Field.toStdString() + " " + c.Integer);
        TLiveDataRecord& record = Load(R"(<bit name="x" size="3"/>)" + c.Field,
                                       R"(<list data="v"><option value="1" label="ein"/></list>)");
        record.Update(RecordBytes(c.Integer, c.Width));
        EXPECT_EQ(record.ElementToStr(Element(0)), QString::fromLatin1(c.Text));
    }
}

} // namespace

/*
 * Tests how the tool entries of a device spec load from a tools section, and how information
 * elements turn raw input bytes into text. The formatting tests each build a tools body, load it
 * with LoadBody and take the first information element. They feed it little-endian bytes with
 * SetInput and compare FormatInput or InputAsString with an expected text that uses a comma as the
 * decimal sign. FSpec holds the loaded spec between these steps. The remaining tests check element
 * attributes and reset values, actions and quick actions, values refused at load time, and a body
 * that has no tools section.
 */
#include "DeviceSpecTestSupport.h"

#include "UQxTimeUtils.h"

namespace {

// Fixture whose Text helper loads a fresh spec on each call; FSpec keeps that spec, and with it
// the element Text reads, alive until the next call replaces it.
class DeviceSpecToolsTest : public DeviceSpecTest
{
protected:
    // One information element in a tools section; its text after the input bytes.
    QString Text(const QByteArray& AInformation, const QByteArray& AInput)
    {
        // Wrapping the element in tools and informations lets each case give just its own element;
        // any error from loading or from formatting leaves Text as an exception.
        FSpec = LoadBody("<tools><informations>" + AInformation + "</informations></tools>");
        // Index 0 is the single information element that each body here holds.
        TDeviceSpecToolsInformation* info = FSpec->Tools()->Informations()[0];
        // SetInput takes the raw little-endian bytes; FormatInput then applies notation, factor,
        // scale and offset and, for numbers, appends a space and the unit, which is why number
        // texts end in a space even when no unit is given.
        info->SetInput(AInput);
        return info->FormatInput();
    }
    std::unique_ptr<TDeviceSpec> FSpec;
};

// Each case pairs one element with one input; the element's XML is printed on failure so the
// broken case can be found.
TEST_F(DeviceSpecToolsTest, InputInEachNotation)
{
    struct TCase
    {
        QByteArray Information;
        // Raw bytes, little-endian: "\x34\x12" is 0x1234, which shows as 4660 in decimal and as
        // 1234 in hex with four places; "\x8D\x0E" is 0x0E8D, that is 3725 seconds for the time
        // case; an empty input reads as 0.
        QByteArray Input;
        // Expected FormatInput text. A list shows the label of the option whose value equals the
        // scaled input, so with prec 1 the byte 5 reads 0.5 and finds halb. An input without an
        // option shows Unbekannt and the value at two places.
        QString Text;
    };
    // Worked: prec sets a scale of ten to the minus prec, applied with the factor, so prec 1 with
    // factor 2 turns 15 into 15 * 2 * 0.1 = 3,0, and prec -1 turns 15 into 150. Factor "/10" with
    // offset 5 turns 100 into 15. Signed hex of 0xFF sign-extends to 32 bits as FFFFFFFF, while
    // unsigned 0xFF stays 255. set-bits and cleared-bits number the bits from 1 over 8 bits per
    // input byte, so 0x0005 sets bits 1 and 3; an empty set shows empty-text when one is given.
    const TCase cases[] = {
        {R"(<number prefix="ca. " unit="h" prec="2"/>)", "", "ca. 0,00 h"},
        {R"(<number/>)", "\x34\x12", "4660 "},
        {R"(<number notation="hex" prec="4"/>)", "\x34\x12", "1234 "},
        {R"(<number notation="HEX" prec="2"/>)", "\x05", "05 "},
        {R"(<number notation="hex" prec="1" signed="1"/>)", "\xFF", "FFFFFFFF "},
        {R"(<number signed="yes"/>)", "\xFF", "-1 "},
        {R"(<number/>)", "\xFF", "255 "},
        {R"(<number notation="set-bits"/>)", QByteArray("\x05\x00", 2), "1, 3 "},
        {R"(<number notation="cleared-bits"/>)", QByteArray("\x05\x00", 2),
         "2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 "},
        {R"(<number notation="set-bits" empty-text="keine"/>)", QByteArray("\x00", 1), "keine "},
        {R"(<number notation="bin"/>)", "\x05", "00000101 "},
        {R"(<number factor="/10" offset="5"/>)", "\x64", "15 "},
        {R"(<number prec="1" factor="2"/>)", "\x0F", "3,0 "},
        {R"(<number prec="-1"/>)", "\x0F", "150 "}, // a negative precision multiplies
        // Inputs longer than 8 bytes: the first 8 form the value, sign-extended from 64 bits.
        {R"(<number signed="1"/>)", QByteArray(8, '\xFF') + "\x01", "-1 "},
        {R"(<number notation="set-bits"/>)", QByteArray(8, '\0') + QByteArray(4, '\xFF'), " "},
        {R"(<time/>)", "\x8D\x0E", QxTimeUtils::SecondsToRuntimeString(3725)},
        {R"(<list><option value="1" label="ein"/><option value="2" label="aus"/></list>)", "\x02", "aus"},
        {R"(<list prec="1"><option value="0.5" label="halb"/></list>)", "\x05", "halb"},
        {R"(<list><option value="1" label="ein"/></list>)", "\x03", "Unbekannt (3,00)"},
    };
    // Streaming the element XML after the check names the failing case in the output.
    for (const TCase& c : cases)
        EXPECT_EQ(Text(c.Information, c.Input), c.Text) << c.Information.constData();

    // Any other element type makes Text throw EDeviceSpecError with the same message, whatever the
    // type's name.
    for (const char* other : {"<gauge/>", "<status/>", "<anything/>"})
        EXPECT_QX_THROW_MSG(Text(other, "\x01"), EDeviceSpecError, "Dieser Typ wird nicht unterstützt.");
}

// The first ASize bytes of the two's complement of the decimal integer AValue,
// little-endian.
QByteArray IntegerBytes(const char* AValue, int ASize)
{
    // Expects an optional leading minus followed only by decimal digits; the magnitude is built
    // digit by digit and negated afterwards.
    const QString text = QString::fromLatin1(AValue);
    const bool negative = text.startsWith(QLatin1Char('-'));
    TExactValue value = 0;
    for (QChar c : text.mid(negative ? 1 : 0))
        value = value * 10 + (c.unicode() - '0');
    if (negative)
        value = -value;
    QByteArray bytes;
    // Byte i holds bits 8i to 8i+7 of the 64-bit two's complement, so "-1" with size 1 gives FF,
    // and "-140737488355328" with size 6 gives the 48-bit pattern 00 00 00 00 00 80.
    for (int i = 0; i < ASize; ++i)
        bytes.append(char(uint8_t(uint64_t(value) >> (8 * i))));
    return bytes;
}

// Inputs of every size show the exact value of their integer with factor, scale and
// offset: digit for digit, halves to the even neighbour at the last place, with the
// user's decimal sign. The other notations show the bits of the exact value rounded to an
// integer. The expected texts come from Python's fractions.
TEST_F(DeviceSpecToolsTest, InputsShowTheirExactValue)
{
    struct TCase
    {
        // Input length in bytes, from 1 to 8; signed elements read the value sign-extended from
        // that width, so a single byte FF reads -1.
        int Size;
        QByteArray Information;
        // Decimal integer given as text, so that values above the 64-bit signed range can be
        // written.
        const char* Integer;
        // Expected InputAsString text, which, unlike FormatInput, carries no trailing space or
        // unit.
        const char* Text;
    };
    // Worked: the shown value is integer * factor * scale + offset, with scale ten to the minus
    // prec, rounded half to even at the last place. For factor "*2.5", offset "-0.25" and prec 3,
    // the integer 5 gives 0.0125 - 0.25 = -0.2375, shown as -0,238, and -5 gives -0.2625, shown as
    // -0,262. Factor "/100" with prec 2 divides by 10000, so 9223372036854775807 shows as
    // 922337203685477,58. A zero after rounding keeps its minus: -5 with factor "/100" and prec 2
    // shows -0,00.
    const TCase cases[] = {
        {8, R"(<number/>)", "5", "5"},
        {8, R"(<number/>)", "9007199254740991", "9007199254740991"},
        {8, R"(<number/>)", "9007199254740993", "9007199254740993"},
        {8, R"(<number/>)", "9223372036854775807", "9223372036854775807"},
        {8, R"(<number/>)", "9223372036854775809", "9223372036854775809"},
        {8, R"(<number/>)", "18446744073709551615", "18446744073709551615"},
        {8, R"(<number/>)", "123456789012345678", "123456789012345678"},
        {8, R"(<number signed="1"/>)", "-9223372036854775808", "-9223372036854775808"},
        {8, R"(<number signed="1"/>)", "-9007199254740993", "-9007199254740993"},
        {8, R"(<number signed="1"/>)", "9223372036854775807", "9223372036854775807"},
        {8, R"(<number signed="1"/>)", "-5", "-5"},
        {8, R"(<number factor="/100" prec="2"/>)", "5", "0,00"},
        {8, R"(<number factor="/100" prec="2"/>)", "9007199254740991", "900719925474,10"},
        {8, R"(<number factor="/100" prec="2"/>)", "9007199254740993", "900719925474,10"},
        {8, R"(<number factor="/100" prec="2"/>)", "9223372036854775807", "922337203685477,58"},
        {8, R"(<number factor="/100" prec="2"/>)", "9223372036854775809", "922337203685477,58"},
        {8, R"(<number factor="/100" prec="2"/>)", "18446744073709551615", "1844674407370955,16"},
        {8, R"(<number factor="/100" prec="2"/>)", "123456789012345678", "12345678901234,57"},
        {8, R"(<number signed="1" factor="/100" prec="2"/>)", "-9223372036854775808", "-922337203685477,58"},
        {8, R"(<number signed="1" factor="/100" prec="2"/>)", "-9007199254740993", "-900719925474,10"},
        {8, R"(<number signed="1" factor="/100" prec="2"/>)", "9223372036854775807", "922337203685477,58"},
        {8, R"(<number signed="1" factor="/100" prec="2"/>)", "-5", "-0,00"},
        {8, R"(<number factor="/100" offset="1.5" prec="1"/>)", "5", "1,5"},
        {8, R"(<number factor="/100" offset="1.5" prec="1"/>)", "9007199254740991", "9007199254742,5"},
        {8, R"(<number factor="/100" offset="1.5" prec="1"/>)", "9007199254740993", "9007199254742,5"},
        {8, R"(<number factor="/100" offset="1.5" prec="1"/>)", "9223372036854775807", "9223372036854777,3"},
        {8, R"(<number factor="/100" offset="1.5" prec="1"/>)", "9223372036854775809", "9223372036854777,3"},
        {8, R"(<number factor="/100" offset="1.5" prec="1"/>)", "18446744073709551615",
         "18446744073709553,1"},
        {8, R"(<number factor="/100" offset="1.5" prec="1"/>)", "123456789012345678", "123456789012347,2"},
        {8, R"(<number signed="1" factor="/100" offset="1.5" prec="1"/>)", "-9223372036854775808",
         "-9223372036854774,3"},
        {8, R"(<number signed="1" factor="/100" offset="1.5" prec="1"/>)", "-9007199254740993",
         "-9007199254739,5"},
        {8, R"(<number signed="1" factor="/100" offset="1.5" prec="1"/>)", "9223372036854775807",
         "9223372036854777,3"},
        {8, R"(<number signed="1" factor="/100" offset="1.5" prec="1"/>)", "-5", "1,5"},
        {8, R"(<number factor="*2.5" offset="1.5" prec="1"/>)", "5", "2,8"},
        {8, R"(<number factor="*2.5" offset="1.5" prec="1"/>)", "9007199254740991", "2251799813685249,2"},
        {8, R"(<number factor="*2.5" offset="1.5" prec="1"/>)", "9007199254740993", "2251799813685249,8"},
        {8, R"(<number factor="*2.5" offset="1.5" prec="1"/>)", "9223372036854775807",
         "2305843009213693953,2"},
        {8, R"(<number factor="*2.5" offset="1.5" prec="1"/>)", "9223372036854775809",
         "2305843009213693953,8"},
        {8, R"(<number factor="*2.5" offset="1.5" prec="1"/>)", "18446744073709551615",
         "4611686018427387905,2"},
        {8, R"(<number factor="*2.5" offset="1.5" prec="1"/>)", "123456789012345678", "30864197253086421,0"},
        {8, R"(<number signed="1" factor="*2.5" offset="1.5" prec="1"/>)", "-9223372036854775808",
         "-2305843009213693950,5"},
        {8, R"(<number signed="1" factor="*2.5" offset="1.5" prec="1"/>)", "-9007199254740993",
         "-2251799813685246,8"},
        {8, R"(<number signed="1" factor="*2.5" offset="1.5" prec="1"/>)", "9223372036854775807",
         "2305843009213693953,2"},
        {8, R"(<number signed="1" factor="*2.5" offset="1.5" prec="1"/>)", "-5", "0,2"},
        {8, R"(<number factor="*2.5" offset="-0.25" prec="3"/>)", "5", "-0,238"},
        {8, R"(<number factor="*2.5" offset="-0.25" prec="3"/>)", "9007199254740991", "22517998136852,228"},
        {8, R"(<number factor="*2.5" offset="-0.25" prec="3"/>)", "9007199254740993", "22517998136852,232"},
        {8, R"(<number factor="*2.5" offset="-0.25" prec="3"/>)", "9223372036854775807",
         "23058430092136939,268"},
        {8, R"(<number factor="*2.5" offset="-0.25" prec="3"/>)", "9223372036854775809",
         "23058430092136939,272"},
        {8, R"(<number factor="*2.5" offset="-0.25" prec="3"/>)", "18446744073709551615",
         "46116860184273878,788"},
        {8, R"(<number factor="*2.5" offset="-0.25" prec="3"/>)", "123456789012345678",
         "308641972530863,945"},
        {8, R"(<number signed="1" factor="*2.5" offset="-0.25" prec="3"/>)", "-9223372036854775808",
         "-23058430092136939,770"},
        {8, R"(<number signed="1" factor="*2.5" offset="-0.25" prec="3"/>)", "-9007199254740993",
         "-22517998136852,732"},
        {8, R"(<number signed="1" factor="*2.5" offset="-0.25" prec="3"/>)", "9223372036854775807",
         "23058430092136939,268"},
        {8, R"(<number signed="1" factor="*2.5" offset="-0.25" prec="3"/>)", "-5", "-0,262"},
        {8, R"(<number factor="/3" offset="0.1" prec="4"/>)", "5", "0,1002"},
        {8, R"(<number factor="/3" offset="0.1" prec="4"/>)", "9007199254740991", "300239975158,1330"},
        {8, R"(<number factor="/3" offset="0.1" prec="4"/>)", "9007199254740993", "300239975158,1331"},
        {8, R"(<number factor="/3" offset="0.1" prec="4"/>)", "9223372036854775807", "307445734561825,9602"},
        {8, R"(<number factor="/3" offset="0.1" prec="4"/>)", "9223372036854775809", "307445734561825,9603"},
        {8, R"(<number factor="/3" offset="0.1" prec="4"/>)", "18446744073709551615", "614891469123651,8205"},
        {8, R"(<number factor="/3" offset="0.1" prec="4"/>)", "123456789012345678", "4115226300411,6226"},
        {8, R"(<number signed="1" factor="/3" offset="0.1" prec="4"/>)", "-9223372036854775808",
         "-307445734561825,7603"},
        {8, R"(<number signed="1" factor="/3" offset="0.1" prec="4"/>)", "-9007199254740993",
         "-300239975157,9331"},
        {8, R"(<number signed="1" factor="/3" offset="0.1" prec="4"/>)", "9223372036854775807",
         "307445734561825,9602"},
        {8, R"(<number signed="1" factor="/3" offset="0.1" prec="4"/>)", "-5", "0,0998"},
        {8, R"(<number factor="-3"/>)", "5", "-15"},
        {8, R"(<number factor="-3"/>)", "9007199254740991", "-27021597764222973"},
        {8, R"(<number factor="-3"/>)", "9007199254740993", "-27021597764222979"},
        {8, R"(<number factor="-3"/>)", "9223372036854775807", "-27670116110564327421"},
        {8, R"(<number factor="-3"/>)", "9223372036854775809", "-27670116110564327427"},
        {8, R"(<number factor="-3"/>)", "18446744073709551615", "-55340232221128654845"},
        {8, R"(<number factor="-3"/>)", "123456789012345678", "-370370367037037034"},
        {8, R"(<number signed="1" factor="-3"/>)", "-9223372036854775808", "27670116110564327424"},
        {8, R"(<number signed="1" factor="-3"/>)", "-9007199254740993", "27021597764222979"},
        {8, R"(<number signed="1" factor="-3"/>)", "9223372036854775807", "-27670116110564327421"},
        {8, R"(<number signed="1" factor="-3"/>)", "-5", "15"},
        {8, R"(<number offset="0.5" prec="-1"/>)", "5", "50"},
        {8, R"(<number offset="0.5" prec="-1"/>)", "9007199254740991", "90071992547409910"},
        {8, R"(<number offset="0.5" prec="-1"/>)", "9007199254740993", "90071992547409930"},
        {8, R"(<number offset="0.5" prec="-1"/>)", "9223372036854775807", "92233720368547758070"},
        {8, R"(<number offset="0.5" prec="-1"/>)", "9223372036854775809", "92233720368547758090"},
        {8, R"(<number offset="0.5" prec="-1"/>)", "18446744073709551615", "184467440737095516150"},
        {8, R"(<number offset="0.5" prec="-1"/>)", "123456789012345678", "1234567890123456780"},
        {8, R"(<number signed="1" offset="0.5" prec="-1"/>)", "-9223372036854775808",
         "-92233720368547758080"},
        {8, R"(<number signed="1" offset="0.5" prec="-1"/>)", "-9007199254740993", "-90071992547409930"},
        {8, R"(<number signed="1" offset="0.5" prec="-1"/>)", "9223372036854775807", "92233720368547758070"},
        {8, R"(<number signed="1" offset="0.5" prec="-1"/>)", "-5", "-50"},
        {1, R"(<number signed="1"/>)", "-1", "-1"},
        {1, R"(<number/>)", "255", "255"},
        {6, R"(<number signed="1" factor="/3" offset="0.1" prec="2"/>)", "-140737488355328",
         "-469124961184,33"},
        {4, R"(<number factor="/3" prec="2"/>)", "4294967295", "14316557,65"},
        {2, R"(<number signed="1" factor="*2.5"/>)", "1", "2"},
        {2, R"(<number signed="1" factor="*2.5"/>)", "3", "8"},
        {1, R"(<number factor="*1.5" prec="1"/>)", "1", "0,2"},
        {1, R"(<number signed="1" offset="0.005" prec="2"/>)", "-1", "-0,00"},
        {8, R"(<number factor="*2.5"/>)", "9007199254740993", "22517998136852482"},
        {7, R"(<number factor="/7" offset="-0.5" prec="5"/>)", "72057594037927935", "102939420053,68276"},
        // A factor or an offset without an exact form of 18 digits: as before.
        {8, R"(<number factor="1E-30" prec="2"/>)", "5", "0,00"},
        {8, R"(<number offset="1E-30" prec="2"/>)", "5", "0,05"},
        // The bits of the value rounded to an integer; hexadecimal and binary show bits 0 to 31.
        {8, R"(<number notation="hex" prec="1"/>)", "18446744073709551615", "FFFFFFFF"},
        {8, R"(<number notation="hex" prec="1"/>)", "9007199254740993", "1"},
        {8, R"(<number notation="hex" signed="1" prec="4"/>)", "-9223372036854775808", "0000"},
        {8, R"(<number notation="hex" factor="*2.5" offset="1.5" prec="1"/>)", "9007199254740993", "4"},
        {8, R"(<number notation="bin"/>)", "9007199254740993", "00000000000000000000000000000001"},
        {8, R"(<number notation="bin" signed="1"/>)", "9223372036854775807",
         "11111111111111111111111111111111"},
        {8, R"(<number notation="set-bits"/>)", "18446744073709551615",
         "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, "
         "28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, "
         "52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64"},
        {8, R"(<number notation="set-bits"/>)", "9007199254740993", "1, 54"},
        {8, R"(<number notation="set-bits" signed="1"/>)", "9223372036854775807",
         "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, "
         "28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, "
         "52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63"},
        {8, R"(<number notation="set-bits" factor="/3"/>)", "18446744073709551615",
         "1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, "
         "53, 55, 57, 59, 61, 63"},
        {8, R"(<number notation="cleared-bits" signed="1"/>)", "-9223372036854775808",
         "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, "
         "28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, "
         "52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63"},
        {8, R"(<number notation="cleared-bits"/>)", "9223372036854775809",
         "2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, "
         "28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, "
         "52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63"},
    };
    for (const TCase& c : cases) {
        // SCOPED_TRACE names the element and the integer in every failure within this iteration.
        SCOPED_TRACE(c.Information.toStdString() + " " + c.Integer);
        // Each case reloads the spec, so no input or state carries over from the case before.
        FSpec = LoadBody("<tools><informations>" + c.Information + "</informations></tools>");
        TDeviceSpecToolsInformation* info = FSpec->Tools()->Informations()[0];
        info->SetInput(IntegerBytes(c.Integer, c.Size));
        // For hex and bin the scale stays 1 and prec only sets the digits, so factor "*2.5" with
        // offset 1.5 turns 9007199254740993 into 22517998136852484, whose bits 0 to 31 read 4.
        EXPECT_EQ(info->InputAsString(), QString::fromLatin1(c.Text));
    }

    // A list value without its option, with the two places of "Unbekannt (%f)".
    const TCase unknown[] = {
        {8, R"(<list><option value="1" label="ein"/></list>)", "18446744073709551615",
         "Unbekannt (18446744073709551615,00)"},
        {8, R"(<list signed="1"><option value="1" label="ein"/></list>)", "-9223372036854775808",
         "Unbekannt (-9223372036854775808,00)"},
        {8, R"(<list factor="/100" offset="1.5" prec="2"><option value="1" label="ein"/></list>)",
         "18446744073709551615", "Unbekannt (1844674407370956,66)"},
        {8, R"(<list><option value="9007199254740993" label="groß"/></list>)", "9007199254740993", "groß"},
    };
    // Text goes through FormatInput: (18446744073709551615 / 100) * 0.01 + 1.5 =
    // 1844674407370956.6615, which shows as 1844674407370956,66 inside Unbekannt.
    for (const TCase& c : unknown) {
        SCOPED_TRACE(c.Information.toStdString() + " " + c.Integer);
        // The expected texts are read as UTF-8 because one label holds a non-ASCII letter.
        EXPECT_EQ(Text(c.Information, IntegerBytes(c.Integer, c.Size)), QString::fromUtf8(c.Text));
    }
}

TEST_F(DeviceSpecToolsTest, InformationAttributesAndResetValue)
{
    // Element 300 sets every attribute read below; 301 and 302 check reset values, one under hex
    // notation and one with an unreadable precision.
    auto spec = LoadBody(R"(<tools flags="flowrate-calculator, x-event-log">
        <information-groups><group name="counters" label="Zähler"/></information-groups>
        <informations>
          <number id="300" label="Betriebszeit" group="counters" resettable="true" reset-value="0.25"
                  reset-size="4" prec="1" min="-5" style="special">
            <option value="3" values="7,8" label="sieben"/><custom/>
          </number>
          <number id="301" notation="hex" prec="2" reset-value="0.6"/>
          <number id="302" prec="x" reset-value="25"/>
        </informations>
      </tools>)");
    const TDeviceSpecTools& tools = *spec->Tools();
    EXPECT_TRUE(tools.IsFlagSet("x-event-log"));
    // Flags form a comma-separated list matched without regard to case, and group names are found
    // the same way.
    EXPECT_TRUE(tools.IsFlagSet("Flowrate-Calculator"));
    EXPECT_EQ(tools.InformationGroups().Find("Counters")->SpecLabel(), "Zähler");
    const TDeviceSpecToolsInformation* info = tools.Informations()[0];
    EXPECT_EQ(info->SpecType(), etNumber);
    EXPECT_EQ(info->SpecID(), 300);
    EXPECT_EQ(info->SpecLabel(), "Betriebszeit");
    EXPECT_EQ(info->SpecGroup(), "counters");
    EXPECT_TRUE(info->SpecResettable());
    EXPECT_EQ(info->SpecResetSize(), 4);
    EXPECT_EQ(info->SpecResetValue(), 2); // 2.5 goes to the even neighbour
    EXPECT_EQ(info->SpecMin(), -5.0);
    // With no max attribute, the maximum reads 100.
    EXPECT_EQ(info->SpecMax(), 100.0);
    EXPECT_EQ(info->SpecStyle(), esSpecial);
    EXPECT_EQ(info->SpecNotation(), enDec);
    EXPECT_EQ(info->Tools(), &tools);
    ASSERT_EQ(info->Options().Count(), 1);
    // The values attribute is a comma-separated list of integers, kept apart from the option's own
    // value.
    EXPECT_EQ(info->Options()[0]->SpecValues(), QList<int>({7, 8}));
    // Find compares at the given number of places, so 3.04 at one place matches the option whose
    // value is 3.
    EXPECT_EQ(info->Options().Find(3.04, 1)->SpecLabel(), "sieben");
    EXPECT_EQ(info->Options()[0]->Owner(), info);
    EXPECT_EQ(tools.Informations()[1]->Scale(), 1.0L); // hex: no scaling
    // With a scale of 1, the reset value 0.6 rounds to the integer 1.
    EXPECT_EQ(tools.Informations()[1]->SpecResetValue(), 1);
    // A malformed precision reads -1: the scale is 0.1, never 0.
    EXPECT_EQ(tools.Informations()[2]->Scale(), 1.0L / 10.0L);
    EXPECT_EQ(tools.Informations()[2]->SpecResetValue(), 2);
}

TEST_F(DeviceSpecToolsTest, ActionsAndQuickActions)
{
    // The first action sets every attribute, the bare reset shows the defaults, and the big action
    // checks a full 64-bit value.
    auto spec = LoadBody(R"(<tools>
        <action-groups><group name="reset"/></action-groups>
        <actions>
          <action command="write" id="301" value="-2" size="2" signed="1" reset-device="yes" group="reset"
                  label="Zurücksetzen" description="Setzt zurück" description:en="Resets"/>
          <reset command="reset"/>
          <big value="9223372036854775807" size="8"/>
        </actions>
        <quick-actions>
          <qa type="3" duration="2.25" label="Spülen"/><qa duration="2.75"/><qa/>
        </quick-actions>
      </tools>)");
    const TDeviceSpecTools& tools = *spec->Tools();
    ASSERT_EQ(tools.Actions().Count(), 3);
    const TDeviceSpecToolsAction* action = tools.Actions()[0];
    EXPECT_EQ(action->SpecCommand(), "write");
    EXPECT_EQ(action->SpecID(), 301);
    EXPECT_EQ(action->SpecValue(), -2);
    EXPECT_EQ(action->SpecSize(), 2);
    EXPECT_TRUE(action->SpecSigned());
    EXPECT_TRUE(action->SpecResetDevice());
    EXPECT_EQ(action->SpecGroup(), "reset");
    EXPECT_EQ(action->SpecLabel(), "Zurücksetzen");
    // The unqualified description is returned here, even though a description:en is present.
    EXPECT_EQ(action->SpecDescription(), "Setzt zurück");
    const TDeviceSpecToolsAction* bare = tools.Actions()[1];
    EXPECT_EQ(bare->SpecSize(), 0); // sent without data
    EXPECT_EQ(bare->SpecID(), 0);
    EXPECT_EQ(bare->SpecValue(), 0);
    EXPECT_FALSE(bare->SpecResetDevice());
    // The largest 64-bit signed value is read exactly.
    EXPECT_EQ(tools.Actions()[2]->SpecValue(), INT64_MAX);
    EXPECT_EQ(tools.ActionGroups().Count(), 1);

    ASSERT_EQ(tools.QuickActions().Count(), 3);
    EXPECT_EQ(tools.QuickActions()[0]->SpecType(), 3);
    // Durations are kept in tenths and rounded half to even: 2.25 gives 22.5 and then 22, while
    // 2.75 gives 27.5 and then 28.
    EXPECT_EQ(tools.QuickActions()[0]->SpecDuration(), 22);
    EXPECT_EQ(tools.QuickActions()[0]->SpecLabel(), "Spülen");
    EXPECT_EQ(tools.QuickActions()[1]->SpecDuration(), 28);
    // A quick action without a duration reads 0.
    EXPECT_EQ(tools.QuickActions()[2]->SpecRealDuration(), 0.0);
}

TEST_F(DeviceSpecToolsTest, FactorZeroAndSizesOutsideTheirRangeAreRefusedAtLoad)
{
    const struct
    {
        const char* Tools;
        const char* Message;
    } cases[] = {
        {R"(<informations><number id="300" factor="/0"/></informations>)",
         R"(Das Attribut "factor" des Elements "number" mit der ID 300 hat den ungültigen Wert "/0": )"
         R"(ein Faktor von 0 ist nicht zulässig.)"},
        {R"(<informations><number id="301" reset-size="9"/></informations>)",
         R"(Das Attribut "reset-size" des Elements "number" mit der ID 301 hat den ungültigen Wert "9": )"
         R"(zulässig sind 1 bis 8 Bytes.)"},
        {R"(<informations><number id="302" reset-size="0"/></informations>)", nullptr},
        {R"(<actions><action id="5" size="9"/></actions>)",
         R"(Das Attribut "size" des Elements "action" mit der ID 5 hat den ungültigen Wert "9": )"
         R"(zulässig sind 0 bis 8 Bytes.)"},
        {R"(<actions><action id="6" size="-1"/></actions>)", nullptr},
    };
    // A null message only demands that loading fails, without a fixed text: reset-size 0 lies
    // outside 1 to 8, and action size -1 outside 0 to 8.
    for (const auto& c : cases) {
        // An empty string from MessageOf means the load did not throw.
        const QString msg = MessageOf([&] { LoadBody(QByteArray("<tools>") + c.Tools + "</tools>"); });
        if (c.Message)
            EXPECT_EQ(msg, QString::fromUtf8(c.Message));
        else
            EXPECT_FALSE(msg.isEmpty()) << c.Tools;
    }
}

TEST_F(DeviceSpecToolsTest, WithoutToolsSectionTheListsAreEmpty)
{
    // A body without a tools section still yields a Tools object, with no data, empty lists and no
    // flags set.
    auto spec = LoadBody("<settings/>");
    EXPECT_EQ(spec->Tools()->Data(), nullptr);
    EXPECT_EQ(spec->Tools()->Informations().Count(), 0);
    EXPECT_EQ(spec->Tools()->Actions().Count(), 0);
    EXPECT_EQ(spec->Tools()->QuickActions().Count(), 0);
    EXPECT_FALSE(spec->Tools()->IsFlagSet("x-event-log"));
}

} // namespace

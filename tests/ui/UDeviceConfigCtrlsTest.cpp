// The configuration value combo box: conversion between raw device values and option
// values, the custom entry and its dialog, the modified flag and what the closed box
// paints.
#include "UDeviceConfigCtrls.h"
#include "TestPrompter.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

struct TOption
{
    const char* Label;
    int Value;
};

class ConfigComboBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        FBox = std::make_unique<TDeviceConfigComboBox>(&FParent);
        FBox->EditLabel()->SetCaption(QStringLiteral("Düsendurchfluss"));
        FBox->SetValueID(1);
        // A 4-byte signed setting unless a test says otherwise.
        FBox->SetValueSize(4);
        FBox->SetValueSigned(true);
        FBox->OnModified = [this](QObject* ASender) {
            EXPECT_EQ(ASender, FBox.get());
            ++FModifiedCount;
        };
    }
    void TearDown() override
    {
        FBox.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Entries and value texts as the configuration page fills them; with ACustomIndex >= 0
    // a custom entry is inserted there. Nothing is selected afterwards.
    void Fill(std::initializer_list<TOption> AOptions, int ACustomIndex = -1, int APrec = 0, int AMin = 0,
              int AMax = 0, const QString& AUnit = QString())
    {
        FBox->Clear();
        QStringList values;
        for (const TOption& option : AOptions) {
            FBox->addItem(QString::fromUtf8(option.Label));
            values.append(QString::number(option.Value));
        }
        FBox->SetValues(values);
        if (ACustomIndex >= 0) {
            FBox->Values().insert(ACustomIndex, QString());
            FBox->insertItem(ACustomIndex, QStringLiteral("Anderer Wert..."));
            FBox->SetCVPrecision(APrec);
            FBox->SetCVMinValue(AMin);
            FBox->SetCVMaxValue(AMax);
            FBox->SetCVUnit(AUnit);
        }
        FBox->SetCVItemIndex(ACustomIndex);
        FBox->SetItemIndex(-1);
        FBox->SetModified(false);
        FModifiedCount = 0;
    }

    QWidget FParent;
    std::unique_ptr<TDeviceConfigComboBox> FBox;
    int FModifiedCount = 0;
};

// A handler for the custom value dialog: types AText in place of what the field shows and
// clicks Ok; the dialog's result.
std::function<int(QDialog&)> TypeValue(const QString& AText, QString* ACaption = nullptr)
{
    return [AText, ACaption](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
        if (ACaption)
            *ACaption = dialog.CaptionLabel()->text();
        dialog.ValueEdit()->selectAll();
        QTest::keyClicks(dialog.ValueEdit(), AText);
        dialog.OkButton()->click();
        return dialog.result();
    };
}

} // namespace

TEST(TryStrToInt64, ReadsTheRunTimesIntegerTextInto64Bits)
{
    struct TCase
    {
        const char* Text;
        bool Ok;
        int64_t Value;
    };
    const TCase cases[] = {
        {"5", true, 5},
        {"  -17", true, -17},
        {"+3", true, 3},
        {"3000000000", true, 3000000000LL},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.5", false, 0},
        {"12 ", false, 0},
    };
    for (const TCase& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(TryStrToInt64(QString::fromLatin1(c.Text), value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST_F(ConfigComboBoxTest, ConvertsDeviceValuesWithOffsetAndFactorHalvesToEven)
{
    struct TCase
    {
        int Offset;
        TExactFactor Factor;
        const char* Device; // the value the device holds
        int Selected;       // the entry it selects; -1 none
        const char* Option; // the option value shown
        const char* Back;   // what IGetValue gives for that option value when it was chosen
    };
    // Options 1.0 and 2.0 at "prec" 1 (values 10 and 20) and the unrestricted custom entry
    // at the end, which takes every other integer.
    const TCase cases[] = {
        {0, {1, 1}, "10", 0, "10", "10"},
        {0, {1, 2}, "20", 0, "10", "20"},                         // Round(20 * 0.5) = 10
        {0, {1, 2}, "40", 1, "20", "40"},                         // Round(40 * 0.5) = 20
        {0, {1, 2}, "5", 2, "2", "4"},                            // Round(2.5) = 2; back: 2 / 0.5 = 4
        {0, {1, 2}, "7", 2, "4", "8"},                            // Round(3.5) = 4
        {0, {1, 10}, "25", 2, "2", "20"},                         // exactly 2.5: to the even 2
        {0, {1, 10}, "35", 2, "4", "40"},                         // exactly 3.5: to the even 4
        {10, {1, 1}, "10", 1, "20", "10"},                        // offset 1.0 at "prec" 1: 10 + 10 = 20
        {0, {1, 1}, "3000000000", 2, "3000000000", "3000000000"}, // a 4-byte unsigned value above 2^31
        {0, {1, 1}, "-20", 2, "-20", "-20"},
        {0, {1, 3}, "5", 2, "2", "6"}, // Round(5 / 3) = 2; back: 6
        {0, {5, 2}, "3", 2, "8", "3"}, // Round(7.5) = 8; back: Round(3.2) = 3
    };
    for (const TCase& c : cases) {
        Fill({{"1,0", 10}, {"2,0", 20}}, 2, 1);
        FBox->SetValueOffset(c.Offset);
        FBox->SetValueFactor(c.Factor);
        const QString device = QString::fromLatin1(c.Device);
        const QString option = QString::fromLatin1(c.Option);
        EXPECT_TRUE(FBox->ISetValue(0, device)) << c.Device;
        EXPECT_EQ(FBox->ItemIndex(), c.Selected) << c.Device;
        EXPECT_EQ(FBox->ValueBySelected(), option) << c.Device;
        // Shown as it was loaded, the value goes back as the device value that came.
        EXPECT_EQ(FBox->IGetValue(0), device) << c.Device;
        // The same option value chosen on the page converts back.
        FBox->IClearValue(0);
        EXPECT_TRUE(FBox->SetSelectedByValue(option)) << c.Device;
        EXPECT_EQ(FBox->IGetValue(0), QString::fromLatin1(c.Back)) << c.Device;
    }
}

// An 8-byte device value, signed or unsigned, converts digit for digit: with the factor 1,
// with an integer factor and an offset, and with a factor of 0.5; it shows exactly with its
// decimal places, and comes back as it was. Beyond what 8 bytes hold is refused.
TEST_F(ConfigComboBoxTest, EightByteDeviceValuesConvertExactly)
{
    const struct
    {
        int Offset;
        TExactFactor Factor;
        int Prec;
        const char* Device;
        const char* Shown; // nullptr: refused
    } cases[] = {
        {0, {1, 1}, 0, "18446744073709551615", "18446744073709551615 ml"},
        {0, {1, 1}, 0, "9223372036854775808", "9223372036854775808 ml"},
        {0, {1, 1}, 0, "9223372036854775807", "9223372036854775807 ml"},
        {0, {1, 1}, 0, "-9223372036854775808", "-9223372036854775808 ml"},
        {0, {1, 1}, 2, "18446744073709551615", "184467440737095516,15 ml"},
        {0, {1, 1}, 2, "-9223372036854775808", "-92233720368547758,08 ml"},
        {0, {1, 1}, 3, "5", "0,005 ml"},
        {15, {10, 1}, 1, "18446744073709551615", "18446744073709551616,5 ml"},
        {-7, {-3, 1}, 0, "18446744073709551615", "-55340232221128654852 ml"},
        {0, {1, 2}, 0, "18446744073709551614", "9223372036854775807 ml"},
        {0, {1, 100}, 1, "18446744073709551615", "18446744073709551,6 ml"},
        {0, {1, 100}, 1, "123456789012345678", "123456789012345,7 ml"},
        {0, {5, 2}, 0, "9223372036854775809", "23058430092136939522 ml"},
        {0, {1, 1}, 0, "18446744073709551616", nullptr},
        {0, {1, 1}, 0, "-9223372036854775809", nullptr},
    };
    for (const auto& c : cases) {
        Fill({{"1 ml", 1}}, 1, c.Prec, 0, 0, QStringLiteral("ml"));
        FBox->SetValueSize(8);
        FBox->SetValueOffset(c.Offset);
        FBox->SetValueFactor(c.Factor);
        const QString device = QString::fromLatin1(c.Device);
        EXPECT_EQ(FBox->ISetValue(0, device), c.Shown != nullptr) << c.Device;
        if (!c.Shown) {
            EXPECT_EQ(FBox->ItemIndex(), -1) << c.Device;
            continue;
        }
        EXPECT_EQ(FBox->ItemIndex(), 1) << c.Device;
        EXPECT_EQ(FBox->DisplayText(), QString::fromUtf8(c.Shown)) << c.Device;
        EXPECT_EQ(FBox->IGetValue(0), device) << c.Device;
    }

    // Limits in option units hold the value a small factor makes of a large one.
    Fill({}, 0, 0, 1, 2000000000, QStringLiteral("ml"));
    FBox->SetValueFactor({1, 10000000000});
    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("9223372036854775808")));
    EXPECT_EQ(FBox->CVValue(), 922337204);
    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("18446744073709551615")));
    EXPECT_EQ(FBox->CVValue(), 1844674407);
    EXPECT_FALSE(FBox->ISetValue(0, QStringLiteral("0")));

    // The custom value dialog confirmed as it opened keeps the value to the last digit.
    TTestPrompter prompter;
    Fill({}, 0, 0, 0, 0, QStringLiteral("ml"));
    FBox->SetValueFactor({1, 1});
    ASSERT_TRUE(FBox->ISetValue(0, QStringLiteral("18446744073709551615")));
    QString offered;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        offered = dynamic_cast<TConfigValueDlg&>(ADialog).ValueEdit()->text();
        return int(QDialog::Accepted);
    });
    FBox->showPopup();
    EXPECT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(offered, QStringLiteral("18446744073709551615"));
    EXPECT_EQ(FBox->IGetValue(0), QStringLiteral("18446744073709551615"));
    // A value typed there is taken.
    prompter.DialogHandlers.push_back(TypeValue(QStringLiteral("12345678901234567")));
    FBox->showPopup();
    EXPECT_EQ(FBox->IGetValue(0), QStringLiteral("12345678901234567"));
    // A value beyond new limits shows cropped; confirmed, it is cropped.
    Fill({}, 0, 1, 1, 600, QStringLiteral("s"));
    prompter.DialogHandlers.push_back([](QDialog&) { return int(QDialog::Accepted); });
    FBox->showPopup();
    EXPECT_EQ(FBox->CVValue(), 600);
}

// The custom value dialog shows the exact value and takes exactly what is typed, for every
// size and sign and through a factor: the value typed is the value written. What it cannot
// take is refused with its cause: a sign the field does not take, too many decimal places,
// a value that is no multiple of the step, limits that no device value reaches, and only a
// number beyond what the setting holds with that range. A refused value stays in the field
// as it was typed.
TEST_F(ConfigComboBoxTest, CustomValueDialogTakesExactlyWhatIsTyped)
{
    const char* const unsigned8 = "Der Wert muss zwischen 0 und 18446744073709551615 liegen.";
    const char* const signed8 = "Der Wert muss zwischen -9223372036854775808 und 9223372036854775807 liegen.";
    const char* const pointWhole =
        "Das Zeichen \".\" wird hier nicht angenommen. Geben Sie eine ganze Zahl ohne "
        "Tausendertrennzeichen ein.";
    const char* const pointDecimal = "Das Zeichen \".\" wird hier nicht angenommen. Geben Sie den Wert ohne "
                                     "Tausendertrennzeichen und mit \",\" als Dezimalzeichen ein.";
    const char* const noDecimals = "Der Wert darf keine Nachkommastellen haben.";
    const char* const oneDecimal = "Der Wert darf höchstens eine Nachkommastelle haben.";
    const char* const twoDecimals = "Der Wert darf höchstens 2 Nachkommastellen haben.";
    const char* const onePoint = "Der Wert darf nur ein Dezimalzeichen enthalten.";
    const char* const noValue300 =
        "Für diese Einstellung kann kein Wert eingestellt werden: Die Grenzen 300 "
        "bis 400 liegen außerhalb dessen, was das Gerät speichern kann (0 bis 255).";
    const char* const noValue30 =
        "Für diese Einstellung kann kein Wert eingestellt werden: Die Grenzen 30,0 "
        "bis 40,0 liegen außerhalb dessen, was das Gerät speichern kann (0,0 bis 25,5).";
    const char* const noValue600 =
        "Für diese Einstellung kann kein Wert eingestellt werden: Die Grenzen 600 "
        "bis 700 liegen außerhalb dessen, was das Gerät speichern kann (0 bis 510).";
    const struct
    {
        int Size;
        bool Signed;
        TExactFactor Factor;
        int Prec;
        int Offset;
        const char* Loaded;    // the device value the page holds
        const char* Typed;     // nullptr: confirmed as shown
        const char* Prefilled; // what the field shows at the start
        const char* Written;   // the device value then; nullptr: refused with Message
        const char* Message;
        // Limits of the custom value in option units; both 0: none.
        int Min = 0;
        int Max = 0;
    } cases[] = {
        // Typed values that went through a double before.
        {8, false, {1, 1}, 0, 0, "0", "18446744073709000000", "0", "18446744073709000000", nullptr},
        {8, false, {1, 1}, 0, 0, "0", "9007199254740993", "0", "9007199254740993", nullptr},
        {8,
         false,
         {1, 1},
         0,
         0,
         "18446744073709551614",
         "18446744073709551557",
         "18446744073709551614",
         "18446744073709551557",
         nullptr},
        {8,
         false,
         {1, 1},
         0,
         0,
         "18446744073709551614",
         nullptr,
         "18446744073709551614",
         "18446744073709551614",
         nullptr},
        // The edges of each size and sign.
        {8, false, {1, 1}, 0, 0, "0", "9007199254740991", "0", "9007199254740991", nullptr},
        {8, false, {1, 1}, 0, 0, "0", "9223372036854775807", "0", "9223372036854775807", nullptr},
        {8, false, {1, 1}, 0, 0, "0", "9223372036854775809", "0", "9223372036854775809", nullptr},
        {8, false, {1, 1}, 0, 0, "0", "18446744073709551615", "0", "18446744073709551615", nullptr},
        {8,
         false,
         {1, 1},
         0,
         0,
         "18446744073709551615",
         nullptr,
         "18446744073709551615",
         "18446744073709551615",
         nullptr},
        {8, false, {1, 1}, 0, 0, "0", "18446744073709551616", "0", nullptr, unsigned8},
        {8, false, {1, 1}, 0, 0, "5", "-1", "5", nullptr, unsigned8},
        {8, true, {1, 1}, 0, 0, "0", "-9223372036854775808", "0", "-9223372036854775808", nullptr},
        {8, true, {1, 1}, 0, 0, "0", "9223372036854775807", "0", "9223372036854775807", nullptr},
        {8, true, {1, 1}, 0, 0, "0", "-9007199254740993", "0", "-9007199254740993", nullptr},
        {8,
         true,
         {1, 1},
         0,
         0,
         "-9223372036854775807",
         nullptr,
         "-9223372036854775807",
         "-9223372036854775807",
         nullptr},
        {8, true, {1, 1}, 0, 0, "0", "9223372036854775808", "0", nullptr, signed8},
        {8, true, {1, 1}, 0, 0, "0", "-9223372036854775809", "0", nullptr, signed8},
        {1, false, {1, 1}, 0, 0, "0", "255", "0", "255", nullptr},
        {1, false, {1, 1}, 0, 0, "0", "256", "0", nullptr, "Der Wert muss zwischen 0 und 255 liegen."},
        {1, true, {1, 1}, 0, 0, "0", "-128", "0", "-128", nullptr},
        {1, true, {1, 1}, 0, 0, "0", "128", "0", nullptr, "Der Wert muss zwischen -128 und 127 liegen."},
        {2, false, {1, 1}, 0, 0, "0", "65535", "0", "65535", nullptr},
        {2,
         true,
         {1, 1},
         0,
         0,
         "0",
         "-32769",
         "0",
         nullptr,
         "Der Wert muss zwischen -32768 und 32767 liegen."},
        {4, false, {1, 1}, 0, 0, "0", "4294967295", "0", "4294967295", nullptr},
        {4,
         false,
         {1, 1},
         0,
         0,
         "0",
         "4294967296",
         "0",
         nullptr,
         "Der Wert muss zwischen 0 und 4294967295 liegen."},
        {4, true, {1, 1}, 0, 0, "0", "-2147483648", "0", "-2147483648", nullptr},
        // Decimal places: the field takes as many as the setting has; more are refused, never
        // dropped, so that the value taken is the value typed.
        {2, false, {1, 1}, 1, 0, "0", "1,2", "0,0", "12", nullptr},
        {2, false, {1, 1}, 1, 0, "0", "1,25", "0,0", nullptr, oneDecimal},
        {2, false, {1, 1}, 1, 0, "0", "1,5", "0,0", "15", nullptr},
        {2, false, {1, 1}, 1, 0, "0", "1,50", "0,0", nullptr, oneDecimal},
        {2, false, {1, 1}, 2, 0, "0", "1,23", "0,00", "123", nullptr},
        {2, false, {1, 1}, 2, 0, "0", "1,230", "0,00", nullptr, twoDecimals},
        {2, false, {1, 1}, 0, 0, "0", "12,5", "0", nullptr, noDecimals},
        {2, false, {1, 1}, 0, 0, "0", "12,", "0", nullptr, noDecimals},
        {2, false, {1, 1}, -1, 0, "0", "120,5", "0", nullptr, noDecimals},
        // A point, a second decimal comma or a thousands separator stays in the field and is
        // refused, never dropped so that the digits after it count tenfold; the message names it.
        {2, false, {1, 1}, 0, 0, "0", "12.5", "0", nullptr, pointWhole},
        {2, false, {1, 1}, 0, 0, "0", "1.000", "0", nullptr, pointWhole},
        {2, false, {1, 1}, 0, 0, "0", "1000", "0", "1000", nullptr},
        {2, false, {1, 1}, 1, 0, "0", "12.5", "0,0", nullptr, pointDecimal},
        {2, false, {1, 1}, 1, 0, "0", "12,5", "0,0", "125", nullptr},
        {2, false, {1, 1}, 1, 0, "0", "1,2,3", "0,0", nullptr, onePoint},
        {8, false, {1, 100}, 1, 0, "0", "1.234,5", "0,0", nullptr, pointDecimal},
        {8, false, {1, 100}, 1, 0, "0", "1234,5", "0,0", "1234500", nullptr},
        {2, true, {1, 1}, 1, 0, "0", "-,5", "0,0", "-5", nullptr},
        // A sign alone is no number.
        {2, true, {1, 1}, 1, 0, "0", "-", "0,0", nullptr, "Bitte geben Sie eine Zahl ein."},
        // A negative precision: tens are typed digit by digit, and only tens are taken.
        {2, false, {1, 1}, -1, 0, "0", "1230", "0", "123", nullptr},
        {2, true, {1, 1}, -1, 0, "0", "-327680", "0", "-32768", nullptr},
        {2, false, {1, 1}, -1, 0, "0", "1235", "0", nullptr, "Der Wert muss ein Vielfaches von 10 sein."},
        {2, false, {1, 1}, -2, 0, "0", "1200", "0", "12", nullptr},
        {2, false, {1, 1}, -2, 0, "0", "1250", "0", nullptr, "Der Wert muss ein Vielfaches von 100 sein."},
        {2, false, {1, 1}, -1, 0, "0", "655360", "0", nullptr, "Der Wert muss zwischen 0 und 655350 liegen."},
        // Limits that no device value of the setting's size and sign reaches, through factor
        // and offset: no value can be set, and the message says so instead of naming a range
        // that holds nothing.
        {1, false, {1, 1}, 0, 0, "300", "350", "300", nullptr, noValue300, 300, 400},
        {1, false, {1, 1}, 0, 0, "300", "255", "300", nullptr, noValue300, 300, 400},
        {1, false, {1, 1}, 1, 0, "300", "35,0", "30,0", nullptr, noValue30, 300, 400},
        {1, false, {2, 1}, 0, 0, "300", "650", "600", nullptr, noValue600, 600, 700},
        // Limits that the device value reaches in part: a value beyond ends at the nearer end
        // of what both hold.
        {1, false, {1, 1}, 0, 0, "210", "220", "210", "220", nullptr, 200, 400},
        {1, false, {1, 1}, 0, 0, "210", "350", "210", "255", nullptr, 200, 400},
        {1, false, {1, 1}, 0, 0, "210", "150", "210", "200", nullptr, 200, 400},
        {1, false, {2, 1}, 0, 0, "300", "650", "510", "255", nullptr, 500, 700},
        // A factor "/100" with one decimal place: raw 1200 is 1,2.
        {8, false, {1, 100}, 1, 0, "1200", nullptr, "1,2", "1200", nullptr},
        {8, false, {1, 100}, 1, 0, "0", "123456789012345,6", "0,0", "123456789012345600", nullptr},
        {8,
         false,
         {1, 100},
         1,
         0,
         "123456789012345678",
         nullptr,
         "123456789012345,7",
         "123456789012345678",
         nullptr},
        {8,
         false,
         {1, 100},
         1,
         0,
         "18446744073709551615",
         "18446744073709551,6",
         "18446744073709551,6",
         "18446744073709551615",
         nullptr},
        {8, false, {1, 100}, 1, 0, "0", "18446744073709551,6", "0,0", "18446744073709551600", nullptr},
        {8,
         false,
         {1, 100},
         1,
         0,
         "0",
         "18446744073709551,7",
         "0,0",
         nullptr,
         "Der Wert muss zwischen 0,0 und 18446744073709551,6 liegen."},
        {8, true, {1, 100}, 1, 0, "0", "-9223372036854775,8", "0,0", "-9223372036854775800", nullptr},
        {8,
         true,
         {1, 100},
         1,
         0,
         "0",
         "-9223372036854775,9",
         "0,0",
         nullptr,
         "Der Wert muss zwischen -9223372036854775,8 und 9223372036854775,8 liegen."},
        // A factor "*2.5": 255 is 637,5, which rounds to the even 638.
        {1, false, {5, 2}, 0, 0, "0", "3", "0", "1", nullptr},
        {1, false, {5, 2}, 0, 0, "0", "638", "0", "255", nullptr},
        {1, false, {5, 2}, 0, 0, "0", "639", "0", nullptr, "Der Wert muss zwischen 0 und 638 liegen."},
        // A factor "*10", one decimal place and the offset 1,5.
        {8, false, {10, 1}, 1, 15, "0", "18446744073709551616,5", "1,5", "18446744073709551615", nullptr},
        {8,
         false,
         {10, 1},
         1,
         15,
         "0",
         "1,4",
         "1,5",
         nullptr,
         "Der Wert muss zwischen 1,5 und 18446744073709551616,5 liegen."},
    };
    TTestPrompter prompter;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Loaded) + " / " + (c.Typed ? c.Typed : "(as shown)"));
        Fill({}, 0, c.Prec, c.Min, c.Max, QStringLiteral("ml"));
        FBox->SetValueSize(c.Size);
        FBox->SetValueSigned(c.Signed);
        FBox->SetValueFactor(c.Factor);
        FBox->SetValueOffset(c.Offset);
        ASSERT_TRUE(FBox->ISetValue(0, QString::fromLatin1(c.Loaded)));
        QString prefilled;
        QString left; // what the field shows after Ok
        bool accepted = false;
        prompter.Prompts.clear();
        prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
            prefilled = dialog.ValueEdit()->text();
            if (c.Typed) {
                dialog.ValueEdit()->selectAll();
                QTest::keyClicks(dialog.ValueEdit(), QString::fromLatin1(c.Typed));
            }
            dialog.OkButton()->click();
            left = dialog.ValueEdit()->text();
            accepted = dialog.result() == QDialog::Accepted;
            // A refused value leaves the dialog open: the user cancels it.
            return int(accepted ? QDialog::Accepted : QDialog::Rejected);
        });
        FBox->showPopup();
        EXPECT_EQ(prefilled, QString::fromLatin1(c.Prefilled));
        QStringList messages;
        for (const auto& prompt : prompter.Prompts) {
            if (prompt.Kind == TTestPrompter::TPrompt::MessageBox)
                messages.append(prompt.Text);
        }
        if (c.Written) {
            EXPECT_TRUE(accepted);
            EXPECT_EQ(messages, QStringList());
            EXPECT_EQ(FBox->IGetValue(0), QString::fromLatin1(c.Written));
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_EQ(messages, QStringList(QString::fromUtf8(c.Message)));
            // The field keeps what was typed, to be corrected there.
            EXPECT_EQ(left, QString::fromLatin1(c.Typed ? c.Typed : c.Prefilled));
            EXPECT_EQ(FBox->IGetValue(0), QString::fromLatin1(c.Loaded));
        }
    }
}

// Where the user's decimal sign is the point, the comma is the sign the field does not take,
// and the message names the point as the decimal sign.
TEST_F(ConfigComboBoxTest, CustomValueDialogNamesTheDecimalSignOfTheUsersLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TTestPrompter prompter;
    const char* const commaDecimal = "Das Zeichen \",\" wird hier nicht angenommen. Geben Sie den Wert ohne "
                                     "Tausendertrennzeichen und mit \".\" als Dezimalzeichen ein.";
    const char* const commaWhole = "Das Zeichen \",\" wird hier nicht angenommen. Geben Sie eine ganze Zahl "
                                   "ohne Tausendertrennzeichen ein.";
    const struct
    {
        int Prec;
        const char* Typed;
        int CVValue; // the value taken; -1: refused with Message
        const char* Message;
    } cases[] = {
        {1, "1234.5", 12345, nullptr},
        {1, "1,234.5", -1, commaDecimal},
        {0, "1,000", -1, commaWhole},
        {0, "12.5", -1, "Der Wert darf keine Nachkommastellen haben."},
        {2, "0.125", -1, "Der Wert darf höchstens 2 Nachkommastellen haben."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        Fill({}, 0, c.Prec, 0, 0, QStringLiteral("ml"));
        ASSERT_TRUE(FBox->ISetValue(0, QStringLiteral("7")));
        prompter.Prompts.clear();
        prompter.DialogHandlers.push_back(TypeValue(QString::fromLatin1(c.Typed)));
        FBox->showPopup();
        QStringList messages;
        for (const auto& prompt : prompter.Prompts) {
            if (prompt.Kind == TTestPrompter::TPrompt::MessageBox)
                messages.append(prompt.Text);
        }
        EXPECT_EQ(messages, c.Message ? QStringList(QString::fromUtf8(c.Message)) : QStringList());
        EXPECT_EQ(FBox->CVValue(), c.CVValue < 0 ? 7 : c.CVValue);
    }
}

TEST_F(ConfigComboBoxTest, CustomEntryTakesIntegersInsideItsRangeAndShowsTheUnit)
{
    Fill({{"150 ml/min", 150}, {"250 ml/min", 250}}, 2, 1, 0, 500, QStringLiteral("ml/min"));
    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("250")));
    EXPECT_EQ(FBox->ItemIndex(), 1);
    EXPECT_EQ(FBox->DisplayText(), QStringLiteral("250 ml/min"));

    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("123")));
    EXPECT_EQ(FBox->ItemIndex(), 2);
    EXPECT_EQ(FBox->CVValue(), 123);
    EXPECT_EQ(FBox->DisplayText(), QStringLiteral("12,3 ml/min"));
    EXPECT_EQ(FBox->IGetDisplayText(), QStringLiteral("12,3 ml/min"));
    EXPECT_EQ(FBox->IGetValue(0), QStringLiteral("123"));
    EXPECT_TRUE(FBox->IIsValueAvailable());

    // Outside the range, not a number, empty: no selection and refused. The custom
    // entry's own empty value text is never matched.
    for (const char* text : {"600", "-1", "abc", ""}) {
        FBox->ISetValue(0, QStringLiteral("123"));
        EXPECT_FALSE(FBox->ISetValue(0, QString::fromLatin1(text))) << text;
        EXPECT_EQ(FBox->ItemIndex(), -1) << text;
        EXPECT_EQ(FBox->DisplayText(), QString()) << text;
        EXPECT_EQ(FBox->IGetValue(0), QString()) << text;
    }

    // Without a custom entry only the options' values are taken.
    Fill({{"Ja", 1}, {"Nein", 0}});
    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("0")));
    EXPECT_EQ(FBox->ItemIndex(), 1);
    EXPECT_FALSE(FBox->ISetValue(0, QStringLiteral("2")));
    EXPECT_EQ(FBox->ItemIndex(), -1);
}

TEST_F(ConfigComboBoxTest, SetValueHandlerMayTakeOverTheSelection)
{
    Fill({{"Ja", 1}, {"Nein", 0}});
    QString seen;
    FBox->OnSetValue = [&](QObject*, QString& AValue, bool& ADefaultSelect) {
        seen = AValue;
        ADefaultSelect = AValue != QStringLiteral("7");
        if (AValue == QStringLiteral("9"))
            AValue = QStringLiteral("1");
    };
    FBox->OnGetValue = [](QObject*, QString& AValue) { AValue += QStringLiteral("!"); };
    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("7")));
    EXPECT_EQ(FBox->ItemIndex(), -1);
    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("9")));
    EXPECT_EQ(seen, QStringLiteral("9"));
    EXPECT_EQ(FBox->ItemIndex(), 0);
    EXPECT_EQ(FBox->IGetValue(0), QStringLiteral("1!"));
}

TEST_F(ConfigComboBoxTest, ModifiedFiresOncePerChangeOfTheShownValue)
{
    Fill({{"150", 150}, {"250", 250}}, 2, 0, 50, 5000, QStringLiteral("ml/min"));
    // A load that selects another entry: once.
    FBox->ISetValue(0, QStringLiteral("250"));
    EXPECT_EQ(FModifiedCount, 1);
    EXPECT_TRUE(FBox->IIsModified());
    // The same value again: not at all.
    FBox->ISetModified(false);
    FBox->ISetValue(0, QStringLiteral("250"));
    EXPECT_EQ(FModifiedCount, 1);
    EXPECT_FALSE(FBox->IIsModified());
    // Into the custom entry with a new custom value: once, not once per step.
    FBox->ISetValue(0, QStringLiteral("333"));
    EXPECT_EQ(FModifiedCount, 2);
    // Another custom value while the custom entry stays selected: once.
    FBox->ISetValue(0, QStringLiteral("334"));
    EXPECT_EQ(FModifiedCount, 3);
    FBox->ISetValue(0, QStringLiteral("334"));
    EXPECT_EQ(FModifiedCount, 3);
    // A custom value that changes while another entry is shown changes nothing shown.
    FBox->ISetValue(0, QStringLiteral("150"));
    EXPECT_EQ(FModifiedCount, 4);
    int cvChanges = 0;
    FBox->OnCVValueChanged = [&](QObject*) { ++cvChanges; };
    FBox->SetCVValue(99999); // limited to 5000
    EXPECT_EQ(FBox->CVValue(), 5000);
    EXPECT_EQ(cvChanges, 1);
    EXPECT_EQ(FModifiedCount, 4);
    // Clearing a selection is a change.
    FBox->IClearValue(0);
    EXPECT_EQ(FModifiedCount, 5);
    FBox->IClearValue(0);
    EXPECT_EQ(FModifiedCount, 5);
}

TEST_F(ConfigComboBoxTest, ValueIsAvailableOnlyWhenEnabledSelectedAndWithID)
{
    Fill({{"Ja", 1}, {"Nein", 0}});
    EXPECT_FALSE(FBox->IIsValueAvailable());
    FBox->ISetValue(0, QStringLiteral("1"));
    EXPECT_TRUE(FBox->IIsValueAvailable());
    FBox->SetEnabled(false);
    EXPECT_FALSE(FBox->IIsValueAvailable());
    FBox->SetEnabled(true);
    FBox->SetValueID(0);
    EXPECT_FALSE(FBox->IIsValueAvailable());
    EXPECT_EQ(FBox->IItemCount(), 1);
    FBox->SetValueID(42);
    EXPECT_EQ(FBox->IGetID(0), 42);
    EXPECT_EQ(FBox->IGetDisplayLabel(), QStringLiteral("Düsendurchfluss"));
}

TEST_F(ConfigComboBoxTest, UserChoosingTheCustomEntryTypesAValue)
{
    TTestPrompter prompter;
    Fill({{"150", 150}, {"250", 250}}, 2, 1, 50, 5000, QStringLiteral("ml/min"));
    FBox->ISetValue(0, QStringLiteral("250"));
    FBox->ISetModified(false);
    FModifiedCount = 0;

    // Confirmed: the typed value, in units of 10^-prec, becomes the custom value.
    QString caption;
    prompter.DialogHandlers.push_back(TypeValue(QStringLiteral("12,3"), &caption));
    QTest::keyClick(FBox.get(), Qt::Key_Down);
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Caption, QStringLiteral("Wert einstellen"));
    EXPECT_EQ(caption, QStringLiteral("Düsendurchfluss in ml/min (5,0 bis 500,0):"));
    EXPECT_EQ(FBox->ItemIndex(), 2);
    EXPECT_EQ(FBox->CVValue(), 123);
    EXPECT_EQ(FBox->DisplayText(), QStringLiteral("12,3 ml/min"));
    EXPECT_EQ(FModifiedCount, 1);

    // Cancelled: the previous selection returns and nothing counts as changed.
    FBox->ISetValue(0, QStringLiteral("250"));
    FBox->ISetModified(false);
    FModifiedCount = 0;
    prompter.DialogHandlers.push_back([](QDialog&) { return int(QDialog::Rejected); });
    QTest::keyClick(FBox.get(), Qt::Key_Down);
    EXPECT_EQ(prompter.Prompts.size(), 2u);
    EXPECT_EQ(FBox->ItemIndex(), 1);
    EXPECT_EQ(FBox->CVValue(), 123);
    EXPECT_FALSE(FBox->IIsModified());
    EXPECT_EQ(FModifiedCount, 0);

    // An ordinary entry chosen by the user opens no dialog and is a change.
    QTest::keyClick(FBox.get(), Qt::Key_Up);
    EXPECT_EQ(prompter.Prompts.size(), 2u);
    EXPECT_EQ(FBox->ItemIndex(), 0);
    EXPECT_EQ(FModifiedCount, 1);
}

TEST_F(ConfigComboBoxTest, ValueDialogCropsToTheLimitsAndHasNoneWhenBothAreZero)
{
    TTestPrompter prompter;
    Fill({}, 0, 2, -500, 500, QString());
    QString caption;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
        caption = dialog.CaptionLabel()->text();
        EXPECT_EQ(dialog.ValueEdit()->text(), QStringLiteral("0,00"));
        EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("Ok"));
        EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Abbrechen"));
        dialog.ValueEdit()->selectAll();
        QTest::keyClicks(dialog.ValueEdit(), QStringLiteral("7,00")); // cropped to 5
        dialog.OkButton()->click();
        EXPECT_EQ(dialog.ValueEdit()->text(), QStringLiteral("5,00"));
        return dialog.result();
    });
    // A box whose only entry is the custom entry edits the value in place of opening
    // its list.
    FBox->showPopup();
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(caption, QStringLiteral("Düsendurchfluss (-5,00 bis 5,00):"));
    EXPECT_FALSE(FBox->view()->isVisible());
    EXPECT_EQ(FBox->ItemIndex(), 0);
    EXPECT_EQ(FBox->CVValue(), 500);
    EXPECT_EQ(FModifiedCount, 1);

    // Both limits 0: no limits, any integer becomes the custom value.
    Fill({}, 0, 0, 0, 0, QStringLiteral("mbar"));
    EXPECT_TRUE(FBox->ISetValue(0, QStringLiteral("-123456")));
    EXPECT_EQ(FBox->DisplayText(), QStringLiteral("-123456 mbar"));
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
        caption = dialog.CaptionLabel()->text();
        EXPECT_EQ(dialog.ValueEdit()->text(), QStringLiteral("-123456"));
        dialog.ValueEdit()->selectAll();
        QTest::keyClicks(dialog.ValueEdit(), QStringLiteral("2000000"));
        dialog.OkButton()->click();
        return dialog.result();
    });
    FBox->showPopup();
    EXPECT_EQ(caption, QStringLiteral("Düsendurchfluss in mbar:"));
    EXPECT_EQ(FBox->CVValue(), 2000000);
}

// Limits that no device value of the setting reaches: the caption names the limits, not a
// range that holds nothing; the value shown is confirmed without a change, and anything
// typed is refused because no value can be set.
TEST_F(ConfigComboBoxTest, ValueDialogWithLimitsBeyondTheDeviceValueNamesTheLimits)
{
    TTestPrompter prompter;
    Fill({}, 0, 0, 300, 400, QStringLiteral("ml"));
    FBox->SetValueSize(1);
    FBox->SetValueSigned(false);
    ASSERT_TRUE(FBox->ISetValue(0, QStringLiteral("300")));
    FBox->ISetModified(false);
    FModifiedCount = 0;
    QString caption;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
        caption = dialog.CaptionLabel()->text();
        dialog.OkButton()->click();
        return dialog.result();
    });
    FBox->showPopup();
    EXPECT_EQ(caption, QStringLiteral("Düsendurchfluss in ml (300 bis 400):"));
    ASSERT_EQ(prompter.Prompts.size(), 1u); // the dialog, no message
    EXPECT_EQ(FBox->CVValue(), 300);
    EXPECT_EQ(FModifiedCount, 0);

    // Typed with Enter, the value is refused and the dialog stays open.
    bool open = false;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.ValueEdit()->selectAll();
        QTest::keyClicks(dialog.ValueEdit(), QStringLiteral("350"));
        QTest::keyClick(dialog.ValueEdit(), Qt::Key_Return);
        open = dialog.isVisible() && dialog.result() != QDialog::Accepted;
        return int(QDialog::Rejected);
    });
    FBox->showPopup();
    EXPECT_TRUE(open);
    ASSERT_EQ(prompter.Prompts.size(), 3u);
    EXPECT_EQ(
        prompter.Prompts[2].Text,
        QStringLiteral("Für diese Einstellung kann kein Wert eingestellt werden: Die Grenzen 300 bis 400 "
                       "liegen außerhalb dessen, was das Gerät speichern kann (0 bis 255)."));
    EXPECT_EQ(FBox->CVValue(), 300);
    EXPECT_EQ(FModifiedCount, 0);
}

// What the user types into the custom value dialog is taken whole: a number beyond a limit
// ends at that limit (never as a third value with a keystroke lost), one inside as typed.
TEST_F(ConfigComboBoxTest, ValueDialogTakesWhatIsTypedAndCropsItToTheLimits)
{
    TTestPrompter prompter;
    const struct
    {
        const char* Typed;
        Qt::Key Confirm; // Enter in the field, or Tab out of it before Ok
        int CVValue;
        const char* Shown;
    } cases[] = {
        {"99", Qt::Key_Return, 600, "60,0 s"},  {"99", Qt::Key_Tab, 600, "60,0 s"},
        {"605", Qt::Key_Return, 600, "60,0 s"}, {"7,5", Qt::Key_Return, 75, "7,5 s"},
        {"12", Qt::Key_Tab, 120, "12,0 s"},     {"0", Qt::Key_Return, 1, "0,1 s"},
        {"-3", Qt::Key_Return, 1, "0,1 s"},     {"60", Qt::Key_Return, 600, "60,0 s"},
    };
    for (const auto& c : cases) {
        Fill({}, 0, 1, 1, 600, QStringLiteral("s"));
        FBox->EditLabel()->SetCaption(QStringLiteral("Dosierintervall"));
        prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
            EXPECT_EQ(dialog.CaptionLabel()->text(), QStringLiteral("Dosierintervall in s (0,1 bis 60,0):"));
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            dialog.activateWindow();
            dialog.ValueEdit()->setFocus();
            dialog.ValueEdit()->selectAll();
            QTest::keyClicks(dialog.ValueEdit(), QString::fromUtf8(c.Typed));
            if (c.Confirm == Qt::Key_Tab) {
                dialog.OkButton()->setFocus(); // the field is left as a click on Ok leaves it
                dialog.OkButton()->click();
            } else {
                QTest::keyClick(dialog.ValueEdit(), c.Confirm);
            }
            return dialog.result();
        });
        FBox->showPopup();
        EXPECT_EQ(FBox->ItemIndex(), 0) << c.Typed;
        EXPECT_EQ(FBox->CVValue(), c.CVValue) << c.Typed;
        EXPECT_EQ(FBox->DisplayText(), QString::fromUtf8(c.Shown)) << c.Typed;
    }
}

TEST_F(ConfigComboBoxTest, ClosedBoxPaintsTheCustomValueWithItsUnit)
{
    // What the closed box paints equals a plain box showing the display text; the open
    // list keeps the entry's own text.
    Fill({{"150 ml/min", 150}}, 1, 1, 0, 500, QStringLiteral("ml/min"));
    FBox->ISetValue(0, QStringLiteral("123"));
    FBox->resize(220, FBox->sizeHint().height());
    QComboBox reference(&FParent);
    reference.addItem(QStringLiteral("12,3 ml/min"));
    reference.resize(FBox->size());
    QComboBox other(&FParent);
    other.addItem(QStringLiteral("Anderer Wert..."));
    other.resize(FBox->size());
    const QImage painted = FBox->grab().toImage();
    EXPECT_EQ(painted, reference.grab().toImage());
    EXPECT_NE(painted, other.grab().toImage());
    EXPECT_EQ(FBox->itemText(1), QStringLiteral("Anderer Wert..."));
}

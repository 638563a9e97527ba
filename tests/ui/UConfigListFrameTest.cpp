// The fill-level list frame and its entry editor: loading and saving the 16 device
// parameters, the natural order of the entries, the limit of 15 entries, the editing
// commands (each a change of the page), and the resistance read from the simulated device.
#include "UConfigListFrame.h"
#include "ConnectionTestSupport.h"
#include "TestPrompter.h"
#include "UConfigListEditor.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

using TEntries = QList<QPair<int, int>>;

class ConfigListTest : public TConnectionTest
{
protected:
    void SetUp() override
    {
        TConnectionTest::SetUp();
        FEditor = std::make_unique<TConfigListEditor>(*FUSB);
        FFrame = std::make_unique<TConfigListFrame>();
        FFrame->SetEditor(FEditor.get());
        FFrame->SetValueID(80);
        FFrame->SetCaption(QStringLiteral("Füllstandskennlinie"));
    }
    void TearDown() override
    {
        FFrame.reset();
        FEditor.reset();
        TConnectionTest::TearDown();
    }

    // Loads items 0 to 15 as the device GUI does.
    void Load(const QStringList& AValues)
    {
        for (int i = 0; i < AValues.size(); ++i)
            FFrame->ISetValue(i, AValues[i]);
    }
    QStringList Save()
    {
        QStringList result;
        for (int i = 0; i < FFrame->IItemCount(); ++i)
            result.append(FFrame->IGetValue(i));
        return result;
    }
    // Answers the editor: checks what it starts with, types the values, confirms or not.
    void AnswerEditor(int AFillLevel, int AResistance, bool AOk = true, int AStartFill = -1,
                      int AStartRes = -1)
    {
        FPrompter.DialogHandlers.push_back([=, this](QDialog& ADialog) {
            EXPECT_EQ(&ADialog, FEditor.get());
            if (AStartFill >= 0) {
                EXPECT_EQ(FEditor->FillLevel(), AStartFill);
                EXPECT_EQ(FEditor->Resistance(), AStartRes);
            }
            FEditor->FillLevelEdit()->setValue(AFillLevel);
            FEditor->ResistanceEdit()->setValue(AResistance);
            return int(AOk ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    void Select(int ARow)
    {
        QTreeWidgetItem* item = FFrame->EntryList()->topLevelItem(ARow);
        FFrame->EntryList()->setCurrentItem(item);
        item->setSelected(true);
    }

    TTestPrompter FPrompter;
    std::unique_ptr<TConfigListEditor> FEditor;
    std::unique_ptr<TConfigListFrame> FFrame;
};

QStringList Padded(QStringList AValues)
{
    while (AValues.size() < 16)
        AValues.append(QStringLiteral("0"));
    return AValues;
}

} // namespace

TEST_F(ConfigListTest, LoadsAndSavesTheCountAndThePackedEntries)
{
    EXPECT_EQ(FFrame->IItemCount(), 16);
    EXPECT_EQ(FFrame->IGetID(0), 80);
    EXPECT_EQ(FFrame->IGetID(15), 95);
    EXPECT_EQ(FFrame->IGetDisplayLabel(), QStringLiteral("Füllstandskennlinie"));
    EXPECT_EQ(FFrame->IGetDisplayText(), QString());

    // Items beyond the count are ignored, even when they are not 0; the stored order
    // stays.
    Load({"2", "65537", "327690", "131075", "7"});
    EXPECT_EQ(FFrame->Entries(), (TEntries{{1, 1}, {10, 5}}));
    EXPECT_EQ(Save(), Padded({"2", "65537", "327690"}));
    EXPECT_TRUE(FFrame->IIsValueAvailable());

    // Packed values are unsigned 32-bit: resistances above 32767 load, and a value handed
    // over as signed gives the same bits.
    Load({"3", "4294967295", "2621440005", "-1"});
    EXPECT_EQ(FFrame->Entries(), (TEntries{{65535, 65535}, {5, 40000}, {65535, 65535}}));
    EXPECT_EQ(Save(), Padded({"3", "4294967295", "2621440005", "4294967295"}));

    // The empty text changes nothing and is refused; a text that is no number raises.
    EXPECT_FALSE(FFrame->ISetValue(0, QString()));
    EXPECT_EQ(FFrame->Entries().size(), 3);
    EXPECT_THROW(FFrame->ISetValue(0, QStringLiteral("zwei")), EConvertError);
    EXPECT_THROW(FFrame->ISetValue(1, QStringLiteral("4294967296")), EConvertError);

    // An empty list is not saved or written.
    Load({"0"});
    EXPECT_FALSE(FFrame->IIsValueAvailable());
    EXPECT_EQ(Save(), Padded({"0"}));
    Load({"1", "65537"});
    FFrame->IClearValue(0);
    EXPECT_TRUE(FFrame->Entries().isEmpty());
    Load({"1", "65537"});
    FFrame->SetValueID(0);
    EXPECT_FALSE(FFrame->IIsValueAvailable());
}

// Whether the list is saved and written depends on the frame alone: a window disabled
// around it (while the wait dialog shows) does not keep it from the device; a frame
// disabled itself is left out.
TEST_F(ConfigListTest, AvailabilityIsTheFramesOwn)
{
    QWidget window;
    FFrame->setParent(&window);
    Load({"1", "65537"});
    window.setEnabled(false);
    EXPECT_TRUE(FFrame->IIsValueAvailable());
    window.setEnabled(true);
    FFrame->setEnabled(false);
    EXPECT_FALSE(FFrame->IIsValueAvailable());
    FFrame->setParent(nullptr);
}

TEST_F(ConfigListTest, AddedEntriesAreSortedNaturallyAndSavedInThatOrder)
{
    AnswerEditor(100, 250);
    FFrame->AddButton()->click();
    AnswerEditor(20, 80);
    FFrame->AddButton()->click();
    EXPECT_EQ(FFrame->Entries(), (TEntries{{20, 80}, {100, 250}}));
    EXPECT_EQ(Save(), Padded({"2", "5242900", "16384100"}));
    AnswerEditor(9, 1);
    FFrame->AddButton()->click();
    AnswerEditor(10, 2, false); // cancelled: nothing added
    FFrame->AddButton()->click();
    EXPECT_EQ(FFrame->Entries(), (TEntries{{9, 1}, {20, 80}, {100, 250}}));
    ASSERT_EQ(FPrompter.Prompts.size(), 4u);
    EXPECT_EQ(FPrompter.Prompts[0].Caption, QStringLiteral("Eintragseditor"));
    // The editor starts from 0 for a new entry.
    AnswerEditor(10, 3, true, 0, 0);
    FEditor->SetFillLevel(55);
    FFrame->AddButton()->click();
    EXPECT_EQ(FFrame->Entries(), (TEntries{{9, 1}, {10, 3}, {20, 80}, {100, 250}}));
    // An entry the user added is a change of the page; a cancelled editor is none.
    EXPECT_TRUE(FFrame->IIsModified());
    FFrame->ISetModified(false);
    AnswerEditor(11, 4, false);
    FFrame->AddButton()->click();
    EXPECT_FALSE(FFrame->IIsModified());
}

TEST_F(ConfigListTest, EditAndDeleteWorkOnTheSelectedEntry)
{
    Load({"3", "65636", "655370", "983140"}); // (100, 1), (10, 10), (100, 15)
    EXPECT_FALSE(FFrame->EditButton()->isEnabled());
    EXPECT_FALSE(FFrame->DeleteButton()->isEnabled());
    FFrame->EditButton()->click();
    EXPECT_TRUE(FPrompter.Prompts.empty());

    Select(0);
    EXPECT_TRUE(FFrame->EditButton()->isEnabled());
    EXPECT_TRUE(FFrame->DeleteButton()->isEnabled());
    EXPECT_FALSE(FFrame->IIsModified());
    AnswerEditor(9, 2, true, 100, 1);
    FFrame->EditButton()->click();
    EXPECT_EQ(FFrame->Entries(), (TEntries{{9, 2}, {10, 10}, {100, 15}}));
    // An edited entry is a change of the page; a cancelled editor is none.
    EXPECT_TRUE(FFrame->IIsModified());
    FFrame->ISetModified(false);

    // A double click edits as well; a cancelled editor changes nothing.
    QTreeWidgetItem* last = FFrame->EntryList()->topLevelItem(2);
    Select(2);
    AnswerEditor(1, 1, false, 100, 15);
    emit FFrame->EntryList()->itemDoubleClicked(last, 0);
    EXPECT_EQ(FPrompter.Prompts.size(), 2u);
    EXPECT_EQ(FFrame->Entries(), (TEntries{{9, 2}, {10, 10}, {100, 15}}));
    EXPECT_FALSE(FFrame->IIsModified());

    FFrame->DeleteButton()->click();
    EXPECT_EQ(FFrame->Entries(), (TEntries{{9, 2}, {10, 10}}));
    EXPECT_TRUE(FFrame->IIsModified());
    FFrame->EntryList()->clearSelection();
    EXPECT_FALSE(FFrame->DeleteButton()->isEnabled());
}

// Only a confirmed entry with another fill level or resistance changes the list; an entry
// confirmed as it was changes nothing, as a cancelled editor does not.
TEST_F(ConfigListTest, AnEntryConfirmedUnchangedIsNoChange)
{
    const struct
    {
        int FillLevel;
        int Resistance;
        bool Ok;
        bool Modified;
        TEntries After;
    } cases[] = {
        {100, 15, true, false, {{10, 10}, {100, 15}}}, {100, 15, false, false, {{10, 10}, {100, 15}}},
        {9, 15, true, true, {{9, 15}, {10, 10}}},      {100, 16, true, true, {{10, 10}, {100, 16}}},
        {9, 16, false, false, {{10, 10}, {100, 15}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.FillLevel << " l, " << c.Resistance << " Ohm, ok " << c.Ok);
        Load({"2", "655370", "983140"}); // (10, 10), (100, 15)
        Select(1);
        AnswerEditor(c.FillLevel, c.Resistance, c.Ok, 100, 15);
        FFrame->EditButton()->click();
        EXPECT_EQ(FFrame->Entries(), c.After);
        EXPECT_EQ(FFrame->IIsModified(), c.Modified);
        FFrame->ISetModified(false);
    }
}

// An entry beyond the ranges a user types in (a device's list holds up to 65535 in each
// half) opens as it is, and Ok without a change keeps it and changes nothing; the next new
// entry starts in the usual ranges again.
TEST_F(ConfigListTest, AnEntryBeyondTheEditorsRangesKeepsItsValues)
{
    Load({"1", QString::number(60000 + (2000 << 16))});
    Select(0);
    FPrompter.DialogHandlers.push_back([this](QDialog&) {
        EXPECT_EQ(FEditor->FillLevel(), 60000);
        EXPECT_EQ(FEditor->Resistance(), 2000);
        return int(QDialog::Accepted);
    });
    FFrame->EditButton()->click();
    EXPECT_EQ(FFrame->Entries(), (TEntries{{60000, 2000}}));
    EXPECT_FALSE(FFrame->IIsModified());

    FPrompter.DialogHandlers.push_back([this](QDialog&) {
        EXPECT_EQ(FEditor->FillLevelEdit()->maximum(), 50000);
        EXPECT_EQ(FEditor->ResistanceEdit()->maximum(), 1000);
        return int(QDialog::Rejected);
    });
    FFrame->AddButton()->click();
}

// A list's values are device values of its size and signedness. An entry of an 8-byte list
// reads like any 8-byte value: exactly, in either signedness, and is given back as the
// same bits in the list's own; one that holds more than a pair of 16-bit halves shows its
// whole value. A 4-byte signed list gives its entries back as the signed numbers its device
// reads. What the list's size cannot hold raises the conversion error.
TEST_F(ConfigListTest, EntriesAreValuesOfTheListsSizeAndSignedness)
{
    const struct
    {
        int Size;
        bool Signed;
        const char* Loaded;
        const char* Saved;
        const char* FillLevel; // as shown
        const char* Resistance;
    } cases[] = {
        {8, false, "18446744073709551615", "18446744073709551615", "18446744073709551615", ""},
        {8, false, "-1", "18446744073709551615", "18446744073709551615", ""},
        {8, true, "-1", "-1", "-1", ""},
        {8, true, "18446744073709551615", "-1", "-1", ""},
        {8, false, "9007199254740991", "9007199254740991", "9007199254740991", ""},
        {8, false, "9007199254740993", "9007199254740993", "9007199254740993", ""},
        {8, true, "9007199254740993", "9007199254740993", "9007199254740993", ""},
        {8, false, "9223372036854775807", "9223372036854775807", "9223372036854775807", ""},
        {8, false, "9223372036854775809", "9223372036854775809", "9223372036854775809", ""},
        {8, true, "9223372036854775809", "-9223372036854775807", "-9223372036854775807", ""},
        {8, true, "-9223372036854775808", "-9223372036854775808", "-9223372036854775808", ""},
        {8, false, "-9223372036854775808", "9223372036854775808", "9223372036854775808", ""},
        {8, false, "4294967296", "4294967296", "4294967296", ""},
        {8, false, "4294967295", "4294967295", "65535", "65535"},
        {8, true, "327690", "327690", "10", "5"},
        {4, true, "-1", "-1", "65535", "65535"},
        {4, true, "2621440005", "-1673527291", "5", "40000"},
        {4, false, "-1", "4294967295", "65535", "65535"},
        {2, false, "2621440005", "2621440005", "5", "40000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size << (c.Signed ? " signed " : " unsigned ") << c.Loaded);
        FFrame->SetValueSize(c.Size);
        FFrame->SetValueSigned(c.Signed);
        Load({"2", "655370", QString::fromLatin1(c.Loaded)});
        EXPECT_EQ(Save(), Padded({"2", "655370", QString::fromLatin1(c.Saved)}));
        QTreeWidgetItem* item = FFrame->EntryList()->topLevelItem(1);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(0), QString::fromLatin1(c.FillLevel));
        EXPECT_EQ(item->text(1), QString::fromLatin1(c.Resistance));
        // A whole value takes the row, so that it shows in full.
        EXPECT_EQ(item->isFirstColumnSpanned(), *c.Resistance == 0);
        EXPECT_TRUE(FFrame->IIsValueAvailable());
    }

    const struct
    {
        int Size;
        const char* Value;
    } refused[] = {
        {8, "18446744073709551616"}, {8, "-9223372036854775809"}, {8, "zwei"},
        {4, "4294967296"},           {4, "-2147483649"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << c.Size << " " << c.Value);
        FFrame->SetValueSize(c.Size);
        FFrame->SetValueSigned(false);
        EXPECT_THROW(Load({"1", QString::fromLatin1(c.Value)}), EConvertError);
        EXPECT_THROW(FFrame->ISetValue(0, QString::fromLatin1(c.Value)), EConvertError);
    }
}

// An entry that holds more than a pair keeps its whole value while the editor confirms it
// unchanged; a changed entry is the pair the user set.
TEST_F(ConfigListTest, AWholeValueStaysUntilTheUserSetsAPair)
{
    FFrame->SetValueSize(8);
    Load({"2", "4294967306", "18446744073709551615"}); // 2^32 + 10, 2^64 - 1
    EXPECT_EQ(FFrame->Entries(), (TEntries{{10, 0}, {65535, 65535}}));
    Select(1);
    AnswerEditor(65535, 65535, true, 65535, 65535);
    FFrame->EditButton()->click();
    EXPECT_FALSE(FFrame->IIsModified());
    EXPECT_EQ(Save(), Padded({"2", "4294967306", "18446744073709551615"}));

    // The natural order takes a number beyond 32 bits as 0.
    Select(0);
    AnswerEditor(10, 5, true, 10, 0);
    FFrame->EditButton()->click();
    EXPECT_TRUE(FFrame->IIsModified());
    EXPECT_EQ(Save(), Padded({"2", "18446744073709551615", "327690"}));
    EXPECT_EQ(FFrame->EntryList()->topLevelItem(1)->text(0), QStringLiteral("10"));
    EXPECT_EQ(FFrame->EntryList()->topLevelItem(1)->text(1), QStringLiteral("5"));
    EXPECT_TRUE(FFrame->EntryList()->topLevelItem(0)->isFirstColumnSpanned());
    EXPECT_FALSE(FFrame->EntryList()->topLevelItem(1)->isFirstColumnSpanned());
}

// A load that gives fewer entries than it announced (an entry not read, a value that stops
// the load) leaves a list without a value to save or write, also once the user changed it;
// a load that gives every entry the list can hold, or emptying it, ends that.
TEST_F(ConfigListTest, AListLoadedShortOfItsCountHasNoValue)
{
    QStringList fifteen{"20"};
    for (int i = 1; i <= 15; ++i)
        fifteen.append(QString::number(i));
    const struct
    {
        const char* Name;
        QStringList Values;
        bool Raises;
        bool Incomplete;
    } cases[] = {
        {"an entry not read", {"3", "65537", "", "327690"}, false, true},
        {"an entry that stops the load", {"3", "65537", "zwei", "327690"}, true, true},
        {"entries missing at the end", {"3", "65537"}, false, true},
        {"the whole list", {"3", "65537", "131074", "327690"}, false, false},
        {"more announced than the list holds", fifteen, false, false},
        {"an empty list", {"0"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Raises)
            EXPECT_THROW(Load(c.Values), EConvertError);
        else
            Load(c.Values);
        EXPECT_EQ(FFrame->Incomplete(), c.Incomplete);
        EXPECT_EQ(FFrame->IIsValueAvailable(), !c.Incomplete && c.Values.first() != QLatin1String("0"));
        if (!c.Incomplete)
            continue;
        AnswerEditor(50, 50);
        FFrame->AddButton()->click();
        EXPECT_TRUE(FFrame->IIsModified());
        EXPECT_TRUE(FFrame->Incomplete());
        EXPECT_FALSE(FFrame->IIsValueAvailable());
        FFrame->ISetModified(false);
    }
    Load({"1", "65537"});
    FFrame->SetIncomplete(true);
    EXPECT_FALSE(FFrame->IIsValueAvailable());
    FFrame->IClearValue(0);
    EXPECT_FALSE(FFrame->Incomplete());
}

TEST_F(ConfigListTest, AListHoldsAtMostFifteenEntries)
{
    QStringList values{"20"};
    for (int i = 1; i <= 15; ++i)
        values.append(QString::number(i + (i << 16)));
    Load(values);
    EXPECT_EQ(FFrame->Entries().size(), 15);
    // The count written matches the slots.
    EXPECT_EQ(FFrame->IGetValue(0), QStringLiteral("15"));
    EXPECT_FALSE(FFrame->AddButton()->isEnabled());
    EXPECT_EQ(FFrame->AddButton()->toolTip(),
              QStringLiteral("Die Kennlinie enthält bereits die größtmögliche Anzahl von 15 Einträgen."));
    FFrame->AddButton()->click();
    EXPECT_TRUE(FPrompter.Prompts.empty());
    Select(3);
    FFrame->DeleteButton()->click();
    EXPECT_TRUE(FFrame->AddButton()->isEnabled());
    AnswerEditor(50, 50);
    FFrame->AddButton()->click();
    EXPECT_EQ(FFrame->Entries().size(), 15);
    EXPECT_FALSE(FFrame->AddButton()->isEnabled());
}

TEST_F(ConfigListTest, EditorReadsThePresentResistanceFromTheDevice)
{
    FEditor->show();
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(OSTRANA_SCREENSHOT_DIR));
    EXPECT_TRUE(FEditor->grab().toImage().save(
        QStringLiteral(OSTRANA_SCREENSHOT_DIR "/fill-level-entry-editor.png")));
    FEditor->hide();

    EXPECT_EQ(FEditor->GetResistanceButton()->text(), QStringLiteral("Aktuellen Widerstand ermitteln"));
    // The first read is refused for want of a session; the job resumes after the session
    // start and reads again. The demo device's sensor shows 180 ohms.
    FEditor->GetResistanceButton()->click();
    ASSERT_TRUE(WaitUntil([this] { return FEditor->Resistance() == 180; }));
    EXPECT_EQ(FNewSessions, 1);
    // A value the device cannot give leaves the edit as it is and is reported.
    FDevsim.Control("error 1100 0xE3");
    FEditor->GetResistanceButton()->click();
    ASSERT_TRUE(WaitUntil([this] { return !FMessages.empty(); }));
    EXPECT_EQ(FEditor->Resistance(), 180);
}

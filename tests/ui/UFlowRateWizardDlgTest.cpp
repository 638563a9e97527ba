// The flow-rate wizard: the power per cylinder rounded to even, the row with the smallest
// power not below it, and what happens when no row reaches it or the table is missing.
#include "UFlowRateWizardDlg.h"
#include "ModelTestSupport.h"
#include "TestPrompter.h"

#include <QSpinBox>

namespace {

// Each test gets a fresh FRoot with a core installed and an empty prompter; the wizard reads its
// table from FRoot, and the prompter answers its dialogs.
class FlowRateWizardTest : public ::testing::Test
{
protected:
    void SetUp() override { FRoot.InstallCore(true); }

    // Wraps the rows in the flowrate-table root and writes them to bin/flowrate.xml. A test that
    // never calls this has no table file, and the third test relies on that.
    void WriteTable(const QByteArray& ARows)
    {
        FRoot.WriteFile(QStringLiteral("bin/flowrate.xml"),
                        "<?xml version=\"1.0\"?>\n<flowrate-table>" + ARows + "</flowrate-table>");
    }

    // Answers the wizard with the cylinders and power; AOk confirms.
    void Answer(int ACylinders, int APower, bool AOk = true)
    {
        // Queues one handler for one showing of the wizard. It captures the arguments by value
        // because it runs later, inside Execute. It records the values the wizard opened with
        // before overwriting them.
        FPrompter.DialogHandlers.push_back([=, this](QDialog& ADialog) {
            // The reference dynamic_cast throws std::bad_cast if some other dialog reaches this
            // handler.
            auto& wizard = dynamic_cast<TFlowRateWizardDlg&>(ADialog);
            FShownCylinders = wizard.CylinderSpinEdit()->value();
            FShownPower = wizard.PowerSpinEdit()->value();
            wizard.CylinderSpinEdit()->setValue(ACylinders);
            wizard.PowerSpinEdit()->setValue(APower);
            // The returned code becomes the dialog's result, so Rejected behaves like Cancel.
            return int(AOk ? QDialog::Accepted : QDialog::Rejected);
        });
    }

    TModelTestRoot FRoot;
    TTestPrompter FPrompter;
    int FShownCylinders = 0;
    int FShownPower = 0;
};

} // namespace

TEST_F(FlowRateWizardTest, ProposesTheRowWithTheSmallestPowerNotBelowThePowerPerCylinder)
{
    // The rows are out of order, so the wizard must scan every row instead of stopping at the
    // first row that reaches the power.
    WriteTable("<row><power>20</power><flowrate>220</flowrate></row>"
               "<row><power>30</power><flowrate>320</flowrate></row>"
               "<row><power>25</power><flowrate>270</flowrate></row>"
               "<row><power>25</power><flowrate>999</flowrate></row>" // equal: the first wins
               "<row><power>2</power><flowrate>30</flowrate></row>"
               "<row><power>3</power><flowrate>40</flowrate></row>"
               "<item><power>1</power></item>"                     // no flow rate: skipped
               "<row><power>x</power><flowrate>1</flowrate></row>" // no number: skipped
               "<row><flowrate>5</flowrate></row>");
    TFlowRateWizardDlg wizard;
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Düsendurchfluss berechnen"));
    struct TCase
    {
        int Cylinders, Power, FlowRate;
    };
    // Case {1, 1}: 1 kW per cylinder; the power-1 entry is not a row, so the 2 kW row with flow
    // rate 30 is the smallest not below it.
    const TCase cases[] = {
        {6, 150, 270}, // 25 kW per cylinder
        {4, 10, 30},   // Round(2.5) = 2
        {4, 14, 220},  // Round(3.5) = 4: the 20 kW row
        {1, 1, 30},
    };
    for (const TCase& c : cases) {
        Answer(c.Cylinders, c.Power);
        int flowRate = -1;
        // Execute returns true only when a row was found, and then writes that row's flow rate
        // into its argument.
        EXPECT_TRUE(wizard.Execute(flowRate)) << c.Cylinders << " " << c.Power;
        EXPECT_EQ(flowRate, c.FlowRate) << c.Cylinders << " " << c.Power;
        // Every showing starts from 4 cylinders and 100 kW.
        EXPECT_EQ(FShownCylinders, 4);
        EXPECT_EQ(FShownPower, 100);
    }
    // Exactly one prompt per showing, so no successful case raised a message box.
    EXPECT_EQ(FPrompter.Prompts.size(), 4u);

    // Cancelled: nothing proposed.
    Answer(6, 150, false);
    int flowRate = -1;
    // On Cancel, Execute returns false and leaves the argument at its -1.
    EXPECT_FALSE(wizard.Execute(flowRate));
    EXPECT_EQ(flowRate, -1);
}

TEST_F(FlowRateWizardTest, SaysSoAndProposesNothingWhenNoRowReachesThePower)
{
    // 150 kW over 6 cylinders gives 25 kW, above the largest power of 20 in the table.
    WriteTable("<row><power>10</power><flowrate>120</flowrate></row>"
               "<row><power>20</power><flowrate>220</flowrate></row>");
    TFlowRateWizardDlg wizard;
    Answer(6, 150);
    int flowRate = -1;
    EXPECT_FALSE(wizard.Execute(flowRate));
    EXPECT_EQ(flowRate, -1);
    // The first prompt is the wizard itself; the second is the warning that follows its Ok.
    ASSERT_EQ(FPrompter.Prompts.size(), 2u);
    EXPECT_EQ(FPrompter.Prompts[1].Kind, TTestPrompter::TPrompt::MessageBox);
    EXPECT_EQ(FPrompter.Prompts[1].Type, TQxMsgDlgType::mtWarning);
    EXPECT_EQ(FPrompter.Prompts[1].Text,
              QStringLiteral("Die Durchflusstabelle enthält keinen Wert für eine Motorleistung von 25 kW pro "
                             "Zylinder. Es wird kein Düsendurchfluss übernommen."));
}

TEST_F(FlowRateWizardTest, TableIsLoadedOnceAndAMissingTableRaisesAtOk)
{
    TFlowRateWizardDlg wizard;
    Answer(1, 10);
    int flowRate = -1;
    // No table file exists yet; the dialog is still shown and answered, and the exception comes
    // after Ok.
    EXPECT_THROW(wizard.Execute(flowRate), Exception);
    EXPECT_EQ(flowRate, -1);

    // The same wizard object now loads the table, so the failed load was not kept.
    WriteTable("<row><power>10</power><flowrate>120</flowrate></row>");
    Answer(1, 10);
    EXPECT_TRUE(wizard.Execute(flowRate));
    EXPECT_EQ(flowRate, 120);
    // The table stays as first loaded.
    WriteTable("<row><power>10</power><flowrate>777</flowrate></row>");
    Answer(1, 10);
    EXPECT_TRUE(wizard.Execute(flowRate));
    // The wizard object keeps the table it loaded, so the rewritten file does not change the
    // result.
    EXPECT_EQ(flowRate, 120);
}

/*
 * Tests the live graph line frame: each test loads a live specification from an XML snippet, then
 * builds one frame per graph element. Each frame is tied to a fresh line of a simulated scope. The
 * tests check the range entries and their default, options stored before the frame is built, and
 * how range and colour choices move the line out of the scope's lines and back. Frames live in the
 * fixture, so the references the tests hold stay valid until teardown.
 */
#include "ULiveGraphLineFrame.h"
#include "JvSimScope.h"
#include "LiveToolsTestSupport.h"
#include "UColorBox.h"
#include "UQxComboBox.h"

#include "TestPrompter.h"

#include <QColorDialog>
#include <QGroupBox>

namespace {

class LiveGraphLineFrameTest : public LiveToolsTest
{
protected:
    // A specification whose graph elements are AElements over the fields "p" (precision
    // 0) and "q" (precision 1).
    void Load(const QByteArray& AElements)
    {
        // Field "q" carries prec="1", which is why its numbers show one decimal, as in "Bis 100,0
        // l/h".
        FSpec = LoadBody(R"(<live><data-structure><byte name="p" size="2"/><byte name="q" size="2" prec="1"/>
                            </data-structure><elements>)" +
                         AElements + "</elements></live>");
    }
    TLiveGraphLineFrame& Frame(int AIndex = 0)
    {
        TDeviceSpecLiveElement* element = FSpec->Live()->Elements()[AIndex];
        // Every call adds a line to FScope first; the frame may take it out again, as the hidden
        // case shows when the count stays at 1 after two frames.
        TJvScopeLine* line = FScope.Lines().Add();
        // Each frame is held by a unique_ptr, so growing the vector never moves a frame and
        // earlier references stay usable.
        FFrames.push_back(std::make_unique<TLiveGraphLineFrame>(nullptr, element, line));
        return *FFrames.back();
    }
    static QStringList Entries(const TLiveGraphLineFrame& AFrame)
    {
        QStringList result;
        for (int i = 0; i < AFrame.RangeComboBox()->count(); ++i)
            result.append(AFrame.RangeComboBox()->itemText(i));
        return result;
    }
    // Picks entry AIndex as the user does.
    static void Choose(TLiveGraphLineFrame& AFrame, int AIndex)
    {
        AFrame.RangeComboBox()->setCurrentIndex(AIndex);
        // setCurrentIndex does not emit activated, and the frame reacts to activated, so the test
        // emits it itself, as a user's pick would.
        emit AFrame.RangeComboBox()->activated(AIndex);
    }

    std::unique_ptr<TDeviceSpec> FSpec;
    TJvSimScope FScope;
    std::vector<std::unique_ptr<TLiveGraphLineFrame>> FFrames;
};

TEST_F(LiveGraphLineFrameTest, RangeEntriesAndTheirDefault)
{
    // In "0, 100*,250" the 0 becomes the hiding entry and the star marks 100 as default, so index
    // 1 and range 100 are expected.
    Load(R"(<graph data="p" unit="bar" ranges="0, 100*,250" label="Druck"/>
            <graph data="q" ranges="0,0"/>
            <graph data="q" unit="l/h" max="100"/>
            <graph data="q" unit="l/h" ranges="2.5 &quot;12*&quot;"/>)");
    TLiveGraphLineFrame& first = Frame(0);
    EXPECT_EQ(first.LineGroupBox()->title(), " Linie: Druck ");
    EXPECT_EQ(Entries(first), QStringList({"Nicht anzeigen", "Bis 100 bar", "Bis 250 bar"}));
    EXPECT_EQ(first.RangeComboBox()->Values(), QStringList({"", "100", "250"}));
    EXPECT_EQ(first.RangeComboBox()->ItemIndex(), 1);
    EXPECT_EQ(first.Line()->Range(), 100);
    EXPECT_EQ(first.Line()->Collection(), &FScope.Lines());

    // A single entry that hides the line: the frame keeps the line.
    TLiveGraphLineFrame& hidden = Frame(1);
    EXPECT_EQ(Entries(hidden), QStringList({"Nicht anzeigen"}));
    EXPECT_EQ(hidden.Line()->Range(), 0);
    EXPECT_EQ(hidden.Line()->Collection(), nullptr);
    EXPECT_EQ(FScope.Lines().Count(), 1);

    // Without ranges: hidden and the maximum, the last selected. The field's precision
    // formats the numbers.
    TLiveGraphLineFrame& byMax = Frame(2);
    EXPECT_EQ(Entries(byMax), QStringList({"Nicht anzeigen", "Bis 100,0 l/h"}));
    EXPECT_EQ(byMax.RangeComboBox()->ItemIndex(), 1);
    EXPECT_EQ(byMax.Line()->Range(), 100);

    // Space-separated, quoted ranges with no 0 give no hiding entry; the starred 12 is index 1.
    TLiveGraphLineFrame& quoted = Frame(3);
    EXPECT_EQ(Entries(quoted), QStringList({"Bis 2,5 l/h", "Bis 12,0 l/h"}));
    EXPECT_EQ(quoted.RangeComboBox()->ItemIndex(), 1);
    EXPECT_EQ(quoted.Line()->Range(), 12);
}

TEST_F(LiveGraphLineFrameTest, ChoicesAreStoredAndMoveTheLineOutOfTheGraphAndBack)
{
    Load(R"(<graph data="p" unit="bar" ranges="0,100,250" color="Red"/><graph data="q"/>)");
    TSpecGUIOptions& view = *FSpec->GUIOptions();
    // Index 7 is beyond the three entries, so the frame shows the last one while the stored 7
    // stays untouched.
    view.WriteInteger("live.graph.p.range", 7);
    view.WriteColor("live.graph.p.color", clBlue);
    TLiveGraphLineFrame& frame = Frame(0);
    TLiveGraphLineFrame& other = Frame(1);
    // A stored index beyond the entries selects the last one; the stored colour wins.
    EXPECT_EQ(frame.RangeComboBox()->ItemIndex(), 2);
    EXPECT_EQ(frame.Line()->Range(), 250);
    EXPECT_EQ(frame.Line()->Color(), clBlue);
    EXPECT_EQ(frame.ColorBox()->Selected(), clBlue);
    EXPECT_EQ(view.ReadInteger("live.graph.p.range", -1), 7);

    TJvScopeLine* line = frame.Line();
    Choose(frame, 0);
    EXPECT_EQ(line->Collection(), nullptr);
    EXPECT_EQ(FScope.Lines().Count(), 1);
    EXPECT_EQ(view.ReadInteger("live.graph.p.range", -1), 0);
    // Back in the graph, the line sits at index 1, after the line of the other frame.
    Choose(frame, 1);
    EXPECT_EQ(FScope.Lines().IndexOf(line), 1);
    EXPECT_EQ(line->Range(), 100);
    EXPECT_EQ(view.ReadInteger("live.graph.p.range", -1), 1);
    // The second element names no colour, so its line is black.
    EXPECT_EQ(other.Line()->Color(), clBlack);

    // A colour of the list, then one of the user's own through the colour dialog.
    frame.ColorBox()->setCurrentIndex(frame.ColorBox()->findText("Gelb"));
    emit frame.ColorBox()->activated(frame.ColorBox()->currentIndex());
    EXPECT_EQ(line->Color(), clYellow);
    EXPECT_EQ(view.ReadColor("live.graph.p.color", 0), clYellow);
    TTestPrompter prompter;
    prompter.DialogHandlers.push_back([](QDialog& ADialog) {
        static_cast<QColorDialog&>(ADialog).setCurrentColor(QColor(1, 2, 3));
        return int(QDialog::Accepted);
    });
    frame.ColorBox()->setCurrentIndex(0);
    emit frame.ColorBox()->activated(0);
    // QColor(1, 2, 3) comes back as 0x030201: red sits in the low byte.
    EXPECT_EQ(line->Color(), 0x030201);
    EXPECT_EQ(frame.ColorBox()->CustomColor(), 0x030201);
    // A cancelled dialog keeps the colour.
    frame.ColorBox()->setCurrentIndex(0);
    emit frame.ColorBox()->activated(0);
    EXPECT_EQ(line->Color(), 0x030201);
    EXPECT_EQ(frame.ColorBox()->currentIndex(), 0);
}

} // namespace

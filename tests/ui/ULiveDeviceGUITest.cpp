/*
 * Tests the live device page. A fixture loads an XML specification, builds and shows a
 * TLiveDeviceGUIFrame, finds list rows by exact label, reads their value text or grabs their drawn
 * value cell. Each test feeds bytes through TLiveDataRecord::Update and RefreshLiveData, then
 * checks list texts, trace positions, drawn colours, band arithmetic or the layout of the options
 * column. The last test gets its records from a simulated device through the connection's
 * scheduler. The frame is built from FSpec.get(), and FPage, declared after FSpec, is destroyed
 * before it.
 */
#include "ULiveDeviceGUI.h"
#include "JvSimScope.h"
#include "LiveToolsTestSupport.h"
#include "ULiveGraphLineFrame.h"
#include "UQxComboBox.h"
#include "USchedulerJob.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTreeWidget>

#include <cmath>

namespace {

// A specification of every element type over a small record: "v" (2 bytes, precision 1),
// "b" (1 byte), "s" (1 byte, precision 1) and "g" (1 byte).
const QByteArray kBody = R"(<live graph-style="overlap">
    <data-structure><byte name="v" size="2" prec="1"/><byte name="b"/><byte name="s" prec="1"/>
      <byte name="g"/></data-structure>
    <element-groups><group name="one" label="Eins"/><group name="empty" label="Leer"/>
      <group name="two" label="Zwei"/></element-groups>
    <elements>
      <number data="v" group="two" unit="bar" label="Wert"/>
      <bool data="b" group="one" style="error" label="Lampe"/>
      <status data="s" group="one" label="Zustand">
        <option values="2" label="Zwei" style="error"/><option values="3" label="Drei" style="warning"/>
        <option values="4" label="Vier" style="info"/></status>
      <gauge data="g" group="nowhere" min="0" max="200" label="Anzeige"/>
      <gauge data="g" min="50" max="50" label="Leeranzeige"/>
      <graph data="v" ranges="0,100*" label="Kurve"/>
      <graph data="g" ranges="0*,50" label="Versteckt"/>
      <graph data="b" ranges="10" label="Lampe"/>
      <unknown data="v" label="Nichts"/>
      <time data="g" group="two" label="Zeit"/>
    </elements></live>)";

// Lays out five bytes in the order of kBody's data structure: v little-endian in two bytes, then
// b, s and g one byte each. Example: Record(1234, 1, 25, 150) gives 0xD2 0x04 0x01 0x19 0x96. Each
// char conversion keeps only the low byte, so v above 0xFFFF loses its upper bits.
QByteArray Record(int AValue, int ABool, int AStatus, int AGauge)
{
    QByteArray result;
    result.append(char(AValue & 0xFF)).append(char(AValue >> 8)).append(char(ABool)).append(char(AStatus));
    result.append(char(AGauge));
    return result;
}

class LiveDeviceGUITest : public LiveToolsTest
{
protected:
    // The page is sized and shown so that item rectangles, header sections and grabs see laid-out
    // widgets.
    TLiveDeviceGUIFrame& Page(const QByteArray& ABody = kBody)
    {
        FSpec = LoadBody(ABody);
        FPage = std::make_unique<TLiveDeviceGUIFrame>(FSpec.get());
        FPage->resize(900, 400);
        FPage->show();
        return *FPage;
    }
    // Searches column 0 at every level. It returns nullptr when nothing matches and the first
    // match when a label repeats. "Lampe" is both a bool and a graph label, but graphs have no
    // row, so it finds the bool.
    QTreeWidgetItem* Row(const QString& ALabel) const
    {
        const QList<QTreeWidgetItem*> found =
            FPage->ElementList()->findItems(ALabel, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Dereferences Row unchecked, so the label must have a row.
    QString Value(const QString& ALabel) const { return Row(ALabel)->text(1); }
    // The value cell of a row as drawn.
    QImage Cell(const QString& ALabel) const
    {
        QTreeWidget* list = FPage->ElementList();
        // The cell takes its horizontal extent from header section 1 and its vertical extent from
        // the row, both in viewport coordinates, which is what grab expects.
        const QRect row = list->visualItemRect(Row(ALabel));
        const QRect cell(list->header()->sectionPosition(1), row.top(), list->header()->sectionSize(1),
                         row.height());
        return list->viewport()->grab(cell).toImage();
    }
    // The colour in the middle of the state image of a cell.
    static QColor ImageColor(const QImage& ACell)
    {
        // Treats the state image as 14 pixels high and centred, with ceil putting an odd spare
        // pixel above it. Example: a 21-pixel cell gives top 4 and samples (8, 13).
        const int top = int(std::ceil((ACell.height() - 14) / 2.0));
        return ACell.pixelColor(8, top + 9);
    }

    std::unique_ptr<TDeviceSpec> FSpec;
    std::unique_ptr<TLiveDeviceGUIFrame> FPage;
};

TEST_F(LiveDeviceGUITest, ListGroupsGraphLinesAndOptionsFromTheSpecification)
{
    TLiveDeviceGUIFrame& page = Page();
    QTreeWidget* list = page.ElementList();
    // The headerless group first, then the groups with rows in their order.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Anzeige");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Leeranzeige");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "Eins");
    // Group rows carry no element.
    EXPECT_EQ(TLiveDeviceGUIFrame::ItemElement(list->topLevelItem(2)), nullptr);
    ASSERT_EQ(list->topLevelItem(2)->childCount(), 2);
    EXPECT_EQ(list->topLevelItem(2)->child(1)->text(0), "Zustand");
    EXPECT_EQ(list->topLevelItem(3)->text(0), "Zwei");
    // "Zwei" holds Wert and Zeit; "Eins" holds Lampe and Zustand.
    EXPECT_EQ(list->topLevelItem(3)->childCount(), 2);
    // Neither the unknown element type nor graph elements get a list row.
    EXPECT_EQ(Row("Nichts"), nullptr);
    EXPECT_EQ(Row("Kurve"), nullptr);

    // One panel per graph element; the hidden one is not in the graph.
    ASSERT_EQ(page.LineFrames().size(), 3);
    // The second panel belongs to "Versteckt", whose line is in no collection, so the graph has
    // only two lines.
    EXPECT_EQ(page.LineFrames()[1]->Line()->Collection(), nullptr);
    ASSERT_EQ(page.Graph()->Lines().Count(), 2);
    EXPECT_EQ(page.Graph()->Lines()[0]->PositionUnit(), jluAbsolute);
    EXPECT_EQ(page.Graph()->Lines()[0]->Range(), 100);
    EXPECT_FALSE(page.Graph()->PenPicture().isNull());
    EXPECT_EQ(page.Graph()->LineOffset(), 16);
    EXPECT_EQ(page.Graph()->LineOffsetUnit(), jluAbsolute);
    EXPECT_EQ(page.Graph()->Color(), 0xF3D8C7);

    // With no live.speed option stored, the defaults apply. The spec's graph-style "overlap"
    // selects the overlapping style with a single band.
    EXPECT_EQ(page.SpeedComboBox()->currentText(), "Maximal");
    EXPECT_EQ(page.RefreshSpeed(), 1);
    EXPECT_EQ(page.LineStyleComboBox()->currentText(), "Überlagernd");
    EXPECT_EQ(page.Bands(), 1);
}

TEST_F(LiveDeviceGUITest, SpeedAndLineStyleAreViewSettings)
{
    FSpec = LoadBody(kBody);
    // The frame reads these options when it is constructed, so they are written before it is made.
    FSpec->GUIOptions()->WriteInteger("live.speed", 9);
    FSpec->GUIOptions()->WriteInteger("live.graph_style", 1);
    FPage = std::make_unique<TLiveDeviceGUIFrame>(FSpec.get());
    TLiveDeviceGUIFrame& page = *FPage;
    // An index that no longer exists selects nothing.
    EXPECT_EQ(page.SpeedComboBox()->ItemIndex(), -1);
    EXPECT_EQ(page.RefreshSpeed(), 0);
    // Style 1 gives two bands here, as many as the graph has lines.
    EXPECT_EQ(page.Bands(), 2);

    int changes = 0;
    page.OnSpeedChanged = [&](QObject* ASender) {
        EXPECT_EQ(ASender, &page);
        ++changes;
    };
    // setCurrentIndex alone does not emit activated, so the test emits it as a user's choice
    // would. Index 2 yields a refresh speed of 1000 and is stored under live.speed.
    page.SpeedComboBox()->setCurrentIndex(2);
    emit page.SpeedComboBox()->activated(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page.RefreshSpeed(), 1000);
    EXPECT_EQ(FSpec->GUIOptions()->ReadInteger("live.speed", -1), 2);
    page.LineStyleComboBox()->setCurrentIndex(0);
    // A line style change stores its index and rebands, but does not call OnSpeedChanged, so
    // changes stays 1.
    emit page.LineStyleComboBox()->activated(0);
    EXPECT_EQ(FSpec->GUIOptions()->ReadInteger("live.graph_style", -1), 0);
    EXPECT_EQ(page.Bands(), 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(LiveDeviceGUITest, BandFormula)
{
    TLiveDeviceGUIFrame& page = Page();
    page.Graph()->resize(300, 200);
    ASSERT_EQ(page.Graph()->Maximum(), 200);
    ASSERT_EQ(page.GraphSpace(), 1);
    ASSERT_EQ(page.Graph()->PenWidth(), 2);
    // Separate bands of 66 pixels: the first line gets the topmost band.
    EXPECT_EQ(page.GraphPosition(50, 0, 3, 100, 3), 166);
    EXPECT_EQ(page.GraphPosition(0, 2, 3, 100, 3), 2);
    EXPECT_EQ(page.GraphPosition(100, 2, 3, 100, 3), 66);
    // Overlapping: one band of 198 pixels for all.
    EXPECT_EQ(page.GraphPosition(50, 0, 3, 100, 1), 100);
    // A zero range, zero bands or a NaN value each give 0.
    EXPECT_EQ(page.GraphPosition(50, 0, 3, 0, 3), 0);
    EXPECT_EQ(page.GraphPosition(50, 0, 3, 100, 0), 0);
    EXPECT_EQ(page.GraphPosition(std::nan(""), 0, 3, 100, 3), 0);
    // Values beyond the range are not clipped to the graph height.
    EXPECT_GT(page.GraphPosition(1e300, 0, 1, 1, 1), 200);
}

TEST_F(LiveDeviceGUITest, RecordsFillTheListAndMoveTheTraces)
{
    TLiveDeviceGUIFrame& page = Page();
    TLiveDataRecord record(FSpec->Live()->DataStructure());
    TJvScopeLine* curve = page.Graph()->Lines()[0];
    TJvScopeLine* hidden = page.LineFrames()[1]->Line();
    EXPECT_EQ(curve->Position(), 0);
    // v = 1234 at precision 1 shows as 123,4 with a decimal comma. g = 150 shown as a time reads 2
    // Minuten und 30 Sekunden.
    record.Update(Record(1234, 1, 25, 150));
    page.RefreshLiveData(record);
    EXPECT_EQ(Value("Wert"), "123,4 bar");
    EXPECT_EQ(Value("Zeit"), "2 Minuten und 30 Sekunden");
    // Drawn values have no text.
    EXPECT_EQ(Value("Lampe"), "");
    const int height = page.Graph()->Maximum();
    // The curve is placed with two visible lines, range 100 and the single overlap band. 123.4
    // exceeds the range, so it rises near the top of the graph.
    EXPECT_EQ(curve->Position(), page.GraphPosition(123.4, 0, 2, 100, 1));
    EXPECT_GT(curve->Position(), height - 10);
    EXPECT_EQ(curve->Text(), "123,4");
    EXPECT_EQ(hidden->Position(), 0);
    EXPECT_EQ(curve->Values().Count(), 4);

    // A record without data empties the values and lays the traces at 0.
    record.Update(QByteArray());
    page.RefreshLiveData(record);
    EXPECT_EQ(Value("Wert"), "");
    EXPECT_EQ(Value("Zeit"), "");
    EXPECT_EQ(curve->Position(), 0);
    // The page keeps the empty record as its current data.
    EXPECT_FALSE(page.Data().DataAvailable());

    // A record shorter than the structure: the fields it lacks show nothing.
    record.Update(Record(500, 0, 0, 0).left(2));
    page.RefreshLiveData(record);
    EXPECT_EQ(Value("Wert"), "50,0 bar");
    EXPECT_EQ(Value("Zeit"), "");
    EXPECT_EQ(page.Graph()->Lines()[1]->Position(), 0);
    EXPECT_EQ(hidden->Position(), 0);
}

// A running time of many hours is shown whole: the list widens to its value texts.
TEST_F(LiveDeviceGUITest, LongValuesAreShownWhole)
{
    // A four-byte time field precedes v. The three times run from minutes to roughly a thousand
    // hours.
    TLiveDeviceGUIFrame& page = Page(R"(<live>
    <data-structure><byte name="t" size="4"/><byte name="v" size="2" prec="1"/></data-structure>
    <elements>
      <time data="t" label="Betriebszeit"/>
      <number data="v" unit="l/h" label="Durchfluss"/>
      <graph data="v" ranges="100" label="Kurve"/>
    </elements></live>)");
    QTreeWidget* list = page.ElementList();
    TLiveDataRecord record(FSpec->Live()->DataStructure());
    for (const uint32_t seconds : {uint32_t(150), uint32_t(39599), uint32_t(3599999)}) {
        SCOPED_TRACE(seconds);
        QByteArray data;
        for (int i = 0; i < 4; ++i)
            data.append(char((seconds >> (8 * i)) & 0xFF));
        data.append(char(0x34)).append(char(0x12));
        record.Update(data);
        page.RefreshLiveData(record);
        QApplication::processEvents();
        const QString text = Value("Betriebszeit");
        EXPECT_TRUE(text.contains(QStringLiteral("Minuten"))) << text.toStdString();
        // Column 1 must be wider than the text by at least 6 pixels and end inside the viewport,
        // so the text is neither cut nor scrolled away.
        EXPECT_GE(list->header()->sectionSize(1), list->fontMetrics().horizontalAdvance(text) + 6)
            << text.toStdString();
        EXPECT_LE(list->header()->sectionPosition(1) + list->header()->sectionSize(1),
                  list->viewport()->width());
    }
    EXPECT_FALSE(SavePagePicture(page, QStringLiteral("live-long-values")).isEmpty());
}

// Every text of the options column is shown whole at the font in use: the captions of the
// boxes, the titles of the panels and the entries of the boxes, also after the page was
// narrower than the column (a window made smaller, then maximized): the list and the
// graph give up their room first.
TEST_F(LiveDeviceGUITest, OptionTextsAreShownWhole)
{
    FSpec = LoadDemoSpec();
    FPage = std::make_unique<TLiveDeviceGUIFrame>(FSpec.get());
    TLiveDeviceGUIFrame& page = *FPage;
    ASSERT_EQ(page.LineFrames().size(), 4);
    page.show();
    QWidget* viewport = page.OptionsScrollBox()->viewport();
    QWidget* content = page.OptionsScrollBox()->widget();
    // A record whose value texts need room: the list widens to them.
    TLiveDataRecord record(FSpec->Live()->DataStructure());
    // Sixty-four bytes of 0x7F fill every field of the demo structure with large values.
    record.Update(QByteArray(64, char(0x7F)));
    // Wide, then narrower than the options column, then wide again. The second step checks that
    // the column's texts survive the squeeze.
    for (const int width : {1100, 480, 1400}) {
        SCOPED_TRACE(width);
        page.resize(width, 700);
        QApplication::processEvents();
        page.RefreshLiveData(record);
        QApplication::processEvents();
        // Whole: within the visible part of the column and as wide as the text.
        auto shown = [&](QWidget* AWidget, const QRect& APart, int ANeeded, const QString& AText) {
            // Maps the part into viewport coordinates, so the check covers what the scroll area
            // actually shows.
            const QRect part(AWidget->mapTo(viewport, APart.topLeft()), APart.size());
            EXPECT_LE(part.right(), viewport->rect().right()) << AText.toStdString();
            EXPECT_GE(part.left(), 0) << AText.toStdString();
            EXPECT_GE(APart.width(), ANeeded) << AText.toStdString();
        };
        int texts = 0;
        for (QLabel* label : content->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                shown(label, label->rect(), label->fontMetrics().horizontalAdvance(label->text()),
                      label->text());
                ++texts;
            }
        }
        for (QGroupBox* box : content->findChildren<QGroupBox*>()) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            // The title rectangle must fit the trimmed title. The box rectangle is checked with
            // width 0 only for its position.
            shown(box, title, box->fontMetrics().horizontalAdvance(box->title().trimmed()), box->title());
            shown(box, box->rect(), 0, box->title());
            ++texts;
        }
        for (QComboBox* box : content->findChildren<QComboBox*>()) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            option.frame = box->hasFrame();
            const QRect field =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            for (int i = 0; i < box->count(); ++i) {
                // An item with an icon needs the icon's width plus 4 beside its text.
                const int icon = box->itemIcon(i).isNull() ? 0 : box->iconSize().width() + 4;
                shown(box, field, box->fontMetrics().horizontalAdvance(box->itemText(i)) + icon,
                      box->itemText(i));
            }
            ++texts;
        }
        // Each group box and combo box counts once however many entries it has; visible non-empty
        // labels count individually. The total is 25.
        EXPECT_EQ(texts, 2 + 4 * 2 + 5 + 2 + 4 * 2);
    }
    EXPECT_FALSE(SavePagePicture(page, QStringLiteral("live-options")).isEmpty());
}

TEST_F(LiveDeviceGUITest, LampsStatusTextsAndGaugesAreDrawn)
{
    TLiveDeviceGUIFrame& page = Page();
    TLiveDataRecord record(FSpec->Live()->DataStructure());
    // Colours are classed by channel differences: more than 60 for red or green, less than 16
    // between neighbours for grey.
    auto isRed = [](const QColor& AColor) { return AColor.red() > AColor.green() + 60; };
    auto isGreen = [](const QColor& AColor) { return AColor.green() > AColor.red() + 60; };
    auto isGrey = [](const QColor& AColor) {
        return std::abs(AColor.red() - AColor.green()) < 16 && std::abs(AColor.green() - AColor.blue()) < 16;
    };
    // Nothing is drawn before data arrives.
    EXPECT_FALSE(isRed(ImageColor(Cell("Lampe"))));

    // Status 2.5 rounds to 2 (red), 3.5 to 4 (green); the lamp shows its style when on.
    record.Update(Record(0, 7, 25, 100));
    page.RefreshLiveData(record);
    EXPECT_TRUE(isRed(ImageColor(Cell("Lampe"))));
    EXPECT_TRUE(isRed(ImageColor(Cell("Zustand"))));
    // b = 0 turns the lamp off, which draws grey.
    record.Update(Record(0, 0, 35, 100));
    page.RefreshLiveData(record);
    EXPECT_TRUE(isGreen(ImageColor(Cell("Zustand"))));
    EXPECT_TRUE(isGrey(ImageColor(Cell("Lampe"))));

    // A gauge half full; one whose minimum equals its maximum stays empty.
    const QColor fill(0, 224, 0);
    const QImage gauge = Cell("Anzeige");
    const int middle = gauge.height() / 2;
    // Fill must reach just left of the inner half and stop just right of it.
    const int inner = gauge.width() - 7 - 2;
    EXPECT_EQ(gauge.pixelColor(2, middle), fill);
    EXPECT_EQ(gauge.pixelColor(inner / 2 - 2, middle), fill);
    EXPECT_NE(gauge.pixelColor(inner / 2 + 3, middle), fill);
    const QImage empty = Cell("Leeranzeige");
    for (int x = 0; x < empty.width(); ++x)
        EXPECT_NE(empty.pixelColor(x, middle), fill) << x;
    // The gauge whose minimum equals its maximum keeps a white background and no fill.
    EXPECT_EQ(empty.pixelColor(2, middle), QColor(Qt::white));
}

TEST_F(LiveDeviceGUITest, WithoutGraphElementsTheGraphStaysEmpty)
{
    // A spec with a single number and no graph element.
    TLiveDeviceGUIFrame& page = Page(
        R"(<live><data-structure><byte name="v"/></data-structure><elements><number data="v"/></elements></live>)");
    EXPECT_TRUE(page.LineFrames().isEmpty());
    EXPECT_EQ(page.Graph()->Lines().Count(), 0);
    TLiveDataRecord record(FSpec->Live()->DataStructure());
    record.Update(QByteArray(1, char(9)));
    page.RefreshLiveData(record);
    // The value text is the number, a space and the unit; with no unit only the space follows.
    EXPECT_EQ(Value("v"), "9 ");
    // The graph shows only its grid and base line.
    const QImage graph = page.Graph()->DrawBitmap();
    // Sampling every third pixel, only these three colours may appear.
    const QList<QColor> allowed = {QColor(199, 216, 243), QColor(157, 187, 236), QColor(Qt::black)};
    for (int y = 0; y < graph.height(); y += 3) {
        for (int x = 0; x < graph.width(); x += 3)
            ASSERT_TRUE(allowed.contains(graph.pixelColor(x, y))) << x << "," << y;
    }
}

// Adds nothing to LiveToolsDevsimTest; it gives the simulated-device tests their own fixture name.
class LiveDevsimTest : public LiveToolsDevsimTest
{
};

TEST_F(LiveDevsimTest, PollsTheSimulatedDeviceAndMovesTheTraces)
{
    std::unique_ptr<TDeviceSpec> spec = LoadDemoSpec();
    TLiveDeviceGUIFrame page(spec.get());
    page.resize(1100, 560);
    page.show();
    TLiveDataRecord record(spec->Live()->DataStructure());
    std::vector<int> pressure;
    int reads = 0;
    TSchedulerJob job(QString(), false, true, false, nullptr, nullptr, nullptr);
    // Runs once per finished job. It pops a done task if there is one, refreshes the page even
    // when none was popped, and keeps the first line's position.
    job.OnSuccess = [&](QObject*) {
        if (std::unique_ptr<TIBCTask> task = FConnection->Scheduler()->DoneTasks()->Pop())
            record.Update(task->Value());
        page.RefreshLiveData(record);
        pressure.push_back(page.Graph()->Lines()[0]->Position());
        ++reads;
    };
    FConnection->Jobs().Add(&job);
    FConnection->CheckSession();
    // Each read reinitializes the scheduler, queues one read task and starts it under the job's
    // ID. It then waits up to 60000 for OnSuccess to raise reads.
    auto read = [&] {
        const int before = reads;
        FConnection->Scheduler()->Initialize();
        FConnection->Scheduler()->AddReadTask(10000);
        FConnection->Scheduler()->Start(job.ID());
        return WaitUntil([&] { return reads > before; }, 60000);
    };
    ASSERT_TRUE(read());
    // The first record of the simulated device.
    auto value = [&](const char* ALabel) {
        QList<QTreeWidgetItem*> items = page.ElementList()->findItems(
            QString::fromUtf8(ALabel), Qt::MatchExactly | Qt::MatchRecursive, 0);
        return items.isEmpty() ? QString("?") : items.first()->text(1);
    };
    EXPECT_EQ(value("Systemdruck"), "0,000 bar");
    EXPECT_EQ(value("Druckänderung"), "0,0 bar/min");
    EXPECT_EQ(value("Durchfluss"), "0 ml/min");
    EXPECT_EQ(value("Fluidtemperatur"), "20 °C");
    EXPECT_EQ(value("Versorgungsspannung"), "24,0 V");
    EXPECT_EQ(value("Betriebszeit"), "10 Stunden und 0 Minuten");
    EXPECT_EQ(value("Fehlercode"), "Kein Fehler");
    EXPECT_EQ(value("Drucksensor"), "In Ordnung");
    // 159 more reads make 160 records in all, matching pressure's expected size.
    for (int i = 1; i < 160; ++i)
        ASSERT_TRUE(read()) << i;
    FConnection->Jobs().Remove(&job);
    EXPECT_EQ(value("Systemdruck"), "2,882 bar");

    // The pressure climbs by 0.037 bar a read over its range of 3 bar, then starts again.
    ASSERT_EQ(pressure.size(), 160u);
    // The trace must not fall through read 81 and must have climbed more than 50 pixels. Read 82
    // is where the pressure starts again.
    for (size_t i = 1; i <= 81; ++i)
        EXPECT_GE(pressure[i], pressure[i - 1]) << i;
    EXPECT_GT(pressure[81], pressure[0] + 50);
    EXPECT_LT(pressure[82], pressure[81]);
    EXPECT_FALSE(SavePagePicture(page, QStringLiteral("live_page")).isEmpty());
}

} // namespace

/*
 * Checks the scrolling scope control and its parts: the ring buffer behind a trace's values, the
 * collection of traces and how lines move between scopes, the mapping from positions to rows and
 * pixel offsets, and the drawing each update does. Most tests show and resize the control first,
 * because capacities, Maximum and the total time steps follow its size in pixels. Each UpdateScope
 * appends its time steps to a line's history, scrolls the bitmap left and draws the newest segment
 * at the right edge. Images are checked pixel by pixel.
 */
#include "JvSimScope.h"
#include "TestSupport.h"

#include <QTimer>

namespace {

QColor Pixel(const QImage& AImage, int AX, int AY)
{
    return AImage.pixelColor(AX, AY);
}

// The columns of row AY whose colour is AColor.
std::vector<int> ColumnsOf(const QImage& AImage, int AY, const QColor& AColor)
{
    std::vector<int> result;
    for (int x = 0; x < AImage.width(); ++x) {
        // Colours are compared whole, so blended edge pixels of a trace do not count.
        if (AImage.pixelColor(x, AY) == AColor)
            result.push_back(x);
    }
    return result;
}

TEST(JvScopeLineValuesTest, RingBufferKeepsTheNewestValues)
{
    TJvScopeLineValues values;
    EXPECT_EQ(values.Capacity(), 1);
    values.SetCapacity(0);
    // A capacity below 1 is raised to 1, the same as a new buffer's.
    EXPECT_EQ(values.Capacity(), 1);
    values.SetCapacity(4);
    for (int i = 1; i <= 6; ++i)
        values.Add(i);
    // Adding 1 to 6 into room for 4 keeps 3, 4, 5 and 6, with index 0 the oldest.
    ASSERT_EQ(values.Count(), 4);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[3], 6);
    // Any index outside 0 to Count-1 throws EListError.
    EXPECT_THROW(values.GetItems(4), EListError);
    EXPECT_THROW(values.GetItems(-1), EListError);

    TJvScopeLineValues copy;
    copy.Assign(values);
    // Assign copies the capacity along with the values.
    EXPECT_EQ(copy.Capacity(), 4);
    EXPECT_EQ(copy[1], 4);

    // A smaller capacity keeps the newest values, oldest first; a larger one keeps all.
    values.SetCapacity(2);
    ASSERT_EQ(values.Count(), 2);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[1], 6);
    values.Add(7);
    EXPECT_EQ(values[0], 6);
    values.SetCapacity(5);
    EXPECT_EQ(values.Count(), 2);
    values.Add(8);
    EXPECT_EQ(values[2], 8);
    values.Clear();
    EXPECT_EQ(values.Count(), 0);
    EXPECT_EQ(values.Capacity(), 5);
}

TEST(JvScopeLinesTest, CollectionAddsExtractsAndFindsByName)
{
    TJvSimScope scope;
    scope.show();
    scope.resize(300, 100);
    TJvScopeLines& lines = scope.Lines();
    TJvScopeLine* a = lines.Add();
    // A new line's buffer holds as many values as the control is wide, 300 here.
    EXPECT_EQ(a->Values().Capacity(), 300);
    EXPECT_EQ(a->Collection(), &lines);
    a->SetName("Druck");
    lines.Add()->SetName("Fluss");
    lines.Add()->SetName("Druck");
    // IndexOfName matches case-sensitively and returns the first line with the name; duplicate
    // names are allowed.
    EXPECT_EQ(lines.IndexOfName("Druck"), 0);
    EXPECT_EQ(lines.IndexOfName("druck"), -1);
    EXPECT_EQ(lines.IndexOfName("Fluss"), 1);
    EXPECT_EQ(lines[2]->GetDisplayName(), "Druck");
    EXPECT_THROW(lines[3], EListError);

    for (int i = 0; i < 10; ++i)
        a->Values().Add(i);
    // Extract hands ownership to the caller and detaches the line, so a second Extract finds
    // nothing.
    std::unique_ptr<TJvScopeLine> taken = lines.Extract(a);
    ASSERT_EQ(taken.get(), a);
    EXPECT_EQ(a->Collection(), nullptr);
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.Extract(a), nullptr);
    // A line put back comes last, with the capacity of the control's width now.
    scope.resize(6, 100);
    lines.Insert(std::move(taken));
    EXPECT_EQ(lines.IndexOf(a), 2);
    EXPECT_EQ(a->Values().Capacity(), 6);
    // The ten values 0 to 9, cut to capacity 6, keep 4 to 9.
    EXPECT_EQ(a->Values()[0], 4);

    TJvSimScope other;
    other.show();
    // After SetLines, other holds three lines carrying the names and values of scope's lines.
    other.SetLines(lines);
    ASSERT_EQ(other.Lines().Count(), 3);
    EXPECT_EQ(other.Lines()[2]->Name(), "Druck");
    EXPECT_EQ(other.Lines()[2]->Values().Count(), 6);
}

TEST(JvSimScopeTest, PositionsRowsAndOffsets)
{
    TJvSimScope scope;
    scope.show();
    scope.resize(200, 200);
    EXPECT_EQ(scope.Maximum(), 200);
    EXPECT_EQ(scope.TotalTimeSteps(), 200);
    TJvScopeLine* line = scope.Lines().Add();
    line->SetPositionUnit(jluAbsolute);
    // In absolute units the row is Maximum minus the position, so 50 maps to 200 - 50 = 150.
    EXPECT_EQ(scope.PositionToRow(*line, 0), 200);
    EXPECT_EQ(scope.PositionToRow(*line, 200), 0);
    EXPECT_EQ(scope.PositionToRow(*line, 50), 150);
    line->SetPositionUnit(jluPercent);
    // Percent units scale by Maximum first: 25 % of 200 is 50, which gives row 150.
    EXPECT_EQ(scope.PositionToRow(*line, 25), 150);
    // Minimum and Maximum follow the size with pixel units and cannot be set.
    scope.SetMaximum(100);
    EXPECT_EQ(scope.Maximum(), 200);
    // The base row is 100, the middle of the 200 rows.
    EXPECT_EQ(scope.BaseRow(), 100);

    scope.SetLineOffset(150);
    // A percent offset above 100 is refused, and the offset stays 0.
    EXPECT_EQ(scope.LineOffset(), 0);
    scope.SetLineOffset(10);
    // 10 % of the 200-pixel width is 20 pixels.
    EXPECT_EQ(scope.LineOffsetPixels(), 20);
    scope.SetLineOffsetUnit(jluAbsolute);
    scope.SetLineOffset(120);
    EXPECT_EQ(scope.LineOffset(), 120);
    EXPECT_EQ(scope.LineOffsetPixels(), 120);
    scope.SetLineOffsetUnit(jluPercent);
    // Switching back to percent leaves 120 out of range, and the offset reads as 100.
    EXPECT_EQ(scope.LineOffset(), 100);

    scope.SetGridSize(8);
    EXPECT_EQ(scope.GridSize(), 8);
    scope.SetVerticalGridSize(5);
    // Once the two grid sizes differ, GridSize reports -1.
    EXPECT_EQ(scope.GridSize(), -1);
    scope.SetHorizontalGridSize(0);
    // Grid sizes are at least 1.
    EXPECT_EQ(scope.HorizontalGridSize(), 1);
}

TEST(JvSimScopeTest, SmallStepWidthsRaiseTheUpdateStepsAndNeverStopTheScroll)
{
    TJvSimScope scope;
    scope.show();
    scope.resize(100, 50);
    scope.SetDisplayUnits(jduLogical);
    scope.SetTotalTimeSteps(400);
    // A width of 100 over 400 steps gives 0.25 pixels per step.
    EXPECT_EQ(scope.StepPixelWidth(), 0.25);
    for (int steps : {1, 3, 7}) {
        scope.SetUpdateTimeSteps(steps);
        scope.Clear();
        // At this step width, 1, 3 and 7 all come back as 2 after Clear.
        EXPECT_EQ(scope.UpdateTimeSteps(), 2) << steps;
    }
    // 2 steps of a quarter pixel round to 0: the scope still moves a pixel per update.
    EXPECT_EQ(scope.ShiftPixels(), 1);
    scope.SetUpdateTimeSteps(8);
    scope.Clear();
    EXPECT_EQ(scope.UpdateTimeSteps(), 8);
    // 8 steps of 0.25 pixels move the image 2 pixels.
    EXPECT_EQ(scope.ShiftPixels(), 2);
    scope.SetUpdateTimeSteps(0);
    // 0 is ignored, and 8 is kept.
    EXPECT_EQ(scope.UpdateTimeSteps(), 8);

    scope.SetUpdateTimeSteps(2);
    scope.Clear();
    TJvScopeLine* line = scope.Lines().Add();
    line->SetColor(clWhite);
    line->SetPosition(50);
    for (int i = 0; i < 20; ++i)
        scope.UpdateScope();
    // Each of the 20 updates adds 2 values, one per time step.
    EXPECT_EQ(line->Values().Count(), 40);
    // Position 50 taken as 50 % of the 50 rows lands on row 25, where the trace must show.
    EXPECT_FALSE(ColumnsOf(scope.DrawBitmap(), 25, Qt::white).empty());

    // No time steps at all: nothing to divide by.
    scope.SetTotalTimeSteps(0);
    EXPECT_EQ(scope.StepPixelWidth(), 0);
    scope.UpdateScope();
    EXPECT_EQ(scope.ShiftPixels(), 1);
}

TEST(JvSimScopeTest, ZeroSizeDrawsNothingAndKeepsTheHistory)
{
    TJvSimScope scope;
    scope.show();
    TJvScopeLine* line = scope.Lines().Add();
    scope.resize(0, 0);
    scope.Clear();
    // Clear seeds two values even though nothing can be drawn.
    EXPECT_EQ(line->Values().Count(), 2);
    for (int i = 0; i < 3; ++i)
        scope.UpdateScope();
    // Three updates of 2 steps each add 6 more, 8 in all.
    EXPECT_EQ(line->Values().Count(), 8);
    scope.repaint();
    // A line added now holds at least one value.
    EXPECT_EQ(scope.Lines().Add()->Values().Capacity(), 1);
}

TEST(JvSimScopeTest, UpdatesScrollByCopyingAndDrawTheNewestSegment)
{
    TJvSimScope scope;
    scope.show();
    scope.resize(120, 100);
    scope.SetBaseLine(0);
    TJvScopeLine* line = scope.Lines().Add();
    line->SetColor(clWhite);
    line->SetPositionUnit(jluAbsolute);
    int updates = 0;
    // OnUpdate fires once for each UpdateScope call.
    scope.OnUpdate = [&](QObject*) { ++updates; };
    line->SetPosition(40);
    for (int i = 0; i < 30; ++i)
        scope.UpdateScope();
    EXPECT_EQ(updates, 30);
    // TotalTimeSteps follows the 120-pixel width at one pixel per step, and an update covers 2
    // steps, so the image scrolls 2 pixels.
    EXPECT_EQ(scope.ShiftPixels(), 2);
    // copy() takes the pixels now, before the next update draws over the bitmap.
    const QImage before = scope.DrawBitmap().copy();
    // The trace ends at the right edge on the row of its position.
    EXPECT_EQ(Pixel(before, 110, 60), QColor(Qt::white));

    line->SetPosition(80);
    scope.UpdateScope();
    const QImage& after = scope.DrawBitmap();
    // Everything left of the new segments moved two pixels to the left.
    EXPECT_EQ(after.copy(0, 0, 110, 100), before.copy(2, 0, 110, 100));
    // The new segment climbs to the new row at the right edge.
    for (int y = 25; y <= 40; y += 5)
        EXPECT_GT(Pixel(after, 119, y).red(), 200) << y;
    // 30 updates of 2 steps plus this one give 62 values, the newest of them 80.
    EXPECT_EQ(line->Values().Count(), 62);
    EXPECT_EQ(line->Values()[61], 80);
}

TEST(JvSimScopeTest, ResizeRedrawsTheTracesFromTheirHistoriesRightAligned)
{
    TJvSimScope scope;
    scope.show();
    scope.resize(100, 100);
    scope.SetBaseLine(0);
    scope.SetColor(clBlack);
    scope.SetGridColor(clBlack);
    TJvScopeLine* line = scope.Lines().Add();
    line->SetColor(clWhite);
    line->SetPositionUnit(jluAbsolute);
    // The first full redraw seeds an empty history with two zeros.
    scope.Clear();
    ASSERT_EQ(line->Values().Count(), 2);
    EXPECT_EQ(line->Values()[0], 0);
    line->SetPosition(50);
    for (int i = 0; i < 20; ++i)
        scope.UpdateScope();
    scope.SetLineOffsetUnit(jluAbsolute);
    scope.SetLineOffset(30);
    // Resizing redraws every trace from its stored values instead of stretching the old image.
    scope.resize(160, 100);
    const QImage& image = scope.DrawBitmap();
    // 42 values at one pixel per step: the trace runs from about 160 - 30 - 42 to the
    // line offset, and nothing lies right of it.
    const std::vector<int> columns = ColumnsOf(image, 50, Qt::white);
    ASSERT_FALSE(columns.empty());
    // 160 - 30 - 42 = 88, so the trace starts near column 90 and ends near 128, each within 2
    // pixels.
    EXPECT_NEAR(columns.front(), 160 - 30 - 42 + 2, 2);
    EXPECT_NEAR(columns.back(), 160 - 30 - 2, 2);
    // From column 132 to the edge, the strip kept free by the line offset must show no trace.
    for (int x = 160 - 30 + 2; x < 160; ++x)
        EXPECT_NE(Pixel(image, x, 50), QColor(Qt::white)) << x;
}

TEST(JvSimScopeTest, PensAndTextsOnlyWithAPenPicture)
{
    TJvSimScope scope;
    scope.show();
    scope.resize(200, 100);
    TJvScopeLine* line = scope.Lines().Add();
    line->SetText("12,5 bar");
    line->SetPosition(50);
    scope.UpdateScope();
    // With no pen picture the composed image is the bitmap itself, so the line's text is not
    // drawn.
    EXPECT_EQ(scope.Composition(), scope.DrawBitmap());

    QImage pen(16, 16, QImage::Format_ARGB32);
    pen.fill(Qt::magenta);
    scope.SetPenPicture(pen);
    const QImage withText = scope.Composition();
    // The pen picture sits at the right edge on the trace's row, which is 50 % of 100 rows, row
    // 50.
    EXPECT_EQ(Pixel(withText, 190, 50), QColor(Qt::magenta));
    scope.SetShowLineText(false);
    const QImage withoutText = scope.Composition();
    EXPECT_EQ(Pixel(withoutText, 190, 50), QColor(Qt::magenta));
    EXPECT_NE(withText.copy(100, 40, 84, 30), withoutText.copy(100, 40, 84, 30));
    // Without text the composition differs from the bitmap only in the rightmost 16 columns, the
    // pen's width: 200 - 16 = 184.
    EXPECT_EQ(withoutText.copy(0, 0, 184, 100), scope.DrawBitmap().copy(0, 0, 184, 100));
}

TEST(JvSimScopeTest, OwnTimerRunsOnlyWithAnInterval)
{
    TJvSimScope scope;
    scope.show();
    QTimer* timer = scope.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    // The timer is a child of the control and stays idle until the control is active with a
    // nonzero interval.
    EXPECT_FALSE(timer->isActive());
    scope.SetInterval(0);
    scope.SetActive(true);
    EXPECT_FALSE(timer->isActive());
    scope.SetInterval(5);
    EXPECT_TRUE(timer->isActive());
    // An interval of 5 runs the timer every 50 ms.
    EXPECT_EQ(timer->interval(), 50);
    scope.SetActive(false);
    EXPECT_FALSE(timer->isActive());
}

} // namespace

/*
 * The scope control keeps a ring-buffer history per trace, a collection that owns the traces and
 * asks its owner for a redraw on some changes, and a widget that draws into an off-screen RGB32
 * image. A timer tick runs UpdateScope, which scrolls the image left, paints a new strip, draws
 * each trace's newest segment from its history, then appends the current positions. Layout setters
 * and resizes go through Clear, which runs Recompute to derive the base row and step width before
 * repainting everything from the histories. paintEvent only draws the image and overlays the pens.
 */
#include "JvSimScope.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Shared by the history and the collection for their index checks.
[[noreturn]] void RaiseIndex(int AIndex)
{
    throw EListError(Format(SListIndexError(), AIndex));
}

// Rounds half to even into the range a coordinate can take; far-off values are clamped,
// so that no conversion overflows.
int RoundInt(double AValue)
{
    if (std::isnan(AValue))
        return 0;
    // ±1e9 lies well inside the int range, so the conversion of the clamped value is always
    // defined.
    constexpr double limit = 1e9;
    return int(std::nearbyint(std::clamp(AValue, -limit, limit)));
}

} // namespace

// ---------------------------------------------------------------------------------------
// History

void TJvScopeLineValues::Add(int AValue)
{
    // While filling, values go to the end and FZeroIndex stays 0; once full, the oldest slot is
    // overwritten and the start moves on. Example: capacity 3 holding 1,2,3; Add(4) writes slot 0,
    // FZeroIndex becomes 1, and the read order is 2,3,4.
    if (FCount < Capacity()) {
        FValues[size_t(FCount)] = AValue;
        ++FCount;
    } else {
        FValues[size_t(FZeroIndex)] = AValue;
        // Here FCount equals the capacity, so the start wraps around the whole buffer.
        FZeroIndex = (FZeroIndex + 1) % FCount;
    }
}

int TJvScopeLineValues::GetItems(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FCount)
        RaiseIndex(AIndex);
    // Index 0 is the oldest value; in the example above GetItems(0) reads slot (0+1)%3 = 1,
    // holding 2.
    return FValues[size_t((AIndex + FZeroIndex) % FCount)];
}

void TJvScopeLineValues::Clear()
{
    // The vector keeps its size, so Capacity is unchanged and the next Add writes slot 0.
    FCount = 0;
    FZeroIndex = 0;
}

void TJvScopeLineValues::SetCapacity(int AValue)
{
    // A capacity of at least 1 keeps the full-buffer branch of Add from taking a modulo by 0.
    const int capacity = std::max(AValue, 1);
    if (capacity == Capacity())
        return;
    // The newest values stay, oldest first.
    const int kept = std::min(FCount, capacity);
    std::vector<int> values(size_t(capacity), 0);
    // Reads through GetItems while the old ring is still in place. Example: count 5, capacity 3
    // keeps the logical values 2,3,4 in slots 0..2.
    for (int i = 0; i < kept; ++i)
        values[size_t(i)] = GetItems(FCount - kept + i);
    FValues = std::move(values);
    FCount = kept;
    // The new storage is linear, so reading starts at slot 0.
    FZeroIndex = 0;
}

// ---------------------------------------------------------------------------------------
// Line

void TJvScopeLine::Assign(const TJvScopeLine& ASource)
{
    // FCollection is left alone, so the target stays in its own collection; position unit, data,
    // range and text are not copied.
    FName = ASource.FName;
    FColor = ASource.FColor;
    FPosition = ASource.FPosition;
    // Plain assignment of the history, so its capacity, count and ring start come from the source
    // as well.
    FValues.Assign(ASource.FValues);
}

QString TJvScopeLine::GetDisplayName() const
{
    if (!FName.isEmpty())
        return FName;
    return QStringLiteral("TJvScopeLine");
}

int TJvScopeLine::Index() const
{
    // A linear search in the holding collection; -1 while the line is in none.
    return FCollection ? FCollection->IndexOf(this) : -1;
}

// ---------------------------------------------------------------------------------------
// Line collection

TJvScopeLine* TJvScopeLines::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseIndex(AIndex);
    return FItems[size_t(AIndex)].get();
}

void TJvScopeLines::SetItem(int AIndex, const TJvScopeLine& ASource)
{
    // Changed makes the owner redraw fully from the histories.
    GetItem(AIndex)->Assign(ASource);
    Changed();
}

int TJvScopeLines::IndexOf(const TJvScopeLine* ALine) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        // Matches by pointer identity, not by name or contents.
        if (FItems[i].get() == ALine)
            return int(i);
    }
    return -1;
}

TJvScopeLine* TJvScopeLines::Add()
{
    return Insert(std::make_unique<TJvScopeLine>());
}

TJvScopeLine* TJvScopeLines::Insert(std::unique_ptr<TJvScopeLine> ALine)
{
    // No Changed call here, so the draw image keeps its contents until the next Clear.
    ALine->FCollection = this;
    // The history keeps up to one value per time step across the width; without an owner it holds
    // a single value.
    ALine->Values().SetCapacity(FOwner ? FOwner->TotalTimeSteps() : 1);
    FItems.push_back(std::move(ALine));
    return FItems.back().get();
}

std::unique_ptr<TJvScopeLine> TJvScopeLines::Extract(TJvScopeLine* ALine)
{
    const int index = IndexOf(ALine);
    if (index < 0)
        return nullptr;
    // Moved out before the erase, so erasing the slot does not destroy the line.
    std::unique_ptr<TJvScopeLine> line = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
    line->FCollection = nullptr;
    return line;
}

void TJvScopeLines::Delete(int AIndex)
{
    // Called only for its range check, which raises before any erase.
    GetItem(AIndex);
    FItems.erase(FItems.begin() + AIndex);
}

void TJvScopeLines::Clear()
{
    FItems.clear();
}

void TJvScopeLines::Assign(const TJvScopeLines& ASource)
{
    // Without this guard, Clear would destroy the source lines before they are copied.
    if (&ASource == this)
        return;
    Clear();
    for (const auto& line : ASource)
        Add()->Assign(*line);
    Changed();
}

int TJvScopeLines::IndexOfName(const QString& AName) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        // The first match wins.
        if (QString::localeAwareCompare(FItems[i]->Name(), AName) == 0)
            return int(i);
    }
    return -1;
}

void TJvScopeLines::Changed()
{
    if (FOwner)
        FOwner->ClearAndUpdate();
}

// ---------------------------------------------------------------------------------------
// Control

TJvSimScope::TJvSimScope(QWidget* AParent)
    : QWidget(AParent), FTimer(new QTimer(this)), FLines(std::make_unique<TJvScopeLines>(this))
{
    // The paint event draws the whole image, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // 500 ms is the default FInterval of 50 in 10 ms units.
    FTimer->setInterval(500);
    QObject::connect(FTimer, &QTimer::timeout, this, [this] { QxGuard([this] { UpdateScope(); }); });
    resize(208, 120);
    // The display units start as pixels, so minimum, maximum and time steps follow the image size.
    FDrawBitmap = QImage(width(), height(), QImage::Format_RGB32);
    FMaximum = height();
    FTotalTimeSteps = width();
    // Set before Clear, which does nothing while FAllowed is false.
    FAllowed = true;
    Clear();
}

TJvSimScope::~TJvSimScope()
{
    FTimer->stop();
}

// ---------------------------------------------------------------------------------------
// Geometry

int TJvSimScope::ValueRow(TJvScopeLineUnit AUnit, int AValue) const
{
    // Row 0 is the top. Percent example: 50 at height 120 gives (1-0.5)*120 = 60; absolute with
    // minimum 0, maximum 200: 50 gives (1-0.25)*120 = 90. A zero range puts every value at row h.
    const double h = FDrawBitmap.height();
    if (AUnit == jluPercent)
        return RoundInt((1.0 - AValue / 100.0) * h);
    const double range = double(FMaximum) - double(FMinimum);
    if (range == 0)
        return int(h);
    return RoundInt((1.0 - AValue / range) * h);
}

int TJvSimScope::PositionToRow(const TJvScopeLine& ALine, int APosition) const
{
    return ValueRow(ALine.PositionUnit(), APosition);
}

int TJvSimScope::LineOffsetPixels() const
{
    // Example: width 208 and 10% give 20.8, rounded to 21 pixels.
    if (FLineOffsetUnit == jluPercent)
        return RoundInt(FDrawBitmap.width() / 100.0 * FLineOffset);
    return FLineOffset;
}

int TJvSimScope::ShiftPixels() const
{
    // Never 0: a scope that does not move would divide by its shift.
    return std::max(1, RoundInt(FUpdateTimeSteps * FStepPixelWidth));
}

void TJvSimScope::Recompute()
{
    const int h = FDrawBitmap.height();
    const double range = double(FMaximum) - double(FMinimum);
    if (FBaseLineUnit == jluPercent)
        FCalcBase = h - RoundInt(double(h) * FBaseLine / 100.0);
    else
        FCalcBase = range == 0 ? h : h - RoundInt(double(h) * FBaseLine / range);
    // Pixel units give 208/208 = 1 pixel per step; TotalTimeSteps of 0 or below gives 0, and
    // ShiftPixels still returns 1.
    FStepPixelWidth = FTotalTimeSteps > 0 ? double(FDrawBitmap.width()) / FTotalTimeSteps : 0.0;
    // Example: 416 steps over 208 pixels is 0.5 px per step; 1 update step moves 0.5 px, so it
    // becomes 2 and an update moves 1 px.
    if (FUpdateTimeSteps * FStepPixelWidth < 2)
        FUpdateTimeSteps = 2;
}

// ---------------------------------------------------------------------------------------
// Drawing

void TJvSimScope::DrawHorizontalGrid(QPainter& APainter, int AFromX, int AToX) const
{
    const int h = FDrawBitmap.height();
    const double range = double(FMaximum) - double(FMinimum);
    if (range == 0 || AToX <= AFromX)
        return;
    // In pixels: grid 16 over a range of 120 on 120 rows is 16 px; fabs covers a maximum below the
    // minimum.
    const double step = std::fabs(FHorizontalGridSize * double(h) / range);
    // Lines closer than a pixel would paint the whole area.
    if (!(step >= 1))
        return;
    APainter.setPen(QPen(ColorToQColor(FGridColor), 1));
    // From the base line downwards while the previous row was above the bottom, and
    // upwards while it was below the top.
    for (double y = FCalcBase; y < h; y += step)
        APainter.drawLine(AFromX, RoundInt(y), AToX - 1, RoundInt(y));
    for (double y = FCalcBase; y > 0; y -= step)
        APainter.drawLine(AFromX, RoundInt(y), AToX - 1, RoundInt(y));
}

void TJvSimScope::UpdateScope()
{
    const int w = FDrawBitmap.width();
    const int h = FDrawBitmap.height();
    // At least 1, so each update draws and appends at least one step.
    const int steps = std::max(FUpdateTimeSteps, 1);
    if (w > 0 && h > 0) {
        // Capped at the width so the copied length w-shift stays non-negative.
        const int shift = std::min(ShiftPixels(), w);
        // Scroll left by copying, then clear the new strip at the right.
        const qsizetype stride = FDrawBitmap.bytesPerLine();
        uchar* bits = FDrawBitmap.bits();
        for (int y = 0; y < h; ++y) {
            uchar* row = bits + y * stride;
            // Four bytes per RGB32 pixel; memmove because source and destination overlap within
            // the row.
            std::memmove(row, row + shift * 4, size_t(w - shift) * 4);
        }
        QPainter painter(&FDrawBitmap);
        painter.fillRect(QRect(w - shift, 0, shift, h), ColorToQColor(FColor));

        // The number of updates between vertical grid lines. Example: 16 steps at 1 px with a 2 px
        // shift gives 8; FCounter counts updates since the last line drawn at column w-1.
        const double grid = RoundInt(FVerticalGridSize * FStepPixelWidth / shift);
        if (grid <= FCounter) {
            painter.setPen(QPen(ColorToQColor(FGridColor), 1));
            painter.drawLine(w - 1, 0, w - 1, h - 1);
            FCounter = 0;
        }
        FCounter += 1;
        // Only the new strip gets grid and base line; the older columns carry theirs along as they
        // scroll.
        DrawHorizontalGrid(painter, w - shift, w);
        painter.setPen(QPen(ColorToQColor(FBaseColor), 1));
        painter.drawLine(w - shift, FCalcBase, w - 1, FCalcBase);

        const int right = w - LineOffsetPixels();
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& line : *FLines) {
            const TJvScopeLineValues& values = line->Values();
            const int count = values.Count();
            // The segment reaches 2*steps values back, so shorter histories draw nothing this
            // time.
            if (count < 2 * steps)
                continue;
            painter.setPen(
                QPen(ColorToQColor(line->Color()), FPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // With steps 2 and count 10, the points use values[6], values[8] and the current
            // position, which is not yet in the history.
            const QPoint points[3] = {
                QPoint(right - 2 * shift, PositionToRow(*line, values[count - 2 * steps])),
                QPoint(right - shift, PositionToRow(*line, values[count - steps])),
                QPoint(right, PositionToRow(*line, line->Position())),
            };
            painter.drawPolyline(points, 3);
        }
    }
    // Appending after drawing lets the next update find this position at count-steps; each update
    // stores steps copies of it, even when the image is empty.
    for (const auto& line : *FLines) {
        for (int i = 0; i < steps; ++i)
            line->Values().Add(line->Position());
    }
    update();
    if (OnUpdate)
        OnUpdate(this);
}

void TJvSimScope::Clear()
{
    // The constructor sets FAllowed before its own Clear.
    if (!FAllowed)
        return;
    // Recompute first, so grid spacing, base row and step width follow the current properties.
    Recompute();
    const int w = FDrawBitmap.width();
    const int h = FDrawBitmap.height();
    if (w > 0 && h > 0)
        FDrawBitmap.fill(ColorToQColor(FColor));
    QPainter painter;
    // painter.begin can fail; the histories are still seeded below, but nothing is drawn.
    const bool drawing = w > 0 && h > 0 && painter.begin(&FDrawBitmap);
    if (drawing) {
        painter.setPen(QPen(ColorToQColor(FGridColor), 1));
        const double step = FVerticalGridSize * FStepPixelWidth;
        if (step >= 1) {
            // Vertical grid from the right edge leftwards, so it lines up with the lines
            // UpdateScope adds at column w-1; at 16 px: columns 207, 191, …
            for (double x = w; x > 0; x -= step) {
                const int column = RoundInt(x - 1);
                painter.drawLine(column, 0, column, h - 1);
            }
        }
        DrawHorizontalGrid(painter, 0, w);
        painter.setPen(QPen(ColorToQColor(FBaseColor), 1));
        painter.drawLine(0, FCalcBase, w - 1, FCalcBase);
        painter.setRenderHint(QPainter::Antialiasing);
    }
    const int steps = std::max(FUpdateTimeSteps, 1);
    // The pixels one time step takes as the traces scroll.
    const double advance = double(ShiftPixels()) / steps;
    const int offset = LineOffsetPixels();
    for (const auto& line : *FLines) {
        TJvScopeLineValues& values = line->Values();
        const int count = values.Count();
        if (count == 0) {
            values.Clear();
            // An empty history gets two zeros to start from.
            values.Add(0);
            values.Add(0);
            continue;
        }
        if (!drawing)
            continue;
        painter.setPen(
            QPen(ColorToQColor(line->Color()), FPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Example: width 208, count 10, advance 1, offset 0, steps 2: x starts at 198, and values
        // 1,3,5,7 go to x 200,202,204,206.
        double x = w - count * advance - offset;
        QPainterPath path(QPointF(RoundInt(x), PositionToRow(*line, values[0])));
        for (int i = steps - 1; i < count - 1; i += steps) {
            x += steps * advance;
            path.lineTo(RoundInt(x), PositionToRow(*line, values[i]));
        }
        painter.drawPath(path);
    }
    // Restarts the update count for vertical grid lines after the fresh grid.
    FCounter = 1;
}

void TJvSimScope::ClearAndUpdate()
{
    Clear();
    update();
}

void TJvSimScope::DrawPens(QPainter& APainter) const
{
    // The pens sit at the image's right edge, independent of the line offset.
    const int x = FDrawBitmap.width() - FPenPicture.width();
    const QFontMetrics metrics(font());
    APainter.setFont(font());
    APainter.setPen(palette().color(QPalette::WindowText));
    for (const auto& line : *FLines) {
        const int y = PositionToRow(*line, line->Position()) - FPenVertOffset;
        APainter.drawImage(x, y, FPenPicture);
        if (FShowLineText && !line->Text().isEmpty()) {
            const int textWidth = metrics.horizontalAdvance(line->Text());
            // The text ends 2 pixels left of the pen picture, top-aligned with it.
            APainter.drawText(QRect(x - textWidth - 2, y, textWidth, metrics.height()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line->Text());
        }
    }
}

QImage TJvSimScope::Composition() const
{
    if (FPenPicture.isNull() || FDrawBitmap.isNull())
        return FDrawBitmap;
    // A copy, so the pens never reach the draw image.
    QImage result = FDrawBitmap.copy();
    QPainter painter(&result);
    DrawPens(painter);
    return result;
}

void TJvSimScope::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!FDrawBitmap.isNull()) {
        painter.drawImage(0, 0, FDrawBitmap);
        // The pens and texts go on top of the shown image; the draw image stays clean.
        if (!FPenPicture.isNull())
            DrawPens(painter);
    }
    FAllowed = true;
}

void TJvSimScope::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    const QSize size = AEvent->size();
    // Reallocated only on a size change; a new image has undefined pixels until Clear fills it.
    if (size != FDrawBitmap.size())
        FDrawBitmap = QImage(std::max(size.width(), 0), std::max(size.height(), 0), QImage::Format_RGB32);
    if (FDisplayUnits == jduPixels) {
        FMinimum = 0;
        FMaximum = size.height();
        FTotalTimeSteps = size.width();
    }
    // Always a full redraw, since the size or the pixel-unit range may have changed.
    Clear();
}

// ---------------------------------------------------------------------------------------
// Properties

void TJvSimScope::SetActive(bool AValue)
{
    if (AValue == FActive)
        return;
    FActive = AValue;
    Recompute();
    // Units of 10 ms: 50 gives 500 ms.
    FTimer->setInterval(FInterval * 10);
    // Qt runs a timer of interval 0 continuously: such a timer stays off.
    if (FActive && FInterval > 0)
        FTimer->start();
    else
        FTimer->stop();
}

void TJvSimScope::SetInterval(int AValue)
{
    if (AValue == FInterval)
        return;
    FTimer->stop();
    FInterval = AValue;
    Recompute();
    // A negative interval becomes a 0 ms timer, which is not started.
    FTimer->setInterval(std::max(FInterval, 0) * 10);
    if (FActive && FInterval > 0)
        FTimer->start();
}

void TJvSimScope::SetColor(TColor AValue)
{
    if (AValue == FColor)
        return;
    FColor = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetGridColor(TColor AValue)
{
    if (AValue == FGridColor)
        return;
    FGridColor = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetBaseColor(TColor AValue)
{
    if (AValue == FBaseColor)
        return;
    FBaseColor = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetBaseLine(int AValue)
{
    if (AValue == FBaseLine)
        return;
    FBaseLine = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetBaseLineUnit(TJvScopeLineUnit AValue)
{
    if (AValue == FBaseLineUnit)
        return;
    FBaseLineUnit = AValue;
    ClearAndUpdate();
}

int TJvSimScope::GridSize() const
{
    return FHorizontalGridSize == FVerticalGridSize ? FHorizontalGridSize : -1;
}

void TJvSimScope::SetGridSize(int AValue)
{
    // Sizes below 1 become 1, so the grid step is never 0.
    const int value = std::max(AValue, 1);
    if (value == FHorizontalGridSize && value == FVerticalGridSize)
        return;
    FHorizontalGridSize = value;
    FVerticalGridSize = value;
    ClearAndUpdate();
}

void TJvSimScope::SetHorizontalGridSize(int AValue)
{
    const int value = std::max(AValue, 1);
    if (value == FHorizontalGridSize)
        return;
    FHorizontalGridSize = value;
    ClearAndUpdate();
}

void TJvSimScope::SetVerticalGridSize(int AValue)
{
    const int value = std::max(AValue, 1);
    if (value == FVerticalGridSize)
        return;
    FVerticalGridSize = value;
    ClearAndUpdate();
}

void TJvSimScope::SetDisplayUnits(TJvSimScopeDisplayUnit AValue)
{
    if (AValue == FDisplayUnits)
        return;
    FDisplayUnits = AValue;
    if (FDisplayUnits == jduPixels) {
        FMinimum = 0;
        FMaximum = FDrawBitmap.height();
        FTotalTimeSteps = FDrawBitmap.width();
    }
    ClearAndUpdate();
}

void TJvSimScope::SetMinimum(int AValue)
{
    // Only logical units accept a value; otherwise the call is ignored.
    if (FDisplayUnits != jduLogical || AValue == FMinimum)
        return;
    FMinimum = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetMaximum(int AValue)
{
    if (FDisplayUnits != jduLogical || AValue == FMaximum)
        return;
    FMaximum = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetTotalTimeSteps(int AValue)
{
    if (FDisplayUnits != jduLogical || AValue == FTotalTimeSteps)
        return;
    FTotalTimeSteps = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetUpdateTimeSteps(int AValue)
{
    // An update appends this many values and draws from the history that far back: at
    // least 1.
    if (AValue >= 1)
        FUpdateTimeSteps = AValue;
}

void TJvSimScope::SetLines(const TJvScopeLines& AValue)
{
    FLines->Assign(AValue);
}

void TJvSimScope::SetLineOffset(int AValue)
{
    if (AValue == FLineOffset)
        return;
    // In percent, values outside 0..100 are ignored.
    if (FLineOffsetUnit == jluPercent && (AValue < 0 || AValue > 100))
        return;
    FLineOffset = AValue;
    ClearAndUpdate();
}

void TJvSimScope::SetLineOffsetUnit(TJvScopeLineUnit AValue)
{
    if (AValue == FLineOffsetUnit)
        return;
    FLineOffsetUnit = AValue;
    // Clamped to 0..100 whichever unit is set; values below 1 become 0.
    if (FLineOffset < 1)
        FLineOffset = 0;
    else if (FLineOffset > 100)
        FLineOffset = 100;
    ClearAndUpdate();
}

void TJvSimScope::SetPenPicture(const QImage& AValue)
{
    // Pens are painted over the image, so a repaint is enough and no Clear runs.
    FPenPicture = AValue;
    update();
}

void TJvSimScope::SetPenVertOffset(int AValue)
{
    if (AValue == FPenVertOffset)
        return;
    FPenVertOffset = AValue;
    update();
}

void TJvSimScope::SetPenWidth(int AValue)
{
    if (AValue == FPenWidth)
        return;
    // Only segments drawn from now on use the new width; older ones keep theirs until the next
    // Clear.
    FPenWidth = AValue;
    update();
}

void TJvSimScope::SetShowLineText(bool AValue)
{
    if (AValue == FShowLineText)
        return;
    FShowLineText = AValue;
    update();
}

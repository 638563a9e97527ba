// The scrolling graph control in the manner of an oscilloscope: a grid, a base line and
// any number of traces that move from right to left by a fixed step at each update. The
// owner sets each trace's position before an update; the control appends it to the
// trace's history and draws the newest segment at the right edge.
//
// All drawing goes to off-screen images: an update scrolls the draw image by copying and
// draws one new strip and one segment per trace, so its cost does not depend on the
// length of the histories. A full redraw from the histories happens only on resizes and
// on changes of layout properties.
#pragma once

#include "UQxGraphicUtils.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TJvScopeLines;
class TJvSimScope;

enum TJvScopeLineUnit
{
    jluPercent,
    jluAbsolute
};

enum TJvSimScopeDisplayUnit
{
    jduPixels,
    jduLogical
};

// The history of one trace: a ring buffer of integers.
class TJvScopeLineValues
{
public:
    TJvScopeLineValues() : FValues(1, 0) {}

    // Stores a value; when full, the oldest value is overwritten.
    void Add(int AValue);
    // The AIndex-th oldest value (0 <= AIndex < Count()).
    int GetItems(int AIndex) const;
    int operator[](int AIndex) const { return GetItems(AIndex); }
    // Forgets the values; the storage stays.
    void Clear();
    void Assign(const TJvScopeLineValues& ASource) { *this = ASource; }

    int Count() const { return FCount; }
    int Capacity() const { return int(FValues.size()); }
    // At least 1. A capacity below the count keeps the newest values.
    void SetCapacity(int AValue);

private:
    std::vector<int> FValues;
    int FCount = 0;
    int FZeroIndex = 0;
};

// One trace. While it is in a line collection, the collection owns it.
class TJvScopeLine
{
public:
    TJvScopeLine() = default;
    TJvScopeLine(const TJvScopeLine&) = delete;
    TJvScopeLine& operator=(const TJvScopeLine&) = delete;

    // Copies name, colour, position and history.
    void Assign(const TJvScopeLine& ASource);
    // The name, or the collection's default display name when it is empty.
    QString GetDisplayName() const;

    // The collection that holds the line; nullptr while it is in none.
    TJvScopeLines* Collection() const { return FCollection; }
    int Index() const;

    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue) { FColor = AValue; }
    // The trace's current value, in PositionUnit.
    int Position() const { return FPosition; }
    void SetPosition(int AValue) { FPosition = AValue; }
    TJvScopeLineUnit PositionUnit() const { return FPositionUnit; }
    void SetPositionUnit(TJvScopeLineUnit AValue) { FPositionUnit = AValue; }
    // For the owner: an object of its own (not owned), the value range of the trace and a
    // text drawn beside the pen picture.
    void* Data() const { return FData; }
    void SetData(void* AValue) { FData = AValue; }
    double Range() const { return FRange; }
    void SetRange(double AValue) { FRange = AValue; }
    const QString& Text() const { return FText; }
    void SetText(const QString& AValue) { FText = AValue; }

    TJvScopeLineValues& Values() { return FValues; }
    const TJvScopeLineValues& Values() const { return FValues; }

private:
    friend class TJvScopeLines;

    TJvScopeLines* FCollection = nullptr;
    QString FName;
    TColor FColor = clLime;
    int FPosition = 50;
    TJvScopeLineUnit FPositionUnit = jluPercent;
    void* FData = nullptr;
    double FRange = 0;
    QString FText;
    TJvScopeLineValues FValues;
};

// The traces of a scope, in drawing order. The collection owns its lines.
class TJvScopeLines
{
public:
    using const_iterator = std::vector<std::unique_ptr<TJvScopeLine>>::const_iterator;

    explicit TJvScopeLines(TJvSimScope* AOwner) : FOwner(AOwner) {}
    TJvScopeLines(const TJvScopeLines&) = delete;
    TJvScopeLines& operator=(const TJvScopeLines&) = delete;

    TJvSimScope* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count-1 raises EListError.
    TJvScopeLine* GetItem(int AIndex) const;
    TJvScopeLine* Items(int AIndex) const { return GetItem(AIndex); }
    TJvScopeLine* operator[](int AIndex) const { return GetItem(AIndex); }
    // Assigns ASource to the line at AIndex.
    void SetItem(int AIndex, const TJvScopeLine& ASource);
    int IndexOf(const TJvScopeLine* ALine) const;

    // A new line at the end; its history's capacity becomes the owner's TotalTimeSteps.
    TJvScopeLine* Add();
    // Appends a line taken out before (or made elsewhere); it gets a fresh history
    // capacity as any added line.
    TJvScopeLine* Insert(std::unique_ptr<TJvScopeLine> ALine);
    // Takes a line out of the collection; the caller owns it. nullptr when it is not here.
    std::unique_ptr<TJvScopeLine> Extract(TJvScopeLine* ALine);
    void Delete(int AIndex);
    void Clear();
    // Clear, then a copy of each line of ASource.
    void Assign(const TJvScopeLines& ASource);
    // The index of the first line whose name equals AName (case counts); -1 when none.
    int IndexOfName(const QString& AName) const;

    const_iterator begin() const { return FItems.cbegin(); }
    const_iterator end() const { return FItems.cend(); }

private:
    void Changed();

    TJvSimScope* FOwner;
    std::vector<std::unique_ptr<TJvScopeLine>> FItems;
};

class TJvSimScope : public QWidget
{
public:
    explicit TJvSimScope(QWidget* AParent = nullptr);
    ~TJvSimScope() override;

    // One update step: scroll, new strip, newest segments, repaint, OnUpdate.
    void UpdateScope();
    // Full redraw of the draw image from the histories.
    void Clear();

    // The own update timer runs while Active; Interval in units of 10 ms (0: the timer does
    // not run).
    bool Active() const { return FActive; }
    void SetActive(bool AValue);
    int Interval() const { return FInterval; }
    void SetInterval(int AValue);

    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);
    TColor GridColor() const { return FGridColor; }
    void SetGridColor(TColor AValue);
    TColor BaseColor() const { return FBaseColor; }
    void SetBaseColor(TColor AValue);
    int BaseLine() const { return FBaseLine; }
    void SetBaseLine(int AValue);
    TJvScopeLineUnit BaseLineUnit() const { return FBaseLineUnit; }
    void SetBaseLineUnit(TJvScopeLineUnit AValue);
    // Both grid sizes; reads -1 when they differ.
    int GridSize() const;
    void SetGridSize(int AValue);
    // Distance of the horizontal grid lines in display units (at least 1).
    int HorizontalGridSize() const { return FHorizontalGridSize; }
    void SetHorizontalGridSize(int AValue);
    // Distance of the vertical grid lines in time steps (at least 1).
    int VerticalGridSize() const { return FVerticalGridSize; }
    void SetVerticalGridSize(int AValue);
    // With jduPixels, Minimum is 0, Maximum the height and TotalTimeSteps the width, set
    // on every resize.
    TJvSimScopeDisplayUnit DisplayUnits() const { return FDisplayUnits; }
    void SetDisplayUnits(TJvSimScopeDisplayUnit AValue);
    // The value range of absolute positions; settable only with jduLogical.
    int Minimum() const { return FMinimum; }
    void SetMinimum(int AValue);
    int Maximum() const { return FMaximum; }
    void SetMaximum(int AValue);
    // Time steps across the width; settable only with jduLogical.
    int TotalTimeSteps() const { return FTotalTimeSteps; }
    void SetTotalTimeSteps(int AValue);
    // Time steps per update.
    int UpdateTimeSteps() const { return FUpdateTimeSteps; }
    void SetUpdateTimeSteps(int AValue);
    TJvScopeLines& Lines() { return *FLines; }
    const TJvScopeLines& Lines() const { return *FLines; }
    // Assigns the lines and redraws.
    void SetLines(const TJvScopeLines& AValue);
    // Distance of the trace ends from the right edge, in LineOffsetUnit (percent of the
    // width or pixels).
    int LineOffset() const { return FLineOffset; }
    void SetLineOffset(int AValue);
    TJvScopeLineUnit LineOffsetUnit() const { return FLineOffsetUnit; }
    void SetLineOffsetUnit(TJvScopeLineUnit AValue);
    // Drawn at the end of every trace, with the line's text beside it.
    const QImage& PenPicture() const { return FPenPicture; }
    void SetPenPicture(const QImage& AValue);
    // The pen picture's top is this many pixels above the trace end.
    int PenVertOffset() const { return FPenVertOffset; }
    void SetPenVertOffset(int AValue);
    int PenWidth() const { return FPenWidth; }
    void SetPenWidth(int AValue);
    bool ShowLineText() const { return FShowLineText; }
    void SetShowLineText(bool AValue);

    std::function<void(QObject* ASender)> OnUpdate;

    // Geometry as drawn: the row of a line's position, the base line's row, the line
    // offset in pixels, the width of one time step and the pixels of one update.
    int PositionToRow(const TJvScopeLine& ALine, int APosition) const;
    int BaseRow() const { return FCalcBase; }
    int LineOffsetPixels() const;
    double StepPixelWidth() const { return FStepPixelWidth; }
    int ShiftPixels() const;

    // The draw image (grid and traces, without pens and texts).
    const QImage& DrawBitmap() const { return FDrawBitmap; }
    // The control as painted: the draw image with pens and texts.
    QImage Composition() const;

    QSize sizeHint() const override { return QSize(208, 120); }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    friend class TJvScopeLines;

    void Recompute();
    void ClearAndUpdate();
    // Horizontal grid lines between AFromX and AToX (exclusive).
    void DrawHorizontalGrid(QPainter& APainter, int AFromX, int AToX) const;
    int ValueRow(TJvScopeLineUnit AUnit, int AValue) const;
    void DrawPens(QPainter& APainter) const;

    QImage FDrawBitmap;
    QTimer* FTimer;
    std::unique_ptr<TJvScopeLines> FLines;
    bool FActive = false;
    int FInterval = 50;
    TColor FColor = clBlack;
    TColor FGridColor = clGreen;
    TColor FBaseColor = clRed;
    int FBaseLine = 50;
    TJvScopeLineUnit FBaseLineUnit = jluPercent;
    int FHorizontalGridSize = 16;
    int FVerticalGridSize = 16;
    TJvSimScopeDisplayUnit FDisplayUnits = jduPixels;
    int FMinimum = 0;
    int FMaximum = 120;
    int FTotalTimeSteps = 208;
    int FUpdateTimeSteps = 2;
    int FLineOffset = 0;
    TJvScopeLineUnit FLineOffsetUnit = jluPercent;
    QImage FPenPicture;
    int FPenVertOffset = 0;
    int FPenWidth = 2;
    bool FShowLineText = true;

    int FCalcBase = 0;
    double FStepPixelWidth = 1;
    double FCounter = 1;
    bool FAllowed = false;
};

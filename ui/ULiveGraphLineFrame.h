// The option panel of one graph line on the live page: the display range of the line (the
// value that reaches the top of its band, or that the line is not shown) and its colour.
// Both are stored per specification and per live data field in the view settings, under
// "live.graph.<data name>.range" (index of the range entry) and "...color".
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;
class QSpacerItem;
class TColorBox;
class TDeviceSpecLiveElement;
class TJvScopeLine;
class TJvScopeLines;
class TQxComboBox;

// The place of ABox's caption (above the box) in a vertical layout: as high as the caption
// and its spacing, and at least as wide as the caption, so that the column around it is
// never narrower than the caption at the font in use.
QSpacerItem* BoundLabelSpace(TQxComboBox* ABox);

class TLiveGraphLineFrame : public QWidget
{
public:
    // ALine is in the graph's line collection, which the frame remembers. The range and the
    // colour of the view settings are applied at once; a range of 0 takes the line out of
    // the collection.
    TLiveGraphLineFrame(QWidget* AOwner, TDeviceSpecLiveElement* AElement, TJvScopeLine* ALine);
    // Frees the line when it is in no collection.
    ~TLiveGraphLineFrame() override;

    TJvScopeLine* Line() const { return FLine; }
    TDeviceSpecLiveElement* Element() const { return FElement; }

    QGroupBox* LineGroupBox() const { return FLineGroupBox; }
    TQxComboBox* RangeComboBox() const { return FRangeComboBox; }
    QLabel* ColorLabel() const { return FColorLabel; }
    TColorBox* ColorBox() const { return FColorBox; }

    // The line's range from the selected entry; a range of 0 takes the line out of the
    // graph, another puts it back (at the end). Stores the choice unless ASender is the
    // frame itself.
    void RangeComboBoxSelect(QObject* ASender);
    // The line's colour from the colour box, stored.
    void ColorBoxSelect(QObject* ASender);

    QString RangeKey() const;
    QString ColorKey() const;

private:
    void AddRange(const QString& AText, int& ADefaultIndex);

    TDeviceSpecLiveElement* FElement;
    TJvScopeLine* FLine;
    TJvScopeLines* FLineCollection;
    // The line while it is in no collection.
    std::unique_ptr<TJvScopeLine> FOwnedLine;

    QGroupBox* FLineGroupBox;
    TQxComboBox* FRangeComboBox;
    QLabel* FColorLabel;
    TColorBox* FColorBox;
};

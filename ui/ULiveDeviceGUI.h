// The live page of a device: the live display elements of the specification with their
// current readings, a scrolling graph with one trace per graph element, and an options
// column with the refresh speed, the line style and one option panel per graph line. The
// owner reads the device and hands each new live record to RefreshLiveData; the page only
// displays. Speed ("live.speed") and line style ("live.graph_style") are view settings of
// the specification.
#pragma once

#include "UDeviceSpec.h"
#include "ULiveDataRecord.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QPainter;
class QRect;
class QScrollArea;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TDeviceSpecLiveElement;
class TJvSimScope;
class TLiveGraphLineFrame;
class TQxComboBox;
class TQxImageList;

class TLiveDeviceGUIFrame : public QWidget
{
public:
    // Builds the page for ASpec (not owned; it must outlive the page).
    explicit TLiveDeviceGUIFrame(TDeviceSpec* ASpec, QWidget* AParent = nullptr);
    ~TLiveDeviceGUIFrame() override;

    TDeviceSpec* Spec() const { return FSpec; }
    // The selected speed in milliseconds; 0 when nothing (or no number) is selected.
    int RefreshSpeed() const;
    // Shows a new live record: the value texts, the drawn values and one step of the graph.
    void RefreshLiveData(const TLiveDataRecord& AData);

    // Fired when the user picks another speed.
    std::function<void(QObject* ASender)> OnSpeedChanged;

    // The graph position in pixels from the bottom of a value for line ALineIndex of
    // ALineCount lines with the range ARange in ABands bands: 0 for a range or band count
    // of 0 or a value that is not a number.
    int GraphPosition(double AValue, int ALineIndex, int ALineCount, double ARange, int ABands) const;
    // The band count of the selected line style: 1 overlapping, else one per line.
    int Bands() const;
    int GraphSpace() const { return FGraphSpace; }

    // Components.
    QTreeWidget* ElementList() const { return FElementList; }
    TJvSimScope* Graph() const { return FGraph; }
    TQxComboBox* SpeedComboBox() const { return FSpeedComboBox; }
    TQxComboBox* LineStyleComboBox() const { return FLineStyleComboBox; }
    QScrollArea* OptionsScrollBox() const { return FOptionsScrollBox; }
    QSplitter* Splitter() const { return FSplitter; }
    const QList<TLiveGraphLineFrame*>& LineFrames() const { return FLineFrames; }
    TQxImageList* StatusImages() const { return FStatusImages; }
    // The page's copy of the last record.
    const TLiveDataRecord& Data() const { return *FData; }
    // The element of a list row; nullptr for a group header.
    static TDeviceSpecLiveElement* ItemElement(const QTreeWidgetItem* AItem);

    // Draws the value cell of a bool, status or gauge element (while data is available).
    void ElementListAdvancedCustomDrawItem(QPainter* APainter, const QRect& ACell,
                                           const TDeviceSpecLiveElement* AElement) const;
    void SpeedComboBoxSelect(QObject* ASender);
    void LineStyleComboBoxSelect(QObject* ASender);

private:
    void CreateComponents();
    void CreateElements();
    // Widens the list until every value text is shown whole, unless the user has moved
    // the splitter.
    void FitValueColumn();

    TDeviceSpec* FSpec;
    std::unique_ptr<TLiveDataRecord> FData;
    int FGraphSpace = 1;
    bool FListWidthByUser = false;

    QSplitter* FSplitter = nullptr;
    QWidget* FLeftPanel = nullptr;
    QTreeWidget* FElementList = nullptr;
    QWidget* FCenterPanel = nullptr;
    TJvSimScope* FGraph = nullptr;
    QWidget* FRightPanel = nullptr;
    QScrollArea* FOptionsScrollBox = nullptr;
    QWidget* FOptionsContent = nullptr;
    QGroupBox* FOptionsGroupBox = nullptr;
    TQxComboBox* FSpeedComboBox = nullptr;
    TQxComboBox* FLineStyleComboBox = nullptr;
    TQxImageList* FStatusImages = nullptr;
    QList<TLiveGraphLineFrame*> FLineFrames;
};

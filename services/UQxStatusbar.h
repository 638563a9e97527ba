// The status bar: a row of panels side by side, each of a fixed width, showing a text or
// painted by the bar's owner. A panel with an image index is owner-drawn: the owner's draw
// event paints it, or, without one, the bar draws the panel's image before its text.
// Single panels can be repainted alone.
#pragma once

#include "UQxImageList.h"

#include <QPointer>
#include <QStatusBar>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class TQxStatusBar;
class TQxStatusPanels;

enum TStatusPanelStyle
{
    psText,     // the bar writes the panel's text
    psOwnerDraw // the panel is drawn by DrawPanel
};

class TQxStatusPanel
{
public:
    explicit TQxStatusPanel(TQxStatusPanels* ACollection);
    TQxStatusPanel(const TQxStatusPanel&) = delete;
    TQxStatusPanel& operator=(const TQxStatusPanel&) = delete;

    // The status bar that owns the panel's collection.
    TQxStatusBar* StatusBar() const;
    int Index() const;

    const QString& Text() const { return FText; }
    void SetText(const QString& AValue);
    int Width() const { return FWidth; }
    void SetWidth(int AValue);
    TStatusPanelStyle Style() const { return FStyle; }
    void SetStyle(TStatusPanelStyle AValue);
    // Index of the panel's image in the bar's image list; -1 (the default): none. An
    // index of 0 or more also makes the panel owner-drawn (and -1 later does not undo it).
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);

    // Left: the widths of the panels before it; top 0; the panel's width; the bar's height.
    QRect BoundsRect() const;
    // Repaints the panel's rectangle of the bar (always with its background).
    void Invalidate(bool AEraseBkGnd = true);

private:
    TQxStatusPanels* FCollection;
    QString FText;
    int FWidth = 50;
    TStatusPanelStyle FStyle = psText;
    int FImageIndex = -1;
};

class TQxStatusPanels
{
public:
    using const_iterator = std::vector<std::unique_ptr<TQxStatusPanel>>::const_iterator;

    explicit TQxStatusPanels(TQxStatusBar* AOwner) : FOwner(AOwner) {}
    TQxStatusPanels(const TQxStatusPanels&) = delete;
    TQxStatusPanels& operator=(const TQxStatusPanels&) = delete;

    TQxStatusBar* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count-1 raises EListError.
    TQxStatusPanel* Items(int AIndex) const;
    TQxStatusPanel* operator[](int AIndex) const { return Items(AIndex); }
    int IndexOf(const TQxStatusPanel* APanel) const;
    TQxStatusPanel* Add();
    void Delete(int AIndex);
    void Clear();

    const_iterator begin() const { return FItems.cbegin(); }
    const_iterator end() const { return FItems.cend(); }

private:
    TQxStatusBar* FOwner;
    std::vector<std::unique_ptr<TQxStatusPanel>> FItems;
};

// Paints an owner-drawn panel into ARect with APainter.
using TQxDrawPanelEvent = std::function<void(TQxStatusBar* AStatusBar, TQxStatusPanel* APanel,
                                             QPainter& APainter, const QRect& ARect)>;

class TQxStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TQxStatusBar(QWidget* AParent = nullptr);
    ~TQxStatusBar() override;

    TQxStatusPanels& Panels() { return FPanels; }
    const TQxStatusPanels& Panels() const { return FPanels; }

    // The images of the panels (not owned); a destroyed list leaves the bar by itself.
    TQxImageList* Images() const { return FImages; }
    void SetImages(TQxImageList* AValue);

    // Repaints the whole bar.
    void Invalidate();
    // Repaints panel AIndex.
    void InvalidatePanel(int AIndex, bool AEraseBkGnd = true);

    // Draws an owner-drawn panel: the draw event when assigned and nothing else;
    // otherwise the panel's image (when there is one), vertically centred at the left,
    // and its text 1.15 image widths further right, vertically centred, unclipped.
    void DrawPanel(QPainter& APainter, TQxStatusPanel* APanel, const QRect& ARect);

    TQxDrawPanelEvent OnDrawPanel;

protected:
    // The image list changed or went away: repaints the bar.
    virtual void ImageListChange(QObject* ASender);
    void paintEvent(QPaintEvent* AEvent) override;

private:
    TQxStatusPanels FPanels;
    QPointer<TQxImageList> FImages;
};

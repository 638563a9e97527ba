// The event panel under the configuration page: a header "Ereignisanzeige" that
// collapses and expands the panel, and the entries of a log. The header's picture turns to
// a notification while the log holds warnings or errors.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPointer>

#include <array>

class QLabel;
class TQxLog;
class TQxLogListView;

class TLogFrame : public QFrame
{
    Q_OBJECT
public:
    // The height of the collapsed frame: the header and the inner margins.
    static constexpr int HeaderHeight = 20;
    static constexpr int InnerMargin = 1;
    static constexpr int CollapsedHeight = HeaderHeight + 2 * InnerMargin;
    static constexpr int DesignHeight = 120;

    // Expanded, notifying automatically.
    explicit TLogFrame(QWidget* AOwner = nullptr);
    ~TLogFrame() override;

    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool AValue);
    void Expand() { SetExpanded(true); }
    void Collapse() { SetExpanded(false); }

    // A splitter above the frame, shown only while the frame is expanded (normally a
    // TLogFrameSplitter placed above it in the same layout).
    QWidget* Splitter() const { return FSplitter; }
    void SetSplitter(QWidget* AValue) { FSplitter = AValue; }
    // The header's picture follows the log's warnings and errors.
    bool AutoNotify() const { return FAutoNotify; }
    void SetAutoNotify(bool AValue) { FAutoNotify = AValue; }
    // The header shows the notification picture.
    bool NotifyIcon() const { return FNotifyIcon; }
    void SetNotifyIcon(bool AValue);

    // The log shown; nullptr for none.
    TQxLog* Log() const;
    void SetLog(TQxLog* AValue);

    // The height of the frame without the distance kept to the page above.
    int FrameHeight() const { return height() - FTopMargin; }
    // The distance to the page above (while collapsed under a splitter).
    int TopMargin() const { return FTopMargin; }
    // The height restored by the next expansion.
    int Tag() const { return FTag; }

    QWidget* HeaderPanel() const;
    QWidget* HeaderImage() const;
    TQxLogListView* LogList() const { return FLogList; }
    // Image 0: normal state, image 1: notification.
    const QPixmap& Image(int AIndex) const { return FImages.at(size_t(AIndex)); }

    void HeaderPanelClick();
    void LogListRefreshItems();

    // The height while expanded (the splitter sets it as the user drags).
    void SetFrameHeight(int AValue);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    class THeaderPanel;
    class THeaderImage;

    void SetTopMargin(int AValue);
    // Sets the height of the frame (without its top margin); collapsed, it is fixed;
    // expanded, the frame asks its layout for it.
    void ApplyHeight(int AHeight, bool AFixed);

    THeaderPanel* FHeaderPanel;
    THeaderImage* FHeaderImage;
    TQxLogListView* FLogList;
    std::array<QPixmap, 2> FImages;
    bool FExpanded = false;
    QPointer<QWidget> FSplitter;
    bool FAutoNotify = false;
    bool FNotifyIcon = false;
    int FTag = DesignHeight;
    int FTopMargin = 0;
    // The height of the current state, without the top margin.
    int FHeight = DesignHeight;
};

// The bar above the frame: dragging it changes the frame's height, as a splitter does.
// Placed between the page and the frame in their layout.
class TLogFrameSplitter : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DefaultHeight = 4;
    static constexpr int MinPageHeight = 30;

    TLogFrameSplitter(TLogFrame* AFrame, QWidget* AParent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    QPointer<TLogFrame> FFrame;
    bool FDragging = false;
    int FStartY = 0;
    int FStartHeight = 0;
};

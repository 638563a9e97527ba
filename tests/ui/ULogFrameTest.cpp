// The log frame: collapsing to its header and expanding to the height the user gave it,
// under a splitter and in a plain layout, and the header picture that follows the log's
// warnings and errors.
#include "ULogFrame.h"
#include "DialogTestSupport.h"
#include "UQxLog.h"

#include <QTest>
#include <QVBoxLayout>

namespace {

class LogFrameTest : public ::testing::Test
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(LogFrameTest, CollapsingLeavesTheHeaderAndExpandingRestoresTheDraggedHeight)
{
    // As the main window holds it: the page, the splitter, the frame.
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* page = new QWidget;
    layout->addWidget(page, 1);
    auto* frame = new TLogFrame;
    auto* splitter = new TLogFrameSplitter(frame);
    layout->addWidget(splitter);
    layout->addWidget(frame);
    frame->SetSplitter(splitter);
    window.show();
    Settle();
    EXPECT_TRUE(frame->Expanded());
    EXPECT_TRUE(frame->AutoNotify());
    EXPECT_EQ(frame->FrameHeight(), TLogFrame::DesignHeight);

    // The user drags the splitter 80 pixels up.
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(50, 2));
    QTest::mouseMove(splitter, QPoint(50, -78));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(50, -78));
    Settle();
    const int dragged = frame->FrameHeight();
    EXPECT_EQ(dragged, TLogFrame::DesignHeight + 80);
    EXPECT_EQ(page->height() + splitter->height() + frame->height(), window.height());

    // A click on the header collapses the frame to its header; the splitter goes and the
    // frame keeps its distance to the page.
    QTest::mouseClick(frame->HeaderPanel(), Qt::LeftButton, {}, QPoint(100, 10));
    Settle();
    EXPECT_FALSE(frame->Expanded());
    EXPECT_EQ(frame->FrameHeight(), 22);
    EXPECT_FALSE(splitter->isVisible());
    EXPECT_EQ(frame->TopMargin(), TLogFrameSplitter::DefaultHeight);
    EXPECT_EQ(frame->Tag(), dragged);
    EXPECT_EQ(page->height() + frame->height(), window.height());
    EXPECT_FALSE(SaveScreenshot(window, QStringLiteral("log_frame_collapsed")).isEmpty());

    frame->Expand();
    Settle();
    EXPECT_TRUE(frame->Expanded());
    EXPECT_TRUE(splitter->isVisible());
    EXPECT_EQ(frame->TopMargin(), 0);
    EXPECT_EQ(frame->FrameHeight(), dragged);

    // Dragging far down stops at the collapsed height, far up leaves the page some room.
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(50, 2));
    QTest::mouseMove(splitter, QPoint(50, 192));
    Settle();
    EXPECT_EQ(frame->FrameHeight(), 22);
    QTest::mouseMove(splitter, QPoint(50, -90));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(50, -90));
    Settle();
    EXPECT_GE(page->height(), TLogFrameSplitter::MinPageHeight);
}

TEST_F(LogFrameTest, WithoutSplitterTheFrameHasNoMargins)
{
    QWidget window;
    window.resize(400, 400);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QWidget, 1);
    auto* frame = new TLogFrame;
    layout->addWidget(frame);
    window.show();
    Settle();
    EXPECT_EQ(frame->height(), TLogFrame::DesignHeight);
    frame->Collapse();
    Settle();
    EXPECT_EQ(frame->height(), 22);
    EXPECT_EQ(frame->TopMargin(), 0);
    frame->HeaderPanelClick();
    Settle();
    EXPECT_EQ(frame->height(), TLogFrame::DesignHeight);
}

TEST_F(LogFrameTest, TheHeaderPictureFollowsWarningsAndErrors)
{
    TLogFrame frame;
    frame.resize(420, 160);
    TQxLog log;
    log.SetOptions({});
    log.SetStartMode(smClear);
    log.Start(1);
    frame.SetLog(&log);
    EXPECT_EQ(frame.Log(), &log);
    EXPECT_FALSE(frame.NotifyIcon());

    log.Add(QStringLiteral("Lesen gestartet"), ltInfo);
    Settle();
    EXPECT_FALSE(frame.NotifyIcon());
    log.Add(QStringLiteral("<b>Wert außerhalb</b> des Bereichs"), ltWarning);
    Settle();
    EXPECT_TRUE(frame.NotifyIcon());
    frame.show();
    Settle();
    EXPECT_FALSE(SaveScreenshot(frame, QStringLiteral("log_frame_notification")).isEmpty());
    // The header draws the picture of the state: the warning sign's yellow.
    const QColor yellow(0xFF, 0xC8, 0x00);
    EXPECT_EQ(frame.HeaderImage()->grab().toImage().pixelColor(13, 13), yellow);

    log.Clear();
    Settle();
    EXPECT_FALSE(frame.NotifyIcon());
    EXPECT_NE(frame.HeaderImage()->grab().toImage().pixelColor(13, 13), yellow);

    // Without automatic notification the picture stays as set.
    frame.SetAutoNotify(false);
    frame.SetNotifyIcon(true);
    log.Add(QStringLiteral("Lesen beendet"), ltInfo);
    Settle();
    EXPECT_TRUE(frame.NotifyIcon());
    frame.SetLog(nullptr);
    log.Stop(1);
}

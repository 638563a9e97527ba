#include "UWaitDlg.h"

#include "TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>

#include <vector>

namespace {

// Records what the dialog shows on the taskbar button.
class TRecordingWaitDlg : public TWaitDlg
{
public:
    std::vector<QString> Taskbar;

protected:
    void TaskbarProgressValue(uint64_t ACurrent, uint64_t AMax) override
    {
        Taskbar.push_back(QStringLiteral("%1/%2").arg(ACurrent).arg(AMax));
    }
    void TaskbarProgressState(TQxTaskBarProgressState AState) override
    {
        Taskbar.push_back(QStringLiteral("state %1").arg(int(AState)));
    }
};

void ProcessEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class TWaitDlgTest : public ::testing::Test
{
protected:
    TRecordingWaitDlg FDlg;
    int FAborts = 0;

    void SetUp() override
    {
        FDlg.OnAbort = [this](QObject*) { ++FAborts; };
    }
};

} // namespace

TEST_F(TWaitDlgTest, RequestsAreDeferredAndTheLastOneWins)
{
    FDlg.Execute();
    EXPECT_FALSE(FDlg.isVisible());
    ProcessEvents();
    EXPECT_TRUE(FDlg.isVisible());
    EXPECT_TRUE(FDlg.Animate()->Active());
    EXPECT_EQ(FDlg.State(), TWaitDlg::esNone);

    // Close, then Execute in the same turn: open.
    FDlg.Close();
    FDlg.Execute();
    ProcessEvents();
    EXPECT_TRUE(FDlg.isVisible());

    // Execute, then Close: closed.
    FDlg.Execute();
    FDlg.Close();
    ProcessEvents();
    EXPECT_FALSE(FDlg.isVisible());
    EXPECT_FALSE(FDlg.Animate()->Active());

    // Close, then an immediate Execute: shown at once, closed by the pending request.
    FDlg.Close();
    FDlg.Execute(woImmediateShow);
    EXPECT_TRUE(FDlg.isVisible());
    ProcessEvents();
    EXPECT_FALSE(FDlg.isVisible());
}

TEST_F(TWaitDlgTest, CloseLocks)
{
    FDlg.Execute(woImmediateShow);
    FDlg.LockClose();
    FDlg.LockClose();
    EXPECT_TRUE(FDlg.IsCloseLocked());
    FDlg.Close();
    FDlg.ForceClose();
    ProcessEvents();
    EXPECT_TRUE(FDlg.isVisible());
    FDlg.UnlockClose();
    ProcessEvents();
    EXPECT_TRUE(FDlg.isVisible());
    FDlg.UnlockClose(); // the last lock: the pending close is handled
    EXPECT_FALSE(FDlg.IsCloseLocked());
    ProcessEvents();
    EXPECT_FALSE(FDlg.isVisible());
    FDlg.UnlockClose(); // unbalanced: ignored
    EXPECT_FALSE(FDlg.IsCloseLocked());

    // The scoped lock goes on every way out; with force it closes at once.
    FDlg.Execute(woImmediateShow);
    try {
        TWaitDlgCloseLock lock(FDlg, true);
        FDlg.Close();
        ProcessEvents();
        EXPECT_TRUE(FDlg.isVisible());
        throw Exception(QStringLiteral("failure"));
    } catch (const Exception&) {
    }
    EXPECT_FALSE(FDlg.IsCloseLocked());
    EXPECT_FALSE(FDlg.isVisible());

    // ForceClose without a lock closes at once.
    FDlg.Execute(woImmediateShow);
    FDlg.ForceClose();
    EXPECT_FALSE(FDlg.isVisible());
}

TEST_F(TWaitDlgTest, ProgressAndTaskbar)
{
    FDlg.Execute(TWaitDlgOptions(woShowProgress) | woImmediateShow);
    EXPECT_FALSE(FDlg.ProgressBar()->isHidden());
    FDlg.SetProgress(42.5);
    EXPECT_EQ(FDlg.ProgressBar()->value(), 4250);
    EXPECT_DOUBLE_EQ(FDlg.Progress(), 42.5);
    FDlg.SetProgress(0.125); // 12.5: ties go to the even neighbour
    EXPECT_EQ(FDlg.ProgressBar()->value(), 12);
    FDlg.ForceClose();
    EXPECT_EQ(FDlg.Taskbar, (std::vector<QString>{"0/100", "4250/10000", "12/10000", "state 0"}));

    // Without the bar, progress changes nothing and the button shows work going on.
    FDlg.Taskbar.clear();
    FDlg.Execute(woImmediateShow);
    EXPECT_TRUE(FDlg.ProgressBar()->isHidden());
    EXPECT_EQ(FDlg.ProgressBar()->value(), 0);
    FDlg.SetProgress(50);
    EXPECT_EQ(FDlg.ProgressBar()->value(), 0);
    FDlg.ForceClose();
    EXPECT_EQ(FDlg.Taskbar, (std::vector<QString>{"state 1", "state 0"}));
}

// Window managers put buttons to minimise, maximise and close on every frame they draw, so
// the dialog has no frame of theirs: it draws its caption itself, whole, with no buttons.
TEST_F(TWaitDlgTest, ItsOwnCaptionInPlaceOfAWindowManagersFrame)
{
    FDlg.Execute(woImmediateShow);
    const Qt::WindowFlags flags = FDlg.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint})
        EXPECT_FALSE(flags.testFlag(hint)) << hint;
    const QLabel* caption = FDlg.CaptionBar();
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), QStringLiteral("Übertrage, bitte warten..."));
    EXPECT_EQ(caption->text(), FDlg.windowTitle());
    EXPECT_GE(caption->contentsRect().width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    EXPECT_EQ(caption->mapTo(&FDlg, QPoint(0, 0)).y(), 1); // at the top, inside the border
    FDlg.ForceClose();
}

TEST_F(TWaitDlgTest, CancelFiresOnAbortAndNeverCloses)
{
    FDlg.Execute(woImmediateShow);
    EXPECT_FALSE(FDlg.CancelButton()->isHidden());
    EXPECT_EQ(FDlg.CancelButton()->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(FDlg.windowTitle(), QStringLiteral("Übertrage, bitte warten..."));
    FDlg.CancelButton()->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&FDlg, &escape);
    EXPECT_EQ(FAborts, 2);
    EXPECT_TRUE(FDlg.isVisible());
    // Enter does not press the cancel button.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&FDlg, &enter);
    EXPECT_EQ(FAborts, 2);
    // The window manager's close is refused.
    EXPECT_FALSE(FDlg.close());
    EXPECT_TRUE(FDlg.isVisible());

    // Without the button Esc does nothing.
    FDlg.Execute(TWaitDlgOptions(woNoCancel) | woImmediateShow);
    EXPECT_TRUE(FDlg.CancelButton()->isHidden());
    QApplication::sendEvent(&FDlg, &escape);
    EXPECT_EQ(FAborts, 2);
    FDlg.ForceClose();
}

TEST_F(TWaitDlgTest, OtherWindowsAreDisabledAndOnlyThoseAreEnabledAgain)
{
    QMainWindow main;
    QWidget other;
    QWidget disabledBefore;
    QWidget hidden;
    main.show();
    other.show();
    disabledBefore.show();
    disabledBefore.setEnabled(false);
    FDlg.ProtectWindowFromClose(&main);

    FDlg.Execute(woImmediateShow);
    EXPECT_FALSE(main.isEnabled());
    EXPECT_FALSE(other.isEnabled());
    EXPECT_TRUE(FDlg.isEnabled());
    EXPECT_TRUE(hidden.isEnabled());
    // A disabled window can still be closed by a window manager: the main window refuses.
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());

    FDlg.ForceClose();
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_FALSE(disabledBefore.isEnabled());

    // A window gone while the dialog was up is skipped.
    {
        QWidget shortLived;
        shortLived.show();
        FDlg.Execute(woImmediateShow);
        EXPECT_FALSE(shortLived.isEnabled());
    }
    FDlg.ForceClose();
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(main.close());
}

// The frame shows the whole caption, also at a large font: the dialog is wider than the
// caption at the bold title font, and its button shows its caption whole.
TEST(TWaitDlgCaptionTest, DialogIsAsWideAsItsCaption)
{
    const QFont saved = QApplication::font();
    for (int points : {9, 16}) {
        QFont font = saved;
        font.setPointSize(points);
        QApplication::setFont(font);
        TWaitDlg dialog;
        dialog.Execute(TWaitDlgOptions(woImmediateShow));
        QFont title = QApplication::font("QMdiSubWindowTitleBar");
        title.setBold(true);
        EXPECT_GT(dialog.width(), QFontMetrics(title).horizontalAdvance(dialog.windowTitle())) << points;
        // The cancel button's caption is whole too.
        QPushButton* cancel = dialog.CancelButton();
        EXPECT_GT(cancel->width(), cancel->fontMetrics().horizontalAdvance(cancel->text()) + 16) << points;
        dialog.ForceClose();
    }
    QApplication::setFont(saved);
}

// The protected window refuses to close only while the wait goes on: a close of the dialog
// that a lock holds back still waits, one that no lock holds back any more has ended it.
TEST_F(TWaitDlgTest, AProtectedWindowClosesOnceTheWaitIsOver)
{
    QMainWindow main;
    main.show();
    FDlg.ProtectWindowFromClose(&main);
    FDlg.Execute(woImmediateShow);
    FDlg.LockClose();
    FDlg.Close();
    EXPECT_FALSE(main.close());
    FDlg.UnlockClose();
    EXPECT_TRUE(FDlg.isVisible());
    EXPECT_TRUE(main.close());
    ProcessEvents();
    EXPECT_FALSE(FDlg.isVisible());
}

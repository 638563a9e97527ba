// The wait dialog: shown while the program waits for the device, with an animation, an
// optional progress bar and an optional cancel button. It is no modal loop: it is shown as
// a normal window and disables the other windows of the program while it is visible, so
// that the caller runs its own wait (or returns to the event loop) while device traffic
// goes on. Showing and closing are deferred to the next turn of the event loop, and closing
// can be locked, so that nested operations do not close the dialog under each other.
#pragma once

#include "UEvents.h"
#include "UQxTaskbarUtils.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

enum TWaitDlgOption
{
    woShowProgress = 0x01,
    woNoCancel = 0x02,
    woImmediateShow = 0x04,
};
Q_DECLARE_FLAGS(TWaitDlgOptions, TWaitDlgOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWaitDlgOptions)

// The running animation of the dialog.
class TWaitAnimation : public QWidget
{
public:
    explicit TWaitAnimation(QWidget* AParent = nullptr);

    bool Active() const { return FActive; }
    void SetActive(bool AValue);
    int Frame() const { return FFrame; }

    QSize sizeHint() const override { return QSize(273, 72); }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QTimer* FTimer;
    bool FActive = false;
    int FFrame = 0;
};

class TWaitDlg : public QDialog
{
public:
    enum TExecutionState
    {
        esNone,
        esExecute,
        esClose
    };

    explicit TWaitDlg(QWidget* AParent = nullptr);
    ~TWaitDlg() override;

    // Prepares the dialog and shows it, at once with woImmediateShow, otherwise at the
    // next turn of the event loop.
    void Execute(TWaitDlgOptions AOptions);
    void Execute() { Execute(FDefaultOptions); }
    // Requests a deferred close; a close lock delays it until the last lock goes.
    void Close();
    // Closes at once, unless a close lock is held (then nothing happens).
    void ForceClose();
    // Hides the dialog at once, whatever close locks are held: the message that ends a wait
    // is never shown with the dialog behind it. Locks and a pending request stay; the next
    // Execute shows the dialog again.
    void HideForMessage();
    void LockClose();
    // Removes a lock (unbalanced calls are ignored); when the last one goes, the pending
    // request is handled at the next turn of the event loop.
    void UnlockClose();
    bool IsCloseLocked() const { return FLockCount > 0; }

    TWaitDlgOptions DefaultOptions() const { return FDefaultOptions; }
    void SetDefaultOptions(TWaitDlgOptions AValue) { FDefaultOptions = AValue; }
    // Percentage shown by the bar, 0 to 100; written only while the bar is shown.
    double Progress() const;
    void SetProgress(double AValue);
    TExecutionState State() const { return FState; }

    // The main window calls this for itself: window managers let the user close a window
    // that is disabled, so the window refuses to close while this dialog is visible and
    // not about to close.
    void ProtectWindowFromClose(QWidget* AWindow);

    // The cancel button's click (also Esc while the button is shown): fires OnAbort; the
    // dialog stays open.
    void CancelButtonClick();

    // The dialog's own caption: the window has no frame of the window manager, so no
    // buttons to minimise, maximise or close it.
    QLabel* CaptionBar() const { return FCaptionBar; }
    TWaitAnimation* Animate() const { return FAnimate; }
    QProgressBar* ProgressBar() const { return FProgressBar; }
    QPushButton* CancelButton() const { return FCancelButton; }

    TNotifyEvent OnAbort;

    void setVisible(bool AVisible) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    // The program's taskbar button; tests record the calls.
    virtual void TaskbarProgressValue(uint64_t ACurrent, uint64_t AMax);
    virtual void TaskbarProgressState(TQxTaskBarProgressState AState);

private:
    void SetState(TExecutionState AValue);
    void HandleRequest();
    void Shown();
    void Hidden();
    void PlaceOverMainForm();

    QLabel* FCaptionBar;
    TWaitAnimation* FAnimate;
    QProgressBar* FProgressBar;
    QPushButton* FCancelButton;
    TExecutionState FState = esNone;
    int FLockCount = 0;
    TWaitDlgOptions FDefaultOptions;
    // The windows this dialog disabled when it was shown; only these are enabled again.
    QList<QPointer<QWidget>> FDisabledWindows;
    QList<QPointer<QWidget>> FProtectedWindows;
};

// Holds a close lock of the dialog for its scope; with AForceClose the dialog is closed at
// once when the lock goes (unless another lock holds it).
class TWaitDlgCloseLock
{
public:
    explicit TWaitDlgCloseLock(TWaitDlg& ADialog, bool AForceClose = false);
    ~TWaitDlgCloseLock();
    TWaitDlgCloseLock(const TWaitDlgCloseLock&) = delete;
    TWaitDlgCloseLock& operator=(const TWaitDlgCloseLock&) = delete;

private:
    QPointer<TWaitDlg> FDialog;
    bool FForceClose;
};

// The one wait dialog of the program, created on the first call (start-up creates it after
// the main window and before the USB connection).
TWaitDlg& WaitDlg();
// Shut-down step: frees the dialog when it exists (after the USB connection).
void FreeWaitDlg();

/*
 * Implements the wait dialog, its animation, the scoped close lock and the program's single dialog
 * instance. Execute sets up the progress bar, the cancel button and the taskbar state, then shows
 * the dialog at once or queues the show through SetState, which runs HandleRequest at the next
 * turn of the event loop. Close queues a hide the same way; while FLockCount is above zero,
 * HandleRequest leaves that request pending, and UnlockClose queues it again when the last lock
 * goes. The setVisible override reacts only to real visibility changes: it places the dialog,
 * disables and later re-enables the other windows, and starts or stops the animation. The event
 * filter makes protected windows refuse to close and lets the caption bar move the dialog.
 */
#include "UWaitDlg.h"

#include "UQxApplication.h"
#include "UQxExceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The bar counts in hundredths of a percent, so SetProgress(42.5) stores 4250 and Progress returns
// 42.5.
constexpr int kProgressMax = 10000;
// 24 frames at 60 ms make one pass of 1.44 s; with 8 dots, each dot stays lit for 3 frames, or 180
// ms.
constexpr int kFrameCount = 24;
constexpr int kFrameInterval = 60;

QString SCaption()
{
    return QCoreApplication::translate("UWaitDlg", "Übertrage, bitte warten...");
}

QString SCancel()
{
    return QCoreApplication::translate("UWaitDlg", "Abbrechen");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Animation

TWaitAnimation::TWaitAnimation(QWidget* AParent) : QWidget(AParent), FTimer(new QTimer(this))
{
    setMinimumSize(273, 72);
    FTimer->setInterval(kFrameInterval);
    QObject::connect(FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % kFrameCount;
        update();
    });
}

void TWaitAnimation::SetActive(bool AValue)
{
    // Repeating the current state neither restarts the timer nor resets the frame.
    if (AValue == FActive)
        return;
    FActive = AValue;
    if (AValue) {
        FTimer->start();
    } else {
        FTimer->stop();
        // Resetting the frame makes the next start begin at the first dot.
        FFrame = 0;
    }
    update();
}

void TWaitAnimation::paintEvent(QPaintEvent*)
{
    // Two devices with packets travelling between them.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    const double boxWidth = 40, boxHeight = 44;
    const QRectF left(area.left(), area.center().y() - boxHeight / 2, boxWidth, boxHeight);
    const QRectF right(area.right() - boxWidth, left.top(), boxWidth, boxHeight);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    painter.setBrush(QColor(0xE8, 0xEE, 0xF6));
    painter.drawRoundedRect(left, 4, 4);
    painter.drawRoundedRect(right, 4, 4);
    const double from = left.right() + 8, to = right.left() - 8;
    const int dots = 8;
    for (int i = 0; i < dots; ++i) {
        // Each dot sits at the centre of one of eight equal slots between the boxes, so dot 0 is
        // one sixteenth of the span from the left.
        const double x = from + (to - from) * (i + 0.5) / dots;
        // Integer division maps frames to dots: frames 0 to 2 light dot 0 and frames 21 to 23
        // light dot 7. While the animation is inactive, every dot is grey.
        const bool lit = FActive && (FFrame * dots / kFrameCount) == i;
        painter.setPen(Qt::NoPen);
        painter.setBrush(lit ? QColor(0x20, 0x70, 0xD0) : QColor(0xC8, 0xC8, 0xC8));
        const double r = lit ? 5 : 3.5;
        painter.drawEllipse(QPointF(x, area.center().y()), r, r);
    }
}

// ---------------------------------------------------------------------------------------
// Dialog

TWaitDlg::TWaitDlg(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint),
      FCaptionBar(new QLabel(this)), FAnimate(new TWaitAnimation(this)), FProgressBar(new QProgressBar(this)),
      FCancelButton(new QPushButton(this))
{
    setWindowTitle(SCaption());
    setModal(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    // Window managers give a framed window buttons to minimise, maximise and close it
    // whatever the window asks for, so the dialog has no frame of the window manager and
    // draws its own: a border and a caption bar, by which it is moved.
    FCaptionBar->setObjectName(QStringLiteral("CaptionBar"));
    FCaptionBar->setText(SCaption());
    FCaptionBar->setTextFormat(Qt::PlainText);
    FCaptionBar->setAlignment(Qt::AlignCenter);
    FCaptionBar->setContentsMargins(6, 3, 6, 3);
    QFont captionFont = FCaptionBar->font();
    captionFont.setBold(true);
    FCaptionBar->setFont(captionFont);
    QPalette captionPalette = FCaptionBar->palette();
    captionPalette.setColor(QPalette::Window, palette.color(QPalette::Active, QPalette::Highlight));
    captionPalette.setColor(QPalette::WindowText, palette.color(QPalette::Active, QPalette::HighlightedText));
    FCaptionBar->setPalette(captionPalette);
    FCaptionBar->setAutoFillBackground(true);
    FCaptionBar->installEventFilter(this);

    FProgressBar->setRange(0, kProgressMax);
    FProgressBar->setFixedHeight(17);
    FProgressBar->setTextVisible(false);
    FCancelButton->setText(SCancel());
    FCancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // 97 x 25, larger where the caption needs it at the font in use.
    FCancelButton->setFixedSize(std::max(97, FCancelButton->sizeHint().width()),
                                std::max(25, FCancelButton->fontMetrics().height() + 10));
    // Enter must not cancel a transfer.
    FCancelButton->setAutoDefault(false);
    FCancelButton->setDefault(false);
    QObject::connect(FCancelButton, &QPushButton::clicked, this,
                     [this] { QxGuard([this] { CancelButtonClick(); }); });

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    frame->setSpacing(0);
    frame->addWidget(FCaptionBar);
    auto* layout = new QVBoxLayout();
    frame->addLayout(layout);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FAnimate, 1);
    layout->addWidget(FProgressBar);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(FCancelButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint as a fixed size, so it resizes with its contents and
    // never by the user.
    frame->setSizeConstraint(QLayout::SetFixedSize);
}

TWaitDlg::~TWaitDlg()
{
    // Destroyed windows show up as null QPointers and are skipped.
    for (const QPointer<QWidget>& window : FProtectedWindows) {
        if (window)
            window->removeEventFilter(this);
    }
    // Leave no window disabled behind.
    for (const QPointer<QWidget>& window : FDisabledWindows) {
        if (window)
            window->setEnabled(true);
    }
}

void TWaitDlg::Execute(TWaitDlgOptions AOptions)
{
    FProgressBar->setValue(0);
    FProgressBar->setVisible(AOptions.testFlag(woShowProgress));
    // With a progress bar the taskbar starts at 0 of 100; without one it shows indeterminate
    // progress.
    if (AOptions.testFlag(woShowProgress))
        TaskbarProgressValue(0, 100);
    else
        TaskbarProgressState(tpsIndeterminate);
    FCancelButton->setVisible(!AOptions.testFlag(woNoCancel));
    if (AOptions.testFlag(woImmediateShow))
        show();
    else
        SetState(esExecute);
}

void TWaitDlg::Close()
{
    SetState(esClose);
}

void TWaitDlg::ForceClose()
{
    // FState is left untouched, so a request that is already queued still runs at its turn.
    if (!IsCloseLocked())
        hide();
}

void TWaitDlg::HideForMessage()
{
    hide();
}

void TWaitDlg::LockClose()
{
    ++FLockCount;
}

void TWaitDlg::UnlockClose()
{
    if (FLockCount <= 0)
        return;
    --FLockCount;
    // SetState queues the stored request again; a pending esClose then hides the dialog.
    if (FLockCount == 0 && FState != esNone)
        SetState(FState);
}

double TWaitDlg::Progress() const
{
    return FProgressBar->value() / 100.0;
}

void TWaitDlg::SetProgress(double AValue)
{
    // The bar's own flag: while the dialog itself is hidden the bar is not visible either.
    if (FProgressBar->isHidden())
        return;
    // The value is rounded to the nearest step, so 33.333 becomes 3333. The taskbar gets that
    // value out of 10000.
    FProgressBar->setValue(int(std::nearbyint(AValue * 100)));
    TaskbarProgressValue(uint64_t(FProgressBar->value()), uint64_t(FProgressBar->maximum()));
}

void TWaitDlg::SetState(TExecutionState AValue)
{
    // The state is stored before anything is queued, so HandleRequest always acts on the latest
    // request. If several calls queue handlers, the first handler clears FState to esNone and the
    // rest return without effect.
    FState = AValue;
    if (AValue == esNone)
        return;
    // The queued call checks this pointer, so it does nothing if the dialog was deleted before the
    // call runs.
    QPointer<TWaitDlg> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                QxGuard([&] { self->HandleRequest(); });
        },
        Qt::QueuedConnection);
}

void TWaitDlg::HandleRequest()
{
    switch (FState) {
    case esExecute:
        show();
        break;
    case esClose:
        // FState is deliberately not cleared here, because UnlockClose must find the close request
        // when the last lock goes.
        if (IsCloseLocked())
            return; // handled when the last lock goes
        hide();
        break;
    case esNone:
        return;
    }
    FState = esNone;
}

void TWaitDlg::CancelButtonClick()
{
    if (OnAbort)
        OnAbort(this);
}

void TWaitDlg::reject()
{
    // Esc works as the cancel button while the button is shown; it never closes the dialog.
    if (!FCancelButton->isHidden())
        CancelButtonClick();
}

void TWaitDlg::closeEvent(QCloseEvent* AEvent)
{
    // The dialog closes only by the program's request.
    AEvent->ignore();
}

void TWaitDlg::setVisible(bool AVisible)
{
    // Visibility is sampled first, so placing the dialog and the Shown or Hidden work happen only
    // on a real change, never on a repeated show or hide.
    const bool wasVisible = isVisible();
    // The dialog is placed before it becomes visible, so it appears directly at its final
    // position.
    if (AVisible && !wasVisible)
        PlaceOverMainForm();
    QDialog::setVisible(AVisible);
    if (AVisible && !wasVisible)
        Shown();
    else if (!AVisible && wasVisible)
        Hidden();
}

void TWaitDlg::Shown()
{
    FAnimate->SetActive(true);
    // Only visible, enabled top-level windows and dialogs are disabled. Windows that were already
    // disabled stay out of the list, so Hidden never enables them.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || !window->isWindow() || !window->isVisible() || !window->isEnabled())
            continue;
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog)
            continue;
        window->setEnabled(false);
        FDisabledWindows.append(window);
    }
}

void TWaitDlg::Hidden()
{
    // The list is copied and cleared before any window is enabled again.
    const QList<QPointer<QWidget>> windows = FDisabledWindows;
    FDisabledWindows.clear();
    for (const QPointer<QWidget>& window : windows) {
        if (window)
            window->setEnabled(true);
    }
    TaskbarProgressState(tpsNone);
    FAnimate->SetActive(false);
}

void TWaitDlg::PlaceOverMainForm()
{
    // The dialog's size must be final here, because the centring below uses it.
    adjustSize();
    QWidget* mainForm = nullptr;
    // The target is the first visible main window, else the active window, else the primary
    // screen's available area. Example: a main window frame at (100,100) sized 1000x800 has its
    // centre at (599,499), so a 300x150 dialog moves to (449,424).
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && qobject_cast<QMainWindow*>(window)) {
            mainForm = window;
            break;
        }
    }
    if (!mainForm) {
        QWidget* active = QApplication::activeWindow();
        if (active && active != this)
            mainForm = active;
    }
    QRect area;
    if (mainForm)
        area = mainForm->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void TWaitDlg::ProtectWindowFromClose(QWidget* AWindow)
{
    // Null and duplicate windows are ignored, so each window gets the filter only once.
    if (!AWindow || FProtectedWindows.contains(AWindow))
        return;
    FProtectedWindows.append(AWindow);
    AWindow->installEventFilter(this);
}

bool TWaitDlg::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // While a wait goes on, a protected window refuses to close; a close of the dialog that
    // no lock holds back any more ends the wait.
    if (AEvent->type() == QEvent::Close && AWatched != this && isVisible() &&
        (FState != esClose || IsCloseLocked())) {
        AEvent->ignore();
        return true;
    }
    // The caption bar moves the dialog as a window manager's caption would.
    if (AWatched == FCaptionBar && AEvent->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TWaitDlg::paintEvent(QPaintEvent* AEvent)
{
    QDialog::paintEvent(AEvent);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Active, QPalette::Shadow));
    // The right and bottom edges are pulled in by one pixel so the one-pixel border lies inside
    // the widget, within the one-pixel margins of the frame layout.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TWaitDlg::TaskbarProgressValue(uint64_t ACurrent, uint64_t AMax)
{
    // With any other application object, the taskbar calls do nothing.
    if (auto* app = dynamic_cast<TQxApplication*>(QCoreApplication::instance()))
        app->SetTaskbarProgressValue(ACurrent, AMax);
}

void TWaitDlg::TaskbarProgressState(TQxTaskBarProgressState AState)
{
    if (auto* app = dynamic_cast<TQxApplication*>(QCoreApplication::instance()))
        app->SetTaskbarProgressState(AState);
}

// ---------------------------------------------------------------------------------------
// Close lock

TWaitDlgCloseLock::TWaitDlgCloseLock(TWaitDlg& ADialog, bool AForceClose)
    : FDialog(&ADialog), FForceClose(AForceClose)
{
    ADialog.LockClose();
}

TWaitDlgCloseLock::~TWaitDlgCloseLock()
{
    // If the dialog was destroyed while the lock was held, the guarded pointer is null and the
    // destructor does nothing.
    if (!FDialog)
        return;
    FDialog->UnlockClose();
    // This runs after the unlock, so it hides the dialog at once only if this lock was the last
    // one; otherwise ForceClose does nothing.
    if (FForceClose)
        FDialog->ForceClose();
}

// ---------------------------------------------------------------------------------------
// The program's dialog

namespace {

std::unique_ptr<TWaitDlg>& WaitDlgInstance()
{
    // The dialog is created on the first WaitDlg call and lives until FreeWaitDlg runs or the
    // program ends.
    static std::unique_ptr<TWaitDlg> instance;
    return instance;
}

} // namespace

TWaitDlg& WaitDlg()
{
    std::unique_ptr<TWaitDlg>& instance = WaitDlgInstance();
    if (!instance)
        instance = std::make_unique<TWaitDlg>();
    return *instance;
}

void FreeWaitDlg()
{
    // Deletes the dialog; a later WaitDlg call would create a new one.
    WaitDlgInstance().reset();
}

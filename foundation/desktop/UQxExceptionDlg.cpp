/*
 * Catches the exceptions that reach the application handler and shows them, either in a plain
 * error box or in a dialog with expandable details. Initialize installs
 * ApplicationExceptionHandler and the stack-trace recorder, and remembers the previous handler in
 * function-local state so that Finalize can put it back. The handler sends each exception to the
 * GUI thread, where ShowException picks the dialog or the plain box. The dialog builds all its
 * widgets in the constructor and fills and sizes them on its first non-spontaneous show. The
 * Details button enlarges it, and each tab fills the memo from a text that is computed once and
 * then cached.
 */
#include "UQxExceptionDlg.h"

#include "UQxApplication.h"
#include "UQxFormat.h"
#include "UQxPrompter.h"
#include "UQxQualityManagement.h"
#include "UQxResStrings.h"

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

namespace {

// The strings are translated at each call under the context "UQxExceptionDlg", so a translator
// installed after start-up still applies.
QString STabHistory()
{
    return QCoreApplication::translate("UQxExceptionDlg", "Verlauf");
}

QString STabStacktrace()
{
    return QCoreApplication::translate("UQxExceptionDlg", "Stacktrace");
}

QString STabEnvironment()
{
    return QCoreApplication::translate("UQxExceptionDlg", "Umgebung");
}

QString SOk()
{
    return QCoreApplication::translate("UQxExceptionDlg", "Ok");
}

QString SDetails()
{
    return QCoreApplication::translate("UQxExceptionDlg", "Details ...");
}

// Separates history entries, trace lines and everything else this file joins, including the text
// that Ctrl+C copies.
const QString CRLF = QStringLiteral("\r\n");

// Frames are kept raw and symbolised only when the trace is shown.
struct TQxStackTrace
{
    // A default-constructed boost stacktrace records the calling thread's stack when it is built;
    // name and source lookups happen later, in QxStackTraceText.
    boost::stacktrace::stacktrace Frames;
};

// Function-local statics are created on first use, so their initialisation does not depend on the
// order in which other files' statics are initialised.
std::atomic<bool>& HandlerInitialized()
{
    static std::atomic<bool> initialized{false};
    return initialized;
}

TQxExceptionHandler& PreviousHandler()
{
    // Holds the handler that Initialize replaced, until Finalize reinstalls it.
    static TQxExceptionHandler previous;
    return previous;
}

bool IsDirectException(const std::exception_ptr& AException)
{
    // An exception_ptr can only be inspected by rethrowing it. It must not be null; ShowException
    // checks for that before calling.
    try {
        std::rethrow_exception(AException);
    } catch (const EQxDirectException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The platform's plain error box: the message with a full stop.
void ShowStandardException(const std::exception_ptr& AException)
{
    // The parent is the active window, which may be null when no window of the application has
    // focus.
    QxPrompter().MessageBox(QApplication::activeWindow(), TQxMsgDlgType::mtError, QxApplicationTitle(),
                            TQxExceptionDlg::DisplayMessage(QxExceptionMessage(AException)), QMessageBox::Ok,
                            QMessageBox::Ok);
}

// The application handler: shows the exception in the GUI thread.
void ApplicationExceptionHandler(std::exception_ptr AException)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or when already in its thread, the exception is shown right
    // away. Otherwise the lambda keeps its own copy of the exception_ptr, so the exception stays
    // alive until the queued call runs. The call is wrapped in QxGuard so a failure while showing
    // does not escape the queued slot.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [AException] { QxGuard([&] { QxExceptionHandler::ShowException(AException); }); },
            Qt::QueuedConnection);
        return;
    }
    QxExceptionHandler::ShowException(AException);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Stack traces

std::shared_ptr<const void> QxCaptureStackTrace()
{
    // Building the trace here means its first frames are this function and the make_shared
    // machinery; QxStackTraceText drops them.
    return std::make_shared<const TQxStackTrace>();
}

QString QxStackTraceText(const std::shared_ptr<const void>& AStackTrace)
{
    if (!AStackTrace)
        return QString();
    // The cast is valid only for pointers that came from QxCaptureStackTrace.
    const auto* trace = static_cast<const TQxStackTrace*>(AStackTrace.get());
    QStringList lines;
    for (const boost::stacktrace::frame& frame : trace->Frames) {
        QString line = QString::fromStdString(frame.name());
        // Frames without a symbol name show their address in hex instead.
        if (line.isEmpty())
            line = QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(frame.address()), 16);
        const std::string file = frame.source_file();
        if (!file.empty())
            line += QStringLiteral(" (%1:%2)").arg(QString::fromStdString(file)).arg(frame.source_line());
        lines << line;
    }
    // The first frames are the recording itself and the constructors of the exception.
    static const QRegularExpression recording(
        QStringLiteral("stacktrace|QxCaptureStackTrace|_Function_handler|std::function|"
                       "(^|\\W)Exception::Exception\\(|(^|\\W)E\\w*::E\\w*\\("));
    int first = 0;
    for (int i = 0; i < lines.size() && i < 24; ++i)
        if (recording.match(lines.at(i)).hasMatch())
            first = i + 1;
    return lines.mid(first).join(CRLF);
}

// ---------------------------------------------------------------------------------------
// TQxExceptionDlg

TQxExceptionDlg::TQxExceptionDlg(std::exception_ptr AException, QWidget* AParent)
    : QDialog(AParent), FException(std::move(AException))
{
    setWindowTitle(QxApplicationTitle());
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // Only exceptions derived from Exception carry a trace. For any other exception FStackList
    // stays null and the Stacktrace tab is empty.
    if (FException) {
        try {
            std::rethrow_exception(FException);
        } catch (const Exception& e) {
            FStackList = e.StackTrace();
        } catch (...) {
        }
    }

    FIconImage = new QLabel(this);
    FIconImage->setObjectName(QStringLiteral("IconImage"));
    FIconImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    FIconImage->setFixedSize(32, 32);
    // The message is not ours: plain text, never markup. It looks like a label; it wraps
    // and scrolls where a label would grow beyond the screen.
    FTextLabel = new QTextEdit(this);
    FTextLabel->setObjectName(QStringLiteral("TextLabel"));
    FTextLabel->setReadOnly(true);
    FTextLabel->setAcceptRichText(false);
    // The text can be selected with the mouse but never takes focus, so Return still reaches the
    // default Ok button.
    FTextLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FTextLabel->setFocusPolicy(Qt::NoFocus);
    FTextLabel->setFrameShape(QFrame::NoFrame);
    FTextLabel->setLineWrapMode(QTextEdit::WidgetWidth);
    FTextLabel->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FTextLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FTextLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FTextLabel->document()->setDocumentMargin(0);
    {
        // Painting the base in the window colour makes the editor look like a plain label.
        QPalette palette = FTextLabel->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        FTextLabel->setPalette(palette);
    }

    FDetailsArea = new QWidget(this);
    FTabControl = new QTabBar(FDetailsArea);
    FTabControl->setObjectName(QStringLiteral("TabControl"));
    FTabControl->addTab(STabHistory());
    FTabControl->addTab(STabStacktrace());
    FTabControl->addTab(STabEnvironment());
    FTabControl->setCurrentIndex(0);
    FDetailsMemo = new QPlainTextEdit(FDetailsArea);
    FDetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
    FDetailsMemo->setReadOnly(true);
    // Lines wrap, long words too, so that no cause is hidden beside the memo.
    FDetailsMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FDetailsMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FDetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FDetailsMemo->setBackgroundRole(QPalette::Button);
    auto* detailsLayout = new QVBoxLayout(FDetailsArea);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(0);
    detailsLayout->addWidget(FTabControl);
    detailsLayout->addWidget(FDetailsMemo, 1);
    // The details stay hidden until DetailsButtonClick shows them.
    FDetailsArea->setVisible(false);

    FOkButton = new QPushButton(SOk(), this);
    FOkButton->setObjectName(QStringLiteral("OkButton"));
    // Enter closes the dialog through Ok. Details is not auto-default, so focus on it does not
    // take Enter away from Ok.
    FOkButton->setDefault(true);
    FDetailsButton = new QPushButton(SDetails(), this);
    FDetailsButton->setObjectName(QStringLiteral("DetailsButton"));
    FDetailsButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    FDetailsButton->setAutoDefault(false);

    auto* messageLayout = new QHBoxLayout();
    messageLayout->addWidget(FIconImage, 0, Qt::AlignTop);
    messageLayout->addSpacing(8);
    messageLayout->addWidget(FTextLabel, 1);
    auto* buttonPanel = new QHBoxLayout();
    buttonPanel->addWidget(FOkButton);
    buttonPanel->addStretch(1);
    buttonPanel->addWidget(FDetailsButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(messageLayout);
    layout->addWidget(FDetailsArea, 1);
    layout->addLayout(buttonPanel);
    // SetFixedSize locks the dialog to its size hint, so it cannot be resized until
    // DetailsButtonClick lifts the constraint.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(FOkButton, &QPushButton::clicked, this, [this] { accept(); });
    // Handlers are wrapped in QxGuard so their exceptions go to the shared guard instead of
    // through the signal.
    connect(FDetailsButton, &QPushButton::clicked, this,
            [this] { QxGuard([this] { DetailsButtonClick(); }); });
    connect(FTabControl, &QTabBar::currentChanged, this, [this] { QxGuard([this] { TabControlChange(); }); });
}

TQxExceptionDlg::~TQxExceptionDlg() = default;

void TQxExceptionDlg::ShowException(std::exception_ptr AException)
{
    // The dialog lives on the stack, so it is destroyed once ExecDialog returns.
    TQxExceptionDlg dialog(std::move(AException), QApplication::activeWindow());
    QxPrompter().ExecDialog(dialog);
}

QString TQxExceptionDlg::DisplayMessage(const QString& AMessage)
{
    // "Disk full" becomes "Disk full."; "Done." and an empty message are returned unchanged.
    if (AMessage.isEmpty() || AMessage.endsWith(QLatin1Char('.')))
        return AMessage;
    return AMessage + QLatin1Char('.');
}

QString TQxExceptionDlg::GetHistory()
{
    if (!FHistoryDone) {
        QStringList entries;
        std::exception_ptr current = FException;
        // Walks the exception, then each inner exception, for at most 1000 entries. Entries are
        // separated by a blank line.
        for (int depth = 0; current && depth < 1000; ++depth) {
            entries << Format(SQxExceptionOfClass(), QxExceptionClassName(current),
                              QxExceptionMessage(current));
            current = QxInnerException(current);
        }
        FHistoryCache = entries.join(CRLF + CRLF);
        FHistoryDone = true;
    }
    return FHistoryCache;
}

QString TQxExceptionDlg::GetStacktrace()
{
    if (!FStacktraceDone) {
        // Symbolisation, the slow part, runs only when the tab is first shown.
        FStacktraceCache = QxStackTraceText(FStackList);
        FStacktraceDone = true;
    }
    return FStacktraceCache;
}

QString TQxExceptionDlg::GetEnvironment()
{
    if (!FEnvironmentDone) {
        FEnvironmentCache = QxQualityManager::EnvironmentInfo(false);
        FEnvironmentDone = true;
    }
    return FEnvironmentCache;
}

void TQxExceptionDlg::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // Only a show requested by the application runs FormShow. A spontaneous show from the window
    // system, such as restoring from minimised, leaves the size and position alone.
    if (!AEvent->spontaneous())
        QxGuard([this] { FormShow(); });
}

namespace {

// The screen area the dialog must stay within.
QRect ScreenArea(const QWidget* AWidget)
{
    if (const QScreen* screen = AWidget->screen())
        return screen->availableGeometry();
    // Without a screen, a 1024 by 768 area is assumed.
    return QRect(0, 0, 1024, 768);
}

// Height of the window frame (title bar and borders); estimated while the window system
// has not told it yet.
int FrameHeight(const QWidget* AWidget)
{
    // Frame height is outer height minus client height. It is zero until the window has been
    // decorated; until then it is estimated as title bar plus 8.
    const int known = AWidget->frameGeometry().height() - AWidget->geometry().height();
    if (known > 0)
        return known;
    return AWidget->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, AWidget) + 8;
}

} // namespace

void TQxExceptionDlg::FormShow()
{
    // The message is set here rather than in the constructor. FitMessage then fixes the label
    // size, and adjustSize and the centring depend on that size.
    FTextLabel->setPlainText(FException ? DisplayMessage(QxExceptionMessage(FException)) : QString());
    TabControlChange();
    FitMessage();
    adjustSize();
    move(ScreenArea(this).center() - rect().center());
    QApplication::beep();
}

void TQxExceptionDlg::FitMessage()
{
    // The message takes the width of its longest line, between 240 and 640 pixels and no
    // more than the screen leaves, and the height of its wrapped lines as far as the screen
    // allows the dialog with its buttons; beyond that it scrolls.
    const QRect area = ScreenArea(this);
    const QMargins margins = layout()->contentsMargins();
    const int besideText = margins.left() + margins.right() + FIconImage->width() + 8;
    const int scrollBar = FTextLabel->verticalScrollBar()->sizeHint().width();
    // Example: on a screen 1920 pixels wide, with 8-pixel margins, a 32-pixel icon (besideText 56)
    // and a 17-pixel scroll bar, 1920 − 16 − 56 − 17 = 1831, which is capped to 640. The floor of
    // 80 keeps the width positive on tiny screens.
    const int maxWidth = qMax(80, qMin(640, area.width() - 16 - besideText - scrollBar));
    const QFontMetrics metrics = FTextLabel->fontMetrics();
    int longest = 0;
    for (const QString& line : FTextLabel->toPlainText().split(QLatin1Char('\n')))
        longest = qMax(longest, metrics.horizontalAdvance(line));
    // A message 100 pixels wide gets 240. One 900 pixels wide gets 640 and wraps. The +2 leaves
    // room so the longest line does not wrap.
    const int width = qBound(qMin(240, maxWidth), longest + 2, maxWidth);
    QTextDocument* document = FTextLabel->document();
    document->setTextWidth(width);
    // The document's height at the chosen width is the height of all its wrapped lines.
    const int height = static_cast<int>(std::ceil(document->size().height()));

    const int buttons = qMax(FOkButton->sizeHint().height(), FDetailsButton->sizeHint().height());
    const int besideMessage =
        margins.top() + margins.bottom() + 2 * layout()->spacing() + buttons + FrameHeight(this);
    const int lineHeight = metrics.lineSpacing();
    // At least three lines, even when the screen leaves less.
    const int maxHeight = qMax(3 * lineHeight, area.height() - besideMessage);
    // If it fits, the label takes the text height, with one line as the minimum for an empty
    // message. Otherwise it is cut to maxHeight, and the width grows by the scroll bar so the wrap
    // width stays the same.
    if (height <= maxHeight) {
        FTextLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FTextLabel->setFixedSize(width, qMax(height, lineHeight));
    } else {
        FTextLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        FTextLabel->setFixedSize(width + scrollBar, maxHeight);
    }
}

void TQxExceptionDlg::DetailsButtonClick()
{
    const QSize before = size();
    const int limit = ScreenArea(this).height() - FrameHeight(this);
    // 120 pixels for the memo plus the tab bar's height.
    const int wanted = before.height() + 120 + FTabControl->sizeHint().height();
    // On a screen without room for the details the message gives way; it scrolls.
    if (wanted > limit) {
        const int lines = 3 * FTextLabel->fontMetrics().lineSpacing();
        const int scrollBar = FTextLabel->verticalScrollBar()->sizeHint().width();
        const bool scrolled = FTextLabel->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
        FTextLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The label shrinks by exactly the overflow but never below three lines. The scroll-bar
        // width is added only if none was shown yet.
        FTextLabel->setFixedSize(FTextLabel->width() + (scrolled ? 0 : scrollBar),
                                 qMax(lines, FTextLabel->height() - (wanted - limit)));
    }
    FDetailsArea->setVisible(true);
    // Lifting the fixed size and the maximum lets the user resize with the grip. The minimum keeps
    // the pre-details size, capped to the screen.
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    setMinimumSize(before.width(), qMin(before.height(), limit));
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(true);
    resize(before.width(), qMin(wanted, limit));
    const QRect area = ScreenArea(this);
    move(area.center().x() - width() / 2,
         qBound(area.top(), y(), qMax(area.top(), area.bottom() - height() - FrameHeight(this))));
    setWindowIcon(FDetailsButton->icon());
    FDetailsButton->setVisible(false);
    FDetailsShown = true;
}

void TQxExceptionDlg::TabControlChange()
{
    // The indices follow the addTab order in the constructor.
    switch (FTabControl->currentIndex()) {
    case 0:
        FDetailsMemo->setPlainText(GetHistory());
        break;
    case 1:
        FDetailsMemo->setPlainText(GetStacktrace());
        break;
    case 2:
        FDetailsMemo->setPlainText(GetEnvironment());
        break;
    default:
        break;
    }
}

void TQxExceptionDlg::keyPressEvent(QKeyEvent* AEvent)
{
    // Ctrl+C outside the memo copies the whole memo, meaning the current tab, and beeps. Inside
    // the memo, the memo's own copy of the selection applies.
    if (AEvent->key() == Qt::Key_C && AEvent->modifiers() == Qt::ControlModifier &&
        !FDetailsMemo->hasFocus()) {
        QGuiApplication::clipboard()->setText(FDetailsMemo->toPlainText());
        QApplication::beep();
        AEvent->accept();
        return;
    }
    // F9 hands the dialog to QxQualityManager::ReportError, inside the guard.
    if (AEvent->key() == Qt::Key_F9 && AEvent->modifiers() == Qt::NoModifier) {
        AEvent->accept();
        QxGuard([this] { QxQualityManager::ReportError(this); });
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

// ---------------------------------------------------------------------------------------
// QxExceptionHandler

void QxExceptionHandler::Initialize()
{
    // exchange makes only the first of several or concurrent calls install anything.
    if (HandlerInitialized().exchange(true))
        return;
    // The previous handler is stored as it is replaced, so Finalize restores exactly that one.
    PreviousHandler() = QxSetApplicationExceptionHandler(ApplicationExceptionHandler);
    QxSetStackTraceCapture(QxCaptureStackTrace);
}

void QxExceptionHandler::Finalize()
{
    // Does nothing unless installed. It undoes Initialize in reverse order and clears the stored
    // handler.
    if (!HandlerInitialized().exchange(false))
        return;
    QxSetStackTraceCapture(nullptr);
    QxSetApplicationExceptionHandler(std::move(PreviousHandler()));
    PreviousHandler() = nullptr;
}

bool QxExceptionHandler::Initialized()
{
    return HandlerInitialized();
}

void QxExceptionHandler::ShowException(std::exception_ptr AException)
{
    if (!AException)
        return;
    // An EQxDirectException always gets the plain box, even while the handler is installed.
    if (Initialized() && !IsDirectException(AException))
        TQxExceptionDlg::ShowException(AException);
    else
        ShowStandardException(AException);
}

void QxExceptionHandler::ShowException(const QString& AMessage)
{
    ShowException(std::make_exception_ptr(EQxException(AMessage, QString())));
}

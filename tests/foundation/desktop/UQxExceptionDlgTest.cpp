/*
 * Tests the exception dialog and the handler that decides where exceptions are shown: the message
 * text, the chain history, the stack trace, layout limits, copying, the F9 report and routing from
 * other threads. TTestPrompter intercepts modal dialogs and message boxes. Each pushed handler
 * takes the next dialog in order and returns its result, and Prompts records every dialog or box
 * that was shown. Tests that need the handler create a THandlerInstalled first, so Initialize and
 * Finalize pair up within that test.
 */
#include "UQxExceptionDlg.h"
#include "TestPrompter.h"
#include "TestSupport.h"
#include "UQxQualityManagement.h"
#include "UQxResStrings.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QThread>

namespace {

// The test's own exception class, derived from EQxException; the history names it by this class
// name.
QX_DECLARE_EXCEPTION(ETestError, EQxException)

// Installs the handler for one test and removes it again.
class THandlerInstalled
{
public:
    THandlerInstalled() { QxExceptionHandler::Initialize(); }
    // Finalize runs in the destructor, so a failing ASSERT that returns early still leaves the
    // next test without the handler.
    ~THandlerInstalled() { QxExceptionHandler::Finalize(); }
    // Copying is deleted so that each Initialize is matched by exactly one Finalize.
    THandlerInstalled(const THandlerInstalled&) = delete;
    THandlerInstalled& operator=(const THandlerInstalled&) = delete;
};

// Builds a three-level chain by throwing from each catch(...) while the previous exception is
// still being handled. The dialog recovers the inner ones from this, as the history test shows.
std::exception_ptr ThreeLevels()
{
    try {
        try {
            try {
                throw EConvertError(QStringLiteral("innen"));
            } catch (...) {
                throw ETestError(QStringLiteral("Mitte"), QStringLiteral("test"));
            }
        } catch (...) {
            throw ETestError(QStringLiteral("Außen."), QStringLiteral("test"));
        }
    } catch (...) {
        return std::current_exception();
    }
}

// noinline keeps this function as its own stack frame, so the recorded trace can name it as the
// raiser.
[[gnu::noinline]] std::exception_ptr RaiseForStackTrace()
{
    try {
        throw ETestError(QStringLiteral("mit Stack"), QStringLiteral("test"));
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

TEST(TQxExceptionDlg, MessageGetsAFullStop)
{
    struct Case
    {
        QString message;
        QString shown;
    };
    // The full stop is added only when the last character is not already one. "Wert 1.5" gets a
    // dot even though it contains one, and an empty message stays empty.
    const Case cases[] = {{"Fehler", "Fehler."}, {"Fehler.", "Fehler."}, {"", ""}, {"Wert 1.5", "Wert 1.5."}};
    for (const Case& c : cases)
        EXPECT_EQ(TQxExceptionDlg::DisplayMessage(c.message), c.shown);
}

TEST(TQxExceptionDlg, HistoryListsTheChainOutermostFirst)
{
    TQxExceptionDlg dialog(ThreeLevels());
    // Entries are joined by a blank line (CRLF CRLF), with the outermost first and only the outer
    // ones ending in a full stop, as in their own text.
    EXPECT_EQ(dialog.GetHistory(), "Exception der Klasse ETestError: Außen.\r\n\r\n"
                                   "Exception der Klasse ETestError: Mitte\r\n\r\n"
                                   "Exception der Klasse EConvertError: innen");
    // A null exception_ptr gives both an empty history and an empty trace.
    TQxExceptionDlg empty(nullptr);
    EXPECT_EQ(empty.GetHistory(), "");
    EXPECT_EQ(empty.GetStacktrace(), "");
}

TEST(TQxExceptionDlg, StackTraceIsRecordedWhenRaisedAndNamesTheRaiser)
{
    {
        // Without the handler nothing is recorded.
        TQxExceptionDlg dialog(RaiseForStackTrace());
        // The trace is recorded when the exception is raised, so one thrown before Initialize has
        // none.
        EXPECT_EQ(dialog.GetStacktrace(), "");
    }
    THandlerInstalled handler;
    TQxExceptionDlg dialog(RaiseForStackTrace());
    const QString trace = dialog.GetStacktrace();
    const QStringList lines = trace.split("\r\n");
    // More than two lines are required so that both the raiser and its caller, the test body, can
    // appear.
    ASSERT_GT(lines.size(), 2) << trace.toStdString();
    // The recording and the exception's constructors are left out: the raiser comes first.
    EXPECT_TRUE(lines.first().contains("RaiseForStackTrace")) << trace.toStdString();
    EXPECT_TRUE(lines.first().contains("UQxExceptionDlgTest.cpp")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("StackTraceIsRecordedWhenRaisedAndNamesTheRaiser")) << trace.toStdString();
}

TEST(TQxExceptionDlg, ShowsTheMessageAndOpensTheDetails)
{
    THandlerInstalled handler;
    TTestPrompter prompter;
    QString label;
    QStringList pages;
    bool detailsOpened = false;
    int heightBefore = 0;
    int heightAfter = 0;
    // The handler runs while the dialog is modal. It inspects and drives the dialog, then returns
    // the result that the prompter reports.
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TQxExceptionDlg&>(ADialog);
        dialog.show();
        label = dialog.TextLabel()->toPlainText();
        EXPECT_FALSE(dialog.DetailsMemo()->isVisible());
        EXPECT_EQ(dialog.TabControl()->count(), 3);
        EXPECT_EQ(dialog.TabControl()->tabText(0), "Verlauf");
        EXPECT_EQ(dialog.TabControl()->tabText(1), "Stacktrace");
        EXPECT_EQ(dialog.TabControl()->tabText(2), "Umgebung");
        heightBefore = dialog.height();
        QTest::mouseClick(dialog.DetailsButton(), Qt::LeftButton);
        // Opening the details must show the memo and hide the button that opened it.
        detailsOpened = dialog.DetailsMemo()->isVisible() && !dialog.DetailsButton()->isVisible();
        heightAfter = dialog.height();
        // The memo shows the page of the selected tab, so switching tabs reads history, stack
        // trace and environment in turn.
        for (int tab = 0; tab < 3; ++tab) {
            dialog.TabControl()->setCurrentIndex(tab);
            pages << dialog.DetailsMemo()->toPlainText();
        }
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return dialog.result();
    });
    // QxGuard catches the exception, and with the handler installed this leads to exactly one
    // dialog through the prompter.
    QxGuard([] { throw ETestError(QStringLiteral("Gerät antwortet nicht"), QStringLiteral("test")); });

    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].DialogClass, "TQxExceptionDlg");
    EXPECT_EQ(label, "Gerät antwortet nicht.");
    EXPECT_TRUE(detailsOpened);
    EXPECT_GE(heightAfter, heightBefore + 120);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0], "Exception der Klasse ETestError: Gerät antwortet nicht");
    EXPECT_FALSE(pages[1].isEmpty());
    // The free memory changes between two readings on a busy machine.
    const QRegularExpression freeMemory(QStringLiteral("[^\n]* free(?=\n|$)"));
    // The environment info uses CRLF while the memo text uses LF, so it is converted before
    // comparing.
    EXPECT_EQ(pages[2].remove(freeMemory),
              QxQualityManager::EnvironmentInfo(false).replace("\r\n", "\n").remove(freeMemory));
}

TEST(TQxExceptionDlg, StaysWithinTheScreenAndShowsPlainText)
{
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QString("Zeile %1 der Antwort des Servers").arg(i);
    const QString longWord = "C:/Daten/" + QString(600, QChar('x')) + ".dsx";
    const QString markup = "<html><body><h1>Fehler</h1><img src=\"/etc/logo.png\"></body></html>";
    struct Case
    {
        QString message;
        bool scrolls;
    };
    // 200 lines must scroll. A 600-character word must wrap instead of widening the dialog. Markup
    // must appear as plain text, not rendered.
    const Case cases[] = {{lines.join("\n"), true}, {longWord, false}, {markup, false}, {"Kurz", false}};
    for (const Case& c : cases) {
        const std::string name = c.message.left(30).toStdString();
        TQxExceptionDlg dialog(std::make_exception_ptr(ETestError(c.message, QStringLiteral("test"))));
        dialog.show();
        const QRect area = dialog.screen()->availableGeometry();
        QTextEdit* message = dialog.TextLabel();
        EXPECT_EQ(message->toPlainText(), TQxExceptionDlg::DisplayMessage(c.message)) << name;
        const auto check = [&](const char* AStage) {
            EXPECT_TRUE(area.contains(dialog.frameGeometry())) << name << AStage;
            // Only visible widgets are checked; the memo is hidden before the details are opened.
            for (QWidget* button : QList<QWidget*>{dialog.OkButton(), dialog.DetailsMemo()}) {
                if (!button->isVisible())
                    continue;
                const QRect shown(button->mapTo(&dialog, QPoint(0, 0)), button->size());
                EXPECT_TRUE(dialog.rect().contains(shown)) << name << AStage;
            }
            // No text is cut off at the side: long words wrap.
            EXPECT_LE(message->document()->idealWidth(), message->viewport()->width() + 1) << name << AStage;
        };
        check(" shown");
        EXPECT_EQ(message->verticalScrollBar()->maximum() > 0, c.scrolls) << name;
        if (c.message == longWord) {
            // The long word wraps into more than three lines instead of being cut off.
            EXPECT_GT(message->document()->size().height(), 3 * message->fontMetrics().lineSpacing());
        }
        QTest::mouseClick(dialog.DetailsButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog.DetailsMemo()->isVisible()) << name;
        EXPECT_GE(dialog.DetailsMemo()->height(), 60) << name;
        check(" with details");
        // The history's long entries wrap too: the cause of a failure is read without
        // scrolling sideways.
        QApplication::processEvents();
        EXPECT_EQ(dialog.DetailsMemo()->horizontalScrollBar()->maximum(), 0) << name;
    }
}

TEST(TQxExceptionDlg, CtrlCCopiesTheSelectedPageUnlessTheMemoHasTheFocus)
{
    TTestPrompter prompter;
    QString copiedFromButton;
    QString copiedFromMemo;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TQxExceptionDlg&>(ADialog);
        dialog.show();
        QTest::mouseClick(dialog.DetailsButton(), Qt::LeftButton);
        // The clipboard is seeded so that a Ctrl+C which copied nothing would leave "vorher" and
        // fail.
        QGuiApplication::clipboard()->setText("vorher");
        dialog.OkButton()->setFocus();
        // With the button focused, the dialog's shortcut copies the whole selected page, here the
        // history, with LF line ends.
        QTest::keyClick(dialog.OkButton(), Qt::Key_C, Qt::ControlModifier);
        copiedFromButton = QGuiApplication::clipboard()->text();
        // In the memo its own copy applies: the selection only.
        dialog.DetailsMemo()->setFocus();
        QTextCursor cursor = dialog.DetailsMemo()->textCursor();
        cursor.setPosition(0);
        // Selects the first nine characters, the word "Exception" that starts every history entry.
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        dialog.DetailsMemo()->setTextCursor(cursor);
        QTest::keyClick(dialog.DetailsMemo(), Qt::Key_C, Qt::ControlModifier);
        copiedFromMemo = QGuiApplication::clipboard()->text();
        return int(QDialog::Accepted);
    });
    TQxExceptionDlg::ShowException(ThreeLevels());
    // A second dialog built from the same chain supplies the expected history text.
    TQxExceptionDlg probe(ThreeLevels());
    EXPECT_EQ(copiedFromButton, probe.GetHistory().replace("\r\n", "\n"));
    EXPECT_EQ(copiedFromMemo, "Exception");
}

TEST(TQxExceptionDlg, F9OpensTheQualityReportOverTheDialog)
{
    TTestPrompter prompter;
    QWidget* reportParent = nullptr;
    QWidget* exceptionDialog = nullptr;
    QString reportInfo;
    bool stillOpen = false;
    // The handlers are used in order: the first for the exception dialog, which presses F9 while
    // it is open.
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        exceptionDialog = &ADialog;
        ADialog.show();
        QTest::keyClick(&ADialog, Qt::Key_F9);
        stillOpen = ADialog.isVisible();
        return int(QDialog::Accepted);
    });
    // The second handler receives the report that F9 opened, so it reads the report's parent and
    // info text there.
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& report = dynamic_cast<TQxQCReportDlg&>(ADialog);
        reportParent = report.parentWidget();
        reportInfo = report.InfoLabel()->text();
        // Rejecting the report returns to the exception dialog, which must still be visible.
        return int(QDialog::Rejected);
    });
    TQxExceptionDlg::ShowException(ThreeLevels());
    ASSERT_EQ(prompter.Prompts.size(), 2u);
    EXPECT_EQ(prompter.Prompts[1].DialogClass, "TQxQCReportDlg");
    EXPECT_EQ(reportParent, exceptionDialog);
    EXPECT_EQ(reportInfo, SQxQCReportOnlyOnRequest());
    EXPECT_TRUE(stillOpen);
}

TEST(QxExceptionHandler, WhereExceptionsAreShown)
{
    TTestPrompter prompter;
    // Not installed: the plain error box, with a full stop.
    QxExceptionHandler::ShowException(QStringLiteral("Ohne Handler"));
    // A null exception_ptr shows nothing, so only one prompt is recorded.
    QxExceptionHandler::ShowException(std::exception_ptr());
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Kind, TTestPrompter::TPrompt::MessageBox);
    EXPECT_EQ(prompter.Prompts[0].Type, TQxMsgDlgType::mtError);
    EXPECT_EQ(prompter.Prompts[0].Text, "Ohne Handler.");

    THandlerInstalled handler;
    prompter.Prompts.clear();
    // A direct exception never opens the dialog; an abort is not shown at all.
    QxGuard([] { throw EQxDirectException(QStringLiteral("Direkt")); });
    // Abort passes through QxGuard without any prompt, so the count stays at one.
    QxGuard([] { Abort(); });
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Kind, TTestPrompter::TPrompt::MessageBox);
    EXPECT_EQ(prompter.Prompts[0].Text, "Direkt.");

    // A message shown while another exception is handled carries it as inner exception.
    QString history;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        history = dynamic_cast<TQxExceptionDlg&>(ADialog).GetHistory();
        return int(QDialog::Accepted);
    });
    // The message is shown inside a catch block, so the active EConvertError becomes its inner
    // exception.
    try {
        throw EConvertError(QStringLiteral("Ursache"));
    } catch (...) {
        QxExceptionHandler::ShowException(QStringLiteral("Die Branding-Datei konnte nicht geladen werden."));
    }
    EXPECT_EQ(history,
              "Exception der Klasse EQxException: Die Branding-Datei konnte nicht geladen werden.\r\n\r\n"
              "Exception der Klasse EConvertError: Ursache");
}

TEST(QxExceptionHandler, ExceptionsOfOtherThreadsAreShownInTheGUIThread)
{
    THandlerInstalled handler;
    TTestPrompter prompter;
    QThread* shownIn = nullptr;
    prompter.DialogHandlers.push_back([&](QDialog&) {
        shownIn = QThread::currentThread();
        return int(QDialog::Accepted);
    });
    // The worker raises inside QxGuard on its own thread, and the dialog must not open there.
    QThread* worker =
        QThread::create([] { QxGuard([] { throw ETestError(QStringLiteral("Worker"), "test"); }); });
    worker->start();
    worker->wait();
    delete worker;
    // Nothing is shown yet after the worker has finished. The display is queued to the GUI thread
    // and runs only when its events are processed.
    EXPECT_EQ(shownIn, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownIn, QThread::currentThread());
}

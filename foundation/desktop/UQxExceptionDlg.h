// The place where every exception that no operation handles ends: the application's
// exception handler and its dialog, which shows the message and, on request, the history
// of the exception with its inner exceptions, the stack trace and the environment.
#pragma once

#include "UQxExceptions.h"

#include <QDialog>
#include <QString>

#include <exception>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTextEdit;
class QWidget;

class TQxExceptionDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TQxExceptionDlg(std::exception_ptr AException, QWidget* AParent = nullptr);
    ~TQxExceptionDlg() override;

    // Shows the exception modally in a new dialog.
    static void ShowException(std::exception_ptr AException);

    // The texts of the three detail pages; each is computed once.
    QString GetHistory();
    QString GetStacktrace();
    QString GetEnvironment();

    // The message as shown: with a full stop appended when it has none.
    static QString DisplayMessage(const QString& AMessage);

    QLabel* IconImage() const { return FIconImage; }
    // The message, as plain text: it wraps (long words anywhere) and scrolls when it is
    // taller than the screen allows, so the dialog stays within the screen.
    QTextEdit* TextLabel() const { return FTextLabel; }
    QTabBar* TabControl() const { return FTabControl; }
    QPlainTextEdit* DetailsMemo() const { return FDetailsMemo; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* DetailsButton() const { return FDetailsButton; }
    // True once the detail area has been opened.
    bool DetailsShown() const { return FDetailsShown; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void FormShow();
    void FitMessage();
    void DetailsButtonClick();
    void TabControlChange();

    std::exception_ptr FException;
    std::shared_ptr<const void> FStackList;
    QString FHistoryCache;
    QString FStacktraceCache;
    QString FEnvironmentCache;
    bool FHistoryDone = false;
    bool FStacktraceDone = false;
    bool FEnvironmentDone = false;
    bool FDetailsShown = false;

    QLabel* FIconImage = nullptr;
    QTextEdit* FTextLabel = nullptr;
    QWidget* FDetailsArea = nullptr;
    QTabBar* FTabControl = nullptr;
    QPlainTextEdit* FDetailsMemo = nullptr;
    QPushButton* FOkButton = nullptr;
    QPushButton* FDetailsButton = nullptr;
};

// The application-wide exception handler.
class QxExceptionHandler
{
public:
    QxExceptionHandler() = delete;

    // Installs the handler: every exception that the shared guard catches (EAbort
    // excepted) is shown, and each new exception records its stack trace. Later calls do
    // nothing.
    static void Initialize();
    // Removes the handler and the stack-trace recording again.
    static void Finalize();
    static bool Initialized();

    // Shows the exception: in the exception dialog while the handler is installed, in a
    // plain error message box otherwise and always for an EQxDirectException. Nothing for
    // an empty exception.
    static void ShowException(std::exception_ptr AException);
    // Shows AMessage as an exception; called while another exception is being handled,
    // that one becomes the inner exception and appears in the history.
    static void ShowException(const QString& AMessage);
};

// The lines of a stack trace recorded by the handler, symbolised now: one line per frame
// with the function and, where known, its source file and line. Empty when there is none.
QString QxStackTraceText(const std::shared_ptr<const void>& AStackTrace);
// Records the stack trace of the calling thread now (what each new exception keeps while
// the handler is installed).
std::shared_ptr<const void> QxCaptureStackTrace();

// Quality reports ("QC-Bericht"): an error report with a comment of the user, sent to the
// maker's report service as the JSON-RPC call "send_report"; and the description of the
// computer that the report and the exception dialog show.
#pragma once

#include "UQxExceptions.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TQxExceptionDlg;

QX_DECLARE_EXCEPTION(EQxQCReportError, EQxException)

class TQxQCReport : public QObject
{
    Q_OBJECT

public:
    explicit TQxQCReport(QObject* AOwner = nullptr);
    ~TQxQCReport() override;

    // The dialog's caption and information text, where not empty.
    const QString& DlgTitle() const { return FDlgTitle; }
    void SetDlgTitle(const QString& AValue) { FDlgTitle = AValue; }
    const QString& DlgInfoMsg() const { return FDlgInfoMsg; }
    void SetDlgInfoMsg(const QString& AValue) { FDlgInfoMsg = AValue; }
    // The endpoint; empty: the report service's address (DefaultURL).
    const QString& URL() const { return FURL; }
    void SetURL(const QString& AValue) { FURL = AValue; }
    // Lines of HTML sent as "report".
    QStringList& ReportText() { return FReportText; }
    void SetReportText(const QStringList& AValue) { FReportText = AValue; }
    // How long the HTTP call waits for data, in milliseconds.
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int AValue) { FReadTimeout = AValue; }

    // Shows the report dialog modally over ACaller.
    void Execute(QWidget* ACaller);
    // Sends the report with the user's comment; any failure raises EQxQCReportError
    // "Der QC-Bericht konnte nicht gesendet werden." with the cause as inner exception.
    void Send(const QString& AUserComment);

    // The report service's address: the setting "Services/QCReportURL", else the
    // environment variable OSTRANA_QC_REPORT_URL, else the built-in address.
    static QString DefaultURL();
    static QString BuiltInURL();

private:
    QString FDlgTitle;
    QString FDlgInfoMsg;
    QString FURL;
    QStringList FReportText;
    int FReadTimeout = 30000;
};

class TQxQCReportDlg : public QDialog
{
    Q_OBJECT

public:
    TQxQCReportDlg(QWidget* AOwner, TQxQCReport* AReport);
    ~TQxQCReportDlg() override;

    QLabel* InfoLabel() const { return FInfoLabel; }
    QPlainTextEdit* MsgMemo() const { return FMsgMemo; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }

    // Sends the report with the comment, confirms it and closes; a failure leaves the
    // dialog open and is raised.
    void OkButtonClick();

private:
    TQxQCReport* FReport;
    QLabel* FInfoLabel = nullptr;
    QPlainTextEdit* FMsgMemo = nullptr;
    QPushButton* FOkButton = nullptr;
    QPushButton* FCancelButton = nullptr;
};

class QxQualityManager
{
public:
    QxQualityManager() = delete;

    // The description of the computer, one line each (CR LF after every line); with
    // AHTML inside "<pre>" and "</pre>", every text escaped.
    static QString EnvironmentInfo(bool AHTML);
    // A report of the exception shown in the dialog: its history and stack trace.
    static void ReportError(TQxExceptionDlg* AExceptionDlg);
    static void ReportError(const QString& AHistory, const QString& AStacktrace, QWidget* ACaller);
};

/*
 * Tests the environment text, the QC report sent as a JSON-RPC request, and the report dialog.
 * TReportServer runs a Python test server whose first output line is its port, and LastRequest
 * fetches back the body it received, so each send is checked from the server's side. UnusedURL
 * points at a local port with nothing listening, making a send fail without any network. The
 * dialog test changes OSTRANA_QC_REPORT_URL between two clicks, so it relies on the address being
 * read at each send.
 */
#include "UQxQualityManagement.h"
#include "TestPrompter.h"
#include "TestSupport.h"
#include "UQxExceptionDlg.h"
#include "UQxResStrings.h"
#include "UQxVersionUtils.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace {

// The JSON-RPC test server (python3); GET /last returns the body of the last request.
class TReportServer
{
public:
    TReportServer()
    {
        // The server's error output goes straight to the test's stderr; only standard output is
        // read, for the port.
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start("/usr/bin/python3", {TestDataDir() + "/rpc/rpc_server.py"});
        if (FProcess.waitForStarted(60000)) {
            // Waits for a whole line; if none ever comes, readLine yields nothing, toInt gives 0
            // and IsRunning reports false.
            while (!FProcess.canReadLine() && FProcess.waitForReadyRead(60000)) {
            }
            FPort = FProcess.readLine().trimmed().toInt();
        }
    }
    ~TReportServer()
    {
        // Closing stdin first gives the server a chance to exit before it is killed after 3
        // seconds.
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(3000)) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    TReportServer(const TReportServer&) = delete;
    TReportServer& operator=(const TReportServer&) = delete;

    QString URL(const QString& APath = "/echo") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
    }
    // A port of 0 means the server didn't start or didn't report a port.
    bool IsRunning() const { return FPort > 0; }
    // The text of the last request the server received.
    QString LastRequest() const
    {
        // The nested event loop blocks until the reply has finished; the reply is deleted before
        // the local manager goes away.
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(URL("/last"))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QString text = QString::fromUtf8(reply->readAll());
        delete reply;
        return text;
    }

private:
    QProcess FProcess;
    int FPort = 0;
};

QString UnusedURL()
{
    // The listening socket closes when unused is destroyed at return, so nothing listens on that
    // port when the URL is used.
    QTcpServer unused;
    unused.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1/qc/report.php").arg(unused.serverPort());
}

} // namespace

TEST(QxQualityManager, EnvironmentTextPlainAndHTML)
{
    QxApplicationInfo::Load();
    const QString plain = QxQualityManager::EnvironmentInfo(false);
    // 14 lines each end in CR LF, so splitting leaves an empty 15th element.
    const QStringList lines = plain.split("\r\n");
    ASSERT_EQ(lines.size(), 15); // 14 lines, each followed by CR LF
    EXPECT_EQ(lines[0], QxApplicationInfo::OriginalFilename());
    EXPECT_TRUE(lines[1].startsWith("Version " + QxApplicationInfo::Version().AsString() + " ("))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(lines[5].startsWith("Build ")) << lines[5].toStdString();
    EXPECT_TRUE(lines[9].endsWith(" memory")) << lines[9].toStdString();
    EXPECT_TRUE(lines[10].endsWith(" free")) << lines[10].toStdString();
    EXPECT_TRUE(lines[11].endsWith(" swap file")) << lines[11].toStdString();
    // The display line gives width x height and colour depth.
    EXPECT_TRUE(QRegularExpression("^Display \\d+x\\d+, \\d+ bit$").match(lines[13]).hasMatch())
        << lines[13].toStdString();
    EXPECT_EQ(lines[14], "");
    EXPECT_FALSE(plain.contains("<pre>"));

    const QString html = QxQualityManager::EnvironmentInfo(true);
    // The HTML form holds the same text, HTML-escaped and wrapped in <pre>.
    EXPECT_TRUE(html.startsWith("<pre>" + lines[0].toHtmlEscaped() + "\r\n"));
    EXPECT_TRUE(html.endsWith("\r\n</pre>"));
}

TEST(TQxQCReport, SendsTheReportAsNamedParameters)
{
    TReportServer server;
    ASSERT_TRUE(server.IsRunning());
    struct Case
    {
        QStringList reportText;
        bool hasReport;
    };
    // A two-line report and an empty one; the empty report leaves out the "report" member.
    const Case cases[] = {{{"<h2>History:</h2>", "zwei"}, true}, {{}, false}};
    for (const Case& c : cases) {
        TQxQCReport report;
        report.SetURL(server.URL());
        report.SetReportText(c.reportText);
        // The comment carries markup, an ampersand and umlauts, which must arrive unchanged as
        // text.
        report.Send("Kommentar mit <b> & Umlauten äöü");
        const QString text = server.LastRequest();
        const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
        EXPECT_EQ(request["method"].toString(), "send_report");
        EXPECT_EQ(request["id"].toInt(), 1);
        const QJsonObject params = request["params"].toObject();
        EXPECT_EQ(params["proto_version"].toString(), "1.0");
        EXPECT_EQ(params["source_product"].toString(), QxApplicationInfo::InternalName());
        // The free memory changes between two readings on a busy machine.
        const QRegularExpression freeMemory(QStringLiteral("[^\r\n]* free(?=\r?\n|$)"));
        // The lookahead stops at the line end, so only the free-memory line is cut from both
        // sides.
        EXPECT_EQ(params["environment"].toString().remove(freeMemory),
                  QxQualityManager::EnvironmentInfo(true).remove(freeMemory));
        EXPECT_EQ(params["user_comment"].toString(), "Kommentar mit <b> & Umlauten äöü");
        EXPECT_EQ(params.contains("report"), c.hasReport);
        if (c.hasReport) {
            // Each report line is followed by CR LF.
            EXPECT_EQ(params["report"].toString(), "<h2>History:</h2>\r\nzwei\r\n");
        }
        // The members in their order.
        const QStringList order = {"\"proto_version\"", "\"source_product\"", "\"environment\"",
                                   c.hasReport ? "\"report\"" : "\"environment\"", "\"user_comment\""};
        // indexOf finds first occurrences, so the members must appear in this order; without a
        // report the fourth name repeats "environment", and that check compares a position with
        // itself.
        for (int i = 1; i < order.size(); ++i)
            EXPECT_LE(text.indexOf(order[i - 1]), text.indexOf(order[i])) << order[i].toStdString();
    }
}

TEST(TQxQCReport, FailuresAreReportedAsNotSent)
{
    TReportServer server;
    ASSERT_TRUE(server.IsRunning());
    // A port with nothing listening, then three answers of the test server chosen by path and
    // query; each must end as not sent.
    const QString urls[] = {UnusedURL(), server.URL("/html?status=500"),
                            server.URL("/error?code=5&message=x"), server.URL("/html?status=200")};
    for (const QString& url : urls) {
        TQxQCReport report;
        report.SetURL(url);
        try {
            report.Send("x");
            ADD_FAILURE() << "sent to " << url.toStdString();
        } catch (const EQxQCReportError& e) {
            EXPECT_EQ(e.Message(), "Der QC-Bericht konnte nicht gesendet werden.");
            // The cause is kept as the inner exception.
            EXPECT_TRUE(e.InnerException() != nullptr);
        }
    }
}

TEST(TQxQCReport, TheAddressIsASettingWithAnEnvironmentOverride)
{
    EXPECT_TRUE(TQxQCReport::BuiltInURL().startsWith("https://"));
    EXPECT_TRUE(TQxQCReport::BuiltInURL().endsWith("/qc/report.php"));
    // The variable overrides the built-in address; it is unset right away so other tests see the
    // default.
    qputenv("OSTRANA_QC_REPORT_URL", "http://127.0.0.1:1/qc/report.php");
    EXPECT_EQ(TQxQCReport::DefaultURL(), "http://127.0.0.1:1/qc/report.php");
    qunsetenv("OSTRANA_QC_REPORT_URL");
}

TEST(TQxQCReportDlg, SendConfirmsAndClosesAFailureKeepsItOpen)
{
    TReportServer server;
    ASSERT_TRUE(server.IsRunning());
    QStringList errors;
    // The failed send inside the dialog reaches the application handler, which collects its
    // message for the check after the block.
    const TQxExceptionHandler previous = QxSetApplicationExceptionHandler(
        [&](std::exception_ptr AException) { errors << QxExceptionMessage(AException); });
    qputenv("OSTRANA_QC_REPORT_URL", server.URL().toUtf8());
    {
        TTestPrompter prompter;
        bool openAfterFailure = false;
        prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            auto& dialog = dynamic_cast<TQxQCReportDlg&>(ADialog);
            EXPECT_EQ(dialog.windowTitle(), "QC-Bericht");
            EXPECT_EQ(dialog.OkButton()->text(), "Senden");
            EXPECT_EQ(dialog.CancelButton()->text(), "Abbrechen");
            // Shown so that isVisible can tell whether the failed send closed it.
            dialog.show();
            dialog.MsgMemo()->setPlainText("Mein Kommentar");
            // First the service is unreachable: the dialog stays open with the comment.
            qputenv("OSTRANA_QC_REPORT_URL", UnusedURL().toUtf8());
            // Nothing listens on this address, so the first click fails.
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
            // After the failure the dialog must still be open, not accepted, and keep the typed
            // comment.
            openAfterFailure = dialog.isVisible() && dialog.result() != QDialog::Accepted &&
                               dialog.MsgMemo()->toPlainText() == "Mein Kommentar";
            qputenv("OSTRANA_QC_REPORT_URL", server.URL().toUtf8());
            QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
            return dialog.result();
        });
        // ReportError opens the dialog; its message is escaped into the History section of the
        // report.
        QxQualityManager::ReportError("Exception der Klasse <E>: a & b", "", nullptr);
        EXPECT_TRUE(openAfterFailure);
        // The dialog is the first prompt, the confirmation of the second send the second.
        ASSERT_EQ(prompter.Prompts.size(), 2u);
        EXPECT_EQ(prompter.Prompts[1].Text, "Der QC-Bericht wurde gesendet.");
        EXPECT_EQ(prompter.Prompts[1].Type, TQxMsgDlgType::mtInformation);
    }
    qunsetenv("OSTRANA_QC_REPORT_URL");
    QxSetApplicationExceptionHandler(previous);
    EXPECT_EQ(errors, QStringList{"Der QC-Bericht konnte nicht gesendet werden."});

    const QJsonObject params =
        QJsonDocument::fromJson(server.LastRequest().toUtf8()).object()["params"].toObject();
    EXPECT_EQ(params["user_comment"].toString(), "Mein Kommentar");
    // The stack trace section is empty here.
    EXPECT_EQ(params["report"].toString(),
              "<h2>History:</h2><p><pre>Exception der Klasse &lt;E&gt;: a &amp; b</pre></p>\r\n"
              "<h2>Stacktrace:</h2><p><pre></pre></p>\r\n");
}

TEST(TQxQCReportDlg, CancelSendsNothing)
{
    // Cancel must send nothing: the only prompt is the dialog itself, captioned with the title set
    // by SetDlgTitle.
    TTestPrompter prompter;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TQxQCReportDlg&>(ADialog);
        EXPECT_EQ(dialog.InfoLabel()->text(),
                  "Bitte beachten Sie, dass dieser Bericht nur zum Melden von "
                  "Verbesserungsvorschlägen und Fehlern dient. Jegliche andere Anfrage, "
                  "wie z.B. nach Hilfe, kann nicht bearbeitet werden.");
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        return dialog.result();
    });
    TQxQCReport report;
    report.SetURL(UnusedURL());
    report.SetDlgTitle("Titel");
    report.Execute(nullptr);
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Caption, "Titel");
}

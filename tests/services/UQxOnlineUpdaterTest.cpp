/*
 * Tests the online updater against a local Python script server that serves JSON-RPC answers from
 * files in "rpc" and downloads from files in "files". The fixture sets the unit up on a temporary
 * cache folder, routes desktop URL opens to a catcher, answers dialogs through a test prompter and
 * counts OnLookupFinished calls. A lookup goes from the service answer through optional questions
 * to an MD5-checked download that becomes a pending job. FinalizeUnit records jobs in cache.json,
 * and the next InitializeUnit runs one and reports that the program should end. TearDown stops the
 * updater and finalizes the unit, so each test starts from an empty cache state.
 */
#include "UQxOnlineUpdater.h"
#include "FailingDiskSupport.h"
#include "TestPrompter.h"
#include "TestScriptServer.h"
#include "TestSupport.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxJSONRPC.h"
#include "UQxLanguageUtils.h"
#include "UQxParamUtils.h"
#include "UQxResStrings.h"
#include "UQxVersionUtils.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

// Delivers end reports to an updater as its workers do.
struct TQxOnlineUpdaterProbe
{
    // The number of the updater's current (or last) lookup.
    static uint64_t Generation(const TQxOnlineUpdater& AUpdater) { return AUpdater.FGeneration; }
    // The call is queued, so WorkerEnded runs later from the event loop, as a worker's end report
    // would, with the given generation number.
    static void PostEndReport(TQxOnlineUpdater& AUpdater, uint64_t AGeneration)
    {
        QMetaObject::invokeMethod(
            &AUpdater, [&AUpdater, AGeneration] { AUpdater.WorkerEnded(AGeneration); }, Qt::QueuedConnection);
    }
};

namespace {

// The update test server (python3) serving answers and files from a folder.
class TUpdateServer : public TTestScriptServer
{
public:
    // The server script is given the folder to serve answers and files from.
    explicit TUpdateServer(const QString& AFolder)
        : TTestScriptServer(TestDataDir() + "/updater/update_server.py", {AFolder})
    {
    }
};

// Receives the addresses the desktop is asked to open.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public slots:
    // setUrlHandler calls this slot by its name "Open", so addresses are recorded instead of
    // launched.
    void Open(const QUrl& AURL) { Opened << AURL; }
};

QString ReadText(const QString& AFileName)
{
    QFile file(AFileName);
    // An unreadable file gives an empty string, so comparisons fail instead of the test aborting.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void WriteText(const QString& AFileName, const QByteArray& AText)
{
    QFile file(AFileName);
    // ASSERT in a void helper only returns from the helper, so the calling test carries on after a
    // failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AText);
}

QString FileMD5(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A hex MD5 digest in lowercase, the form the tests hand to the service as "hash".
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

class TQxOnlineUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FServerDir.isValid());
        ASSERT_TRUE(FCacheDir.isValid());
        // "rpc" holds answer files and "files" holds downloads, matching the URL paths used below.
        QDir(FServerDir.path()).mkpath("rpc");
        QDir(FServerDir.path()).mkpath("files");
        ASSERT_TRUE(QFile::copy(TestDataDir() + "/updater/installer.sh", ServedFile("installer.sh")));
        FInstallerMD5 = FileMD5(ServedFile("installer.sh"));
        ASSERT_TRUE(FServer.IsRunning());
        // False means no job was started at start-up, so the test run must go on.
        ASSERT_FALSE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
        // The folder name is used with file names appended directly, as in "update.sh".
        FCacheFolder = TQxOnlineUpdater::CacheFolder();
        // "file" and "javascript" are routed too, so a test can show that such addresses are never
        // opened.
        for (const char* scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::setUrlHandler(scheme, &FCatcher, "Open");
        FUpdater.OnLookupFinished = [this](QObject* ASender) {
            EXPECT_EQ(ASender, &FUpdater);
            ++FFinished;
        };
    }

    void TearDown() override
    {
        // Ends any running lookup before the unit is finalized and cache.json is written.
        FUpdater.Stop();
        TQxOnlineUpdater::FinalizeUnit();
        for (const char* scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(scheme);
        // Clears arguments such as "+portable" that a test may have set, so they do not affect the
        // next test.
        QxParamUtils::SetArguments({});
    }

    QString ServedFile(const QString& AName) const { return FServerDir.path() + "/files/" + AName; }

    // An answer of the service: "result" as given, under /rpc/<name>.
    QString Answer(const QString& AName, const QByteArray& AResult)
    {
        // "$ID" is written into the answer text as is.
        WriteText(FServerDir.path() + "/rpc/" + AName,
                  R"({"jsonrpc":"2.0","id":$ID,"result":)" + AResult + "}");
        return FServer.URL("/rpc/" + AName);
    }
    // An answer offering the served file for an automatic update.
    QString UpdateAnswer(const QString& AName, const QString& AFilePath, const QString& AHash,
                         const QString& AParams = QString())
    {
        // The version is fixed at 2.5.1, and it appears in the download question's text.
        QJsonObject result{{"auto-update-possible", true},
                           {"version", "2.5.1"},
                           {"url", FServer.URL(AFilePath)},
                           {"hash", AHash}};
        if (!AParams.isEmpty())
            result["params"] = AParams;
        return Answer(AName, QJsonDocument(result).toJson(QJsonDocument::Compact));
    }

    // Runs a lookup to its end report; false when none came.
    [[nodiscard]] bool RunLookup(bool AAutomatic)
    {
        const int before = FFinished;
        FUpdater.Lookup(AAutomatic);
        // Returns false when OnLookupFinished was not called before the wait gave up.
        return WaitFor([&] { return FFinished > before; });
    }

    // Answers the next question form with its first (true) or second answer and records
    // what it showed.
    void AnswerQuestion(bool AFirst)
    {
        // Each call adds one handler for a later dialog, so tests call this once per expected
        // question, in order.
        FPrompter.DialogHandlers.push_back([this, AFirst](QDialog& ADialog) {
            auto* form = qobject_cast<TUpdateConfirmationsDlgForm*>(&ADialog);
            EXPECT_NE(form, nullptr);
            if (form)
                FQuestions << QStringList{form->windowTitle(), form->MsgLabel()->text(),
                                          form->ButtonOk()->text(), form->ButtonCancel()->text()};
            // Accepted picks the form's first button (OK) and Rejected its second (Cancel).
            return AFirst ? QDialog::Accepted : QDialog::Rejected;
        });
    }

    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const TTestPrompter::TPrompt& prompt : FPrompter.Prompts)
            if (prompt.Kind == TTestPrompter::TPrompt::MessageBox)
                texts << prompt.Text;
        return texts;
    }

    // The args file next to the installer appears once the test installer has run. It holds the
    // installer's arguments, one per line.
    QString ArgsFile() const { return FCacheFolder + "update.sh.args"; }

    QTemporaryDir FServerDir;
    QTemporaryDir FCacheDir;
    TUpdateServer FServer{FServerDir.path()};
    QString FInstallerMD5;
    QString FCacheFolder;
    TTestPrompter FPrompter;
    TUrlCatcher FCatcher;
    TQxOnlineUpdater FUpdater;
    int FFinished = 0;
    QList<QStringList> FQuestions;
};

const QString KDefaultUserMsg =
    "Hinweis: Sie können das Verhalten in Bezug auf Updates in den Einstellungen anpassen.";

} // namespace

TEST(TQxOnlineUpdater, DefaultsAndAutonomyText)
{
    TQxOnlineUpdater updater;
    EXPECT_EQ(updater.Status(), usIdle);
    EXPECT_EQ(updater.Autonomy(), uaFull);
    EXPECT_EQ(updater.UpdateDownloadUserMsg(), KDefaultUserMsg);
    EXPECT_EQ(updater.ImmediateUpdateUserMsg(), KDefaultUserMsg);
    EXPECT_TRUE(TQxOnlineUpdater::BuiltInRequestURL().endsWith("/qc/update.php"));
    EXPECT_EQ(updater.RequestURL(), TQxOnlineUpdater::DefaultRequestURL());

    // Parsing ignores case, and unknown texts such as "manual" or "" fall back to full. The string
    // written back is always lower case.
    const struct
    {
        const char* text;
        TQxUpdaterAutonomy autonomy;
        const char* written;
    } cases[] = {{"none", uaNone, "none"},
                 {"CONFIRM", uaConfirm, "confirm"},
                 {"Full", uaFull, "full"},
                 {"manual", uaFull, "full"},
                 {"", uaFull, "full"}};
    for (const auto& c : cases) {
        updater.SetAutonomyAsString(c.text);
        EXPECT_EQ(updater.Autonomy(), c.autonomy) << c.text;
        EXPECT_EQ(updater.AutonomyAsString(), c.written);
    }

    // The environment names another service.
    qputenv("OSTRANA_UPDATE_URL", "http://127.0.0.1:1/rpc/x");
    EXPECT_EQ(TQxOnlineUpdater().RequestURL(), "http://127.0.0.1:1/rpc/x");
    qunsetenv("OSTRANA_UPDATE_URL");
}

TEST_F(TQxOnlineUpdaterTest, NoUpdateAndTheRequestSent)
{
    FUpdater.SetAppIdent("ot");
    FUpdater.SetAppVariation("demo");
    // A result of false means the service has no newer version.
    FUpdater.SetRequestURL(Answer("none", "false"));
    ASSERT_TRUE(RunLookup(false));
    EXPECT_EQ(FUpdater.Status(), usIdle);
    EXPECT_EQ(MessageTexts(), QStringList{"Es wurde keine neuere Version gefunden."});

    // The request: named parameters in their order.
    const QByteArray body = [&] {
        QEventLoop loop;
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(FServer.URL("/last-request"))));
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray data = reply->readAll();
        reply->deleteLater();
        return data;
    }();
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(request["method"].toString(), "find_update");
    const QJsonObject params = request["params"].toObject();
    // Exactly five parameters are sent. Their order is checked by position in the raw body,
    // because QJsonObject sorts its keys.
    EXPECT_EQ(params.keys().size(), 5);
    EXPECT_EQ(params["protocol"].toString(), "1.0");
    EXPECT_EQ(params["app_ident"].toString(), "ot");
    EXPECT_EQ(params["app_variation"].toString(), "demo");
    EXPECT_EQ(params["current_version"].toString(), QxApplicationInfo::Version().AsString());
    EXPECT_EQ(params["language"].toString(), CurrentLangExt());
    EXPECT_LT(body.indexOf("\"protocol\""), body.indexOf("\"app_ident\""));
    EXPECT_LT(body.indexOf("\"app_variation\""), body.indexOf("\"current_version\""));
    EXPECT_LT(body.indexOf("\"current_version\""), body.indexOf("\"language\""));

    // An automatic lookup ends silently; with autonomy "none" it does not even start.
    FPrompter.Prompts.clear();
    // An automatic lookup that finds nothing shows nothing. With uaNone an automatic lookup does
    // not start at all, so no end report arrives within 50 ms.
    ASSERT_TRUE(RunLookup(true));
    EXPECT_TRUE(FPrompter.Prompts.empty());
    FUpdater.SetAutonomy(uaNone);
    const int finished = FFinished;
    FUpdater.Lookup(true);
    QTest::qWait(50);
    EXPECT_EQ(FFinished, finished);
    EXPECT_TRUE(FPrompter.Prompts.empty());
}

TEST_F(TQxOnlineUpdaterTest, InformationOnly)
{
    // Without "auto-update-possible" and "info-url" the question names "url".
    FUpdater.SetRequestURL(Answer("info", R"({"version":"3.0","url":"https://example.invalid/setup.exe"})"));
    FPrompter.ButtonAnswers.push_back(QMessageBox::Yes);
    ASSERT_TRUE(RunLookup(true));
    EXPECT_EQ(FUpdater.Status(), usAvailable);
    EXPECT_EQ(FUpdater.InfoText(), "https://example.invalid/setup.exe");
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_EQ(FPrompter.Prompts[0].Type, TQxMsgDlgType::mtConfirmation);
    EXPECT_EQ(FPrompter.Prompts[0].Text,
              "Informationen zum Update finden Sie unter "
              "\"https://example.invalid/setup.exe\". Möchten Sie die Adresse öffnen?");
    // Yes opens the address. No and Cancel leave it unopened.
    EXPECT_EQ(FPrompter.Prompts[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(FCatcher.Opened, QList<QUrl>{QUrl("https://example.invalid/setup.exe")});

    // "info-url" wins; "Nein" opens nothing.
    FUpdater.SetRequestURL(
        Answer("info2", R"({"url":"https://example.invalid/a","info-url":"http://example.invalid/i"})"));
    FPrompter.ButtonAnswers.push_back(QMessageBox::No);
    ASSERT_TRUE(RunLookup(false));
    EXPECT_EQ(FUpdater.InfoText(), "http://example.invalid/i");
    EXPECT_EQ(FCatcher.Opened.size(), 1);

    // An address that is not a web address is never offered.
    FPrompter.Prompts.clear();
    // The file and javascript addresses and the empty one set status and info text. None of them
    // is prompted or opened.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", ""}) {
        FUpdater.SetRequestURL(Answer(
            "info3", QJsonDocument(QJsonObject{{"info-url", address}}).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(RunLookup(false));
        EXPECT_EQ(FUpdater.Status(), usAvailable);
        EXPECT_EQ(FUpdater.InfoText(), address);
    }
    EXPECT_TRUE(FPrompter.Prompts.empty());
    EXPECT_EQ(FCatcher.Opened.size(), 1);

    // Running portable, even an automatic update is only announced.
    QxParamUtils::SetArguments({"ostrana", "+portable"});
    FUpdater.SetRequestURL(UpdateAnswer("portable", "/files/installer.sh", FInstallerMD5));
    FPrompter.ButtonAnswers.push_back(QMessageBox::Cancel);
    ASSERT_TRUE(RunLookup(false));
    EXPECT_EQ(FUpdater.Status(), usAvailable);
    EXPECT_EQ(FUpdater.InfoText(), FServer.URL("/files/installer.sh"));
    EXPECT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_FALSE(QFile::exists(FCacheFolder + "update.sh"));
}

TEST_F(TQxOnlineUpdaterTest, UpdateAtTheNextStart)
{
    FUpdater.SetRequestURL(
        UpdateAnswer("auto", "/files/installer.sh", FInstallerMD5, R"(--silent "C:\Program Files")"));
    AnswerQuestion(false); // "Beim nächsten Start"
    ASSERT_TRUE(RunLookup(true));
    // The enum is spelled usUpdateAfterReestart in the updater's header.
    EXPECT_EQ(FUpdater.Status(), usUpdateAfterReestart) << FUpdater.InfoText().toStdString();
    // Autonomy "full": only the install question.
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(FQuestions[0],
              (QStringList{"Neue Version heruntergeladen - " + QxApplicationInfo::ProductName(),
                           "Das Update wurde herunter geladen. Soll es jetzt durchgeführt werden?\r\n\r\n" +
                               KDefaultUserMsg,
                           "Jetzt durchführen", "Beim nächsten Start"}));
    const QString installer = FCacheFolder + "update.sh";
    EXPECT_EQ(FileMD5(installer), FInstallerMD5);
    const QList<TQxOnlineUpdater::TExecuteJob> jobs = TQxOnlineUpdater::PendingJobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].FileName, installer);
    EXPECT_FALSE(jobs[0].Immediately);

    // Further lookups are refused while the update waits.
    FUpdater.Lookup(false);
    EXPECT_EQ(MessageTexts(), QStringList{"Ein Update wartet bereits auf dessen Durchführung."});

    // The end of the program records the job ...
    TQxOnlineUpdater::FinalizeUnit();
    const QJsonObject cache =
        QJsonDocument::fromJson(ReadText(FCacheFolder + "cache.json").toUtf8()).object();
    EXPECT_EQ(cache["version"].toString(), "1.0");
    ASSERT_EQ(cache["jobs"].toArray().size(), 1);
    const QJsonObject job = cache["jobs"].toArray()[0].toObject();
    EXPECT_EQ(job["file"].toString(), installer);
    EXPECT_EQ(job["params"].toString(), R"(--silent "C:\Program Files")");
    EXPECT_EQ(job["hash"].toString(), FInstallerMD5);
    EXPECT_FALSE(QFile::exists(ArgsFile()));

    // ... the next start runs it (without a shell: the arguments arrive as given), removes
    // it and ends at once ...
    EXPECT_TRUE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(ArgsFile()); }));
    // The quoted "C:\Program Files" arrives as one argument with its space, so the params are
    // split like a command line and no shell re-splits them.
    EXPECT_EQ(ReadText(ArgsFile()), "--silent\nC:\\Program Files\n");
    EXPECT_EQ(
        QJsonDocument::fromJson(ReadText(FCacheFolder + "cache.json").toUtf8())["jobs"].toArray().size(), 0);
    EXPECT_FALSE(TQxOnlineUpdater::UnitInitialized());

    // ... and the start after that runs normally.
    EXPECT_FALSE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
    EXPECT_TRUE(TQxOnlineUpdater::UnitInitialized());
}

TEST_F(TQxOnlineUpdaterTest, UpdateImmediatelyEndsTheProgram)
{
    FUpdater.SetAutonomy(uaConfirm);
    // With an empty download message, the question text ends after its first part and has no
    // appended note (see the expected text below).
    FUpdater.SetUpdateDownloadUserMsg("");
    FUpdater.SetRequestURL(UpdateAnswer("now", "/files/installer.sh", FInstallerMD5, "/S"));
    AnswerQuestion(true); // "Jetzt herunterladen"
    AnswerQuestion(true); // "Jetzt durchführen"
    // The lookup starts inside exec, because an immediate update ends the event loop with 0. The
    // guard ends it with 1 after 60 s instead.
    QTimer::singleShot(0, &FUpdater, [this] { FUpdater.Lookup(false); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0); // ended by the updater
    guard.stop();
    // Clears the terminated state left by the updater, so later code in this process runs
    // normally.
    QxFileUtils::SetApplicationTerminated(false);
    EXPECT_EQ(FUpdater.Status(), usUpdateImmediately);
    // No OnLookupFinished was called: the lookup ended the program instead.
    EXPECT_EQ(FFinished, 0);
    ASSERT_EQ(FQuestions.size(), 2);
    EXPECT_EQ(FQuestions[0],
              (QStringList{
                  "Neue Version verfügbar - " + QxApplicationInfo::ProductName(),
                  "Eine neue Version (2.5.1) ist verfügbar. Das Update wird im Hintergrund heruntergeladen "
                  "und beeinträchtigt in dieser Zeit ihre Arbeit nicht.",
                  "Jetzt herunterladen", "Später nachfragen"}));

    // At the end the job is held back from "cache.json" and started.
    TQxOnlineUpdater::FinalizeUnit();
    const QJsonObject cache =
        QJsonDocument::fromJson(ReadText(FCacheFolder + "cache.json").toUtf8()).object();
    EXPECT_EQ(cache["version"].toString(), "1.0");
    EXPECT_EQ(cache["jobs"].toArray().size(), 0);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(ArgsFile()); }));
    EXPECT_EQ(ReadText(ArgsFile()), "/S\n");
}

TEST_F(TQxOnlineUpdaterTest, DownloadQuestionAndReuseOfACheckedDownload)
{
    // "Später nachfragen" ends the lookup before anything is downloaded.
    FUpdater.SetAutonomy(uaConfirm);
    FUpdater.SetRequestURL(UpdateAnswer("confirm", "/files/installer.sh", FInstallerMD5));
    // Rejecting the download question ends with usUserAborted before any download and without a
    // message box.
    AnswerQuestion(false);
    ASSERT_TRUE(RunLookup(false));
    EXPECT_EQ(FUpdater.Status(), usUserAborted);
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_TRUE(FQuestions[0][1].endsWith("\r\n\r\n" + KDefaultUserMsg));
    EXPECT_FALSE(QFile::exists(FCacheFolder + "update.sh"));
    EXPECT_TRUE(MessageTexts().isEmpty());

    // A manual lookup with autonomy "none" asks as well; the download follows.
    FUpdater.SetAutonomy(uaNone);
    // With uaNone a manual lookup asks the download question (accepted) and then the install
    // question (rejected), so 3 questions so far.
    AnswerQuestion(true);
    AnswerQuestion(false);
    ASSERT_TRUE(RunLookup(false));
    EXPECT_EQ(FUpdater.Status(), usUpdateAfterReestart) << FUpdater.InfoText().toStdString();
    EXPECT_EQ(FQuestions.size(), 3);
    // The downloaded installer is made executable.
    EXPECT_TRUE(QFileInfo(FCacheFolder + "update.sh").isExecutable());

    // An installer in the cache folder with the right digest is used without a download
    // (the server no longer has it) ...
    QFile::remove(ServedFile("installer.sh"));
    TQxOnlineUpdater again;
    bool finished = false;
    again.OnLookupFinished = [&](QObject*) { finished = true; };
    again.SetRequestURL(UpdateAnswer("again", "/files/installer.sh", FInstallerMD5));
    AnswerQuestion(false);
    again.Lookup(true);
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_EQ(again.Status(), usUpdateAfterReestart) << again.InfoText().toStdString();
    // PendingJobs is static, so it holds both jobs, one from each updater.
    EXPECT_EQ(TQxOnlineUpdater::PendingJobs().size(), 2);

    // ... but without a digest it is always fetched anew, and plain http is then refused.
    TQxOnlineUpdater unchecked;
    finished = false;
    unchecked.OnLookupFinished = [&](QObject*) { finished = true; };
    // An empty hash forces a download, and the plain-http URL is then refused with usError.
    unchecked.SetRequestURL(UpdateAnswer("nohash", "/files/installer.sh", ""));
    unchecked.Lookup(true);
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_EQ(unchecked.Status(), usError);
    EXPECT_EQ(unchecked.InfoText(),
              "Das Update von \"" + FServer.URL("/files/installer.sh") +
                  "\" kann nicht geprüft werden: Der Updatedienst nennt keine Prüfsumme, "
                  "und die Adresse ist nicht über https gesichert.");
}

TEST_F(TQxOnlineUpdaterTest, FailuresEndTheLookupWithAnError)
{
    // big.sh gives the oversized case a file that exists on the server.
    QFile::copy(ServedFile("installer.sh"), ServedFile("big.sh"));
    const QString failed = Format(SQxRPCCallFailed(), "find_update");
    const QString fileURL = FServer.URL("/files/installer.sh");
    const QString wrongHash = "0123456789ABCDEF0123456789ABCDEF";
    struct Case
    {
        QString name;
        QByteArray answer; // a whole answer text
        QString message;
        int64_t maxSize;
    };
    // Wraps a result object in the same JSON-RPC frame the fixture's Answer writes.
    auto result = [](const QJsonObject& AResult) {
        return R"({"jsonrpc":"2.0","id":$ID,"result":)" +
               QJsonDocument(AResult).toJson(QJsonDocument::Compact) + "}";
    };
    const QJsonObject update{{"auto-update-possible", true}, {"url", fileURL}, {"hash", FInstallerMD5}};
    // Builds a valid update answer with one key replaced.
    auto with = [&](const char* AKey, const QJsonValue& AValue) {
        QJsonObject changed = update;
        changed[AKey] = AValue;
        return result(changed);
    };
    const Case cases[] = {
        // The service reports an error, or answers nonsense.
        {"remote", R"({"jsonrpc":"2.0","id":$ID,"error":{"code":7,"message":"Wartung"}})", "Wartung", 0},
        {"status", "HTTP 500\n<html>kaputt</html>", failed, 0},
        {"garbage", "<html>kein JSON</html>", failed, 0},
        {"wrongtype", with("auto-update-possible", "vielleicht"), "", 0},
        {"badhash", with("hash", "xy12"), "\"xy12\" ist kein gültiger Hexadezimalwert.", 0},
        {"nourl", with("url", ""), "\"\" ist keine gültige Adresse.", 0},
        {"ftp", with("url", "ftp://127.0.0.1/x.sh"), "\"ftp://127.0.0.1/x.sh\" ist keine gültige Adresse.",
         0},
        // The download fails, is redirected, too large or not what was announced.
        {"missing", with("url", FServer.URL("/files/missing.sh")),
         "Der Server \"" + FServer.URL("/files/missing.sh") +
             "\" antwortete mit dem HTTP-Status 404 (Not Found).",
         0},
        {"redirect", with("url", FServer.URL("/redirect/installer.sh")),
         "Der Server \"" + FServer.URL("/redirect/installer.sh") +
             "\" verweist auf eine andere Adresse (HTTP-Status 302). Weiterleitungen werden nicht befolgt.",
         0},
        {"big", with("url", FServer.URL("/files/big.sh")),
         "Der Download von \"" + FServer.URL("/files/big.sh") +
             "\" wurde abgebrochen: Die Datei ist größer als 20 Bytes.",
         20},
        {"corrupt", with("hash", wrongHash),
         "Die Prüfsumme des heruntergeladenen Updates \"" + fileURL +
             "\" stimmt nicht mit der vom Updatedienst genannten überein. Die Datei ist beschädigt oder "
             "verändert "
             "und wird nicht ausgeführt.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TQxOnlineUpdater updater;
        bool finished = false;
        updater.OnLookupFinished = [&](QObject*) { finished = true; };
        WriteText(FServerDir.path() + "/rpc/" + c.name, c.answer);
        updater.SetRequestURL(FServer.URL("/rpc/" + c.name));
        // 0 means the updater keeps its default download size limit.
        if (c.maxSize > 0)
            updater.SetMaxDownloadSize(c.maxSize);
        FPrompter.Prompts.clear();
        updater.Lookup(false);
        ASSERT_TRUE(WaitFor([&] { return finished; }));
        EXPECT_EQ(updater.Status(), usError);
        EXPECT_FALSE(updater.InfoText().isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(updater.InfoText(), c.message);
        }
        // A manual lookup shows each error once, in a message box with this prefix.
        EXPECT_EQ(MessageTexts(),
                  QStringList{"Bei der Updatesuche trat folgender Fehler auf: " + updater.InfoText()});
    }
    EXPECT_TRUE(TQxOnlineUpdater::PendingJobs().isEmpty());
    // The corrupted download stays in the cache folder; the redirect and the oversized
    // download left nothing behind.
    EXPECT_EQ(FileMD5(FCacheFolder + "update.sh"), FInstallerMD5);
    EXPECT_FALSE(QFileInfo(FCacheFolder + "update.sh").isExecutable());
    EXPECT_EQ(QDir(FCacheFolder).entryList(QDir::Files), QStringList{"update.sh"});

    // An automatic lookup fails silently.
    FPrompter.Prompts.clear();
    FUpdater.SetRequestURL(FServer.URL("/rpc/remote"));
    // The same remote error in an automatic lookup ends with usError but shows nothing.
    ASSERT_TRUE(RunLookup(true));
    EXPECT_EQ(FUpdater.Status(), usError);
    EXPECT_TRUE(FPrompter.Prompts.empty());
}

// A download whose writes fail (here: beyond a file size limit, as on a full disk) ends
// the lookup with the German cause; the installer already in the cache stays as it was.
TEST_F(TQxOnlineUpdaterTest, ADownloadThatCannotBeWrittenKeepsTheCachedFile)
{
    WriteText(FCacheFolder + "update.sh", "#!/bin/sh\n# an older installer\n");
    FUpdater.SetRequestURL(UpdateAnswer("limited", "/files/installer.sh", FInstallerMD5));
    {
        // Limits file writes to 16 bytes while the lookup runs, so writing the download fails.
        TFileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        ASSERT_TRUE(RunLookup(false));
    }
    EXPECT_EQ(FUpdater.Status(), usError);
    EXPECT_EQ(FUpdater.InfoText(), "Die Datei \"" + FCacheFolder +
                                       "update.sh\" konnte nicht geschrieben werden: Die Datei ist zu groß.");
    EXPECT_EQ(ReadText(FCacheFolder + "update.sh"), "#!/bin/sh\n# an older installer\n");
    // Hidden files are listed too, which shows that no partial temporary file was left beside the
    // old installer.
    EXPECT_EQ(QDir(FCacheFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"update.sh"});
    EXPECT_TRUE(TQxOnlineUpdater::PendingJobs().isEmpty());
}

TEST_F(TQxOnlineUpdaterTest, TheDownloadNameKeepsOnlyLettersAndDigits)
{
    QFile::copy(ServedFile("installer.sh"), ServedFile("setup.r-u_n"));
    // The query with "../../evil.exe" has no effect on the name. The extension "r-u_n" keeps only
    // letters and digits and becomes "run", which gives "update.run".
    FUpdater.SetRequestURL(UpdateAnswer("odd", "/files/setup.r-u_n?name=../../evil.exe", FInstallerMD5));
    AnswerQuestion(false);
    ASSERT_TRUE(RunLookup(true));
    ASSERT_EQ(FUpdater.Status(), usUpdateAfterReestart) << FUpdater.InfoText().toStdString();
    EXPECT_EQ(TQxOnlineUpdater::PendingJobs().at(0).FileName, FCacheFolder + "update.run");
    EXPECT_EQ(QDir(FCacheFolder).entryList(QDir::Files), QStringList{"update.run"});
}

TEST_F(TQxOnlineUpdaterTest, SlowAnswersTimeOutAndAStopEndsEveryWait)
{
    WriteText(FServerDir.path() + "/rpc/slow", R"({"jsonrpc":"2.0","id":$ID,"result":false})");
    // A 300 ms read timeout against a 5000 ms server delay gives the generic RPC failure.
    FUpdater.SetReadTimeout(300);
    FUpdater.SetRequestURL(FServer.URL("/rpc/slow?sleep=5000"));
    ASSERT_TRUE(RunLookup(true));
    EXPECT_EQ(FUpdater.Status(), usError);
    EXPECT_EQ(FUpdater.InfoText(), Format(SQxRPCCallFailed(), "find_update"));

    // While the lookup runs, a manual lookup is refused, an automatic one is silent.
    FUpdater.SetReadTimeout(0);
    FUpdater.SetRequestURL(FServer.URL("/rpc/slow?sleep=60000"));
    FUpdater.Lookup(false);
    ASSERT_TRUE(WaitFor([&] { return FUpdater.Status() == usSearching; }));
    FPrompter.Prompts.clear();
    // During a running lookup the automatic call stays silent, and only the manual one adds the
    // single message.
    FUpdater.Lookup(true);
    FUpdater.Lookup(false);
    EXPECT_EQ(MessageTexts(), QStringList{"Es werden bereits Updates gesucht bzw. heruntergeladen."});

    // A stop ends the wait for the answer long before it comes; no end report follows.
    QElapsedTimer timer;
    timer.start();
    FUpdater.Stop();
    // The 30 s bound is well below the server's 60 s delay, so Stop must cut the wait short.
    EXPECT_LT(timer.elapsed(), 30000);
    QCoreApplication::processEvents();
    // FFinished stays 1 from the timed-out lookup, so the stopped lookup sent no end report.
    EXPECT_LT(FUpdater.Status(), usSearching);
    EXPECT_EQ(FFinished, 1);
    EXPECT_EQ(MessageTexts().size(), 1);

    // The same for a download that stalls ...
    FUpdater.SetRequestURL(UpdateAnswer("stall", "/files/installer.sh?stall=1", FInstallerMD5));
    FUpdater.Lookup(true);
    ASSERT_TRUE(WaitFor([&] { return FUpdater.Status() == usDownloading; }));
    timer.restart();
    FUpdater.Stop();
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_FALSE(QFile::exists(FCacheFolder + "update.sh"));

    // ... and for a question that is open when the program ends.
    FUpdater.SetAutonomy(uaConfirm);
    FUpdater.SetRequestURL(UpdateAnswer("question", "/files/installer.sh", FInstallerMD5));
    // The handler stops the updater while the question is open and then accepts. No download
    // follows, and no end report comes.
    FPrompter.DialogHandlers.push_back([this](QDialog&) {
        FUpdater.Stop();
        return int(QDialog::Accepted);
    });
    const int prompts = int(FPrompter.Prompts.size());
    FUpdater.Lookup(true);
    ASSERT_TRUE(WaitFor([&] { return int(FPrompter.Prompts.size()) == prompts + 1; }));
    QCoreApplication::processEvents();
    EXPECT_LT(FUpdater.Status(), usSearching);
    EXPECT_EQ(FFinished, 1);
    EXPECT_FALSE(QFile::exists(FCacheFolder + "update.sh"));
}

// A stopped worker's end report is still queued when the next lookup starts at once, and
// the next worker may live at the stopped one's address: only a lookup's own report ends
// it, and it ends once.
TEST_F(TQxOnlineUpdaterTest, AStoppedLookupsReportEndsNoLaterLookup)
{
    // A timeout of 0 lets the stalled download wait until Stop.
    FUpdater.SetReadTimeout(0);
    FUpdater.SetRequestURL(UpdateAnswer("stall", "/files/installer.sh?stall=1", FInstallerMD5));
    FUpdater.Lookup(true);
    ASSERT_TRUE(WaitFor([&] { return FUpdater.Status() == usDownloading; }));
    FUpdater.Stop();
    // The reports of every lookup so far, as workers at any address would send them,
    // queued before the next lookup can ask anything.
    for (uint64_t generation = 0; generation <= TQxOnlineUpdaterProbe::Generation(FUpdater); ++generation)
        TQxOnlineUpdaterProbe::PostEndReport(FUpdater, generation);

    // The next lookup asks its question (shown only after the old reports have arrived)
    // and ends with its own report.
    FUpdater.SetRequestURL(Answer("info", R"({"url":"https://example.invalid/setup.exe"})"));
    FPrompter.ButtonAnswers.push_back(QMessageBox::No);
    FUpdater.Lookup(false);
    // Only the new lookup's own report ends it. The extra processEvents shows FFinished stays 1.
    ASSERT_TRUE(WaitFor([&] { return FFinished > 0; }));
    EXPECT_EQ(FUpdater.Status(), usAvailable) << FUpdater.InfoText().toStdString();
    EXPECT_EQ(FUpdater.InfoText(), "https://example.invalid/setup.exe");
    EXPECT_EQ(MessageTexts(),
              QStringList{"Informationen zum Update finden Sie unter "
                          "\"https://example.invalid/setup.exe\". Möchten Sie die Adresse öffnen?"});
    QCoreApplication::processEvents();
    EXPECT_EQ(FFinished, 1);
}

// OnLookupFinished may start the next lookup at once: the lookup that ended still reports
// what it found, as its own kind (manual or automatic), however far the next one has got.
TEST_F(TQxOnlineUpdaterTest, ALookupStartedWhenTheLastEndsLeavesItsReport)
{
    WriteText(FServerDir.path() + "/rpc/maintenance",
              R"({"jsonrpc":"2.0","id":$ID,"error":{"code":7,"message":"Wartung"}})");
    WriteText(FServerDir.path() + "/rpc/slow", R"({"jsonrpc":"2.0","id":$ID,"result":false})");
    struct Case
    {
        const char* what;
        QString url;
        bool automatic;
        QStringList messages;
    };
    const Case cases[] = {
        {"manual, nothing new", Answer("none", "false"), false, {"Es wurde keine neuere Version gefunden."}},
        {"manual, an error", FServer.URL("/rpc/maintenance"), false,
         {"Bei der Updatesuche trat folgender Fehler auf: Wartung"}},
        {"automatic, nothing new", Answer("none", "false"), true, {}},
        {"automatic, an error", FServer.URL("/rpc/maintenance"), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FPrompter.Prompts.clear();
        FFinished = 0;
        // The next lookup is of the other kind and waits for its answer until stopped.
        FUpdater.OnLookupFinished = [&](QObject*) {
            if (++FFinished > 1)
                return;
            FUpdater.SetReadTimeout(0);
            FUpdater.SetRequestURL(FServer.URL("/rpc/slow?sleep=60000"));
            FUpdater.Lookup(!c.automatic);
            // The next worker is underway before the ended lookup's report goes on.
            EXPECT_TRUE(WaitFor([&] { return FUpdater.Status() == usSearching; }));
        };
        FUpdater.SetRequestURL(c.url);
        FUpdater.Lookup(c.automatic);
        ASSERT_TRUE(WaitFor([&] { return FFinished > 0; }));
        QCoreApplication::processEvents();
        // The messages match the first lookup's kind: manual ones show a message box, automatic
        // ones show none, while the second lookup is still searching.
        EXPECT_EQ(MessageTexts(), c.messages);
        EXPECT_EQ(FUpdater.Status(), usSearching);
        FUpdater.Stop();
        QCoreApplication::processEvents();
        EXPECT_EQ(FFinished, 1);
        EXPECT_EQ(MessageTexts(), c.messages);
    }
}

TEST_F(TQxOnlineUpdaterTest, StartUpRunsOnlyACheckedJobFromTheCacheFolder)
{
    // Finalizes the fixture's unit first, so this test can call InitializeUnit repeatedly.
    TQxOnlineUpdater::FinalizeUnit();
    const QString installer = FCacheFolder + "update.sh";
    ASSERT_TRUE(QFile::copy(ServedFile("installer.sh"), installer));
    // The same script elsewhere.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/update.sh";
    ASSERT_TRUE(QFile::copy(ServedFile("installer.sh"), outside));
    // A link inside the cache folder pointing to the copy outside it.
    ASSERT_TRUE(QFile::link(outside, FCacheFolder + "link.sh"));
    const QString cacheFile = FCacheFolder + "cache.json";
    auto cache = [](const QString& AVersion, const QJsonArray& AJobs) {
        return QJsonDocument(QJsonObject{{"version", AVersion}, {"jobs", AJobs}})
            .toJson(QJsonDocument::Compact);
    };
    // The hash key is left out when AHash is null. An empty but non-null string would still be
    // written.
    auto job = [](const QString& AFile, const QString& AHash = QString()) {
        QJsonObject item{{"file", AFile}, {"params", "-x"}};
        if (!AHash.isNull())
            item["hash"] = AHash;
        return item;
    };
    const struct
    {
        const char* name;
        QByteArray text;
    } refused[] = {
        {"outside", cache("1.0", {job(outside)})},
        {"link to outside", cache("1.0", {job(FCacheFolder + "link.sh")})},
        {"climbing out",
         cache("1.0", {job(FCacheFolder + "../" + QFileInfo(outside).dir().dirName() + "/update.sh")})},
        {"digest differs", cache("1.0", {job(installer, "0123456789ABCDEF0123456789ABCDEF")})},
        {"other version", cache("2.0", {job(installer)})},
        {"no jobs", cache("1.0", {})},
        {"broken", "{\"version\":\"1.0\",\"jobs\":["},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        WriteText(cacheFile, c.text);
        // Each refused cache starts no job. Finalize then writes exactly an empty job list with
        // version "1.0".
        EXPECT_FALSE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
        EXPECT_TRUE(TQxOnlineUpdater::UnitInitialized());
        // Nothing pending: the end of the run writes an empty list.
        TQxOnlineUpdater::FinalizeUnit();
        EXPECT_EQ(ReadText(cacheFile), R"({"version":"1.0","jobs":[]})");
    }
    // Gives a wrongly started installer time to write an args file before its absence is checked.
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(outside + ".args"));
    EXPECT_FALSE(QFile::exists(installer + ".args"));

    // Running portable, "cache.json" is neither read nor written.
    QxParamUtils::SetArguments({"ostrana", "+portable"});
    // When portable, the valid job is not run and the file keeps its text byte for byte.
    WriteText(cacheFile, cache("1.0", {job(installer, FInstallerMD5)}));
    EXPECT_FALSE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
    TQxOnlineUpdater::FinalizeUnit();
    EXPECT_EQ(ReadText(cacheFile), cache("1.0", {job(installer, FInstallerMD5)}));
    QxParamUtils::SetArguments({});

    // A job without a digest and one with its digest both run, one per start.
    WriteText(cacheFile, cache("1.0", {job(installer), job(installer, FInstallerMD5)}));
    EXPECT_TRUE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(installer + ".args"); }));
    QFile::remove(installer + ".args");
    EXPECT_TRUE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(installer + ".args"); }));
    EXPECT_EQ(ReadText(installer + ".args"), "-x\n");
    EXPECT_FALSE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
}

#include "UQxOnlineUpdaterTest.moc"

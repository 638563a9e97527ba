// Downloads from the simulated device and the installation of the specification it carries
// into a temporary program root: the blocks of object 31000, the meta text, the checks of
// the file name and of the authenticity update, the merge into "security.fac" and into the
// product catalogue.
#include "../model/ModelTestSupport.h"
#include "ConnectionTestSupport.h"
#include "TestPrompter.h"
#include "UDeviceSpec.h"
#include "UElevatedInstance.h"
#include "UProductsSpec.h"
#include "UQxJSON.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>

#include <unistd.h>

namespace {

// What the simulated device carries (made by the build of the sample data).
QString DevsimFile(const char* AName)
{
    return QStringLiteral(OSTRANA_BUILD_ROOT "/devsim/") + QLatin1String(AName);
}

const QString DownloadFailed = QStringLiteral("Die Datei konnte nicht heruntergeladen werden.");
const QString SpecDownloadFailed =
    QStringLiteral("Die Gerätespezifikation konnte nicht heruntergeladen werden.");

// A catalogue without the demo device's product.
const QByteArray Catalogue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<products-spec version=\"1.1\">"
                             "<product id=\"3002\" label=\"DX 3002\"/></products-spec>\n";

// HMAC-SHA-256 of ABytes under the build's key, as the signing tool writes it.
QString Signature(const QByteArray& ABytes)
{
    std::unique_ptr<TQxCryptographicHash> hash =
        CryptographicHashPool().GenerateByName(QStringLiteral("SHA-256"), ssSecure);
    hash->SetHMACKey(TQxBinaryData(TCoreSetup::ForProgram().AuthKey));
    return hash->HMAC(ABytes).AsString();
}

QJsonObject Entry(const QString& AFile, const QString& ASignature)
{
    return QJsonObject{{"file", AFile}, {"algorithm", "SHA-256"}, {"signature", ASignature}};
}

QJsonObject SecurityUpdate(const QJsonArray& AEntries)
{
    return QJsonObject{{"version", "1.0"}, {"files", AEntries}};
}

// Every file below AFolder with its content.
std::map<QString, QByteArray> Snapshot(const QString& AFolder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        files[name] = ReadBytes(name);
    }
    return files;
}

class TDownloadTest : public TConnectionTest
{
protected:
    void SetUp() override
    {
        TConnectionTest::SetUp();
        // The device's authenticity update is signed with the build's key.
        TCoreSetup setup = FRoot.Setup();
        setup.AuthKey = TCoreSetup::ForProgram().AuthKey;
        FRoot.WriteFile(QStringLiteral("bin/devices/other.dsx"), "<device-spec/>");
        FRoot.Sign({QStringLiteral("devices/other.dsx")}, setup.AuthKey);
        FRoot.WriteFile(QStringLiteral("bin/products.xml"), Catalogue);
        SetCore(std::make_unique<TCore>(setup));
        // The installation's folders are the root's, writable: files move directly.
        TElevatedInstance::SetDataFolders({FRoot.Path("bin/"), FRoot.Path("bin/devices/")});
    }
    void TearDown() override
    {
        TDeviceSpec::FreePool();
        TElevatedInstance::SetDataFolders({});
        TConnectionTest::TearDown();
    }

    // Loads a profile that is the demo profile with its download streams replaced.
    void LoadDownloads(const QJsonArray& AStreams)
    {
        QFile demo(DemoProfile());
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        QJsonObject profile = QJsonDocument::fromJson(demo.readAll()).object();
        QJsonObject downloads = profile.value("downloads").toObject();
        downloads.insert("streams", AStreams);
        profile.insert("downloads", downloads);
        const QString name = FProfiles.filePath(QStringLiteral("profile.json"));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(profile).toJson());
        file.close();
        FDevsim.Control("profile " + name.toStdString());
        FDevsim.Control("strict-session on");
    }
    // The demo device's specification with another meta text.
    void LoadSpecMeta(const QJsonObject& AMeta)
    {
        LoadDownloads(
            {QJsonObject{{"stream", 0}, {"file", "${root}/devsim/demo3001.dsx.bz2"}, {"meta", AMeta}}});
    }
    static QJsonObject DemoSecurity()
    {
        QFile file(DevsimFile("demo3001.security.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The frames of object 31000 the device received: their data in hexadecimal.
    QStringList DownloadRequests()
    {
        QStringList result;
        for (const QString& request : QString::fromStdString(FDevsim.Control("requests")).split(' '))
            if (request.section(':', 1, 1) == QLatin1String("31000"))
                result << request.section(':', 2);
        return result;
    }

    bool WorkFilesLeft() const
    {
        const QString folder = TElevatedInstance::TemporaryFolder();
        // The working files carry this process's ID.
        const QString suffix = QStringLiteral("-%1.tmp").arg(QCoreApplication::applicationPid());
        for (const char* stem : {"spec", "security", "security_update", "products", "products_update"})
            if (QFile::exists(folder + QLatin1String(stem) + suffix))
                return true;
        return false;
    }

    TModelTestRoot FRoot;
    TTestPrompter FPrompter;
    QTemporaryDir FProfiles;
};

} // namespace

TEST_F(TDownloadTest, BlocksOfAFileAndItsMetaText)
{
    // 3 blocks of 64 bytes (the last one short) and a meta text of 1 block; a stream of no
    // block; a stream without meta text.
    QByteArray content;
    for (int i = 0; i < 150; ++i)
        content.append(char(i * 7));
    FRoot.WriteFile(QStringLiteral("stream7.bin"), content);
    QFile::copy(FRoot.Path("stream7.bin"), FProfiles.filePath(QStringLiteral("stream7.bin")));
    FRoot.WriteFile(QStringLiteral("empty.bin"), QByteArray());
    QFile::copy(FRoot.Path("empty.bin"), FProfiles.filePath(QStringLiteral("empty.bin")));
    LoadDownloads({QJsonObject{{"stream", 7}, {"file", "stream7.bin"}, {"meta", "Grüße"}},
                   QJsonObject{{"stream", 8}, {"file", "empty.bin"}, {"meta", ""}},
                   QJsonObject{{"stream", 9}, {"file", "stream7.bin"}}});
    // Without a session the download job, which has no resume handler, starts none.
    QString meta;
    EXPECT_QX_THROW_MSG(FUSB->DownloadFile(7, FRoot.Path("out.bin"), meta), EUSBConnectionError,
                        DownloadFailed);
    EXPECT_EQ(FMessages, std::vector<QString>{"Bitte stellen Sie zuerst eine Verbindung her."});
    EXPECT_EQ(FNewSessions, 0);
    FMessages.clear();

    ASSERT_TRUE(CheckSession());
    FDevsim.Control("clear-requests");
    FUSB->DownloadFile(7, FRoot.Path("out.bin"), meta);
    EXPECT_EQ(FRoot.ReadFile(QStringLiteral("out.bin")), content);
    EXPECT_EQ(meta, QStringLiteral("Grüße"));
    EXPECT_EQ(DownloadRequests(),
              QStringList({"0700", "0780", "07000000", "07000100", "07000200", "07800000"}));
    EXPECT_TRUE(FMessages.empty());

    FRoot.WriteFile(QStringLiteral("out.bin"), "old content");
    FUSB->DownloadFile(8, FRoot.Path("out.bin"), meta);
    EXPECT_EQ(FRoot.ReadFile(QStringLiteral("out.bin")), QByteArray());
    EXPECT_EQ(meta, QString());

    // The device has no meta text for stream 9: its size query fails.
    FDevsim.Control("clear-requests");
    meta = QStringLiteral("stale");
    EXPECT_QX_THROW_MSG(FUSB->DownloadFile(9, FRoot.Path("out9.bin"), meta), EUSBConnectionError,
                        DownloadFailed);
    EXPECT_EQ(meta, QString());
    EXPECT_EQ(DownloadRequests(), QStringList({"0900", "0980"}));
    EXPECT_FALSE(QFile::exists(FRoot.Path("out9.bin")));
    EXPECT_TRUE(FMessages.empty()) << "the download job reports no task errors itself";

    // A device that stops answering.
    FDevsim.Control("silence on");
    EXPECT_QX_THROW_MSG(FUSB->DownloadFile(7, FRoot.Path("out.bin"), meta), EUSBConnectionError,
                        DownloadFailed);
    EXPECT_EQ(FMessages, std::vector<QString>{"Das Gerät antwortet nicht."});
    EXPECT_TRUE(WaitUntil([this] { return FWaitDlg->isHidden(); }));
}

TEST_F(TDownloadTest, AnswersMustMatchTheirRequests)
{
    struct TCase
    {
        const char* Name;
        QByteArray Answer;
        int Index; // -1: size query
        bool Accepted;
    };
    const TCase cases[] = {
        {"block", QByteArray::fromHex("0700020041"), 2, true},
        {"block without data", QByteArray::fromHex("07000200"), 2, true},
        {"other index", QByteArray::fromHex("0700030041"), 2, false},
        {"other stream", QByteArray::fromHex("0780020041"), 2, false},
        {"too short", QByteArray::fromHex("0700"), 2, false},
        {"size", QByteArray::fromHex("07000300"), -1, true},
        {"size of another stream", QByteArray::fromHex("07800300"), -1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIBCTask task(0x10, 31000);
        task.SetValue(c.Answer);
        if (c.Accepted)
            EXPECT_NO_THROW(TUSBConnection::CheckDownloadAnswer(task, 7, c.Index));
        else
            EXPECT_QX_THROW_MSG(TUSBConnection::CheckDownloadAnswer(task, 7, c.Index), EUSBConnectionError,
                                "Die Antwort des Geräts passt nicht zur Anfrage.");
    }
}

TEST_F(TDownloadTest, SpecificationFileNames)
{
    for (const char* name : {"demo3001.dsx", "demo3001.dsx.bz2", "DEMO.DSX", "Demo.Dsx.Bz2", "a b.dsx"})
        EXPECT_TRUE(TUSBConnection::IsSpecFileName(QString::fromUtf8(name))) << name;
    for (const char* name : {"", ".dsx", ".dsx.bz2", "../demo.dsx", "..\\demo.dsx", "sub/demo.dsx",
                             "sub\\demo.dsx", "/etc/demo.dsx", "demo..dsx", "..", "demo.txt", "demo.dsx.exe",
                             "demo.bz2", "de\tmo.dsx", "demo\x7f.dsx", "security.fac"})
        EXPECT_FALSE(TUSBConnection::IsSpecFileName(QString::fromUtf8(name))) << name;
    EXPECT_FALSE(TUSBConnection::IsSpecFileName(QStringLiteral("demo\u0085.dsx")));
}

TEST_F(TDownloadTest, InstallsTheEmbeddedSpecification)
{
    const QString installed = FRoot.Path("bin/devices/demo3001.dsx.bz2");
    FUSB->DownloadEmbeddedSpec();
    EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    EXPECT_TRUE(FPrompter.Prompts.empty());
    EXPECT_EQ(FNewSessions, 2) << "the session start and the installation";
    EXPECT_EQ(ReadBytes(installed), ReadBytes(DevsimFile("demo3001.dsx.bz2")));

    // The list holds the old entry and the new one; the new file is authentic.
    TQxJSONFile list;
    list.LoadFromFile(FRoot.Path("bin/security.fac"));
    EXPECT_EQ(list.Root()->FindByQuery(QStringLiteral("files[0].file"))->AsString(),
              QStringLiteral("devices/other.dsx"));
    EXPECT_EQ(list.Root()->FindByQuery(QStringLiteral("files[1].file"))->AsString(),
              QStringLiteral("devices\\demo3001.dsx.bz2"));
    EXPECT_EQ(Core().GetFileAuthenticityState(installed), asAuthentic);
    EXPECT_EQ(Core().GetFileAuthenticityState(FRoot.Path("bin/devices/other.dsx")), asAuthentic);

    // The pool offers it.
    int errors = 0;
    const TDeviceSpecInfos infos = TDeviceSpec::Pool().GetInfos(errors);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].FileName, QStringLiteral("demo3001.dsx.bz2"));
    EXPECT_EQ(infos[0].ProductID, 3001);
    EXPECT_EQ(errors, 1) << "other.dsx is no specification";

    // The catalogue gained the device's product, and was reloaded.
    const TProductsSpecProduct* product = Core().Products().Products().Find(3001);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->Data()->Properties().Value(u"label:de"), QStringLiteral("Dosiersteuerung DX 3001"));
    EXPECT_NE(Core().Products().Products().Find(3002), nullptr);
    EXPECT_EQ(XmlLintErrors(FRoot.Path("bin/products.xml")), QString());
    EXPECT_FALSE(WorkFilesLeft());
    EXPECT_TRUE(WaitUntil([this] { return FWaitDlg->isHidden(); }));

    // Once more: the installed file is replaced, the entry too.
    FUSB->DownloadEmbeddedSpec();
    EXPECT_TRUE(FMessages.empty());
    list.LoadFromFile(FRoot.Path("bin/security.fac"));
    EXPECT_EQ(list.Root()->FindByQuery(QStringLiteral("files[1].file"))->AsString(),
              QStringLiteral("devices\\demo3001.dsx.bz2"));
    EXPECT_EQ(list.Root()->FindByQuery(QStringLiteral("files[2]")), nullptr);
    EXPECT_EQ(Core().GetFileAuthenticityState(installed), asAuthentic);
}

// Working files that a process left which no longer runs (killed during a download) are
// removed by the next download; those of running processes and other files stay.
TEST_F(TDownloadTest, WorkingFilesOfEndedProcessesAreRemoved)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(ended.waitForStarted());
    const QString dead = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    const QString alive = QString::number(::getppid());
    const QString folder = TElevatedInstance::TemporaryFolder();
    const QStringList stale = {"spec-" + dead + ".tmp", "security-" + dead + ".tmp",
                               "security_update-" + dead + ".tmp", "products_update-" + dead + ".tmp",
                               ".products-" + dead + ".tmp.ostrana-k3j2m1k3j2m1.tmp"};
    const QStringList kept = {"spec-" + alive + ".tmp", "notes-" + dead + ".tmp",
                              "spec-" + dead + ".tmp.bak"};
    for (const QString& name : stale + kept) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left");
    }

    FUSB->DownloadEmbeddedSpec();
    EXPECT_TRUE(FMessages.empty());
    for (const QString& name : stale)
        EXPECT_FALSE(QFile::exists(folder + name)) << name.toStdString();
    for (const QString& name : kept) {
        EXPECT_TRUE(QFile::exists(folder + name)) << name.toStdString();
        QFile::remove(folder + name);
    }
    EXPECT_FALSE(WorkFilesLeft());
}

TEST_F(TDownloadTest, WithoutProductDataAndWithoutAuthenticityList)
{
    QFile::remove(FRoot.Path("bin/security.fac"));
    LoadSpecMeta(QJsonObject{{"filename", "demo3001.dsx.bz2"}, {"security", DemoSecurity()}});
    FUSB->DownloadEmbeddedSpec();
    EXPECT_TRUE(FMessages.empty());
    EXPECT_TRUE(FPrompter.Prompts.empty());
    EXPECT_EQ(ReadBytes(FRoot.Path("bin/devices/demo3001.dsx.bz2")),
              ReadBytes(DevsimFile("demo3001.dsx.bz2")));
    EXPECT_FALSE(QFile::exists(FRoot.Path("bin/security.fac")));
    EXPECT_EQ(FRoot.ReadFile(QStringLiteral("bin/products.xml")), Catalogue);
    EXPECT_EQ(FNewSessions, 2);
    EXPECT_FALSE(WorkFilesLeft());
}

TEST_F(TDownloadTest, AFailedProductPartOnlyWarns)
{
    FRoot.WriteFile(QStringLiteral("bin/products.xml"), "<products-spec");
    FUSB->DownloadEmbeddedSpec();
    EXPECT_TRUE(FMessages.empty());
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_EQ(FPrompter.Prompts[0].Type, TQxMsgDlgType::mtWarning);
    EXPECT_EQ(FPrompter.Prompts[0].Text,
              QStringLiteral("Die Gerätespezifikation wurde erfolgreich "
                             "heruntergeladen. Dabei traten aber kleinere Fehler auf."));
    EXPECT_EQ(FPrompter.Prompts[0].Buttons, QMessageBox::Ok);
    EXPECT_EQ(Core().GetFileAuthenticityState(FRoot.Path("bin/devices/demo3001.dsx.bz2")), asAuthentic);
    EXPECT_EQ(FNewSessions, 1) << "no new session announced";
    EXPECT_FALSE(WorkFilesLeft());
}

TEST_F(TDownloadTest, WithoutAdministratorRightsTheMessageSaysWhy)
{
    // The installation's folders are not the user's to write, and the launcher that would
    // raise the rights is missing or does not grant them.
    TElevatedInstance::SetCanMoveDirectly(false);
    const auto restore = qScopeGuard([] {
        TElevatedInstance::SetCanMoveDirectly(std::nullopt);
        TElevatedInstance::SetLauncher(std::nullopt);
    });
    const QString refusing = FRoot.Path("refusing-pkexec");
    FRoot.WriteFile(QStringLiteral("refusing-pkexec"), "#!/bin/sh\nexit 127\n");
    ASSERT_TRUE(QFile::setPermissions(refusing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString needed = "Für die Installation in den Programmordner werden Administratorrechte benötigt. ";
    const struct
    {
        QString launcher;
        QString inner;
    } cases[] = {
        {"ostrana-no-such-launcher",
         needed + "Das Programm \"ostrana-no-such-launcher\", das diese Rechte anfordert, ist nicht installiert."},
        {refusing, needed + "Sie wurden über \"refusing-pkexec\" nicht gewährt."},
    };
    const std::map<QString, QByteArray> before = Snapshot(FRoot.Path("bin"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launcher.toStdString());
        TElevatedInstance::SetLauncher(QStringList{c.launcher});
        try {
            FUSB->DownloadEmbeddedSpec();
            ADD_FAILURE() << "installed";
        } catch (const EUSBConnectionError& e) {
            EXPECT_EQ(e.Message(), SpecDownloadFailed);
            EXPECT_EQ(QxExceptionClassName(e.InnerException()), "EElevationError");
            EXPECT_EQ(QxExceptionMessage(e.InnerException()), c.inner);
        }
        EXPECT_TRUE(Snapshot(FRoot.Path("bin")) == before) << "nothing moved";
        EXPECT_FALSE(WorkFilesLeft());
    }
}

TEST_F(TDownloadTest, HostileMetaTextsAreRefused)
{
    const QByteArray spec = ReadBytes(DevsimFile("demo3001.dsx.bz2"));
    const QString good = Signature(spec);
    const QJsonObject right = Entry("devices\\demo3001.dsx.bz2", good);
    struct TCase
    {
        const char* Name;
        QJsonObject Meta;
        QString Inner;
    };
    auto meta = [](const QString& AFileName, const QJsonValue& ASecurity) {
        QJsonObject result{{"filename", AFileName}};
        if (!ASecurity.isUndefined())
            result.insert("security", ASecurity);
        return result;
    };
    const QString notOnlyFor = QStringLiteral(
        "Die Authentizitätsinformationen des Geräts gelten nicht allein für die Datei \"%1\".");
    const TCase cases[] = {
        {"name leaves the folder", meta("../demo3001.dsx.bz2", DemoSecurity()),
         "Der Dateiname \"../demo3001.dsx.bz2\" ist für eine Gerätespezifikation nicht zulässig."},
        {"name with a backslash", meta("..\\bin\\security.fac.dsx", DemoSecurity()),
         "Der Dateiname \"..\\bin\\security.fac.dsx\" ist für eine Gerätespezifikation nicht zulässig."},
        {"name of another data file", meta("security.fac", DemoSecurity()),
         "Der Dateiname \"security.fac\" ist für eine Gerätespezifikation nicht zulässig."},
        {"entry for the list itself",
         meta("demo3001.dsx.bz2", SecurityUpdate({Entry("security.fac", Signature("x"))})),
         notOnlyFor.arg("demo3001.dsx.bz2")},
        {"entry for another specification",
         meta("demo3001.dsx.bz2", SecurityUpdate({Entry("devices\\other.dsx", good)})),
         notOnlyFor.arg("demo3001.dsx.bz2")},
        {"a second entry beside the right one",
         meta("demo3001.dsx.bz2", SecurityUpdate({right, Entry("branding.json", Signature("x"))})),
         notOnlyFor.arg("demo3001.dsx.bz2")},
        {"entry through the program folder's marker",
         meta("demo3001.dsx.bz2", SecurityUpdate({Entry("<APP_PATH>\\devices\\demo3001.dsx.bz2", good)})),
         notOnlyFor.arg("demo3001.dsx.bz2")},
        {"signature of other bytes",
         meta("demo3001.dsx.bz2", SecurityUpdate({Entry("devices/demo3001.dsx.bz2", Signature("other"))})),
         "Die Authentizität der Datei konnte nicht bestätigt werden."},
        {"right entry under another name", meta("renamed.dsx.bz2", DemoSecurity()),
         notOnlyFor.arg("renamed.dsx.bz2")},
        {"no authenticity update", meta("demo3001.dsx.bz2", QJsonValue()), ""},
        {"no file name", QJsonObject{{"security", DemoSecurity()}},
         "Das Element mit dem Namen \"filename\" wurde nicht gefunden."},
    };
    const std::map<QString, QByteArray> before = Snapshot(FRoot.Path("bin"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        LoadSpecMeta(c.Meta);
        try {
            FUSB->DownloadEmbeddedSpec();
            ADD_FAILURE() << "installed";
        } catch (const EUSBConnectionError& e) {
            EXPECT_EQ(e.Message(), SpecDownloadFailed);
            if (!c.Inner.isEmpty()) {
                EXPECT_EQ(QxExceptionMessage(e.InnerException()), c.Inner);
            }
        }
        EXPECT_TRUE(Snapshot(FRoot.Path("bin")) == before) << "nothing moved";
        EXPECT_FALSE(WorkFilesLeft());
    }
    EXPECT_TRUE(FMessages.empty());
    EXPECT_TRUE(FPrompter.Prompts.empty());
    EXPECT_EQ(Core().GetFileAuthenticityState(FRoot.Path("bin/devices/demo3001.dsx.bz2")), asMissing);
}

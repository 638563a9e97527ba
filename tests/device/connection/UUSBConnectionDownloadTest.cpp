// Downloads from the simulated device and the installation of the specification it carries
// into a temporary program root: the blocks of object 31000, the meta text, the checks of
// the file name and of the authenticity update, the merge into "security.fac" and into the
// product catalogue.
#include "../model/ModelTestSupport.h"
#include "ConnectionTestSupport.h"
#include "KilledSaveSupport.h"
#include "TestPrompter.h"
#include "UDeviceSpec.h"
#include "UElevatedInstance.h"
#include "UProductsSpec.h"
#include "UQxJSON.h"
#include "UQxReplacingFile.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <QTemporaryDir>
#include <QTimer>

#include <iostream>
#include <map>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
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

// The ID of a process that has ended.
qint64 EndedProcessID()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    EXPECT_TRUE(ended.waitForStarted());
    const qint64 id = ended.processId();
    EXPECT_TRUE(ended.waitForFinished());
    return id;
}

// A user and group other than this process's, when this process may give files to them.
// The IDs need no entry in the user database.
std::optional<std::pair<uid_t, gid_t>> OtherUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    return std::make_pair(uid_t(61501), gid_t(61510));
}

// Another process that holds the lock on a file, as a running installation of another
// instance does, until it is ended.
class TLockHolder
{
public:
    explicit TLockHolder(const QString& AFileName)
    {
        const QByteArray name = QFile::encodeName(AFileName);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            // Nothing of the test process stays open here but the pipe.
            if (ready[1] != 3 && (::dup2(ready[1], 3) != 3))
                ::_exit(1);
            ::close_range(4, ~0U, 0);
            const int handle = ::open(name.constData(), O_RDONLY | O_NOFOLLOW);
            const char held = handle >= 0 && QxTryLockFile(handle) ? '1' : '0';
            (void)!::write(3, &held, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char held = '0';
        FHolding = FPid > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    ~TLockHolder()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;

    bool Holding() const { return FHolding; }

private:
    pid_t FPid = -1;
    bool FHolding = false;
};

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

// A working file is in use while an installation holds its lock, whatever process ID its
// name carries: an instance in another PID namespace that shares the folder counts its
// processes on its own, and an ID of an ended process is used again. One that nobody holds
// was left by an installation that ended, and goes with what killed saves of it left.
// Files that only look like working files, and working files that are no regular files
// of the user, stay.
TEST_F(TDownloadTest, WorkingFilesThatNobodyHoldsAreRemoved)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.path() + QLatin1Char('/');
    const QString ended = QString::number(EndedProcessID());
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QString parent = QString::number(::getppid());
    enum TKind
    {
        kUnheld,
        kHeldByProcess, // a running installation of another process
        kHeldByOpen,    // a running installation of this process
        kKilledSave,    // unheld, beside it what a killed save of it left
        kSaving,        // held, and a save of it in progress
        kLink,          // to a file nobody holds
        kFolder,
        kOtherUsers,
    };
    struct TCase
    {
        QString Name;
        TKind Kind;
        bool Removed;
    };
    // (No process has an ID above 4194304.)
    std::vector<TCase> cases = {
        {"spec-" + ended + ".tmp", kUnheld, true},
        {"security-1.tmp", kUnheld, true},
        {"security_update-" + parent + ".tmp", kUnheld, true},
        {"products-" + own + ".tmp", kUnheld, true},
        {"products_update-" + ended + ".tmp", kKilledSave, true},
        {"spec-4194305.tmp", kHeldByProcess, false},
        {"security_update-1.tmp", kHeldByProcess, false},
        {"products-4194306.tmp", kHeldByOpen, false},
        {"security-4194307.tmp", kSaving, false},
        {"products_update-4194308.tmp", kLink, false},
        {"spec-4194309.tmp", kFolder, false},
        {"notes-" + ended + ".tmp", kUnheld, false},
        {"spec-" + ended + ".tmp.bak", kUnheld, false},
        {"spec.tmp", kUnheld, false},
        {"Spec-" + ended + ".tmp", kUnheld, false},
        {"spec-" + ended + ".TMP", kUnheld, false},
        {"spec-12345678901.tmp", kUnheld, false},
        {"spec-.tmp", kUnheld, false},
        {"products-" + ended + ".tmp~", kUnheld, false},
    };
    const std::optional<std::pair<uid_t, gid_t>> other = OtherUser();
    if (other)
        cases.push_back({"security-4194310.tmp", kOtherUsers, false});
    else
        std::cout << "[ SKIPPED  ] the case of another user's file needs root\n";

    std::map<QString, QString> temporaries; // working file -> its save's temporary file
    std::vector<std::unique_ptr<TLockHolder>> holders;
    std::vector<int> opens;
    std::vector<std::unique_ptr<TQxReplacingFile>> saves;
    const auto release = qScopeGuard([&] {
        for (const int handle : opens)
            ::close(handle);
    });
    ASSERT_TRUE(QFile(folder + "elsewhere.txt").open(QIODevice::WriteOnly));
    for (const TCase& c : cases) {
        const QString name = folder + c.Name;
        if (c.Kind == kLink) {
            ASSERT_TRUE(QFile::link(folder + "elsewhere.txt", name));
            continue;
        }
        if (c.Kind == kFolder) {
            ASSERT_TRUE(QDir().mkdir(name));
            continue;
        }
        {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.Name.toStdString();
            file.write("left");
        }
        if (c.Kind == kOtherUsers) {
            ASSERT_EQ(::chown(QFile::encodeName(name).constData(), other->first, other->second), 0);
        }
        if (c.Kind == kHeldByProcess || c.Kind == kSaving) {
            holders.push_back(std::make_unique<TLockHolder>(name));
            ASSERT_TRUE(holders.back()->Holding()) << c.Name.toStdString();
        }
        if (c.Kind == kHeldByOpen) {
            opens.push_back(::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC));
            ASSERT_TRUE(QxTryLockFile(opens.back())) << c.Name.toStdString();
        }
        if (c.Kind == kKilledSave)
            temporaries[c.Name] = KilledSaveTemporary(name);
        if (c.Kind == kSaving) {
            const QSet<QString> before = FolderEntries(folder);
            saves.push_back(std::make_unique<TQxReplacingFile>(name));
            const QSet<QString> made = FolderEntries(folder) - before;
            ASSERT_EQ(made.size(), 1);
            temporaries[c.Name] = folder + *made.begin();
        }
    }

    TUSBConnection::RemoveStaleWorkFiles(folder);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(!QFileInfo(folder + c.Name).exists() && !QFileInfo(folder + c.Name).isSymLink(), c.Removed);
        if (temporaries.count(c.Name)) {
            EXPECT_EQ(!QFile::exists(temporaries[c.Name]), c.Removed) << "the temporary file of its save";
        }
    }
    EXPECT_TRUE(QFile::exists(folder + "elsewhere.txt"));
    saves.clear();
}

// An installation holds each of its working files from its start to its end; the next
// one removes those nobody holds, and leaves alone those a running installation holds,
// also those that bear its own names (an instance of the same process ID in another PID
// namespace).
TEST_F(TDownloadTest, AnInstallationHoldsItsWorkingFiles)
{
    const QString folder = TElevatedInstance::TemporaryFolder();
    // An ID that no process has, and that no other test process uses.
    const QString unique = QString::number(4194304 + QCoreApplication::applicationPid());
    const QString left = folder + "spec-" + unique + ".tmp";
    const QString held = folder + "security-" + unique + ".tmp";
    for (const QString& name : {left, held}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left");
    }
    const auto removeAll = qScopeGuard([&] {
        QFile::remove(left);
        QFile::remove(held);
    });
    auto holder = std::make_unique<TLockHolder>(held);
    ASSERT_TRUE(holder->Holding());

    // While the installation runs, every working file of it that exists is held.
    const QString suffix = QStringLiteral("-%1.tmp").arg(QCoreApplication::applicationPid());
    QStringList seenHeld;
    QStringList seenUnheld;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const char* stem : {"spec", "security", "security_update", "products", "products_update"}) {
            const QString name = QLatin1String(stem) + suffix;
            const int handle = ::open(QFile::encodeName(folder + name).constData(), O_RDONLY | O_CLOEXEC);
            if (handle < 0)
                continue;
            (QxTryLockFile(handle) ? seenUnheld : seenHeld) << name;
            ::close(handle);
        }
    });
    watch.start(0);
    FUSB->DownloadEmbeddedSpec();
    watch.stop();
    EXPECT_TRUE(FMessages.empty());
    EXPECT_EQ(ReadBytes(FRoot.Path("bin/devices/demo3001.dsx.bz2")),
              ReadBytes(DevsimFile("demo3001.dsx.bz2")));
    EXPECT_TRUE(seenHeld.contains("spec" + suffix)) << "the download's file, held while the device sends it";
    EXPECT_EQ(seenUnheld, QStringList());
    EXPECT_FALSE(WorkFilesLeft());
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_EQ(ReadBytes(held), "left");

    // Its own names held by another installation: nothing is touched, nothing installed.
    const QString own = folder + "spec" + suffix;
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another instance's");
    }
    const auto removeOwn = qScopeGuard([&] { QFile::remove(own); });
    auto ownHolder = std::make_unique<TLockHolder>(own);
    ASSERT_TRUE(ownHolder->Holding());
    const std::map<QString, QByteArray> before = Snapshot(FRoot.Path("bin"));
    try {
        FUSB->DownloadEmbeddedSpec();
        ADD_FAILURE() << "installed";
    } catch (const EUSBConnectionError& e) {
        EXPECT_EQ(e.Message(), SpecDownloadFailed);
        EXPECT_EQ(QxExceptionMessage(e.InnerException()),
                  "Datei \"" + own +
                      "\" kann nicht erstellt werden. Das Gerät oder die Ressource ist belegt.");
    }
    EXPECT_EQ(ReadBytes(own), "another instance's");
    EXPECT_TRUE(Snapshot(FRoot.Path("bin")) == before) << "nothing moved";
    EXPECT_EQ(ReadBytes(held), "left");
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

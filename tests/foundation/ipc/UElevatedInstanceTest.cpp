#include "UElevatedInstance.h"
#include "IPCTestSupport.h"
#include "TestSupport.h"
#include "UQxIPC.h"
#include "UQxJSONRPC.h"
#include "UQxParamUtils.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The helper program of the tests beside the test executable, with data folders of the
// test; the client is told that it may not move files itself.
class TElevation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(QDir().mkpath(FData.filePath("devices")));
        FBin = FData.path() + "/";
        FDevices = FData.path() + "/devices/";
        qputenv("OSTRANA_TEST_DATA_FOLDERS", (FBin + ":" + FDevices).toUtf8());
        TElevatedInstance::SetHelperProgram(QCoreApplication::applicationDirPath() +
                                            "/ostrana_elevation_helper");
        TElevatedInstance::SetLauncher(QStringList());
        TElevatedInstance::SetCanMoveDirectly(false);
        TElevatedInstance::SetDataFolders({FBin, FDevices});
        // A sanitized helper starts slowly on a loaded machine; the tests of the time-out
        // set their own.
        TElevatedInstance::SetConnectTimeout(60000);
    }
    void TearDown() override
    {
        TElevatedInstance::SetHelperProgram(QString());
        TElevatedInstance::SetLauncher(std::nullopt);
        TElevatedInstance::SetCanMoveDirectly(std::nullopt);
        TElevatedInstance::SetConnectTimeout(2500);
        TElevatedInstance::SetDataFolders({});
        qunsetenv("OSTRANA_TEST_DATA_FOLDERS");
        qunsetenv("OSTRANA_TEST_SILENT_HELPER");
        qunsetenv("OSTRANA_TEST_NO_RIGHTS");
        for (const QString& file : FTemporaries)
            QFile::remove(file);
    }

    // A file of the user in the program's temporary folder.
    QString Temporary(const QString& AName, const QByteArray& AContent)
    {
        const QString name = TElevatedInstance::TemporaryFolder() + AName;
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        FTemporaries << name;
        return name;
    }

    static QByteArray Content(const QString& AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir FData;
    QString FBin;
    QString FDevices;
    QStringList FTemporaries;
};

QString RemoteMessage(const std::function<void()>& ACall)
{
    try {
        ACall();
    } catch (const EQxRemoteException& e) {
        return e.Message();
    } catch (const std::exception&) {
        return "other: " + QxExceptionMessage(std::current_exception());
    }
    return "none";
}

} // namespace

TEST_F(TElevation, TheHelperMovesFilesIntoTheDataFolders)
{
    const QString spec = Temporary("spec-test.tmp", "<spec/>");
    const QString security = Temporary("security-test.tmp", "neu");
    {
        QFile old(FBin + "security.fac");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
    {
        TElevatedInstance client(false);
        ASSERT_TRUE(client.HasHelper());
        EXPECT_FALSE(client.Elevated());
        client.MoveFile(spec, FDevices + "pump.dsx");
        client.MoveFile(security, FBin + "security.fac");
        EXPECT_EQ(Content(FDevices + "pump.dsx"), "<spec/>");
        EXPECT_EQ(Content(FBin + "security.fac"), "neu");
        EXPECT_FALSE(QFile::exists(spec));
    }
}

TEST_F(TElevation, TheHelperRefusesOtherPaths)
{
    const QString source = Temporary("refused.tmp", "x");
    const QString outside = FData.path() + "/../outside.tmp";
    {
        QFile file(FData.filePath("elsewhere.tmp"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::symlink(QFile::encodeName(FData.filePath("elsewhere.tmp")).constData(),
                        QFile::encodeName(TElevatedInstance::TemporaryFolder() + "link.tmp").constData()),
              0);
    FTemporaries << TElevatedInstance::TemporaryFolder() + "link.tmp";
    ASSERT_TRUE(QDir().mkpath(FDevices + "sub"));
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(FBin + "linked.dsx").constData()), 0);

    TElevatedInstance client(false);
    struct Case
    {
        QString from;
        QString to;
    };
    const Case cases[] = {
        {FData.filePath("elsewhere.tmp"), FDevices + "a.dsx"}, // not from the temporary folder
        {TElevatedInstance::TemporaryFolder() + "link.tmp", FDevices + "a.dsx"}, // a link
        {source, FDevices + "sub/a.dsx"},                                        // below a data folder
        {source, FDevices + "../../" + "a.dsx"},                                 // climbing out
        {source, "/tmp/a.dsx"},                                                  // not a data folder
        {source, FDevices},                                                      // no file name
        {source, FDevices + "sub"},                                              // a folder
        {source, FBin + "linked.dsx"},                                           // a link as target
        {TElevatedInstance::TemporaryFolder() + "missing.tmp", FDevices + "a.dsx"},
        {"relative.tmp", FDevices + "a.dsx"},
        {outside, FDevices + "a.dsx"},
    };
    for (const Case& c : cases) {
        const QString message = RemoteMessage([&] { client.MoveFile(c.from, c.to); });
        EXPECT_EQ(message, "Externer RPC-Fehler (Code -32602): Die Datei \"" + c.from +
                               "\" darf nicht nach \"" + c.to + "\" verschoben werden.")
            << c.from.toStdString() << " -> " << c.to.toStdString();
    }
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(FDevices + "a.dsx"));
    EXPECT_EQ(QFileInfo(FBin + "linked.dsx").symLinkTarget(), "/etc/passwd");
}

TEST_F(TElevation, TheHelperInstallsOnlyTheProgramsDataFiles)
{
    TElevatedInstance client(false);
    struct Case
    {
        QString to;
        bool accepted;
    };
    const Case cases[] = {
        {FBin + "security.fac", true},
        {FBin + "security.fac.update", true},
        {FBin + "products.xml", true},
        {FBin + "environment.xml", true},
        {FDevices + "pump.dsx", true},
        {FDevices + "PUMP.DSX", true},
        {FDevices + "Pumpe Ä 2.dsx.bz2", true},
        {FBin + "ostrana", false},          // the program itself
        {FBin + "libftd2xx.so", false},     // the driver library beside it
        {FDevices + "libftd2xx.so", false}, //
        {FBin + "pump.dsx", false},         // specifications belong in "devices"
        {FDevices + "products.xml", false}, // and the data files beside the program
        {FBin + "options.xml", false},
        {FBin + "security.fac.bak", false},
        {FDevices + ".dsx", false},
        {FDevices + "pump.dsx.sh", false},
        {FDevices + QString("pump\x01.dsx"), false},
        {FDevices + "pump\n.dsx", false},
        {FDevices + QString("pump\x7f.dsx"), false},
        {FDevices + QString("pump") + QChar(0x85) + ".dsx", false},
    };
    for (const Case& c : cases) {
        const QString source = Temporary("data.tmp", "d");
        const QString message = RemoteMessage([&] { client.MoveFile(source, c.to); });
        if (c.accepted) {
            EXPECT_EQ(message, "none") << c.to.toStdString();
            EXPECT_EQ(Content(c.to), "d") << c.to.toStdString();
            EXPECT_FALSE(QFile::exists(source));
        } else {
            EXPECT_EQ(message, "Externer RPC-Fehler (Code -32602): Die Datei \"" + source +
                                   "\" darf nicht nach \"" + c.to + "\" verschoben werden.")
                << c.to.toStdString();
            EXPECT_TRUE(QFile::exists(source)) << c.to.toStdString();
            EXPECT_FALSE(QFileInfo::exists(c.to)) << c.to.toStdString();
        }
    }
    // Names with control characters are refused as sources too.
    const QString source = Temporary("tab\t.tmp", "t");
    EXPECT_EQ(RemoteMessage([&] { client.MoveFile(source, FDevices + "tab.dsx"); }),
              "Externer RPC-Fehler (Code -32602): Die Datei \"" + source + "\" darf nicht nach \"" +
                  FDevices + "tab.dsx\" verschoben werden.");
    EXPECT_FALSE(QFile::exists(FDevices + "tab.dsx"));
}

TEST_F(TElevation, MethodNamesAnyCaseOthersAreNotFound)
{
    TElevatedInstance client(false);
    TQxJSONRPCClient rpc;
    rpc.OnSendRequest = [&](TQxJSONRPCBase*, TQxJSONFile* ARequest) {
        QByteArray response;
        client.IPC()->SendRequest(ARequest->SaveToString().toUtf8(), response);
        return QString::fromUtf8(response);
    };
    const QString source = Temporary("case.tmp", "c");
    rpc.CallMethod("MoveFile", {source, FDevices + "case.dsx"});
    EXPECT_EQ(Content(FDevices + "case.dsx"), "c");
    EXPECT_EQ(RemoteMessage([&] { rpc.CallMethod("deletefile", {source}); }),
              "Externer RPC-Fehler (Code -32601): Method not found.");
}

TEST_F(TElevation, AHelperThatEndsEarlyFailsAtOnce)
{
    qputenv("OSTRANA_TEST_SILENT_HELPER", "1");
    TElevatedInstance::SetConnectTimeout(120000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_QX_THROW_MSG(TElevatedInstance client(false), EElevationError,
                        "Beim Verbinden mit dem Prozess trat ein Fehler auf.");
    EXPECT_LT(timer.elapsed(), 60000); // wide: the helper ends at once, the time-out is 2 min
}

TEST_F(TElevation, HelperWithoutRightsAndMissingProgram)
{
    qputenv("OSTRANA_TEST_NO_RIGHTS", "1");
    TElevatedInstance::SetConnectTimeout(300);
    EXPECT_QX_THROW_MSG(TElevatedInstance client(false), EElevationError,
                        "Beim Verbinden mit dem Prozess trat ein Fehler auf.");

    TElevatedInstance::SetCanMoveDirectly(false);
    EXPECT_QX_THROW_MSG(TElevatedInstance server(true), EElevationError,
                        "Der Prozess besitzt nicht die benötigten Rechte.");

    TElevatedInstance::SetHelperProgram(FData.filePath("no-such-program"));
    EXPECT_THROW(TElevatedInstance client(false), EOSError);
}

TEST_F(TElevation, TheLauncherRaisesTheRightsAndItsPromptDoesNotCount)
{
    // A launcher that asks for a password (it waits), then runs the helper.
    const QString prompting = FData.filePath("prompting-pkexec");
    const QString refusing = FData.filePath("refusing-pkexec");
    const QString dismissing = FData.filePath("dismissing-pkexec");
    const struct
    {
        QString name;
        QByteArray script;
    } launchers[] = {{prompting, "#!/bin/sh\nsleep 12\nexec \"$@\"\n"},
                     {refusing, "#!/bin/sh\nexit 127\n"},
                     {dismissing, "#!/bin/sh\nexit 126\n"}};
    for (const auto& launcher : launchers) {
        QFile file(launcher.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(launcher.script);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(launcher.name).constData(), 0755), 0);
    }
    // The prompt lasts longer than the time-out, which starts only when the helper runs.
    TElevatedInstance::SetConnectTimeout(10000); // wide: a sanitized helper starts slowly on a loaded machine
    TElevatedInstance::SetLauncher(QStringList{prompting});
    {
        TElevatedInstance client(false);
        const QString source = Temporary("prompted.tmp", "p");
        client.MoveFile(source, FDevices + "prompted.dsx");
        EXPECT_EQ(Content(FDevices + "prompted.dsx"), "p");
    }
    // A launcher that refuses, one whose prompt the user dismisses, and none at all: the
    // message says that administrator rights are needed and why they were not had.
    const QString needed = "Für die Installation in den Programmordner werden Administratorrechte benötigt. ";
    struct Case
    {
        QString launcher;
        QString message;
    };
    const Case cases[] = {
        {refusing, needed + "Sie wurden über \"refusing-pkexec\" nicht gewährt."},
        {dismissing, needed + "Die Anfrage von \"dismissing-pkexec\" wurde abgebrochen."},
        {FData.filePath("missing-pkexec"),
         needed + "Das Programm \"missing-pkexec\", das diese Rechte anfordert, ist nicht installiert."},
        {"ostrana-no-such-launcher",
         needed + "Das Programm \"ostrana-no-such-launcher\", das diese Rechte anfordert, ist nicht installiert."},
    };
    for (const Case& c : cases) {
        TElevatedInstance::SetLauncher(QStringList{c.launcher});
        EXPECT_QX_THROW_MSG(TElevatedInstance client(false), EElevationError, c.message);
    }
}

TEST_F(TElevation, AFailedMoveOfTheHelperNamesItsFiles)
{
    // The new file beside the target cannot be made: a folder holds its name.
    ASSERT_TRUE(QDir().mkpath(FDevices + ".blocked.dsx.moving"));
    const QString source = Temporary("blocked.tmp", "b");
    TElevatedInstance client(false);
    const QString message = RemoteMessage([&] { client.MoveFile(source, FDevices + "blocked.dsx"); });
    EXPECT_TRUE(message.startsWith("Externer RPC-Fehler (Code -32001): Die Datei \"" + source +
                                   "\" konnte nicht nach \"" + FDevices +
                                   "blocked.dsx\" verschoben werden: Systemfehler. Code: " +
                                   QString::number(EEXIST) + "."))
        << message.toStdString();
    EXPECT_TRUE(QFile::exists(source));
    EXPECT_FALSE(QFile::exists(FDevices + "blocked.dsx"));
}

TEST_F(TElevation, AnElevatedOrPortableClientMovesItself)
{
    const QString plain = FData.filePath("plain.tmp");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("p");
    }
    TElevatedInstance::SetCanMoveDirectly(std::nullopt);
    QxParamUtils::SetArguments({"program", "+portable"});
    EXPECT_TRUE(TElevatedInstance::CanMoveDirectly());
    {
        TElevatedInstance client(false);
        EXPECT_FALSE(client.HasHelper());
        EXPECT_EQ(client.IPC(), nullptr);
        client.MoveFile(plain, FData.filePath("moved.txt"));
    }
    QxParamUtils::SetArguments({});
    EXPECT_EQ(Content(FData.filePath("moved.txt")), "p");
    EXPECT_FALSE(QFile::exists(plain));
}

TEST_F(TElevation, FreeingTheClientEndsTheHelper)
{
    TQxIPCAddress helper = 0;
    {
        TElevatedInstance client(false);
        helper = client.IPC()->Destination();
        ASSERT_NE(helper, 0);
        EXPECT_TRUE(QFile::exists(TQxIPC::EndpointName(helper)));
    }
    // The helper's endpoint is gone with the helper.
    EXPECT_FALSE(QFile::exists(TQxIPC::EndpointName(helper)));
}

TEST_F(TElevation, TheHelperEndsWhenItCannotWatchItsClient)
{
    TElevatedInstance client(false);
    const QString helper = TQxIPC::EndpointName(client.IPC()->Destination());
    ASSERT_TRUE(QFile::exists(helper));
    // A folder of endpoints that others may open makes the helper's watch raise; the helper
    // reports it and ends, removing its endpoint.
    // The folder is the test program's own: the user's running program and the other test
    // programs go on using theirs meanwhile.
    const QString folderName = TQxIPC::EndpointFolder(TQxIPC::EndpointUser());
    for (const QString& shared : UsersMessageFolders(TQxIPC::EndpointUser()))
        ASSERT_FALSE(SameFolder(folderName, shared))
            << folderName.toStdString() << " is the user's " << shared.toStdString();
    const QByteArray folder = QFile::encodeName(folderName);
    ASSERT_EQ(::chmod(folder.constData(), 0750), 0);
    const bool ended = QTest::qWaitFor([&] { return !QFile::exists(helper); }, 60000);
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    EXPECT_TRUE(ended);
}

// The password prompt of the launcher does not count against the helper's time-out: it
// lasts while the started process is the launcher, and also while it shows no command line
// at all, as for a moment while the launcher itself starts (a check then must not take the
// prompt for over, or a prompt that outlasts the time-out fails).
TEST(TElevatedInstanceLauncher, ThePromptLastsUntilAnotherProgramRuns)
{
    // A command line as the system shows it: each argument ended by a zero byte.
    const auto commandLine = [](const QList<QByteArray>& AArguments) {
        QByteArray line;
        for (const QByteArray& argument : AArguments)
            line += argument + '\0';
        return line;
    };
    struct Case
    {
        QByteArray commandLine;
        QString launcher;
        bool prompting;
    };
    const Case cases[] = {
        {QByteArray(), "/usr/bin/pkexec", true}, // the launcher is starting
        {commandLine({"", ""}), "/usr/bin/pkexec", true},
        {commandLine({"pkexec", "/usr/bin/ostrana", "-elevation-client", "12"}), "/usr/bin/pkexec", true},
        {commandLine({"/bin/sh", "/tmp/t/prompting-pkexec", "/opt/h"}), "/tmp/t/prompting-pkexec", true},
        {commandLine({"/usr/bin/ostrana", "-elevation-client", "12"}), "/usr/bin/pkexec", false},
        {commandLine({"/bin/sh", "/tmp/t/other"}), "/tmp/t/prompting-pkexec", false},
        {commandLine({"/usr/bin/pkexec-agent"}), "/usr/bin/pkexec", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TElevatedInstance::IsLauncherCommandLine(c.commandLine, c.launcher), c.prompting)
            << QString::fromLatin1(QByteArray(c.commandLine).replace('\0', ' ')).toStdString();
}

TEST(TElevatedInstanceParams, ServerRequestedByTheCommandLine)
{
    QxParamUtils::SetArguments({"ostrana", "-elevation-client", "1234"});
    EXPECT_TRUE(TElevatedInstance::ServerRequested());
    QxParamUtils::SetArguments({"ostrana", "-elevation-client"});
    EXPECT_FALSE(TElevatedInstance::ServerRequested());
    QxParamUtils::SetArguments({});
}

// ---------------------------------------------------------------------------------------
// Swap races against the helper's move, run in this process as the same user: a second
// thread swaps the source name for a link to a file the user may not install (owned by
// another user where the test may create one) while the helper moves it. Nothing but the
// file meant may arrive, and the other file keeps its place, its content and its mode.

namespace {

// Swaps ASource between a regular file of the user, a symbolic link to AVictim and, with
// AHardLinks, a hard link to AVictim, until stopped.
class TSwapper
{
public:
    TSwapper(const QString& ASource, const QString& AVictim, bool AHardLinks)
        : FSource(QFile::encodeName(ASource)), FVictim(QFile::encodeName(AVictim)), FHardLinks(AHardLinks),
          FThread([this] { Run(); })
    {
    }
    ~TSwapper()
    {
        FStop = true;
        FThread.join();
        ::unlink((FSource + ".swap").constData());
    }
    TSwapper(const TSwapper&) = delete;
    TSwapper& operator=(const TSwapper&) = delete;
    int Swaps() const { return FSwaps; }

private:
    bool Stage(unsigned AKind, const QByteArray& AStaging)
    {
        ::unlink(AStaging.constData());
        if (AKind == 1)
            return ::symlink(FVictim.constData(), AStaging.constData()) == 0;
        if (AKind == 2)
            return FHardLinks && ::link(FVictim.constData(), AStaging.constData()) == 0;
        const int fd = ::open(AStaging.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, "daten", 5) == 5;
        ::close(fd);
        return written;
    }
    void Run()
    {
        const QByteArray staging = FSource + ".swap";
        for (unsigned i = 0; !FStop; ++i)
            if (Stage(i % 3, staging) && ::rename(staging.constData(), FSource.constData()) == 0)
                ++FSwaps;
    }

    QByteArray FSource;
    QByteArray FVictim;
    bool FHardLinks;
    std::atomic<bool> FStop{false};
    std::atomic<int> FSwaps{0};
    std::thread FThread;
};

} // namespace

TEST_F(TElevation, SwapRacesMoveNothingButTheFileMeant)
{
    QTemporaryDir otherFolder;
    ASSERT_TRUE(otherFolder.isValid());
    const QString victim = otherFolder.filePath("geheim.txt");
    const QByteArray victimName = QFile::encodeName(victim);
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("geheim");
    }
    ASSERT_EQ(::chmod(victimName.constData(), 0600), 0);
    // With administrator rights the file belongs to another user, as a file of the system
    // would; the user's own files may be linked, but installing them reveals nothing.
    const bool otherUser = ::geteuid() == 0;
    if (otherUser) {
        ASSERT_EQ(::chmod(QFile::encodeName(otherFolder.path()).constData(), 0755), 0);
        ASSERT_EQ(::chown(victimName.constData(), 65534, 65534), 0);
    }
    struct stat before;
    ASSERT_EQ(::lstat(victimName.constData(), &before), 0);

    const QString source = TElevatedInstance::TemporaryFolder() + "race.tmp";
    FTemporaries << source << source + ".swap";
    const QString target = FDevices + "race.dsx";
    const QByteArray targetName = QFile::encodeName(target);
    TElevatedInstance::SetCanMoveDirectly(true);
    {
        TSwapper swapper(source, victim, otherUser);
        for (int attempt = 0; attempt < 3000; ++attempt) {
            try {
                TElevatedInstance::ServeMove(source, target);
            } catch (const EQxJSONRPCServerError& e) {
                ASSERT_TRUE(e.Code() == -32602 || e.Code() == -32001) << e.Message().toStdString();
            }
            struct stat st;
            if (::lstat(targetName.constData(), &st) == 0) {
                ASSERT_TRUE(S_ISREG(st.st_mode)) << "a link was moved, attempt " << attempt;
                ASSERT_NE(st.st_ino, before.st_ino) << "the other file was moved, attempt " << attempt;
                ASSERT_EQ(Content(target), "daten") << "attempt " << attempt;
                ASSERT_EQ(::unlink(targetName.constData()), 0);
            }
        }
        EXPECT_GT(swapper.Swaps(), 0);
    }
    struct stat after;
    ASSERT_EQ(::lstat(victimName.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    if (!otherUser) {
        EXPECT_EQ(Content(victim), "geheim");
    }
}

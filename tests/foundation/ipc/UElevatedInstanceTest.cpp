#include "UElevatedInstance.h"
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
    TElevatedInstance::SetConnectTimeout(20000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_QX_THROW_MSG(TElevatedInstance client(false), EElevationError,
                        "Beim Verbinden mit dem Prozess trat ein Fehler auf.");
    EXPECT_LT(timer.elapsed(), 5000);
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
    } launchers[] = {{prompting, "#!/bin/sh\nsleep 2\nexec \"$@\"\n"},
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
    TElevatedInstance::SetConnectTimeout(1200);
    TElevatedInstance::SetLauncher(QStringList{prompting});
    {
        TElevatedInstance client(false);
        const QString source = Temporary("prompted.tmp", "p");
        client.MoveFile(source, FDevices + "prompted.dsx");
        EXPECT_EQ(Content(FDevices + "prompted.dsx"), "p");
    }
    struct Case
    {
        QString launcher;
        int error;
    };
    const Case cases[] = {{refusing, EACCES}, {dismissing, ECANCELED}};
    for (const Case& c : cases) {
        TElevatedInstance::SetLauncher(QStringList{c.launcher});
        try {
            TElevatedInstance client(false);
            ADD_FAILURE() << "started with " << c.launcher.toStdString();
        } catch (const EOSError& e) {
            EXPECT_EQ(e.ErrorCode(), c.error) << c.launcher.toStdString();
        }
    }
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

TEST(TElevatedInstanceParams, ServerRequestedByTheCommandLine)
{
    QxParamUtils::SetArguments({"ostrana", "-elevation-client", "1234"});
    EXPECT_TRUE(TElevatedInstance::ServerRequested());
    QxParamUtils::SetArguments({"ostrana", "-elevation-client"});
    EXPECT_FALSE(TElevatedInstance::ServerRequested());
    QxParamUtils::SetArguments({});
}

/*
 * Moves a file that the user prepared in a private temporary folder into the program's data
 * folders. A process that may write those folders moves it itself; any other client starts a
 * helper copy of the program through a launcher (pkexec by default), and the helper does the move
 * with administrator rights. Client and helper talk over TQxIPC. The helper gets the client's
 * address as a parameter, announces its own address in a notification, and then answers JSON-RPC
 * requests of the single method "movefile". The helper accepts only a plain name in the user's
 * temporary folder and a known data file name in a data folder, and then works through descriptors
 * only. All settings are process-wide and are read when an instance is made.
 */
#include "UElevatedInstance.h"

#include "UQxAppCore.h"
#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxIPC.h"
#include "UQxJSONRPC.h"
#include "UQxParamUtils.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The parameter that marks a process as the helper; its value is the client's IPC address, and
// ServerRequested tests only that it is present.
const QString ElevationClientParam = QStringLiteral("elevation-client");
// The only method the helper serves; a request's method is compared with it ignoring case.
const QString MoveFileMethod = QStringLiteral("movefile");
// Exit codes of pkexec: the user dismissed the prompt, or was not authorised.
constexpr int LauncherDismissed = 126;
constexpr int LauncherRefused = 127;

QString SNoRights()
{
    return QCoreApplication::translate("UElevatedInstance",
                                       "Der Prozess besitzt nicht die benötigten Rechte.");
}

QString SConnectFailed()
{
    return QCoreApplication::translate("UElevatedInstance",
                                       "Beim Verbinden mit dem Prozess trat ein Fehler auf.");
}

// Format fills the %s places in order: the source name, then the target name, both as given in the
// request.
QString SMoveRefused()
{
    return QCoreApplication::translate("UElevatedInstance",
                                       "Die Datei \"%s\" darf nicht nach \"%s\" verschoben werden.");
}

QString SMoveFailed()
{
    return QCoreApplication::translate("UElevatedInstance",
                                       "Die Datei \"%s\" konnte nicht nach \"%s\" verschoben werden: %s");
}

// Why no helper with administrator rights could be started; the launcher's name fills in.
QString SLauncherMissing()
{
    return QCoreApplication::translate(
        "UElevatedInstance", "Für die Installation in den Programmordner werden Administratorrechte benötigt. "
                             "Das Programm \"%s\", das diese Rechte anfordert, ist nicht installiert.");
}

QString SLauncherRefused()
{
    return QCoreApplication::translate(
        "UElevatedInstance", "Für die Installation in den Programmordner werden Administratorrechte benötigt. "
                             "Sie wurden über \"%s\" nicht gewährt.");
}

QString SLauncherDismissed()
{
    return QCoreApplication::translate(
        "UElevatedInstance", "Für die Installation in den Programmordner werden Administratorrechte benötigt. "
                             "Die Anfrage von \"%s\" wurde abgebrochen.");
}

// Process-wide settings. An empty or unset member means the default that its getter supplies: the
// application's folders, this program itself, pkexec, or a direct move decided by write access.
struct TSettings
{
    QStringList DataFolders;
    QString HelperProgram;
    std::optional<QStringList> Launcher;
    // Milliseconds the client waits for the helper's notification, counted from when the
    // launcher's prompt is gone.
    int ConnectTimeout = 2500;
    std::optional<bool> CanMoveDirectly;
};

TSettings& Settings()
{
    static TSettings settings;
    return settings;
}

// A name without folder parts and without control characters.
bool IsPlainName(const QString& AName)
{
    // "." and ".." would name a folder rather than a file in it.
    if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String(".."))
        return false;
    // A slash or backslash would reach into another folder, so either one refuses the name; so
    // does any control character.
    for (const QChar c : AName)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// The data files that the program installs: in the program's folder the authenticity list,
// its pending update, the product catalogue and the environment table; in the devices
// folder device specifications, plain or compressed.
bool IsDataFileName(qsizetype AFolder, const QString& AName)
{
    // AFolder is the target folder's index in DataFolders(): 0 is the program's folder and 1 is
    // the devices folder. Any other folder gives -1 from indexOf, and no name passes for it.
    if (AFolder == 0) {
        static const QStringList names = {QStringLiteral("security.fac"),
                                          QStringLiteral("security.fac.update"),
                                          QStringLiteral("products.xml"), QStringLiteral("environment.xml")};
        return names.contains(AName);
    }
    if (AFolder == 1) {
        // The name must be longer than the extension, so ".dsx" alone is refused while "a.dsx" and
        // "B.DSX.BZ2" pass, case being ignored.
        for (const QLatin1String extension : {QLatin1String(".dsx"), QLatin1String(".dsx.bz2")})
            if (AName.size() > extension.size() && AName.endsWith(extension, Qt::CaseInsensitive))
                return true;
    }
    return false;
}

// The folder and the plain name of an absolute, already normal file name.
bool SplitName(const QString& APath, QString& AFolder, QString& AName)
{
    // Only a name that cleanPath leaves unchanged passes, so "/a/../b", "/a//b" and "/opt/x/"
    // (which cleanPath turns into "/opt/x") are refused rather than normalised.
    if (!QDir::isAbsolutePath(APath) || QDir::cleanPath(APath) != APath)
        return false;
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    // The folder keeps its trailing slash: "/opt/app/devices/a.dsx" gives "/opt/app/devices/" and
    // "a.dsx", the form that Normal() produces for the folders compared with it.
    AFolder = APath.left(slash + 1);
    AName = APath.mid(slash + 1);
    return IsPlainName(AName);
}

// Cleans a folder name and ends it with one slash, the form in which folders are stored and
// compared.
QString Normal(const QString& AFolder)
{
    return QxDirectoryUtils::IncludeTrailingPathDelimiter(QDir::cleanPath(AFolder));
}

// Holds a file descriptor.
class TDescriptor
{
public:
    // Every refuse() or RaiseMoveFailed throws, so this destructor is what closes the folders and
    // files opened before the throw.
    explicit TDescriptor(int AValue = -1) : FValue(AValue) {}
    ~TDescriptor()
    {
        if (FValue >= 0)
            ::close(FValue);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FValue; }
    // Hands the descriptor over without closing it, so that a caller can close it itself and check
    // the result.
    int Release()
    {
        const int value = FValue;
        FValue = -1;
        return value;
    }

private:
    int FValue;
};

// The names of one move of the helper, for its messages.
struct TMoveNames
{
    // Holds references only, so the struct must not outlive the strings it was built from.
    const QString& From;
    const QString& To;
};

[[noreturn]] void RaiseMoveFailed(int AError, const TMoveNames& ANames)
{
    // The exception is raised and caught only to get the system's text for AError. That text goes
    // into server error -32001, which is sent back to the client.
    try {
        RaiseLastOSError(AError);
    } catch (const Exception& e) {
        TQxJSONRPCBaseServer::ThrowServerError(-32001, Format(SMoveFailed(), ANames.From, ANames.To, e.Message()));
    }
}

// Writes all of ACount bytes; false with errno set on failure.
bool WriteAll(int ADescriptor, const char* AData, ssize_t ACount)
{
    ssize_t written = 0;
    // A short write continues at the next byte and EINTR retries; any other failure returns with
    // errno left as the failing write set it.
    while (written < ACount) {
        const ssize_t part = ::write(ADescriptor, AData + written, static_cast<size_t>(ACount - written));
        if (part < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += part;
    }
    return true;
}

// Installs the opened source file as ATargetName: its content is copied into a new file
// beside the target, which gets its owner and mode through its own descriptor and then
// replaces the target. The user's file itself never becomes the installed one, so no
// link or descriptor of the user reaches it. The target is replaced only while the source
// name still names the file that was read, with its one link; a name swapped meanwhile
// refuses the move. The source name is removed last.
void Install(int ASource, const struct stat& ASourceStat, int ASourceFolder, const QByteArray& ASourceName,
             int ATargetFolder, const struct stat& ATargetFolderStat, const QByteArray& ATargetName,
             const TMoveNames& ANames, const std::function<void()>& ARefuse)
{
    // The temporary name beside the target is fixed. A leftover from an earlier move is removed
    // first so that O_EXCL can create the file anew. O_EXCL with O_NOFOLLOW makes the open fail
    // rather than write through a link placed under that name.
    const QByteArray temporary = "." + ATargetName + ".moving";
    ::unlinkat(ATargetFolder, temporary.constData(), 0);
    TDescriptor target(::openat(ATargetFolder, temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.Get() < 0)
        RaiseMoveFailed(errno, ANames);
    // Removes the partial copy before raising, so a failed copy leaves nothing beside the target;
    // the target itself is untouched until the rename.
    const auto fail = [&](int AError) {
        ::unlinkat(ATargetFolder, temporary.constData(), 0);
        RaiseMoveFailed(AError, ANames);
    };
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(ASource, buffer, sizeof(buffer));
        // A read of 0 bytes is the end of the file; EINTR retries the read.
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (!WriteAll(target.Get(), buffer, count))
            fail(errno);
    }
    // An installed file belongs to the installation, not to the user who brought it.
    if (::geteuid() == 0 && ::fchown(target.Get(), ATargetFolderStat.st_uid, ATargetFolderStat.st_gid) != 0)
        fail(errno);
    // The copy is synced before it is closed, so the renamed file is whole on disk. Release()
    // keeps TDescriptor from closing it a second time.
    if (::fchmod(target.Get(), 0644) != 0 || ::fsync(target.Get()) != 0 || ::close(target.Release()) != 0)
        fail(errno);

    // The source name is checked again after copying. It must still be the same device and inode
    // with exactly one link; otherwise the copy is removed and ARefuse throws, so the rename is
    // never reached.
    struct stat now;
    if (::fstatat(ASourceFolder, ASourceName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != ASourceStat.st_dev || now.st_ino != ASourceStat.st_ino || now.st_nlink != 1) {
        ::unlinkat(ATargetFolder, temporary.constData(), 0);
        ARefuse();
    }
    // renameat replaces an existing target in one step, so the target name holds either the old
    // file or the whole copy.
    if (::renameat(ATargetFolder, temporary.constData(), ATargetFolder, ATargetName.constData()) != 0)
        fail(errno);
    // The source goes only after the target is in place; if removing it fails, both the installed
    // copy and the source remain, and the error is reported.
    if (::unlinkat(ASourceFolder, ASourceName.constData(), 0) != 0)
        RaiseMoveFailed(errno, ANames);
}

// True while the started process still is the launcher (its password prompt).
bool IsStillLauncher(qint64 APid, const QString& ALauncher)
{
    // A command line that cannot be read, as when the process has ended, counts as not the
    // launcher.
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(APid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return TElevatedInstance::IsLauncherCommandLine(file.readAll(), ALauncher);
}

} // namespace

// ACommandLine is the NUL-separated list from /proc. The first two entries are compared by file
// name with the launcher's, so "/usr/bin/pkexec\0/opt/app/prog\0" matches "pkexec" at its first
// entry.
bool TElevatedInstance::IsLauncherCommandLine(const QByteArray& ACommandLine, const QString& ALauncher)
{
    // A process that is starting a program shows no command line for a moment (the new
    // program's is not in place yet): that is still the launcher, not the helper.
    if (ACommandLine.count('\0') == ACommandLine.size())
        return true;
    const QList<QByteArray> arguments = ACommandLine.split('\0');
    const QString launcher = QFileInfo(ALauncher).fileName();
    for (int i = 0; i < 2 && i < arguments.size(); ++i)
        if (!arguments.at(i).isEmpty() &&
            QFileInfo(QString::fromLocal8Bit(arguments.at(i))).fileName() == launcher)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// Settings

QString TElevatedInstance::TemporaryFolder()
{
    // The helper accepts sources only from exactly this folder, in the form Normal() gives it.
    const uint32_t user = TQxIPC::EndpointUser();
    return TQxIPC::PrivateFolder(TQxIPC::EndpointFolder(user), QStringLiteral("files"), user);
}

QStringList TElevatedInstance::DataFolders()
{
    // The order of this list matters: IsDataFileName picks the allowed names by the index, 0 for
    // the program's folder and 1 for the devices folder.
    const QStringList& folders = Settings().DataFolders;
    if (!folders.isEmpty())
        return folders;
    const QString bin = QxDirectoryUtils::ApplicationPath();
    return {bin, bin + QStringLiteral("devices/")};
}

void TElevatedInstance::SetDataFolders(const QStringList& AFolders)
{
    // Folders are stored normalised so that ServeMove's indexOf matches the folder form that
    // SplitName gives.
    QStringList folders;
    for (const QString& folder : AFolders)
        folders << Normal(folder);
    Settings().DataFolders = folders;
}

QString TElevatedInstance::HelperProgram()
{
    const QString& program = Settings().HelperProgram;
    // By default the helper is this program itself, started with ElevationClientParam.
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

void TElevatedInstance::SetHelperProgram(const QString& AProgram)
{
    Settings().HelperProgram = AProgram;
}

QStringList TElevatedInstance::Launcher()
{
    const std::optional<QStringList>& launcher = Settings().Launcher;
    if (launcher)
        return *launcher;
    // An explicit empty list starts the helper without a launcher; an unset list means pkexec.
    return {QStringLiteral("pkexec")};
}

void TElevatedInstance::SetLauncher(const std::optional<QStringList>& ALauncher)
{
    Settings().Launcher = ALauncher;
}

int TElevatedInstance::ConnectTimeout()
{
    return Settings().ConnectTimeout;
}

void TElevatedInstance::SetConnectTimeout(int AValue)
{
    Settings().ConnectTimeout = AValue;
}

bool TElevatedInstance::CanMoveDirectly()
{
    const std::optional<bool>& value = Settings().CanMoveDirectly;
    if (value)
        return *value;
    // A portable install or root moves directly. Otherwise write and search access to every data
    // folder is needed, checked by access() for the real user and group.
    if (QxAppCore::IsPortable() || ::geteuid() == 0)
        return true;
    for (const QString& folder : DataFolders())
        if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
            return false;
    return true;
}

void TElevatedInstance::SetCanMoveDirectly(const std::optional<bool>& AValue)
{
    Settings().CanMoveDirectly = AValue;
}

// ---------------------------------------------------------------------------------------
// TElevatedInstance

TElevatedInstance::TElevatedInstance(bool AServer, QObject* AParent) : QObject(AParent), FServer(AServer)
{
    // A helper without rights refuses to start. A client with rights needs no IPC at all; MoveFile
    // then moves the file itself.
    FElevated = CanMoveDirectly();
    if (FServer && !FElevated)
        RaiseError(SNoRights());
    if (!FServer && FElevated)
        return;

    FIPC = new TQxIPC(0, this);
    // The helper's first message carries its address as decimal text. Taking it as the destination
    // ends the client's wait in StartHelper.
    FIPC->OnNotification = [](TQxIPC* ASender, const QByteArray& AData) {
        const QString text = QString::fromUtf8(AData);
        bool ok = false;
        const qlonglong address = text.toLongLong(&ok);
        if (!ok)
            throw EConvertError(Format(SInvalidInteger(), text));
        ASender->SetDestination(address);
    };
    // Where the server gives no answer object, the response is empty.
    FIPC->OnRequest = [this](TQxIPC*, const QByteArray& ARequest, QByteArray& AResponse) {
        TQxJSONFile* answer = FRPCServer->HandleRequest(QString::fromUtf8(ARequest));
        AResponse = answer ? answer->SaveToString().toUtf8() : QByteArray();
    };

    FRPCClient = new TQxJSONRPCClient(this);
    FRPCClient->OnSendRequest = [this](TQxJSONRPCBase*, TQxJSONFile* ARequest) {
        QByteArray response;
        FIPC->SendRequest(ARequest->SaveToString().toUtf8(), response);
        return QString::fromUtf8(response);
    };

    FRPCServer = new TQxJSONRPCServer(this);
    // -32601 and -32602 are the JSON-RPC codes for an unknown method and for invalid parameters.
    FRPCServer->OnCallMethod = [this](TQxJSONRPCBase*, const QString& AMethod, TQxJSONValues* AParams,
                                      TQxJSONRPCResult&) {
        if (AMethod.compare(MoveFileMethod, Qt::CaseInsensitive) != 0)
            TQxJSONRPCBaseServer::ThrowServerError(-32601);
        if (!AParams || AParams->Count() < 2)
            TQxJSONRPCBaseServer::ThrowServerError(-32602);
        MoveFile(AParams->Items(0)->AsString(), AParams->Items(1)->AsString());
    };

    // If starting the helper fails, everything set up so far is shut down before the exception
    // passes on, since a throwing constructor runs no destructor.
    if (FServer) {
        FIPC->SetDestination(QxParamUtils::ReadInteger(ElevationClientParam, 0));
        FIPC->SendNotification(QByteArray::number(static_cast<qlonglong>(FIPC->OwnAddress())));
    } else {
        try {
            StartHelper();
        } catch (...) {
            Shutdown();
            throw;
        }
    }
}

TElevatedInstance::~TElevatedInstance()
{
    Shutdown();
}

void TElevatedInstance::StartHelper()
{
    // With launcher {"pkexec", "-x"}, the program becomes the found path of pkexec and the
    // arguments become {"-x", helper program, parameters...}.
    const QStringList parameters =
        QxParamUtils::Generate({ElevationClientParam}, {QVariant::fromValue<qlonglong>(FIPC->OwnAddress())});
    QString program = HelperProgram();
    QStringList arguments = parameters;
    const QStringList launcher = Launcher();
    const QString launcherName = launcher.isEmpty() ? QString() : QFileInfo(launcher.first()).fileName();
    if (!launcher.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(launcher.first());
        if (found.isEmpty())
            RaiseError(Format(SLauncherMissing(), launcherName));
        arguments = launcher.mid(1) + QStringList{program} + parameters;
        program = found;
    }
    FProcess = new QProcess(this);
    FProcess->setProgram(program);
    FProcess->setArguments(arguments);
    FProcess->setWorkingDirectory(QFileInfo(HelperProgram()).absolutePath());
    FProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess->start();
    // A start that does not succeed within 10 seconds is reported as ENOENT.
    if (!FProcess->waitForStarted(10000))
        RaiseLastOSError(ENOENT);
    FProcess->closeWriteChannel();

    // The time-out starts when the helper runs, after the launcher's password prompt.
    QElapsedTimer running;
    // With a launcher, the timer starts only once the process no longer is the launcher, so the
    // user's time at the prompt does not count against ConnectTimeout.
    bool prompting = !launcher.isEmpty();
    if (!prompting)
        running.start();
    while (!FIPC->HasDestination()) {
        // An ended process with the launcher's exit code 126 or 127 means a dismissed or refused
        // prompt; any other end is a failed connection.
        if (FProcess->state() == QProcess::NotRunning) {
            // The launcher ends with these codes when the rights were not granted.
            if (!launcher.isEmpty() && FProcess->exitCode() == LauncherDismissed)
                RaiseError(Format(SLauncherDismissed(), launcherName));
            if (!launcher.isEmpty() && FProcess->exitCode() == LauncherRefused)
                RaiseError(Format(SLauncherRefused(), launcherName));
            RaiseError(SConnectFailed());
        }
        if (prompting && !IsStillLauncher(FProcess->processId(), program)) {
            prompting = false;
            running.start();
        }
        if (!prompting && running.elapsed() > ConnectTimeout())
            RaiseError(SConnectFailed());
        // Events are handled on each round of polling; the helper's notification arrives through
        // them and sets the destination.
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
}

// Also called from the constructor's failure path. Each pointer is reset to null, so a second call
// does nothing more. A helper that has not ended within 3 seconds is killed.
void TElevatedInstance::Shutdown()
{
    // Without its client's endpoint the helper ends by itself.
    delete FIPC;
    FIPC = nullptr;
    if (FProcess) {
        if (FProcess->state() != QProcess::NotRunning && !FProcess->waitForFinished(3000)) {
            FProcess->kill();
            FProcess->waitForFinished(3000);
        }
        delete FProcess;
        FProcess = nullptr;
    }
    delete FRPCClient;
    FRPCClient = nullptr;
    delete FRPCServer;
    FRPCServer = nullptr;
}

bool TElevatedInstance::ServerRequested()
{
    return QxParamUtils::Exists(ElevationClientParam);
}

// Returns 1 when the helper instance could not be made or a check of the client failed; it returns
// 0 when the client's endpoint went away.
int TElevatedInstance::RunServer()
{
    int result = 0;
    if (!QxGuard([&] {
            TElevatedInstance instance(true);
            QEventLoop loop;
            QTimer watch;
            // The helper serves while its client's endpoint exists; when that cannot be
            // told any more (the folder of the endpoints gone or no longer private), it
            // ends as well.
            QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
                bool clientThere = false;
                if (!QxGuard([&] {
                        const TQxIPCAddress client = instance.IPC()->Destination();
                        // A destination of 0 means no client is known, which ends the loop.
                        clientThere = client != 0 && QFile::exists(TQxIPC::EndpointName(client));
                    }))
                    result = 1;
                if (!clientThere)
                    loop.quit();
            });
            watch.start(100);
            loop.exec();
        }))
        result = 1;
    return result;
}

void TElevatedInstance::MoveFile(const QString& AFrom, const QString& ATo)
{
    // There are three paths: the helper checks the request and installs the file, a process with
    // rights moves the file itself, and any other client sends both names to the helper.
    if (FServer) {
        ServeMove(AFrom, ATo);
        return;
    }
    if (FElevated) {
        QxFileUtils::Move(AFrom, ATo, true);
        return;
    }
    FRPCClient->CallMethod(MoveFileMethod, {AFrom, ATo});
}

void TElevatedInstance::ServeMove(const QString& AFrom, const QString& ATo)
{
    // Throws error -32602 naming both files; Install gets it as well, for its late check of the
    // source.
    const std::function<void()> refuse = [&] {
        TQxJSONRPCBaseServer::ThrowServerError(-32602, Format(SMoveRefused(), AFrom, ATo));
    };
    const uint32_t user = TQxIPC::EndpointUser();

    QString sourceFolder;
    QString sourceName;
    // The source must lie directly in the temporary folder, and the target must be a data file
    // name in one of DataFolders().
    if (!SplitName(AFrom, sourceFolder, sourceName) || sourceFolder != Normal(TemporaryFolder()))
        refuse();
    QString targetFolder;
    QString targetName;
    if (!SplitName(ATo, targetFolder, targetName) ||
        !IsDataFileName(DataFolders().indexOf(targetFolder), targetName))
        refuse();

    // Folders and the file are opened without following links and checked as opened;
    // from here on only the descriptors count, never the names.
    TDescriptor source(
        ::open(QFile::encodeName(sourceFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    // The source folder must be opened without following a link and belong to the user who owns
    // the IPC endpoints.
    if (source.Get() < 0 || ::fstat(source.Get(), &st) != 0 || st.st_uid != user)
        refuse();
    const QByteArray name = QFile::encodeName(sourceName);
    // The name must be a regular file without following a link. O_NONBLOCK and O_NOCTTY keep a
    // pipe or device put in its place meanwhile from blocking the open; the open file is then
    // checked to be regular, the user's, and one link.
    if (::fstatat(source.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        refuse();
    TDescriptor file(
        ::openat(source.Get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat fileStat;
    if (file.Get() < 0 || ::fstat(file.Get(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode) ||
        fileStat.st_uid != user || fileStat.st_nlink != 1)
        refuse();
    TDescriptor target(
        ::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folder;
    if (target.Get() < 0 || ::fstat(target.Get(), &folder) != 0)
        refuse();
    const QByteArray targetBytes = QFile::encodeName(targetName);
    // An existing target must be a regular file; a target that does not exist yet is made by the
    // rename.
    if (::fstatat(target.Get(), targetBytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
        refuse();

    Install(file.Get(), fileStat, source.Get(), name, target.Get(), folder, targetBytes, {AFrom, ATo}, refuse);
}

void TElevatedInstance::RaiseError(const QString& AMsg) const
{
    throw EElevationError(AMsg, QStringLiteral("TElevatedInstance"));
}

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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ElevationClientParam = QStringLiteral("elevation-client");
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

QString SMoveRefused()
{
    return QCoreApplication::translate("UElevatedInstance",
                                       "Die Datei \"%s\" darf nicht nach \"%s\" verschoben werden.");
}

struct TSettings
{
    QStringList DataFolders;
    QString HelperProgram;
    std::optional<QStringList> Launcher;
    int ConnectTimeout = 2500;
    std::optional<bool> CanMoveDirectly;
};

TSettings& Settings()
{
    static TSettings settings;
    return settings;
}

// A name without folder parts.
bool IsPlainName(const QString& AName)
{
    return !AName.isEmpty() && AName != QLatin1String(".") && AName != QLatin1String("..") &&
           !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) &&
           !AName.contains(QChar(0));
}

// The folder and the plain name of an absolute, already normal file name.
bool SplitName(const QString& APath, QString& AFolder, QString& AName)
{
    if (!QDir::isAbsolutePath(APath) || QDir::cleanPath(APath) != APath)
        return false;
    const qsizetype slash = APath.lastIndexOf(QLatin1Char('/'));
    AFolder = APath.left(slash + 1);
    AName = APath.mid(slash + 1);
    return IsPlainName(AName);
}

QString Normal(const QString& AFolder)
{
    return QxDirectoryUtils::IncludeTrailingPathDelimiter(QDir::cleanPath(AFolder));
}

// Holds a file descriptor.
class TDescriptor
{
public:
    explicit TDescriptor(int AValue = -1) : FValue(AValue) {}
    ~TDescriptor()
    {
        if (FValue >= 0)
            ::close(FValue);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FValue; }
    int Release()
    {
        const int value = FValue;
        FValue = -1;
        return value;
    }

private:
    int FValue;
};

[[noreturn]] void RaiseMoveFailed(int AError)
{
    try {
        RaiseLastOSError(AError);
    } catch (const Exception& e) {
        TQxJSONRPCBaseServer::ThrowServerError(-32001, e.Message());
    }
}

// Copies the file across file systems: to a new file beside the target, then over it.
void CopyAcross(int ASourceFolder, const QByteArray& AName, int ATargetFolder, const QByteArray& ATargetName)
{
    TDescriptor source(::openat(ASourceFolder, AName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.Get() < 0)
        RaiseMoveFailed(errno);
    const QByteArray temporary = "." + ATargetName + ".moving";
    ::unlinkat(ATargetFolder, temporary.constData(), 0);
    TDescriptor target(::openat(ATargetFolder, temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (target.Get() < 0)
        RaiseMoveFailed(errno);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(source.Get(), buffer, sizeof(buffer));
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::unlinkat(ATargetFolder, temporary.constData(), 0);
            RaiseMoveFailed(error);
        }
        ssize_t written = 0;
        while (written < count) {
            const ssize_t part =
                ::write(target.Get(), buffer + written, static_cast<size_t>(count - written));
            if (part < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                ::unlinkat(ATargetFolder, temporary.constData(), 0);
                RaiseMoveFailed(error);
            }
            written += part;
        }
    }
    if (::fsync(target.Get()) != 0 || ::close(target.Release()) != 0 ||
        ::renameat(ATargetFolder, temporary.constData(), ATargetFolder, ATargetName.constData()) != 0) {
        const int error = errno;
        ::unlinkat(ATargetFolder, temporary.constData(), 0);
        RaiseMoveFailed(error);
    }
    if (::unlinkat(ASourceFolder, AName.constData(), 0) != 0)
        RaiseMoveFailed(errno);
}

// True while the started process still is the launcher (its password prompt): its
// command names the launcher, directly or through an interpreter.
bool IsStillLauncher(qint64 APid, const QString& ALauncher)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(APid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> arguments = file.readAll().split('\0');
    const QString launcher = QFileInfo(ALauncher).fileName();
    for (int i = 0; i < 2 && i < arguments.size(); ++i)
        if (!arguments.at(i).isEmpty() &&
            QFileInfo(QString::fromLocal8Bit(arguments.at(i))).fileName() == launcher)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Settings

QString TElevatedInstance::TemporaryFolder()
{
    const uint32_t user = TQxIPC::EndpointUser();
    const QString folder = TQxIPC::EndpointFolder(user) + QStringLiteral("files/");
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) == 0) {
        if (::geteuid() != user && ::chown(name.constData(), user, static_cast<gid_t>(-1)) != 0)
            RaiseLastOSError();
    } else if (errno != EEXIST) {
        RaiseLastOSError();
    }
    return folder;
}

QStringList TElevatedInstance::DataFolders()
{
    const QStringList& folders = Settings().DataFolders;
    if (!folders.isEmpty())
        return folders;
    const QString bin = QxDirectoryUtils::ApplicationPath();
    return {bin, bin + QStringLiteral("devices/")};
}

void TElevatedInstance::SetDataFolders(const QStringList& AFolders)
{
    QStringList folders;
    for (const QString& folder : AFolders)
        folders << Normal(folder);
    Settings().DataFolders = folders;
}

QString TElevatedInstance::HelperProgram()
{
    const QString& program = Settings().HelperProgram;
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
    FElevated = CanMoveDirectly();
    if (FServer && !FElevated)
        RaiseError(SNoRights());
    if (!FServer && FElevated)
        return;

    FIPC = new TQxIPC(0, this);
    FIPC->OnNotification = [](TQxIPC* ASender, const QByteArray& AData) {
        const QString text = QString::fromUtf8(AData);
        bool ok = false;
        const qlonglong address = text.toLongLong(&ok);
        if (!ok)
            throw EConvertError(Format(SInvalidInteger(), text));
        ASender->SetDestination(address);
    };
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
    FRPCServer->OnCallMethod = [this](TQxJSONRPCBase*, const QString& AMethod, TQxJSONValues* AParams,
                                      TQxJSONRPCResult&) {
        if (AMethod.compare(MoveFileMethod, Qt::CaseInsensitive) != 0)
            TQxJSONRPCBaseServer::ThrowServerError(-32601);
        if (!AParams || AParams->Count() < 2)
            TQxJSONRPCBaseServer::ThrowServerError(-32602);
        MoveFile(AParams->Items(0)->AsString(), AParams->Items(1)->AsString());
    };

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
    const QStringList parameters =
        QxParamUtils::Generate({ElevationClientParam}, {QVariant::fromValue<qlonglong>(FIPC->OwnAddress())});
    QString program = HelperProgram();
    QStringList arguments = parameters;
    const QStringList launcher = Launcher();
    if (!launcher.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(launcher.first());
        if (found.isEmpty())
            RaiseLastOSError(ENOENT);
        arguments = launcher.mid(1) + QStringList{program} + parameters;
        program = found;
    }
    FProcess = new QProcess(this);
    FProcess->setProgram(program);
    FProcess->setArguments(arguments);
    FProcess->setWorkingDirectory(QFileInfo(HelperProgram()).absolutePath());
    FProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess->start();
    if (!FProcess->waitForStarted(10000))
        RaiseLastOSError(ENOENT);
    FProcess->closeWriteChannel();

    // The time-out starts when the helper runs, after the launcher's password prompt.
    QElapsedTimer running;
    bool prompting = !launcher.isEmpty();
    if (!prompting)
        running.start();
    while (!FIPC->HasDestination()) {
        if (FProcess->state() == QProcess::NotRunning) {
            // The launcher ends with these codes when the rights were refused.
            if (!launcher.isEmpty() && FProcess->exitCode() == LauncherDismissed)
                RaiseLastOSError(ECANCELED);
            if (!launcher.isEmpty() && FProcess->exitCode() == LauncherRefused)
                RaiseLastOSError(EACCES);
            RaiseError(SConnectFailed());
        }
        if (prompting && !IsStillLauncher(FProcess->processId(), program)) {
            prompting = false;
            running.start();
        }
        if (!prompting && running.elapsed() > ConnectTimeout())
            RaiseError(SConnectFailed());
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
}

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

int TElevatedInstance::RunServer()
{
    int result = 0;
    if (!QxGuard([&] {
            TElevatedInstance instance(true);
            QEventLoop loop;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
                const TQxIPCAddress client = instance.IPC()->Destination();
                if (client == 0 || !QFile::exists(TQxIPC::EndpointName(client)))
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
    const auto refuse = [&] {
        TQxJSONRPCBaseServer::ThrowServerError(-32602, Format(SMoveRefused(), AFrom, ATo));
    };
    const uint32_t user = TQxIPC::EndpointUser();

    QString sourceFolder;
    QString sourceName;
    if (!SplitName(AFrom, sourceFolder, sourceName) || sourceFolder != Normal(TemporaryFolder()))
        refuse();
    QString targetFolder;
    QString targetName;
    if (!SplitName(ATo, targetFolder, targetName) || !DataFolders().contains(targetFolder))
        refuse();

    // Folders and files are opened without following links, and checked as opened.
    TDescriptor source(
        ::open(QFile::encodeName(sourceFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (source.Get() < 0 || ::fstat(source.Get(), &st) != 0 || st.st_uid != user)
        refuse();
    const QByteArray name = QFile::encodeName(sourceName);
    if (::fstatat(source.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != user || st.st_nlink != 1)
        refuse();
    TDescriptor target(
        ::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folder;
    if (target.Get() < 0 || ::fstat(target.Get(), &folder) != 0)
        refuse();
    const QByteArray targetBytes = QFile::encodeName(targetName);
    if (::fstatat(target.Get(), targetBytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
        refuse();

    if (::renameat(source.Get(), name.constData(), target.Get(), targetBytes.constData()) != 0) {
        if (errno != EXDEV)
            RaiseMoveFailed(errno);
        CopyAcross(source.Get(), name, target.Get(), targetBytes);
    }
    // An installed file belongs to the installation, not to the user who brought it.
    if (::geteuid() == 0) {
        ::fchownat(target.Get(), targetBytes.constData(), folder.st_uid, folder.st_gid, AT_SYMLINK_NOFOLLOW);
        ::fchmodat(target.Get(), targetBytes.constData(), 0644, 0);
    }
}

void TElevatedInstance::RaiseError(const QString& AMsg) const
{
    throw EElevationError(AMsg, QStringLiteral("TElevatedInstance"));
}

/*
 * Carries messages between local processes over Unix sockets, each endpoint a socket file named by
 * its address inside a folder private to the served user. A sender connects, writes a 16-byte
 * header and the payload, and waits in a nested event loop for one acknowledgement byte, which the
 * receiver writes only after its handler ran. A request is answered by a separate message from the
 * receiver back to the sender's address, flagged with ResponseFlag and sent before that
 * acknowledgement, so the requester stores it while still waiting. Connections are accepted only
 * from the user IDs in FAllowedPeers.
 */
#include "UQxIPC.h"

#include "UQxDirectoryUtils.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "UQxWindows.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Message number of the copy-data message; passed to the message filter.
constexpr unsigned WM_COPYDATA = 74;
// Written once by the receiver after handling a message; the sender searches everything it read
// for this byte.
constexpr char AckByte = 0x06;
constexpr int HeaderSize = 16; // ID (4), sender (8), length (4), little-endian

QString SFolderNotPrivate()
{
    return QCoreApplication::translate("UQxIPC",
                                       "Der Ordner \"%s\" für Nachrichten zwischen Prozessen ist nicht "
                                       "geschützt. %s");
}

QString SFolderUnusable()
{
    return QCoreApplication::translate(
        "UQxIPC", "Der Ordner \"%s\" für Nachrichten zwischen Prozessen kann nicht verwendet werden. %s");
}

QString SFolderNotMade()
{
    return QCoreApplication::translate(
        "UQxIPC", "Der Ordner \"%s\" für Nachrichten zwischen Prozessen kann nicht erstellt werden. %s");
}

QString SFolderIsALink()
{
    return QCoreApplication::translate("UQxIPC", "Er ist eine symbolische Verknüpfung.");
}

QString SFolderIsNoFolder()
{
    return QCoreApplication::translate("UQxIPC", "Er ist kein Verzeichnis.");
}

QString SFolderOfAnotherUser()
{
    return QCoreApplication::translate("UQxIPC",
                                       "Er gehört einem anderen Benutzer (Benutzerkennung %u statt %u).");
}

QString SFolderOpenToOthers()
{
    return QCoreApplication::translate(
        "UQxIPC", "Andere Benutzer haben Zugriff darauf (Zugriffsrechte %s statt 0700).");
}

// Fills the folder's path and a cause into one of the messages above, for example SFolderNotMade
// with the path and the system's error text.
[[noreturn]] void RaiseFolderError(const QString& AFormat, const QString& AFolder, const QString& ACause)
{
    throw EQxIPCError(Format(AFormat, AFolder, ACause), QStringLiteral("TQxIPC"));
}

// Why the entry AName of the folder AParent could not be opened as a folder: it is a link,
// no folder, a folder of another user than AOwner (where one is given: a private folder of
// another user is one that cannot be opened), or the system's cause AError.
QString NotOpenedCause(int AParent, const char* AName, int AError, std::optional<uint32_t> AOwner = {})
{
    struct stat st;
    // Examines the entry itself rather than a link's target; when even that fails, the open's own
    // error is reported.
    if (::fstatat(AParent, AName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return SFolderIsALink();
        if (!S_ISDIR(st.st_mode))
            return SFolderIsNoFolder();
        if (AOwner && st.st_uid != *AOwner)
            return Format(SFolderOfAnotherUser(), unsigned(st.st_uid), unsigned(*AOwner));
    }
    return SysErrorMessage(AError);
}

QString SEndpointFailed()
{
    return QCoreApplication::translate("UQxIPC",
                                       "Der Empfänger für Nachrichten konnte nicht erstellt werden: %s");
}

// Example: ID 5, sender 0x100001, length 3 give 05 00 00 00, then 01 00 10 00 00 00 00 00, then 03
// 00 00 00; ReadConnection reads the same offsets.
QByteArray EncodeHeader(uint32_t AID, TQxIPCAddress ASender, uint32_t ALength)
{
    QByteArray header(HeaderSize, '\0');
    qToLittleEndian<uint32_t>(AID, header.data());
    qToLittleEndian<int64_t>(ASender, header.data() + 4);
    qToLittleEndian<uint32_t>(ALength, header.data() + 12);
    return header;
}

// Holds a file descriptor.
class TDescriptor
{
public:
    // Closes the descriptor when the holder leaves scope, so every throw in PrivateFolder releases
    // it; a negative value from a failed open is never closed, and copying is forbidden so it is
    // closed once.
    explicit TDescriptor(int AValue) : FValue(AValue) {}
    ~TDescriptor()
    {
        if (FValue >= 0)
            ::close(FValue);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FValue; }

private:
    int FValue;
};

// The process ID shifted left by 20 bits plus a 20-bit serial that skips 0, so no address is 0,
// which SendCopyData refuses. Example: pid 1234 and serial 3 give (1234 << 20) | 3 = 1293942787.
TQxIPCAddress NewAddress()
{
    static std::atomic<uint32_t> counter{0};
    uint32_t serial = 0;
    do {
        serial = (counter.fetch_add(1) + 1) & 0xFFFFFu;
    } while (serial == 0);
    return (static_cast<TQxIPCAddress>(::getpid()) << 20) | serial;
}

} // namespace

// One accepted socket: the bytes received so far, and the socket pointer that becomes null once
// the socket is deleted; shared with its readyRead slot.
struct TQxIPC::TConnection
{
    QPointer<QLocalSocket> Socket;
    QByteArray Buffer;
    // Set when a message is taken and never reset, so each connection carries one message and
    // later data on it is ignored.
    bool Busy = false;
};

// Allowed peers are the effective user, the served user when different, and root unless either is
// root. Example: the helper as root for user 1000 allows {0, 1000}; a plain process of user 1000
// allows {1000, 0}.
TQxIPC::TQxIPC(TQxIPCAddress ADestination, QObject* AParent) : QObject(AParent), FDestination(ADestination)
{
    const uint32_t self = ::geteuid();
    const uint32_t user = EndpointUser();
    FAllowedPeers << self;
    if (user != self)
        FAllowedPeers << user;
    if (self != 0 && user != 0)
        FAllowedPeers << 0u;

    // Called for its checks: makes or verifies the private folder, raising EQxIPCError before any
    // socket is placed.
    EndpointFolder(user);
    FMsgHandle = NewAddress();
    const QString name = EndpointName(FMsgHandle);
    // Removes a leftover socket file of the same name so that listen does not fail on it.
    QLocalServer::removeServer(name);
    FServer = new QLocalServer(this);
    // The folder keeps everybody else out. A process serving another user (the elevated
    // helper) opens its socket to that user, who could not connect otherwise.
    FServer->setSocketOptions(user == self ? QLocalServer::UserAccessOption
                                           : QLocalServer::WorldAccessOption);
    // Cleared so that an error left by earlier calls is not reported; when listen sets none, the
    // server's error is mapped to a comparable system error for the message.
    errno = 0;
    if (!FServer->listen(name)) {
        int error = errno;
        if (error == 0) {
            switch (FServer->serverError()) {
            case QAbstractSocket::AddressInUseError:
                error = EADDRINUSE;
                break;
            case QAbstractSocket::SocketAccessError:
                error = EACCES;
                break;
            case QAbstractSocket::SocketResourceError:
                error = ENOBUFS;
                break;
            case QAbstractSocket::HostNotFoundError:
                error = ENOENT;
                break;
            default:
                error = EIO;
                break;
            }
        }
        RaiseError(Format(SEndpointFailed(), SysErrorMessage(error)));
    }
    connect(FServer, &QLocalServer::newConnection, this, [this] { QxGuard([this] { NewConnection(); }); });

    // Messages from processes of another integrity level must reach this endpoint.
    QxWindows::ChangeMessageFilter(static_cast<quintptr>(FMsgHandle), WM_COPYDATA, wmfAllow);
}

// Removes the socket file after closing, so no stale name stays in the folder.
TQxIPC::~TQxIPC()
{
    if (FServer) {
        const QString name = FServer->fullServerName();
        FServer->close();
        if (!name.isEmpty())
            QFile::remove(name);
    }
}

void TQxIPC::SendNotification(const QByteArray& AData)
{
    if (!HasDestination())
        RaiseError(SQxIPCNoTarget());
    SendCopyData(FDestination, FMsgHandle, NotificationID, AData, FSendTimeout);
}

// IDs run from 1 to MaxRequestID and then restart at 1. The state is set before sending;
// HandleMessage switches it to rsResponded when the matching response arrives during
// SendCopyData's wait, so afterwards it tells whether an answer came.
void TQxIPC::SendRequest(const QByteArray& ARequest, QByteArray& AResponse)
{
    FRequestState = rsRequested;
    ++FRequestID;
    if (FRequestID > MaxRequestID)
        FRequestID = 1;
    if (!HasDestination())
        RaiseError(SQxIPCNoTarget());
    SendCopyData(FDestination, FMsgHandle, FRequestID, ARequest, FSendTimeout);
    if (FRequestState != rsResponded)
        RaiseError(SQxIPCNoAnswer());
    AResponse = FResponse;
    FResponse.clear();
    FRequestState = rsIdle;
}

// Returns false for address 0, an oversized payload or no connection within ATimeout (0 or less
// waits without limit); otherwise true only when the acknowledgement byte arrived before the
// timer, a disconnect or an error ended the loop.
bool TQxIPC::SendCopyData(TQxIPCAddress ATarget, TQxIPCAddress ASender, uint32_t AID, const QByteArray& AData,
                          int ATimeout)
{
    if (ATarget == 0 || static_cast<quint64>(AData.size()) > MaxMessageSize)
        return false;
    QLocalSocket socket;
    socket.connectToServer(EndpointName(ATarget));
    if (socket.state() != QLocalSocket::ConnectedState &&
        !socket.waitForConnected(ATimeout > 0 ? ATimeout : -1))
        return false;

    // User input is excluded, but other events run, so messages reaching this process's own
    // endpoint, including a request's response, are handled during the wait.
    QEventLoop loop;
    bool acknowledged = false;
    QByteArray answer;
    auto check = [&] {
        if (socket.bytesAvailable() > 0)
            answer += socket.readAll();
        if (answer.contains(AckByte)) {
            acknowledged = true;
            loop.quit();
        }
    };
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, check);
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        check();
        loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] {
        check();
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    socket.write(EncodeHeader(AID, ASender, static_cast<uint32_t>(AData.size())));
    socket.write(AData);
    socket.flush();
    // The peer already went away while writing: only the bytes buffered so far are searched,
    // without entering the loop.
    if (socket.state() != QLocalSocket::ConnectedState)
        check();
    else {
        if (ATimeout > 0)
            timer.start(ATimeout);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    socket.abort();
    return acknowledged;
}

// Root with a numeric PKEXEC_UID serves that user; any other process, and root without that
// variable, serves its effective user.
uint32_t TQxIPC::EndpointUser()
{
    const uid_t self = ::geteuid();
    if (self == 0) {
        // Started through pkexec: serve the user who asked for the rights.
        bool ok = false;
        const uint invoking = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
        if (ok)
            return invoking;
    }
    return self;
}

// Tried in order: a folder named by the environment, holding a subfolder with the user's number;
// the user's /run/user/<uid> folder when it is a real folder owned by that user; otherwise /tmp
// with the numbered subfolder. Each is made private by PrivateFolder.
QString TQxIPC::EndpointFolder(uint32_t AUser)
{
    const QString chosen = qEnvironmentVariable("OSTRANA_IPC_FOLDER");
    if (!chosen.isEmpty())
        return PrivateFolder(
            QxDirectoryUtils::IncludeTrailingPathDelimiter(QFileInfo(chosen).absoluteFilePath()),
            QStringLiteral("ostrana-") + QString::number(AUser), AUser);
    struct stat st;
    const QByteArray runtime = "/run/user/" + QByteArray::number(AUser);
    // lstat, so a link standing in place of the runtime folder is not taken.
    if (::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == AUser)
        return PrivateFolder(QString::fromLocal8Bit(runtime) + QLatin1Char('/'), QStringLiteral("ostrana"),
                             AUser);
    return PrivateFolder(QStringLiteral("/tmp/"), QStringLiteral("ostrana-") + QString::number(AUser), AUser);
}

// Returns AParent + AName with a trailing delimiter after making or checking that folder; any
// failure raises EQxIPCError naming the folder and its cause.
QString TQxIPC::PrivateFolder(const QString& AParent, const QString& AName, uint32_t AUser)
{
    const QString folder = AParent + AName;
    // A trailing delimiter would make the open follow a link in the parent's place.
    QString parentPath = AParent;
    // Example: "/tmp/" becomes "/tmp"; "/" stays as it is.
    while (parentPath.size() > 1 && parentPath.endsWith(QLatin1Char('/')))
        parentPath.chop(1);
    const QByteArray parentName = QFile::encodeName(parentPath);
    const TDescriptor parent(::open(parentName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (parent.Get() < 0) {
        const int error = errno;
        RaiseFolderError(SFolderUnusable(), parentPath,
                         NotOpenedCause(AT_FDCWD, parentName.constData(), error));
    }
    const QByteArray name = QFile::encodeName(AName);
    // An entry that already exists is not an error; it is opened and checked like a new folder,
    // but never adjusted.
    const bool created = ::mkdirat(parent.Get(), name.constData(), 0700) == 0;
    if (!created && errno != EEXIST)
        RaiseFolderError(SFolderNotMade(), folder, SysErrorMessage(errno));
    // Opened without following a link: a name swapped after the creation is refused, and
    // owner and mode change on what was opened.
    const TDescriptor opened(
        ::openat(parent.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (opened.Get() < 0 || ::fstat(opened.Get(), &st) != 0) {
        const int error = errno;
        RaiseFolderError(SFolderNotPrivate(), folder,
                         NotOpenedCause(parent.Get(), name.constData(), error, AUser));
    }
    // Only a folder this process just made is adjusted: root making it for another user hands it
    // to that user and removes it again when that fails.
    if (created && st.st_uid == ::geteuid()) {
        if (st.st_uid != AUser && ::fchown(opened.Get(), AUser, static_cast<gid_t>(-1)) != 0) {
            const int error = errno;
            ::unlinkat(parent.Get(), name.constData(), AT_REMOVEDIR);
            RaiseFolderError(SFolderNotMade(), folder, SysErrorMessage(error));
        }
        // Sets exactly 0700 whatever the umask left, then reads the state again for the checks
        // below.
        if (::fchmod(opened.Get(), 0700) != 0 || ::fstat(opened.Get(), &st) != 0)
            RaiseFolderError(SFolderNotMade(), folder, SysErrorMessage(errno));
    }
    if (st.st_uid != AUser)
        RaiseFolderError(SFolderNotPrivate(), folder,
                         Format(SFolderOfAnotherUser(), unsigned(st.st_uid), unsigned(AUser)));
    // Example: mode 040755 gives "0755" in the message, and the folder is refused.
    if ((st.st_mode & 077) != 0)
        RaiseFolderError(SFolderNotPrivate(), folder,
                         Format(SFolderOpenToOthers(),
                                QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))));
    return folder + QLatin1Char('/');
}

// Each call checks the folder again; the address in decimal is the socket file's name.
QString TQxIPC::EndpointName(TQxIPCAddress AAddress)
{
    return EndpointFolder(EndpointUser()) + QString::number(AAddress);
}

void TQxIPC::NewConnection()
{
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket* socket = FServer->nextPendingConnection();
        if (!socket)
            break;
        // A refused peer is dropped before anything is read from it.
        if (!PeerAllowed(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<TConnection>();
        connection->Socket = socket;
        connect(socket, &QLocalSocket::readyRead, this,
                [this, connection] { QxGuard([&] { ReadConnection(connection); }); });
        // Deletion on disconnect nulls the connection's QPointer, so a later ReadConnection
        // returns at once.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data may have arrived before readyRead was connected, so it is read right away.
        ReadConnection(connection);
    }
}

// Gathers bytes until a whole header and then the payload it announces are present, hands the
// message to HandleMessage, and only then writes the acknowledgement and disconnects.
void TQxIPC::ReadConnection(const std::shared_ptr<TConnection>& AConnection)
{
    QLocalSocket* socket = AConnection->Socket;
    if (!socket || AConnection->Busy)
        return;
    if (socket->bytesAvailable() > 0)
        AConnection->Buffer += socket->readAll();
    if (AConnection->Buffer.size() < HeaderSize)
        return;
    const char* header = AConnection->Buffer.constData();
    const auto id = qFromLittleEndian<uint32_t>(header);
    const auto sender = qFromLittleEndian<int64_t>(header + 4);
    const auto length = qFromLittleEndian<uint32_t>(header + 12);
    // Dropped without acknowledgement, so the sender's SendCopyData returns false.
    if (length > MaxMessageSize) {
        socket->abort();
        return;
    }
    if (static_cast<quint64>(AConnection->Buffer.size()) < HeaderSize + static_cast<quint64>(length))
        return;
    const QByteArray data = AConnection->Buffer.mid(HeaderSize, length);
    AConnection->Buffer.clear();
    // Set before the handler, whose nested loops may deliver more readyRead signals for this
    // connection.
    AConnection->Busy = true;

    QPointer<TQxIPC> self(this);
    HandleMessage(sender, id, data);
    // The sender waits until the handler has run, whatever its outcome.
    if (AConnection->Socket) {
        // A request's response has already been sent to the requester at this point, so its
        // acknowledgement arrives after the response.
        AConnection->Socket->write(&AckByte, 1);
        AConnection->Socket->flush();
        AConnection->Socket->disconnectFromServer();
    }
    Q_UNUSED(self);
}

// Sorts by ID: a flagged ID is a response, NotificationID goes to OnNotification, any other is a
// request whose answer is sent back with the flag, empty when no handler is set.
void TQxIPC::HandleMessage(TQxIPCAddress ASender, uint32_t AID, const QByteArray& AData)
{
    QPointer<TQxIPC> self(this);
    QxGuard([&] {
        if (AID & ResponseFlag) {
            // Kept only while a request waits and for its own ID; a late response to an earlier,
            // failed request is dropped.
            if (FRequestState == rsRequested && (AID & ~ResponseFlag) == FRequestID) {
                FResponse = AData;
                FRequestState = rsResponded;
            }
        } else if (AID == NotificationID) {
            if (OnNotification)
                OnNotification(this, AData);
        } else {
            QByteArray response;
            if (OnRequest)
                OnRequest(this, AData, response);
            // Sent only while this endpoint still exists after the handler, to the sender address
            // given in the header.
            if (self)
                SendCopyData(ASender, FMsgHandle, AID | ResponseFlag, response, FSendTimeout);
        }
    });
}

// The peer's user ID comes from the kernel for the connected socket; a missing descriptor or a
// failed query refuses the peer.
bool TQxIPC::PeerAllowed(QLocalSocket* ASocket) const
{
    const qintptr descriptor = ASocket->socketDescriptor();
    if (descriptor < 0)
        return false;
#ifdef SO_PEERCRED
    struct ucred credentials;
    socklen_t size = sizeof(credentials);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials))
        return false;
    const uint32_t peer = credentials.uid;
#else
    uid_t peerUid = 0;
    gid_t peerGid = 0;
    if (::getpeereid(static_cast<int>(descriptor), &peerUid, &peerGid) != 0)
        return false;
    const uint32_t peer = peerUid;
#endif
    return FAllowedPeers.contains(peer);
}

void TQxIPC::RaiseError(const QString& AMsg) const
{
    throw EQxIPCError(AMsg, QStringLiteral("TQxIPC"));
}

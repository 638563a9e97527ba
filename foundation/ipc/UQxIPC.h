// Messages between two endpoints, usually in two processes of the program: one-way
// notifications and requests answered synchronously, both carrying bytes.
//
// Each endpoint listens on a local socket in a folder that only the user can open; its
// address is a number that names that socket. A message is delivered to the receiver's
// handler while the sender waits; the receiving side accepts only peers of its own user
// (and the system administrator).
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class TQxIPC;

QX_DECLARE_EXCEPTION(EQxIPCError, EQxException)

// Address of an endpoint; 0 = none.
using TQxIPCAddress = int64_t;

using TQxIPCNotificationEvent = std::function<void(TQxIPC* ASender, const QByteArray& AData)>;
using TQxIPCRequestEvent =
    std::function<void(TQxIPC* ASender, const QByteArray& ARequest, QByteArray& AResponse)>;

enum TQxIPCRequestState
{
    rsIdle,
    rsRequested,
    rsResponded
};

class TQxIPC : public QObject
{
    Q_OBJECT

public:
    // Message IDs: 0 a notification, 1 to 0x7FFFFFFF a request, a request's ID with the
    // top bit set its response.
    static constexpr uint32_t NotificationID = 0;
    static constexpr uint32_t ResponseFlag = 0x80000000u;
    static constexpr uint32_t MaxRequestID = 0x7FFFFFFFu;
    // Largest message accepted; longer ones are refused unread.
    static constexpr uint32_t MaxMessageSize = 64u * 1024u * 1024u;

    explicit TQxIPC(TQxIPCAddress ADestination = 0, QObject* AParent = nullptr);
    ~TQxIPC() override;

    TQxIPCAddress OwnAddress() const { return FMsgHandle; }
    TQxIPCAddress Destination() const { return FDestination; }
    void SetDestination(TQxIPCAddress AValue) { FDestination = AValue; }
    bool HasDestination() const { return FDestination != 0; }

    // Delivers AData to the destination's notification handler and returns when it has
    // run. A destination that does not exist (any more) receives nothing.
    void SendNotification(const QByteArray& AData);
    // Delivers ARequest to the destination's request handler and returns its response.
    // Raises EQxIPCError when there is no destination or no response came.
    void SendRequest(const QByteArray& ARequest, QByteArray& AResponse);

    TQxIPCNotificationEvent OnNotification;
    TQxIPCRequestEvent OnRequest;

    TQxIPCRequestState RequestState() const { return FRequestState; }
    uint32_t RequestID() const { return FRequestID; }
    // Sets the ID of the last request sent (the next request uses the following one).
    void SetRequestID(uint32_t AValue) { FRequestID = AValue; }

    // How long a send waits for the receiver's handler to finish, in milliseconds.
    int SendTimeout() const { return FSendTimeout; }
    void SetSendTimeout(int AValue) { FSendTimeout = AValue; }

    // User IDs whose processes may deliver messages here: this process's user, the user
    // it serves (when it runs elevated for another user) and the administrator.
    const QList<uint32_t>& AllowedPeers() const { return FAllowedPeers; }
    void SetAllowedPeers(const QList<uint32_t>& AValue) { FAllowedPeers = AValue; }

    // Sends one raw message to ATarget (sender address ASender) and waits until the
    // target's handler has run or ATimeout ms have passed; false when the target could not
    // be reached or did not confirm. Events of this thread (other than user input) are
    // processed meanwhile, so a response sent back to this process arrives during the wait.
    static bool SendCopyData(TQxIPCAddress ATarget, TQxIPCAddress ASender, uint32_t AID,
                             const QByteArray& AData, int ATimeout);

    // The user whose folder holds the endpoints: the user this process runs for (the
    // invoking user when it was started elevated through pkexec).
    static uint32_t EndpointUser();
    // The folder of the endpoints of AUser, with delimiter: "ostrana" in the user's runtime
    // folder /run/user/<uid> where that exists, "ostrana-<uid>" in /tmp otherwise; created
    // (mode 0700) when missing. The environment variable OSTRANA_IPC_FOLDER names another
    // folder to hold "ostrana-<uid>" (tests give each test program its own, so that they
    // never meet the user's running program). A folder that is not the user's own and
    // private raises EQxIPCError (see PrivateFolder).
    static QString EndpointFolder(uint32_t AUser);
    // The folder AName in AParent, private to AUser, with delimiter: created (mode 0700,
    // owned by AUser) when missing. Neither AParent itself nor the folder is followed when
    // it is a link; owner and mode change through the opened folder. A folder that is not
    // the user's own and private raises EQxIPCError, whose message names the folder and
    // says why: a link, no folder, another owner, rights for others; so does a parent
    // that cannot be opened, and a folder that cannot be made.
    static QString PrivateFolder(const QString& AParent, const QString& AName, uint32_t AUser);
    // The socket name of an address.
    static QString EndpointName(TQxIPCAddress AAddress);

private:
    struct TConnection;

    void NewConnection();
    void ReadConnection(const std::shared_ptr<TConnection>& AConnection);
    void HandleMessage(TQxIPCAddress ASender, uint32_t AID, const QByteArray& AData);
    bool PeerAllowed(QLocalSocket* ASocket) const;
    [[noreturn]] void RaiseError(const QString& AMsg) const;

    TQxIPCAddress FMsgHandle = 0;
    TQxIPCAddress FDestination = 0;
    TQxIPCRequestState FRequestState = rsIdle;
    uint32_t FRequestID = 0;
    QByteArray FResponse;
    int FSendTimeout = 30000;
    QList<uint32_t> FAllowedPeers;
    QLocalServer* FServer = nullptr;
};

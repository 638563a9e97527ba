/*
 * Tests TQxIPC endpoints. Each instance owns an address backed by a local socket file in a private
 * per-user folder. It sends notifications and blocking requests to a destination address and
 * passes incoming ones to OnNotification and OnRequest. Most tests pair a receiver and a sender in
 * one process and check the outcome right after each send, so these calls are expected to finish
 * delivery before they return. Further tests cover the folder's ownership and permission checks,
 * the environment variable that moves the folder, refusal of other users and oversized frames, and
 * a slow peer in another thread.
 */
#include "UQxIPC.h"
#include "IPCTestSupport.h"
#include "TestSupport.h"
#include "UElevatedInstance.h"
#include "UQxResStrings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Collects what reaches the application exception handler.
class TCapturedExceptions
{
public:
    // Installs a handler that appends the message of each exception it receives to Messages, and
    // keeps the handler it replaced in FPrevious.
    TCapturedExceptions()
    {
        FPrevious = QxSetApplicationExceptionHandler(
            [this](std::exception_ptr AException) { Messages << QxExceptionMessage(AException); });
    }
    // Restores the replaced handler, so capturing ends with the object's scope. Copying is deleted
    // so that two destructors cannot both restore the same handler.
    ~TCapturedExceptions() { QxSetApplicationExceptionHandler(FPrevious); }
    TCapturedExceptions(const TCapturedExceptions&) = delete;
    TCapturedExceptions& operator=(const TCapturedExceptions&) = delete;

    QStringList Messages;

private:
    // The application's handler before this object replaced it; only the destructor uses it.
    TQxExceptionHandler FPrevious;
};

// An address no endpoint listens on.
TQxIPCAddress DeadAddress()
{
    // The endpoint exists only to obtain an address and is destroyed on return, so nothing listens
    // on the result. The tests expect a notification to it to be dropped quietly and a request to
    // it to fail with SQxIPCNoAnswer.
    TQxIPC gone;
    return gone.OwnAddress();
}

} // namespace

// The messages are a short text, an empty array, bytes including zero and 0xff, and a 3 MiB block.
// They must arrive unchanged and in the order they were sent.
TEST(TQxIPC, NotificationsArriveWithTheirBytes)
{
    TQxIPC receiver;
    TQxIPC sender(receiver.OwnAddress());
    std::vector<QByteArray> received;
    // The handler's first argument is the receiving object itself, not the sending one.
    receiver.OnNotification = [&](TQxIPC* ASender, const QByteArray& AData) {
        EXPECT_EQ(ASender, &receiver);
        received.push_back(AData);
    };
    // i * 7 truncated to char gives a pattern that does not repeat every byte; for example, i = 37
    // gives 259, stored as 3. A chunk delivered out of place would therefore change the
    // comparison.
    QByteArray large(3 * 1024 * 1024, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    const QByteArray messages[] = {QByteArray("hello"), QByteArray(), QByteArray("\0\x01\xff", 3), large};
    for (const QByteArray& message : messages)
        sender.SendNotification(message);
    ASSERT_EQ(received.size(), std::size(messages));
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i], messages[i]) << i;
    // After delivery, the receiver's endpoint is a file at the path EndpointName derives from its
    // address.
    EXPECT_TRUE(QFile::exists(TQxIPC::EndpointName(receiver.OwnAddress())));
}

// RequestID starts at 0 and is advanced by each SendRequest, so after n requests it reads n. When
// the answer has arrived, RequestState is back to rsIdle.
TEST(TQxIPC, RequestsAreAnsweredWithIncreasingIDs)
{
    TQxIPC server;
    TQxIPC client(server.OwnAddress());
    server.OnRequest = [](TQxIPC*, const QByteArray& ARequest, QByteArray& AResponse) {
        AResponse = "re:" + ARequest;
    };
    EXPECT_EQ(client.RequestID(), 0u);
    QByteArray response;
    client.SendRequest("one", response);
    EXPECT_EQ(response, QByteArray("re:one"));
    EXPECT_EQ(client.RequestID(), 1u);
    EXPECT_EQ(client.RequestState(), rsIdle);
    client.SendRequest(QByteArray(), response);
    EXPECT_EQ(response, QByteArray("re:"));
    EXPECT_EQ(client.RequestID(), 2u);

    // After the highest request ID the count starts again at 1.
    client.SetRequestID(TQxIPC::MaxRequestID);
    // From MaxRequestID the next ID is 1 rather than 0.
    client.SendRequest("wrap", response);
    EXPECT_EQ(client.RequestID(), 1u);
    EXPECT_EQ(response, QByteArray("re:wrap"));

    // A peer without a request handler answers with nothing.
    server.OnRequest = nullptr;
    // The preset "old" shows that SendRequest empties the response when the peer has no handler,
    // rather than leaving it as it was.
    response = "old";
    client.SendRequest("x", response);
    EXPECT_TRUE(response.isEmpty());
}

TEST(TQxIPC, MissingDestinationsAndSilentPeers)
{
    // Declared first so that it is destroyed last and still captures whatever the server's handler
    // raises.
    TCapturedExceptions captured;
    TQxIPC client;
    QByteArray response;
    EXPECT_QX_THROW_MSG(client.SendNotification("x"), EQxIPCError, SQxIPCNoTarget());
    EXPECT_QX_THROW_MSG(client.SendRequest("x", response), EQxIPCError, SQxIPCNoTarget());
    // The failed request leaves RequestState at rsRequested, not rsIdle.
    EXPECT_EQ(client.RequestState(), rsRequested);

    // An endpoint that is gone: a notification is lost, a request is not answered.
    client.SetDestination(DeadAddress());
    // A notification to an endpoint that no longer exists raises nothing, unlike a request to it.
    client.SendNotification("lost");
    EXPECT_QX_THROW_MSG(client.SendRequest("x", response), EQxIPCError, SQxIPCNoAnswer());

    // A request handler that raises: the exception goes to the application's handler and
    // the sender gets no answer.
    TQxIPC server;
    server.OnRequest = [](TQxIPC*, const QByteArray&, QByteArray&) {
        throw EQxIPCError(QStringLiteral("handler failed"), QStringLiteral("test"));
    };
    client.SetDestination(server.OwnAddress());
    EXPECT_QX_THROW_MSG(client.SendRequest("x", response), EQxIPCError, SQxIPCNoAnswer());
    // The handler's exception is reported exactly once, and with its own message.
    EXPECT_EQ(captured.Messages, QStringList{"handler failed"});
}

// Responses whose IDs do not match the outstanding request must not end the wait. With the second
// request outstanding at ID 2, the handler injects responses with IDs 1 and 3, and the client
// still waits for the one carrying 2.
TEST(TQxIPC, StaleResponsesAreIgnored)
{
    TQxIPC server;
    TQxIPC client(server.OwnAddress());
    server.OnRequest = [&](TQxIPC*, const QByteArray&, QByteArray& AResponse) {
        // Read while the client is blocked in SendRequest, so this is already the ID of the
        // request being served.
        const uint32_t current = client.RequestID();
        // A response to an earlier request and one to a request never sent.
        EXPECT_TRUE(TQxIPC::SendCopyData(client.OwnAddress(), server.OwnAddress(),
                                         (current - 1) | TQxIPC::ResponseFlag, "stale", 60000));
        EXPECT_TRUE(TQxIPC::SendCopyData(client.OwnAddress(), server.OwnAddress(),
                                         (current + 1) | TQxIPC::ResponseFlag, "future", 60000));
        // Neither injected response completed the client's request.
        EXPECT_EQ(client.RequestState(), rsRequested);
        AResponse = "fresh";
    };
    QByteArray response;
    client.SendRequest("a", response);
    client.SendRequest("b", response);
    EXPECT_EQ(response, QByteArray("fresh"));

    // A response while no request is outstanding changes nothing.
    EXPECT_TRUE(TQxIPC::SendCopyData(client.OwnAddress(), server.OwnAddress(), 2 | TQxIPC::ResponseFlag,
                                     "late", 60000));
    EXPECT_EQ(client.RequestState(), rsIdle);
}

// A server accepts only the user IDs passed to SetAllowedPeers. Requests and notifications from
// anyone else are dropped before any handler runs.
TEST(TQxIPC, PeersOfOtherUsersAreRefused)
{
    TQxIPC server;
    int calls = 0;
    server.OnRequest = [&](TQxIPC*, const QByteArray&, QByteArray& AResponse) {
        ++calls;
        AResponse = "secret";
    };
    server.OnNotification = [&](TQxIPC*, const QByteArray&) { ++calls; };
    // This process is a foreign peer for a server that admits another user only.
    const uint32_t other = ::geteuid() == 12345 ? 12346 : 12345;
    server.SetAllowedPeers({other});
    TQxIPC client(server.OwnAddress());
    // A short timeout makes the refused request fail quickly instead of waiting the default time.
    client.SetSendTimeout(2000);
    QByteArray response;
    EXPECT_QX_THROW_MSG(client.SendRequest("x", response), EQxIPCError, SQxIPCNoAnswer());
    client.SendNotification("x");
    // Neither handler ran for the refused request or the refused notification.
    EXPECT_EQ(calls, 0);

    // Admitting this process's own user ID makes the same client succeed, so the earlier refusal
    // came from the peer list alone.
    server.SetAllowedPeers({static_cast<uint32_t>(::geteuid())});
    client.SetSendTimeout(60000);
    client.SendRequest("x", response);
    EXPECT_EQ(response, QByteArray("secret"));
}

// The endpoint folder must be a real directory owned by the effective user, with no group or other
// permission bits (mode & 077 == 0).
TEST(TQxIPC, EndpointFolderIsPrivate)
{
    TQxIPC endpoint;
    const QString folder = TQxIPC::EndpointFolder(TQxIPC::EndpointUser());
    const QByteArray name = QFile::encodeName(folder);
    struct stat st;
    ASSERT_EQ(::lstat(name.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(TQxIPC::EndpointName(endpoint.OwnAddress()).startsWith(folder));

    // A folder others may open is not used.
    ASSERT_EQ(::chmod(name.constData(), 0755), 0);
    // With mode 0755 the folder is refused both by EndpointFolder and by constructing an endpoint.
    EXPECT_THROW(TQxIPC::EndpointFolder(TQxIPC::EndpointUser()), EQxIPCError);
    EXPECT_THROW(TQxIPC another, EQxIPCError);
    // Restores 0700 so that later tests in the same process can create endpoints again.
    ASSERT_EQ(::chmod(name.constData(), 0700), 0);
}

TEST(TQxIPC, TestProgramsKeepOutOfTheUsersMessageFolder)
{
    // The user's running program and every other test program use the user's folder; a
    // test that opens its folder to others, fills or removes it must not meet theirs.
    const uint32_t user = TQxIPC::EndpointUser();
    // UsersMessageFolders and SameFolder come from the test support. The test's folder must differ
    // from every folder they list.
    const QString folder = TQxIPC::EndpointFolder(user);
    for (const QString& shared : UsersMessageFolders(user))
        EXPECT_FALSE(SameFolder(folder, shared))
            << folder.toStdString() << " is the user's " << shared.toStdString();
    TQxIPC endpoint;
    EXPECT_TRUE(TQxIPC::EndpointName(endpoint.OwnAddress()).startsWith(folder));
}

TEST(TQxIPC, TheEnvironmentNamesTheFolderOfTheEndpointsWhichMustBePrivate)
{
    // The variable is saved and restored through a scope guard, so failed assertions do not leave
    // it changed for later tests.
    const QByteArray saved = qgetenv("OSTRANA_IPC_FOLDER");
    const auto restore = qScopeGuard([&] { qputenv("OSTRANA_IPC_FOLDER", saved); });
    const uint32_t user = TQxIPC::EndpointUser();
    // EndpointFolder places "ostrana-<uid>/" under the directory the variable names, ending with a
    // slash.
    const QString name = "ostrana-" + QString::number(user);
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString chosen = parent.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(chosen));
    // A symbolic link to chosen; the "named through a link" case uses it as the variable's value.
    const QByteArray linked = QFile::encodeName(parent.path() + "/linked");
    ASSERT_EQ(::symlink(QFile::encodeName(chosen).constData(), linked.constData()), 0);

    // Made on first use, private; the endpoints live in it.
    qputenv("OSTRANA_IPC_FOLDER", QFile::encodeName(chosen));
    EXPECT_EQ(TQxIPC::EndpointFolder(user), chosen + "/" + name + "/");
    {
        TQxIPC receiver;
        TQxIPC sender(receiver.OwnAddress());
        int received = 0;
        receiver.OnNotification = [&](TQxIPC*, const QByteArray&) { ++received; };
        sender.SendNotification("x");
        EXPECT_EQ(received, 1);
        // The endpoint file inside the folder is named by the receiver's address written in
        // decimal.
        EXPECT_TRUE(QFile::exists(chosen + "/" + name + "/" + QString::number(receiver.OwnAddress())));
    }
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(chosen + "/" + name).constData(), &st), 0);
    // The folder was created with exactly 0700, owned by the user.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, user);

    // What the folder's checks refuse in the system's place, they refuse here, and leave
    // as they found it: a folder others may open, a link in the folder's place or in the
    // named folder's, a file, another user's folder. The message names the folder and says
    // why.
    const QByteArray folder = QFile::encodeName(chosen + "/" + name);
    const QByteArray elsewhere = QFile::encodeName(parent.path() + "/elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.constData(), 0700), 0);
    const QString notPrivate =
        "Der Ordner \"" + chosen + "/" + name + "\" für Nachrichten zwischen Prozessen ist nicht geschützt. ";
    const QString unusable = "\" für Nachrichten zwischen Prozessen kann nicht verwendet werden. ";
    struct Case
    {
        const char* what;
        std::function<bool()> arrange;
        QString variable;
        QString message;
        // Cases that hand the folder to another user need root; all other cases run for any user.
        bool needsRoot = false;
    };
    // In the first four cases the variable names chosen and something unsuitable occupies the
    // folder's place. In the last two the folder under chosen is a valid private directory, and
    // the variable itself names a link or a missing path.
    const Case cases[] = {
        {"opened to the group",
         [&] { return ::mkdir(folder.constData(), 0700) == 0 && ::chmod(folder.constData(), 0750) == 0; },
         chosen, notPrivate + "Andere Benutzer haben Zugriff darauf (Zugriffsrechte 0750 statt 0700)."},
        {"a link to a private folder",
         [&] { return ::symlink(elsewhere.constData(), folder.constData()) == 0; }, chosen,
         notPrivate + "Er ist eine symbolische Verknüpfung."},
        {"a file",
         [&] {
             const int fd = ::open(folder.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             return fd >= 0 && ::close(fd) == 0;
         },
         chosen, notPrivate + "Er ist kein Verzeichnis."},
        {"another user's",
         [&] {
             return ::mkdir(folder.constData(), 0700) == 0 && ::chown(folder.constData(), user + 1, -1) == 0;
         },
         chosen,
         notPrivate + "Er gehört einem anderen Benutzer (Benutzerkennung " + QString::number(user + 1) +
             " statt " + QString::number(user) + ").",
         true},
        {"named through a link", [&] { return ::mkdir(folder.constData(), 0700) == 0; },
         QFile::decodeName(linked),
         "Der Ordner \"" + QFile::decodeName(linked) + unusable + "Er ist eine symbolische Verknüpfung."},
        {"named but missing", [&] { return ::mkdir(folder.constData(), 0700) == 0; },
         parent.path() + "/missing",
         "Der Ordner \"" + parent.path() + "/missing" + unusable +
             "Die Datei oder das Verzeichnis ist nicht vorhanden."},
    };
    // For each case, clear whatever is at the folder path, arrange the case, and record its lstat.
    // Then check the exact message, and finally confirm that mode, inode and owner are unchanged,
    // so the check neither repaired nor replaced anything.
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue; // giving a folder to another user needs administrator rights
        SCOPED_TRACE(c.what);
        // rmdir removes a directory; if it fails, unlink removes a file or link left by the
        // previous case.
        if (::rmdir(folder.constData()) != 0)
            ::unlink(folder.constData());
        ASSERT_TRUE(c.arrange()) << c.what;
        struct stat arranged;
        ASSERT_EQ(::lstat(folder.constData(), &arranged), 0) << c.what;
        qputenv("OSTRANA_IPC_FOLDER", QFile::encodeName(c.variable));
        EXPECT_QX_THROW_MSG(TQxIPC::EndpointFolder(user), EQxIPCError, c.message);
        // Constructing an endpoint must fail in the same way as the direct folder check.
        EXPECT_THROW(TQxIPC endpoint, Exception) << c.what;
        ASSERT_EQ(::lstat(folder.constData(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode, arranged.st_mode) << c.what;
        EXPECT_EQ(st.st_ino, arranged.st_ino) << c.what;
        EXPECT_EQ(st.st_uid, arranged.st_uid) << c.what;
    }
}

// Another user's private folder in the message folder's place is one that the user cannot
// even open; its message says whose it is all the same. Checked by a user without
// administrator rights, in a child process.
TEST(TQxIPC, AFolderOfAnotherUserThatTheUserCannotOpenSaysWhoseItIs)
{
    // Root builds a folder owned by other. A forked child that has become self then checks it and
    // sends back the exception message through a pipe. The message must name the owner even for
    // mode 0700, which the child cannot open.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs administrator rights";
    constexpr uid_t self = 61521;
    constexpr uid_t other = 61522;
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // The temporary directory's default mode would stop the unprivileged child from reaching the
    // folder inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(parent.path()).constData(), 0755), 0);
    const QString name = "ostrana-" + QString::number(self);
    const QByteArray folder = QFile::encodeName(parent.path() + "/" + name);
    for (const mode_t mode : {0700, 0750, 0755}) {
        SCOPED_TRACE(mode);
        ::rmdir(folder.constData());
        ASSERT_EQ(::mkdir(folder.constData(), mode), 0);
        ASSERT_EQ(::chmod(folder.constData(), mode), 0);
        ASSERT_EQ(::chown(folder.constData(), other, other), 0);
        int channel[2];
        // O_CLOEXEC keeps the pipe from leaking into any program started with exec.
        ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            QByteArray message = "no error";
            // Supplementary groups and the group ID must be dropped while still root; after setuid
            // the process may no longer change them.
            if (::setgroups(0, nullptr) != 0 || ::setgid(self) != 0 || ::setuid(self) != 0) {
                message = "the user could not be changed";
            } else {
                try {
                    TQxIPC::PrivateFolder(parent.path() + "/", name, self);
                } catch (const Exception& e) {
                    message = e.Message().toUtf8();
                } catch (...) {
                    message = "unexpected exception";
                }
            }
            (void)!::write(channel[1], message.constData(), size_t(message.size()));
            ::_exit(0);
        }
        ::close(channel[1]);
        QByteArray message;
        char buffer[1024];
        // Reads until end of file, retrying after EINTR and stopping on any other error.
        for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            message.append(buffer, got);
        }
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(QString::fromUtf8(message),
                  "Der Ordner \"" + parent.path() + "/" + name +
                      "\" für Nachrichten zwischen Prozessen ist nicht geschützt. Er gehört einem anderen "
                      "Benutzer (Benutzerkennung " +
                      QString::number(other) + " statt " + QString::number(self) + ").");
    }
}

// As root, endpoint and temporary folders are made for user other while a thread swaps each new
// folder for a link to victim, a root-owned 0755 directory. Victim's owner and mode must never
// change, meaning ownership and mode were never applied through the link.
TEST(TQxIPC, FoldersAreMadeWithoutFollowingASwappedLink)
{
    // Run with administrator rights for another user, as the elevated helper does, while a
    // second thread swaps the folder's name for a link to a folder that is not the user's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs administrator rights";
    constexpr uint32_t other = 65534;
    // With PKEXEC_UID set, EndpointUser returns other, which the assertion below checks.
    qputenv("PKEXEC_UID", QByteArray::number(other));
    QString endpoint = TQxIPC::EndpointFolder(other);
    // Unsets the variable and deletes other's endpoint folder, even when an assertion returns
    // early.
    const auto restore = qScopeGuard([&] {
        qunsetenv("PKEXEC_UID");
        QDir(endpoint).removeRecursively();
    });
    ASSERT_EQ(TQxIPC::EndpointUser(), other);
    QTemporaryDir victimParent;
    ASSERT_TRUE(victimParent.isValid());
    const QByteArray victim = QFile::encodeName(victimParent.path() + "/fremd");
    ASSERT_EQ(::mkdir(victim.constData(), 0755), 0);
    struct stat before;
    ASSERT_EQ(::lstat(victim.constData(), &before), 0);

    const QString files = TElevatedInstance::TemporaryFolder();
    struct Case
    {
        QString folder;
        std::function<void()> make;
    };
    // chopped(1) drops the trailing slash, so the path names the folder itself rather than
    // something inside it.
    const Case cases[] = {{files.chopped(1), [] { TElevatedInstance::TemporaryFolder(); }},
                          {endpoint.chopped(1), [] { TQxIPC::EndpointFolder(other); }}};
    for (const Case& c : cases) {
        const QByteArray folder = QFile::encodeName(c.folder);
        if (::rmdir(folder.constData()) != 0)
            ::unlink(folder.constData());
        // The swapper exchanges the folder for a link the moment it appears.
        const QByteArray staging = folder + ".link";
        ::unlink(staging.constData());
        ASSERT_EQ(::symlink(victim.constData(), staging.constData()), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        {
            // renameat2 with RENAME_EXCHANGE atomically swaps the staging link with the folder as
            // soon as the folder exists. The directory then sits under the staging name; it is
            // removed and a fresh link is prepared for the next swap.
            std::thread swapper([&] {
                while (!stop)
                    if (::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, folder.constData(),
                                    RENAME_EXCHANGE) == 0) {
                        ++swaps;
                        ::rmdir(staging.constData());
                        [[maybe_unused]] const int linked =
                            ::symlink(victim.constData(), staging.constData());
                    }
            });
            // Stops and joins the swapper on every exit from this block, including failed ASSERTs;
            // destroying a thread that can still be joined would terminate the process.
            const auto joined = qScopeGuard([&] {
                stop = true;
                swapper.join();
            });
            // On a loaded machine the swapper may miss the folder for many attempts: go on
            // until it has swapped at least once, with a wide bound against a hang.
            QElapsedTimer timer;
            timer.start();
            // At least 1500 attempts. If no swap has happened yet, the loop continues until 120 s
            // have passed.
            for (int attempt = 0; attempt < 1500 || (swaps == 0 && timer.elapsed() < 120000); ++attempt) {
                try {
                    // An exception is the expected outcome whenever the folder check notices the
                    // link.
                    c.make();
                } catch (const Exception&) {
                }
                struct stat now;
                ASSERT_EQ(::lstat(victim.constData(), &now), 0);
                ASSERT_EQ(now.st_uid, before.st_uid) << folder.constData() << ", attempt " << attempt;
                ASSERT_EQ(now.st_mode, before.st_mode) << folder.constData() << ", attempt " << attempt;
                // Clears the folder or link so that the next attempt must create the folder again.
                if (::rmdir(folder.constData()) != 0)
                    ::unlink(folder.constData());
            }
        }
        EXPECT_GT(swaps, 0);
        ::unlink(staging.constData());
        ::rmdir(staging.constData());
    }
}

// A hand-made frame announcing MaxMessageSize + 1 bytes must make the server drop the connection
// before reading any payload. No handler may run.
TEST(TQxIPC, OversizedMessagesAreRefusedUnread)
{
    TQxIPC server;
    int calls = 0;
    server.OnNotification = [&](TQxIPC*, const QByteArray&) { ++calls; };
    QLocalSocket socket;
    socket.connectToServer(TQxIPC::EndpointName(server.OwnAddress()));
    ASSERT_TRUE(socket.waitForConnected(60000));
    // Sixteen little-endian header bytes: a 32-bit zero, a 64-bit zero and the 32-bit payload
    // length at offset 12.
    QByteArray header(16, '\0');
    qToLittleEndian<uint32_t>(0, header.data());
    qToLittleEndian<int64_t>(0, header.data() + 4);
    qToLittleEndian<uint32_t>(TQxIPC::MaxMessageSize + 1, header.data() + 12);
    socket.write(header);
    socket.flush();
    QElapsedTimer timer;
    timer.start();
    // Event processing lets the socket see the server's disconnect. The loop gives up after 60 s.
    while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_NE(socket.state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(calls, 0);
}

// A server in a worker thread holds its answer back. The client must give up after its own 100 ms
// timeout, and the answer that arrives later must not be taken as the answer to the next request.
TEST(TQxIPC, ASlowPeerDoesNotBlockTheSenderBeyondItsTimeout)
{
    TQxIPCAddress address = 0;
    TQxIPC* server = nullptr;
    QSemaphore answerReleased;
    QThread worker;
    worker.start();
    // The slow peer lives in the worker thread, where its handler runs.
    QObject context;
    // Moving context to the worker makes each BlockingQueuedConnection lambda run in the worker,
    // with this thread waiting. Server is therefore created, used and deleted in the worker, and
    // address is set before the client is built.
    context.moveToThread(&worker);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server = new TQxIPC();
            // Limits how long the server's late answer can block the worker once the client has
            // stopped listening.
            server->SetSendTimeout(200);
            // The answer is held back until the sender has given up (or, should it never
            // give up, long after its time-out).
            server->OnRequest = [&](TQxIPC*, const QByteArray&, QByteArray& AResponse) {
                // Waits up to 30 s, or until the client's timeout has passed and the semaphore is
                // released below.
                answerReleased.tryAcquire(1, 30000);
                AResponse = "late";
            };
            address = server->OwnAddress();
        },
        Qt::BlockingQueuedConnection);

    TQxIPC client(address);
    client.SetSendTimeout(100);
    QElapsedTimer timer;
    timer.start();
    QByteArray response;
    EXPECT_QX_THROW_MSG(client.SendRequest("x", response), EQxIPCError, SQxIPCNoAnswer());
    EXPECT_LT(timer.elapsed(), 20000); // wide: the time-out is 100 ms, the answer comes after 30 s
    // Lets the held-back answer go out. Its ID is the first request's, so it cannot complete
    // request "y".
    answerReleased.release();

    // The late response of the first request does not answer the next one.
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server->OnRequest = [](TQxIPC*, const QByteArray&, QByteArray& AResponse) { AResponse = "now"; };
            server->SetSendTimeout(60000);
        },
        Qt::BlockingQueuedConnection);
    client.SetSendTimeout(60000);
    client.SendRequest("y", response);
    EXPECT_EQ(response, QByteArray("now"));

    // The server was created in the worker, so it is also deleted there before the thread stops.
    QMetaObject::invokeMethod(
        &context, [&] { delete server; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

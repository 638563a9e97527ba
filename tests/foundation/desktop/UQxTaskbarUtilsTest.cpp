/*
 * Tests the taskbar progress helper over D-Bus. With a bus address that cannot be reached,
 * TQxTaskbar must report itself unusable and must accept progress calls quietly. With a private
 * dbus-daemon, a listener on one named connection receives the Update signals that a TQxTaskbar on
 * another connection emits. Each call must yield exactly one signal at the helper's object path,
 * carrying its app URI and a property map. TPrivateBus owns the daemon process and every
 * connection it hands out, and disconnects them before it kills the daemon.
 */
#include "UQxTaskbarUtils.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace {

// Receives the launcher-entry signals of a private bus.
class TLauncherListener : public QObject
{
    Q_OBJECT

public:
    // Filled by the Update slot as signals arrive; the test clears it before each case and polls
    // it through the event loop.
    QList<QDBusMessage> Messages;

public slots:
    void Update(const QDBusMessage& AMessage) { Messages.append(AMessage); }
};

// A private message bus for one test.
class TPrivateBus
{
public:
    TPrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // Its socket goes into the test program's temporary folder.
        FDaemon.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                               "--address=unix:dir=" + QDir::tempPath()});
        if (!FDaemon.waitForStarted(60000))
            return;
        // Waits for the first whole line, which --print-address=1 writes to standard output; if
        // none comes, FAddress stays empty and IsRunning reports false.
        while (!FDaemon.canReadLine() && FDaemon.waitForReadyRead(60000)) {
        }
        FAddress = QString::fromUtf8(FDaemon.readLine().trimmed());
    }
    ~TPrivateBus()
    {
        // Connections are dropped before the daemon is killed, so no named connection outlives its
        // bus.
        for (const QString& name : FNames)
            QDBusConnection::disconnectFromBus(name);
        FDaemon.kill();
        FDaemon.waitForFinished(5000);
    }
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    bool IsRunning() const { return !FAddress.isEmpty(); }
    QDBusConnection Connect(const QString& AName)
    {
        // The name is kept so the destructor can disconnect it.
        FNames << AName;
        return QDBusConnection::connectToBus(FAddress, AName);
    }

private:
    QProcess FDaemon;
    QString FAddress;
    QStringList FNames;
};

} // namespace

TEST(TQxTaskbar, WithoutABusNothingHappens)
{
    // The socket path does not exist, so the connection never comes up; the calls below must
    // neither throw nor block.
    QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrana-bus"),
                                                        QStringLiteral("ostrana-no-bus"));
    {
        TQxTaskbar taskbar(bus);
        EXPECT_FALSE(taskbar.IsUsable());
        taskbar.SetProgressValue(0, 1, 2);
        taskbar.SetProgressState(0, tpsError);
    }
    // Removes the named connection so that no later code can pick it up by this name.
    QDBusConnection::disconnectFromBus(QStringLiteral("ostrana-no-bus"));
}

TEST(TQxTaskbar, ProgressGoesOutAsLauncherEntryUpdates)
{
    TPrivateBus bus;
    ASSERT_TRUE(bus.IsRunning()) << "dbus-daemon is needed for this test";
    QDBusConnection listenerBus = bus.Connect("ostrana-listener");
    TLauncherListener listener;
    // An empty service and path match any sender, so signals from the taskbar's separate
    // connection reach the listener.
    ASSERT_TRUE(listenerBus.connect(QString(), QString(), TQxTaskbar::Interface(), "Update", &listener,
                                    SLOT(Update(QDBusMessage))));
    TQxTaskbar taskbar(bus.Connect("ostrana-taskbar"));
    ASSERT_TRUE(taskbar.IsUsable());

    struct Case
    {
        std::function<void()> action;
        std::optional<double> progress;
        bool visible;
        std::optional<bool> urgent;
    };
    // Worked values: 3 of 4 gives 0.75, and 9 of 4 is held at 1.0. A maximum of 0 gives 0.0. State
    // changes carry no progress key. Only tpsError sets urgent true, and tpsNone hides the bar.
    const Case cases[] = {
        {[&] { taskbar.SetProgressValue(0, 3, 4); }, 0.75, true, {}},
        {[&] { taskbar.SetProgressValue(0, 9, 4); }, 1.0, true, {}},
        {[&] { taskbar.SetProgressValue(0, 5, 0); }, 0.0, true, {}},
        {[&] { taskbar.SetProgressState(0, tpsNone); }, {}, false, false},
        {[&] { taskbar.SetProgressState(0, tpsIndeterminate); }, {}, true, false},
        {[&] { taskbar.SetProgressState(0, tpsNormal); }, {}, true, false},
        {[&] { taskbar.SetProgressState(0, tpsError); }, {}, true, true},
        {[&] { taskbar.SetProgressState(0, tpsPaused); }, {}, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        listener.Messages.clear();
        c.action();
        QElapsedTimer timer;
        timer.start();
        // Signals arrive asynchronously on the listener's connection, so events are pumped until
        // one arrives or 60 seconds pass; after that, exactly one must have arrived.
        while (listener.Messages.isEmpty() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(listener.Messages.size(), 1) << "case " << index;
        const QDBusMessage& message = listener.Messages.first();
        EXPECT_EQ(message.path(), TQxTaskbar::ObjectPath());
        ASSERT_EQ(message.arguments().size(), 2);
        EXPECT_EQ(message.arguments().at(0).toString(), taskbar.AppURI());
        // The map arrives as a QDBusArgument and needs qdbus_cast before its keys can be read.
        const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().at(1));
        EXPECT_EQ(properties.value("progress-visible").toBool(), c.visible) << "case " << index;
        EXPECT_EQ(properties.contains("progress"), c.progress.has_value()) << "case " << index;
        if (c.progress) {
            EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), *c.progress) << "case " << index;
        }
        EXPECT_EQ(properties.contains("urgent"), c.urgent.has_value()) << "case " << index;
        if (c.urgent) {
            EXPECT_EQ(properties.value("urgent").toBool(), *c.urgent) << "case " << index;
        }
        ++index;
    }
}

#include "UQxTaskbarUtilsTest.moc"

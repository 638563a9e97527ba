// Progress on the program's launcher icon: the desktop's launcher-entry signal on the
// session bus. Without a session bus the operations do nothing.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <memory>

// Mapped in this order to the taskbar flags 0, 1, 2, 4, 8.
enum TQxTaskBarProgressState
{
    tpsNone,
    tpsIndeterminate,
    tpsNormal,
    tpsError,
    tpsPaused
};

class TQxTaskbar
{
public:
    // Uses the session bus.
    TQxTaskbar();
    // Uses the given bus connection (tests pass a private bus).
    explicit TQxTaskbar(const QDBusConnection& ABus);
    virtual ~TQxTaskbar();
    TQxTaskbar(const TQxTaskbar&) = delete;
    TQxTaskbar& operator=(const TQxTaskbar&) = delete;

    // True when a bus is there to carry the progress.
    bool IsUsable() const;
    // Shows ACurrent of AMax. The desktop shows progress per program, so AHandle (the
    // window) only says whose progress it is.
    void SetProgressValue(quintptr AHandle, uint64_t ACurrent, uint64_t AMax);
    void SetProgressState(quintptr AHandle, TQxTaskBarProgressState AState);

    // The launcher entry the signal names: "application://" + the desktop file name.
    QString AppURI() const;
    // Object path the signal is sent from.
    static QString ObjectPath() { return QStringLiteral("/org/ostrana/LauncherEntry"); }
    static QString Interface() { return QStringLiteral("com.canonical.Unity.LauncherEntry"); }

private:
    void Send(const QVariantMap& AProperties);

    std::unique_ptr<QDBusConnection> FInterface;
};

// The one instance of the process, created on first use.
TQxTaskbar& QxTaskbar();

#include "UQxTaskbarUtils.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

TQxTaskbar::TQxTaskbar() : TQxTaskbar(QDBusConnection::sessionBus()) {}

TQxTaskbar::TQxTaskbar(const QDBusConnection& ABus)
{
    // A missing bus leaves the interface empty; the operations then do nothing.
    if (ABus.isConnected())
        FInterface = std::make_unique<QDBusConnection>(ABus);
}

TQxTaskbar::~TQxTaskbar() = default;

bool TQxTaskbar::IsUsable() const
{
    return FInterface && FInterface->isConnected();
}

QString TQxTaskbar::AppURI() const
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        name = QStringLiteral("ostrana");
    if (!name.endsWith(QLatin1String(".desktop")))
        name += QLatin1String(".desktop");
    return QStringLiteral("application://") + name;
}

void TQxTaskbar::SetProgressValue(quintptr, uint64_t ACurrent, uint64_t AMax)
{
    if (!IsUsable())
        return;
    double progress = 0;
    if (AMax > 0)
        progress = ACurrent >= AMax ? 1.0 : static_cast<double>(ACurrent) / static_cast<double>(AMax);
    Send({{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), true}});
}

void TQxTaskbar::SetProgressState(quintptr, TQxTaskBarProgressState AState)
{
    if (!IsUsable())
        return;
    // The launcher entry knows a visible or hidden bar and an attention mark; an
    // indeterminate or paused bar stays visible as it is.
    Send({{QStringLiteral("progress-visible"), AState != tpsNone},
          {QStringLiteral("urgent"), AState == tpsError}});
}

void TQxTaskbar::Send(const QVariantMap& AProperties)
{
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath(), Interface(), QStringLiteral("Update"));
    signal << AppURI() << AProperties;
    FInterface->send(signal);
}

namespace {

TQxTaskbar*& TaskbarInstance()
{
    static TQxTaskbar* instance = nullptr;
    return instance;
}

void FreeTaskbar()
{
    delete TaskbarInstance();
    TaskbarInstance() = nullptr;
}

} // namespace

TQxTaskbar& QxTaskbar()
{
    TQxTaskbar*& instance = TaskbarInstance();
    if (!instance) {
        instance = new TQxTaskbar();
        // Freed with the application object, while the bus is still there.
        qAddPostRoutine(FreeTaskbar);
    }
    return *instance;
}

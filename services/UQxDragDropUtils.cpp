#include "UQxDragDropUtils.h"

#include "UQxExceptions.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QWidget>

#include <sys/stat.h>

namespace {

bool CarriesLocalFiles(const QMimeData* AData)
{
    if (!AData || !AData->hasUrls())
        return false;
    for (const QUrl& url : AData->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

// The kind of the entry that the local address AUrl names: its status taken by the bytes
// that the address carries. Its text (toLocalFile) holds U+FFFD where those bytes are no
// UTF-8, and names another entry or none; such a name is reported under its text all the
// same, so that its opening says why it cannot be opened instead of nothing happening.
bool StatOfDropped(const QUrl& AUrl, const QString& AName, struct stat& AStatus)
{
    QByteArray path = QFile::encodeName(AName);
    if (AUrl.host().isEmpty()) {
        const QByteArray carried = QByteArray::fromPercentEncoding(AUrl.path(QUrl::FullyEncoded).toLatin1());
        if (!carried.isEmpty())
            path = carried;
    }
    return ::stat(path.constData(), &AStatus) == 0;
}

} // namespace

TQxDragDropTarget::TQxDragDropTarget(QObject* AOwner) : QObject(AOwner) {}

TQxDragDropTarget::~TQxDragDropTarget()
{
    SetTarget(nullptr);
}

void TQxDragDropTarget::SetTarget(QWidget* AValue)
{
    if (AValue == FTarget)
        return;
    if (QWidget* old = FTarget) {
        disconnect(old, &QObject::destroyed, this, nullptr);
        old->removeEventFilter(this);
        old->setAcceptDrops(FTargetAcceptedDrops);
    }
    FTarget = AValue;
    if (AValue) {
        connect(AValue, &QObject::destroyed, this, [this] { FTarget = nullptr; });
        FTargetAcceptedDrops = AValue->acceptDrops();
        AValue->installEventFilter(this);
        AValue->setAcceptDrops(true);
    }
}

void TQxDragDropTarget::HandleDrop(const QList<QUrl>& AUrls)
{
    QStringList files;
    QStringList dirs;
    for (const QUrl& url : AUrls) {
        if (!url.isLocalFile())
            continue;
        const QString name = url.toLocalFile();
        struct stat st;
        if (!StatOfDropped(url, name, st))
            continue;
        if (FOptions.testFlag(toAcceptFiles) && S_ISREG(st.st_mode))
            files << name;
        else if (FOptions.testFlag(toAcceptDirs) && S_ISDIR(st.st_mode))
            dirs << name;
    }
    if ((FOptions.testFlag(toNotifyAlways) || !files.isEmpty() || !dirs.isEmpty()) && OnDropped)
        OnDropped(this, files, dirs);
}

bool TQxDragDropTarget::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched != FTarget)
        return QObject::eventFilter(AWatched, AEvent);
    switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* event = static_cast<QDragMoveEvent*>(AEvent);
        if (!CarriesLocalFiles(event->mimeData()))
            return false;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* event = static_cast<QDropEvent*>(AEvent);
        if (!CarriesLocalFiles(event->mimeData()))
            return false;
        const QList<QUrl> urls = event->mimeData()->urls();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        QxGuard([&] { HandleDrop(urls); });
        return !FOptions.testFlag(toInheritMsg);
    }
    default:
        return false;
    }
}

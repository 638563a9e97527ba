// File drop target: makes a widget accept files and folders dragged from the desktop's
// file manager and reports them as two lists. Only local files count: dropped addresses
// that are no local file are ignored.
#pragma once

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

enum TQxDragDropTargetOption
{
    toAcceptFiles = 0x1,  // report dropped files
    toAcceptDirs = 0x2,   // report dropped folders
    toNotifyAlways = 0x4, // report even when nothing was accepted
    toInheritMsg = 0x8    // hand the drop on to the target's own handling as well
};
Q_DECLARE_FLAGS(TQxDragDropTargetOptions, TQxDragDropTargetOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxDragDropTargetOptions)

class TQxDragDropTarget;
using TQxDroppedEvent =
    std::function<void(TQxDragDropTarget* ASender, const QStringList& AFiles, const QStringList& ADirs)>;

// Watches its target through an event filter: drags that carry local files are accepted,
// and a drop is reported through OnDropped.
class TQxDragDropTarget : public QObject
{
    Q_OBJECT
public:
    // Options: [toAcceptFiles].
    explicit TQxDragDropTarget(QObject* AOwner = nullptr);
    // Lets go of the target first.
    ~TQxDragDropTarget() override;

    // The widget that accepts the drops; nullptr: none. A previous target gets its own
    // drop acceptance back; a destroyed target leaves the drop target by itself.
    QWidget* Target() const { return FTarget; }
    virtual void SetTarget(QWidget* AValue);
    TQxDragDropTargetOptions Options() const { return FOptions; }
    void SetOptions(TQxDragDropTargetOptions AValue) { FOptions = AValue; }

    // Handles the dropped addresses in order: with toAcceptFiles an existing local file
    // goes into the file list, otherwise with toAcceptDirs an existing local folder into
    // the folder list, anything else is ignored. OnDropped fires when either list has
    // names or with toNotifyAlways. What exists is told by the bytes of the name that the
    // address carries: a name that is no UTF-8 goes into the list under its text, which
    // holds U+FFFD in place of those bytes (and which its opening refuses, saying why).
    void HandleDrop(const QList<QUrl>& AUrls);

    TQxDroppedEvent OnDropped;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QPointer<QWidget> FTarget;
    bool FTargetAcceptedDrops = false;
    TQxDragDropTargetOptions FOptions = toAcceptFiles;
};

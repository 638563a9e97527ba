// Exception tracing: every exception raised in any thread of the process, handled or not,
// is recorded with its class, message, origin and time, grouped by thread. Traces of
// threads that have ended move to a list of finished traces. A window shows both lists
// as a tree for diagnosis.
#pragma once

#include "UQxExceptions.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

class QToolBar;
class QToolButton;
class QTreeWidget;

// One recorded exception. An entry keeps at most MaxMessageLength units of the message and
// MaxNameLength units of the class name and the origin (the beginning, marked "…"), so a
// huge message costs the trace no more than a short one.
struct TQxExceptionTraceEntry
{
    static constexpr qsizetype MaxMessageLength = 1000;
    static constexpr qsizetype MaxNameLength = 200;

    // Identity of the exception object: its address (the std::exception part of it).
    quintptr FHash = 0;
    // An inner exception recorded together with its outer exception.
    bool FNested = false;
    // Local time of recording.
    QDateTime FTime;
    QString FClassName;
    QString FMessage;
    // Origin of an EQxException; empty for other classes.
    QString FOrigin;

    static TQxExceptionTraceEntry Create(const std::exception& AException, bool ANested);
    // "[time] Exception der Klasse <class>: <message>", the time in the locale's long time
    // format followed by a point and three digits of milliseconds.
    QString ToString() const;
};

// The recorded exceptions of one thread, oldest first.
class TQxExceptionTrace : public QList<TQxExceptionTraceEntry>
{
public:
    TQxExceptionTrace(uint64_t AThreadID, const QString& AThreadClass);

    uint64_t ThreadID() const { return FThreadID; }
    const QString& ThreadClass() const { return FThreadClass; }
    // Appends a new entry.
    void Add(const std::exception& AException, bool ANested);

private:
    uint64_t FThreadID;
    QString FThreadClass;
};

// A list of traces that owns them. Traces are told apart by identity, never by content.
class TQxExceptionTraceList
{
public:
    qsizetype Count() const { return qsizetype(FItems.size()); }
    TQxExceptionTrace* Items(qsizetype AIndex) const { return FItems.at(size_t(AIndex)).get(); }

    // The first trace with that thread ID, or nullptr.
    TQxExceptionTrace* FindTrace(uint64_t AThreadID) const;
    // The trace of the calling thread; when there is none and ACanCreate is set, a new one
    // is appended with the calling thread's ID and the class name of its thread object.
    TQxExceptionTrace* CurrentTrace(bool ACanCreate);

    void Add(std::unique_ptr<TQxExceptionTrace> ATrace);
    // Takes the trace out of the list without freeing it; nullptr when it is not listed.
    std::unique_ptr<TQxExceptionTrace> Extract(const TQxExceptionTrace* ATrace);
    // Deletes and frees the first ACount traces.
    void DeleteFirst(qsizetype ACount);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TQxExceptionTrace>> FItems;
};

// The tracer: class-level state, installed at start-up before any window exists.
class QxExceptionTracer
{
public:
    QxExceptionTracer() = delete;

    static constexpr int MaxEntriesPerTrace = 50;
    static constexpr int MaxFinishedTraces = 15;

    // Installs the raise notification and starts recording (once; later calls do nothing).
    // Runs in the GUI thread, which receives the change notices.
    static void Initialize();
    // Stops recording, restores the notification installed before and frees both lists.
    static void Finalize();
    static bool Initialized();
    // Empties both lists.
    static void Reset();
    // Enters the lock and hands out both lists, which may be read until UnlockTraceLists.
    // Before Initialize (and after Finalize) it raises the silent abort.
    static void LockTraceLists(TQxExceptionTraceList*& ARunning, TQxExceptionTraceList*& ATerminated);
    // Leaves the lock (nothing when not initialised).
    static void UnlockTraceLists();
    // Opens the trace window.
    static void ShowTrace();

    // ID of the calling thread (the system's thread ID) and of the process's main thread.
    static uint64_t CurrentThreadID();
    static uint64_t MainThreadID();

private:
    friend class TQxExceptionTraceList;
    static void RaiseNotification(const std::exception* AException);
    static void ExceptionRaised(const std::exception& AException);
    static void ThreadEnded();
    static void AnnounceChange();
    friend struct TQxThreadEndWatch;
};

// The trace window: one at a time, non-modal, independent of the main window.
class TQxExceptionTraceDlg : public QWidget
{
    Q_OBJECT

public:
    // Creates the window when none exists and shows it; returns it.
    static TQxExceptionTraceDlg* Execute();
    // The window when one exists.
    static TQxExceptionTraceDlg* Instance();

    // Rebuilds the tree: nothing while the window is hidden, or while it is frozen unless
    // AForced is set.
    void RefreshTrace(bool AForced);

    QToolBar* ToolBar() const { return FToolBar; }
    QToolButton* FreezedToolButton() const { return FFreezedToolButton; }
    QToolButton* RefreshToolButton() const { return FRefreshToolButton; }
    QToolButton* ClearToolButton() const { return FClearToolButton; }
    QTreeWidget* TraceView() const { return FTraceView; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TQxExceptionTraceDlg();
    void FreezedToolButtonClick();
    void RefreshToolButtonClick();
    void ClearToolButtonClick();

    QToolBar* FToolBar = nullptr;
    QToolButton* FFreezedToolButton = nullptr;
    QToolButton* FRefreshToolButton = nullptr;
    QToolButton* FClearToolButton = nullptr;
    QTreeWidget* FTraceView = nullptr;
};

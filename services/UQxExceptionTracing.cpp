#include "UQxExceptionTracing.h"

#include "UQxFormat.h"
#include "UQxStringUtils.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace {

QString SRunning()
{
    return QCoreApplication::translate("UQxExceptionTracing", "Laufend");
}

QString SFinished()
{
    return QCoreApplication::translate("UQxExceptionTracing", "Beendet");
}

QString SThreadNode()
{
    return QCoreApplication::translate("UQxExceptionTracing", "Thread-ID %d, Klasse %s");
}

QString SMainThread()
{
    return QCoreApplication::translate("UQxExceptionTracing", "(Hauptthread)");
}

QString SEntryText()
{
    return QCoreApplication::translate("UQxExceptionTracing", "[%s] Exception der Klasse %s: %s");
}

QString SCaption()
{
    return QCoreApplication::translate("UQxExceptionTracing", "Exception-Trace");
}

QString SFreeze()
{
    return QCoreApplication::translate("UQxExceptionTracing", "Einfrieren");
}

QString SRefresh()
{
    return QCoreApplication::translate("UQxExceptionTracing", "Aktualisieren");
}

QString SClear()
{
    return QCoreApplication::translate("UQxExceptionTracing", "Löschen");
}

// Images of the tree, by number: running, finished, main thread, other thread, message,
// detail.
QIcon TraceViewImage(int AIndex)
{
    static const QStyle::StandardPixmap pixmaps[] = {
        QStyle::SP_MediaPlay,   QStyle::SP_MediaStop,         QStyle::SP_ComputerIcon,
        QStyle::SP_DriveHDIcon, QStyle::SP_MessageBoxWarning, QStyle::SP_FileDialogDetailedView,
    };
    return QApplication::style()->standardIcon(pixmaps[AIndex]);
}

// The tracer's state. It is created once and never freed: thread ends reach it until the
// very end of the process.
struct TTracerState
{
    QRecursiveMutex Lock;
    std::atomic<bool> Initialized{false};
    // Set while an exception is being recorded (by the thread that holds the lock).
    bool Recording = false;
    std::atomic<bool> ChangePending{false};
    // Receives the change notices in the GUI thread.
    QObject* Window = nullptr;
    std::unique_ptr<TQxExceptionTraceList> Running;
    std::unique_ptr<TQxExceptionTraceList> Finished;
    std::atomic<TQxRaiseNotification> PreviousRaise{nullptr};
};

// Holds the state in static storage without ever running its destructor.
union TTracerStateHolder {
    TTracerState State;
    TTracerStateHolder() : State() {}
    ~TTracerStateHolder() {}
};

TTracerState& State()
{
    static TTracerStateHolder holder;
    return holder.State;
}

// Class name of an exception object: the program's own name for its exceptions, the C++
// name for others.
QString ExceptionClassName(const std::exception& AException)
{
    if (const auto* own = dynamic_cast<const Exception*>(&AException))
        return QString::fromLatin1(own->ClassName());
    const char* mangled = typeid(AException).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

// The beginning of the exception's message, as an entry keeps it.
QString ExceptionMessage(const std::exception& AException)
{
    const qsizetype maxLength = TQxExceptionTraceEntry::MaxMessageLength;
    if (const auto* own = dynamic_cast<const Exception*>(&AException))
        return QxStringUtils::Excerpt(own->Message(), maxLength);
    // Only the beginning of a long text is converted (a character takes at most 4 bytes).
    const char* what = AException.what();
    const size_t bytes = what ? ::strnlen(what, size_t(maxLength + 1) * 4) : 0;
    return QxStringUtils::Excerpt(QString::fromLocal8Bit(what, qsizetype(bytes)), maxLength);
}

// The locale's long time format without time-zone designators.
QString LongTimeFormat()
{
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

} // namespace

// Moves the trace of a thread to the finished traces when the thread ends. Armed when the
// thread's trace is created; its destructor runs in the ending thread.
struct TQxThreadEndWatch
{
    bool Armed = false;
    ~TQxThreadEndWatch()
    {
        if (Armed)
            QxExceptionTracer::ThreadEnded();
    }
};

namespace {
thread_local TQxThreadEndWatch tThreadEndWatch;
} // namespace

// ---------------------------------------------------------------------------------------
// TQxExceptionTraceEntry

TQxExceptionTraceEntry TQxExceptionTraceEntry::Create(const std::exception& AException, bool ANested)
{
    TQxExceptionTraceEntry entry;
    entry.FHash = reinterpret_cast<quintptr>(&AException);
    entry.FNested = ANested;
    entry.FTime = QDateTime::currentDateTime();
    entry.FClassName = QxStringUtils::Excerpt(ExceptionClassName(AException), MaxNameLength);
    entry.FMessage = ExceptionMessage(AException);
    if (const auto* own = dynamic_cast<const EQxException*>(&AException))
        entry.FOrigin = QxStringUtils::Excerpt(own->Origin(), MaxNameLength);
    return entry;
}

QString TQxExceptionTraceEntry::ToString() const
{
    const QString time = QLocale().toString(FTime.time(), LongTimeFormat() + QStringLiteral(".zzz"));
    return Format(SEntryText(), time, FClassName, FMessage);
}

// ---------------------------------------------------------------------------------------
// TQxExceptionTrace

TQxExceptionTrace::TQxExceptionTrace(uint64_t AThreadID, const QString& AThreadClass)
    : FThreadID(AThreadID), FThreadClass(AThreadClass)
{
}

void TQxExceptionTrace::Add(const std::exception& AException, bool ANested)
{
    append(TQxExceptionTraceEntry::Create(AException, ANested));
}

// ---------------------------------------------------------------------------------------
// TQxExceptionTraceList

TQxExceptionTrace* TQxExceptionTraceList::FindTrace(uint64_t AThreadID) const
{
    for (const auto& trace : FItems) {
        if (trace->ThreadID() == AThreadID)
            return trace.get();
    }
    return nullptr;
}

TQxExceptionTrace* TQxExceptionTraceList::CurrentTrace(bool ACanCreate)
{
    const uint64_t id = QxExceptionTracer::CurrentThreadID();
    if (TQxExceptionTrace* trace = FindTrace(id))
        return trace;
    if (!ACanCreate)
        return nullptr;
    // A thread that Qt did not start is represented by Qt's object for adopted threads.
    QThread* thread = QThread::currentThread();
    const QString threadClass = thread ? QString::fromLatin1(thread->metaObject()->className()) : QString();
    FItems.push_back(std::make_unique<TQxExceptionTrace>(id, threadClass));
    tThreadEndWatch.Armed = true;
    return FItems.back().get();
}

void TQxExceptionTraceList::Add(std::unique_ptr<TQxExceptionTrace> ATrace)
{
    FItems.push_back(std::move(ATrace));
}

std::unique_ptr<TQxExceptionTrace> TQxExceptionTraceList::Extract(const TQxExceptionTrace* ATrace)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if (it->get() == ATrace) {
            std::unique_ptr<TQxExceptionTrace> trace = std::move(*it);
            FItems.erase(it);
            return trace;
        }
    }
    return nullptr;
}

void TQxExceptionTraceList::DeleteFirst(qsizetype ACount)
{
    const auto count = std::min<size_t>(size_t(std::max<qsizetype>(ACount, 0)), FItems.size());
    FItems.erase(FItems.begin(), FItems.begin() + std::ptrdiff_t(count));
}

// ---------------------------------------------------------------------------------------
// QxExceptionTracer

uint64_t QxExceptionTracer::CurrentThreadID()
{
#if defined(__linux__)
    return uint64_t(::syscall(SYS_gettid));
#else
    return uint64_t(reinterpret_cast<quintptr>(QThread::currentThreadId()));
#endif
}

uint64_t QxExceptionTracer::MainThreadID()
{
#if defined(__linux__)
    return uint64_t(::getpid());
#else
    static const uint64_t id = CurrentThreadID(); // first asked by Initialize, in the main thread
    return id;
#endif
}

void QxExceptionTracer::Initialize()
{
    TTracerState& s = State();
    QMutexLocker lock(&s.Lock);
    if (s.Initialized)
        return;
    (void)MainThreadID();
    s.Window = new QObject;
    s.Running = std::make_unique<TQxExceptionTraceList>();
    s.Finished = std::make_unique<TQxExceptionTraceList>();
    s.ChangePending = false;
    s.Recording = false;
    s.PreviousRaise = QxSetRaiseNotification(&QxExceptionTracer::RaiseNotification);
    s.Initialized = true;
}

void QxExceptionTracer::Finalize()
{
    TTracerState& s = State();
    QMutexLocker lock(&s.Lock);
    if (!s.Initialized.exchange(false))
        return;
    QxSetRaiseNotification(s.PreviousRaise.exchange(nullptr));
    s.Running.reset();
    s.Finished.reset();
    delete s.Window;
    s.Window = nullptr;
}

bool QxExceptionTracer::Initialized()
{
    return State().Initialized;
}

void QxExceptionTracer::Reset()
{
    TTracerState& s = State();
    QMutexLocker lock(&s.Lock);
    if (!s.Initialized)
        return;
    s.Running->Clear();
    s.Finished->Clear();
}

void QxExceptionTracer::LockTraceLists(TQxExceptionTraceList*& ARunning, TQxExceptionTraceList*& ATerminated)
{
    TTracerState& s = State();
    s.Lock.lock();
    if (!s.Initialized) {
        s.Lock.unlock();
        Abort();
    }
    ARunning = s.Running.get();
    ATerminated = s.Finished.get();
}

void QxExceptionTracer::UnlockTraceLists()
{
    TTracerState& s = State();
    // The lock is held only by a LockTraceLists of this thread, which a Finalize in
    // between cannot have undone: both run in the GUI thread.
    if (s.Initialized)
        s.Lock.unlock();
}

void QxExceptionTracer::ShowTrace()
{
    TQxExceptionTraceDlg::Execute();
}

void QxExceptionTracer::RaiseNotification(const std::exception* AException)
{
    if (const TQxRaiseNotification previous = State().PreviousRaise)
        previous(AException);
    if (AException && State().Initialized)
        ExceptionRaised(*AException);
}

void QxExceptionTracer::ExceptionRaised(const std::exception& AException)
{
    // Silent aborts are never recorded.
    if (dynamic_cast<const EAbort*>(&AException))
        return;
    const auto* own = dynamic_cast<const Exception*>(&AException);
    const std::exception_ptr inner = own ? own->InnerException() : nullptr;

    TTracerState& s = State();
    QMutexLocker lock(&s.Lock);
    if (!s.Initialized || s.Recording)
        return;
    s.Recording = true;
    try {
        TQxExceptionTrace* trace = s.Running->CurrentTrace(true);
        if (inner) {
            try {
                std::rethrow_exception(inner);
            } catch (const std::exception& e) {
                const TQxExceptionTraceEntry entry = TQxExceptionTraceEntry::Create(e, true);
                // Raised in this thread, the inner exception was recorded then.
                if (!trace->isEmpty() && trace->last().FHash == entry.FHash &&
                    trace->last().FMessage == entry.FMessage)
                    trace->last().FNested = true;
                else
                    trace->append(entry);
            } catch (...) {
                // Not an exception object: nothing to record.
            }
        }
        trace->Add(AException, false);
        if (trace->count() > MaxEntriesPerTrace) {
            // Cut back to about the newer half, at the end of an outer exception, so an
            // outer exception keeps its inner ones.
            for (qsizetype j = trace->count() / 2; j >= 0; --j) {
                if (!trace->at(j).FNested) {
                    trace->remove(0, j + 1);
                    break;
                }
            }
        }
        AnnounceChange();
    } catch (...) {
        // Recording failed (no memory): the exception goes on unrecorded.
    }
    s.Recording = false;
}

void QxExceptionTracer::ThreadEnded()
{
    TTracerState& s = State();
    if (!s.Initialized)
        return;
    QMutexLocker lock(&s.Lock);
    if (!s.Initialized || s.Recording)
        return;
    s.Recording = true;
    try {
        if (TQxExceptionTrace* trace = s.Running->CurrentTrace(false)) {
            s.Finished->Add(s.Running->Extract(trace));
            if (s.Finished->Count() > MaxFinishedTraces)
                s.Finished->DeleteFirst(s.Finished->Count() / 2);
            AnnounceChange();
        }
    } catch (...) {
    }
    s.Recording = false;
}

void QxExceptionTracer::AnnounceChange()
{
    // Called under the lock. One notice is underway at a time: the handler clears the flag
    // before it reads the lists, so no change goes unseen.
    TTracerState& s = State();
    if (!s.Window || s.ChangePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        s.Window,
        [] {
            State().ChangePending = false;
            QxGuard([] {
                if (TQxExceptionTraceDlg* dlg = TQxExceptionTraceDlg::Instance())
                    dlg->RefreshTrace(false);
            });
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// TQxExceptionTraceDlg

namespace {

QPointer<TQxExceptionTraceDlg>& TraceDlgInstance()
{
    static QPointer<TQxExceptionTraceDlg> instance;
    return instance;
}

// What the tree shows of one trace, copied under the lock.
struct TTraceSnapshot
{
    uint64_t ThreadID;
    QString ThreadClass;
    QList<TQxExceptionTraceEntry> Entries;
};

std::vector<TTraceSnapshot> Snapshot(const TQxExceptionTraceList& AList)
{
    std::vector<TTraceSnapshot> result;
    result.reserve(size_t(AList.Count()));
    for (qsizetype i = 0; i < AList.Count(); ++i) {
        const TQxExceptionTrace* trace = AList.Items(i);
        result.push_back({trace->ThreadID(), trace->ThreadClass(), *trace});
    }
    return result;
}

void AddTraces(QTreeWidgetItem* ARoot, const std::vector<TTraceSnapshot>& ATraces)
{
    for (const TTraceSnapshot& trace : ATraces) {
        const bool mainThread = trace.ThreadID == QxExceptionTracer::MainThreadID();
        QString text = Format(SThreadNode(), trace.ThreadID, trace.ThreadClass);
        if (mainThread)
            text += QLatin1Char(' ') + SMainThread();
        auto* threadNode = new QTreeWidgetItem(ARoot, {text});
        threadNode->setIcon(0, TraceViewImage(mainThread ? 2 : 3));
        QTreeWidgetItem* messageNode = nullptr;
        for (qsizetype i = trace.Entries.count() - 1; i >= 0; --i) {
            const TQxExceptionTraceEntry& entry = trace.Entries.at(i);
            if (!entry.FNested) {
                messageNode = new QTreeWidgetItem(threadNode, {entry.FMessage});
                messageNode->setIcon(0, TraceViewImage(4));
            }
            auto* detail = new QTreeWidgetItem(messageNode ? messageNode : threadNode, {entry.ToString()});
            detail->setIcon(0, TraceViewImage(5));
        }
    }
}

} // namespace

TQxExceptionTraceDlg::TQxExceptionTraceDlg() : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TQxExceptionTraceDlg"));
    setWindowTitle(SCaption());
    setMinimumSize(300, 250);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar"));
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto makeButton = [this](const QString& AName, const QString& ACaption, QStyle::StandardPixmap AImage) {
        auto* button = new QToolButton(FToolBar);
        button->setObjectName(AName);
        button->setText(ACaption);
        button->setIcon(style()->standardIcon(AImage));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // 68 x 36 at least, wider where the caption needs it at the font in use.
        button->setMinimumSize(68, 36);
        button->setIconSize(QSize(16, 16));
        return button;
    };
    FFreezedToolButton = makeButton(QStringLiteral("FreezedToolButton"), SFreeze(), QStyle::SP_MediaPause);
    FFreezedToolButton->setCheckable(true);
    FRefreshToolButton =
        makeButton(QStringLiteral("RefreshToolButton"), SRefresh(), QStyle::SP_BrowserReload);
    FRefreshToolButton->setEnabled(false);
    FClearToolButton = makeButton(QStringLiteral("ClearToolButton"), SClear(), QStyle::SP_DialogResetButton);
    FToolBar->addWidget(FFreezedToolButton);
    FToolBar->addWidget(FRefreshToolButton);
    FToolBar->addSeparator();
    FToolBar->addWidget(FClearToolButton);
    layout->addWidget(FToolBar);

    auto* treeLayout = new QVBoxLayout;
    treeLayout->setContentsMargins(8, 8, 8, 8);
    FTraceView = new QTreeWidget(this);
    FTraceView->setObjectName(QStringLiteral("TraceView"));
    FTraceView->setHeaderHidden(true);
    FTraceView->setColumnCount(1);
    treeLayout->addWidget(FTraceView);
    layout->addLayout(treeLayout, 1);

    // Every change of the toggle counts: a click, a key, the accessibility bus's toggle.
    connect(FFreezedToolButton, &QToolButton::toggled, this,
            [this] { QxGuard([this] { FreezedToolButtonClick(); }); });
    connect(FRefreshToolButton, &QToolButton::clicked, this,
            [this] { QxGuard([this] { RefreshToolButtonClick(); }); });
    connect(FClearToolButton, &QToolButton::clicked, this,
            [this] { QxGuard([this] { ClearToolButtonClick(); }); });

    // Client area 417 x 281, centred over the window the user works in, or the screen.
    resize(417, 281);
    QRect area;
    if (QWidget* active = QApplication::activeWindow())
        area = active->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
}

TQxExceptionTraceDlg* TQxExceptionTraceDlg::Execute()
{
    QPointer<TQxExceptionTraceDlg>& instance = TraceDlgInstance();
    if (!instance)
        instance = new TQxExceptionTraceDlg;
    instance->show();
    instance->raise();
    instance->activateWindow();
    return instance;
}

TQxExceptionTraceDlg* TQxExceptionTraceDlg::Instance()
{
    return TraceDlgInstance();
}

void TQxExceptionTraceDlg::RefreshTrace(bool AForced)
{
    if (!isVisible())
        return;
    if (!AForced && FFreezedToolButton->isChecked())
        return;
    // The lists are copied under the lock and shown afterwards: building the tree may
    // itself raise, and a raise in this thread would change the lists being read.
    std::vector<TTraceSnapshot> running;
    std::vector<TTraceSnapshot> finished;
    TQxExceptionTraceList* runningList = nullptr;
    TQxExceptionTraceList* finishedList = nullptr;
    QxExceptionTracer::LockTraceLists(runningList, finishedList);
    try {
        running = Snapshot(*runningList);
        finished = Snapshot(*finishedList);
    } catch (...) {
        QxExceptionTracer::UnlockTraceLists();
        throw;
    }
    QxExceptionTracer::UnlockTraceLists();

    FTraceView->setUpdatesEnabled(false);
    FTraceView->clear();
    auto* runningRoot = new QTreeWidgetItem(FTraceView, {SRunning()});
    runningRoot->setIcon(0, TraceViewImage(0));
    AddTraces(runningRoot, running);
    auto* finishedRoot = new QTreeWidgetItem(FTraceView, {SFinished()});
    finishedRoot->setIcon(0, TraceViewImage(1));
    AddTraces(finishedRoot, finished);
    FTraceView->expandAll();
    FTraceView->setUpdatesEnabled(true);
}

void TQxExceptionTraceDlg::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    QxGuard([this] { RefreshTrace(false); });
}

void TQxExceptionTraceDlg::FreezedToolButtonClick()
{
    FRefreshToolButton->setEnabled(FFreezedToolButton->isChecked());
    RefreshTrace(false);
}

void TQxExceptionTraceDlg::RefreshToolButtonClick()
{
    RefreshTrace(true);
}

void TQxExceptionTraceDlg::ClearToolButtonClick()
{
    QxExceptionTracer::Reset();
    RefreshTrace(true);
}

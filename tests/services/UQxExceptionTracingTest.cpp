/*
 * Tests a per-thread record of raised exceptions: each thread that raises one gets a trace of
 * entries in a running list, which moves to a finished list when the thread ends, and a window
 * shows both lists as a tree. The tests read the lists only through CopyLists, which copies them
 * between LockTraceLists and UnlockTraceLists, so no entry is read while another thread may change
 * it. The fixture initializes and empties the tracer before each test and afterwards closes and
 * deletes any open window and finalizes the tracer, so each test starts with no trace and no
 * window. Covered are which exceptions are recorded, how nested ones are marked, how long traces
 * and texts are cut, how finished traces are capped, and the window's freeze, refresh and clear.
 */
#include "UQxExceptionTracing.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// An exception type of the tests' own, derived from EQxException, so its entries can be picked out
// by class name.
QX_DECLARE_EXCEPTION(ETraceTestError, EQxException)

// Raises and handles one exception of ours.
void RaiseAndHandle(const QString& AMessage)
{
    // The entry comes from raising alone; nothing escapes this function.
    try {
        throw ETraceTestError(AMessage, QStringLiteral("TTraceTest"));
    } catch (const ETraceTestError&) {
    }
}

// What the tracer holds, copied under its lock.
struct TTraceCopy
{
    uint64_t ThreadID;
    QString ThreadClass;
    // Held by value, so the entries stay readable after the lock is released.
    QList<TQxExceptionTraceEntry> Entries;
};

struct TListsCopy
{
    std::vector<TTraceCopy> Running;
    std::vector<TTraceCopy> Finished;

    // Null when the thread has no running trace.
    const TTraceCopy* RunningOf(uint64_t AThreadID) const
    {
        for (const TTraceCopy& trace : Running)
            if (trace.ThreadID == AThreadID)
                return &trace;
        return nullptr;
    }
};

TListsCopy CopyLists()
{
    TListsCopy copy;
    TQxExceptionTraceList* running = nullptr;
    TQxExceptionTraceList* finished = nullptr;
    // Fills both pointers and holds the lock until UnlockTraceLists; only copies leave this
    // function, so callers never read the lists unlocked.
    QxExceptionTracer::LockTraceLists(running, finished);
    for (qsizetype i = 0; i < running->Count(); ++i)
        copy.Running.push_back(
            {running->Items(i)->ThreadID(), running->Items(i)->ThreadClass(), *running->Items(i)});
    for (qsizetype i = 0; i < finished->Count(); ++i)
        copy.Finished.push_back(
            {finished->Items(i)->ThreadID(), finished->Items(i)->ThreadClass(), *finished->Items(i)});
    QxExceptionTracer::UnlockTraceLists();
    return copy;
}

QStringList Messages(const QList<TQxExceptionTraceEntry>& AEntries)
{
    QStringList result;
    for (const TQxExceptionTraceEntry& entry : AEntries)
        result << entry.FMessage + (entry.FNested ? "*" : "");
    return result;
}

// The tree as indented lines, one per node.
QStringList TreeLines(QTreeWidget* ATree)
{
    QStringList lines;
    // A std::function so the lambda can call itself on children, depth-first, with two blanks per
    // level.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* AItem, int ADepth) {
        lines << QString(ADepth * 2, ' ') + AItem->text(0);
        for (int i = 0; i < AItem->childCount(); ++i)
            walk(AItem->child(i), ADepth + 1);
    };
    for (int i = 0; i < ATree->topLevelItemCount(); ++i)
        walk(ATree->topLevelItem(i), 0);
    return lines;
}

class QxExceptionTracerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QxExceptionTracer::Initialize();
        QxExceptionTracer::Reset();
    }
    void TearDown() override
    {
        if (TQxExceptionTraceDlg* dlg = TQxExceptionTraceDlg::Instance()) {
            dlg->close();
            // Closing queues the window's deletion; sending the posted DeferredDelete events
            // carries it out before the tracer is finalized.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QxExceptionTracer::Finalize();
    }
};

} // namespace

TEST(QxExceptionTracer, ListsOnlyWhileInitialized)
{
    // A plain TEST, not the fixture, so the tracer starts uninitialized.
    ASSERT_FALSE(QxExceptionTracer::Initialized());
    TQxExceptionTraceList* running = nullptr;
    TQxExceptionTraceList* finished = nullptr;
    // Without initialization, locking throws EAbort and exceptions raised then are not recorded.
    EXPECT_THROW(QxExceptionTracer::LockTraceLists(running, finished), EAbort);
    QxExceptionTracer::UnlockTraceLists();
    RaiseAndHandle("not recorded");

    QxExceptionTracer::Initialize();
    // Reset empties the lists, so only what this test raises is seen.
    QxExceptionTracer::Reset();
    RaiseAndHandle("recorded");
    EXPECT_EQ(Messages(CopyLists().RunningOf(QxExceptionTracer::CurrentThreadID())->Entries),
              QStringList{"recorded"});
    QxExceptionTracer::Finalize();
    EXPECT_THROW(QxExceptionTracer::LockTraceLists(running, finished), EAbort);
}

TEST_F(QxExceptionTracerTest, EveryRaisedExceptionIsRecordedInItsThread)
{
    const QDateTime before = QDateTime::currentDateTime();
    RaiseAndHandle("eigene");
    // Thrown inside the C++ library, and a plain object that is no exception.
    try {
        // at(3) on an empty vector throws std::out_of_range from inside the library.
        std::vector<int>().at(3);
    } catch (const std::out_of_range&) {
    }
    try {
        // An int is thrown; the two entries checked below show it is not recorded.
        throw 42;
    } catch (int) {
    }
    // Silent aborts never appear.
    try {
        Abort();
    } catch (const EAbort&) {
    }

    const TListsCopy lists = CopyLists();
    // Only the main thread raised, so there is one running trace.
    ASSERT_EQ(lists.Running.size(), 1u);
    const TTraceCopy& trace = lists.Running.front();
    EXPECT_EQ(trace.ThreadID, QxExceptionTracer::MainThreadID());
    EXPECT_FALSE(trace.ThreadClass.isEmpty());
    ASSERT_EQ(trace.Entries.size(), 2);
    const TQxExceptionTraceEntry& own = trace.Entries.at(0);
    EXPECT_EQ(own.FClassName, "ETraceTestError");
    EXPECT_EQ(own.FMessage, "eigene");
    EXPECT_EQ(own.FOrigin, "TTraceTest");
    EXPECT_FALSE(own.FNested);
    EXPECT_GE(own.FTime, before);
    EXPECT_NE(own.FHash, 0u);
    const TQxExceptionTraceEntry& library = trace.Entries.at(1);
    EXPECT_EQ(library.FClassName, "std::out_of_range");
    // A library exception has no origin, and its text is a bracketed time followed by the class
    // and the message.
    EXPECT_TRUE(library.FOrigin.isEmpty());
    EXPECT_TRUE(library.ToString().endsWith("] Exception der Klasse std::out_of_range: " + library.FMessage));
    // The hour has one or two digits and the fraction three, as in "[9:05:03.120] ".
    EXPECT_TRUE(library.ToString().contains(QRegularExpression(R"(^\[\d?\d:\d\d:\d\d\.\d\d\d\] )")))
        << library.ToString().toStdString();
}

TEST_F(QxExceptionTracerTest, InnerExceptionsAreMarkedOrAddedAsNested)
{
    // Raised in a handler: the inner exception was recorded when it was raised and is now
    // marked nested.
    try {
        try {
            throw ETraceTestError("innen", "A");
        } catch (const ETraceTestError&) {
            throw ETraceTestError("außen", "B");
        }
    } catch (const ETraceTestError&) {
    }
    // An inner exception raised elsewhere (here: in another thread) is added as nested.
    std::exception_ptr foreign;
    // Joined before foreign is used, so the capture is complete; this thread's own trace later
    // appears in the finished list.
    std::thread([&] {
        try {
            throw std::runtime_error("fremd");
        } catch (...) {
            foreign = std::current_exception();
        }
    }).join();
    try {
        // Wrapping foreign adds it as a nested entry just before the wrapper, since it was
        // recorded in another thread's trace.
        throw ETraceTestError("Hülle", foreign, "C");
    } catch (const ETraceTestError&) {
    }

    const TListsCopy lists = CopyLists();
    const TTraceCopy* trace = lists.RunningOf(QxExceptionTracer::CurrentThreadID());
    ASSERT_NE(trace, nullptr);
    // Entries are in order of raising, with each nested entry before the exception that holds it.
    EXPECT_EQ(Messages(trace->Entries), (QStringList{"innen*", "außen", "fremd*", "Hülle"}));

    // The window shows one message node per outer exception with its details, newest first.
    TQxExceptionTraceDlg* dlg = TQxExceptionTraceDlg::Execute();
    const QStringList lines = TreeLines(dlg->TraceView());
    ASSERT_GE(lines.size(), 8) << lines.join('\n').toStdString();
    // Lines: "Laufend" for the running list, a thread node, then for each outer exception a
    // message node followed by its own detail line and those of its nested ones; Hülle, raised
    // last, comes before außen.
    EXPECT_EQ(lines[0], "Laufend");
    EXPECT_EQ(lines[1], QString("  Thread-ID %1, Klasse %2 (Hauptthread)")
                            .arg(QxExceptionTracer::MainThreadID())
                            .arg(trace->ThreadClass));
    EXPECT_EQ(lines[2], "    Hülle");
    EXPECT_TRUE(lines[3].endsWith("Exception der Klasse ETraceTestError: Hülle"));
    EXPECT_TRUE(lines[4].endsWith("Exception der Klasse std::runtime_error: fremd"));
    EXPECT_EQ(lines[5], "    außen");
    EXPECT_TRUE(lines[6].endsWith("Exception der Klasse ETraceTestError: außen"));
    EXPECT_TRUE(lines[7].endsWith("Exception der Klasse ETraceTestError: innen"));
    // The thread that raised "fremd" has ended.
    const qsizetype finished = lines.indexOf("Beendet");
    ASSERT_GT(finished, 7);
    EXPECT_TRUE(lines.last().endsWith("Exception der Klasse std::runtime_error: fremd"));
}

TEST_F(QxExceptionTracerTest, ALongTraceIsCutWithoutSeparatingOuterFromInner)
{
    // 25 single entries (0..24), an inner (25) with its outer (26), 24 more (27..50): the
    // 51st entry cuts at the end of the group that ends at or before index 25.
    for (int i = 0; i < 25; ++i)
        RaiseAndHandle(QString::number(i));
    try {
        try {
            throw ETraceTestError("innen", "");
        } catch (const ETraceTestError&) {
            throw ETraceTestError("außen", "");
        }
    } catch (const ETraceTestError&) {
    }
    for (int i = 27; i < 50; ++i)
        RaiseAndHandle(QString::number(i));
    // 50 entries are not yet cut.
    EXPECT_EQ(CopyLists().Running.front().Entries.size(), 50);
    RaiseAndHandle("50");
    const QStringList messages = Messages(CopyLists().Running.front().Entries);
    // Entries 0 to 24 go, as the last group ending at or before index 25 is the single entry 24;
    // innen at 25 stays with its outer außen, leaving 51 − 25 = 26.
    ASSERT_EQ(messages.size(), 26);
    EXPECT_EQ(messages.first(), "innen*");
    EXPECT_EQ(messages.at(1), "außen");
    EXPECT_EQ(messages.last(), "50");

    // Cutting again: 26 + 25 = 51 entries; index 25 is the single entry "50".
    for (int i = 0; i < 25; ++i)
        RaiseAndHandle(QString("neu %1").arg(i));
    // Dropping indexes 0 to 25, all old entries down to "50", leaves 51 − 26 = 25 new ones.
    const QStringList again = Messages(CopyLists().Running.front().Entries);
    ASSERT_EQ(again.size(), 25);
    EXPECT_EQ(again.first(), "neu 0");
}

TEST_F(QxExceptionTracerTest, EntriesKeepOnlyTheBeginningOfLongTexts)
{
    // Messages of several megabytes, as an answer quoted whole would give, and a long
    // origin: each entry keeps the beginning, and an inner exception recorded when it was
    // raised is still recognised.
    const QString inner = "innen " + QString(4 * 1024 * 1024, 'i');
    const QString outer = "außen " + QString(4 * 1024 * 1024, 'a');
    const QString origin = "T" + QString(100000, 'o');
    try {
        try {
            throw ETraceTestError(inner, origin);
        } catch (const ETraceTestError&) {
            throw ETraceTestError(outer, "B");
        }
    } catch (const ETraceTestError&) {
    }
    try {
        throw std::runtime_error("fremd " + std::string(4 * 1024 * 1024, 'f'));
    } catch (const std::runtime_error&) {
    }

    const QList<TQxExceptionTraceEntry> entries = CopyLists().RunningOf(QxExceptionTracer::CurrentThreadID())->Entries;
    // Each cut text ends in this one character after the kept beginning.
    const QString ellipsis(QChar(0x2026));
    struct Expected
    {
        QString message;
        bool nested;
        QString origin;
    };
    // Messages keep MaxMessageLength characters and names MaxNameLength, each plus the ellipsis;
    // the short origin "B" and the empty one are unchanged. For "fremd ", its 6 leading characters
    // count toward the limit, leaving MaxMessageLength − 6 f's.
    const Expected expected[] = {
        {inner.left(TQxExceptionTraceEntry::MaxMessageLength) + ellipsis, true,
         origin.left(TQxExceptionTraceEntry::MaxNameLength) + ellipsis},
        {outer.left(TQxExceptionTraceEntry::MaxMessageLength) + ellipsis, false, "B"},
        {"fremd " + QString(TQxExceptionTraceEntry::MaxMessageLength - 6, 'f') + ellipsis, false, ""},
    };
    ASSERT_EQ(entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].FMessage, expected[i].message) << i;
        EXPECT_EQ(entries[i].FNested, expected[i].nested) << i;
        EXPECT_EQ(entries[i].FOrigin, expected[i].origin) << i;
    }
}

TEST_F(QxExceptionTracerTest, TracesOfEndedThreadsMoveToTheFinishedList)
{
    uint64_t workerID = 0;
    std::thread worker([&] {
        // Read inside the worker, since it names the calling thread.
        workerID = QxExceptionTracer::CurrentThreadID();
        RaiseAndHandle("im Arbeitsthread");
        const TListsCopy inThread = CopyLists();
        const TTraceCopy* trace = inThread.RunningOf(workerID);
        EXPECT_NE(trace, nullptr);
        if (trace) {
            EXPECT_EQ(Messages(trace->Entries), QStringList{"im Arbeitsthread"});
            // A thread Qt did not start is represented by Qt's thread object for it.
            EXPECT_EQ(trace->ThreadClass, "QThread");
        }
    });
    // Joining ends the thread, which moves its trace from the running list to the finished one.
    worker.join();
    TListsCopy lists = CopyLists();
    EXPECT_EQ(lists.RunningOf(workerID), nullptr);
    ASSERT_EQ(lists.Finished.size(), 1u);
    EXPECT_EQ(lists.Finished.front().ThreadID, workerID);
    EXPECT_NE(workerID, QxExceptionTracer::MainThreadID());

    // A thread that raised nothing leaves nothing behind.
    std::thread([] {}).join();
    EXPECT_EQ(CopyLists().Finished.size(), 1u);

    // The 16th finished trace removes the 8 oldest.
    std::vector<uint64_t> ids{workerID};
    // With the worker these 15 threads make 16 finished traces; the 16th drops the 8 oldest,
    // ids[0] to ids[7], leaving ids[8] to ids[15] in order.
    for (int i = 1; i < 16; ++i) {
        // ids is changed by one thread at a time, as each is joined before the next starts.
        std::thread([&ids, i] {
            ids.push_back(QxExceptionTracer::CurrentThreadID());
            RaiseAndHandle(QString("Thread %1").arg(i));
        }).join();
    }
    lists = CopyLists();
    ASSERT_EQ(lists.Finished.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(lists.Finished[i].ThreadID, ids[8 + i]);
}

TEST_F(QxExceptionTracerTest, TheWindowFreezesRefreshesAndClears)
{
    TQxExceptionTraceDlg* dlg = TQxExceptionTraceDlg::Execute();
    EXPECT_EQ(TQxExceptionTraceDlg::Execute(), dlg); // one window at a time
    EXPECT_EQ(dlg->windowTitle(), "Exception-Trace");
    EXPECT_EQ(dlg->FreezedToolButton()->text(), "Einfrieren");
    EXPECT_EQ(dlg->RefreshToolButton()->text(), "Aktualisieren");
    EXPECT_EQ(dlg->ClearToolButton()->text(), "Löschen");
    // Refresh stays disabled while the window is not frozen, as the clicks below show.
    EXPECT_FALSE(dlg->RefreshToolButton()->isEnabled());
    // An empty tracer still shows both list nodes.
    EXPECT_EQ(TreeLines(dlg->TraceView()), (QStringList{"Laufend", "Beendet"}));

    // A change reaches the window through the event loop.
    RaiseAndHandle("erste");
    // Five lines: the two list nodes, a thread node, the message node and its detail line.
    ASSERT_TRUE(WaitFor([&] { return TreeLines(dlg->TraceView()).size() == 5; }));

    // Frozen, the tree keeps its state until "Aktualisieren".
    QTest::mouseClick(dlg->FreezedToolButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg->RefreshToolButton()->isEnabled());
    RaiseAndHandle("zweite");
    QCoreApplication::processEvents();
    EXPECT_EQ(TreeLines(dlg->TraceView()).size(), 5);
    QTest::mouseClick(dlg->RefreshToolButton(), Qt::LeftButton);
    // Refresh adds the message node and detail line of "zweite": 5 + 2 = 7.
    EXPECT_EQ(TreeLines(dlg->TraceView()).size(), 7);

    // "Löschen" empties both lists and the tree, frozen or not.
    std::thread([] { RaiseAndHandle("beendet"); }).join();
    QTest::mouseClick(dlg->ClearToolButton(), Qt::LeftButton);
    EXPECT_EQ(TreeLines(dlg->TraceView()), (QStringList{"Laufend", "Beendet"}));
    const TListsCopy lists = CopyLists();
    EXPECT_TRUE(lists.Running.empty());
    EXPECT_TRUE(lists.Finished.empty());

    // Closing frees the window; the next Execute makes a new one.
    QPointer<TQxExceptionTraceDlg> closed(dlg);
    dlg->close();
    // Runs the deletion that closing queued, so the pointer is null at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(TQxExceptionTraceDlg::Instance(), nullptr);
}

// The tool bar shows its captions whole at the font in use, and the freeze button works
// for everyone: toggled through the accessibility bus it freezes as a click does.
TEST_F(QxExceptionTracerTest, ToolBarCaptionsAreWholeAndTheFreezeToggleWorksOnTheBus)
{
    // Restored after the loop so later tests keep the usual font; 0 stands for the font as it is.
    const QFont saved = QApplication::font();
    for (int points : {0, 14}) {
        SCOPED_TRACE(points);
        if (points > 0) {
            QFont font = saved;
            font.setPointSize(points);
            QApplication::setFont(font);
        }
        TQxExceptionTraceDlg* dlg = TQxExceptionTraceDlg::Execute();
        QCoreApplication::processEvents();
        for (QToolButton* button :
             {dlg->FreezedToolButton(), dlg->RefreshToolButton(), dlg->ClearToolButton()}) {
            SCOPED_TRACE(button->text().toStdString());
            // Each button is at least 4 pixels wider than its caption and no smaller than 68 by
            // 36.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 4);
            EXPECT_GE(button->width(), 68);
            EXPECT_GE(button->height(), 36);
        }
        dlg->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QApplication::setFont(saved);

    TQxExceptionTraceDlg* dlg = TQxExceptionTraceDlg::Execute();
    QAccessibleInterface* freeze = QAccessible::queryAccessibleInterface(dlg->FreezedToolButton());
    ASSERT_NE(freeze, nullptr);
    // The accessibility toggle, not a click, must check the button and enable Refresh as a click
    // does; toggling again disables Refresh.
    freeze->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(dlg->FreezedToolButton()->isChecked());
    EXPECT_TRUE(dlg->RefreshToolButton()->isEnabled());
    freeze->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(dlg->RefreshToolButton()->isEnabled());
    dlg->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/*
 * Checks TMultiNotifyEvent, a list of TNotifyMethod handlers that Execute calls in the order they
 * were added, passing the sender on. Handlers are compared by object and member. Remove therefore
 * takes out only the first entry equal to its argument and ignores anything not in the list.
 * TListener writes each call into a log the test owns so that the order can be compared.
 * TMixedListener puts its handler in a second base class, and TSelfRemover removes itself while
 * Execute runs.
 */
#include "UEvents.h"

#include "TestSupport.h"

namespace {

// Appends one line per call to the shared log, prefixed with its name, so several listeners can
// write into one log and the test can read the order of calls.
class TListener : public QObject
{
public:
    TListener(QStringList& ALog, const QString& AName) : FLog(ALog), FName(AName) {}
    void First(QObject* ASender) { FLog << FName + ".First(" + ASender->objectName() + ")"; }
    void Second(QObject*) { FLog << FName + ".Second"; }

private:
    QStringList& FLog;
    QString FName;
};

// A listener whose handler is declared in a second base class, so that the object
// pointer of the handler differs from the listener's address.
class TOtherBase
{
public:
    virtual ~TOtherBase() = default;
    // Counts its calls. On a TMixedListener it runs on the TOtherBase part, whose address differs
    // from the object's own.
    void Other(QObject*) { ++Calls; }
    int Calls = 0;
};
class TMixedListener : public QObject, public TOtherBase
{
};

} // namespace

TEST(TMultiNotifyEvent, CallsHandlersInOrderAndRemovesTheFirstEqualOne)
{
    QStringList log;
    TListener a(log, "a");
    TListener b(log, "b");
    QObject sender;
    sender.setObjectName("s");

    TMultiNotifyEvent event;
    event.Add(TNotifyMethod(&a, &TListener::First));
    event.Add(TNotifyMethod(&b, &TListener::First));
    event.Add(TNotifyMethod(&a, &TListener::Second));
    // The same handler a second time: duplicates are kept and each one is called.
    event.Add(TNotifyMethod(&a, &TListener::First));
    event.Execute(&sender);
    EXPECT_EQ(log, QStringList({"a.First(s)", "b.First(s)", "a.Second", "a.First(s)"}));

    // One removal takes the first of the two equal handlers.
    log.clear();
    event.Remove(TNotifyMethod(&a, &TListener::First));
    event.Execute(&sender);
    EXPECT_EQ(log, QStringList({"b.First(s)", "a.Second", "a.First(s)"}));

    // A handler never added, another member of the same object, the same member of
    // another object: nothing is removed.
    TListener c(log, "c");
    log.clear();
    event.Remove(TNotifyMethod(&c, &TListener::First));
    event.Remove(TNotifyMethod(&b, &TListener::Second));
    // An empty TNotifyMethod matches no entry.
    event.Remove(TNotifyMethod());
    event.Execute(&sender);
    // Still b.First, a.Second and the second a.First from before.
    EXPECT_EQ(log.size(), 3);

    event.Remove(TNotifyMethod(&b, &TListener::First));
    event.Remove(TNotifyMethod(&a, &TListener::First));
    event.Remove(TNotifyMethod(&a, &TListener::Second));
    log.clear();
    event.Execute(&sender);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(event.Count(), 0);
}

TEST(TMultiNotifyEvent, HandlerOfASecondBaseClass)
{
    TMixedListener listener;
    TMultiNotifyEvent event;
    event.Add(TNotifyMethod(&listener, &TOtherBase::Other));
    event.Execute(nullptr);
    EXPECT_EQ(listener.Calls, 1);
    // Named through the derived class, the member still refers to TOtherBase::Other on the same
    // object, so this removes the entry added above and the count stays at one.
    event.Remove(TNotifyMethod(&listener, &TMixedListener::Other));
    event.Execute(nullptr);
    EXPECT_EQ(listener.Calls, 1);
}

TEST(TMultiNotifyEvent, AHandlerMayRemoveItselfWhileTheEventRuns)
{
    struct TSelfRemover : QObject
    {
        TMultiNotifyEvent* Event = nullptr;
        int Calls = 0;
        void Handle(QObject*)
        {
            ++Calls;
            // Removing itself must not disturb the running Execute; the second Execute then finds
            // the list empty, so there is one call in all.
            Event->Remove(TNotifyMethod(this, &TSelfRemover::Handle));
        }
    };
    TMultiNotifyEvent event;
    TSelfRemover remover;
    remover.Event = &event;
    event.Add(TNotifyMethod(&remover, &TSelfRemover::Handle));
    event.Execute(nullptr);
    event.Execute(nullptr);
    EXPECT_EQ(remover.Calls, 1);
}

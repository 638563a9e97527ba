/*
 * Tests the synchronizer that defers calls to the GUI thread's event loop: nothing runs inside
 * Call, and pending calls run at the next processEvents in the order they were posted, whether
 * static, made through an owned instance or carrying a bound value. Each test installs an
 * application exception handler that collects messages in FErrors, and restores the previous
 * handler afterwards so exceptions raised by deferred calls can be checked. Further tests cover
 * freeing call objects that raised, deferred deletion through FreeObject, passing over calls whose
 * synchronizer was destroyed first, and calls posted from a worker thread.
 */
#include "UQxSyncUtils.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace {

// Counts its living instances.
struct TTracked
{
    // Each construction adds one and each destruction removes one, so a count of 0 means every
    // instance is gone.
    explicit TTracked(int* ALiving) : Living(ALiving) { ++*Living; }
    ~TTracked() { --*Living; }
    int* Living;
};

class TSynchronizer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPrevious = QxSetApplicationExceptionHandler(
            [this](std::exception_ptr AException) { FErrors << QxExceptionMessage(AException); });
    }
    // Restoring in TearDown keeps the handler, which captures this fixture, from outliving it.
    void TearDown() override { QxSetApplicationExceptionHandler(FPrevious); }

    TQxExceptionHandler FPrevious;
    QStringList FErrors;
};

TEST_F(TSynchronizer, CallsRunLaterInPostingOrder)
{
    QStringList calls;
    TQxSynchronizer own([&] { calls << QStringLiteral("own"); });
    TQxSynchronizer::Call([&] { calls << QStringLiteral("first"); });
    own.Call();
    TQxSynchronizerT<QString>::Call([&](QString AValue) { calls << AValue; }, QStringLiteral("value"));
    TQxSynchronizer::Call([&] { calls << QStringLiteral("last"); });
    // Posting alone runs nothing; every call waits for the event loop.
    EXPECT_TRUE(calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (QStringList{"first", "own", "value", "last"}));
}

TEST_F(TSynchronizer, AutoFreeCallIsFreedAlsoWhenItRaised)
{
    int living = 0;
    auto tracked = std::make_shared<TTracked>(&living);
    TQxSynchronizer::Call(
        [tracked] { throw EQxException(QStringLiteral("Startschritt fehlgeschlagen"), QString()); });
    tracked.reset();
    EXPECT_EQ(living, 1); // the handler, and so the call object, still holds it
    bool later = false;
    // A call posted after the raising one must still run, showing the exception did not stop the
    // queue.
    TQxSynchronizer::Call([&] { later = true; });
    QCoreApplication::processEvents();
    EXPECT_EQ(living, 0);
    EXPECT_TRUE(later);
    EXPECT_EQ(FErrors, QStringList{"Startschritt fehlgeschlagen"});

    // An abort ends the call silently.
    TQxSynchronizer::Call([] { Abort(); });
    QCoreApplication::processEvents();
    // The count stays at one: the abort adds no message.
    EXPECT_EQ(FErrors.size(), 1);
}

TEST_F(TSynchronizer, FreeObjectFreesOnlyInTheEventLoop)
{
    int living = 0;
    auto* tracked = new TTracked(&living);
    // Deletion is deferred, so the object is still counted until the event loop runs.
    TQxSynchronizer::FreeObject(tracked);
    EXPECT_EQ(living, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(living, 0);
}

TEST_F(TSynchronizer, CallOfADestroyedObjectIsPassedOver)
{
    int runs = 0;
    auto call = std::make_unique<TQxSynchronizerT<int>>([&](int AValue) { runs += AValue; });
    call->Call(1);
    // Destroying the synchronizer while its call is queued must turn the queued call into nothing,
    // so the lambda never runs.
    call.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST_F(TSynchronizer, CallsFromAWorkerRunInTheGuiThreadInOrder)
{
    QList<int> values;
    QList<QThread*> threads;
    // The worker posts 50 calls and ends; nothing runs them until the main thread processes events
    // after joining it.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 50; ++i)
            TQxSynchronizerT<int>::Call(
                [&](int AValue) {
                    values << AValue;
                    threads << QThread::currentThread();
                },
                i);
    }));
    worker->start();
    // The 60 second limit makes a hung worker fail the test instead of blocking it.
    ASSERT_TRUE(worker->wait(60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(values.size(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(values[i], i);
        // Each call must run in the application's thread, not in the worker that posted it.
        EXPECT_EQ(threads[i], QCoreApplication::instance()->thread());
    }
}

} // namespace

/*
 * Tests the IBC task objects, the task queues and the scheduler that sends tasks one at a time
 * over a serial connection to a device double. A task carries a command, an ID, a little-endian
 * value and the device's result byte. Queues hand tasks between the pending, done and error lists.
 * Each scheduler test queues tasks, calls Start and drives the Qt event loop until Working turns
 * false. It then checks the handler log, the abort reasons, the queues and the frames the double
 * recorded. Several tests call Initialize, Abort or Start from inside handlers and check that each
 * run reports exactly one end.
 */
#include "UIBCBase.h"
#include "UIBCObjects.h"
#include "USerialPortIBC.h"

#include "IBCDeviceDouble.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <stdexcept>

namespace {

QByteArray Hex(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

QList<uint16_t> IDsOf(const TIBCTaskQueue* AQueue)
{
    QList<uint16_t> ids;
    // Lists the IDs from front to back, the order in which the tasks were pushed or moved.
    for (const auto& task : *AQueue)
        ids << task->ID();
    return ids;
}

QList<uint8_t> ResponsesOf(const TIBCTaskQueue* AQueue)
{
    QList<uint8_t> responses;
    for (const auto& task : *AQueue)
        responses << task->Response();
    return responses;
}

// ---------------------------------------------------------------------------------------
// Task and queue

TEST(TIBCTask, ValueAccessors)
{
    // A fresh task has response 0 and an empty value.
    TIBCTask task(IBC_CMD_READ, 902);
    EXPECT_EQ(task.Response(), 0);
    EXPECT_TRUE(task.Value().isEmpty());

    task.SetValue(Hex("010203"));
    // GetByte, GetWord and GetDWord read little-endian and count their index in units of their own
    // size. GetWord(0) of 01 02 03 is 0x0201, while GetWord(1) needs bytes 2 and 3 and throws, as
    // does any negative index.
    EXPECT_EQ(task.GetByte(2), 0x03);
    EXPECT_EQ(task.GetWord(0), 0x0201);
    const char* const message = "Der Wert konnte nicht aus dem Task gelesen werden.";
    EXPECT_QX_THROW_MSG(task.GetWord(1), Exception, message);
    EXPECT_QX_THROW_MSG(task.GetDWord(0), Exception, message);
    EXPECT_QX_THROW_MSG(task.GetByte(3), Exception, message);
    EXPECT_QX_THROW_MSG(task.GetByte(-1), Exception, message);

    task.SetValue(Hex("11223344FFEEDDCC"));
    // With eight bytes, GetWord(1) reads bytes 2 and 3 (33 44 gives 0x4433), and GetDWord(1) reads
    // bytes 4 to 7.
    EXPECT_EQ(task.GetWord(1), 0x4433);
    EXPECT_EQ(task.GetWord(3), 0xCCDD);
    EXPECT_EQ(task.GetDWord(1), 0xCCDDEEFFu);

    uint8_t buffer[4] = {9, 9, 9, 9};
    task.SetValue(Hex("ABCD"));
    // GetValue copies what fits and zero-fills the rest of the buffer. With an empty value it
    // returns false but still zeroes the buffer.
    EXPECT_TRUE(task.GetValue(buffer, 4));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 4), Hex("ABCD0000"));
    uint8_t one = 0;
    EXPECT_TRUE(task.GetValue(&one, 1));
    EXPECT_EQ(one, 0xAB);
    task.SetValue(QByteArray());
    EXPECT_FALSE(task.GetValue(buffer, 4));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 4), Hex("00000000"));

    const uint32_t raw = 0x01020304;
    // The length counts bytes, so only three of raw's four bytes become the value.
    task.SetValue(&raw, 3);
    EXPECT_EQ(task.Value().size(), 3);
    EXPECT_EQ(task.GetWord(0), uint16_t(raw & 0xFFFF)); // the bytes as they lie in memory

    task.SetTag(7);
    task.SetExtName("Fluid-ID");
    task.SetResponse(0x33);
    TIBCTask copy(IBC_CMD_WRITE, 1);
    // Assign overwrites every field checked below, command and ID included, not just the value.
    copy.Assign(task);
    EXPECT_EQ(copy.Cmd(), IBC_CMD_READ);
    EXPECT_EQ(copy.ID(), 902);
    EXPECT_EQ(copy.Value(), task.Value());
    EXPECT_EQ(copy.Response(), 0x33);
    EXPECT_EQ(copy.Tag(), 7);
    EXPECT_EQ(copy.ExtName(), QString("Fluid-ID"));
}

TEST(TIBCTaskQueue, MoveToAndCopyFrom)
{
    auto fill = [](TIBCTaskQueue& AQueue, std::initializer_list<uint16_t> AIDs) {
        for (uint16_t id : AIDs)
            AQueue.Push(std::make_unique<TIBCTask>(IBC_CMD_READ, id));
    };
    TIBCTaskQueue source;
    TIBCTaskQueue dest;
    fill(source, {1, 2, 3});
    fill(dest, {8, 9});
    EXPECT_EQ(source.Peek()->ID(), 1);

    // With true, the source's tasks go behind the destination's own, and the source is left empty.
    source.MoveTo(&dest, true);
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(IDsOf(&dest), QList<uint16_t>({8, 9, 1, 2, 3}));

    fill(source, {4, 5});
    source.MoveTo(&dest, false); // the destination's own tasks are freed first
    EXPECT_EQ(IDsOf(&dest), QList<uint16_t>({4, 5}));

    // CopyFrom fills the source with copies of dest's tasks in reverse order and leaves dest as it
    // was. The different front pointers show copies rather than shared tasks.
    source.CopyFrom(&dest);
    EXPECT_EQ(IDsOf(&source), QList<uint16_t>({5, 4}));
    EXPECT_EQ(IDsOf(&dest), QList<uint16_t>({4, 5}));
    EXPECT_NE(source.Peek(), dest.Peek());

    // A null destination with true just empties the queue.
    dest.MoveTo(nullptr, true);
    EXPECT_EQ(dest.Count(), 0);

    // Pop hands over ownership of the front task. On an empty queue, Pop and Peek return null.
    std::unique_ptr<TIBCTask> popped = source.Pop();
    EXPECT_EQ(popped->ID(), 5);
    EXPECT_EQ(source.Count(), 1);
    source.Clear();
    EXPECT_EQ(source.Pop(), nullptr);
    EXPECT_EQ(source.Peek(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Scheduler against the device double

class SchedulerTest : public ::testing::Test
{
protected:
    static constexpr int kInterval = 20;

    // The double answers the frames sent on Connection, and both sides use session 0x2345 so
    // requests are accepted. kInterval is the retry interval in milliseconds, which the tests also
    // use to time retries and to wait for late events.
    SchedulerTest() : Device(&Connection)
    {
        Connection.SetRetryInterval(kInterval);
        Connection.SetSession(0x2345);
        Device.UseSessions = true;
        Device.DeviceSession = 0x2345;
        Scheduler.SetConnection(&Connection);
        // The handlers check Working from inside: it is true at the start and already false when
        // the end is reported.
        Scheduler.OnStarted = [this](QObject* ASender) {
            EXPECT_EQ(ASender, &Scheduler);
            EXPECT_TRUE(Scheduler.Working());
            Log << "started";
        };
        Scheduler.OnFinished = [this](TIBCScheduler* ASender, TIBCAbortReason AReason) {
            EXPECT_EQ(ASender, &Scheduler);
            EXPECT_FALSE(Scheduler.Working());
            Reasons << AReason;
            Log << "finished";
        };
        Scheduler.OnTaskSuccess = [this](TIBCScheduler*, TIBCTask* ATask) {
            Log << QString("done %1").arg(ATask->ID());
        };
    }

    // Runs the event loop until the run ends (or a second end is reported).
    bool WaitForEnd()
    {
        return QTest::qWaitFor([this] { return !Scheduler.Working(); }, 60000);
    }

    TSerialPortIBC Connection;
    TIBCDeviceDouble Device;
    TIBCScheduler Scheduler;
    QList<TIBCAbortReason> Reasons;
    QStringList Log;
};

TEST_F(SchedulerTest, RunsTasksInOrderAndSortsTheAnswers)
{
    Device.Values[903] = Hex("3412");
    // 0xE4 is in the task-error class, so task 7 fails while the run goes on.
    Device.OnRequest = [](const TDoubleFrame& ARequest, int, TDoubleReply& AReply) {
        if (ARequest.ID == 7)
            AReply.Result = 0xE4;
    };
    Scheduler.Initialize();
    Scheduler.AddReadTask(903)->SetTag(1);
    Scheduler.AddReadTask(7)->SetTag(2);
    Scheduler.AddWriteTask(5, Hex("AABB"))->SetTag(3);
    Scheduler.Start(42);
    EXPECT_EQ(Scheduler.JobIdent(), 42);
    // Start sends only the first request at once; each further request goes out after the previous
    // answer.
    EXPECT_EQ(Device.Requests.size(), 1);
    ASSERT_TRUE(WaitForEnd());
    // The extra wait lets any late frame or second end show up before the checks.
    QTest::qWait(5 * kInterval);

    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arNone}));
    // A failed task gets no OnTaskSuccess, so task 7 is missing from the log.
    EXPECT_EQ(Log, QStringList({"started", "done 903", "done 5", "finished"}));
    EXPECT_EQ(IDsOf(Scheduler.DoneTasks()), QList<uint16_t>({903, 5}));
    EXPECT_EQ(IDsOf(Scheduler.ErrorTasks()), QList<uint16_t>({7}));
    EXPECT_EQ(Scheduler.ErrorTasks()->Peek()->Response(), 0xE4);
    EXPECT_EQ(Scheduler.ErrorTasks()->Peek()->Tag(), 2);
    EXPECT_EQ(Scheduler.DoneTasks()->Peek()->Value(), Hex("3412")); // the answer's data
    EXPECT_EQ(Scheduler.DoneTasks()->Peek()->Response(), 0x01);
    EXPECT_EQ(Scheduler.FatalTask(), nullptr);
    EXPECT_EQ(Scheduler.PendingTasks()->Count(), 0);
    EXPECT_EQ(Device.Values[5], Hex("AABB"));
    ASSERT_EQ(Device.Requests.size(), 3); // each sent once
    for (const TDoubleFrame& request : Device.Requests)
        EXPECT_EQ(request.Session, 0x2345);
}

TEST_F(SchedulerTest, FatalAnswerEndsTheRun)
{
    // 0xF0 is fatal. The run ends after the first request, and the unsent tasks join ErrorTasks
    // with response 0. The failing task stays at the front as FatalTask.
    Device.OnRequest = [](const TDoubleFrame&, int, TDoubleReply& AReply) { AReply.Result = 0xF0; };
    Scheduler.AddReadTask(1);
    Scheduler.AddReadTask(2);
    Scheduler.AddReadTask(3);
    Scheduler.Start(1);
    ASSERT_TRUE(WaitForEnd());
    QTest::qWait(5 * kInterval);

    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arGeneralError}));
    EXPECT_EQ(Device.Requests.size(), 1);
    EXPECT_EQ(IDsOf(Scheduler.ErrorTasks()), QList<uint16_t>({1, 2, 3}));
    EXPECT_EQ(ResponsesOf(Scheduler.ErrorTasks()), QList<uint8_t>({0xF0, 0, 0}));
    ASSERT_NE(Scheduler.FatalTask(), nullptr);
    EXPECT_EQ(Scheduler.FatalTask(), Scheduler.ErrorTasks()->Peek());
    EXPECT_EQ(Scheduler.DoneTasks()->Count(), 0);
    // Response 0 is shown as the text for a missing answer.
    EXPECT_EQ(IBCResultToStr(Scheduler.ErrorTasks()->begin()[1]->Response(), false),
              QString("Keine Antwort empfangen"));

    // The next job starts clean.
    Scheduler.Initialize();
    EXPECT_EQ(Scheduler.FatalTask(), nullptr);
    EXPECT_EQ(Scheduler.ErrorTasks()->Count(), 0);
}

TEST_F(SchedulerTest, ResultClassesOfTheAnswers)
{
    // Result classes: up to 0xDF counts as success, and 0xE0 to 0xEF fails only that task. 0xF1
    // ends the run as an invalid session without a fatal task. 0xF0 and 0xF2 to 0xFF end it as a
    // general error with a fatal task. For example, 0xE0 on task 1 still lets task 2 succeed,
    // giving one done and one failed.
    const struct
    {
        uint8_t Result;
        TIBCAbortReason Reason;
        int Done;
        int Failed;
        bool Fatal;
    } cases[] = {
        {0x00, arNone, 2, 0, false},        {0xDF, arNone, 2, 0, false},
        {0xE0, arNone, 1, 1, false},        {0xEF, arNone, 1, 1, false},
        {0xF0, arGeneralError, 0, 2, true}, {0xF1, arInvalidSession, 0, 2, false},
        {0xF2, arGeneralError, 0, 2, true}, {0xFF, arGeneralError, 0, 2, true},
    };
    for (const auto& c : cases) {
        Reasons.clear();
        // Captures c by reference, which holds because each run ends within its own loop
        // iteration.
        Device.OnRequest = [&](const TDoubleFrame& ARequest, int, TDoubleReply& AReply) {
            if (ARequest.ID == 1)
                AReply.Result = c.Result;
        };
        Scheduler.Initialize();
        Scheduler.AddReadTask(1);
        Scheduler.AddReadTask(2);
        Scheduler.Start(1);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Reasons, QList<TIBCAbortReason>({c.Reason})) << int(c.Result);
        EXPECT_EQ(Scheduler.DoneTasks()->Count(), c.Done) << int(c.Result);
        EXPECT_EQ(Scheduler.ErrorTasks()->Count(), c.Failed) << int(c.Result);
        EXPECT_EQ(Scheduler.FatalTask() != nullptr, c.Fatal) << int(c.Result);
    }
}

TEST_F(SchedulerTest, UnansweredRequestEndsInTimeOut)
{
    // Only task 2 goes unanswered. Its frame is sent three times in all, taking at least three
    // retry intervals, before the run ends with arTimeout. Task 3 is never sent.
    Device.OnRequest = [](const TDoubleFrame& ARequest, int, TDoubleReply& AReply) {
        AReply.Silent = ARequest.ID == 2;
    };
    Scheduler.AddReadTask(1);
    Scheduler.AddReadTask(2);
    Scheduler.AddReadTask(3);
    QElapsedTimer clock;
    clock.start();
    Scheduler.Start(1);
    ASSERT_TRUE(WaitForEnd());
    const qint64 elapsed = clock.elapsed();
    QTest::qWait(5 * kInterval);

    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arTimeout}));
    EXPECT_GE(elapsed, 3 * kInterval);
    ASSERT_EQ(Device.Requests.size(), 1 + 3);
    EXPECT_EQ(Device.TransmissionsOf(Device.Requests[1].Number), 3);
    EXPECT_EQ(IDsOf(Scheduler.DoneTasks()), QList<uint16_t>({1}));
    EXPECT_EQ(IDsOf(Scheduler.ErrorTasks()), QList<uint16_t>({2, 3}));
    EXPECT_EQ(ResponsesOf(Scheduler.ErrorTasks()), QList<uint8_t>({0, 0}));
}

TEST_F(SchedulerTest, LineFaultsAreRiddenOutByTheRetries)
{
    // The first answer to task 1 arrives with a corrupted CRC, the retry is answered
    // properly; task 2 first gets an answer with a stale sequence number, then its own;
    // task 3 is answered in lower-case digits after line noise.
    Device.OnRequest = [](const TDoubleFrame& ARequest, int ATransmission, TDoubleReply& AReply) {
        // Each answer carries the request's ID as data, so Value shows which reply a task took.
        AReply.Data = QByteArray(1, char(ARequest.ID));
        if (ARequest.ID == 1)
            AReply.CorruptCRC = ATransmission == 1;
        if (ARequest.ID == 2) {
            AReply.StaleFirst = true;
            // 0x05 is below 0xE0, so it counts as a success and is kept in Response.
            AReply.Result = 0x05;
        }
        if (ARequest.ID == 3) {
            AReply.LowerCase = true;
            AReply.Prefix = "\x03noise\x03";
        }
    };
    Scheduler.AddReadTask(1);
    Scheduler.AddReadTask(2);
    Scheduler.AddReadTask(3);
    Scheduler.Start(1);
    ASSERT_TRUE(WaitForEnd());
    QTest::qWait(5 * kInterval);

    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arNone}));
    EXPECT_EQ(IDsOf(Scheduler.DoneTasks()), QList<uint16_t>({1, 2, 3}));
    ASSERT_EQ(Device.Requests.size(), 4);
    // The bad CRC costs one resend of the identical line. The stale answer and the noise cost no
    // extra request, hence four frames in all.
    EXPECT_EQ(Device.Requests[1].Line, Device.Requests[0].Line); // the same frame again
    EXPECT_EQ(Device.Requests[2].ID, 2);
    EXPECT_EQ(Device.Requests[3].ID, 3);
    const TIBCTask* second = Scheduler.DoneTasks()->begin()[1].get();
    EXPECT_EQ(second->Response(), 0x05);
    EXPECT_EQ(second->Value(), Hex("02"));
}

TEST_F(SchedulerTest, StartWithoutSession)
{
    // With the session closed, Start fails inside the call. No OnStarted is reported and no frame
    // is sent, and all tasks go to ErrorTasks, but JobIdent is still taken over.
    Connection.CloseSession();
    Scheduler.AddReadTask(1);
    Scheduler.AddReadTask(2);
    Scheduler.Start(5);
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arInvalidSession}));
    EXPECT_EQ(Log, QStringList({"finished"})); // no start reported
    EXPECT_EQ(Scheduler.JobIdent(), 5);
    EXPECT_TRUE(Device.Requests.isEmpty());
    EXPECT_EQ(IDsOf(Scheduler.ErrorTasks()), QList<uint16_t>({1, 2}));

    // Without UseSession the run starts; frames then carry session 0.
    Reasons.clear();
    Device.UseSessions = false;
    Scheduler.Initialize();
    // SetUseSession(false) lets the run start without a session.
    Scheduler.SetUseSession(false);
    Scheduler.AddReadTask(1);
    Scheduler.Start(5);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arNone}));
    ASSERT_EQ(Device.Requests.size(), 1);
    EXPECT_EQ(Device.Requests[0].Session, 0);
}

TEST_F(SchedulerTest, EmptyJobEndsAtOnce)
{
    // An empty job starts and finishes synchronously within Start.
    Scheduler.Start(3);
    EXPECT_EQ(Log, QStringList({"started", "finished"}));
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arNone}));
    EXPECT_FALSE(Scheduler.Working());
}

TEST_F(SchedulerTest, TasksWithoutAnswerAreDoneOnceSent)
{
    // A reset expects no answer, so it is done once sent. The whole run then completes inside
    // Start and leaves the connection idle.
    Scheduler.AddResetTask();
    Scheduler.Start(1);
    // Ended inside Start: nothing waits for an answer.
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arNone}));
    EXPECT_EQ(Log, QStringList({"started", "done 0", "finished"}));
    EXPECT_FALSE(Connection.IsWorking());
    QTest::qWait(5 * kInterval);
    EXPECT_EQ(Reasons.size(), 1);
    ASSERT_EQ(Device.Requests.size(), 1);
    EXPECT_EQ(Device.Requests[0].Cmd, IBC_CMD_RESET);
    EXPECT_EQ(Device.Requests[0].ID, 0);
    EXPECT_EQ(IDsOf(Scheduler.DoneTasks()), QList<uint16_t>({0}));

    // Tasks without answer between others keep their order.
    Log.clear();
    Reasons.clear();
    Scheduler.Initialize();
    Scheduler.AddTask(IBC_CMD_NOP, 11, QByteArray());
    Scheduler.AddTask(IBC_CMD_NOTIFY, 12, QByteArray());
    Scheduler.AddReadTask(13);
    Scheduler.AddTask(IBC_CMD_NOTIFY, 14, QByteArray());
    // Start sends the NOP and NOTIFY tasks back to back and stops at the read, which waits for its
    // answer. NOTIFY 14 goes out only after 13 is done.
    Scheduler.Start(1);
    EXPECT_EQ(Log, QStringList({"started", "done 11", "done 12"}));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Log, QStringList({"started", "done 11", "done 12", "done 13", "done 14", "finished"}));
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arNone}));
}

TEST_F(SchedulerTest, AbortAndInitializeEndTheRun)
{
    Device.OnRequest = [](const TDoubleFrame&, int, TDoubleReply& AReply) { AReply.Silent = true; };
    Scheduler.AddReadTask(1);
    Scheduler.AddReadTask(2);
    Scheduler.Start(1);
    EXPECT_TRUE(Connection.IsWorking());
    // Abort while waiting ends the run with the given reason, moves both tasks to ErrorTasks and
    // stops the connection. The outstanding request therefore never times out later.
    Scheduler.Abort(arUserAbort);
    EXPECT_FALSE(Connection.IsWorking());
    EXPECT_EQ(IDsOf(Scheduler.ErrorTasks()), QList<uint16_t>({1, 2}));
    QTest::qWait(5 * kInterval);
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arUserAbort})); // no time-out later
    EXPECT_EQ(Device.Requests.size(), 1);

    Reasons.clear();
    Scheduler.AddReadTask(3);
    Scheduler.Start(1);
    // Initialize on a working run ends it with arSilence and empties all queues, including the
    // errors left by the aborted run.
    Scheduler.Initialize();
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arSilence}));
    EXPECT_EQ(Scheduler.PendingTasks()->Count() + Scheduler.ErrorTasks()->Count(), 0);

    // Initialize while idle reports nothing; Abort while idle still reports the end.
    Reasons.clear();
    Scheduler.Initialize();
    EXPECT_TRUE(Reasons.isEmpty());
    Scheduler.Abort(arSilence);
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arSilence}));
}

TEST_F(SchedulerTest, SessionStartFromTheFinishedHandler)
{
    // The device does not know the connection's session: the first job fails with an
    // invalid session, and its end handler starts a session job at once, as the device
    // link does. The scheduler must not touch the queues of the new run after reporting
    // the end of the old one.
    Device.DeviceSession = 0x0BAD;
    // AddStartSessionTask sets this to a nonzero session, and the connection takes it over once
    // that task succeeds.
    uint16_t newSession = 0;
    Scheduler.OnFinished = [&](TIBCScheduler*, TIBCAbortReason AReason) {
        Reasons << AReason;
        if (AReason == arInvalidSession && Reasons.size() == 1) {
            Scheduler.Initialize();
            Scheduler.AddStartSessionTask(newSession);
            Scheduler.AddReadTask(IBC_ID_PRODUCT_NUMBER);
            Scheduler.Start(2);
        }
    };
    Scheduler.OnTaskSuccess = [&](TIBCScheduler*, TIBCTask* ATask) {
        if (ATask->ID() == IBC_ID_SESSION)
            Connection.SetSession(newSession);
    };
    Scheduler.AddReadTask(1);
    Scheduler.AddReadTask(2);
    Scheduler.Start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reasons.size() == 2; }, 60000));
    QTest::qWait(5 * kInterval);

    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arInvalidSession, arNone}));
    // Three frames: the rejected read, the session write with the new session low byte first, and
    // the read under the new session. Read 2 of the first job is never sent.
    ASSERT_EQ(Device.Requests.size(), 3);
    EXPECT_EQ(Device.Requests[1].Cmd, IBC_CMD_WRITE_UNAFFECTED);
    EXPECT_EQ(Device.Requests[1].ID, IBC_ID_SESSION);
    EXPECT_EQ(Device.Requests[1].Data, QByteArray(1, char(newSession & 0xFF)) + char(newSession >> 8));
    EXPECT_NE(newSession, 0);
    EXPECT_EQ(Device.Requests[2].ID, IBC_ID_PRODUCT_NUMBER);
    EXPECT_EQ(Device.Requests[2].Session, newSession);
    EXPECT_EQ(Scheduler.JobIdent(), 2);
    EXPECT_EQ(IDsOf(Scheduler.DoneTasks()), QList<uint16_t>({IBC_ID_SESSION, IBC_ID_PRODUCT_NUMBER}));
    EXPECT_EQ(Scheduler.ErrorTasks()->Count(), 0);
}

TEST_F(SchedulerTest, InitializeEndsTheRunThatTheFinishedHandlerStarts)
{
    // Initialize aborts the working run; its end handler starts the next run at once, as
    // the device link does. Every started run ends exactly once, and Initialize leaves the
    // scheduler idle and empty for the new job.
    Device.OnRequest = [](const TDoubleFrame&, int, TDoubleReply& AReply) { AReply.Silent = true; };
    uint16_t session = 0;
    int started = 0;
    Scheduler.OnStarted = [&](QObject*) { ++started; };
    Scheduler.OnFinished = [&](TIBCScheduler*, TIBCAbortReason AReason) {
        EXPECT_FALSE(Scheduler.Working());
        Reasons << AReason;
        // The size check makes only the first end start a new run, so the second end cannot loop.
        if (Reasons.size() == 1) {
            Scheduler.Initialize();
            Scheduler.AddStartSessionTask(session);
            Scheduler.Start(2);
        }
    };
    Scheduler.AddReadTask(1);
    Scheduler.Start(1);
    ASSERT_TRUE(Scheduler.Working());
    // This call ends run 1 with arSilence. The handler's own Initialize then finds the scheduler
    // idle, and its Start begins run 2, which this outer Initialize also ends once the handler
    // returns.
    Scheduler.Initialize();

    EXPECT_EQ(started, 2);
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arSilence, arSilence}));
    EXPECT_FALSE(Scheduler.Working());
    EXPECT_FALSE(Connection.IsWorking());
    EXPECT_EQ(Scheduler.PendingTasks()->Count() + Scheduler.DoneTasks()->Count() +
                  Scheduler.ErrorTasks()->Count(),
              0);
    // No later end (a time-out) of a run that was left behind.
    QTest::qWait(10 * kInterval);
    EXPECT_EQ(Reasons.size(), 2);
}

TEST_F(SchedulerTest, ExceptionsOfTheTaskHandler)
{
    // A silent abort ends the run as a general error; no further task is sent.
    Scheduler.OnTaskSuccess = [](TIBCScheduler*, TIBCTask*) { Abort(); };
    Scheduler.AddReadTask(1);
    Scheduler.AddReadTask(2);
    Scheduler.Start(1);
    ASSERT_TRUE(WaitForEnd());
    QTest::qWait(3 * kInterval);
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arGeneralError}));
    EXPECT_EQ(Device.Requests.size(), 1);
    // Task 1 is done before its handler aborts, and task 2 is moved to errors unsent.
    EXPECT_EQ(IDsOf(Scheduler.DoneTasks()), QList<uint16_t>({1}));
    EXPECT_EQ(IDsOf(Scheduler.ErrorTasks()), QList<uint16_t>({2}));

    // Any other exception ends the run silently and goes on to the caller: here the
    // task without answer is done inside Start.
    Reasons.clear();
    Scheduler.Initialize();
    Scheduler.OnTaskSuccess = [](TIBCScheduler*, TIBCTask*) { throw std::runtime_error("handler failed"); };
    Scheduler.AddResetTask();
    Scheduler.AddReadTask(3);
    EXPECT_THROW(Scheduler.Start(1), std::runtime_error);
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arSilence}));
    EXPECT_EQ(IDsOf(Scheduler.ErrorTasks()), QList<uint16_t>({3}));
    // Two requests in all, one from the first part plus the reset; read 3 is never sent.
    EXPECT_EQ(Device.Requests.size(), 2);
}

TEST_F(SchedulerTest, TaskHandlerThatEndsTheRunItself)
{
    // A handler that aborts the run: the task loop reports no second end.
    Scheduler.OnTaskSuccess = [this](TIBCScheduler*, TIBCTask* ATask) {
        if (ATask->ID() == 1)
            Scheduler.Abort(arUserAbort);
    };
    Scheduler.AddTask(IBC_CMD_NOTIFY, 1, QByteArray());
    Scheduler.AddReadTask(2);
    Scheduler.Start(1);
    QTest::qWait(5 * kInterval);
    EXPECT_EQ(Reasons, QList<TIBCAbortReason>({arUserAbort}));
    EXPECT_EQ(Device.Requests.size(), 1);
}

TEST_F(SchedulerTest, TaskAddingOperations)
{
    // A scheduler without a connection, so adding tasks can be checked without any sending.
    TIBCScheduler scheduler;
    // Values are stored little-endian: word 0x1234 as 34 12, and dword 0xFFFFFFFE as FE FF FF FF.
    // Read, write and reset use commands 0x10, 0x11 and 0x14, and the reset has ID 0.
    const struct
    {
        TIBCTask* Task;
        uint8_t Cmd;
        uint16_t ID;
        QByteArray Value;
    } cases[] = {
        {scheduler.AddTask(0x15, 20005, Hex("0102")), 0x15, 20005, Hex("0102")},
        {scheduler.AddTaskByte(0x11, 201, 0xAB), 0x11, 201, Hex("AB")},
        {scheduler.AddTaskWord(0x11, 202, 0x1234), 0x11, 202, Hex("3412")},
        {scheduler.AddTaskDWord(0x15, 20005, 0xFFFFFFFEu), 0x15, 20005, Hex("FEFFFFFF")},
        {scheduler.AddTaskBuffer(0x15, 20000, "\x0A\x00\x02\x00", 4), 0x15, 20000, Hex("0A000200")},
        {scheduler.AddReadTask(10000), 0x10, 10000, QByteArray()},
        {scheduler.AddWriteTask(1001, Hex("00000000")), 0x11, 1001, Hex("00000000")},
        {scheduler.AddResetTask(), 0x14, 0, QByteArray()},
    };
    int index = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.Task->Cmd(), c.Cmd) << index;
        EXPECT_EQ(c.Task->ID(), c.ID) << index;
        EXPECT_EQ(c.Task->Value(), c.Value) << index;
        EXPECT_EQ(c.Task->Response(), 0) << index;
        // Each add appends to PendingTasks in call order.
        EXPECT_EQ(scheduler.PendingTasks()->begin()[index].get(), c.Task) << index;
        ++index;
    }
    uint16_t session = 0;
    // Fills session with a nonzero value and queues it as the word value of a write to ID 0xFF01.
    TIBCTask* task = scheduler.AddStartSessionTask(session);
    EXPECT_NE(session, 0);
    EXPECT_EQ(task->Cmd(), IBC_CMD_WRITE_UNAFFECTED);
    EXPECT_EQ(task->ID(), 0xFF01);
    EXPECT_EQ(task->GetWord(0), session);

    // Without a connection a run ends at once and leaves the tasks where they are.
    TIBCAbortReason reason = arTimeout;
    scheduler.OnFinished = [&](TIBCScheduler*, TIBCAbortReason AReason) { reason = AReason; };
    // Without a connection, the run ends at once with arNone and all nine tasks stay pending.
    scheduler.Start(1);
    EXPECT_EQ(reason, arNone);
    EXPECT_EQ(scheduler.PendingTasks()->Count(), 9);
}

TEST(TIBCSchedulerLifetime, ConnectionOutlivesTheScheduler)
{
    TSerialPortIBC connection;
    connection.SetRetryInterval(10);
    connection.SetSession(1);
    {
        // The scheduler is destroyed while its request is outstanding. The connection keeps
        // retrying and must reach its time-out on its own.
        TIBCScheduler scheduler;
        scheduler.SetConnection(&connection);
        scheduler.AddReadTask(1);
        scheduler.Start(1);
        EXPECT_TRUE(connection.IsWorking());
    }
    // The time-out of the request the scheduler left behind reaches no freed scheduler.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !connection.IsWorking(); }, 60000));
}

} // namespace

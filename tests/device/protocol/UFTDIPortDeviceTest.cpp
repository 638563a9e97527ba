// The whole device link against the simulated device: the FTDI port bound to it at run
// time, the serial IBC connection and the scheduler.
#include "DevsimPortSupport.h"
#include "ProtocolTestSupport.h"
#include "TestSupport.h"
#include "UFTDIPort.h"
#include "UIBCBase.h"
#include "UIBCObjects.h"
#include "USerialPortIBC.h"

#include <QDir>
#include <QElapsedTimer>

#include <memory>
#include <optional>

namespace {

// Two bytes, low byte first: 0x1234 gives 34 12, which is also how the device later reports
// register 1.
QByteArray Word(uint16_t AValue)
{
    return QByteArray(1, char(AValue & 0xFF)) + char(AValue >> 8);
}

class FTDIDeviceLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDevsim.Loaded());
        // Binds the port to the simulated device, using the profile in devsim.json and the device
        // name TEST-CABLE.
        FPort = CreateDevsimPort(FDevsim, "devsim.json", "TEST-CABLE", 5);
        FPort->SetLatency(100);
        FPort->OnConnect = [this](QObject*) { ++FConnects; };
        FPort->OnDisconnect = [this](QObject*) { ++FDisconnects; };
        // What the program's device link does with received bytes and frames to send.
        FPort->OnRxChar = [this](QObject*) {
            // Sizes the buffer by RxBytes and truncates it to the count Read returned, then feeds
            // the bytes one by one to the connection's frame parser.
            QByteArray bytes(FPort->RxBytes(), '\0');
            bytes.truncate(FPort->Read(bytes.data(), int(bytes.size())));
            for (char c : bytes)
                FConnection.ByteReceived(uint8_t(c));
        };
        FConnection.OnSend = [this](TBaseIBCConnection*, const void* AData, int ASize) {
            // Frames sent while the port is closed are dropped here. That is why a run during an
            // unplug ends in a time-out and not in an error from the port.
            if (FPort->Active())
                FPort->Write(AData, ASize);
        };
        // Long enough that no answer comes too late on a busy machine; the tests of
        // silence shorten it.
        FConnection.SetRetryInterval(250);
        FScheduler.SetConnection(&FConnection);
        // Runs start without a session; the session tests switch it on after they have opened one.
        FScheduler.SetUseSession(false);
        // Only records how the run ended; Run waits until FReason holds a value.
        FScheduler.OnFinished = [this](TIBCScheduler*, TIBCAbortReason AReason) { FReason = AReason; };

        FPort->SetAutoConnect(true);
        // AutoConnect opens the port, and OnConnect arrives through the event loop, so SetUp waits
        // for it.
        ASSERT_TRUE(WaitUntil([this] { return FConnects == 1; }));
    }
    void TearDown() override
    {
        // Detaches the scheduler and destroys the port before the fixture's members go, while the
        // connection that the port's handlers call still exists. Clearing OSTRANA_FTD2XX keeps its
        // library choice from reaching later tests.
        FScheduler.SetConnection(nullptr);
        FPort.reset();
        qunsetenv("OSTRANA_FTD2XX");
    }

    // Runs the tasks that ATasks adds and returns how the run ended.
    TIBCAbortReason Run(const std::function<void(TIBCScheduler&)>& ATasks)
    {
        // Initialize comes before the tasks are added, and FReason is cleared before Start,
        // because a run may end inside Start itself, as the reset test shows.
        FScheduler.Initialize();
        ATasks(FScheduler);
        FReason.reset();
        FScheduler.Start(1);
        EXPECT_TRUE(WaitUntil([this] { return FReason.has_value(); }));
        // A run that never ends fails the expectation above and returns arSilence.
        return FReason.value_or(arSilence);
    }

    // Collects the response code of each task in queue order; the tests use it on the error queue.
    static QList<uint8_t> Responses(const TIBCTaskQueue* AQueue)
    {
        QList<uint8_t> responses;
        for (const auto& task : *AQueue)
            responses.append(task->Response());
        return responses;
    }

    TDevsimLink FDevsim;
    std::unique_ptr<TFTDIPort> FPort;
    TSerialPortIBC FConnection;
    TIBCScheduler FScheduler;
    std::optional<TIBCAbortReason> FReason;
    int FConnects = 0;
    int FDisconnects = 0;
};

} // namespace

TEST_F(FTDIDeviceLinkTest, EchoReadsAndWrites)
{
    ASSERT_EQ(Run([](TIBCScheduler& AScheduler) {
                  AScheduler.AddTask(IBC_CMD_ECHO, IBC_ID_ECHO, QByteArray::fromHex("CAFE"));
                  AScheduler.AddReadTask(IBC_ID_PRODUCT_NUMBER);
                  AScheduler.AddWriteTask(1, Word(0x1234));
                  AScheduler.AddReadTask(1);
                  AScheduler.AddTaskDWord(IBC_CMD_WRITE, 2, 0xDEADBEEF);
                  // This task and the unknown id below end with the error answers 0xE5 and 0xE4,
                  // so six of the eight tasks are done.
                  AScheduler.AddWriteTask(3, Word(1)); // one byte too many
                  AScheduler.AddReadTask(4242);        // unknown
                  AScheduler.AddReadTask(2);
              }),
              arNone);
    const TIBCTaskQueue* done = FScheduler.DoneTasks();
    ASSERT_EQ(done->Count(), 6);
    // Done tasks keep the order in which they were added: echo, product number, write 1, read 1,
    // write 2, read 2. The iterator skips the two writes.
    auto it = done->begin();
    EXPECT_EQ((*it++)->Value().toHex(), QByteArray("cafe"));
    EXPECT_EQ((*it++)->GetWord(0), 3001);
    ++it;
    EXPECT_EQ((*it++)->GetWord(0), 0x1234);
    ++it;
    EXPECT_EQ((*it++)->GetDWord(0), 0xDEADBEEFu);
    EXPECT_EQ(Responses(FScheduler.ErrorTasks()), (QList<uint8_t>{0xE5, 0xE4}));
    // The write of 0x1234 reached the device low byte first.
    EXPECT_EQ(FDevsim.Control("get 1"), "3412");
    // The write with one byte too many was refused, so register 3 still holds the value the device
    // had.
    EXPECT_EQ(FDevsim.Control("get 3"), "07");
    // Every request reached the device once.
    EXPECT_EQ(FDevsim.Stat("frames"), 8);
}

TEST_F(FTDIDeviceLinkTest, SessionsAndTheInvalidSessionAnswer)
{
    uint16_t session = 0;
    // AddStartSessionTask stores the session number the device hands out in session, and the
    // device's control reports the same number.
    ASSERT_EQ(Run([&](TIBCScheduler& AScheduler) { AScheduler.AddStartSessionTask(session); }), arNone);
    EXPECT_EQ(FDevsim.Control("session"), std::to_string(session));
    FConnection.SetSession(session);
    FScheduler.SetUseSession(true);
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddTask(IBC_CMD_ECHO, IBC_ID_ECHO, {}); }),
              arNone);

    // The device forgets the session: the next frame is refused with 0xF1.
    FDevsim.Control("forget-session");
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) {
                  AScheduler.AddTask(IBC_CMD_ECHO, IBC_ID_ECHO, {});
                  AScheduler.AddReadTask(1);
              }),
              arInvalidSession);
    // The echo is refused with 0xF1. The read behind it ends in the error queue unanswered, with
    // response 0, because the run stops at the invalid session.
    EXPECT_EQ(Responses(FScheduler.ErrorTasks()), (QList<uint8_t>{0xF1, 0x00}));
    // A session the device never had is refused too.
    FConnection.SetSession(uint16_t(session + 1));
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddReadTask(1); }), arInvalidSession);
}

TEST_F(FTDIDeviceLinkTest, SilenceGivesThreeTransmissionsAndTheTimeOut)
{
    // With a 50 ms interval, three transmissions take about 150 ms.
    FConnection.SetRetryInterval(50);
    FDevsim.Control("silence on");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddReadTask(IBC_ID_PRODUCT_NUMBER); }),
              arTimeout);
    // Three waits of at least 50 ms each: the first send and its two repeats.
    EXPECT_GE(timer.elapsed(), 3 * 50);
    EXPECT_EQ(FDevsim.Stat("frames"), 3);
    EXPECT_EQ(FDevsim.Stat("repeats"), 2);
    // The single task ends in the error queue.
    EXPECT_EQ(FScheduler.ErrorTasks()->Count(), 1);
    // A late answer after the time-out is dropped; the next run works.
    FDevsim.Control("silence off");
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddReadTask(IBC_ID_PRODUCT_NUMBER); }), arNone);
}

TEST_F(FTDIDeviceLinkTest, ABrokenAnswerIsFollowedByTheRetryThatSucceeds)
{
    struct Case
    {
        const char* fault;
    };
    // Each of the first two faults breaks one answer and costs one repeat; "delay 0" answers
    // without a fault.
    const Case cases[] = {{"corrupt-crc"}, {"stale-number"}, {"delay 0"}};
    for (const Case& c : cases) {
        // Clears the previous fault and the device's counters, so the frame and repeat counts
        // below hold for this case alone.
        FDevsim.Control("reset");
        FDevsim.Control(c.fault);
        ASSERT_EQ(Run([](TIBCScheduler& AScheduler) {
                      AScheduler.AddTask(IBC_CMD_ECHO, IBC_ID_ECHO, {});
                      AScheduler.AddReadTask(IBC_ID_PRODUCT_NUMBER);
                  }),
                  arNone)
            << c.fault;
        ASSERT_EQ(FScheduler.DoneTasks()->Count(), 2) << c.fault;
        EXPECT_EQ(FScheduler.DoneTasks()->Peek()->Response(), IBC_CMD_ECHO) << c.fault;
        const bool faulty = std::string(c.fault) != "delay 0";
        // Echo twice plus the read gives 3 frames with a fault and 2 without.
        EXPECT_EQ(FDevsim.Stat("frames"), faulty ? 3 : 2) << c.fault;
        EXPECT_EQ(FDevsim.Stat("repeats"), faulty ? 1 : 0) << c.fault;
    }
}

TEST_F(FTDIDeviceLinkTest, ALateAnswerWithinTheRetryIntervalIsTaken)
{
    FDevsim.Control("delay 20");
    // The answer comes 20 ms late but the retry interval is a second, so it is taken without a
    // repeat: one frame.
    FConnection.SetRetryInterval(1000);
    ASSERT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddReadTask(1); }), arNone);
    EXPECT_EQ(FDevsim.Stat("frames"), 1);
}

TEST_F(FTDIDeviceLinkTest, DownloadOfAFileAndItsMetaText)
{
    uint16_t fileBlocks = 0, metaBlocks = 0;
    ASSERT_EQ(Run([](TIBCScheduler& AScheduler) {
                  // Word 0 selects the file and 0x8000 its meta text; the second word of the
                  // answer is the block count.
                  AScheduler.AddTask(IBC_CMD_READ, IBC_ID_DOWNLOAD, Word(0));
                  AScheduler.AddTask(IBC_CMD_READ, IBC_ID_DOWNLOAD, Word(0x8000));
              }),
              arNone);
    for (const auto& task : *FScheduler.DoneTasks())
        (task->GetWord(0) == 0 ? fileBlocks : metaBlocks) = task->GetWord(1);
    EXPECT_EQ(fileBlocks, 4);
    EXPECT_EQ(metaBlocks, 1);
    ASSERT_EQ(Run([&](TIBCScheduler& AScheduler) {
                  for (uint16_t i = 0; i < fileBlocks; ++i)
                      AScheduler.AddTask(IBC_CMD_READ, IBC_ID_DOWNLOAD, Word(0) + Word(i));
                  AScheduler.AddTask(IBC_CMD_READ, IBC_ID_DOWNLOAD, Word(0x8000) + Word(0));
              }),
              arNone);
    QByteArray file, meta;
    for (const auto& task : *FScheduler.DoneTasks())
        (task->GetWord(0) == 0 ? file : meta) += task->Value().mid(4);
    EXPECT_EQ(file, ReadFileBytes(QDir(TestDataDir()).filePath("devsim-download.bin")));
    EXPECT_EQ(meta, QByteArray(R"({"filename":"demo.dsx"})"));
}

TEST_F(FTDIDeviceLinkTest, AResetEndsTheRunWithoutWaitingAndRestartsTheDevice)
{
    uint16_t session = 0;
    ASSERT_EQ(Run([&](TIBCScheduler& AScheduler) { AScheduler.AddStartSessionTask(session); }), arNone);
    // Reads the counter before the reset so that the wait below can look for exactly one more.
    const int resets = FDevsim.Stat("resets");
    // The run ends inside Start, without waiting for an answer.
    FScheduler.Initialize();
    // A reset task expects no answer: the run ends inside Start with arNone, and the task is
    // already done.
    FScheduler.AddResetTask();
    FReason.reset();
    FScheduler.Start(1);
    EXPECT_EQ(FReason, std::optional<TIBCAbortReason>(arNone));
    EXPECT_EQ(FScheduler.DoneTasks()->Count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FDevsim.Stat("resets") == resets + 1; }));
    // After its restart the device reports session 0.
    EXPECT_EQ(FDevsim.Control("session"), "0");
    // Waits past the 250 ms retry interval to show that nothing is repeated and no time-out
    // arrives.
    RunEventLoop(300);
    EXPECT_EQ(FDevsim.Stat("frames"), 2);                       // the reset was sent once
    EXPECT_EQ(FReason, std::optional<TIBCAbortReason>(arNone)); // and no time-out followed
}

TEST_F(FTDIDeviceLinkTest, UnplugClosesThePortAndAutoConnectReopensIt)
{
    uint16_t session = 0;
    ASSERT_EQ(Run([&](TIBCScheduler& AScheduler) { AScheduler.AddStartSessionTask(session); }), arNone);
    // Uses the session, so the run after replugging meets a device that no longer knows it.
    FConnection.SetSession(session);

    // A short retry interval makes the run while unplugged time out quickly.
    FConnection.SetRetryInterval(50);
    FDevsim.Control("unplug");
    // The port closes itself and reports it through OnDisconnect.
    ASSERT_TRUE(WaitUntil([this] { return FDisconnects == 1; }));
    EXPECT_FALSE(FPort->Active());
    // Frames sent while the port is closed are lost: the run times out.
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddReadTask(1); }), arTimeout);

    FDevsim.Control("plug");
    ASSERT_TRUE(WaitUntil([this] { return FConnects == 2; }));
    // The device powered up again and no longer knows the session.
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddReadTask(1); }), arInvalidSession);
    // Drops the session, so the next frames go out without one and the device accepts them.
    FConnection.CloseSession();
    EXPECT_EQ(Run([](TIBCScheduler& AScheduler) { AScheduler.AddReadTask(1); }), arNone);
}

TEST_F(FTDIDeviceLinkTest, WorksOnAPacedLineWithTheLatencyTimer)
{
    FDevsim.Control("pacing on");
    FDevsim.Control("latency-model on");
    FDevsim.Control("lower-case on");
    // The port is closed and reopened so the new latency is set on the converter at open; the
    // reopen is the second connect.
    FPort->SetAutoConnect(false);
    FPort->SetLatency(2);
    FPort->SetAutoConnect(true);
    ASSERT_TRUE(WaitUntil([this] { return FConnects == 2; }));
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(Run([](TIBCScheduler& AScheduler) {
                  AScheduler.AddReadTask(IBC_ID_PRODUCT_NUMBER);
                  AScheduler.AddReadTask(2);
              }),
              arNone);
    // Two requests of 24 bytes, answers of 28 and 32 bytes, 10 bit times each.
    EXPECT_GE(timer.nsecsElapsed(), (48LL + 28 + 32) * 10 * 1000000000 / 38400);
    ASSERT_EQ(FScheduler.DoneTasks()->Count(), 2);
    // With these line options on, the product number still decodes as 3001.
    EXPECT_EQ(FScheduler.DoneTasks()->Peek()->GetWord(0), 3001);
}

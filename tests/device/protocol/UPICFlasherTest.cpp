// The bootloader flasher against a small in-process bootloader that answers through the
// event loop.
#include "UPICFlasher.h"

#include "ProtocolTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <vector>

namespace {

// A block as the package carries it: number, 64 data bytes, 16-bit sum (all
// little-endian), written here without the flasher's code.
QByteArray PackageBlock(int ANumber)
{
    // For ANumber 1, the block is 01 00, then the bytes 7..70, then the sum low byte and high
    // byte: 68 bytes in all.
    QByteArray block;
    block.append(char(ANumber & 0xFF));
    block.append(char(ANumber >> 8));
    for (int i = 0; i < 64; ++i)
        block.append(char((ANumber * 7 + i) & 0xFF));
    // The sum covers the two number bytes as well as the data, as BlocksCarryNumberDataAndSum
    // checks on the flasher's own blocks.
    int sum = 0;
    for (char b : block)
        sum += uint8_t(b);
    block.append(char(sum & 0xFF));
    block.append(char((sum >> 8) & 0xFF));
    return block;
}

// The bootloader's side of the line. It logs what the flasher does ("purge", command
// bytes in hexadecimal, "block N", "filler N" for N bytes 0xFF) and answers each command
// later through the event loop: E0 to A0, A1, A3 and to each block, nothing to A2 alone
// (it waits for the block), B0 and A4.
class TBootloaderDouble
{
public:
    // Everything the flasher writes goes through Received. Each buffer purge is logged as "purge",
    // which lets the tests see which sends were new commands.
    explicit TBootloaderDouble(TPICFlasher& AFlasher) : FFlasher(&AFlasher)
    {
        AFlasher.OnDataSend = [this](QObject*, QBuffer& AStream) { Received(AStream.readAll()); };
        AFlasher.OnPurgeBuffer = [this](QObject*) { Log.append("purge"); };
    }

    // Sends bytes to the flasher after ADelay ms; a non-empty ALogAs goes into the log
    // when they arrive.
    void Send(const QByteArray& ABytes, int ADelay = 0, const QString& ALogAs = QString())
    {
        QPointer<TPICFlasher> flasher = FFlasher;
        // The flasher is the timer's context object, so a pending reply is dropped if the flasher
        // is destroyed first.
        QTimer::singleShot(ADelay, FFlasher, [this, flasher, ABytes, ALogAs]() {
            if (!ALogAs.isEmpty())
                Log.append(ALogAs);
            QxGuard([&]() {
                QBuffer stream;
                stream.setData(ABytes);
                stream.open(QIODevice::ReadOnly);
                stream.seek(stream.size()); // the flasher rewinds it itself
                flasher->DataReceived(stream);
            });
        });
    }

    // Every entry of the log apart from the purges.
    QStringList Sends() const
    {
        QStringList result;
        for (const QString& entry : Log) {
            if (entry != "purge")
                result.append(entry);
        }
        return result;
    }

    // Forgets everything seen so far.
    void Reset()
    {
        Log.clear();
        Blocks.clear();
        FCounts.clear();
        FExpectBlock = false;
    }

    // Every event in order: purges, classified writes, and the ALogAs labels of delayed sends as
    // they arrive.
    QStringList Log;
    // The raw bytes of each block received, resends included.
    QList<QByteArray> Blocks;
    // Milliseconds before each reply is delivered. At 0 it still arrives on a later pass of the
    // event loop, never inside the flasher's send.
    int Delay = 0;
    // Replaces the default answer to a log entry; the count says how often that entry has
    // been seen, this time included. Returning an empty array means silence.
    std::function<std::optional<QByteArray>(const QString& AEntry, int ACount)> Answer;

private:
    // After an A2, the next write is taken as a block whatever it holds. It is named by its first
    // two bytes, or -1 if it is shorter. Otherwise a write of two or more 0xFF bytes is a filler,
    // and anything else is logged as upper-case hex, so a lone command logs as "A0".
    void Received(const QByteArray& ABytes)
    {
        QString entry;
        if (FExpectBlock) {
            FExpectBlock = false;
            Blocks.append(ABytes);
            const int number = ABytes.size() >= 2 ? uint8_t(ABytes[0]) | uint8_t(ABytes[1]) << 8 : -1;
            entry = QString("block %1").arg(number);
        } else if (ABytes.size() > 1 && ABytes.count(char(0xFF)) == ABytes.size()) {
            entry = QString("filler %1").arg(ABytes.size());
        } else {
            entry = QString::fromLatin1(ABytes.toHex().toUpper());
        }
        Log.append(entry);
        // The counts are keyed by the entry text, so resends of "block 1" are counted apart from
        // "block 0". Answer sees 1 the first time.
        const int count = ++FCounts[entry];

        QByteArray reply;
        if (entry == "A0" || entry == "A1" || entry == "A3" || entry.startsWith("block"))
            reply = QByteArray(1, char(0xE0));
        if (entry == "A2")
            FExpectBlock = true;
        // Answer runs after FExpectBlock is set, so silencing an A2 still makes the next write
        // count as a block.
        if (Answer) {
            if (std::optional<QByteArray> replaced = Answer(entry, count))
                reply = *replaced;
        }
        // An empty reply means silence. That is the default for A2, B0, A4, fillers and unknown
        // bytes.
        if (!reply.isEmpty())
            Send(reply, Delay);
    }

    TPICFlasher* FFlasher;
    bool FExpectBlock = false;
    QMap<QString, int> FCounts;
};

// Flasher with a clock the test moves.
class TTestFlasher : public TPICFlasher
{
public:
    // Starts at 1000. Only what TickCount returns moves with it; the Qt timers keep real time.
    uint32_t Now = 1000;

protected:
    uint32_t TickCount() const override { return Now; }
};

class PICFlasherTest : public ::testing::Test
{
protected:
    // Bootloader is declared after Flasher, so the flasher already exists when the double binds
    // its send and purge handlers.
    PICFlasherTest() : Bootloader(Flasher)
    {
        // 20 ms time-outs keep the retry and wait tests short in real time.
        Flasher.SetReceiveTimeOut(20);
        Flasher.SetWaitAfterReset(20);
        Flasher.SetCheckConnectDelay(20);
        // Each requested block is answered with PackageBlock of its index, and the index is
        // recorded.
        Flasher.SetOnCustomData([this](QObject*, int AIndex, QByteArray& ABlock) {
            BlocksAsked.append(AIndex);
            ABlock = PackageBlock(AIndex);
        });
        // RemainingTime is sampled at every progress event, so Remaining lines up with Progress.
        Flasher.OnProgress = [this](QObject*, int AProgress) {
            Progress.append(AProgress);
            Remaining.append(Flasher.RemainingTime());
        };
        Flasher.OnFinished = [this](QObject*, TPICFlasherError AError) {
            Results.append(AError);
            // Real milliseconds since the fixture was built, for comparison with times taken in
            // the double.
            FinishedAfter = Clock.elapsed();
        };
        Flasher.OnStart = [this](QObject*) { ++Starts; };
        Flasher.OnConnect = [this](QObject*) { ++Connects; };
        Clock.start();
    }

    // Runs the event loop until the first OnFinished arrives. Returns false if none comes within
    // ATimeOut.
    bool WaitFinished(int ATimeOut = 60000)
    {
        return QTest::qWaitFor([this] { return !Results.isEmpty(); }, ATimeOut);
    }

    // Lets the event loop run for AMilliseconds.
    static void Idle(int AMilliseconds) { QTest::qWait(AMilliseconds); }

    TTestFlasher Flasher;
    TBootloaderDouble Bootloader;
    QList<int> BlocksAsked;
    QList<int> Progress;
    QList<uint32_t> Remaining;
    QList<TPICFlasherError> Results;
    QElapsedTimer Clock;
    qint64 FinishedAfter = -1;
    int Starts = 0;
    int Connects = 0;
};

// ---------------------------------------------------------------------------------------
// Transfer

TEST_F(PICFlasherTest, CompleteTransferOfTwoBlocks)
{
    // 60 ms after the reset, checked below with a 10 ms margin.
    Flasher.SetWaitAfterReset(60);
    qint64 resetSentAt = -1;
    Bootloader.Answer = [&](const QString& AEntry, int) -> std::optional<QByteArray> {
        if (AEntry == "A4")
            resetSentAt = Clock.elapsed();
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(2));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
    // A0 and A1 open the transfer, each block goes as A2 plus the block, A3 closes it and A4
    // resets. Every new command is preceded by a purge; a block is not.
    EXPECT_EQ(Bootloader.Log, (QStringList{"purge", "A0", "purge", "A1", "purge", "A2", "block 0", "purge",
                                           "A2", "block 1", "purge", "A3", "purge", "A4"}));
    EXPECT_EQ(Bootloader.Blocks, (QList<QByteArray>{PackageBlock(0), PackageBlock(1)}));
    EXPECT_EQ(BlocksAsked, (QList<int>{0, 1}));
    // 0 before the first block, then one step after each block: 50 after block 0 and 100 after
    // block 1.
    EXPECT_EQ(Progress, (QList<int>{0, 50, 100}));
    EXPECT_EQ(Starts, 1);
    EXPECT_GE(FinishedAfter - resetSentAt, 50); // the double sees A4 a little after the wait began
    EXPECT_EQ(Flasher.BlockIndex(), 2);
    EXPECT_EQ(Flasher.RemainingTime(), 0u);

    // Idle again: a second transfer runs.
    Results.clear();
    ASSERT_TRUE(Flasher.Execute(1));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
}

struct TReplyCase
{
    const char* Entry; // the log entry whose answer is replaced
    uint8_t Reply;
    TPICFlasherError Error;
    QStringList Sends;
};

TEST_F(PICFlasherTest, ErrorRepliesEndTheTransfer)
{
    const QStringList toA1 = {"A0", "A1"};
    const QStringList toBlock1 = {"A0", "A1", "A2", "block 0", "A2", "block 1"};
    const QStringList toA3 = {"A0", "A1", "A2", "block 0", "A2", "block 1", "A3"};
    // E1 to E7 each map to their own error. Any other byte (0x55, 0xB1, 0xE8) gives
    // pfUnknownError. Each Sends list ends with the rejected command.
    const std::vector<TReplyCase> cases = {
        {"A0", 0x55, pfUnknownError, {"A0"}},
        {"A0", 0xE1, pfErrorBadDataBlock, {"A0"}},
        {"A0", 0xE2, pfErrorInvalidBlockNum, {"A0"}},
        {"A1", 0xE3, pfErrorWriteFlash, toA1},
        {"A1", 0xB1, pfUnknownError, toA1},
        {"block 1", 0xE4, pfErrorSaveResetVector, toBlock1},
        {"block 1", 0xE5, pfErrorInternalSendDataBlock, toBlock1},
        {"A3", 0xE6, pfErrorInternalConnection, toA3},
        {"A3", 0xE7, pfErrorInvalidMetaData, toA3},
        {"A3", 0xE8, pfUnknownError, toA3},
    };
    for (const TReplyCase& c : cases) {
        SCOPED_TRACE(c.Entry + std::string(" ") + std::to_string(c.Reply));
        Bootloader.Reset();
        Results.clear();
        // c refers to an element of cases, which outlives every transfer of this loop.
        Bootloader.Answer = [&c](const QString& AEntry, int) -> std::optional<QByteArray> {
            if (AEntry == c.Entry)
                return QByteArray(1, char(c.Reply));
            return std::nullopt;
        };
        ASSERT_TRUE(Flasher.Execute(2));
        ASSERT_TRUE(WaitFinished());
        // This gives any late send time to appear before the log is compared.
        Idle(50); // nothing more is sent after the end
        EXPECT_EQ(Results, QList<TPICFlasherError>{c.Error});
        EXPECT_EQ(Bootloader.Sends(), c.Sends);
    }
}

// The E3 trailing the A0 answer is not taken as the answer to A1, and the E0 trailing the A1
// answer does not outweigh the E3 before it. Only the first byte of each reply decides.
TEST_F(PICFlasherTest, OnlyTheFirstByteOfAReplyCounts)
{
    Bootloader.Answer = [](const QString& AEntry, int) -> std::optional<QByteArray> {
        if (AEntry == "A0")
            return QByteArray::fromHex("E0E3");
        if (AEntry == "A1")
            return QByteArray::fromHex("E3E0");
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(1));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfErrorWriteFlash});
    EXPECT_EQ(Bootloader.Sends(), (QStringList{"A0", "A1"}));
}

TEST_F(PICFlasherTest, BadBlockIsResentThreeTimes)
{
    struct TCase
    {
        int BadReplies;
        TPICFlasherError Error;
    };
    for (const TCase& c : {TCase{3, pfNoError}, TCase{4, pfErrorBadDataBlock}}) {
        SCOPED_TRACE(c.BadReplies);
        Bootloader.Reset();
        Results.clear();
        // The first c.BadReplies sends of block 1 get E1. Each E1 makes the flasher send A2 and
        // the block again.
        Bootloader.Answer = [&c](const QString& AEntry, int ACount) -> std::optional<QByteArray> {
            if (AEntry == "block 1" && ACount <= c.BadReplies)
                return QByteArray(1, char(0xE1));
            return std::nullopt;
        };
        ASSERT_TRUE(Flasher.Execute(3));
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Results, QList<TPICFlasherError>{c.Error});
        QStringList sends = {"A0", "A1", "A2", "block 0"};
        // Block 1 goes out four times in both cases: once plus three resends. The fourth E1 ends
        // the transfer instead of starting a fifth send.
        for (int i = 0; i < std::min(c.BadReplies, 3) + 1; ++i)
            sends << "A2"
                  << "block 1";
        if (c.Error == pfNoError)
            sends << "A2"
                  << "block 2"
                  << "A3"
                  << "A4";
        EXPECT_EQ(Bootloader.Sends(), sends);
        // A resend is no new command: the buffers are purged only before the first.
        EXPECT_EQ(Bootloader.Log.mid(Bootloader.Log.indexOf("block 0") + 1, 5),
                  (QStringList{"purge", "A2", "block 1", "A2", "block 1"}));
    }
}

TEST_F(PICFlasherTest, AcknowledgementAfterAResendIsConfirmed)
{
    // The erase is acknowledged only after it has been resent; the resend may have started
    // a second erase, whose answer is still to come. A probe A0 and a quiet line confirm
    // the boot loader is idle before block 0 goes out.
    Flasher.SetReceiveTimeOut(100);
    struct TCase
    {
        const char* Name;
        QByteArray SecondAnswer; // to the resent A1, 100 ms after it; empty: none
        bool ProbeAnswered;      // the boot loader answers the probes at once
        TPICFlasherError Error;
        QStringList Sends;
    };
    const QStringList toProbe = {"A0", "A1", "A1", "ack 1", "A0"};
    const QStringList rest = {"A2", "block 0", "A3", "A4"};
    const QByteArray ack(1, char(0xE0));
    const std::vector<TCase> cases = {
        {"second erase answered after the probe", ack, false, pfNoError,
         toProbe + QStringList{"ack 2"} + rest},
        {"second answer in the quiet wait", ack, true, pfNoError,
         toProbe + QStringList{"ack 2", "A0"} + rest},
        {"second erase fails", QByteArray(1, char(0xE3)), false, pfErrorWriteFlash,
         toProbe + QStringList{"ack 2"}},
        {"probe unanswered", QByteArray(), false, pfErrorTimeout, toProbe + QStringList{"A0", "A0", "A0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Bootloader.Reset();
        Results.clear();
        Bootloader.Answer = [&](const QString& AEntry, int ACount) -> std::optional<QByteArray> {
            if (AEntry == "A1") {
                // Returning an empty array suppresses the immediate default E0. The answers come
                // only from the delayed sends above.
                if (ACount == 1)
                    Bootloader.Send(ack, 150, "ack 1");
                else if (!c.SecondAnswer.isEmpty())
                    Bootloader.Send(c.SecondAnswer, 100, "ack 2");
                return QByteArray();
            }
            // The first A0 is the transfer's opening command; any later A0 is a probe.
            if (AEntry == "A0" && ACount > 1 && !c.ProbeAnswered)
                return QByteArray();
            return std::nullopt;
        };
        ASSERT_TRUE(Flasher.Execute(1));
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Results, QList<TPICFlasherError>{c.Error});
        EXPECT_EQ(Bootloader.Sends(), c.Sends);
    }
}

TEST_F(PICFlasherTest, SilenceAfterABlockSendsFillersThenTimesOut)
{
    Bootloader.Answer = [](const QString& AEntry, int) -> std::optional<QByteArray> {
        if (AEntry == "block 1" || AEntry.startsWith("filler"))
            return QByteArray();
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(2));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfErrorTimeout});
    // Each filler is 69 bytes of 0xFF. After the third unanswered filler the transfer times out,
    // with no fourth.
    EXPECT_EQ(Bootloader.Sends(), (QStringList{"A0", "A1", "A2", "block 0", "A2", "block 1", "filler 69",
                                               "filler 69", "filler 69"}));
}

TEST_F(PICFlasherTest, FillerCompletingABlockLeadsToItsResend)
{
    // The bootloader missed a byte of block 1: the filler completes it, the sum is wrong,
    // it answers E1 and the flasher sends the block again.
    Bootloader.Answer = [](const QString& AEntry, int ACount) -> std::optional<QByteArray> {
        if (AEntry == "block 1" && ACount == 1)
            return QByteArray();
        if (AEntry.startsWith("filler"))
            return QByteArray(1, char(0xE1));
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(2));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
    // The first send of block 1 gets no answer, and the E1 to the filler leads to A2 and block 1
    // again, which the double then accepts.
    EXPECT_EQ(Bootloader.Sends(), (QStringList{"A0", "A1", "A2", "block 0", "A2", "block 1", "filler 69",
                                               "A2", "block 1", "A3", "A4"}));
}

TEST_F(PICFlasherTest, UnansweredCommandIsSentFourTimes)
{
    for (const char* silent : {"A0", "A1", "A3"}) {
        SCOPED_TRACE(silent);
        Bootloader.Reset();
        Results.clear();
        Bootloader.Answer = [silent](const QString& AEntry, int) -> std::optional<QByteArray> {
            if (AEntry == silent)
                return QByteArray();
            return std::nullopt;
        };
        ASSERT_TRUE(Flasher.Execute(1));
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Results, QList<TPICFlasherError>{pfErrorTimeout});
        const QStringList sends = Bootloader.Sends();
        // The silent command goes out four times in a row and nothing follows it.
        EXPECT_EQ(sends.count(silent), 4);
        EXPECT_EQ(sends.mid(sends.indexOf(silent)), QStringList(4, silent));
        const qsizetype commands = std::count_if(
            sends.begin(), sends.end(), [](const QString& AEntry) { return !AEntry.startsWith("block"); });
        // Only the first send of each command is purged: 3 of the 4 sends of the silent one add no
        // purge.
        EXPECT_EQ(Bootloader.Log.count("purge"), commands - 3) << "resends purge nothing";
    }
}

// Cancel is called while the double handles block 1. Either the E0 to block 1 arrives or its
// time-out passes; either way the flasher ends with pfErrorCancel instead of sending A3 or a
// filler.
TEST_F(PICFlasherTest, CancelTakesEffectAtTheNextReplyOrTimeOut)
{
    struct TCase
    {
        const char* Name;
        bool SilentAfterCancel;
        QStringList Sends;
    };
    for (const TCase& c : {TCase{"reply", false, {"A0", "A1", "A2", "block 0", "A2", "block 1"}},
                           TCase{"time-out", true, {"A0", "A1", "A2", "block 0", "A2", "block 1"}}}) {
        SCOPED_TRACE(c.Name);
        Bootloader.Reset();
        Results.clear();
        Bootloader.Answer = [&](const QString& AEntry, int) -> std::optional<QByteArray> {
            if (AEntry == "block 1") {
                Flasher.Cancel();
                if (c.SilentAfterCancel)
                    return QByteArray();
            }
            return std::nullopt;
        };
        ASSERT_TRUE(Flasher.Execute(4));
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Results, QList<TPICFlasherError>{pfErrorCancel});
        EXPECT_EQ(Bootloader.Sends(), c.Sends);
    }
    // The next transfer is not cancelled.
    Results.clear();
    Bootloader.Answer = nullptr;
    ASSERT_TRUE(Flasher.Execute(1));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
}

TEST_F(PICFlasherTest, ProgressAndRemainingTime)
{
    // Each block takes the bootloader 100 ms of the flasher's clock.
    Bootloader.Answer = [this](const QString& AEntry, int) -> std::optional<QByteArray> {
        if (AEntry.startsWith("block"))
            Flasher.Now += 100;
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(3));
    ASSERT_TRUE(WaitFinished());
    // Progress is truncated: 1/3 gives 33 and 2/3 gives 66, not 67.
    EXPECT_EQ(Progress, (QList<int>{0, 33, 66, 100}));
    // At 0% there is no estimate yet. After one of three blocks, two blocks at 100 ms each remain
    // (200), then 100, then 0.
    EXPECT_EQ(Remaining, (QList<uint32_t>{0, 200, 100, 0}));
}

TEST_F(PICFlasherTest, BlockThatCannotBeHadEndsTheTransfer)
{
    struct TCase
    {
        const char* Name;
        std::function<void(int, QByteArray&)> Provider;
    };
    const std::vector<TCase> cases = {
        {"no bytes",
         [](int AIndex, QByteArray& ABlock) { ABlock = AIndex == 1 ? QByteArray() : PackageBlock(AIndex); }},
        {"exception",
         [](int AIndex, QByteArray& ABlock) {
             if (AIndex == 1)
                 throw EListError("Index 1 ist außerhalb des gültigen Bereichs.");
             ABlock = PackageBlock(AIndex);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Bootloader.Reset();
        Results.clear();
        // This replaces the fixture's provider, so BlocksAsked is not filled here.
        Flasher.SetOnCustomData(
            [&c](QObject*, int AIndex, QByteArray& ABlock) { c.Provider(AIndex, ABlock); });
        ASSERT_TRUE(Flasher.Execute(3));
        ASSERT_TRUE(WaitFinished());
        // An empty block and a thrown exception both end the transfer after the A2 for block 1,
        // with no block sent. The exception does not escape to the test.
        EXPECT_EQ(Results, QList<TPICFlasherError>{pfErrorInternalSendDataBlock});
        Idle(60);
        EXPECT_EQ(Bootloader.Sends(), (QStringList{"A0", "A1", "A2", "block 0", "A2"}));
        // After a further 60 ms, still only one finish is reported.
        EXPECT_EQ(Results.size(), 1);
    }
}

TEST_F(PICFlasherTest, ExecuteRefusals)
{
    // No blocks: nothing is sent.
    EXPECT_FALSE(Flasher.Execute(0));
    EXPECT_FALSE(Flasher.Execute(-3));
    Idle(30);
    EXPECT_TRUE(Bootloader.Log.isEmpty());
    EXPECT_EQ(Starts, 0);

    // While busy the running transfer keeps its mode and count.
    Bootloader.Answer = [this](const QString& AEntry, int) -> std::optional<QByteArray> {
        if (AEntry == "block 0") {
            EXPECT_FALSE(Flasher.Execute(5));
            EXPECT_FALSE(Flasher.Execute(0));
            EXPECT_FALSE(Flasher.ResetPIC());
        }
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(2));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
    EXPECT_EQ(Bootloader.Sends(), (QStringList{"A0", "A1", "A2", "block 0", "A2", "block 1", "A3", "A4"}));
    EXPECT_EQ(Starts, 1);
}

TEST_F(PICFlasherTest, ReplyInResetWaitIsIgnored)
{
    // A byte that would be an error elsewhere is not read as one while the flasher waits after A4.
    Bootloader.Answer = [](const QString& AEntry, int) -> std::optional<QByteArray> {
        if (AEntry == "A4")
            return QByteArray::fromHex("E3");
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(1));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
}

// ---------------------------------------------------------------------------------------
// Reset phase

TEST_F(PICFlasherTest, ResetModesAndAnnouncements)
{
    struct TCase
    {
        TPICFlasherResetMode Mode;
        uint32_t Wait;
        qint64 AtLeast;
        bool EndsBeforeTheLast;
    };
    // After A4 the bootloader announces itself every 40 ms up to 400 ms. Which of them
    // came before the end tells the modes apart, however late the timers fire on a loaded
    // machine; the clock only says that no wait was cut short.
    constexpr int announcements = 10;
    // rmFixedWait ends after its 100 ms, before the tenth announcement. The bound is 80, not 100,
    // because resetAt is taken when the double sees A4. rmRepeatWaitOnQuery restarts its 100 ms at
    // each announcement, so it ends only after all ten, at least 400 ms in. rmFinishOnQuery ends
    // at the first announcement despite its 600000 ms wait.
    const std::vector<TCase> cases = {
        {rmFixedWait, 100, 80, true}, // announcements ignored (the double sees A4 after the wait began)
        {rmRepeatWaitOnQuery, 100, 400, false}, // each one starts the wait again
        {rmFinishOnQuery, 600000, 0, true},     // the first one ends it (the wait would outlast the test)
    };
    const auto announced = [this] { return int(Bootloader.Log.count("B1")); };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        Results.clear();
        Bootloader.Log.clear();
        Flasher.SetResetMode(c.Mode);
        Flasher.SetWaitAfterReset(c.Wait);
        qint64 resetAt = -1;
        Bootloader.Answer = [&](const QString& AEntry, int) -> std::optional<QByteArray> {
            if (AEntry == "A4") {
                resetAt = Clock.elapsed();
                for (int t = 40; t <= 40 * announcements; t += 40)
                    Bootloader.Send(QByteArray(1, char(0xB1)), t, "B1");
            }
            return std::nullopt;
        };
        int announcedAtEnd = -1;
        // The fixture's handler is wrapped to count announcements at the moment of the end. It is
        // restored after each case so the next wrapper does not wrap this one.
        const auto finished = Flasher.OnFinished;
        Flasher.OnFinished = [&](QObject* ASender, TPICFlasherError AError) {
            announcedAtEnd = announced();
            finished(ASender, AError);
        };
        ASSERT_TRUE(Flasher.Execute(1));
        ASSERT_TRUE(WaitFinished());
        Flasher.OnFinished = finished;
        EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
        EXPECT_GE(FinishedAfter - resetAt, c.AtLeast);
        EXPECT_GE(announcedAtEnd, c.Mode == rmFinishOnQuery ? 1 : 0);
        if (c.EndsBeforeTheLast)
            EXPECT_LT(announcedAtEnd, announcements);
        else
            EXPECT_EQ(announcedAtEnd, announcements);
        // The remaining announcements reach an idle flasher.
        ASSERT_TRUE(QTest::qWaitFor([&] { return announced() == announcements; }, 60000));
    }
}

TEST_F(PICFlasherTest, ResetHandlerReplacesTheResetCommand)
{
    int resets = 0;
    // Setting AHandled makes the handler stand in for the A4 command.
    Flasher.OnReset = [&](QObject*, bool& AHandled) {
        ++resets;
        AHandled = true;
    };
    // The wait after a reset would outlast the wait for the end by far.
    Flasher.SetWaitAfterReset(600000);
    ASSERT_TRUE(Flasher.Execute(1));
    ASSERT_TRUE(WaitFinished());
    // pfNoError within WaitFinished shows the handled reset also skips the 600000 ms wait.
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(Bootloader.Sends().contains("A4"));
}

TEST_F(PICFlasherTest, ResetPICWhenIdleHasNoFinishedEvent)
{
    // Idle, ResetPIC only purges and sends A4. No OnFinished follows, and Execute works
    // afterwards.
    ASSERT_TRUE(Flasher.ResetPIC());
    EXPECT_EQ(Bootloader.Log, (QStringList{"purge", "A4"}));
    Idle(80);
    EXPECT_TRUE(Results.isEmpty());
    EXPECT_EQ(Bootloader.Log, (QStringList{"purge", "A4"})) << "no probe follows";
    ASSERT_TRUE(Flasher.Execute(1));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
}

// ---------------------------------------------------------------------------------------
// Handshake while idle

TEST_F(PICFlasherTest, AnnouncementIsAnsweredAndProbed)
{
    // A B1 preceded by another byte is still recognised. The flasher answers B0, then probes with
    // A0, and the E0 to the probe raises OnConnect.
    Bootloader.Send(QByteArray::fromHex("00B1E0"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Connects > 0; }, 60000));
    EXPECT_EQ(Bootloader.Log, (QStringList{"purge", "B0", "A0"}));
    Idle(80);
    EXPECT_EQ(Bootloader.Log.size(), 3) << "the probe ends with the answer";
    EXPECT_EQ(Connects, 1);
    EXPECT_TRUE(Results.isEmpty());
}

TEST_F(PICFlasherTest, ProbeIsSentThreeTimesThenGivenUp)
{
    Flasher.SetCheckConnectDelay(40);
    QList<qint64> times;
    // Every write is timed and left unanswered: times[0] is the B0 and the following entries are
    // the A0 probes.
    Bootloader.Answer = [&](const QString&, int) -> std::optional<QByteArray> {
        times.append(Clock.elapsed());
        return QByteArray();
    };
    Bootloader.Send(QByteArray(1, char(0xB1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return times.size() == 4; }, 60000));
    EXPECT_GE(times[1] - times[0], 40) << "the first probe waits for CheckConnectDelay";
    EXPECT_GE(times[2] - times[1], 20) << "the next ones wait for ReceiveTimeOut";
    Idle(200);
    // Three probes, then the flasher stops. No purge separates the probes.
    EXPECT_EQ(Bootloader.Log, (QStringList{"purge", "B0", "A0", "A0", "A0"}));
    // A late acknowledgement no longer counts.
    Bootloader.Send(QByteArray(1, char(0xE0)));
    Idle(30);
    EXPECT_EQ(Connects, 0);
}

TEST_F(PICFlasherTest, AcknowledgementWithoutProbeIsIgnored)
{
    // An E0 with no probe outstanding and an empty read both leave the flasher silent and
    // unconnected.
    Bootloader.Send(QByteArray::fromHex("E0"));
    Bootloader.Send(QByteArray());
    Idle(50);
    EXPECT_EQ(Connects, 0);
    EXPECT_TRUE(Bootloader.Log.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Blocks from Intel HEX files

class PICFlasherFileTest : public PICFlasherTest
{
protected:
    // A map file: program memory with the offset word at byte 4 and data in the given
    // ranges.
    QString MapFile(uint16_t AOffset, std::vector<std::pair<uint32_t, int>> ARanges)
    {
        THexFileConverter converter;
        THexFileRegion* head = converter.Regions().Add();
        // The offset sits little-endian at bytes 4 and 5 of the first region, where Offset reads
        // it.
        head->write(QByteArray::fromHex("EF00F000") + QByteArray(1, char(AOffset & 0xFF)) +
                    QByteArray(1, char(AOffset >> 8)));
        for (const auto& [address, size] : ARanges) {
            THexFileRegion* region = converter.Regions().Add();
            region->SetStartAddress(address);
            // Seeding with address plus offset gives different files different data for the same
            // range.
            region->write(RandomBytes(size, address + AOffset));
        }
        const QString name = FDir.filePath(QString("f%1.hex").arg(++FFiles));
        converter.SaveToFile(name);
        return name;
    }

    // Block numbers are read little-endian from the first two bytes of each block received.
    QList<int> SentBlockNumbers() const
    {
        QList<int> numbers;
        for (const QByteArray& block : Bootloader.Blocks)
            numbers.append(uint8_t(block[0]) | uint8_t(block[1]) << 8);
        return numbers;
    }

    QTemporaryDir FDir;
    int FFiles = 0;
};

TEST_F(PICFlasherFileTest, BlocksCarryNumberDataAndSum)
{
    // Bytes 0..5 fall in 64-byte block 0, 0x50..0x59 in block 1, and 0xFC..0xFF in block 3, which
    // ends the image at 0x100. Block 2 (0x80..0xBF) holds only gap.
    const QString file = MapFile(0x0100, {{0x50, 10}, {0xFC, 4}});
    TPICMemoryMap map;
    map.LoadFromFile(file);
    const QByteArray image = map.ProgramMemory().data();
    ASSERT_EQ(image.size(), 0x100);

    ASSERT_TRUE(Flasher.Execute(file));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
    EXPECT_TRUE(BlocksAsked.isEmpty()) << "memory-map mode asks no custom data";
    ASSERT_EQ(Bootloader.Blocks.size(), 3) << "blocks 0, 1 and 3 hold data, block 2 is a gap";
    const int physical[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QByteArray& block = Bootloader.Blocks[i];
        ASSERT_EQ(block.size(), 68);
        // A block's number is the map's offset plus its position in the image: 0x100 + 3 for the
        // last one.
        EXPECT_EQ(uint8_t(block[0]) | uint8_t(block[1]) << 8, 0x0100 + physical[i]);
        EXPECT_EQ(block.mid(2, 64), image.mid(physical[i] * 64, 64));
        int sum = 0;
        for (int k = 0; k < 66; ++k)
            sum += uint8_t(block[k]);
        EXPECT_EQ(uint8_t(block[66]) | uint8_t(block[67]) << 8, sum & 0xFFFF);
    }
}

TEST_F(PICFlasherFileTest, BlockSelectionAndOrderOfMaps)
{
    // Two files; the second has the lower offset and goes first. The last block of the
    // first file is only partly filled.
    const QString high = MapFile(0x0200, {{0x100, 0x30}});
    const QString low = MapFile(0x0000, {{0xC0, 1}});
    struct TCase
    {
        bool PayloadOnly;
        QList<int> Numbers;
    };
    for (const TCase& c :
         {TCase{true, {0x0000, 0x0003, 0x0200, 0x0204}},
          TCase{false, {0x0000, 0x0001, 0x0002, 0x0003, 0x0200, 0x0201, 0x0202, 0x0203, 0x0204}}}) {
        SCOPED_TRACE(c.PayloadOnly);
        Bootloader.Blocks.clear();
        Results.clear();
        Flasher.SetUsePayloadBlocksOnly(c.PayloadOnly);
        // low is passed second but has the lower offset, so its blocks go first.
        ASSERT_TRUE(Flasher.Execute(QStringList{high, low}));
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
        EXPECT_EQ(SentBlockNumbers(), c.Numbers);
    }
    // The partly filled last block is padded with 0xFF.
    const QByteArray last = Bootloader.Blocks.back();
    // The last block is 0x204, with its 0x30 data bytes followed by 0x10 bytes of 0xFF.
    EXPECT_EQ(last.mid(2 + 0x30, 64 - 0x30), QByteArray(64 - 0x30, char(0xFF)));
}

TEST_F(PICFlasherFileTest, ExecuteWithAFileWhileBusyLeavesTheTransferAlone)
{
    const QString first = MapFile(0x0000, {{0x40, 0x80}});
    const QString other = MapFile(0x0300, {{0x40, 0x400}});
    Bootloader.Answer = [&](const QString& AEntry, int) -> std::optional<QByteArray> {
        if (AEntry == "block 1") {
            // The refused call leaves the loaded maps alone: first's blocks 0 to 2 (0x40+0x80 ends
            // at 0xC0) are still the ones sent.
            EXPECT_FALSE(Flasher.Execute(other));
        }
        return std::nullopt;
    };
    ASSERT_TRUE(Flasher.Execute(first));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Results, QList<TPICFlasherError>{pfNoError});
    EXPECT_EQ(SentBlockNumbers(), (QList<int>{0, 1, 2}));
}

TEST_F(PICFlasherFileTest, NoFileNoBlocks)
{
    EXPECT_FALSE(Flasher.Execute(FDir.filePath("fehlt.hex")));
    // The missing file still leaves one, empty, entry in the map list, and Clear removes it.
    EXPECT_EQ(Flasher.MemoryMaps().Count(), 1);
    Flasher.Clear();
    EXPECT_EQ(Flasher.MemoryMaps().Count(), 0);
    // After Clear no blocks remain, and a zero count is refused as before.
    EXPECT_FALSE(Flasher.Execute(0));
    Idle(30);
    EXPECT_TRUE(Bootloader.Log.isEmpty());
}

} // namespace

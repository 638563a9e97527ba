// The flasher over the FTDI port and the simulated device's boot loader, wired as the
// firmware update does it: the reset frame restarts the device, the flasher answers the
// boot loader's announcement, and after at most 1000 ms the transfer starts.
#include "UFTDIPort.h"
#include "UPICFlasher.h"

#include "DevsimPortSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>

#include <memory>
#include <optional>

namespace {

// The serial form of the reset request with number 0x0A, as the update writes it.
const QByteArray ResetFrame = QByteArray("\x02"
                                         "010A1400000000000089FF"
                                         "\x03");

// A block as a firmware package carries it: number, 64 data bytes, 16-bit sum.
QByteArray PackageBlock(int ANumber)
{
    QByteArray block;
    block.append(char(ANumber & 0xFF));
    block.append(char(ANumber >> 8));
    for (int i = 0; i < 64; ++i)
        block.append(char((ANumber * 13 + i * 3) & 0xFF));
    int sum = 0;
    for (char b : block)
        sum += uint8_t(b);
    block.append(char(sum & 0xFF));
    block.append(char((sum >> 8) & 0xFF));
    return block;
}

class PICFlasherDevsimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOldLibrary = qgetenv("OSTRANA_FTD2XX");
        FLink = std::make_unique<TDevsimLink>();
        ASSERT_TRUE(FLink->Loaded());
        FPort = CreateDevsimPort(*FLink, "devsim-bootloader.json", "BOOT-CABLE", 10);
        ASSERT_TRUE(FPort->Open());

        FFlasher.SetReceiveTimeOut(100);
        FFlasher.SetCheckConnectDelay(50);
        FFlasher.SetWaitAfterReset(100);
        FFlasher.OnDataSend = [this](QObject*, QBuffer& AStream) {
            const QByteArray bytes = AStream.readAll();
            Sent.append(bytes);
            if (OnSend)
                OnSend(bytes);
            FPort->Write(bytes.constData(), int(bytes.size()));
        };
        FFlasher.OnPurgeBuffer = [this](QObject*) { FPort->Purge(3); };
        FFlasher.OnConnect = [this](QObject*) { AtBootloader = true; };
        FFlasher.SetOnCustomData(
            [this](QObject*, int AIndex, QByteArray& ABlock) { ABlock = PackageBlock(AIndex); });
        FFlasher.OnFinished = [this](QObject*, TPICFlasherError AError) {
            FlasherOwnsLine = false;
            Result = AError;
        };
        FPort->OnRxChar = [this](QObject*) {
            QByteArray bytes(FPort->RxBytes(), '\0');
            bytes.resize(FPort->Read(bytes.data(), int(bytes.size())));
            if (!FlasherOwnsLine || bytes.isEmpty())
                return;
            QBuffer stream(&bytes);
            stream.open(QIODevice::ReadOnly);
            FFlasher.DataReceived(stream);
        };
    }

    void TearDown() override
    {
        FPort.reset();
        FLink.reset();
        if (FOldLibrary.isNull())
            qunsetenv("OSTRANA_FTD2XX");
        else
            qputenv("OSTRANA_FTD2XX", FOldLibrary);
    }

    // The update: the reset frame, up to 1000 ms for the boot loader, then the transfer.
    // Returns false when the transfer did not start.
    bool Update(int ABlocks)
    {
        Result.reset();
        Sent.clear();
        AtBootloader = false;
        FlasherOwnsLine = true;
        FPort->Write(ResetFrame.constData(), int(ResetFrame.size()));
        QElapsedTimer clock;
        clock.start();
        WaitUntil([this] { return AtBootloader; }, 1000);
        if (!FFlasher.Execute(ABlocks)) {
            FlasherOwnsLine = false;
            return false;
        }
        return WaitUntil([this] { return Result.has_value(); }, 60000);
    }

    int CountSent(const QByteArray& ABytes) const { return int(Sent.count(ABytes)); }

    std::string BootState() { return FLink->Control("bootloader state"); }

    QByteArray FOldLibrary;
    std::unique_ptr<TDevsimLink> FLink;
    std::unique_ptr<TFTDIPort> FPort;
    TPICFlasher FFlasher;
    bool AtBootloader = false;
    bool FlasherOwnsLine = false;
    std::optional<TPICFlasherError> Result;
    QList<QByteArray> Sent;
    std::function<void(const QByteArray&)> OnSend;
};

TEST_F(PICFlasherDevsimTest, CompleteTransfer)
{
    // Bytes travel at the line's rate and reach the host in the converter's packets.
    FLink->Control("pacing on");
    FLink->Control("latency-model on");
    ASSERT_EQ(FLink->Control("get 3001"), "3020");
    ASSERT_TRUE(Update(5));
    EXPECT_EQ(Result, pfNoError);
    EXPECT_TRUE(AtBootloader) << "the announcement was answered and the probe acknowledged";
    EXPECT_EQ(Sent.mid(0, 3),
              (QList<QByteArray>{QByteArray("\xB0"), QByteArray("\xA0"), QByteArray("\xA0")}));
    QByteArray image;
    for (int i = 0; i < 5; ++i)
        image += PackageBlock(i).mid(2, 64);
    EXPECT_EQ(FLink->Control("bootloader image"), image.toHex().toUpper().toStdString());
    // The restart ends the window unanswered: the new firmware runs.
    ASSERT_TRUE(WaitUntil([this] { return BootState() == "firmware"; }, 60000));
    EXPECT_EQ(FLink->Control("get 3001"), "3120");
}

TEST_F(PICFlasherDevsimTest, BadBlockFourTimesEndsWithCode4)
{
    FLink->Control("bootloader bad-block 4");
    ASSERT_TRUE(Update(3));
    EXPECT_EQ(Result, pfErrorBadDataBlock);
    EXPECT_EQ(int(*Result), 4);
    EXPECT_EQ(CountSent(PackageBlock(0)), 4);
    EXPECT_EQ(CountSent(PackageBlock(1)), 0);
}

TEST_F(PICFlasherDevsimTest, SilenceAfterABlockSendsFillersThenCode3)
{
    OnSend = [this](const QByteArray& ABytes) {
        if (ABytes == PackageBlock(2))
            FLink->Control("bootloader silence on");
    };
    ASSERT_TRUE(Update(4));
    EXPECT_EQ(Result, pfErrorTimeout);
    EXPECT_EQ(int(*Result), 3);
    EXPECT_EQ(CountSent(QByteArray(69, char(0xFF))), 3);
    EXPECT_EQ(Sent.back(), QByteArray(69, char(0xFF)));
    // The erased device no longer starts its firmware, not even after a power cycle.
    EXPECT_EQ(BootState(), "bootloader");
    FLink->Control("bootloader silence off");
    FLink->Control("power-cycle");
    RunEventLoop(700);
    EXPECT_EQ(BootState(), "bootloader");
}

TEST_F(PICFlasherDevsimTest, WithoutAnnouncement)
{
    struct TCase
    {
        const char* Name;
        int WindowMs;
        TPICFlasherError Result;
    };
    // The transfer starts after 1000 ms; a boot loader that has started its firmware by
    // then does not answer it. The windows lie far from that moment, as a loaded machine
    // starts the transfer late and may end the window late.
    for (const TCase& c :
         {TCase{"window over", 100, pfErrorTimeout}, TCase{"window still open", 30000, pfNoError}}) {
        SCOPED_TRACE(c.Name);
        FLink->Control("reset");
        FLink->Control("bootloader announce off");
        FLink->Control("bootloader window " + std::to_string(c.WindowMs));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(Update(2));
        EXPECT_FALSE(AtBootloader);
        EXPECT_EQ(Result, c.Result);
        EXPECT_EQ(Sent.front(), QByteArray("\xA0"));
        EXPECT_GE(clock.elapsed(), 1000);
        if (c.Result == pfErrorTimeout) {
            EXPECT_EQ(CountSent(QByteArray("\xA0")), 4);
        }
    }
}

TEST_F(PICFlasherDevsimTest, SlowErase)
{
    struct TCase
    {
        int ReceiveTimeOut;
        int EraseMs;
        TPICFlasherError Result;
        int A1Sent;
    };
    // A1 goes out at most four times, a reply time-out apart; bytes sent while the flash is
    // erased are lost. The erase ends a second away from each resend, as a loaded machine
    // sends late and hears late.
    for (const TCase& c : {TCase{2000, 3000, pfNoError, 2}, TCase{100, 30000, pfErrorTimeout, 4}}) {
        SCOPED_TRACE(c.EraseMs);
        FLink->Control("reset");
        FLink->Control("bootloader erase-time " + std::to_string(c.EraseMs));
        FFlasher.SetReceiveTimeOut(c.ReceiveTimeOut);
        ASSERT_TRUE(Update(2));
        EXPECT_EQ(Result, c.Result);
        EXPECT_EQ(CountSent(QByteArray("\xA1")), c.A1Sent);
    }
}

TEST_F(PICFlasherDevsimTest, LateEraseAcknowledgementAfterAResend)
{
    // The update's timing: 250 ms reply time-out, the converter holds received bytes for
    // up to 100 ms. The erase takes 200 ms and its acknowledgement leaves 100 ms late, so
    // it reaches the host after the erase command has been resent; the resend finds the
    // boot loader idle and starts a second erase, whose acknowledgement follows 150 ms
    // after the first. A block sent on the first acknowledgement would be lost in the
    // second erase.
    FLink->Control("pacing on");
    FLink->Control("latency-model on");
    FPort->Close();
    FPort->SetLatency(100);
    ASSERT_TRUE(FPort->Open());
    FFlasher.SetReceiveTimeOut(250);
    FLink->Control("bootloader erase-time 200");
    OnSend = [this](const QByteArray& ABytes) {
        if (ABytes == QByteArray("\xA1") && CountSent(ABytes) == 1)
            FLink->Control("bootloader delay 100 1");
    };
    constexpr int blocks = 6;
    ASSERT_TRUE(Update(blocks));
    EXPECT_EQ(Result, pfNoError);
    EXPECT_EQ(CountSent(QByteArray("\xA1")), 2);
    // Both erases ran, and every block was written after the second.
    const std::string stats = " " + FLink->Control("bootloader stats") + " ";
    EXPECT_NE(stats.find(" erases=2 "), std::string::npos) << stats;
    EXPECT_NE(stats.find(" blocks=" + std::to_string(blocks) + " "), std::string::npos) << stats;
    QByteArray image;
    for (int i = 0; i < blocks; ++i)
        image += PackageBlock(i).mid(2, 64);
    EXPECT_EQ(FLink->Control("bootloader image"), image.toHex().toUpper().toStdString());
    ASSERT_TRUE(WaitUntil([this] { return BootState() == "firmware"; }, 60000));
    EXPECT_EQ(FLink->Control("get 3001"), "3120");
}

TEST_F(PICFlasherDevsimTest, BrokenFirmwareIsRecovered)
{
    // The device is stuck in its boot loader: the reset frame means nothing to it and its
    // announcement is long gone, yet the transfer reaches it.
    FLink->Control("bootloader broken on");
    FLink->Control("power-cycle");
    RunEventLoop(50);
    ASSERT_EQ(BootState(), "bootloader");
    ASSERT_TRUE(Update(2));
    EXPECT_EQ(Result, pfNoError);
    ASSERT_TRUE(WaitUntil([this] { return BootState() == "firmware"; }, 60000));
}

TEST_F(PICFlasherDevsimTest, NoBlocksNoTransfer)
{
    EXPECT_FALSE(Update(0));
    EXPECT_FALSE(Result.has_value());
}

} // namespace

/*
 * Tests the simulated device's boot loader through a fake line that records what the device sends
 * and runs timed actions only when the test moves its clock. The fixture wires a line, a device
 * and a boot loader together and gives the device a profile with a firmware value. Its helpers
 * send bytes and collect the immediate reply, restart into the boot loader through the firmware's
 * reset frame and a byte within the restart window, probe the firmware with an echo frame and
 * drive the boot loader's text control commands. The tests cover the restart window, a full
 * transfer with the version it installs and its statistics, block checks, filler bytes, reply
 * faults, broken or erased firmware and refused control arguments.
 */
#include "DevsimBootloader.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <map>
#include <sstream>

namespace {

// A line that records what the device sends and runs its timed actions when the test
// moves the clock.
class TBootLine : public IDevsimLine
{
public:
    int64_t NowUs() const override { return FNow; }
    void Transmit(const QByteArray& ABytes) override { Sent += ABytes; }
    // Actions are keyed by their due time in a multimap, so those due at the same moment run in
    // the order they were added.
    void After(int64_t ADelayUs, std::function<void()> AAction) override
    {
        FActions.emplace(FNow + ADelayUs, std::move(AAction));
    }
    // Due actions run one at a time with the clock set to each one's due time, and the front is
    // read again after each, so an action scheduled by another within the span runs too. Example:
    // an action added at 0 with 300 ms runs on neither AdvanceMs(299) nor earlier, but on the
    // following AdvanceMs(1) at 300000 us.
    void AdvanceMs(int64_t AMs)
    {
        const int64_t until = FNow + AMs * 1000;
        while (!FActions.empty() && FActions.begin()->first <= until) {
            auto it = FActions.begin();
            FNow = it->first;
            auto action = std::move(it->second);
            FActions.erase(it);
            action();
        }
        FNow = until;
    }
    // The bytes sent since the last call.
    QByteArray Take()
    {
        const QByteArray bytes = Sent;
        Sent.clear();
        return bytes;
    }

    QByteArray Sent;

private:
    int64_t FNow = 0;
    std::multimap<int64_t, std::function<void()>> FActions;
};

// A block of the bootloader's format with a correct sum, unless ABreakSum.
QByteArray Block(uint16_t ANumber, uint8_t AFill, bool ABreakSum = false)
{
    QByteArray block;
    block.append(char(ANumber & 0xFF));
    block.append(char(ANumber >> 8));
    for (int i = 0; i < 64; ++i)
        block.append(char(AFill + i));
    uint16_t sum = 0;
    for (char b : block)
        sum = uint16_t(sum + uint8_t(b));
    if (ABreakSum)
        ++sum;
    block.append(char(sum & 0xFF));
    block.append(char(sum >> 8));
    return block;
}

QByteArray Bytes(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

class DevsimBootloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDevsimProfile profile;
        profile.ReadOnly[doFirmware] = Bytes("3020"); // 2.0.3.0
        FDevice.SetProfile(profile);
        // Anything the device sent while being set up is dropped, so each test starts with an
        // empty line.
        FLine.Take();
    }

    // Sends bytes to the device and returns what it sent back at once.
    QByteArray Send(const QByteArray& ABytes)
    {
        // Only what the device sent by the time the last byte is fed counts; replies scheduled for
        // later stay on the line until the clock moves.
        for (char c : ABytes)
            FDevice.ReceiveByte(uint8_t(c));
        return FLine.Take();
    }

    // The reset command of the firmware as it travels on the line.
    QByteArray ResetFrame()
    {
        TDevsimFrame frame;
        frame.Number = 0x0A;
        frame.Cmd = 0x14;
        return DevsimToLine(frame.Encode());
    }

    // Restarts the device into the boot loader and keeps it there.
    void EnterBootloader()
    {
        // A previous step may have left the boot loader outside the firmware state, where the
        // firmware's reset is not understood, so it is reset and the device powered up again
        // first.
        if (FBoot.State() != TDevsimBootState::Firmware) {
            FBoot.Reset();
            FDevice.PowerUp();
            FLine.Take();
        }
        ASSERT_EQ(Send(ResetFrame()).toHex(), "b1");
        ASSERT_EQ(Send(Bytes("B0")), QByteArray());
        // 1000 ms is well past the 500 ms window that RestartWindow measures, so the state has
        // settled.
        FLine.AdvanceMs(1000);
        ASSERT_EQ(FBoot.State(), TDevsimBootState::Bootloader);
    }

    // An echo request; true when the firmware answered it.
    bool FirmwareAnswers()
    {
        TDevsimFrame frame;
        // Each request gets a fresh frame number; the reply is judged only by its first and last
        // bytes, 0x02 and 0x03.
        frame.Number = uint8_t(++FNumber);
        frame.Cmd = 0x01;
        const QByteArray answer = Send(DevsimToLine(frame.Encode()));
        return answer.startsWith('\x02') && answer.endsWith('\x03');
    }

    // Splits the command at whitespace and expects the result 0; a refusal fails the test, showing
    // the command and the reply.
    std::string Control(const std::string& ACommand)
    {
        std::vector<std::string> words;
        std::istringstream input(ACommand);
        for (std::string word; input >> word;)
            words.push_back(word);
        std::string reply;
        EXPECT_EQ(FBoot.Control(words, reply), 0) << ACommand << ": " << reply;
        return reply;
    }

    // The device takes the line and the boot loader takes the device at construction, and members
    // are built in declaration order, so this order is required.
    TBootLine FLine;
    TDevsimDevice FDevice{FLine};
    TDevsimBootloader FBoot{FDevice};
    int FNumber = 0;
};

TEST_F(DevsimBootloaderTest, PowerUpStartsTheFirmwareAtOnce)
{
    EXPECT_EQ(FBoot.State(), TDevsimBootState::Firmware);
    EXPECT_TRUE(FirmwareAnswers());
}

TEST_F(DevsimBootloaderTest, RestartWindow)
{
    struct TCase
    {
        const char* Name;
        QByteArray Within; // bytes sent within the window
        QByteArray Reply;
        TDevsimBootState After;
    };
    const TCase cases[] = {
        {"nothing: the firmware starts", {}, {}, TDevsimBootState::Firmware},
        {"other bytes: the firmware starts", Bytes("0255FF03"), {}, TDevsimBootState::Firmware},
        {"0xB0 keeps the boot loader", Bytes("B0"), {}, TDevsimBootState::Bootloader},
        {"a command keeps it and is answered", Bytes("A0"), Bytes("E0"), TDevsimBootState::Bootloader},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case powers the device up again, so it starts from the firmware.
        FDevice.PowerUp();
        FLine.Take();
        EXPECT_EQ(Send(ResetFrame()).toHex(), "b1");
        EXPECT_EQ(FBoot.State(), TDevsimBootState::Window);
        // The reset opens the window with its reply; bytes sent 100 ms later are within it.
        FLine.AdvanceMs(100);
        EXPECT_EQ(Send(c.Within).toHex(), c.Reply.toHex());
        // At 499 ms a window nothing claimed is still open while a claimed one is already the boot
        // loader; at 500 ms the window closes.
        FLine.AdvanceMs(399);
        EXPECT_EQ(FBoot.State(), c.After == TDevsimBootState::Firmware ? TDevsimBootState::Window
                                                                       : TDevsimBootState::Bootloader);
        FLine.AdvanceMs(1);
        EXPECT_EQ(FBoot.State(), c.After);
        EXPECT_EQ(FirmwareAnswers(), c.After == TDevsimBootState::Firmware);
    }
}

TEST_F(DevsimBootloaderTest, CompleteTransferInstallsTheNewFirmware)
{
    EnterBootloader();
    EXPECT_EQ(Send(Bytes("A0")).toHex(), "e0");
    EXPECT_EQ(Send(Bytes("A1")).toHex(), "e0");
    EXPECT_EQ(Send(Bytes("A2") + Block(0x0100, 0x10)).toHex(), "e0");
    // A2 alone waits for its block, so the reply comes only once the block's bytes have arrived.
    EXPECT_EQ(Send(Bytes("A2")), QByteArray());
    EXPECT_EQ(Send(Block(0x0101, 0x20)).toHex(), "e0");
    EXPECT_EQ(Send(Bytes("A3")).toHex(), "e0");
    EXPECT_EQ(FDevice.Value(doFirmware)->toHex(), "3020") << "the old firmware until the restart";
    // A4 is answered like a reset, and the new firmware runs after the 500 ms window.
    EXPECT_EQ(Send(Bytes("A4")).toHex(), "b1");
    FLine.AdvanceMs(500);
    EXPECT_EQ(FBoot.State(), TDevsimBootState::Firmware);
    EXPECT_EQ(FDevice.Value(doFirmware)->toHex(), "3120");
    EXPECT_TRUE(FirmwareAnswers());
    // The image holds only the 64 data bytes of each block in order, without numbers or sums, as
    // upper-case hex.
    EXPECT_EQ(
        Control("image"),
        (Block(0x0100, 0x10).mid(2, 64) + Block(0x0101, 0x20).mid(2, 64)).toHex().toUpper().toStdString());
    // commands counts the six commands A0, A1, both A2, A3 and A4; announcements counts the reply
    // to the reset frame and the one to A4.
    EXPECT_EQ(Control("stats"),
              "announcements=2 commands=6 ignored=0 blocks=2 bad-blocks=0 erases=1 transfers=1 starts=2");

    // A version chosen by the test.
    Control("firmware 3.1.0.0");
    EnterBootloader();
    // A transfer without any block still installs the version set through the control command.
    Send(Bytes("A0A1A3A4"));
    FLine.AdvanceMs(500);
    EXPECT_EQ(FDevice.Value(doFirmware)->toHex(), "0031");
}

// A transferred image that begins with a version record installs that version: the
// sample firmware package for the demo device brings firmware 2.1.0.
TEST_F(DevsimBootloaderTest, TheImagesVersionRecordGivesTheNewFirmware)
{
    // The package's single file carries its data as a list of hex strings, one block each.
    QFile file(QStringLiteral(OSTRANA_SOURCE_DIR "/data/documents/firmware/dx3001_2.1.0.fpj"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject package = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray images = package.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(images.size(), 1);
    const QJsonArray blocks = images[0].toObject().value(QStringLiteral("data")).toArray();
    ASSERT_FALSE(blocks.isEmpty());

    EnterBootloader();
    EXPECT_EQ(Send(Bytes("A0A1")).toHex(), "e0e0");
    for (const QJsonValue& block : blocks) {
        const QByteArray bytes = QByteArray::fromHex(block.toString().toLatin1());
        // Each entry already has the boot loader's block size, so it is sent unchanged after A2.
        ASSERT_EQ(bytes.size(), TDevsimBootloader::BlockSize);
        EXPECT_EQ(Send(Bytes("A2") + bytes).toHex(), "e0");
    }
    EXPECT_EQ(Send(Bytes("A3A4")).toHex(), "e0b1");
    FLine.AdvanceMs(500);
    EXPECT_EQ(FDevice.Value(doFirmware)->toHex(), "0021"); // 2.1.0.0
    EXPECT_EQ(FBoot.Stats().Blocks, blocks.size());

    // A version set by the test comes first.
    Control("firmware 2.2");
    EnterBootloader();
    // Only the first block, which begins with the version record, is sent, so the result shows the
    // control version taking precedence over it.
    Send(Bytes("A0A1A2") + QByteArray::fromHex(blocks[0].toString().toLatin1()) + Bytes("A3A4"));
    FLine.AdvanceMs(500);
    EXPECT_EQ(FDevice.Value(doFirmware)->toHex(), "0022");
}

TEST_F(DevsimBootloaderTest, BlockChecks)
{
    struct TCase
    {
        const char* Name;
        const char* Fault;
        QList<QByteArray> Blocks;
        QByteArray Replies;
    };
    // Numbers up to 0x7FFF fit the flash and 0x8000 is the first beyond it; with bad-block 2 the
    // next two good blocks are answered E1 and the third E0.
    const TCase cases[] = {
        {"good blocks", "", {Block(0, 1), Block(0x7FFF, 2)}, Bytes("E0E0")},
        {"wrong sum", "", {Block(0, 1, true)}, Bytes("E1")},
        {"number beyond the flash", "", {Block(0x8000, 1)}, Bytes("E2")},
        {"two blocks answered E1", "bad-block 2", {Block(0, 1), Block(0, 1), Block(0, 1)}, Bytes("E1E1E0")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EnterBootloader();
        if (*c.Fault)
            Control(c.Fault);
        QByteArray replies;
        for (const QByteArray& block : c.Blocks)
            replies += Send(Bytes("A2") + block);
        EXPECT_EQ(replies.toHex(), c.Replies.toHex());
    }
}

TEST_F(DevsimBootloaderTest, OtherBytesAreIgnoredAndFillersCompleteABlock)
{
    EnterBootloader();
    // Bytes that are no command are dropped without reply, and the boot loader stays where it is.
    EXPECT_EQ(Send(Bytes("FFB0550203")), QByteArray());
    EXPECT_EQ(Control("state"), "bootloader");
    // A block that lost two bytes is completed by the filler and fails its sum; the rest
    // of the filler is ignored.
    const QByteArray shortBlock = Block(3, 9).left(66);
    EXPECT_EQ(Send(Bytes("A2") + shortBlock), QByteArray());
    // Of the 69 filler bytes two complete the 66-byte short block to 68, whose sum then fails, and
    // the other 67 get no reply.
    EXPECT_EQ(Send(QByteArray(69, char(0xFF))).toHex(), "e1");
    EXPECT_EQ(Send(Bytes("A2") + Block(3, 9)).toHex(), "e0");
}

TEST_F(DevsimBootloaderTest, ReplyFaults)
{
    EnterBootloader();
    Control("silence 2");
    // silence 2 drops the next two replies, so only the third A0 is answered.
    EXPECT_EQ(Send(Bytes("A0A0A0")).toHex(), "e0");

    Control("erase-error on");
    EXPECT_EQ(Send(Bytes("A1")).toHex(), "e3");
    Control("erase-error off");

    // With an erase time set, A1 is answered only after 300 ms, and bytes arriving meanwhile are
    // lost.
    Control("erase-time 300");
    EXPECT_EQ(Send(Bytes("A1")), QByteArray());
    EXPECT_EQ(Control("state"), "busy");
    EXPECT_EQ(Send(Bytes("A0")), QByteArray()) << "lost while erasing";
    FLine.AdvanceMs(299);
    EXPECT_EQ(FLine.Take(), QByteArray());
    FLine.AdvanceMs(1);
    EXPECT_EQ(FLine.Take().toHex(), "e0");

    Control("delay 100 1");
    // delay 100 1 holds back a single reply by 100 ms.
    EXPECT_EQ(Send(Bytes("A0")), QByteArray());
    FLine.AdvanceMs(100);
    EXPECT_EQ(FLine.Take().toHex(), "e0");
    EXPECT_EQ(Send(Bytes("A0")).toHex(), "e0") << "only one reply was late";
}

TEST_F(DevsimBootloaderTest, BrokenOrErasedFirmwareStaysInTheBootloader)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Break;
    };
    const TCase cases[] = {
        {"broken", [this] { Control("broken on"); }},
        {"erased by an interrupted transfer",
         [this] {
             EnterBootloader();
             Send(Bytes("A0A1A2") + Block(0, 0));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FDevice.SetProfile(FDevice.Profile());
        c.Break();
        FLine.Take();
        FDevice.PowerUp();
        // After power-up the boot loader announces itself, but with broken or erased firmware it
        // does not start it even after 2000 ms.
        EXPECT_EQ(FLine.Take().toHex(), "b1");
        FLine.AdvanceMs(2000);
        EXPECT_EQ(FBoot.State(), TDevsimBootState::Bootloader);
        EXPECT_EQ(Send(ResetFrame()), QByteArray()) << "the firmware's reset is not understood";
        EXPECT_EQ(Send(Bytes("A0")).toHex(), "e0");
        // Without an answer to the announcement it stays as well.
        Send(Bytes("A4"));
        FLine.AdvanceMs(2000);
        EXPECT_EQ(FBoot.State(), TDevsimBootState::Bootloader);
        // A complete transfer repairs it.
        Send(Bytes("A0A1A2") + Block(0, 0) + Bytes("A3A4"));
        FLine.AdvanceMs(2000);
        EXPECT_EQ(FBoot.State(), TDevsimBootState::Firmware);
        EXPECT_TRUE(FirmwareAnswers());
        FBoot.Reset();
    }
}

TEST_F(DevsimBootloaderTest, WithoutAnnouncementTheWindowStillCounts)
{
    Control("announce off");
    Control("window 1500");
    // With the announcement off the reset frame gets no reply, yet the window, widened to 1500 ms,
    // is still open 1000 ms later and A0 claims it.
    EXPECT_EQ(Send(ResetFrame()), QByteArray());
    FLine.AdvanceMs(1000);
    EXPECT_EQ(Send(Bytes("A0")).toHex(), "e0");
    EXPECT_EQ(Control("state"), "bootloader");
}

TEST_F(DevsimBootloaderTest, ControlRefusesBadArguments)
{
    // Each command is empty, unknown, lacks an argument or has one that does not parse; each must
    // return 1 with a message.
    for (const char* command : {"", "window", "window -1", "announce maybe", "silence x", "delay 5 x 1",
                                "frobnicate", "erase-time", "firmware"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> words;
        std::istringstream input(command);
        for (std::string word; input >> word;)
            words.push_back(word);
        std::string reply;
        EXPECT_EQ(FBoot.Control(words, reply), 1);
        EXPECT_FALSE(reply.empty());
    }
}

} // namespace

// Firmware updates end to end: the USB connection on the simulated device restarts it into
// its boot loader and transfers the sample firmware package; after the restart the device
// reports the new firmware version.
#include "../model/ModelTestSupport.h"
#include "ConnectionTestSupport.h"
#include "TestPrompter.h"
#include "UFirmwareUtils.h"
#include "UPICFlasher.h"
#include "UQxFirmwareFile.h"

#include <QBuffer>

namespace {

// The sample package of the demo device (firmware 2.1.0 for product 3001).
QString SamplePackage()
{
    return QStringLiteral(OSTRANA_BUILD_ROOT "/documents/firmware/dx3001_2.1.0.fpj");
}

const QString TransferSucceeded = QStringLiteral("Die Firmware wurde erfolgreich übertragen.");

class TFirmwareUpdateTest : public TConnectionTest
{
protected:
    void SetUp() override
    {
        TConnectionTest::SetUp();
        FRoot.InstallCore();
        // The boot loader waits long for its answer after a restart, so that a loaded
        // machine answers in time.
        FDevsim.Control("bootloader window 2000");
        FUSB->OnFirmwareUpdateStarting = [this](QObject* ASender) {
            EXPECT_EQ(ASender, FUSB.get());
            ++FStarting;
        };
        FUSB->OnFirmwareUpdateSuccessful = [this](QObject*) { ++FSuccessful; };
        // What the flasher sends, seen on its way to the port.
        TPICFlasher* flasher = FUSB->PICFlasher();
        TDataSendEvent send = flasher->OnDataSend;
        flasher->OnDataSend = [this, send](QObject* ASender, QBuffer& AStream) {
            const QByteArray bytes = AStream.data().mid(int(AStream.pos()));
            FSent.append(bytes);
            if (FOnSend)
                FOnSend(bytes);
            send(ASender, AStream);
        };
    }
    void TearDown() override
    {
        FreeFirmwarePool();
        TConnectionTest::TearDown();
    }

    // Waits until the transfer has ended (the line is back with the IBC connection).
    bool WaitForTransferEnd()
    {
        return WaitUntil([this] { return FUSB->ActiveHandler() == uhDefault; }, 60000);
    }

    // The device runs its firmware again; a new session reads its identity.
    TQxVersion FirmwareAfterRestart()
    {
        EXPECT_TRUE(WaitUntil([this] { return FDevsim.Control("bootloader state") == "firmware"; }, 60000));
        EXPECT_TRUE(CheckSession());
        return FUSB->SessionInfo().Firmware;
    }

    // The image the boot loader holds: the data bytes of every block of the package.
    static std::string PackageImage(const QString& AFileName)
    {
        TQxFirmwareFile firmware;
        firmware.SetProduct(QStringLiteral("ot"));
        firmware.LoadFromFile(AFileName);
        QByteArray image;
        for (int i = 0; i < firmware.BlockCount(); ++i)
            image += firmware.Block(i).mid(2, 64);
        return image.toHex().toUpper().toStdString();
    }

    int CountSent(const QByteArray& ABytes) const { return int(FSent.count(ABytes)); }

    TModelTestRoot FRoot;
    TTestPrompter FPrompter;
    int FStarting = 0;
    int FSuccessful = 0;
    QList<QByteArray> FSent;
    std::function<void(const QByteArray&)> FOnSend;
};

} // namespace

TEST_F(TFirmwareUpdateTest, UpdateFromThePool)
{
    FRoot.WriteFile(QStringLiteral("documents/firmware/dx3001_2.1.0.fpj"), ReadBytes(SamplePackage()));
    ASSERT_EQ(FDevsim.Control("get 3001"), "3020"); // 2.0.3.0
    FUSB->UpdateFirmware();
    EXPECT_EQ(FStarting, 1);
    EXPECT_EQ(FUSB->ActiveHandler(), uhFlasher);
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    EXPECT_EQ(FSuccessful, 1);
    EXPECT_TRUE(FUSB->AtBootloader()) << "the boot loader answered the probe";
    ASSERT_EQ(FPrompter.Prompts.size(), 2u);
    EXPECT_EQ(FPrompter.Prompts[0].Text,
              QStringLiteral("Eine Firmwaredatei der Version 2.1 wurde gefunden und wird nun übertragen."));
    EXPECT_EQ(FPrompter.Prompts[1].Text, TransferSucceeded);
    EXPECT_EQ(FPrompter.Prompts[1].Type, TQxMsgDlgType::mtInformation);
    EXPECT_EQ(FDevsim.Control("bootloader image"), PackageImage(SamplePackage()));
    EXPECT_EQ(CountSent(QByteArray("\xA4")), 1);
    EXPECT_TRUE(WaitUntil([this] { return FWaitDlg->isHidden(); }));
    EXPECT_EQ(FirmwareAfterRestart(), TQxVersion(2, 1, 0, 0));

    // Now the device has the newest firmware: nothing is written.
    FSent.clear();
    FPrompter.Prompts.clear();
    FUSB->UpdateFirmware();
    EXPECT_EQ(FStarting, 2);
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_EQ(FPrompter.Prompts[0].Text, QStringLiteral("Es wurde keine neuere Firmwaredatei gefunden."));
    EXPECT_TRUE(FSent.isEmpty());
    EXPECT_EQ(FUSB->ActiveHandler(), uhDefault);
}

TEST_F(TFirmwareUpdateTest, UpdateFromAChosenFile)
{
    // Another product's package is refused by the strict policy before anything is sent.
    QByteArray other = ReadBytes(SamplePackage());
    other.replace("\"product\": 3001", "\"product\": 3002");
    FRoot.WriteFile(QStringLiteral("other.fpj"), other);
    EXPECT_QX_THROW_MSG(
        FUSB->UpdateFirmware(FRoot.Path("other.fpj")), ECompatibilityError,
        QStringLiteral("Die Firmwaredatei \"%1\" ist nicht kompatibel.").arg(FRoot.Path("other.fpj")));
    EXPECT_TRUE(FSent.isEmpty());
    EXPECT_EQ(FDevsim.Control("bootloader state"), "firmware");

    FUSB->UpdateFirmware(SamplePackage());
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(FSuccessful, 1);
    EXPECT_EQ(FPrompter.Prompts.back().Text, TransferSucceeded);
    EXPECT_EQ(FirmwareAfterRestart(), TQxVersion(2, 1, 0, 0));
}

TEST_F(TFirmwareUpdateTest, StartRefused)
{
    // A package without blocks.
    FRoot.WriteFile(QStringLiteral("empty.fpj"),
                    "{\"version\":\"1.0\",\"product\":\"ot\",\"files\":[{\"data\":[]}]}");
    EXPECT_QX_THROW_MSG(FUSB->WriteFirmwareToDevice(FRoot.Path("empty.fpj")), EUSBConnectionError,
                        "Das Firmwareupdate konnte nicht gestartet werden.");
    EXPECT_EQ(FUSB->ActiveHandler(), uhDefault);
    EXPECT_EQ(CountSent(QByteArray("\xA1")), 0);
    EXPECT_TRUE(WaitUntil([this] { return FWaitDlg->isHidden(); }));

    // The port is closed: nothing reaches the device.
    FUSB->FirmwareFile()->LoadFromFile(SamplePackage());
    FDevsim.Control("unplug");
    ASSERT_TRUE(WaitUntil([this] { return !FUSB->FTDIPort()->Active(); }));
    FSent.clear();
    EXPECT_QX_THROW_MSG(FUSB->WriteFirmwareToDevice(), EUSBConnectionError,
                        "Das System ist nicht bereit um ein Firmwareupdate durchzuführen.");
    EXPECT_EQ(FUSB->ActiveHandler(), uhDefault);
    EXPECT_TRUE(FSent.isEmpty());
    EXPECT_EQ(FWaitDlg->State(), TWaitDlg::esNone);
    EXPECT_EQ(FSuccessful, 0);
}

TEST_F(TFirmwareUpdateTest, SilentBootloaderEndsWithCode3)
{
    FDevsim.Control("bootloader silence on");
    FUSB->WriteFirmwareToDevice(SamplePackage());
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(FMessages, std::vector<QString>{"Fehler beim übertragen der Firmware (Code 3)."});
    EXPECT_FALSE(FUSB->AtBootloader());
    // The transfer's first command went out after the wait, and three times more.
    EXPECT_GE(CountSent(QByteArray("\xA0")), 4);
    EXPECT_EQ(CountSent(QByteArray("\xA1")), 0);
    EXPECT_EQ(FSuccessful, 0);
    EXPECT_TRUE(WaitUntil([this] { return FWaitDlg->isHidden(); }));
}

TEST_F(TFirmwareUpdateTest, LateAcknowledgementThenASecondUpdate)
{
    // The erase is acknowledged only after the flasher has given up: every one of the four
    // erase commands is answered late. The late answers reach the line while the next
    // update begins.
    bool delayed = false;
    FOnSend = [&](const QByteArray& ABytes) {
        if (!delayed && ABytes == QByteArray("\xA1")) {
            delayed = true;
            FDevsim.Control("bootloader delay 1100 4");
        }
    };
    FUSB->WriteFirmwareToDevice(SamplePackage());
    ASSERT_TRUE(WaitForTransferEnd());
    ASSERT_TRUE(delayed);
    EXPECT_EQ(FMessages, std::vector<QString>{"Fehler beim übertragen der Firmware (Code 3)."});
    EXPECT_EQ(CountSent(QByteArray("\xA1")), 4);
    EXPECT_EQ(FSuccessful, 0);

    // The next update, at once: the erased device sits in its boot loader.
    FMessages.clear();
    FOnSend = nullptr;
    FSent.clear();
    FUSB->WriteFirmwareToDevice(SamplePackage());
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    EXPECT_EQ(FSuccessful, 1);
    EXPECT_EQ(CountSent(QByteArray("\xA1")), 1);
    EXPECT_EQ(FDevsim.Control("bootloader image"), PackageImage(SamplePackage()));
    EXPECT_EQ(FirmwareAfterRestart(), TQxVersion(2, 1, 0, 0));
}

TEST_F(TFirmwareUpdateTest, LateEraseAcknowledgementAfterAResend)
{
    // The erase takes 200 ms and its acknowledgement leaves 100 ms late, held up to 100 ms
    // more by the converter: it arrives after the erase command has been resent, and the
    // resend starts a second erase. Block 0 must not be sent into the second erase.
    FDevsim.Control("pacing on");
    FDevsim.Control("latency-model on");
    FDevsim.Control("bootloader erase-time 200");
    bool delayed = false;
    FOnSend = [&](const QByteArray& ABytes) {
        if (!delayed && ABytes == QByteArray("\xA1")) {
            delayed = true;
            FDevsim.Control("bootloader delay 100 1");
        }
    };
    FUSB->WriteFirmwareToDevice(SamplePackage());
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    EXPECT_EQ(FSuccessful, 1);
    EXPECT_EQ(CountSent(QByteArray("\xA1")), 2);
    EXPECT_EQ(FDevsim.Control("bootloader image"), PackageImage(SamplePackage()));
    EXPECT_EQ(FirmwareAfterRestart(), TQxVersion(2, 1, 0, 0));
}

TEST_F(TFirmwareUpdateTest, ABlockThatCannotBeHadEndsTheTransfer)
{
    // The package loses its blocks in the middle of the transfer.
    FOnSend = [this](const QByteArray& ABytes) {
        if (ABytes.size() > 1 && uint8_t(ABytes[0]) == 3 && uint8_t(ABytes[1]) == 0) {
            FRoot.WriteFile(QStringLiteral("short.fpj"),
                            "{\"version\":\"1.0\",\"product\":\"ot\",\"files\":[{\"data\":[\"00\"]}]}");
            FUSB->FirmwareFile()->LoadFromFile(FRoot.Path("short.fpj"));
        }
    };
    FUSB->WriteFirmwareToDevice(SamplePackage());
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_EQ(FMessages, std::vector<QString>{"Fehler beim übertragen der Firmware (Code 8)."});
    // The device waits in the middle of a block; the next update still succeeds.
    EXPECT_EQ(FDevsim.Control("bootloader state"), "block");
    FMessages.clear();
    FOnSend = nullptr;
    FUSB->WriteFirmwareToDevice(SamplePackage());
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    EXPECT_EQ(FirmwareAfterRestart(), TQxVersion(2, 1, 0, 0));
}

TEST_F(TFirmwareUpdateTest, RecoveryOfADeviceInItsBootloader)
{
    // The firmware does not start: the device stays in its boot loader and answers no
    // frame, so no session can be had.
    FDevsim.Control("bootloader broken on");
    FDevsim.Control("power-cycle");
    ASSERT_TRUE(WaitUntil([this] { return FDevsim.Control("bootloader state") == "bootloader"; }));
    FUSB->WriteFirmwareToDevice(SamplePackage());
    EXPECT_EQ(FStarting, 0);
    ASSERT_TRUE(WaitForTransferEnd());
    EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    EXPECT_EQ(FSuccessful, 1);
    EXPECT_EQ(FirmwareAfterRestart(), TQxVersion(2, 1, 0, 0));
}

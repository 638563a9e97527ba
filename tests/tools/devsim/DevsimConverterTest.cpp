/*
 * Drives the simulated USB serial converter through the calls the program makes to a real one. The
 * tests cover listing and opening, the line settings that decide whether a device frame gets
 * through, pacing, the latency timer and event character, purging, unplugging and the text control
 * commands. SetUp loads test.json so every test starts from the same power-on device.
 * OpenConfigured then opens the cable by description, sets 38400 baud and 8N1, and asks for
 * notification on FEvent, a mutex, condition variable and flag that the converter signals.
 * WriteRequest writes one encoded frame line; RxBytes, ReadAll and Frames read the receive queue
 * back, while WaitForEvent and WaitForBytes wait, with timeouts, for answers that arrive later.
 */
#include "DevsimConverter.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <string>

namespace {

// Passed to SetDivisor; the "line" check in CarriesFramesAtTheDevicesRateOnly expects it to give
// baudrate=38400.
constexpr USHORT kDivisor38400 = 0xC04E;

class DevsimConverterTest : public ::testing::Test
{
protected:
    // The mutex and condition variable must exist before OpenConfigured hands FEvent to
    // SetEventNotification, and the flag starts cleared so no stale signal counts.
    void SetUp() override
    {
        ASSERT_EQ(Control("profile " + QDir(TestDataDir()).filePath("test.json").toStdString()), "");
        pthread_mutex_init(&FEvent.eMutex, nullptr);
        pthread_cond_init(&FEvent.eCondVar, nullptr);
        FEvent.iVar = 0;
    }
    // The handle is closed before the mutex and condition variable are destroyed, so the converter
    // no longer signals FEvent when they go. Tests that open their own handle leave FHandle null
    // and close that handle themselves.
    void TearDown() override
    {
        if (FHandle)
            FConverter.Close(FHandle);
        pthread_cond_destroy(&FEvent.eCondVar);
        pthread_mutex_destroy(&FEvent.eMutex);
    }

    // Runs a command that must succeed and returns its reply.
    std::string Control(const std::string& ACommand)
    {
        std::string reply;
        // A nonzero result fails the test without stopping it; the command and the reply are
        // printed so the refusal can be read.
        EXPECT_EQ(FConverter.Control(ACommand, reply), 0) << ACommand << ": " << reply;
        return reply;
    }

    // Opens the converter set as the program sets it: 38400 baud, 8N1.
    void OpenConfigured()
    {
        ASSERT_EQ(FConverter.Open("TEST-CABLE", FT_OPEN_BY_DESCRIPTION, &FHandle), FT_OK);
        ASSERT_EQ(FConverter.SetDivisor(FHandle, kDivisor38400), FT_OK);
        ASSERT_EQ(FConverter.SetDataCharacteristics(FHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE),
                  FT_OK);
        // Both received characters and modem status changes set the event, so WaitForEvent also
        // wakes for the modem and unplug signals checked later.
        ASSERT_EQ(FConverter.SetEventNotification(FHandle, FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS, &FEvent),
                  FT_OK);
    }

    // Each call takes the next number from FNumber, which starts at 1 and wraps after 255 as a
    // uint8_t. The converter must take the whole line in one write.
    void WriteRequest(uint8_t ACmd, uint16_t AID, const QByteArray& AData = QByteArray())
    {
        TDevsimFrame request;
        request.Number = FNumber++;
        request.Cmd = ACmd;
        request.ID = AID;
        request.Data = AData;
        const QByteArray line = DevsimToLine(request.Encode());
        DWORD written = 0;
        ASSERT_EQ(FConverter.Write(FHandle, line.constData(), DWORD(line.size()), &written), FT_OK);
        ASSERT_EQ(written, DWORD(line.size()));
    }

    // Only the receive queue length is returned; the call also collects pending event flags, which
    // GetStatus reports just once (see StatusFaultsAndModemLines).
    DWORD RxBytes()
    {
        DWORD rx = 0, tx = 0, events = 0;
        EXPECT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_OK);
        return rx;
    }

    QByteArray ReadAll()
    {
        // The buffer is sized from the queue length at this moment; if Read delivers fewer bytes,
        // truncate drops the unused zeros.
        QByteArray bytes(int(RxBytes()), '\0');
        DWORD read = 0;
        EXPECT_EQ(FConverter.Read(FHandle, bytes.data(), DWORD(bytes.size()), &read), FT_OK);
        bytes.truncate(int(read));
        return bytes;
    }

    // Waits up to AMs for the event and resets it.
    bool WaitForEvent(int AMs)
    {
        // pthread_cond_timedwait needs an absolute CLOCK_REALTIME deadline, so the wait length is
        // added to the current time.
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += long(AMs) * 1000000;
        // Whole seconds are carried out of tv_nsec: 950,000,000 ns plus 100 ms gives
        // 1,050,000,000, so tv_sec grows by 1 and tv_nsec becomes 50,000,000.
        until.tv_sec += until.tv_nsec / 1000000000;
        until.tv_nsec %= 1000000000;
        pthread_mutex_lock(&FEvent.eMutex);
        // The loop absorbs spurious wakeups and stops once the flag is set or timedwait returns
        // nonzero on timeout. With AMs 0 the deadline has already passed, so only a flag set
        // beforehand counts.
        while (!FEvent.iVar && pthread_cond_timedwait(&FEvent.eCondVar, &FEvent.eMutex, &until) == 0) {
        }
        const bool signalled = FEvent.iVar != 0;
        // The flag is cleared under the mutex so a later wait sees only newer signals.
        FEvent.iVar = 0;
        pthread_mutex_unlock(&FEvent.eMutex);
        return signalled;
    }

    // Waits until AExpected bytes are there.
    bool WaitForBytes(DWORD AExpected, int AMs)
    {
        QElapsedTimer timer;
        timer.start();
        // The queue length is polled because one event may stand for several arrivals. Each wait
        // lasts at most 10 ms, so the total can exceed AMs by about one wait.
        while (RxBytes() < AExpected) {
            if (timer.elapsed() > AMs)
                return false;
            WaitForEvent(10);
        }
        return true;
    }

    // A fresh reader takes the line byte by byte; completed lines that do not decode are dropped
    // without notice, so callers detect broken answers by counting frames.
    static QList<TDevsimFrame> Frames(const QByteArray& ALine)
    {
        QList<TDevsimFrame> frames;
        TDevsimLineReader reader;
        for (char c : ALine) {
            QByteArray bytes;
            if (reader.Feed(uint8_t(c), bytes))
                if (const auto frame = TDevsimFrame::Decode(bytes))
                    frames.append(*frame);
        }
        return frames;
    }

    TDevsimConverter FConverter;
    FT_HANDLE FHandle = nullptr;
    // The event object given to the converter: eMutex and eCondVar guard and signal iVar, which
    // WaitForEvent reads and clears.
    EVENT_HANDLE FEvent;
    uint8_t FNumber = 1;
};

} // namespace

TEST_F(DevsimConverterTest, ListsAndOpensTheConverter)
{
    DWORD count = 0;
    // With FT_LIST_NUMBER_ONLY only the device count is written; test.json offers exactly one
    // cable.
    ASSERT_EQ(FConverter.ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 1u);
    char text[64] = {};
    // With FT_LIST_BY_INDEX the index travels as the pointer value, and the second flag chooses
    // description or serial number as the text. Index 1 does not exist.
    ASSERT_EQ(FConverter.ListDevices(reinterpret_cast<PVOID>(uintptr_t(0)), text,
                                     FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_OK);
    EXPECT_STREQ(text, "TEST-CABLE");
    ASSERT_EQ(FConverter.ListDevices(reinterpret_cast<PVOID>(uintptr_t(0)), text,
                                     FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    EXPECT_STREQ(text, "TS000042");
    EXPECT_EQ(FConverter.ListDevices(reinterpret_cast<PVOID>(uintptr_t(1)), text,
                                     FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_DEVICE_NOT_FOUND);

    FT_HANDLE handle = nullptr;
    // TTL-232R-AJ is the description of a profile that names none (see RejectsBrokenProfiles), but
    // test.json names TEST-CABLE, so the cable is not found and the handle stays null.
    EXPECT_EQ(FConverter.Open("TTL-232R-AJ", FT_OPEN_BY_DESCRIPTION, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(FConverter.Open("TS000042", FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    FT_HANDLE second = nullptr;
    // Only one handle may be open, so a second Open of the same cable fails while the first is
    // held.
    EXPECT_EQ(FConverter.Open("TEST-CABLE", FT_OPEN_BY_DESCRIPTION, &second), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(FConverter.Close(handle), FT_OK);
    // After Close the handle is no longer accepted, neither by a second Close nor by
    // GetQueueStatus.
    EXPECT_EQ(FConverter.Close(handle), FT_INVALID_HANDLE);
    DWORD rx = 0;
    EXPECT_EQ(FConverter.GetQueueStatus(handle, &rx), FT_INVALID_HANDLE);
    // Three Open calls were made and one succeeded. FHandle stayed null, so TearDown closes
    // nothing.
    EXPECT_NE(Control("stats").find("open-attempts=3 opens=1"), std::string::npos);
}

TEST_F(DevsimConverterTest, CarriesFramesAtTheDevicesRateOnly)
{
    OpenConfigured();
    // The line command reports the settings as numbers, including the stop bits and parity codes
    // set in OpenConfigured.
    EXPECT_NE(Control("line").find("baudrate=38400 bits=8 stop=0 parity=0"), std::string::npos);
    WriteRequest(0x10, 903);
    // Without pacing the answer is there at once and the event is set.
    EXPECT_TRUE(WaitForEvent(0));
    const QList<TDevsimFrame> answers = Frames(ReadAll());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].Data.toHex(), QByteArray("b90b"));

    // At another rate the device hears only noise.
    ASSERT_EQ(FConverter.SetBaudRate(FHandle, 9600), FT_OK);
    WriteRequest(0x10, 903);
    EXPECT_EQ(RxBytes(), 0u);
    // A rate within 3 % still works, seven data bits do not.
    ASSERT_EQ(FConverter.SetBaudRate(FHandle, 39000), FT_OK);
    WriteRequest(0x01, 0);
    EXPECT_EQ(Frames(ReadAll()).size(), 1);
    ASSERT_EQ(FConverter.SetDataCharacteristics(FHandle, FT_BITS_7, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
    WriteRequest(0x01, 0);
    EXPECT_EQ(RxBytes(), 0u);
    // Only the read of 903 and the echo at 39000 reached the device; the requests at 9600 and with
    // seven data bits are not counted.
    EXPECT_NE(Control("stats").find("frames=2 "), std::string::npos);
}

TEST_F(DevsimConverterTest, PacingTakesTenBitTimesPerByte)
{
    Control("pacing on");
    OpenConfigured();
    QElapsedTimer timer;
    timer.start();
    WriteRequest(0x10, 1); // 24 bytes out, 28 bytes back
    DWORD rx = 0, tx = 0, events = 0;
    ASSERT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_OK);
    // With pacing on, nothing can have come back right after the write, while bytes still wait in
    // the transmit queue.
    EXPECT_EQ(rx, 0u);
    EXPECT_GT(tx, 0u);
    // The 2000 ms limit only bounds a hung test; the timing is checked on the elapsed time below.
    ASSERT_TRUE(WaitForBytes(28, 2000));
    // 52 bytes of 10 bits at 38400 baud: 13.5 ms at least.
    EXPECT_GE(timer.nsecsElapsed(), 52LL * 10 * 1000000000 / 38400);
    EXPECT_EQ(Frames(ReadAll()).size(), 1);
}

TEST_F(DevsimConverterTest, LatencyTimerHoldsBytesUntilAPacketIsFullOrTheTimerEnds)
{
    Control("latency-model on");
    OpenConfigured();
    // The timer is given in milliseconds and read back unchanged.
    ASSERT_EQ(FConverter.SetLatencyTimer(FHandle, 100), FT_OK);
    UCHAR latency = 0;
    ASSERT_EQ(FConverter.GetLatencyTimer(FHandle, &latency), FT_OK);
    EXPECT_EQ(latency, 100);
    // A block of 64 bytes comes back as 2 * (11 + 68) + 2 = 160 line bytes: two full
    // packets at once, the rest when the timer ends.
    WriteRequest(0x10, 31000, QByteArray::fromHex("00000000"));
    // The two full packets come out at once as 124 bytes; the other 160 - 124 = 36 bytes wait
    // until the 100 ms timer runs out.
    EXPECT_EQ(RxBytes(), 124u);
    ASSERT_TRUE(WaitForBytes(160, 2000));
    EXPECT_EQ(Frames(ReadAll()).size(), 1);

    // With the event character set, it ends a packet at once.
    ASSERT_EQ(FConverter.SetChars(FHandle, 0x03, 1, 0, 0), FT_OK);
    WriteRequest(0x01, 0);
    EXPECT_EQ(RxBytes(), 24u);
}

TEST_F(DevsimConverterTest, TheEventCharacterSendsAPacketAndTheLatencyTimerStartsAnew)
{
    Control("latency-model on");
    OpenConfigured();
    ASSERT_EQ(FConverter.SetLatencyTimer(FHandle, 100), FT_OK);
    // A disabled event character changes nothing.
    ASSERT_EQ(FConverter.SetChars(FHandle, 0x03, 0, 0, 0), FT_OK);
    WriteRequest(0x01, 0);
    // With the event character disabled the echo answer waits for the timer, so nothing is there
    // at once; ReadAll then empties the queue for the next part.
    EXPECT_EQ(RxBytes(), 0u);
    ASSERT_TRUE(WaitForBytes(24, 2000));
    ReadAll();

    // An event character at the start of an answer sends that byte alone; the rest waits
    // a whole latency period counted from that packet.
    ASSERT_EQ(FConverter.SetChars(FHandle, 0x02, 1, 0, 0), FT_OK);
    QElapsedTimer timer;
    timer.start();
    WriteRequest(0x01, 0);
    // Only the leading 0x02 arrives at once; the other 23 bytes of the 24-byte answer wait.
    EXPECT_EQ(RxBytes(), 1u);
    ASSERT_TRUE(WaitForBytes(24, 2000));
    // The timer started before the write, so at least the 100 ms latency must pass; 99 leaves a
    // margin of one millisecond.
    EXPECT_GE(timer.elapsed(), 99);
    EXPECT_EQ(Frames(ReadAll()).size(), 1);
}

TEST_F(DevsimConverterTest, PurgeDropsWhatIsQueued)
{
    OpenConfigured();
    WriteRequest(0x01, 0);
    EXPECT_EQ(RxBytes(), 24u);
    ASSERT_EQ(FConverter.Purge(FHandle, FT_PURGE_RX), FT_OK);
    // A receive purge empties the queue of the echo answer already there.
    EXPECT_EQ(RxBytes(), 0u);

    // Bytes still waiting to go out never reach the device after a transmit purge: here a
    // request behind 2000 bytes of noise, half a second on the line.
    Control("pacing on");
    DWORD written = 0;
    const QByteArray noise(2000, 'x');
    // With pacing on, 2000 bytes at 38400 baud take about 0.52 s to send, so the request behind
    // them is still queued when the purge comes.
    ASSERT_EQ(FConverter.Write(FHandle, noise.constData(), DWORD(noise.size()), &written), FT_OK);
    WriteRequest(0x01, 0);
    // The transmit purge discards both the noise and the queued request, leaving the transmit
    // queue empty.
    ASSERT_EQ(FConverter.Purge(FHandle, FT_PURGE_TX), FT_OK);
    DWORD rx = 0, tx = 0, events = 0;
    ASSERT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(tx, 0u);
    // The 20 ms pause gives any byte that had already gone out time to be answered.
    QThread::msleep(20);
    EXPECT_EQ(RxBytes(), 0u);
    // Only the first echo, from before pacing, was counted by the device.
    EXPECT_NE(Control("stats").find("frames=1 "), std::string::npos);
}

TEST_F(DevsimConverterTest, UnplugFailsTheHandleAndReplugPowersUp)
{
    OpenConfigured();
    // The session bytes 34 12 are little-endian 0x1234, which the session command prints in
    // decimal as 4660.
    WriteRequest(0x13, 0xFF01, QByteArray::fromHex("3412"));
    EXPECT_EQ(Control("session"), "4660");
    // Clears the event set by that answer, so the next wait sees only the unplug.
    WaitForEvent(0);
    Control("unplug");
    EXPECT_TRUE(WaitForEvent(0)); // the host notices at once
    DWORD rx = 0, tx = 0, events = 0;
    EXPECT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_IO_ERROR);
    DWORD written = 0;
    EXPECT_EQ(FConverter.Write(FHandle, "x", 1, &written), FT_IO_ERROR);
    // Starting at 5 proves that ListDevices really writes the count of 0.
    DWORD count = 5;
    ASSERT_EQ(FConverter.ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 0u);
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(FConverter.Open("TEST-CABLE", FT_OPEN_BY_DESCRIPTION, &handle), FT_DEVICE_NOT_FOUND);

    Control("plug");
    // Plugging in powers the device up again, which drops the session.
    EXPECT_EQ(Control("session"), "0");
    // The old handle stays dead; a new one works.
    EXPECT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_IO_ERROR);
    // Close still succeeds on the dead handle and frees the one cable slot. FHandle is cleared so
    // TearDown does not close it again, and OpenConfigured can then open anew.
    EXPECT_EQ(FConverter.Close(FHandle), FT_OK);
    FHandle = nullptr;
    OpenConfigured();
    WriteRequest(0x01, 0);
    EXPECT_EQ(Frames(ReadAll()).size(), 1);
}

TEST_F(DevsimConverterTest, StatusFaultsAndModemLines)
{
    OpenConfigured();
    // The next two GetStatus calls fail and the third works again; no event is pending then.
    Control("fail-status 2");
    DWORD rx = 0, tx = 0, events = 0;
    EXPECT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_IO_ERROR);
    EXPECT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_IO_ERROR);
    EXPECT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(events, 0u);

    // Setting the modem lines to 0x30 raises a modem status event, and GetModemStatus returns that
    // value.
    Control("modem 0x30");
    EXPECT_TRUE(WaitForEvent(0));
    ASSERT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(events, FT_EVENT_MODEM_STATUS);
    ASSERT_EQ(FConverter.GetStatus(FHandle, &rx, &tx, &events), FT_OK);
    EXPECT_EQ(events, 0u); // reported once
    ULONG modem = 0;
    ASSERT_EQ(FConverter.GetModemStatus(FHandle, &modem), FT_OK);
    EXPECT_EQ(modem, 0x30u);
}

TEST_F(DevsimConverterTest, ControlCommands)
{
    std::string reply;
    // Control returns 1 for a refused command, and the reply says why.
    EXPECT_EQ(FConverter.Control("fly away", reply), 1);
    EXPECT_EQ(reply, "unknown command: fly away");
    EXPECT_EQ(FConverter.Control("silence many", reply), 1);
    EXPECT_EQ(FConverter.Control("profile /nonexistent.json", reply), 1);
    // Setting 1 holds two bytes (fa00 in test.json), so one byte is refused.
    EXPECT_EQ(FConverter.Control("set 1 01", reply), 1); // wrong size
    EXPECT_EQ(Control("set 1 3412"), "");
    EXPECT_EQ(Control("get 1"), "3412");
    // get answers in upper-case hex.
    EXPECT_EQ(Control("get 903"), "B90B");
    EXPECT_EQ(Control("object 3001 4020"), ""); // firmware 2.0.4.0
    EXPECT_EQ(Control("get 3001"), "4020");
    EXPECT_EQ(Control("strict-session on"), "");
    EXPECT_EQ(Control("error 903 0xE4"), "");
    EXPECT_EQ(Control("error 903 off"), "");
    // As an injected error, 0x10 is refused; a missing code or a word other than on or off is
    // refused too.
    EXPECT_EQ(FConverter.Control("error 903 0x10", reply), 1); // a success code
    EXPECT_EQ(FConverter.Control("error 903", reply), 1);
    EXPECT_EQ(FConverter.Control("strict-session maybe", reply), 1);
    // A reset restores the profile's values and clears the faults.
    Control("silence on");
    // The reset also lifts the silence set just before; otherwise the request below would get no
    // answer.
    Control("reset");
    EXPECT_EQ(Control("get 1"), "FA00");
    EXPECT_EQ(Control("get 3001"), "3020");
    OpenConfigured();
    // Object 20000 takes four bytes; the quick-action command then shows the last data written to
    // it.
    WriteRequest(0x15, 20000, QByteArray::fromHex("0A000200"));
    EXPECT_EQ(Frames(ReadAll()).size(), 1);
    EXPECT_EQ(Control("quick-action"), "0A000200");
    // Only the first six characters of the last request are compared.
    EXPECT_EQ(Control("last-request").substr(0, 6), "010115");
}

// A profile's own commands belong to its power-on state: they run when it is loaded and
// again after each reset. Commands that would load or reset a profile are refused.
TEST_F(DevsimConverterTest, AProfilesCommandsRunAtItsPowerOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile source(QDir(TestDataDir()).filePath("test.json"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QJsonObject base = QJsonDocument::fromJson(source.readAll()).object();
    base.remove("downloads"); // its files lie in the data folder, not beside this copy
    // Each call rewrites the same file, truncating it, from the base profile plus the given
    // commands, and returns the control command that loads it.
    auto write = [&](const QJsonArray& ACommands) {
        QJsonObject profile = base;
        profile.insert("commands", ACommands);
        const QString file = dir.filePath("commands.json");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(profile).toJson());
        return "profile " + file.toStdString();
    };

    // Loading runs the commands, so the values they set are in place at once.
    EXPECT_EQ(Control(write({"set 1 3412", "object 3001 4020"})), "");
    EXPECT_EQ(Control("get 1"), "3412");
    EXPECT_EQ(Control("get 3001"), "4020");
    // After the reset, setting 1 holds the command's 3412 again and not the 0100 written
    // afterwards, since the commands rerun at power-on.
    Control("set 1 0100");
    Control("reset");
    EXPECT_EQ(Control("get 1"), "3412");

    // A blank command and tab-separated forms are refused as well, so the check does not depend on
    // a single space after the command word.
    for (const char* refused : {"reset", "profile other.json", " ", "reset\tnow", "profile\tother.json"}) {
        std::string reply;
        EXPECT_EQ(FConverter.Control(write({refused}), reply), 1) << refused;
        EXPECT_NE(reply.find("not allowed"), std::string::npos) << reply;
    }
}

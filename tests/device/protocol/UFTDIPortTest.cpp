/*
 * Tests TFTDIPort, a serial port on an FTDI converter reached through the run-time bound D2XX
 * library. The tests run against the simulated device that the fixture loads and controls through
 * FDevsim. The static tests check the baud divisor and the version text. The fixture tests open
 * the port, exchange one echo request, and use the device's control and counters to check line
 * settings, modem lines, purges, the poll failures that close the port and the AutoConnect
 * retries. Events arrive through the Qt event loop, so the tests wait for them with WaitUntil or
 * RunEventLoop.
 */
#include "UFTDIPort.h"
#include "DevsimPortSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>

#include <memory>

namespace {

// An echo request (number 0x21, no session) on the line: 24 bytes; its answer from the
// simulated device is 24 bytes as well.
const QByteArray kEchoRequest = "\x02"
                                "0121010000000000007FAB"
                                "\x03";

// The port bound to the simulated device with the fixture's profile; short intervals.
class FTDIPortTest : public ::testing::Test
{
protected:
    // Each test gets a fresh port on the simulated device, not yet open, with counters for
    // connect, disconnect and receive events.
    void SetUp() override
    {
        ASSERT_TRUE(FDevsim.Loaded());
        FPort = CreateDevsimPort(FDevsim, "devsim.json", "TEST-CABLE", 5);
        FPort->OnConnect = [this](QObject*) { ++FConnects; };
        FPort->OnDisconnect = [this](QObject*) { ++FDisconnects; };
        FPort->OnRxChar = [this](QObject*) { ++FRxEvents; };
    }
    void TearDown() override
    {
        FPort.reset();
        // Clears OSTRANA_FTD2XX, which selects the D2XX library, so its value does not reach later
        // tests.
        qunsetenv("OSTRANA_FTD2XX");
    }

    // Opens the port and waits for OnConnect.
    void OpenPort()
    {
        ASSERT_TRUE(FPort->Open());
        ASSERT_TRUE(WaitUntil([this] { return FConnects > 0; }));
    }

    // Sends the echo request and waits until its answer is in the ring buffer.
    void ExchangeEcho()
    {
        ASSERT_EQ(FPort->Write(kEchoRequest.constData(), int(kEchoRequest.size())), 24);
        // Waits until the whole 24-byte answer is in the ring buffer, so later steps see all of
        // it.
        ASSERT_TRUE(WaitUntil([this] { return FPort->RxBytes() >= 24; }));
    }

    QByteArray ReadAll()
    {
        // Sizes the buffer by RxBytes and truncates it to the count Read actually returned.
        QByteArray bytes(FPort->RxBytes(), '\0');
        bytes.truncate(FPort->Read(bytes.data(), int(bytes.size())));
        return bytes;
    }

    TDevsimLink FDevsim;
    std::unique_ptr<TFTDIPort> FPort;
    int FConnects = 0;
    int FDisconnects = 0;
    int FRxEvents = 0;
};

} // namespace

TEST(TFTDIPort, BaudDivisor)
{
    struct Case
    {
        int rate;
        uint16_t divisor;
    };
    // By this table the divisor is 3000000 / rate. The integer part sits in the low 14 bits and
    // the top two bits give the fraction: 01 a half, 10 a quarter, 11 an eighth. For example,
    // 38400 gives 78.125, so 78 = 0x4E with 11, which is 0xC04E.
    const Case cases[] = {
        {38400, 0xC04E},  // 78.125: one eighth
        {9600, 0x4138},   // 312.5: one half
        {19200, 0x809C},  // 156.25: one quarter
        {57600, 0xC034},  // 52.083: closest to one eighth
        {115200, 0x001A}, // 26.04: rounded down
        {300, 0x2710},     {183, 0x7FFF},     {0, 0x7FFF},       {184, 0xBFB0}, // 16304.35: one quarter
        {2000000, 0x4001}, {3000000, 0x0001}, {2900000, 0x0001},                // 1.034
        {1100000, 0x4002},                                                      // 2.727: one half
        {1071428, 0x0003},                                                      // 2.8: rounded up
    };
    // Rates of 183 and below, 0 included, give 0x7FFF, which is 16383 and a half. At the top end,
    // 2000000 gives 1.5 as 0x4001, and rates near 3000000 give 1.
    for (const Case& c : cases)
        EXPECT_EQ(TFTDIPort::BaudDivisor(c.rate), c.divisor) << c.rate;
}

TEST(TFTDIPort, DllVersionText)
{
    struct Case
    {
        uint32_t version;
        const char* text;
    };
    // The third byte is the major version, printed in hex without padding. The second and first
    // bytes follow with two hex digits each, and the top byte is ignored, so 0xFF0A0B0C gives
    // "A.0B.0C".
    const Case cases[] = {
        {0x00030204, "3.02.04"}, {0x00030115, "3.01.15"}, {0x00010500, "1.05.00"},
        {0x00021218, "2.12.18"}, {0x00000000, "0.00.00"}, {0xFF0A0B0C, "A.0B.0C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFTDIPort::FormatDllVersion(c.version), QString(c.text)) << c.version;
}

TEST_F(FTDIPortTest, DefaultsAndWhatAClosedPortAnswers)
{
    // A port of its own that is never opened, used to check the defaults; it still reports the
    // simulated library's version.
    TFTDIPort port;
    EXPECT_EQ(port.Baudrate(), 9600);
    EXPECT_EQ(port.DataBits(), 8);
    EXPECT_EQ(port.StopBits(), 1);
    EXPECT_EQ(port.ParityBit(), pb_none);
    EXPECT_EQ(port.Latency(), 16);
    EXPECT_EQ(port.RxBufSize(), 2048);
    EXPECT_EQ(port.ReconnectInterval(), 250);
    EXPECT_EQ(port.PollInterval(), 100);
    EXPECT_FALSE(port.AutoConnect());
    EXPECT_TRUE(port.DllLoaded());
    EXPECT_EQ(port.DllVersion(), QString("3.02.04"));
    // Closed: nothing is written, purged or read from the lines.
    EXPECT_EQ(port.Write("x", 1), 0);
    EXPECT_FALSE(port.Purge(3));
    EXPECT_EQ(port.TxBytes(), 0);
    EXPECT_FALSE(port.CTS());
    // No write reached the simulated device.
    EXPECT_EQ(FDevsim.Stat("writes"), 0);
    QStringList names;
    port.GetDeviceNames(names);
    EXPECT_EQ(names, QStringList{"TEST-CABLE"});
    // After the unplug, the same call empties the list that held the device name.
    FDevsim.Control("unplug");
    port.GetDeviceNames(names);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(FTDIPortTest, OpenConfiguresTheConverter)
{
    struct Case
    {
        const char* name;
        std::function<void(TFTDIPort&)> setup;
        const char* line;
    };
    // Every case starts from 38400 baud on TEST-CABLE. The expected text is searched for as a
    // substring of what the device reports after Open, so the last case checks only a prefix. One
    // stop bit shows as stop=0 and two as stop=2. No parity shows as 0, even as 2 and space as 4.
    // event-char=-1 stands for no event character set.
    const Case cases[] = {
        {"as the program sets it", [](TFTDIPort& APort) { APort.SetLatency(100); },
         "baudrate=38400 bits=8 stop=0 parity=0 latency=100 flow=0 event-char=-1 read-timeout=0 "
         "event-mask=3"},
        {"other line settings",
         [](TFTDIPort& APort) {
             APort.SetBaudrate(9600);
             APort.SetDataBits(7);
             APort.SetStopBits(2);
             APort.SetParityBit(pb_even);
             APort.SetEventChar('\x03');
         },
         "baudrate=9600 bits=7 stop=2 parity=2 latency=16 flow=0 event-char=3 read-timeout=0 event-mask=3"},
        {"space parity", [](TFTDIPort& APort) { APort.SetParityBit(pb_space); },
         "baudrate=38400 bits=8 stop=0 parity=4 latency=16 flow=0 event-char=-1"},
    };
    for (const Case& c : cases) {
        TFTDIPort port;
        port.SetDeviceName("TEST-CABLE");
        port.SetBaudrate(38400);
        c.setup(port);
        ASSERT_TRUE(port.Open()) << c.name;
        EXPECT_TRUE(port.Active());
        EXPECT_NE(FDevsim.Control("line").find(c.line), std::string::npos)
            << c.name << ": " << FDevsim.Control("line");
        // After Close the device reports the converter as closed.
        port.Close();
        EXPECT_FALSE(port.Active());
        EXPECT_NE(FDevsim.Control("line").find("open=0"), std::string::npos);
    }
}

TEST_F(FTDIPortTest, ConnectsThenCarriesBytesBothWays)
{
    ASSERT_TRUE(FPort->Open());
    // OnConnect comes through the event loop, not from inside Open.
    EXPECT_EQ(FConnects, 0);
    ASSERT_TRUE(WaitUntil([this] { return FConnects == 1; }));
    EXPECT_TRUE(FPort->Open()); // already open: nothing happens
    ExchangeEcho();
    EXPECT_GE(FRxEvents, 1);
    const QByteArray answer = ReadAll();
    // The answer's first seven bytes match the request's.
    EXPECT_EQ(answer.left(7), QByteArray("\x02"
                                         "012101"));
    EXPECT_EQ(answer.size(), 24);
    // Read emptied the ring buffer.
    EXPECT_EQ(FPort->RxBytes(), 0);
    FPort->Close();
    // OnDisconnect also comes through the event loop, so the test waits for it.
    ASSERT_TRUE(WaitUntil([this] { return FDisconnects == 1; }));
    EXPECT_EQ(FConnects, 1);
}

TEST_F(FTDIPortTest, EventCharacterAndModemLines)
{
    // 0x03 is the last byte of the echo request, so one exchange raises exactly one OnEventChar.
    FPort->SetEventChar('\x03');
    int eventChars = 0;
    FPort->OnEventChar = [&](QObject*) { ++eventChars; };
    QStringList lines;
    // Builds a handler that logs the line's name and its new state, so the log shows the order of
    // changes.
    auto line = [&lines](const char* AName) {
        return
            [&lines, AName](QObject*, bool AState) { lines.append(QString("%1=%2").arg(AName).arg(AState)); };
    };
    FPort->OnCTS = line("CTS");
    FPort->OnDSR = line("DSR");
    FPort->OnRing = line("RI");
    FPort->OnDCD = line("DCD");
    OpenPort();
    ExchangeEcho();
    EXPECT_EQ(eventChars, 1);

    // 0x30 raises CTS and DSR: two changes, so two events.
    FDevsim.Control("modem 0x30");
    ASSERT_TRUE(WaitUntil([&] { return lines.size() == 2; }));
    EXPECT_TRUE(FPort->CTS());
    EXPECT_TRUE(FPort->DSR());
    EXPECT_FALSE(FPort->Ring());
    // 0x90 keeps CTS, drops DSR and raises DCD. Only the two changes are reported, so the log
    // reaches four entries.
    FDevsim.Control("modem 0x90");
    ASSERT_TRUE(WaitUntil([&] { return lines.size() == 4; }));
    EXPECT_EQ(lines, (QStringList{"CTS=1", "DSR=1", "DSR=0", "DCD=1"}));
}

TEST_F(FTDIPortTest, PurgeEmptiesTheRingOnlyWithTheReceiveBit)
{
    OpenPort();
    ExchangeEcho();
    // Mask 2 leaves the ring buffer alone; 3 includes the receive bit, and the 24 bytes go.
    EXPECT_TRUE(FPort->Purge(2));
    EXPECT_EQ(FPort->RxBytes(), 24);
    EXPECT_TRUE(FPort->Purge(3));
    EXPECT_EQ(FPort->RxBytes(), 0);
    // The driver's transmit buffer is emptied too: a paced request behind 2000 bytes of
    // line noise (half a second at 38400 baud) never arrives.
    FDevsim.Control("pacing on");
    // Frame count before the write, compared again after the purge.
    const int frames = FDevsim.Stat("frames");
    const QByteArray line = QByteArray(2000, 'x') + kEchoRequest;
    // Write accepts every byte at once, and TxBytes shows they are still queued.
    ASSERT_EQ(FPort->Write(line.constData(), int(line.size())), int(line.size()));
    EXPECT_GT(FPort->TxBytes(), 0);
    EXPECT_TRUE(FPort->Purge(3));
    EXPECT_EQ(FPort->TxBytes(), 0);
    RunEventLoop(20);
    EXPECT_EQ(FDevsim.Stat("frames"), frames);
}

TEST_F(FTDIPortTest, FourFailedPollsInARowCloseThePort)
{
    OpenPort();
    // Three failures and a good poll: the count starts again.
    FDevsim.Control("fail-status 3");
    ASSERT_TRUE(WaitUntil([this] { return FDevsim.Stat("status-calls") >= 8; }));
    EXPECT_TRUE(FPort->Active());
    FDevsim.Control("fail-status 3");
    // A second round brings the failures to six in all, still never four in a row.
    ASSERT_TRUE(WaitUntil([this] { return FDevsim.Stat("failed-status-calls") == 6; }));
    ASSERT_TRUE(WaitUntil([this] { return FDevsim.Stat("status-calls") >= 16; }));
    EXPECT_TRUE(FPort->Active());
    EXPECT_EQ(FDisconnects, 0);
    // Four in a row close it.
    FDevsim.Control("fail-status 4");
    ASSERT_TRUE(WaitUntil([this] { return !FPort->Active(); }));
    ASSERT_TRUE(WaitUntil([this] { return FDisconnects == 1; }));
    // The six earlier failures plus the four in a row that closed the port.
    EXPECT_EQ(FDevsim.Stat("failed-status-calls"), 10);
    EXPECT_FALSE(FPort->Reconnecting()); // no AutoConnect: nothing is retried
}

TEST_F(FTDIPortTest, AutoConnectRetriesUntilTheConverterIsThere)
{
    FDevsim.Control("unplug");
    // With the converter unplugged, switching AutoConnect on leaves the port closed and starts
    // reconnecting at once.
    FPort->SetAutoConnect(true);
    EXPECT_FALSE(FPort->Active());
    EXPECT_TRUE(FPort->Reconnecting());
    // Several failed attempts in a row show that the retries keep going.
    ASSERT_TRUE(WaitUntil([this] { return FDevsim.Stat("open-attempts") >= 4; }));
    EXPECT_FALSE(FPort->Active());
    FDevsim.Control("plug");
    ASSERT_TRUE(WaitUntil([this] { return FConnects == 1; }));
    EXPECT_TRUE(FPort->Active());
    EXPECT_FALSE(FPort->Reconnecting());

    // Unplugged: the polls fail, the fourth closes the port, and it reopens once the
    // converter is back.
    FDevsim.Control("unplug");
    ASSERT_TRUE(WaitUntil([this] { return FDisconnects == 1; }));
    EXPECT_FALSE(FPort->Active());
    const int attempts = FDevsim.Stat("open-attempts");
    // Two more attempts after the close show that the reconnect loop runs again.
    ASSERT_TRUE(WaitUntil([&] { return FDevsim.Stat("open-attempts") >= attempts + 2; }));
    FDevsim.Control("plug");
    ASSERT_TRUE(WaitUntil([this] { return FConnects == 2; }));
    ExchangeEcho();

    // Switched off: closed, and no further attempts.
    FPort->SetAutoConnect(false);
    EXPECT_FALSE(FPort->Active());
    EXPECT_FALSE(FPort->Reconnecting());
    FDevsim.Control("unplug");
    const int before = FDevsim.Stat("open-attempts");
    RunEventLoop(100);
    EXPECT_EQ(FDevsim.Stat("open-attempts"), before);
}

TEST_F(FTDIPortTest, WithoutAutoConnectAFailedOpenIsNotRetried)
{
    // No converter of this name exists, so the single open attempt fails.
    FPort->SetDeviceName("OTHER-CABLE");
    EXPECT_FALSE(FPort->Open());
    EXPECT_FALSE(FPort->Reconnecting());
    // Gives a retry time to appear in the attempt count, which must stay at one.
    RunEventLoop(60);
    EXPECT_EQ(FDevsim.Stat("open-attempts"), 1);
    EXPECT_EQ(FConnects, 0);
    EXPECT_EQ(FDisconnects, 0);
}

TEST_F(FTDIPortTest, AMissingLibraryOrEntryPointLeavesThePortClosedWithoutRetries)
{
    // Loads the incomplete library on its own, with the same profile, only so its counters can be
    // read afterwards.
    TDevsimLink incomplete(IncompleteDevsimLibraryPath());
    ASSERT_TRUE(incomplete.Loaded());
    incomplete.Control("profile " + QDir(TestDataDir()).filePath("devsim.json").toStdString());
    const QString paths[] = {QDir(TestDataDir()).filePath("no-such-d2xx.so"), IncompleteDevsimLibraryPath()};
    // Drops the fixture's port, so no other port holds the library binding while each port below
    // loads from the path in OSTRANA_FTD2XX.
    FPort.reset();
    for (const QString& path : paths) {
        qputenv("OSTRANA_FTD2XX", path.toLocal8Bit());
        TFTDIPort port;
        port.SetDeviceName("TEST-CABLE");
        port.SetReconnectInterval(10);
        EXPECT_FALSE(port.DllLoaded());
        // Without a bound library, AutoConnect neither opens the port nor starts reconnecting.
        port.SetAutoConnect(true);
        EXPECT_FALSE(port.Active());
        EXPECT_FALSE(port.Reconnecting());
        EXPECT_FALSE(port.Open());
        RunEventLoop(50);
        EXPECT_FALSE(port.Reconnecting());
        EXPECT_TRUE(port.DllVersion().isEmpty());
        // Preset so the test can see the list cleared.
        QStringList names{"stale"};
        port.GetDeviceNames(names);
        EXPECT_TRUE(names.isEmpty());
    }
    // The incomplete library was never asked to open a converter.
    EXPECT_EQ(incomplete.Stat("open-attempts"), 0);
}

TEST_F(FTDIPortTest, TheEventThreadNeverWaitsForTheGuiThread)
{
    OpenPort();
    ExchangeEcho();
    // While the GUI thread is busy, the thread's poll requests are folded into one.
    const int before = FDevsim.Stat("status-calls");
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_LE(FDevsim.Stat("status-calls") - before, 5); // some 20 without folding

    // Close ends the thread within one wait even with a poll request pending and a
    // long wait interval.
    FPort->Close();
    // Takes effect at the next Open; the event thread then waits a minute between polls.
    FPort->SetPollInterval(60000);
    OpenPort();
    // Gives the new thread time to enter its wait before Close.
    QThread::msleep(20);
    QElapsedTimer timer;
    timer.start();
    FPort->Close();
    EXPECT_LT(timer.elapsed(), 30000); // wide: the wait interval is a minute
}

TEST_F(FTDIPortTest, ExceptionsOfTheEventsGoToTheApplicationHandler)
{
    QStringList handled;
    // Installs a handler that records each exception message; the previous handler is put back at
    // the end.
    const TQxExceptionHandler old = QxSetApplicationExceptionHandler(
        [&handled](std::exception_ptr AException) { handled.append(QxExceptionMessage(AException)); });
    // Every OnRxChar now throws. The port runs it from the event loop, and the test expects the
    // message at the application handler.
    FPort->OnRxChar = [](QObject*) { throw EConvertError("Fehler im Ereignis"); };
    OpenPort();
    ExchangeEcho();
    ASSERT_TRUE(WaitUntil([&] { return !handled.isEmpty(); }));
    EXPECT_EQ(handled.first(), QString("Fehler im Ereignis"));
    // The port goes on working.
    FPort->Read(nullptr, 0);
    // The receive bit empties the ring of the first answer, so the second exchange waits for 24
    // new bytes.
    FPort->Purge(1);
    ExchangeEcho();
    QxSetApplicationExceptionHandler(old);
}

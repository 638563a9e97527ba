/*
 * Tests the IBC packet format, the command and result code helpers, and the base connection's
 * send, retry and answer handling. Packets are built, written and parsed back byte for byte, and
 * the code helpers are checked over whole tables or every byte value. For the connection,
 * TRecordingConnection stands in for the transport and records each outgoing frame with its send
 * time. The ConnectionTest fixture hooks the connection's callbacks to collect time-outs, stops
 * and reported packets. Each test drives Send or ReceiveFrame and then inspects those lists while
 * the Qt event loop runs the retry timer.
 */
#include "UIBCBase.h"

#include "IBCDeviceDouble.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

namespace {

QByteArray Hex(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

// Frame bytes with the header fields given and a correct CRC.
QByteArray FrameBytes(uint8_t ANumber, uint8_t ACmd, uint16_t AID, uint16_t ASession, const QByteArray& AData)
{
    TDoubleFrame frame;
    // Version is fixed at 1, the same value TIBCPacket::Init sets, so frames built here match
    // requests produced by the connection.
    frame.Version = 1;
    frame.Number = ANumber;
    frame.Cmd = ACmd;
    frame.ID = AID;
    frame.Session = ASession;
    frame.Data = AData;
    return frame.Bytes();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Frame

TEST(TIBCPacket, WritesTheResetRequestAndFieldsLittleEndian)
{
    // Pins the CRC variant by its value over the digits 1 to 9; every frame below ends in this CRC
    // over all preceding bytes.
    EXPECT_EQ(IBCCRC().Calculate(QByteArray("123456789")), 0x6F91u);

    TIBCPacket reset;
    // Header fields are Version, Number, Cmd, ID, Session and DataLen in that order. The reset
    // frame is 9 header bytes plus 2 CRC bytes, 11 in all, and its CRC 0xFF89 is written low byte
    // first as 89 FF.
    reset.Header = {1, 0x0A, IBC_CMD_RESET, 0, 0, 0};
    EXPECT_EQ(reset.Write(), Hex("010A1400000000000089FF"));
    EXPECT_EQ(reset.CRC, 0xFF89);
    EXPECT_EQ(reset.Size(), 11);

    TIBCPacket packet;
    // DataLen is given as 0 here; Write recomputes it from Data, so it reads 3 afterwards.
    packet.Header = {1, 0x7F, IBC_CMD_WRITE, 0x1234, 0xBEEF, 0};
    packet.Data = Hex("A1B2C3");
    const QByteArray bytes = packet.Write();
    EXPECT_EQ(packet.Header.DataLen, 3);
    // Traced layout: 01 version, 7F number, 11 command, 3412 for ID 0x1234, EFBE for session
    // 0xBEEF, 0300 for DataLen 3, then the data. With the CRC that makes 9 + 3 + 2 = 14 bytes.
    EXPECT_EQ(bytes.left(12), Hex("017F113412EFBE0300A1B2C3"));
    EXPECT_EQ(bytes, FrameBytes(0x7F, IBC_CMD_WRITE, 0x1234, 0xBEEF, Hex("A1B2C3")));
    EXPECT_EQ(packet.Size(), 14);
}

TEST(TIBCPacket, ReadAcceptsOnlyWholeFramesWithTheirCRC)
{
    const QByteArray empty = FrameBytes(0x22, 0x01, 7, 9, QByteArray());
    const QByteArray data = FrameBytes(0x23, 0xE4, 0xFF01, 0x1234, Hex("0102030405"));
    // A frame whose DataLen says one byte more or less than there is, the CRC computed
    // over exactly these bytes so that only the length is wrong.
    auto withLength = [](QByteArray AFrame, int ADataLen) {
        // DataLen sits at offsets 7 and 8, low byte first. The old CRC is dropped and a fresh one
        // appended.
        QByteArray body = AFrame.left(AFrame.size() - 2);
        body[7] = char(ADataLen & 0xFF);
        body[8] = char(ADataLen >> 8);
        const uint16_t crc = DoubleCRC16(body);
        return body + char(crc & 0xFF) + char(crc >> 8);
    };
    QByteArray badCRC = data;
    // Offset 5 is the low byte of Session; flipping one bit there leaves the frame with a CRC that
    // no longer fits.
    badCRC[5] = char(badCRC[5] ^ 0x01);

    struct Case
    {
        const char* Name;
        QByteArray Bytes;
        bool Valid;
    };
    const Case cases[] = {
        {"11 bytes, no data", empty, true},
        {"data", data, true},
        {"10 bytes", empty.left(10), false},
        {"empty", QByteArray(), false},
        {"DataLen one more", withLength(data, 6), false},
        {"DataLen one less", withLength(data, 4), false},
        {"header bit flipped", badCRC, false},
        {"CRC byte flipped", data.left(data.size() - 1) + char(data.back() ^ 0x80), false},
    };
    for (const Case& c : cases) {
        // A fresh packet per case, so a rejected read cannot leave fields behind for the next
        // case.
        TIBCPacket packet;
        EXPECT_EQ(packet.Read(c.Bytes), c.Valid) << c.Name;
    }

    TIBCPacket packet;
    ASSERT_TRUE(packet.Read(data));
    EXPECT_EQ(packet.Header.Version, 1);
    EXPECT_EQ(packet.Header.Number, 0x23);
    EXPECT_EQ(packet.Header.Cmd, 0xE4);
    EXPECT_EQ(packet.Header.ID, 0xFF01);
    EXPECT_EQ(packet.Header.Session, 0x1234);
    EXPECT_EQ(packet.Header.DataLen, 5);
    EXPECT_EQ(packet.Data, Hex("0102030405"));
    EXPECT_TRUE(packet.IsCRCValid());
    // Written again, the frame is the same bytes.
    EXPECT_EQ(packet.Write(), data);
}

TEST(TIBCPacket, SequenceNumbersFollowEachOtherAndWrap)
{
    TIBCPacket first;
    TIBCPacket second;
    // Init takes its number from a shared counter, so consecutive packets differ by one; the
    // uint8_t cast makes 255 followed by 0 also count as 1.
    first.Init(IBC_CMD_READ, 1, 0);
    second.Init(IBC_CMD_READ, 1, 0);
    EXPECT_EQ(uint8_t(second.Header.Number - first.Header.Number), 1);

    // SetNextPacketNumber sets the value the next call returns: 255 first, then the counter wraps
    // to 0.
    SetNextPacketNumber(255);
    EXPECT_EQ(NextIBCPacketNumber(), 255);
    EXPECT_EQ(NextIBCPacketNumber(), 0);

    // A new seed lies from 0 to 254, so the next number is never 0 right after it.
    for (int i = 0; i < 300; ++i) {
        InitIBCPacketNumber();
        ASSERT_NE(NextIBCPacketNumber(), 0);
    }
}

TEST(TIBCPacket, InitStartsANewRequest)
{
    TIBCPacket packet;
    packet.Data = "old";
    packet.Header.DataLen = 3;
    // Stale Data and DataLen from an earlier use must be cleared while command, ID and session are
    // set.
    packet.Init(IBC_CMD_WRITE_UNAFFECTED, 0xFF01, 0x4321);
    EXPECT_EQ(packet.Header.Version, 1);
    EXPECT_EQ(packet.Header.Cmd, IBC_CMD_WRITE_UNAFFECTED);
    EXPECT_EQ(packet.Header.ID, 0xFF01);
    EXPECT_EQ(packet.Header.Session, 0x4321);
    EXPECT_EQ(packet.Header.DataLen, 0);
    EXPECT_TRUE(packet.Data.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Codes

TEST(IBCCodes, CommandNames)
{
    // Names match regardless of letter case, and 0x15 answers to two different names.
    const struct
    {
        const char* Name;
        uint8_t Cmd;
    } cases[] = {
        {"nop", 0x00},
        {"ECHO", 0x01},
        {"read", 0x10},
        {"Write", 0x11},
        {"read-unaffected", 0x12},
        {"WRITE-UNAFFECTED", 0x13},
        {"reset", 0x14},
        {"custom", 0x15},
        {"Execute", 0x15},
        {"apply-writes", 0x16},
        {"notify", 0x17},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IBCCommandFromName(QString::fromLatin1(c.Name)), c.Cmd) << c.Name;

    // An empty name, a name with extra trailing characters and one with a leading blank all throw
    // EConvertError; no trimming or prefix match takes place.
    EXPECT_QX_THROW_MSG(IBCCommandFromName(QString()), EConvertError, "\"\" ist kein gültiges IBC-Kommando.");
    EXPECT_QX_THROW_MSG(IBCCommandFromName("readx"), EConvertError,
                        "\"readx\" ist kein gültiges IBC-Kommando.");
    EXPECT_QX_THROW_MSG(IBCCommandFromName(" read"), EConvertError,
                        "\" read\" ist kein gültiges IBC-Kommando.");
}

TEST(IBCCodes, CommandKindAndAnswer)
{
    // Over all 256 byte values, kind 0 is only 0x10 and 0x12, kind 1 only 0x11 and 0x13, and every
    // other value is kind 2. Only 0x00, 0x14 and 0x17 expect no answer.
    for (int cmd = 0; cmd < 256; ++cmd) {
        const int expectedKind = (cmd == 0x10 || cmd == 0x12) ? 0 : (cmd == 0x11 || cmd == 0x13) ? 1 : 2;
        EXPECT_EQ(IBCCommandKind(uint8_t(cmd)), expectedKind) << cmd;
        EXPECT_EQ(IBCIsNoAnswerCommand(uint8_t(cmd)), cmd == 0x00 || cmd == 0x14 || cmd == 0x17) << cmd;
    }
}

TEST(IBCCodes, ResultTexts)
{
    // Codes between the named ones fall back to the invalid-answer text; the cases sample both
    // ends of each gap, while 0x00 has its own no-answer text.
    const struct
    {
        uint8_t Code;
        const char* Text;
    } cases[] = {
        {0x00, "Keine Antwort empfangen"},
        {0x01, "Ungültige Antwort"},
        {0x05, "Ungültige Antwort"},
        {0xDF, "Ungültige Antwort"},
        {0xE0, "Allgemeiner Fehler"},
        {0xE1, "Ungültige Version"},
        {0xE2, "Ungültiges Paket"},
        {0xE3, "Unbekannter Befehl"},
        {0xE4, "Unbekannte ID"},
        {0xE5, "Verarbeitung fehlgeschlagen"},
        {0xE6, "Ungültige Antwort"},
        {0xEF, "Ungültige Antwort"},
        {0xF0, "Allgemeiner schwerer Fehler"},
        {0xF1, "Ungültige Sitzungs-ID"},
        {0xF2, "Ungültige Antwort"},
        {0xFF, "Ungültige Antwort"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IBCResultToStr(c.Code, false), QString::fromUtf8(c.Text)) << int(c.Code);

    // With the flag set, the code is appended in hex without leading zeros, so 0x05 prints as
    // (0x5).
    EXPECT_EQ(IBCResultToStr(0xE4, true), QString::fromUtf8("Unbekannte ID (0xE4)"));
    EXPECT_EQ(IBCResultToStr(0xAB, true), QString::fromUtf8("Ungültige Antwort (0xAB)"));
    EXPECT_EQ(IBCResultToStr(0x05, true), QString::fromUtf8("Ungültige Antwort (0x5)"));
}

// ---------------------------------------------------------------------------------------
// Connection

namespace {

// A connection whose transport records each frame with the time it was sent.
class TRecordingConnection : public TBaseIBCConnection
{
public:
    // The clock starts at construction, so SentAt and the fixture's TimeOuts share one time base.
    TRecordingConnection() { Clock.start(); }

    QList<QByteArray> Sent;
    QList<qint64> SentAt;
    QElapsedTimer Clock;

    // The request last sent, parsed.
    TIBCPacket LastRequest() const
    {
        TIBCPacket packet;
        // A failed parse is reported, but the unparsed packet is still returned.
        EXPECT_TRUE(packet.Read(Sent.last()));
        return packet;
    }
    // A valid answer to the request last sent.
    QByteArray AnswerOf(uint8_t AResult, const QByteArray& AData = QByteArray(), int ANumberOffset = 0) const
    {
        // Copies number, ID and session from the request. A nonzero ANumberOffset yields a frame
        // whose number does not match, which the connection ignores.
        const TIBCPacket request = LastRequest();
        return FrameBytes(uint8_t(request.Header.Number + ANumberOffset), AResult, request.Header.ID,
                          request.Header.Session, AData);
    }

protected:
    // Nothing is transmitted; each frame is only recorded together with its send time.
    void SendData(const QByteArray& AData) override
    {
        Sent.append(AData);
        SentAt.append(Clock.elapsed());
    }
};

class ConnectionTest : public ::testing::Test
{
protected:
    // A short interval keeps a full round of three sends and a time-out near 75 ms.
    static constexpr int kInterval = 25;

    void SetUp() override
    {
        Connection.SetRetryInterval(kInterval);
        // Time-outs are stored as Clock times so they can be compared with SentAt.
        Connection.OnTimeOut = [this](QObject* ASender) {
            EXPECT_EQ(ASender, &Connection);
            TimeOuts.append(Connection.Clock.elapsed());
        };
        Connection.OnStopWorking = [this](QObject*) { ++Stops; };
        Connection.OnPacketReceived = [this](TBaseIBCConnection* ASender, const TIBCPacket& APacket,
                                             bool ADone) {
            EXPECT_EQ(ASender, &Connection);
            // The connection is already idle when it reports a packet, which is what lets a
            // handler send the next request from inside the report.
            EXPECT_FALSE(Connection.IsWorking());
            Received.append(APacket);
            Done.append(ADone);
        };
    }

    // Lets the event loop run for the given number of retry intervals.
    static void WaitIntervals(int ACount) { QTest::qWait(ACount * kInterval); }

    TRecordingConnection Connection;
    QList<qint64> TimeOuts;
    QList<TIBCPacket> Received;
    QList<bool> Done;
    int Stops = 0;
};

} // namespace

TEST_F(ConnectionTest, AnswerInTheFirstIntervalEndsTheRequest)
{
    Connection.SetSession(0x5555);
    Connection.Send(IBC_CMD_READ, 903, Hex("0102"));
    ASSERT_EQ(Connection.Sent.size(), 1);
    EXPECT_TRUE(Connection.IsWorking());
    const TIBCPacket request = Connection.LastRequest();
    EXPECT_EQ(request.Header.Cmd, IBC_CMD_READ);
    EXPECT_EQ(request.Header.ID, 903);
    EXPECT_EQ(request.Header.Session, 0x5555);
    EXPECT_EQ(request.Data, Hex("0102"));

    // A matching answer with result 0x01 ends the wait: one report with Done true, one stop, and
    // no further sends or time-out in the following five intervals.
    EXPECT_TRUE(Connection.ReceiveFrame(Connection.AnswerOf(0x01, Hex("3412"))));
    EXPECT_FALSE(Connection.IsWorking());
    ASSERT_EQ(Received.size(), 1);
    EXPECT_TRUE(Done[0]);
    EXPECT_EQ(Received[0].Data, Hex("3412"));
    EXPECT_EQ(Stops, 1);

    WaitIntervals(5);
    EXPECT_EQ(Connection.Sent.size(), 1);
    EXPECT_TRUE(TimeOuts.isEmpty());
    EXPECT_EQ(Stops, 1);
}

TEST_F(ConnectionTest, ThreeTransmissionsThenOneTimeOut)
{
    Connection.Send(IBC_CMD_READ, 10000, QByteArray());
    const QByteArray answer = Connection.AnswerOf(0x01);
    // Waits for the time-out, then four more intervals to show that nothing follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !TimeOuts.isEmpty(); }, 60000));
    WaitIntervals(4);

    ASSERT_EQ(Connection.Sent.size(), 3);
    EXPECT_EQ(Connection.Sent[1], Connection.Sent[0]);
    EXPECT_EQ(Connection.Sent[2], Connection.Sent[0]);
    ASSERT_EQ(TimeOuts.size(), 1);
    // Resends come at least one interval apart. The time-out comes at least 3 × 25 = 75 ms after
    // the first send.
    EXPECT_GE(Connection.SentAt[1] - Connection.SentAt[0], kInterval);
    EXPECT_GE(Connection.SentAt[2] - Connection.SentAt[0], 2 * kInterval);
    EXPECT_GE(TimeOuts[0] - Connection.SentAt[0], 3 * kInterval);
    EXPECT_FALSE(Connection.IsWorking());
    EXPECT_EQ(Stops, 1);

    // A late answer finds no request: it is dropped without being parsed.
    EXPECT_FALSE(Connection.ReceiveFrame(answer));
    EXPECT_TRUE(Received.isEmpty());
}

TEST_F(ConnectionTest, ForeignAndDamagedFramesAreDroppedWhileRetriesGoOn)
{
    Connection.Send(IBC_CMD_READ, 1, QByteArray());
    QByteArray damaged = Connection.AnswerOf(0x01);
    // Offset 2 is the command or result byte; changing it without a new CRC leaves a damaged
    // frame.
    damaged[2] = char(0x02);

    // Frames numbered one below and one above the request still parse, so ReceiveFrame returns
    // true, but they are not reported. Damaged or too-short bytes return false.
    EXPECT_TRUE(Connection.ReceiveFrame(Connection.AnswerOf(0x01, QByteArray(), -1)));
    EXPECT_TRUE(Connection.ReceiveFrame(Connection.AnswerOf(0x01, QByteArray(), 1)));
    EXPECT_FALSE(Connection.ReceiveFrame(damaged));
    EXPECT_FALSE(Connection.ReceiveFrame(Hex("0102")));
    EXPECT_TRUE(Received.isEmpty());
    EXPECT_TRUE(Connection.IsWorking());

    ASSERT_TRUE(QTest::qWaitFor([&] { return Connection.Sent.size() == 2; }, 60000));
    // Resends are byte-identical, so this answer to the last send also matches the original.
    // Result 0xE4 still ends the request: one report, then no more sends and no time-out.
    EXPECT_TRUE(Connection.ReceiveFrame(Connection.AnswerOf(0xE4)));
    ASSERT_EQ(Received.size(), 1);
    EXPECT_FALSE(Done[0]); // 0xE4 is no success
    WaitIntervals(4);
    EXPECT_EQ(Connection.Sent.size(), 2);
    EXPECT_TRUE(TimeOuts.isEmpty());
}

TEST_F(ConnectionTest, ANewRequestReplacesTheOutstandingOne)
{
    Connection.Send(IBC_CMD_READ, 1, QByteArray());
    const QByteArray firstAnswer = Connection.AnswerOf(0x01);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connection.Sent.size() == 2; }, 60000));
    // Sending while a request is outstanding replaces it, so the first request's answer no longer
    // matches anything.
    Connection.Send(IBC_CMD_READ, 2, QByteArray());
    const qint64 secondSentAt = Connection.SentAt.last();
    EXPECT_NE(Connection.Sent.last(), Connection.Sent.first());

    EXPECT_TRUE(Connection.ReceiveFrame(firstAnswer));
    EXPECT_TRUE(Received.isEmpty());

    // The count starts again: the second request is sent three times in all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !TimeOuts.isEmpty(); }, 60000));
    EXPECT_EQ(Connection.Sent.size(), 2 + 3);
    EXPECT_GE(TimeOuts[0] - secondSentAt, 3 * kInterval);
}

TEST_F(ConnectionTest, StopWorkingEndsTheWaitingOnce)
{
    // Stopping while idle reports nothing. After one request, repeated stops report only once and
    // end the resends.
    Connection.StopWorking();
    EXPECT_EQ(Stops, 0);

    Connection.Send(IBC_CMD_WRITE, 5, Hex("00"));
    Connection.StopWorking();
    Connection.StopWorking();
    EXPECT_EQ(Stops, 1);
    EXPECT_FALSE(Connection.IsWorking());
    WaitIntervals(5);
    EXPECT_EQ(Connection.Sent.size(), 1);
    EXPECT_TRUE(TimeOuts.isEmpty());
}

TEST_F(ConnectionTest, TheReportMaySendTheNextRequest)
{
    // The handler calls Read from inside the report. The new request goes out synchronously within
    // ReceiveFrame, so it is already in Sent when ReceiveFrame returns.
    Connection.OnPacketReceived = [this](TBaseIBCConnection*, const TIBCPacket& APacket, bool) {
        Received.append(APacket);
        if (Received.size() == 1)
            Connection.Read(2);
    };
    Connection.Read(1);
    EXPECT_TRUE(Connection.ReceiveFrame(Connection.AnswerOf(0x01)));
    ASSERT_EQ(Connection.Sent.size(), 2);
    EXPECT_TRUE(Connection.IsWorking());
    EXPECT_EQ(Connection.LastRequest().Header.ID, 2);
    EXPECT_TRUE(Connection.ReceiveFrame(Connection.AnswerOf(0x01)));
    EXPECT_EQ(Received.size(), 2);
    EXPECT_FALSE(Connection.IsWorking());
}

TEST_F(ConnectionTest, SessionsAndCommandShortcuts)
{
    Connection.SetSession(0x0102);
    Connection.Write(7, Hex("AA"));
    EXPECT_EQ(Connection.LastRequest().Header.Cmd, IBC_CMD_WRITE);
    EXPECT_EQ(Connection.LastRequest().Header.Session, 0x0102);
    EXPECT_EQ(Connection.LastRequest().Data, Hex("AA"));

    // After CloseSession the session is 0, and later requests carry 0.
    Connection.CloseSession();
    EXPECT_EQ(Connection.Session(), 0);
    Connection.Read(8);
    EXPECT_EQ(Connection.LastRequest().Header.Cmd, IBC_CMD_READ);
    EXPECT_EQ(Connection.LastRequest().Header.Session, 0);
    EXPECT_TRUE(Connection.LastRequest().Data.isEmpty());

    QSet<uint16_t> sessions;
    for (int i = 0; i < 2000; ++i) {
        // GenerateSession must never yield 0 and must leave the current session unchanged, as
        // checked after the loop.
        const uint16_t session = Connection.GenerateSession();
        ASSERT_NE(session, 0);
        sessions.insert(session);
    }
    EXPECT_GT(sessions.size(), 1900); // drawn, not counted up from a fixed value
    EXPECT_EQ(Connection.Session(), 0);
}

TEST_F(ConnectionTest, IntervalZeroNeverResends)
{
    // Interval 0 turns off the retry timer: one send, no time-out, and the request stays
    // outstanding.
    Connection.SetRetryInterval(0);
    Connection.Read(1);
    QTest::qWait(60);
    EXPECT_EQ(Connection.Sent.size(), 1);
    EXPECT_TRUE(TimeOuts.isEmpty());
    EXPECT_TRUE(Connection.IsWorking());
}

TEST_F(ConnectionTest, DestructionEndsTheWaiting)
{
    int stops = 0;
    {
        // Destroying a connection while a request is outstanding fires OnStopWorking exactly once.
        TRecordingConnection connection;
        connection.OnStopWorking = [&](QObject*) { ++stops; };
        connection.Read(1);
    }
    EXPECT_EQ(stops, 1);
}

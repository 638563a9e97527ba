/*
 * Exercises the serial IBC connection, which sends each packet as a line made of a start byte
 * 0x02, the frame bytes as hexadecimal digits and an end byte 0x03, and rebuilds answers byte by
 * byte through ByteReceived. The fixture records sent lines and accepted packets, decodes the last
 * line back into a frame and builds answers from it. The receive state is checked after noise, bad
 * digits, foreign frames and overlong runs. A final test lets the device double corrupt one answer
 * so the retry has to resend.
 */
#include "USerialPortIBC.h"

#include "IBCDeviceDouble.h"
#include "TestSupport.h"

#include <QTest>

namespace {

// A serial connection whose line bytes are recorded, and whose answers the test feeds.
class SerialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Connection.SetRetryInterval(0); // the tests feed the answers themselves
        Connection.OnSend = [this](TBaseIBCConnection* ASender, const void* AData, int ASize) {
            EXPECT_EQ(ASender, &Connection);
            Lines.append(QByteArray(static_cast<const char*>(AData), ASize));
        };
        Connection.OnPacketReceived = [this](TBaseIBCConnection*, const TIBCPacket& APacket, bool) {
            Received.append(APacket);
        };
    }

    // The request last sent, as the device reads it.
    TDoubleFrame LastRequest() const
    {
        // Drops the start and end bytes and decodes the digits. The header is 9 bytes, with ID and
        // Session stored low byte first, and the last 2 bytes are not part of Data, so a frame
        // with 3 data bytes is 14 bytes or 30 line characters.
        const QByteArray bytes = QByteArray::fromHex(Lines.last().mid(1, Lines.last().size() - 2));
        TDoubleFrame frame;
        frame.Version = uint8_t(bytes[0]);
        frame.Number = uint8_t(bytes[1]);
        frame.Cmd = uint8_t(bytes[2]);
        frame.ID = uint16_t(uint8_t(bytes[3]) | (uint8_t(bytes[4]) << 8));
        frame.Session = uint16_t(uint8_t(bytes[5]) | (uint8_t(bytes[6]) << 8));
        frame.Data = bytes.mid(9, bytes.size() - 11);
        return frame;
    }

    // The line form of an answer to the request last sent.
    QByteArray AnswerLine(uint8_t AResult, const QByteArray& AData = QByteArray(),
                          bool ALowerCase = false) const
    {
        // The answer echoes the request's number, ID and session and changes only Cmd, which
        // carries the result, and Data.
        TDoubleFrame answer = LastRequest();
        answer.Cmd = AResult;
        answer.Data = AData;
        return TDoubleFrame::LineOf(answer.Bytes(), ALowerCase);
    }

    void Feed(const QByteArray& ABytes)
    {
        for (char c : ABytes)
            Connection.ByteReceived(uint8_t(c));
    }

    TSerialPortIBC Connection;
    QList<QByteArray> Lines;
    QList<TIBCPacket> Received;
};

} // namespace

TEST_F(SerialTest, SendsTheFrameAsHexadecimalLine)
{
    // Packet numbers count up from the value set here: the reset goes out as 0x0A and the next
    // send as 0x0B.
    SetNextPacketNumber(0x0A);
    Connection.Send(IBC_CMD_RESET, 0, QByteArray());
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_EQ(Lines[0], QByteArray("\x02"
                                   "010A1400000000000089FF"
                                   "\x03"));
    EXPECT_EQ(Lines[0].size(), 24);

    Connection.Send(IBC_CMD_WRITE, 0xABCD, QByteArray::fromHex("00ABFF"));
    const QByteArray line = Lines.last();
    EXPECT_EQ(line.size(), 2 * 14 + 2);
    // Characters 7 to 10 hold the ID low byte first, so 0xABCD appears as CDAB; the data starts at
    // 1 + 2*9 = 19.
    EXPECT_EQ(line.mid(7, 4), QByteArray("CDAB"));
    EXPECT_EQ(line.mid(19, 6), QByteArray("00ABFF"));
    TDoubleFrame expected;
    expected.Version = 1;
    expected.Number = 0x0B;
    expected.Cmd = IBC_CMD_WRITE;
    expected.ID = 0xABCD;
    expected.Data = QByteArray::fromHex("00ABFF");
    EXPECT_EQ(line, TDoubleFrame::LineOf(expected.Bytes()));
}

TEST_F(SerialTest, WithoutHandlerNothingIsSent)
{
    // Read still marks the connection as working even though no line could go out.
    Connection.OnSend = nullptr;
    Connection.Read(1);
    EXPECT_TRUE(Connection.IsWorking());
}

TEST_F(SerialTest, ReceivesAnswersInEitherCase)
{
    for (bool lowerCase : {false, true}) {
        Received.clear();
        // Each pass sends a fresh request, so the answer built from LastRequest matches it.
        Connection.Read(0xFACE);
        Feed(AnswerLine(0xAB, QByteArray::fromHex("deadbeef"), lowerCase));
        ASSERT_EQ(Received.size(), 1) << lowerCase;
        EXPECT_EQ(Received[0].Header.Cmd, 0xAB);
        EXPECT_EQ(Received[0].Data, QByteArray::fromHex("deadbeef"));
        EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsIdle);
        EXPECT_FALSE(Connection.IsWorking());
    }
}

TEST_F(SerialTest, LineFaults)
{
    struct Case
    {
        const char* Name;
        std::function<QByteArray(const QByteArray& AAnswer)> Line;
        bool Accepted;
        TSerialPortIBC::TIBCReceiveState State;
    };
    // Each case gets a correct answer line A. Faults in the hex digits send the receiver back to
    // rsIdle. Cutting two digits keeps the count even, so the frame decodes but is not accepted,
    // and the receiver stays in rsFirstByte, still collecting.
    const Case cases[] = {
        {"noise before the start byte",
         [](const QByteArray& A) {
             // Stray bytes, an end byte and digits before the start byte are all discarded.
             return "zz\x03"
                    "0A" +
                    A;
         },
         true, TSerialPortIBC::rsIdle},
        {"second start byte restarts the frame", [](const QByteArray& A) { return A.left(9) + A; }, true,
         TSerialPortIBC::rsIdle},
        {"pair that is not hexadecimal", [](const QByteArray& A) { return A.left(5) + "G1" + A.mid(7); },
         false, TSerialPortIBC::rsIdle},
        {"hexadecimal digit followed by another character",
         [](const QByteArray& A) { return A.left(5) + "1 " + A.mid(7); }, false, TSerialPortIBC::rsIdle},
        {"odd number of digits", [](const QByteArray& A) { return A.left(5) + A.mid(6); }, false,
         TSerialPortIBC::rsIdle},
        {"one byte missing", [](const QByteArray& A) { return A.left(5) + A.mid(7); }, false,
         TSerialPortIBC::rsFirstByte},
        {"end byte after a high digit", [](const QByteArray& A) { return A.left(A.size() - 2) + "\x03"; },
         false, TSerialPortIBC::rsIdle},
    };
    for (const Case& c : cases) {
        Received.clear();
        Connection.Read(0x0102);
        Feed(c.Line(AnswerLine(0x01, "xy")));
        EXPECT_EQ(Received.size(), c.Accepted ? 1 : 0) << c.Name;
        EXPECT_EQ(Connection.ReceiveState(), c.State) << c.Name;
        Connection.StopWorking();
    }
}

TEST_F(SerialTest, NoiseAfterAForeignFrameJoinsIt)
{
    Connection.Read(1);
    TDoubleFrame foreign = LastRequest();
    // Bumping the packet number leaves the frame well formed but not the one awaited.
    foreign.Number = uint8_t(foreign.Number + 1);
    foreign.Cmd = 0x01;
    Feed(TDoubleFrame::LineOf(foreign.Bytes()));
    EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsFirstByte);
    // Digits that follow are appended to the dropped frame, and the next end byte hands
    // the longer frame over, which fails.
    Feed("00\x03");
    EXPECT_TRUE(Received.isEmpty());
    EXPECT_TRUE(Connection.IsWorking());
    // The real answer starts with its own start byte and is accepted.
    Feed(AnswerLine(0x01));
    EXPECT_EQ(Received.size(), 1);
}

TEST_F(SerialTest, BytesWhileIdleAreDropped)
{
    Connection.Read(1);
    const QByteArray answer = AnswerLine(0x01);
    Connection.StopWorking();
    EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsIdle);
    // After StopWorking, even a complete and correct answer is ignored.
    Feed(answer);
    EXPECT_TRUE(Received.isEmpty());
    EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsIdle);

    // Half a frame received, then the waiting ends: the receiver starts afresh.
    Connection.Read(2);
    // The start byte and 10 digits, an even count, leave the receiver waiting for the first digit
    // of the next pair.
    Feed(AnswerLine(0x01).left(11));
    EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsFirstByte);
    Connection.StopWorking();
    EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsIdle);
}

TEST_F(SerialTest, LongestFrameIsTakenLongerRunsAreDropped)
{
    Connection.Read(1);
    // 0xFFFF data bytes, the most the frame can carry, still arrive whole.
    const QByteArray data(0xFFFF, '\x5A');
    Feed(AnswerLine(0x01, data));
    ASSERT_EQ(Received.size(), 1);
    EXPECT_EQ(Received[0].Data, data);

    // Digits without end beyond the longest frame there can be are not buffered.
    Connection.Read(1);
    Connection.ByteReceived(0x02);
    // 0xFFFF + 11 bytes is the longest frame: 9 header bytes, 2 trailing bytes and 0xFFFF data
    // bytes. That many digit pairs are still kept, and the pair after them makes the receiver give
    // up and return to rsIdle.
    for (int i = 0; i < 0xFFFF + 11; ++i) {
        Connection.ByteReceived('0');
        Connection.ByteReceived('0');
    }
    EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsFirstByte);
    Connection.ByteReceived('0');
    Connection.ByteReceived('0');
    EXPECT_EQ(Connection.ReceiveState(), TSerialPortIBC::rsIdle);
}

// The connection with retries over the line, against the device double.
TEST(SerialConnection, CorruptedAnswerIsFollowedByTheRetryThatSucceeds)
{
    TSerialPortIBC connection;
    // A short retry interval lets the resend happen within the wait below.
    connection.SetRetryInterval(20);
    TIBCDeviceDouble device(&connection);
    device.Values[903] = QByteArray::fromHex("3412");
    device.OnRequest = [](const TDoubleFrame&, int ATransmission, TDoubleReply& AReply) {
        // Only transmission 1 gets a corrupted CRC; the two requests and the final success show
        // that the retry is answered cleanly.
        AReply.CorruptCRC = ATransmission == 1;
    };
    QList<TIBCPacket> received;
    int timeOuts = 0;
    connection.OnPacketReceived = [&](TBaseIBCConnection*, const TIBCPacket& APacket, bool ADone) {
        EXPECT_TRUE(ADone);
        received.append(APacket);
    };
    connection.OnTimeOut = [&](QObject*) { ++timeOuts; };

    connection.Read(903);
    EXPECT_TRUE(received.isEmpty()); // the device answers through the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 60000));
    ASSERT_EQ(device.Requests.size(), 2);
    // The retry resends the identical line, packet number included, and the answer carries that
    // number.
    EXPECT_EQ(device.Requests[1].Line, device.Requests[0].Line);
    EXPECT_EQ(received[0].Data, QByteArray::fromHex("3412"));
    EXPECT_EQ(received[0].Header.Number, device.Requests[0].Number);
    // After the success, no further retry or timeout may fire.
    QTest::qWait(100);
    EXPECT_EQ(device.Requests.size(), 2);
    EXPECT_EQ(timeOuts, 0);
}

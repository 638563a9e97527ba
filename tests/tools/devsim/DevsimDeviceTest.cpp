/*
 * Tests the simulated device at the frame level, without the converter in between. Requests are
 * encoded as lines and fed byte by byte to TDevsimDevice, whose answers land on TRecordingLine, a
 * line with a clock that only moves when a test advances it. SetUp loads test.json. Exchange and
 * SendLine send one request, Received decodes what is on the line and clears it, and Ask reduces a
 * single answer to "code:hex". Answers held back by After appear only after AdvanceTo, so delays
 * are checked without real waiting. The last tests load profiles straight from JSON.
 */
#include "DevsimDevice.h"
#include "TestSupport.h"

#include <QDir>

#include <map>

namespace {

// A line that records what the device sends and runs its timed actions on request.
class TRecordingLine : public IDevsimLine
{
public:
    // The clock only moves in AdvanceTo.
    int64_t NowUs() const override { return FNow; }
    void Transmit(const QByteArray& ABytes) override { Sent += ABytes; }
    // The action is due at now plus the delay. A multimap keeps equal keys in insertion order, so
    // actions due at the same time run in the order they were given.
    void After(int64_t ADelayUs, std::function<void()> AAction) override
    {
        FActions.emplace(FNow + ADelayUs, std::move(AAction));
    }
    // Runs the actions due up to AUs.
    void AdvanceTo(int64_t AUs)
    {
        // The clock is set to each action's due time before it runs, so actions it schedules are
        // timed from there. It is moved out and erased first so it may add entries; any new one
        // due by AUs runs in the same call.
        while (!FActions.empty() && FActions.begin()->first <= AUs) {
            auto it = FActions.begin();
            FNow = it->first;
            auto action = std::move(it->second);
            FActions.erase(it);
            action();
        }
        // The clock ends at AUs even when nothing was due.
        FNow = AUs;
    }

    // Collects everything the device transmitted until a test clears it.
    QByteArray Sent;

private:
    int64_t FNow = 0;
    std::multimap<int64_t, std::function<void()>> FActions;
};

// Low byte first: 0x1234 becomes 34 12, the order of the device's words throughout these tests.
QByteArray Word(uint16_t AValue)
{
    return QByteArray(1, char(AValue & 0xFF)) + char(AValue >> 8);
}

class DevsimDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDevsimProfile profile;
        QString error;
        ASSERT_TRUE(profile.LoadFromFile(QDir(TestDataDir()).filePath("test.json"), error))
            << error.toStdString();
        // Each test starts with the values of test.json; a load failure stops SetUp with the
        // loader's message.
        FDevice.SetProfile(profile);
    }

    // Sends one request over the line and returns the answers the device put on it.
    QList<TDevsimFrame> Exchange(uint8_t ACmd, uint16_t AID, const QByteArray& AData = QByteArray(),
                                 uint16_t ASession = 0, int ANumber = -1)
    {
        TDevsimFrame request;
        // A negative ANumber takes the next automatic number, starting at 0x80 and wrapping after
        // 255. Tests pass an explicit number to repeat a frame or to set a number.
        request.Number = uint8_t(ANumber < 0 ? FNextNumber++ : ANumber);
        request.Cmd = ACmd;
        request.ID = AID;
        request.Session = ASession;
        request.Data = AData;
        return SendLine(DevsimToLine(request.Encode()));
    }

    QList<TDevsimFrame> SendLine(const QByteArray& ALine)
    {
        // Sent is cleared first so only answers to this line are returned. The device answers
        // within ReceiveByte unless a delay is set.
        FLine.Sent.clear();
        for (char c : ALine)
            FDevice.ReceiveByte(uint8_t(c));
        return Received();
    }

    QList<TDevsimFrame> Received()
    {
        QList<TDevsimFrame> answers;
        TDevsimLineReader reader;
        for (char c : FLine.Sent) {
            QByteArray bytes;
            if (reader.Feed(uint8_t(c), bytes)) {
                const std::optional<TDevsimFrame> frame = TDevsimFrame::Decode(bytes);
                // An answer that does not decode fails the test here, unlike Frames in the
                // converter test.
                EXPECT_TRUE(frame) << "broken answer " << bytes.toHex().toStdString();
                if (frame)
                    answers.append(*frame);
            }
        }
        FLine.Sent.clear();
        return answers;
    }

    // The one answer to a request: its result code and data as "code:hex".
    std::string Ask(uint8_t ACmd, uint16_t AID, const QByteArray& AData = QByteArray(), uint16_t ASession = 0)
    {
        const QList<TDevsimFrame> answers = Exchange(ACmd, AID, AData, ASession);
        // Any count other than one comes back as "answers:N", so the mismatch shows in the
        // failure.
        if (answers.size() != 1)
            return "answers:" + std::to_string(answers.size());
        // The code is upper-case hex without a leading zero (0x01 gives "1", 0xE4 gives "E4"); the
        // data is lower-case hex.
        return QByteArray::number(answers[0].Cmd, 16).toUpper().toStdString() + ":" +
               answers[0].Data.toHex().toStdString();
    }

    // FLine is declared first, so it is built before FDevice, which is given it on construction.
    TRecordingLine FLine;
    TDevsimDevice FDevice{FLine};
    uint8_t FNextNumber = 0x80;
};

} // namespace

TEST_F(DevsimDeviceTest, AnswersEchoIdentityAndUnknownObjects)
{
    struct Case
    {
        const char* name;
        uint8_t cmd;
        uint16_t id;
        QByteArray data;
        std::string answer;
    };
    // A successful answer carries the request's own command code; the cases show E4 for an unknown
    // object, E3 for an unknown command and E5 for refused data. feffffff is -2 as four
    // little-endian bytes.
    const Case cases[] = {
        {"echo returns the data", 0x01, 0, QByteArray::fromHex("AABB"), "1:aabb"},
        {"product number", 0x10, 903, {}, "10:b90b"},
        {"hardware 1.0 as nibbles", 0x10, 902, {}, "10:0010"},
        {"firmware 2.0.3.0 as nibbles", 0x10, 3001, {}, "10:3020"},
        {"environment", 0x10, 201, {}, "10:01"},
        {"production date 2000-01-01", 0x10, 905, {}, "10:80436d3800000000"},
        {"embedded specification 1.3 / 2.5", 0x10, 31010, {}, "10:0000030100000502"},
        {"raw object of the profile", 0x10, 777, {}, "10:0102"},
        {"read-unaffected reads too", 0x12, 903, {}, "12:b90b"},
        {"unknown object", 0x10, 4242, {}, "E4:"},
        {"unknown command", 0x33, 0, {}, "E3:"},
        {"apply-writes", 0x16, 0, {}, "16:"},
        {"negative setting value", 0x10, 6, {}, "10:feffffff"},
        {"identity cannot be written", 0x11, 903, Word(1), "E5:"},
        {"unknown custom object", 0x15, 1234, {}, "E4:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(c.cmd, c.id, c.data), c.answer) << c.name;
}

TEST_F(DevsimDeviceTest, AnswersCarryTheRequestsNumberIDAndSession)
{
    // An explicit number 0xC3 comes back unchanged, together with the object ID and protocol
    // version 1.
    const QList<TDevsimFrame> answers = Exchange(0x10, 903, {}, 0, 0xC3);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].Number, 0xC3);
    EXPECT_EQ(answers[0].ID, 903);
    EXPECT_EQ(answers[0].Version, 1);
    // SetSuccessCode replaces the command code in successful answers, so a read answers 1 instead
    // of 10.
    FDevice.SetSuccessCode(0x01);
    EXPECT_EQ(Ask(0x10, 903), "1:b90b");
}

TEST_F(DevsimDeviceTest, SettingsAreReadAndWrittenWithTheirSize)
{
    // fa00 is 250, setting 1's value in test.json.
    EXPECT_EQ(Ask(0x10, 1), "10:fa00");
    EXPECT_EQ(Ask(0x11, 1, Word(0x1234)), "11:");
    EXPECT_EQ(Ask(0x10, 1), "10:3412");
    // Setting 1 holds two bytes, so one or three bytes are refused and the value stays.
    EXPECT_EQ(Ask(0x11, 1, QByteArray(1, '\x05')), "E5:");
    EXPECT_EQ(Ask(0x11, 1, QByteArray(3, '\x05')), "E5:");
    // Command 0x13 also writes settings; setting 12 holds one byte.
    EXPECT_EQ(Ask(0x13, 12, QByteArray(1, '\x01')), "13:");
    EXPECT_EQ(Ask(0x11, 4242, Word(1)), "E4:");
    EXPECT_EQ(*FDevice.Value(1), Word(0x1234));
    EXPECT_EQ(*FDevice.Value(12), QByteArray(1, '\x01'));
    // Settings are kept over a power cycle.
    FDevice.PowerUp();
    EXPECT_EQ(Ask(0x10, 1), "10:3412");
}

TEST_F(DevsimDeviceTest, ServesSessionZeroAndTheCurrentSessionOnly)
{
    // Before any session exists, a frame with a nonzero session is refused with F1.
    EXPECT_EQ(Ask(0x10, 903, {}, 0x4711), "F1:");
    EXPECT_EQ(Ask(0x11, 0xFF01, Word(0x4711)), "E4:"); // only write-unaffected sets it
    // The session object takes two bytes, so one byte is refused.
    EXPECT_EQ(Ask(0x13, 0xFF01, QByteArray(1, '\x01')), "E5:");
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(0x4711)), "13:");
    EXPECT_EQ(FDevice.Session(), 0x4711);
    EXPECT_EQ(Ask(0x10, 903, {}, 0x4711), "10:b90b");
    // The lenient default still serves session 0 while 0x4711 is held.
    EXPECT_EQ(Ask(0x10, 903, {}, 0), "10:b90b");
    EXPECT_EQ(Ask(0x10, 903, {}, 0x4712), "F1:");
    FDevice.ForgetSession();
    // After ForgetSession, frames carrying the old session are refused.
    EXPECT_EQ(Ask(0x01, 0, {}, 0x4711), "F1:");
    // A reset gets no answer and forgets the session; so does a power-up.
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(0x0101)), "13:");
    // The reset command 0x14 gets no answer at all.
    EXPECT_EQ(Exchange(0x14, 0).size(), 0);
    EXPECT_EQ(FDevice.Session(), 0);
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(0x0101)), "13:");
    FDevice.PowerUp();
    EXPECT_EQ(Ask(0x01, 0, {}, 0x0101), "F1:");
}

TEST_F(DevsimDeviceTest, StrictSessionsRefuseSessionZeroWhileASessionIsHeld)
{
    FDevice.SetStrictSession(true);
    // No session yet: session 0 is served.
    EXPECT_EQ(Ask(0x10, 903), "10:b90b");
    // A session start: the write and the frames after it that still carry 0 are served,
    // until a frame carries the new session.
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(0x4711)), "13:");
    EXPECT_EQ(Ask(0x15, 20005, QByteArray(4, '\0')), "15:");
    EXPECT_EQ(Ask(0x10, 903), "10:b90b");
    EXPECT_EQ(Ask(0x10, 903, {}, 0x4711), "10:b90b");
    // Now the session is held: session 0 is refused, the session start itself is not.
    EXPECT_EQ(Ask(0x10, 903), "F1:");
    EXPECT_EQ(Ask(0x01, 0), "F1:");
    EXPECT_EQ(Ask(0x10, 903, {}, 0x4711), "10:b90b");
    // A new session start while 0x4711 is held is served, and session 0 is served again until a
    // frame carries 0x0815.
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(0x0815)), "13:");
    EXPECT_EQ(Ask(0x10, 903), "10:b90b");
    EXPECT_EQ(Ask(0x10, 903, {}, 0x0815), "10:b90b");
    EXPECT_EQ(Ask(0x10, 1), "F1:");
    // A device that lost its session serves session 0 again.
    FDevice.ForgetSession();
    EXPECT_EQ(Ask(0x10, 903), "10:b90b");
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(0x0101)), "13:");
    EXPECT_EQ(Ask(0x01, 0, {}, 0x0101), "1:");
    FDevice.PowerUp();
    EXPECT_EQ(Ask(0x10, 903), "10:b90b");
    // The lenient device serves session 0 beside its session.
    FDevice.SetStrictSession(false);
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(0x0101)), "13:");
    EXPECT_EQ(Ask(0x01, 0, {}, 0x0101), "1:");
    EXPECT_EQ(Ask(0x10, 903), "10:b90b");
    // A profile chooses the mode.
    TDevsimProfile profile;
    QString error;
    // An empty base folder is enough, since this profile names no files.
    ASSERT_TRUE(profile.LoadFromJson(R"({"strictSession": true})", QString(), error));
    FDevice.SetProfile(profile);
    EXPECT_TRUE(FDevice.StrictSession());
    // A profile without the key turns strict sessions off again.
    ASSERT_TRUE(profile.LoadFromJson(R"({})", QString(), error));
    FDevice.SetProfile(profile);
    EXPECT_FALSE(FDevice.StrictSession());
}

TEST_F(DevsimDeviceTest, ErrorCodesByObject)
{
    // The codes apply by object ID to any command; other objects stay unaffected.
    FDevice.Faults().ErrorCodes[903] = 0xE4;
    FDevice.Faults().ErrorCodes[1] = 0xF1;
    EXPECT_EQ(Ask(0x10, 903), "E4:");
    EXPECT_EQ(Ask(0x11, 1, Word(7)), "F1:");
    EXPECT_EQ(Ask(0x10, 902), "10:0010");
    FDevice.Faults().ErrorCodes.clear();
    // 250 is setting 1's value from test.json, so the refused write of 7 left it unchanged.
    EXPECT_EQ(*FDevice.Value(1), Word(250)); // the refused write did not run
}

TEST_F(DevsimDeviceTest, CommandsWithoutAnswerAndHooks)
{
    QList<TDevsimResetKind> resets;
    FDevice.AddResetHook([&](TDevsimResetKind AKind) { resets.append(AKind); });
    // Commands 0x00 and 0x17 get no answer and, unlike 0x14, do not call the reset hook.
    EXPECT_EQ(Exchange(0x00, 0).size(), 0);
    EXPECT_EQ(Exchange(0x17, 0).size(), 0);
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_EQ(Exchange(0x14, 0).size(), 0);
    FDevice.PowerUp();
    // The hook receives one call per reset, in order, with the kind of each.
    EXPECT_EQ(resets, (QList<TDevsimResetKind>{TDevsimResetKind::Command, TDevsimResetKind::PowerUp}));

    // The byte hook takes bytes before the frame path.
    QByteArray hooked;
    // Returning true takes the byte away from the frame path.
    FDevice.SetByteHook([&](uint8_t AByte) {
        hooked.append(char(AByte));
        return AByte == 0xB0;
    });
    FDevice.ReceiveByte(0xB0);
    EXPECT_EQ(Ask(0x01, 0), "1:");
    // 0xB0 was taken by the hook. The hook also saw 0x02, the first byte of the following line,
    // but returned false, so the frame path still received it and the echo was answered.
    EXPECT_EQ(hooked.left(2), QByteArray("\xB0\x02"));
}

TEST_F(DevsimDeviceTest, FluidTableIsTakenWhenItsSizeFits)
{
    const QByteArray e1 = QByteArray::fromHex("000F00"), e2 = QByteArray::fromHex("021400");
    // Each write to 204 adds one three-byte entry to a pending list; two bytes are refused.
    EXPECT_EQ(Ask(0x11, 204, e1), "11:");
    EXPECT_EQ(Ask(0x11, 204, e2), "11:");
    EXPECT_EQ(Ask(0x11, 204, QByteArray(2, '\0')), "E5:");
    EXPECT_EQ(Ask(0x11, 202, Word(7)), "11:");
    // A count of 2 at 203 matches the two entries written, so the table is taken and 202, 203 and
    // 9 read back as written.
    EXPECT_EQ(Ask(0x11, 203, Word(2)), "11:");
    EXPECT_EQ(Ask(0x11, 9, Word(150)), "11:");
    EXPECT_EQ(FDevice.FluidTable(), (std::vector<QByteArray>{e1, e2}));
    EXPECT_EQ(Ask(0x10, 202), "10:0700");
    EXPECT_EQ(Ask(0x10, 203), "10:0200");
    EXPECT_EQ(Ask(0x10, 9), "10:9600");
    // A size that does not count the entries written is refused and keeps the table.
    EXPECT_EQ(Ask(0x11, 204, e1), "11:");
    EXPECT_EQ(Ask(0x11, 203, Word(2)), "E5:");
    EXPECT_EQ(FDevice.FluidTable().size(), 2u);
}

TEST_F(DevsimDeviceTest, ARepeatedFrameGetsTheSameAnswerWithoutRunningAgain)
{
    const QList<TDevsimFrame> first = Exchange(0x11, 204, QByteArray::fromHex("010203"), 0, 0x11);
    const QList<TDevsimFrame> repeat = Exchange(0x11, 204, QByteArray::fromHex("010203"), 0, 0x11);
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(repeat.size(), 1);
    // The repeat is answered byte for byte like the first answer, and the device counts it as a
    // repeat.
    EXPECT_EQ(repeat[0].Encode(), first[0].Encode());
    EXPECT_EQ(FDevice.Stats().Repeats, 1);
    // The same request with a new number runs again.
    Exchange(0x11, 204, QByteArray::fromHex("010203"), 0, 0x12);
    EXPECT_EQ(Ask(0x11, 203, Word(2)), "11:");
    // Live reads change with every new frame but not for a repeat.
    const QList<TDevsimFrame> live1 = Exchange(0x10, 10000, {}, 0, 0x20);
    const QList<TDevsimFrame> live1again = Exchange(0x10, 10000, {}, 0, 0x20);
    ASSERT_EQ(live1.size(), 1);
    ASSERT_EQ(live1again.size(), 1);
    EXPECT_EQ(live1again[0].Data, live1[0].Data);
}

TEST_F(DevsimDeviceTest, LiveRecordChangesWithEveryRead)
{
    // Field 1: 10, 15, then wrapping within 0..19 to 0, 5; field 2 steps down within
    // 200..255.
    EXPECT_EQ(Ask(0x10, 10000), "10:0a000000fa00");
    EXPECT_EQ(Ask(0x10, 10000), "10:0f000000ce00");
    EXPECT_EQ(Ask(0x10, 10000), "10:00000000da00");
    EXPECT_EQ(Ask(0x10, 10000), "10:05000000e600");
}

TEST_F(DevsimDeviceTest, ToolsObjects)
{
    // Object 1001 holds four bytes and accepts only zero as a write.
    EXPECT_EQ(Ask(0x10, 1001), "10:c0d40100");
    EXPECT_EQ(Ask(0x11, 1001, QByteArray::fromHex("00000001")), "E5:");
    EXPECT_EQ(Ask(0x11, 1001, QByteArray(4, '\0')), "11:");
    EXPECT_EQ(Ask(0x10, 1001), "10:00000000");
    EXPECT_EQ(Ask(0x10, 9001), "10:0200");
    // The index word chooses entry 0 or 1 of a list of two (9001); index 2 or no index is refused
    // with E5.
    EXPECT_EQ(Ask(0x10, 9002, Word(0)), "10:0000100e0000031428000000000000000000");
    EXPECT_EQ(Ask(0x10, 9002, Word(1)), "10:010070110100090500000000000000000000");
    EXPECT_EQ(Ask(0x10, 9002, Word(2)), "E5:");
    EXPECT_EQ(Ask(0x10, 9002), "E5:");
    EXPECT_EQ(Ask(0x10, 1100), "10:b400");
    // Object 20000 takes exactly four bytes, which QuickAction then returns.
    EXPECT_EQ(Ask(0x15, 20000, QByteArray::fromHex("32000100")), "15:");
    EXPECT_EQ(FDevice.QuickAction().toHex(), QByteArray("32000100"));
    EXPECT_EQ(Ask(0x15, 20000, QByteArray(2, '\0')), "E5:");
    // Object 20005 holds a signed 32-bit little-endian value: 64000000 is 100 and ffffffff is -1.
    EXPECT_EQ(Ask(0x15, 20005, QByteArray::fromHex("64000000")), "15:");
    EXPECT_EQ(FDevice.DeviceClock(), 100);
    EXPECT_EQ(Ask(0x15, 20005, QByteArray::fromHex("ffffffff")), "15:");
    EXPECT_EQ(FDevice.DeviceClock(), -1);
}

TEST_F(DevsimDeviceTest, DownloadsInBlocks)
{
    QFile file(QDir(TestDataDir()).filePath("spec.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray spec = file.readAll();
    // 150 bytes in 64-byte blocks are 64 + 64 + 22, so three blocks.
    ASSERT_EQ(spec.size(), 150);
    // A stream word alone asks for the count: stream 0000 and count 0300, that is 3 blocks.
    EXPECT_EQ(Ask(0x10, 31000, Word(0)), "10:00000300");
    // Stream word plus block number; the answer repeats both words before the block's bytes.
    EXPECT_EQ(Ask(0x10, 31000, Word(0) + Word(0)), "10:00000000" + spec.left(64).toHex().toStdString());
    // Block 2 is the last 22 bytes, from offset 128.
    EXPECT_EQ(Ask(0x10, 31000, Word(0) + Word(2)), "10:00000200" + spec.mid(128).toHex().toStdString());
    EXPECT_EQ(Ask(0x10, 31000, Word(0) + Word(3)), "E5:");
    const QByteArray meta = R"({"filename":"demo.dsx","security":{}})";
    // Stream 0x8000 is the meta text of stream 0, in one block.
    EXPECT_EQ(Ask(0x10, 31000, Word(0x8000)), "10:00800100");
    EXPECT_EQ(Ask(0x10, 31000, Word(0x8000) + Word(0)), "10:00800000" + meta.toHex().toStdString());
    EXPECT_EQ(Ask(0x10, 31000, Word(5)), "10:05000000"); // an empty stream has no block
    EXPECT_EQ(Ask(0x10, 31000, Word(0x8005)), "E5:");    // and no meta text
    // Stream 9 does not exist, and a request without a stream word is refused too.
    EXPECT_EQ(Ask(0x10, 31000, Word(9)), "E5:");
    EXPECT_EQ(Ask(0x10, 31000), "E5:");
}

TEST_F(DevsimDeviceTest, FaultsChangeWhatGoesOnTheLine)
{
    // Silence drops the given number of answers; the request still runs.
    FDevice.Faults().Silence = 1;
    // The silenced request still ran, and the retry with the same number is answered, so the value
    // is 5.
    EXPECT_EQ(Exchange(0x11, 1, Word(5), 0, 1).size(), 0);
    EXPECT_EQ(Exchange(0x11, 1, Word(5), 0, 1).size(), 1); // the retry is answered
    EXPECT_EQ(*FDevice.Value(1), Word(5));

    // A broken CRC: the line carries a frame that does not decode.
    FDevice.Faults().CorruptCrc = 1;
    FLine.Sent.clear();
    TDevsimFrame request;
    request.Number = 9;
    request.Cmd = 0x01;
    for (char c : DevsimToLine(request.Encode()))
        FDevice.ReceiveByte(uint8_t(c));
    TDevsimLineReader reader;
    QByteArray bytes;
    bool complete = false;
    for (char c : FLine.Sent)
        complete = reader.Feed(uint8_t(c), bytes) || complete;
    ASSERT_TRUE(complete);
    EXPECT_FALSE(TDevsimFrame::Decode(bytes));
    FLine.Sent.clear();
    // The CorruptCrc setting was spent on one answer, so the retry with number 9 decodes.
    EXPECT_EQ(Exchange(0x01, 0, {}, 0, 9).size(), 1); // the retry decodes

    // A stale number: the earlier request's number, once.
    Exchange(0x01, 0, {}, 0, 0x30);
    FDevice.Faults().StaleNumber = 1;
    QList<TDevsimFrame> answers = Exchange(0x10, 903, {}, 0, 0x31);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].Number, 0x30);
    answers = Exchange(0x10, 903, {}, 0, 0x31);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].Number, 0x31);

    // Refusing everything answers 0xF1 and runs nothing.
    FDevice.Faults().RefuseAll = true;
    EXPECT_EQ(Ask(0x11, 1, Word(9)), "F1:");
    EXPECT_EQ(Ask(0x13, 0xFF01, Word(9)), "F1:");
    FDevice.Faults().RefuseAll = false;
    // Neither the write nor the session start ran, so setting 1 and the session are unchanged.
    EXPECT_EQ(*FDevice.Value(1), Word(5));
    EXPECT_EQ(FDevice.Session(), 0);

    // A delay holds the answer back.
    FDevice.Faults().DelayUs = 5000;
    // The answer is queued on the line by After, so nothing is sent yet.
    EXPECT_EQ(Exchange(0x01, 0, {}, 0, 0x50).size(), 0);
    // At 4999 µs the answer is still held; at 5000 µs the queued action sends it.
    FLine.AdvanceTo(4999);
    EXPECT_TRUE(FLine.Sent.isEmpty());
    FLine.AdvanceTo(5000);
    EXPECT_EQ(Received().size(), 1);
}

TEST_F(DevsimDeviceTest, LowerCaseAnswersAndBrokenRequests)
{
    FDevice.SetLowerCase(true);
    EXPECT_EQ(Ask(0x10, 1), "10:fa00"); // lower-case digits decode as well
    TDevsimFrame request;
    request.Cmd = 0x10;
    request.ID = 903;
    FLine.Sent.clear();
    for (char c : DevsimToLine(request.Encode()))
        FDevice.ReceiveByte(uint8_t(c));
    // The first byte of the line is skipped; with lower case on, the data appears as b90b and not
    // B90B.
    EXPECT_EQ(FLine.Sent.mid(1, 6), QByteArray("010010"));
    EXPECT_TRUE(FLine.Sent.contains("b90b"));
    FLine.Sent.clear();

    // A frame with a broken CRC or a wrong version.
    QByteArray bytes = request.Encode();
    // Flipping the low bit of the last byte is enough to make the frame fail its check, so it gets
    // no answer and counts as a bad frame.
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
    EXPECT_TRUE(SendLine(DevsimToLine(bytes)).isEmpty());
    EXPECT_EQ(FDevice.Stats().BadFrames, 1);
    // A frame with version 2 still gets an answer, with code E1.
    request.Version = 2;
    const QList<TDevsimFrame> answers = SendLine(DevsimToLine(request.Encode()));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].Cmd, 0xE1);
}

TEST(DevsimProfile, RejectsBrokenProfiles)
{
    struct Case
    {
        const char* name;
        const char* json;
    };
    const Case cases[] = {
        {"not JSON", "{"},
        {"bad version", R"({"identity": {"hardware": "1.x"}})"},
        {"bad date", R"({"identity": {"productionDate": "gestern"}})"},
        {"setting too small", R"({"settings": [{"id": 1, "size": 0}]})"},
        {"hex of the wrong size", R"({"settings": [{"id": 1, "size": 2, "hex": "01"}]})"},
        {"live field outside the record", R"({"live": {"size": 2, "fields": [{"offset": 1, "size": 2}]}})"},
        {"missing stream file", R"({"downloads": {"streams": [{"stream": 0, "file": "none.bin"}]}})"},
        {"missing meta include",
         R"({"downloads": {"streams": [{"stream": 0, "text": "x", "meta": {"security": {"$file": "none.json"}}}]}})"},
        {"meta include that is not JSON",
         R"({"downloads": {"streams": [{"stream": 0, "text": "x", "meta": {"security": {"$file": "spec.bin"}}}]}})"},
    };
    // Each case must be refused with a message, so no refusal goes unexplained.
    for (const Case& c : cases) {
        TDevsimProfile profile;
        QString error;
        EXPECT_FALSE(profile.LoadFromJson(c.json, TestDataDir(), error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    TDevsimProfile profile;
    QString error;
    // An empty object is a valid profile, and it gets the default description.
    EXPECT_TRUE(profile.LoadFromJson("{}", TestDataDir(), error));
    EXPECT_EQ(profile.Description, QString("TTL-232R-AJ"));
}

// Files named "${root}/..." come from the build's program root; a meta object {"$file": ...}
// is replaced by the JSON of that file, beside the meta text's own members.
TEST(DevsimProfile, StreamFilesAndMetaIncludes)
{
    const QString generated = QStringLiteral(OSTRANA_BUILD_ROOT "/devsim/demo3001.dsx.bz2");
    QFile file(generated);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "made by the build of the sample data";
    TDevsimProfile profile;
    QString error;
    // "${root}" names the build's program root; the relative "$file" paths are found in
    // TestDataDir.
    ASSERT_TRUE(profile.LoadFromJson(R"({"downloads": {"streams": [{"stream": 0,
        "file": "${root}/devsim/demo3001.dsx.bz2",
        "meta": {"filename": "demo.dsx", "list": [{"$file": "included.json"}, 7],
                 "security": {"$file": "included.json"}}}]}})",
                                     TestDataDir(), error))
        << error.toStdString();
    EXPECT_EQ(profile.Streams[0], file.readAll());
    // The include is replaced both inside the array and as the security member, and 7 stays as
    // given. The meta text is written compactly with keys in sorted order.
    EXPECT_EQ(
        profile.Streams[0x8000],
        QByteArray(
            R"({"filename":"demo.dsx","list":[{"files":[{"algorithm":"SHA-256","file":"devices\\demo.dsx",)"
            R"("signature":"00"}],"version":"1.0"},7],"security":{"files":[{"algorithm":"SHA-256",)"
            R"("file":"devices\\demo.dsx","signature":"00"}],"version":"1.0"}})"));
}

TEST(DevsimProfile, TheDemoProfileMatchesTheSampleDevice)
{
    TDevsimProfile profile;
    QString error;
    ASSERT_TRUE(
        profile.LoadFromFile(QStringLiteral(OSTRANA_SOURCE_DIR "/tools/devsim/profiles/demo.json"), error))
        << error.toStdString();
    EXPECT_EQ(profile.ReadOnly[903].toHex(), QByteArray("b90b"));  // 3001
    EXPECT_EQ(profile.ReadOnly[902].toHex(), QByteArray("0010"));  // 1.0
    EXPECT_EQ(profile.ReadOnly[3001].toHex(), QByteArray("3020")); // 2.0.3.0
    EXPECT_EQ(profile.ReadOnly[201].toHex(), QByteArray("01"));
    EXPECT_EQ(profile.Description, QString("TTL-232R-AJ"));
}

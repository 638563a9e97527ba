/*
 * Handles the frames the simulated device receives. Bytes pass first through the byte hook and
 * then through the line reader; each complete frame is decoded, logged, checked against the
 * session rules and injected error codes, and replayed if it repeats the last frame. Otherwise
 * Execute routes it by command to the read, write, custom or download handlers. Every answer goes
 * through Send, which applies the silence, stale-number, CRC and delay faults before handing the
 * text to the line. SetProfile clears the device state, and Reset clears only the session and
 * repeat memory before running the reset hooks.
 */
#include "DevsimDevice.h"

namespace {

constexpr uint8_t kNop = 0x00;
constexpr uint8_t kEcho = 0x01;
constexpr uint8_t kRead = 0x10;
constexpr uint8_t kWrite = 0x11;
constexpr uint8_t kReadUnaffected = 0x12;
constexpr uint8_t kWriteUnaffected = 0x13;
constexpr uint8_t kReset = 0x14;
constexpr uint8_t kCustom = 0x15;
constexpr uint8_t kApplyWrites = 0x16;
constexpr uint8_t kNotify = 0x17;

constexpr uint8_t kInvalidVersion = 0xE1;
constexpr uint8_t kUnknownCommand = 0xE3;
constexpr uint8_t kUnknownID = 0xE4;
constexpr uint8_t kProcessingFailed = 0xE5;
constexpr uint8_t kInvalidSession = 0xF1;

// Reads the little-endian word at word index AIndex, so bytes 34 12 give 0x1234; the caller must
// first check that the data holds that many bytes.
uint16_t WordAt(const QByteArray& ABytes, int AIndex)
{
    return uint16_t(uint8_t(ABytes[2 * AIndex]) | uint8_t(ABytes[2 * AIndex + 1]) << 8);
}

// Packs each word low byte first, so {3, 5} becomes 03 00 05 00.
QByteArray Words(std::initializer_list<uint16_t> AWords)
{
    QByteArray bytes;
    for (uint16_t w : AWords) {
        bytes.append(char(w & 0xFF));
        bytes.append(char(w >> 8));
    }
    return bytes;
}

// Writes the low ASize bytes, least significant first, and drops any higher bytes; 0x1234 with
// size 4 gives 34 12 00 00.
QByteArray LittleEndian(uint64_t AValue, int ASize)
{
    QByteArray bytes;
    for (int i = 0; i < ASize; ++i)
        bytes.append(char((AValue >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

TDevsimDevice::TDevsimDevice(IDevsimLine& ALine) : FLine(ALine)
{
    SetProfile(TDevsimProfile());
}

void TDevsimDevice::SetProfile(const TDevsimProfile& AProfile)
{
    FProfile = AProfile;
    FStrictSession = AProfile.StrictSession;
    FSettings = AProfile.Settings;
    // The fluid objects are settings of every device.
    for (uint16_t id : {uint16_t(doMixingRatio), uint16_t(doFluidID), uint16_t(doFluidTableSize)})
        if (!FSettings.count(id))
            FSettings[id] = QByteArray(2, '\0');
    FFluidTable.clear();
    FQuickAction.clear();
    FDeviceClock = 0;
    FNozzleCalculator = AProfile.NozzleCalculator;
    PowerUp();
}

void TDevsimDevice::PowerUp()
{
    Reset(TDevsimResetKind::PowerUp);
}

void TDevsimDevice::Reset(TDevsimResetKind AKind)
{
    // Settings, the fluid table, the quick action and the clock survive a reset; only the session,
    // the partial frame, pending fluid entries, the repeat memory and the live-record counter are
    // cleared.
    ++FStats.Resets;
    FSession = 0;
    FSessionHeld = false;
    FReader.Clear();
    FPendingFluid.clear();
    FLastBytes.clear();
    FLastAnswer.reset();
    FLiveReads = 0;
    for (const auto& hook : FResetHooks)
        hook(AKind);
}

void TDevsimDevice::ReceiveByte(uint8_t AByte)
{
    // A hook that returns true takes the byte, so the frame reader never sees it.
    if (FByteHook && FByteHook(AByte))
        return;
    QByteArray frame;
    if (FReader.Feed(AByte, frame))
        ReceiveFrame(frame);
}

void TDevsimDevice::ReceiveFrame(const QByteArray& ABytes)
{
    ++FStats.Frames;
    const std::optional<TDevsimFrame> request = TDevsimFrame::Decode(ABytes);
    // Undecodable frames are counted but are neither logged nor answered.
    if (!request) {
        ++FStats.BadFrames;
        return;
    }
    FLastRequest = request;
    // Keeps the log bounded by dropping the oldest frame first.
    if (FRequests.size() >= MaxLoggedRequests)
        FRequests.pop_front();
    FRequests.push_back(*request);
    const uint8_t cmd = request->Cmd;
    // Nop, reset and notify come before the session and fault checks, so a reset works even under
    // RefuseAll or a wrong session. They get no answer and leave the repeat memory unchanged.
    if (cmd == kNop || cmd == kReset || cmd == kNotify) {
        if (cmd == kReset)
            Reset(TDevsimResetKind::Command);
        return;
    }
    // Session 0 always passes here; any other session must equal the current one.
    if (FFaults.RefuseAll || (request->Session != 0 && request->Session != FSession)) {
        Send(Answer(*request, kInvalidSession));
        return;
    }
    const bool sessionStart = cmd == kWriteUnaffected && request->ID == doSession;
    // With strict sessions and a held session, frames of session 0 are refused, except the session
    // write itself.
    if (FStrictSession && FSessionHeld && request->Session == 0 && !sessionStart) {
        Send(Answer(*request, kInvalidSession));
        return;
    }
    if (request->Session != 0)
        FSessionHeld = true;
    // Injected error codes bypass execution and leave the repeat memory untouched.
    const auto error = FFaults.ErrorCodes.find(request->ID);
    if (error != FFaults.ErrorCodes.end()) {
        Send(Answer(*request, error->second));
        return;
    }
    // Only a byte-for-byte identical frame is replayed, and the request is not run a second time.
    if (FLastAnswer && ABytes == FLastBytes) {
        ++FStats.Repeats;
        Send(*FLastAnswer);
        return;
    }
    // Byte 1 of the previous frame's bytes is kept for the stale-number fault; with no previous
    // frame it is the request number minus one, which wraps 0 to 255.
    if (!FLastBytes.isEmpty())
        FPreviousNumber = uint8_t(FLastBytes[1]);
    else
        FPreviousNumber = uint8_t(request->Number - 1);
    const std::optional<TDevsimFrame> answer = Execute(*request);
    FLastBytes = ABytes;
    FLastAnswer = answer;
    if (answer)
        Send(*answer);
}

void TDevsimDevice::Send(const TDevsimFrame& AAnswer)
{
    // A positive count drops that many answers, while a negative one drops all of them. Dropped
    // answers are not counted in Answers.
    if (FFaults.Silence != 0) {
        if (FFaults.Silence > 0)
            --FFaults.Silence;
        return;
    }
    TDevsimFrame frame = AAnswer;
    if (FFaults.StaleNumber > 0) {
        --FFaults.StaleNumber;
        // The number always differs from the real one: for answer 7 after frame 7, the answer is
        // sent as 6.
        frame.Number = FPreviousNumber != AAnswer.Number ? FPreviousNumber : uint8_t(AAnswer.Number - 1);
    }
    QByteArray bytes = frame.Encode();
    if (FFaults.CorruptCrc > 0) {
        --FFaults.CorruptCrc;
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5A);
    }
    const QByteArray line = DevsimToLine(bytes, FLowerCase);
    ++FStats.Answers;
    if (FFaults.DelayUs > 0)
        FLine.After(FFaults.DelayUs, [this, line] { FLine.Transmit(line); });
    else
        FLine.Transmit(line);
}

TDevsimFrame TDevsimDevice::Answer(const TDevsimFrame& ARequest, uint8_t ACode, const QByteArray& AData) const
{
    TDevsimFrame answer;
    answer.Version = 1;
    answer.Number = ARequest.Number;
    answer.Cmd = ACode;
    answer.ID = ARequest.ID;
    answer.Session = ARequest.Session;
    answer.Data = AData;
    return answer;
}

TDevsimFrame TDevsimDevice::Succeed(const TDevsimFrame& ARequest, const QByteArray& AData) const
{
    // A nonzero success code overrides the echoed command code.
    return Answer(ARequest, FSuccessCode ? FSuccessCode : ARequest.Cmd, AData);
}

std::optional<TDevsimFrame> TDevsimDevice::Execute(const TDevsimFrame& ARequest)
{
    switch (ARequest.Cmd) {
    case kNop:
    case kNotify:
        return std::nullopt;
    case kReset:
        Reset(TDevsimResetKind::Command);
        return std::nullopt;
    default:
        break;
    }
    // Execute is public, so it handles nop, reset and notify itself before the version check.
    if (ARequest.Version != 1)
        return Answer(ARequest, kInvalidVersion);
    switch (ARequest.Cmd) {
    case kEcho:
        return Succeed(ARequest, ARequest.Data);
    case kRead:
    case kReadUnaffected:
        return ReadObject(ARequest);
    case kWrite:
    case kWriteUnaffected:
        return WriteObject(ARequest);
    case kCustom:
        return Custom(ARequest);
    case kApplyWrites:
        return Succeed(ARequest);
    default:
        return Answer(ARequest, kUnknownCommand);
    }
}

QByteArray TDevsimDevice::LiveRecord()
{
    QByteArray record(FProfile.LiveSize, '\0');
    for (const TDevsimLiveField& field : FProfile.LiveFields) {
        // Each field cycles through Min..Max by Step per read, starting at Start. With Min 0, Max
        // 9, Start 5 and Step 3, successive reads give 5, 8, 1, 4; a negative Step is brought back
        // into range by adding the range.
        const int64_t range = field.Max - field.Min + 1;
        int64_t value = (field.Start - field.Min + FLiveReads * field.Step) % range;
        if (value < 0)
            value += range;
        value += field.Min;
        const QByteArray bytes = LittleEndian(uint64_t(value), field.Size);
        record.replace(field.Offset, field.Size, bytes);
    }
    ++FLiveReads;
    return record;
}

TDevsimFrame TDevsimDevice::ReadObject(const TDevsimFrame& ARequest)
{
    switch (ARequest.ID) {
    case doDownload:
        return Download(ARequest);
    case doLiveRecord:
        return Succeed(ARequest, LiveRecord());
    case doNozzleCalculator:
        return Succeed(ARequest, LittleEndian(FNozzleCalculator, 4));
    case doEventCount:
        return Succeed(ARequest, LittleEndian(FProfile.Events.size(), 2));
    case doEventRecord: {
        if (ARequest.Data.size() != 2)
            return Answer(ARequest, kProcessingFailed);
        const uint16_t index = WordAt(ARequest.Data, 0);
        if (index >= FProfile.Events.size())
            return Answer(ARequest, kProcessingFailed);
        return Succeed(ARequest, FProfile.Events[index]);
    }
    case doFillLevelResistance:
        return Succeed(ARequest, LittleEndian(FProfile.FillLevelResistance, 2));
    default:
        break;
    }
    if (const std::optional<QByteArray> value = Value(ARequest.ID))
        return Succeed(ARequest, *value);
    return Answer(ARequest, kUnknownID);
}

TDevsimFrame TDevsimDevice::WriteObject(const TDevsimFrame& ARequest)
{
    const QByteArray& data = ARequest.Data;
    switch (ARequest.ID) {
    case doSession:
        // A session can be opened only by a write-unaffected command. A new session releases the
        // held flag and discards unfinished fluid entries.
        if (ARequest.Cmd != kWriteUnaffected)
            return Answer(ARequest, kUnknownID);
        if (data.size() != 2)
            return Answer(ARequest, kProcessingFailed);
        FSession = WordAt(data, 0);
        FSessionHeld = false;
        FPendingFluid.clear();
        return Succeed(ARequest);
    case doNozzleCalculator:
        // The nozzle calculator can only be written back to zero, and only with exactly four zero
        // bytes.
        if (data != QByteArray(4, '\0'))
            return Answer(ARequest, kProcessingFailed);
        FNozzleCalculator = 0;
        return Succeed(ARequest);
    case doFluidTableEntry:
        if (data.size() != 3)
            return Answer(ARequest, kProcessingFailed);
        FPendingFluid.push_back(data);
        return Succeed(ARequest);
    case doFluidTableSize:
        // The size completes a table: it must count the entries written before it.
        if (data.size() != 2 || WordAt(data, 0) != FPendingFluid.size()) {
            FPendingFluid.clear();
            return Answer(ARequest, kProcessingFailed);
        }
        FFluidTable = FPendingFluid;
        FPendingFluid.clear();
        // The size, once accepted, falls through and is also stored as an ordinary 2-byte setting.
        break;
    default:
        break;
    }
    auto setting = FSettings.find(ARequest.ID);
    if (setting == FSettings.end())
        return Answer(ARequest, FProfile.ReadOnly.count(ARequest.ID) ? kProcessingFailed : kUnknownID);
    // A write must keep the setting's current size.
    if (data.size() != setting->second.size())
        return Answer(ARequest, kProcessingFailed);
    setting->second = data;
    return Succeed(ARequest);
}

TDevsimFrame TDevsimDevice::Custom(const TDevsimFrame& ARequest)
{
    switch (ARequest.ID) {
    case doQuickAction:
        if (ARequest.Data.size() != 4)
            return Answer(ARequest, kProcessingFailed);
        FQuickAction = ARequest.Data;
        return Succeed(ARequest);
    case doDeviceClock:
        if (ARequest.Data.size() != 4)
            return Answer(ARequest, kProcessingFailed);
        // Two words, low word first, form a signed 32-bit value: 78 56 34 12 gives 0x12345678.
        FDeviceClock = int32_t(uint32_t(WordAt(ARequest.Data, 0)) | uint32_t(WordAt(ARequest.Data, 1)) << 16);
        return Succeed(ARequest);
    default:
        return Answer(ARequest, kUnknownID);
    }
}

TDevsimFrame TDevsimDevice::Download(const TDevsimFrame& ARequest)
{
    const QByteArray& data = ARequest.Data;
    // Two bytes ask for the stream's block count; four bytes ask for one block by index.
    if (data.size() != 2 && data.size() != 4)
        return Answer(ARequest, kProcessingFailed);
    const uint16_t stream = WordAt(data, 0);
    auto it = FProfile.Streams.find(stream);
    if (it == FProfile.Streams.end())
        return Answer(ARequest, kProcessingFailed);
    const int blockSize = FProfile.BlockSize;
    // The block count rounds up, so a 100-byte stream with 32-byte blocks has 4 blocks, and block
    // 3 carries only the last 4 bytes.
    const auto blocks = uint16_t((it->second.size() + blockSize - 1) / blockSize);
    if (data.size() == 2)
        return Succeed(ARequest, Words({stream, blocks}));
    const uint16_t index = WordAt(data, 1);
    if (index >= blocks)
        return Answer(ARequest, kProcessingFailed);
    return Succeed(ARequest, Words({stream, index}) + it->second.mid(index * blockSize, blockSize));
}

std::optional<QByteArray> TDevsimDevice::Value(uint16_t AID) const
{
    // Settings shadow read-only objects with the same ID.
    auto setting = FSettings.find(AID);
    if (setting != FSettings.end())
        return setting->second;
    auto object = FProfile.ReadOnly.find(AID);
    if (object != FProfile.ReadOnly.end())
        return object->second;
    return std::nullopt;
}

bool TDevsimDevice::SetSetting(uint16_t AID, const QByteArray& AValue)
{
    auto setting = FSettings.find(AID);
    // Only an existing setting can be replaced, and only with a value of the same size; nothing
    // new is created.
    if (setting == FSettings.end() || setting->second.size() != AValue.size())
        return false;
    setting->second = AValue;
    return true;
}

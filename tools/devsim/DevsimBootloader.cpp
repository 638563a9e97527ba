/*
 * Simulates a device's boot loader on top of a TDevsimDevice, taking incoming bytes through the
 * device's byte hook and device resets through its reset hook. A state machine moves between the
 * firmware, a window after a restart, the boot loader, the collection of a block and a busy erase.
 * Checked blocks are stored by number into an image, and a finished transfer installs a new
 * firmware version at the next firmware start. Delayed actions run on the device line's timer and
 * capture an epoch, so any reset, restart or Reset makes them do nothing; Control sets faults and
 * timings from text words and reports state, statistics and the image.
 */
#include "DevsimBootloader.h"

#include <QString>

#include <charconv>
#include <sstream>

namespace {

constexpr uint8_t kStart = 0xA0;
constexpr uint8_t kErase = 0xA1;
constexpr uint8_t kBlock = 0xA2;
constexpr uint8_t kEnd = 0xA3;
constexpr uint8_t kRestart = 0xA4;
constexpr uint8_t kStay = 0xB0;
constexpr uint8_t kAnnounce = 0xB1;
constexpr uint8_t kAck = 0xE0;
constexpr uint8_t kBadBlock = 0xE1;
constexpr uint8_t kBadNumber = 0xE2;
constexpr uint8_t kFlashError = 0xE3;

// Marks the version record at the start of an image's first block; the firmware version
// follows as a 16-bit word (one nibble per part), low byte first.
const QByteArray kVersionRecord = QByteArrayLiteral("DEVSIMFW");

// The range holds exactly the five command bytes kStart to kRestart; kStay lies outside it and is
// handled only in the window.
bool IsCommand(uint8_t AByte)
{
    return AByte >= kStart && AByte <= kRestart;
}

// Succeeds only when the whole text is one number that fits in a long long: "12x" fails because
// parsing stops before the end, and an empty text fails; a leading minus is accepted, so callers
// check the sign.
bool ParseNumber(const std::string& AText, long long& AValue)
{
    const char* end = AText.data() + AText.size();
    const auto result = std::from_chars(AText.data(), end, AValue);
    return !AText.empty() && result.ec == std::errc() && result.ptr == end;
}

// Only the exact lowercase words count.
bool ParseSwitch(const std::string& AText, bool& AValue)
{
    if (AText == "on" || AText == "off") {
        AValue = AText == "on";
        return true;
    }
    return false;
}

// A count, "on" (all: -1) or "off" (0).
bool ParseCount(const std::string& AText, int& AValue)
{
    bool flag = false;
    long long number = 0;
    // A fault counter of -1 never runs down, because the counters are decremented only while above
    // zero; numbers are limited to 0 through 1000000.
    if (ParseSwitch(AText, flag))
        AValue = flag ? -1 : 0;
    else if (ParseNumber(AText, number) && number >= 0 && number <= 1000000)
        AValue = int(number);
    else
        return false;
    return true;
}

// Values outside the enum give an empty name.
const char* StateName(TDevsimBootState AState)
{
    switch (AState) {
    case TDevsimBootState::Firmware:
        return "firmware";
    case TDevsimBootState::Window:
        return "window";
    case TDevsimBootState::Bootloader:
        return "bootloader";
    case TDevsimBootState::Block:
        return "block";
    case TDevsimBootState::Busy:
        return "busy";
    }
    return "";
}

} // namespace

// The byte hook gives false in the firmware state and true whenever the boot loader takes the
// byte.
TDevsimBootloader::TDevsimBootloader(TDevsimDevice& ADevice) : FDevice(ADevice)
{
    FDevice.SetByteHook([this](uint8_t AByte) { return ByteReceived(AByte); });
    FDevice.AddResetHook([this](TDevsimResetKind AKind) { DeviceReset(AKind); });
}

// The epoch is raised first so that every timer callback scheduled before this Reset finds a stale
// epoch; the window goes back to 500000 us and the firmware counts as valid.
void TDevsimBootloader::Reset()
{
    ++FEpoch;
    FFaults = TDevsimBootFaults();
    FStats = TDevsimBootStats();
    FWindowUs = 500000;
    FFirmwareValid = true;
    FErased = false;
    FBlock.clear();
    FImage.clear();
    FNextFirmware.clear();
    FInstallPending = false;
    FState = TDevsimBootState::Firmware;
}

bool TDevsimBootloader::ByteReceived(uint8_t AByte)
{
    switch (FState) {
    case TDevsimBootState::Firmware:
        return false;
    case TDevsimBootState::Window:
        // In the window, kStay only enters the boot loader, a command byte enters it and runs at
        // once, and any other byte is counted as ignored while the window timer keeps running.
        if (AByte == kStay) {
            FState = TDevsimBootState::Bootloader;
        } else if (IsCommand(AByte)) {
            FState = TDevsimBootState::Bootloader;
            Command(AByte);
        } else {
            ++FStats.Ignored;
        }
        return true;
    case TDevsimBootState::Bootloader:
        if (IsCommand(AByte))
            Command(AByte);
        else
            ++FStats.Ignored;
        return true;
    case TDevsimBootState::Block:
        // Inside a block every byte is data, even one equal to a command byte, until BlockSize
        // bytes have arrived.
        FBlock.append(char(AByte));
        if (FBlock.size() == BlockSize)
            BlockComplete();
        return true;
    case TDevsimBootState::Busy:
        ++FStats.Ignored;
        return true;
    }
    return false;
}

// The epoch is raised so replies and timers from before the reset are dropped; a command reset
// goes through the window, while a power-up decides at once.
void TDevsimBootloader::DeviceReset(TDevsimResetKind AKind)
{
    ++FEpoch;
    FBlock.clear();
    if (AKind == TDevsimResetKind::Command) {
        Restart();
        return;
    }
    // Power-up: a working firmware starts at once; a broken one leaves the device in the
    // boot loader.
    if (FFirmwareValid) {
        StartFirmware();
        return;
    }
    // With broken firmware the device stays in the boot loader with no window timer, so only a
    // command byte moves it on.
    FState = TDevsimBootState::Bootloader;
    if (FFaults.Announce) {
        ++FStats.Announcements;
        FDevice.Transmit(QByteArray(1, char(kAnnounce)));
    }
}

// The timer acts only if no later reset or restart raised the epoch and no byte has left the
// window; with the default window the firmware starts 500000 us after the restart.
void TDevsimBootloader::Restart()
{
    const uint64_t epoch = ++FEpoch;
    FBlock.clear();
    FState = TDevsimBootState::Window;
    if (FFaults.Announce) {
        ++FStats.Announcements;
        FDevice.Transmit(QByteArray(1, char(kAnnounce)));
    }
    FDevice.Line().After(FWindowUs, [this, epoch]() {
        if (epoch != FEpoch || FState != TDevsimBootState::Window)
            return;
        if (FFirmwareValid)
            StartFirmware();
        else
            FState = TDevsimBootState::Bootloader;
    });
}

// A version is installed only once per finished transfer; the choice runs from a version set
// through Control, to a version record in the image's first entry, to the present version plus
// one.
void TDevsimBootloader::StartFirmware()
{
    FState = TDevsimBootState::Firmware;
    ++FStats.Starts;
    if (!FInstallPending)
        return;
    FInstallPending = false;
    QByteArray version = FNextFirmware;
    if (version.isEmpty() && !FImage.empty()) {
        // An image that begins with a version record installs that version.
        const QByteArray& first = FImage.begin()->second;
        if (first.startsWith(kVersionRecord))
            version = first.mid(kVersionRecord.size(), 2);
    }
    if (version.isEmpty()) {
        // A missing value counts as zero; present bytes 0x34, 0x12 give the word 0x1234, the next
        // version 0x1235 and the stored bytes 0x35, 0x12, and 0xFFFF wraps to 0.
        const QByteArray present = FDevice.Value(doFirmware).value_or(QByteArray(2, '\0'));
        const uint16_t word =
            present.size() >= 2 ? uint16_t(uint8_t(present[0]) | uint8_t(present[1]) << 8) : uint16_t(0);
        const uint16_t next = uint16_t(word + 1);
        version = QByteArray(1, char(next & 0xFF)) + char(next >> 8);
    }
    FDevice.SetReadOnlyValue(doFirmware, version);
}

void TDevsimBootloader::Command(uint8_t AByte)
{
    ++FStats.Commands;
    switch (AByte) {
    case kStart:
        Reply(kAck);
        break;
    // The image is cleared and the firmware marked broken before any reply, so a power-up after an
    // erase stays in the boot loader; the reply is chosen now, so a later change of the fault does
    // not alter it.
    case kErase: {
        ++FStats.Erases;
        FErased = true;
        FFirmwareValid = false;
        FInstallPending = false;
        FImage.clear();
        const uint8_t result = FFaults.EraseError ? kFlashError : kAck;
        if (FFaults.EraseUs <= 0) {
            Reply(result);
            break;
        }
        // While busy all bytes are ignored; the timer returns to the boot loader and replies
        // unless a reset or restart came first.
        FState = TDevsimBootState::Busy;
        const uint64_t epoch = FEpoch;
        FDevice.Line().After(FFaults.EraseUs, [this, epoch, result]() {
            if (epoch != FEpoch)
                return;
            FState = TDevsimBootState::Bootloader;
            Reply(result);
        });
        break;
    }
    case kBlock:
        FBlock.clear();
        FState = TDevsimBootState::Block;
        break;
    // End is always acknowledged, but marks an install only after an erase without error; clearing
    // FErased keeps a second end from counting another transfer.
    case kEnd:
        if (FErased && !FFaults.EraseError) {
            FErased = false;
            FFirmwareValid = true;
            FInstallPending = true;
            ++FStats.Transfers;
        }
        Reply(kAck);
        break;
    case kRestart:
        Restart();
        break;
    default:
        break;
    }
}

// A block holds its number in the first two bytes and a checksum in the last two, both low byte
// first; the checksum is the 16-bit wrapping sum of all bytes before it, number included.
void TDevsimBootloader::BlockComplete()
{
    FState = TDevsimBootState::Bootloader;
    const QByteArray block = FBlock;
    FBlock.clear();
    uint16_t sum = 0;
    for (int i = 0; i < BlockSize - 2; ++i)
        sum = uint16_t(sum + uint8_t(block[i]));
    const uint16_t stored = uint16_t(uint8_t(block[BlockSize - 2]) | uint8_t(block[BlockSize - 1]) << 8);
    const uint16_t number = uint16_t(uint8_t(block[0]) | uint8_t(block[1]) << 8);
    // The bad-block fault rejects even correct blocks, every block when set to -1; the checksum is
    // tested before the number, so a corrupt block never gets kBadNumber.
    if (FFaults.BadBlocks != 0 || sum != stored) {
        if (FFaults.BadBlocks > 0)
            --FFaults.BadBlocks;
        ++FStats.BadBlocks;
        Reply(kBadBlock);
        return;
    }
    if (number >= FlashBlocks) {
        ++FStats.BadBlocks;
        Reply(kBadNumber);
        return;
    }
    // Only the payload between number and checksum is kept, BlockSize - 4 bytes, and a repeated
    // number overwrites the earlier data.
    FImage[number] = block.mid(2, BlockSize - 4);
    ++FStats.Blocks;
    Reply(kAck);
}

// A silenced reply is lost entirely, not delayed; a delayed one is dropped if the epoch changed
// before it is due.
void TDevsimBootloader::Reply(uint8_t AByte, int64_t AAfterUs)
{
    if (FFaults.Silence != 0) {
        if (FFaults.Silence > 0)
            --FFaults.Silence;
        return;
    }
    int64_t delay = AAfterUs;
    if (FFaults.Delayed != 0) {
        delay += FFaults.DelayUs;
        if (FFaults.Delayed > 0)
            --FFaults.Delayed;
    }
    if (delay <= 0) {
        FDevice.Transmit(QByteArray(1, char(AByte)));
        return;
    }
    const uint64_t epoch = FEpoch;
    FDevice.Line().After(delay, [this, epoch, AByte]() {
        if (epoch == FEpoch)
            FDevice.Transmit(QByteArray(1, char(AByte)));
    });
}

// Returns 0 on success and 1 for unknown commands or bad arguments, echoing all words in the
// reply; times are given in milliseconds, so "window 200" sets 200000 us.
int TDevsimBootloader::Control(const std::vector<std::string>& AWords, std::string& AReply)
{
    AReply.clear();
    auto bad = [&]() {
        std::string text;
        for (const std::string& word : AWords)
            text += " " + word;
        AReply = "bad arguments: bootloader" + text;
        return 1;
    };
    if (AWords.empty())
        return bad();
    const std::string& command = AWords[0];
    const std::string argument = AWords.size() > 1 ? AWords[1] : std::string();
    long long number = 0;
    bool flag = false;
    if (command == "window" && ParseNumber(argument, number) && number >= 0) {
        FWindowUs = number * 1000;
    } else if (command == "announce" && ParseSwitch(argument, flag)) {
        FFaults.Announce = flag;
    } else if (command == "broken" && ParseSwitch(argument, flag)) {
        FFirmwareValid = !flag;
        FInstallPending = false;
    } else if (command == "silence") {
        if (!ParseCount(argument, FFaults.Silence))
            return bad();
    } else if (command == "bad-block") {
        if (!ParseCount(argument, FFaults.BadBlocks))
            return bad();
    } else if (command == "erase-error" && ParseSwitch(argument, flag)) {
        FFaults.EraseError = flag;
    } else if (command == "erase-time" && ParseNumber(argument, number) && number >= 0) {
        FFaults.EraseUs = number * 1000;
    } else if (command == "delay" && ParseNumber(argument, number) && number >= 0 && AWords.size() <= 3) {
        int count = -1;
        if (AWords.size() == 3 && !ParseCount(AWords[2], count))
            return bad();
        FFaults.DelayUs = number * 1000;
        FFaults.Delayed = number == 0 ? 0 : count;
    } else if (command == "firmware" && AWords.size() == 2) {
        const uint16_t word = DevsimNibbleVersion(QString::fromStdString(argument));
        FNextFirmware = QByteArray(1, char(word & 0xFF)) + char(word >> 8);
    } else if (command == "state") {
        AReply = StateName(FState);
    } else if (command == "stats") {
        std::ostringstream out;
        out << "announcements=" << FStats.Announcements << " commands=" << FStats.Commands
            << " ignored=" << FStats.Ignored << " blocks=" << FStats.Blocks
            << " bad-blocks=" << FStats.BadBlocks << " erases=" << FStats.Erases
            << " transfers=" << FStats.Transfers << " starts=" << FStats.Starts;
        AReply = out.str();
    } else if (command == "image") {
        QByteArray data;
        for (const auto& [block, bytes] : FImage)
            data += bytes;
        AReply = data.toHex().toUpper().toStdString();
    } else {
        return bad();
    }
    return 0;
}

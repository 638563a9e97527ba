// The boot loader of the simulated device. A reset command makes the device restart into
// it: it announces itself with 0xB1 and stays when 0xB0 or a command arrives within its
// window, otherwise the firmware starts. It takes new firmware as 68-byte blocks and
// starts it after its reset command. Power-up goes straight to the firmware unless the
// firmware is broken, in which case the boot loader announces itself and stays. The
// firmware version a transfer installs is the one set by "bootloader firmware", else the
// one of the image's version record (its first block's data begins with "DEVSIMFW" and
// the version as a nibble word, low byte first), else the present version plus one.
//
// Commands and replies: A0 start (E0), A1 erase (E0, or E3 when the flash fails), A2 a
// block follows (E0, E1 for a bad sum, E2 for a block number beyond the flash), A3 end of
// the blocks (E0), A4 restart (no reply). Every other byte is ignored.
#pragma once

#include "DevsimDevice.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class TDevsimBootState
{
    Firmware,   // the firmware runs; every byte goes to the frame path
    Window,     // announced; waiting for 0xB0 or a command
    Bootloader, // waiting for a command
    Block,      // reading the bytes of a block
    Busy        // erasing; bytes are lost
};

struct TDevsimBootFaults
{
    bool Announce = true;    // 0xB1 after a restart
    int Silence = 0;         // replies to drop; -1 drops all
    int BadBlocks = 0;       // blocks answered E1 whatever they hold; -1 all
    bool EraseError = false; // the erase is answered E3
    int64_t EraseUs = 0;     // time the erase takes
    int64_t DelayUs = 0;     // delayed replies go out this much later
    int Delayed = 0;         // replies to delay; -1 all
};

struct TDevsimBootStats
{
    int Announcements = 0;
    int Commands = 0;  // command bytes taken
    int Ignored = 0;   // other bytes ignored while in the boot loader
    int Blocks = 0;    // blocks written
    int BadBlocks = 0; // blocks answered E1 or E2
    int Erases = 0;
    int Transfers = 0; // transfers ended with A3
    int Starts = 0;    // firmware starts
};

class TDevsimBootloader
{
public:
    // Hooks itself into the device's byte path and reset path.
    explicit TDevsimBootloader(TDevsimDevice& ADevice);

    // Back to the power-on defaults: no faults, a working firmware, default window. Takes
    // effect with the device's next power-up.
    void Reset();

    // One "bootloader ..." command of the control function (AWords without the leading
    // "bootloader"); returns 0, or 1 with the reason in AReply.
    //   window MS                  time to wait for 0xB0 or a command after a restart
    //   announce on|off            0xB1 after a restart
    //   broken on|off              the present firmware does not start (from the next
    //                              restart on) until a transfer replaces it
    //   silence N|on|off           drops the next N replies (on: all)
    //   bad-block N|on|off         answers the next N blocks E1 (on: all)
    //   erase-error on|off         answers the erase E3
    //   erase-time MS              the erase takes MS before its reply
    //   delay MS [N]               the next N replies (all without N) go out MS later
    //   firmware VERSION           firmware version the next complete transfer installs
    // Queries: state, stats, image (the written blocks' data in block order, hexadecimal).
    int Control(const std::vector<std::string>& AWords, std::string& AReply);

    TDevsimBootState State() const { return FState; }
    TDevsimBootFaults& Faults() { return FFaults; }
    bool FirmwareValid() const { return FFirmwareValid; }
    const TDevsimBootStats& Stats() const { return FStats; }
    int64_t WindowUs() const { return FWindowUs; }
    void SetWindowUs(int64_t AValue) { FWindowUs = AValue; }
    // The data of the written blocks by block number.
    const std::map<uint16_t, QByteArray>& Image() const { return FImage; }

    static constexpr int BlockSize = 68;
    static constexpr uint16_t FlashBlocks = 0x8000;

private:
    bool ByteReceived(uint8_t AByte);
    void DeviceReset(TDevsimResetKind AKind);
    void Restart();
    void StartFirmware();
    void Command(uint8_t AByte);
    void BlockComplete();
    void Reply(uint8_t AByte, int64_t AAfterUs = 0);

    TDevsimDevice& FDevice;
    TDevsimBootState FState = TDevsimBootState::Firmware;
    TDevsimBootFaults FFaults;
    TDevsimBootStats FStats;
    int64_t FWindowUs = 500000;
    // Every restart starts a new epoch; timed actions of an older one do nothing.
    uint64_t FEpoch = 0;
    bool FFirmwareValid = true;
    bool FErased = false;
    QByteArray FBlock;
    std::map<uint16_t, QByteArray> FImage;
    // Raw value of the firmware version installed by the next complete transfer; empty:
    // the present one plus 1.
    QByteArray FNextFirmware;
    bool FInstallPending = false;
};

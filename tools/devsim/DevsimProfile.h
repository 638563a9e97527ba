// What a simulated device is: its converter, identity, settings, live record, tools and
// files, read from a small JSON file.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Object IDs the simulated device answers beside its settings.
enum TDevsimObject : uint16_t
{
    doEcho = 0,
    doMixingRatio = 9,
    doEnvironment = 201,
    doFluidID = 202,
    doFluidTableSize = 203,
    doFluidTableEntry = 204,
    doHardware = 902,
    doProduct = 903,
    doProductionDate = 905,
    doNozzleCalculator = 1001,
    doFillLevelResistance = 1100,
    doFirmware = 3001,
    doEventCount = 9001,
    doEventRecord = 9002,
    doLiveRecord = 10000,
    doQuickAction = 20000,
    doDeviceClock = 20005,
    doDownload = 31000,
    doEmbeddedSpec = 31010,
    doSession = 0xFF01,
};

// One field of the live record that changes with every read: a saw tooth from Start in
// steps of Step, wrapping within Min..Max.
struct TDevsimLiveField
{
    int Offset = 0;
    int Size = 2;
    int64_t Start = 0;
    int64_t Step = 1;
    int64_t Min = 0;
    int64_t Max = 0xFFFF;
};

struct TDevsimProfile
{
    // The converter.
    QString Description = QStringLiteral("TTL-232R-AJ");
    QString Serial = QStringLiteral("DS000001");
    uint32_t LibraryVersion = 0x00030115;
    // The device's own line: a converter set to another rate (more than 3 % off) or to
    // other data bits, stop bits or parity garbles everything.
    uint32_t Baudrate = 38400;
    // Strict sessions: while the device holds a session it refuses frames of session 0
    // (see TDevsimDevice::SetStrictSession).
    bool StrictSession = false;
    // Control commands (DevsimControl.h) that are part of the power-on state: run after the
    // profile is loaded and after every reset ("delay 400" makes a slow device). "reset"
    // and "profile" are refused.
    std::vector<std::string> Commands;

    // Objects that only answer reads (identity), with their raw values.
    std::map<uint16_t, QByteArray> ReadOnly;
    // Settings: read and written with values of exactly their size.
    std::map<uint16_t, QByteArray> Settings;

    int LiveSize = 0;
    std::vector<TDevsimLiveField> LiveFields;

    uint32_t NozzleCalculator = 0;
    uint16_t FillLevelResistance = 0;
    std::vector<QByteArray> Events; // 18-byte records

    // Download streams by ID; a file's meta text is the stream with bit 15 set. A stream's
    // "file" and a meta object {"$file": NAME} (replaced by the JSON in NAME) are read
    // from the profile's folder, or, as "${root}/...", from the build's program root.
    std::map<uint16_t, QByteArray> Streams;
    int BlockSize = 64;

    // Reads a profile; on failure returns false with a reason in AError.
    bool LoadFromFile(const QString& AFileName, QString& AError);
    bool LoadFromJson(const QByteArray& AJson, const QString& ABaseDir, QString& AError);
};

// The 16-bit form of a version text "a.b.c.d": one nibble each.
uint16_t DevsimNibbleVersion(const QString& AText);
// The 32-bit form of a version text: one byte each.
uint32_t DevsimByteVersion(const QString& AText);

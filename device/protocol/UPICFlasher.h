// The PIC bootloader flasher: the memory map of a PIC microcontroller loaded from an
// Intel HEX file, the data blocks cut from it (or handed out by the owner), and the
// state machine that transfers them to the bootloader over the serial line.
#pragma once

#include "UEvents.h"
#include "UHexFileConverter.h"

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------------------
// Memory map

// One memory area of the microcontroller: its bytes from Address on.
class TPICMemoryRegion : public QBuffer
{
public:
    TPICMemoryRegion(uint32_t AAddress, uint32_t AMaxSize);

    uint32_t Address() const { return FAddress; }
    uint32_t MaxSize() const { return FMaxSize; }
    // Sets the bytes and rewinds.
    void SetBytes(const QByteArray& ABytes);
    virtual void Clear();

private:
    uint32_t FAddress;
    uint32_t FMaxSize;
};

struct TPICProgramMemorySector
{
    uint32_t Start = 0;
    uint32_t Size = 0;
};

// The parts of the program memory that a file actually filled.
class TPICProgramMemorySectors
{
public:
    int Count() const { return int(FSectors.size()); }
    // (0, 0) for an index out of range.
    TPICProgramMemorySector Sectors(int AIndex) const;
    // Ignored for an index out of range.
    void SetSectors(int AIndex, const TPICProgramMemorySector& ASector);
    void Add(const TPICProgramMemorySector& ASector);
    void Clear() { FSectors.clear(); }
    // True when a sector overlaps [AStart, AStart + ASize): a sector start lies within the
    // range, or the range start lies within a sector.
    bool IsInSectors(uint32_t AStart, uint32_t ASize) const;

private:
    std::vector<TPICProgramMemorySector> FSectors;
};

class TPICProgramMemory : public TPICMemoryRegion
{
public:
    TPICProgramMemory();

    // Byte position of the image's block offset word.
    static constexpr qint64 OffsetAddress() { return 4; }
    // The 16-bit little-endian word at OffsetAddress; 0 when it is 0xFFFF or missing. The
    // position does not change.
    uint16_t Offset() const;
    TPICProgramMemorySectors& Sectors() { return FSectors; }
    const TPICProgramMemorySectors& Sectors() const { return FSectors; }
    bool IsPayloadSector(uint32_t AStart, uint32_t ASize) const
    {
        return FSectors.IsInSectors(AStart, ASize);
    }
    // Image and sectors.
    void Clear() override;

private:
    TPICProgramMemorySectors FSectors;
};

class TPICIDLocations : public TPICMemoryRegion
{
public:
    TPICIDLocations();
    // The first up to four 16-bit little-endian words in decimal, joined with ".".
    QString AsVersion() const;
};

class TPICConfigurationBits : public TPICMemoryRegion
{
public:
    TPICConfigurationBits();
};

class TPICHexFileComments : public QStringList
{
public:
    using QStringList::operator=;
    // The first line whose first three characters are "PIC" in any case; empty when there
    // is none.
    QString PICType() const;
};

class TPICMemoryMap
{
public:
    TPICMemoryMap();
    TPICMemoryMap(const TPICMemoryMap&) = delete;
    TPICMemoryMap& operator=(const TPICMemoryMap&) = delete;

    TPICProgramMemory& ProgramMemory() { return FProgramMemory; }
    const TPICProgramMemory& ProgramMemory() const { return FProgramMemory; }
    TPICIDLocations& IDLocations() { return FIDLocations; }
    const TPICIDLocations& IDLocations() const { return FIDLocations; }
    TPICConfigurationBits& ConfigurationBits() { return FConfigurationBits; }
    const TPICConfigurationBits& ConfigurationBits() const { return FConfigurationBits; }
    TPICHexFileComments& FileComments() { return FFileComments; }
    const TPICHexFileComments& FileComments() const { return FFileComments; }

    void Clear();
    // Arranges the regions of an Intel HEX file into the memory areas; a missing file
    // leaves the map empty.
    void LoadFromFile(const QString& AFileName);
    // Writes the loaded sectors, ID locations, configuration bits and comments.
    void SaveToFile(const QString& AFileName) const;

private:
    TPICProgramMemory FProgramMemory;
    TPICIDLocations FIDLocations;
    TPICConfigurationBits FConfigurationBits;
    TPICHexFileComments FFileComments;
};

// Owning list of memory maps.
class TPICMemoryMaps
{
public:
    int Count() const { return int(FItems.size()); }
    TPICMemoryMap* MemoryMaps(int AIndex) const;
    // Replaces the map at AIndex; the list owns AMap and frees the one it held.
    void SetMemoryMaps(int AIndex, std::unique_ptr<TPICMemoryMap> AMap);
    TPICMemoryMap* Add();
    TPICMemoryMap* Insert(int AIndex);
    int Remove(TPICMemoryMap* AMap);
    void Delete(int AIndex);
    int IndexOf(const TPICMemoryMap* AMap) const;
    void Clear() { FItems.clear(); }
    // By program memory Offset, ascending; maps with equal offsets keep their order.
    void Sort();
    // The first map whose program memory Offset equals AOffset; nullptr when none.
    TPICMemoryMap* Find(uint16_t AOffset) const;

private:
    void CheckIndex(int AIndex, bool AAllowEnd) const;

    std::vector<std::unique_ptr<TPICMemoryMap>> FItems;
};

// ---------------------------------------------------------------------------------------
// Flasher

enum TPICFlasherError
{
    pfNoError,
    pfUnknownError,
    pfErrorCancel,
    pfErrorTimeout,
    pfErrorBadDataBlock,
    pfErrorInvalidBlockNum,
    pfErrorWriteFlash,
    pfErrorSaveResetVector,
    pfErrorInternalSendDataBlock,
    pfErrorInternalConnection,
    pfErrorInvalidMetaData
};

enum TPICFlasherResetMode
{
    rmFixedWait,         // after 0xA4 wait WaitAfterReset, ignoring 0xB1
    rmRepeatWaitOnQuery, // each 0xB1 during the wait starts the wait again
    rmFinishOnQuery      // a 0xB1 ends the wait at once
};

// The bytes to transmit, the stream positioned at 0.
using TDataSendEvent = std::function<void(QObject* ASender, QBuffer& AStream)>;
// Percent of the blocks acknowledged.
using TProgressEvent = std::function<void(QObject* ASender, int AProgress)>;
using TFinishedEvent = std::function<void(QObject* ASender, TPICFlasherError AError)>;
// A handler that sets AHandled replaces the reset command.
using TResetEvent = std::function<void(QObject* ASender, bool& AHandled)>;
// Hands out block ABlockIndex in custom mode; an empty block means there is none.
using TCustomDataEvent = std::function<void(QObject* ASender, int ABlockIndex, QByteArray& ADataBlock)>;

// The block being built: block number, the data bytes and their 16-bit sum.
class TPICFlasherDataBlock : public QBuffer
{
public:
    TPICFlasherDataBlock();
    // Number (little-endian), ABytesPerBlock bytes of AImage from AFrom (0xFF beyond its
    // end) and the sum of all bytes before it, modulo 65536 (little-endian).
    void Build(uint16_t ANumber, const QByteArray& AImage, qint64 AFrom, int ABytesPerBlock);
};

// Source of the blocks: the memory maps, or the owner's OnCustomData in custom mode.
class TPICFlasherDataBlocks
{
public:
    explicit TPICFlasherDataBlocks(QObject* ASender);
    TPICFlasherDataBlocks(const TPICFlasherDataBlocks&) = delete;
    TPICFlasherDataBlocks& operator=(const TPICFlasherDataBlocks&) = delete;

    TPICMemoryMaps& MemoryMaps() { return FMemoryMaps; }
    int BytesPerBlock() const { return FBytesPerBlock; }
    // Values below 1 are ignored.
    void SetBytesPerBlock(int AValue);
    bool UsePayloadBlocksOnly() const { return FUsePayloadBlocksOnly; }
    void SetUsePayloadBlocksOnly(bool AValue) { FUsePayloadBlocksOnly = AValue; }
    bool CustomData() const { return FCustomData; }
    void SetCustomData(bool AValue) { FCustomData = AValue; }
    // Block count of custom mode.
    void SetCount(int AValue) { FCount = AValue; }

    // Custom mode: the count given; otherwise the blocks of all memory maps.
    int Count() const;
    // The block AIndex; empty when there is none.
    QByteArray GetDataBlock(int AIndex);
    void Clear();

    TCustomDataEvent OnCustomData;

private:
    // The physical block indexes of one map that count.
    std::vector<int> MapBlocks(const TPICMemoryMap& AMap) const;

    QObject* FSender;
    TPICMemoryMaps FMemoryMaps;
    TPICFlasherDataBlock FDataBlock;
    int FBytesPerBlock = 64;
    int FCount = 0;
    bool FUsePayloadBlocksOnly = true;
    bool FCustomData = false;
};

// Runs the bootloader protocol. It never touches the port: bytes leave through
// OnDataSend, received bytes come in through DataReceived, and OnPurgeBuffer asks the
// owner to empty the port's buffers. GUI thread only.
class TPICFlasher : public QObject
{
public:
    explicit TPICFlasher(QObject* AOwner = nullptr);
    ~TPICFlasher() override;

    // Starts a transfer: custom mode with ABlockCount blocks when it is above 0, the memory
    // maps otherwise. False when a transfer runs or there are no blocks.
    bool Execute(int ABlockCount);
    // Loads the file(s) into memory maps and transfers them; false while a transfer runs
    // (the maps of the running transfer are left alone) or when there are no blocks.
    bool Execute(const QString& AFileName);
    bool Execute(const QStringList& AFileNames);
    // Clears the memory maps, then loads one map per file.
    void LoadFromFile(const QString& AFileName);
    void LoadFromFile(const QStringList& AFileNames);
    void Clear();
    // Takes effect at the next reply or reply time-out; the transfer then ends with
    // pfErrorCancel.
    void Cancel() { FCancel = true; }
    // When idle, starts the reset phase without a finished event; false otherwise.
    bool ResetPIC();
    // Hands received bytes to the state machine.
    void DataReceived(QIODevice& AStream);

    TPICFlasherDataBlocks& DataBlocks() { return FDataBlocks; }
    TPICMemoryMaps& MemoryMaps() { return FDataBlocks.MemoryMaps(); }
    bool UsePayloadBlocksOnly() const { return FDataBlocks.UsePayloadBlocksOnly(); }
    void SetUsePayloadBlocksOnly(bool AValue) { FDataBlocks.SetUsePayloadBlocksOnly(AValue); }
    const TCustomDataEvent& OnCustomData() const { return FDataBlocks.OnCustomData; }
    void SetOnCustomData(TCustomDataEvent AEvent) { FDataBlocks.OnCustomData = std::move(AEvent); }

    // Blocks acknowledged so far.
    int BlockIndex() const { return FBlockIndex; }
    // Estimate of the time still needed, in ms.
    uint32_t RemainingTime() const { return FRemainingTime; }
    // Intervals in ms; 0 means the timer never fires.
    uint32_t ReceiveTimeOut() const { return FReceiveTimeOut; }
    void SetReceiveTimeOut(uint32_t AValue) { FReceiveTimeOut = AValue; }
    uint32_t WaitAfterReset() const { return FWaitAfterReset; }
    void SetWaitAfterReset(uint32_t AValue) { FWaitAfterReset = AValue; }
    uint32_t CheckConnectDelay() const { return FCheckConnectDelay; }
    void SetCheckConnectDelay(uint32_t AValue) { FCheckConnectDelay = AValue; }
    TPICFlasherResetMode ResetMode() const { return FResetMode; }
    void SetResetMode(TPICFlasherResetMode AValue) { FResetMode = AValue; }

    TNotifyEvent OnStart;
    TNotifyEvent OnPurgeBuffer;
    TNotifyEvent OnConnect;
    TDataSendEvent OnDataSend;
    TProgressEvent OnProgress;
    TFinishedEvent OnFinished;
    TResetEvent OnReset;

protected:
    virtual void DoConnect();
    virtual void DoStart();
    virtual void DoProgress();
    // Returns whether a handler took over the reset.
    virtual bool DoReset();
    virtual void DoFinished(TPICFlasherError AError);
    virtual void DoPurgeBuffer();
    virtual void DoDataSend();
    // Milliseconds of a steady clock, for the remaining time.
    virtual uint32_t TickCount() const;

private:
    void TimerExpired();
    void StartTimer(uint32_t AInterval);
    void StopTimer();
    void SendBytes(const QByteArray& ABytes);
    void SendCmd(uint8_t ACmd, bool AWithTimer);
    bool ResendCmd(int AByte = -1);
    bool ResendBlock();
    // Sends the next block; false when none is left (the timer then stops).
    bool SendNextBlock();
    void ContinueBlocks();
    void StartResetPhase(bool AFinishedEvent);
    void EndResetPhase();
    void ReceivedIdle(const QByteArray& ABytes);
    // E0 to 0xA0 or 0xA1: the next step, or first the confirmation when the command had
    // to be resent.
    void Acknowledged();
    void ContinueAfterAcknowledgement();
    void SendConfirmProbe();
    void ConfirmReceived(uint8_t AReply);
    void ConfirmTimerExpired();
    int Progress() const;
    static TPICFlasherError ReplyToError(uint8_t AReply);

    QTimer FTimer;
    TPICFlasherDataBlocks FDataBlocks;
    QBuffer FDataStream;
    QByteArray FBlock;
    int FBlockIndex = 0;
    int FCurrentCmd = 0;
    int FRetryCount = 0;
    int FDummyBlockRetryCount = 0;
    uint32_t FStartTime = 0;
    uint32_t FRemainingTime = 0;
    bool FCancel = false;
    uint32_t FReceiveTimeOut = 250;
    uint32_t FWaitAfterReset = 250;
    uint32_t FCheckConnectDelay = 250;
    bool FFinishedEventAfterReset = false;
    bool FCheckConnect = false;
    TPICFlasherResetMode FResetMode = rmFixedWait;
    // Confirmation of an acknowledgement that may belong to an earlier sending of a resent
    // command: a probe 0xA0 awaits its E0, then the line must stay quiet for the reply
    // time-out before the transfer goes on.
    enum class TConfirm
    {
        None,
        Probe,
        Quiet
    };
    TConfirm FConfirm = TConfirm::None;
};

/*
 * Flashes a device's boot loader over a byte transport that the owner supplies. Files are loaded
 * into memory maps, each holding a program memory image with its sectors, ID locations and
 * configuration bits, and a map's program memory is cut into numbered blocks with a checksum. A
 * state machine, driven by replies through DataReceived and by one repeating timer, sends the
 * start byte, begin-blocks, each block, end-blocks and the reset. FCurrentCmd is 0 when idle, and
 * FConfirm and FRetryCount carry the resend state. Bytes leave through OnDataSend, and OnFinished
 * reports how a run ended.
 */
#include "UPICFlasher.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {

// Bootloader commands and replies.
constexpr uint8_t CmdStart = 0xA0;
constexpr uint8_t CmdBeginBlocks = 0xA1;
constexpr uint8_t CmdBlock = 0xA2;
constexpr uint8_t CmdEndBlocks = 0xA3;
constexpr uint8_t CmdReset = 0xA4;
constexpr uint8_t CmdQueryAnswer = 0xB0;
constexpr uint8_t ReplyQuery = 0xB1;
constexpr uint8_t ReplyAck = 0xE0;
constexpr uint8_t ReplyBadBlock = 0xE1;

// Resends allowed after the first sending of a command or block, so up to four transmissions in
// all; FRetryCount counts them.
constexpr int MaxResends = 3;

constexpr uint32_t IDLocationsAddress = 0x200000;
constexpr uint32_t ConfigurationBitsAddress = 0x300000;

// Opened for reading and writing so that seek, write and buffer replacement work from construction
// on.
void OpenBuffer(QBuffer& ABuffer)
{
    ABuffer.open(QIODevice::ReadWrite);
}

template <class TList> void CheckListIndex(const TList& AItems, int AIndex, bool AAllowEnd)
{
    // With AAllowEnd the index may equal the size, as an insert position: for three items 0..3
    // pass, otherwise 0..2. On an empty list without AAllowEnd every index raises.
    const int limit = AAllowEnd ? int(AItems.size()) : int(AItems.size()) - 1;
    if (AIndex < 0 || AIndex > limit)
        throw EListError(Format(SListIndexError(), AIndex));
}

// The part of ARegion from AAddress on.
QByteArray BytesFrom(const THexFileRegion& ARegion, uint32_t AAddress)
{
    // AAddress must not lie before the region's start, as when Locate found the region. For a
    // region at 0x1FFFF0, address 0x200000 gives the bytes from offset 16 on.
    return ARegion.data().mid(qsizetype(AAddress - ARegion.StartAddress()));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Memory areas

TPICMemoryRegion::TPICMemoryRegion(uint32_t AAddress, uint32_t AMaxSize)
    : FAddress(AAddress), FMaxSize(AMaxSize)
{
    OpenBuffer(*this);
}

void TPICMemoryRegion::SetBytes(const QByteArray& ABytes)
{
    // Rewinding lets the next read or write start at the area's first byte.
    buffer() = ABytes;
    seek(0);
}

void TPICMemoryRegion::Clear()
{
    buffer().clear();
    seek(0);
}

TPICProgramMemorySector TPICProgramMemorySectors::Sectors(int AIndex) const
{
    // An index out of range gives a default sector instead of raising.
    if (AIndex < 0 || AIndex >= Count())
        return {};
    return FSectors[size_t(AIndex)];
}

void TPICProgramMemorySectors::SetSectors(int AIndex, const TPICProgramMemorySector& ASector)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    FSectors[size_t(AIndex)] = ASector;
}

void TPICProgramMemorySectors::Add(const TPICProgramMemorySector& ASector)
{
    FSectors.push_back(ASector);
}

bool TPICProgramMemorySectors::IsInSectors(uint32_t AStart, uint32_t ASize) const
{
    // Checks for overlap of the half-open range [AStart, AStart+ASize) with any sector. The 64-bit
    // sums cannot overflow. Ranges that only touch do not overlap: a sector at 0x100 of size 0x40
    // and a query at 0xC0 of size 0x40 give false.
    const qint64 start = AStart;
    const qint64 end = start + ASize;
    for (const TPICProgramMemorySector& sector : FSectors) {
        const qint64 sectorStart = sector.Start;
        const qint64 sectorEnd = sectorStart + sector.Size;
        if ((sectorStart >= start && sectorStart < end) || (start >= sectorStart && start < sectorEnd))
            return true;
    }
    return false;
}

// The maximum size equals IDLocationsAddress, so program memory ends where the ID locations begin.
TPICProgramMemory::TPICProgramMemory() : TPICMemoryRegion(0, 0x200000) {}

uint16_t TPICProgramMemory::Offset() const
{
    const QByteArray& bytes = data();
    // Reads a little-endian word at OffsetAddress(); bytes 0x34 0x12 give 0x1234. A too short
    // image or 0xFFFF gives 0, which sorts such maps first.
    if (bytes.size() < OffsetAddress() + 2)
        return 0;
    const uint16_t value =
        uint16_t(uint8_t(bytes[OffsetAddress()]) | uint8_t(bytes[OffsetAddress() + 1]) << 8);
    return value == 0xFFFF ? 0 : value;
}

void TPICProgramMemory::Clear()
{
    TPICMemoryRegion::Clear();
    // Dropping the sectors as well keeps them from describing an image that is gone.
    FSectors.Clear();
}

TPICIDLocations::TPICIDLocations() : TPICMemoryRegion(IDLocationsAddress, 0x100000) {}

QString TPICIDLocations::AsVersion() const
{
    const QByteArray& bytes = data();
    // At most the first eight bytes, read as up to four little-endian words; an odd last byte is
    // skipped. Bytes 01 00 02 00 03 00 give "1.2.3", and an empty area gives an empty string.
    const qsizetype words = std::min<qsizetype>(bytes.size(), 8) / 2;
    QStringList parts;
    for (qsizetype i = 0; i < words; ++i)
        parts.append(QString::number(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return parts.join(u'.');
}

TPICConfigurationBits::TPICConfigurationBits() : TPICMemoryRegion(ConfigurationBitsAddress, 0x100000) {}

QString TPICHexFileComments::PICType() const
{
    for (const QString& line : *this) {
        // The first comment line beginning with "PIC" in any case is returned whole.
        if (line.left(3).toUpper() == u"PIC")
            return line;
    }
    return QString();
}

// ---------------------------------------------------------------------------------------
// TPICMemoryMap

TPICMemoryMap::TPICMemoryMap() = default;

void TPICMemoryMap::Clear()
{
    FProgramMemory.Clear();
    FIDLocations.Clear();
    FConfigurationBits.Clear();
    FFileComments.clear();
}

void TPICMemoryMap::LoadFromFile(const QString& AFileName)
{
    // Clearing first means a missing file leaves an empty map, not the previous file's content.
    Clear();
    if (!QFileInfo(AFileName).isFile())
        return;
    THexFileConverter converter;
    converter.LoadFromFile(AFileName);
    THexFileRegions& regions = converter.Regions();

    // The ID locations and configuration bits start at their own addresses, also when the
    // region holding them begins earlier.
    if (const THexFileRegion* region = regions.Locate(FIDLocations.Address()))
        FIDLocations.SetBytes(BytesFrom(*region, FIDLocations.Address()));
    if (const THexFileRegion* region = regions.Locate(FConfigurationBits.Address()))
        FConfigurationBits.SetBytes(BytesFrom(*region, FConfigurationBits.Address()));

    // Program memory keeps every region whose last byte lies below its end.
    for (int i = regions.Count() - 1; i >= 0; --i) {
        // Walking downward keeps the indexes not yet visited valid after Delete.
        if (regions.Regions(i)->EndAddress() > qint64(FProgramMemory.MaxSize()))
            regions.Delete(i);
    }
    regions.Sort();
    // Regions are taken in the order Sort gives, so the sector list follows it; each remaining
    // region adds one sector with its start and byte count.
    for (int i = 0; i < regions.Count(); ++i) {
        const THexFileRegion* region = regions.Regions(i);
        FProgramMemory.Sectors().Add({region->StartAddress(), uint32_t(region->size())});
    }
    // The regions are written into the program memory stream from its start.
    FProgramMemory.seek(0);
    regions.LinkToStream(FProgramMemory, 0xFF, fmNever, 0, 0, 0);

    FFileComments = converter.Comments();
    // The final rewinds let readers start at the first byte of each area.
    FProgramMemory.seek(0);
    FIDLocations.seek(0);
    FConfigurationBits.seek(0);
}

void TPICMemoryMap::SaveToFile(const QString& AFileName) const
{
    // One region is built per sector from the image, then one each for non-empty ID locations and
    // configuration bits; bytes between sectors are not saved.
    THexFileConverter converter;
    const QByteArray& image = FProgramMemory.data();
    const TPICProgramMemorySectors& sectors = FProgramMemory.Sectors();
    for (int i = 0; i < sectors.Count(); ++i) {
        const TPICProgramMemorySector sector = sectors.Sectors(i);
        THexFileRegion* region = converter.Regions().Add();
        region->SetStartAddress(sector.Start);
        // mid clips a sector reaching past the image's end.
        region->write(image.mid(qsizetype(sector.Start), qsizetype(sector.Size)));
        region->seek(0);
    }
    for (const TPICMemoryRegion* area : {static_cast<const TPICMemoryRegion*>(&FIDLocations),
                                         static_cast<const TPICMemoryRegion*>(&FConfigurationBits)}) {
        if (area->size() == 0)
            continue;
        THexFileRegion* region = converter.Regions().Add();
        region->SetStartAddress(area->Address());
        region->write(area->data());
        region->seek(0);
    }
    converter.Comments() = FFileComments;
    converter.SaveToFile(AFileName);
}

// ---------------------------------------------------------------------------------------
// TPICMemoryMaps

void TPICMemoryMaps::CheckIndex(int AIndex, bool AAllowEnd) const
{
    CheckListIndex(FItems, AIndex, AAllowEnd);
}

TPICMemoryMap* TPICMemoryMaps::MemoryMaps(int AIndex) const
{
    // An index out of range raises EListError through CheckListIndex.
    CheckIndex(AIndex, false);
    return FItems[size_t(AIndex)].get();
}

void TPICMemoryMaps::SetMemoryMaps(int AIndex, std::unique_ptr<TPICMemoryMap> AMap)
{
    CheckIndex(AIndex, false);
    // The map held there before is freed by the assignment.
    FItems[size_t(AIndex)] = std::move(AMap);
}

TPICMemoryMap* TPICMemoryMaps::Add()
{
    FItems.push_back(std::make_unique<TPICMemoryMap>());
    return FItems.back().get();
}

TPICMemoryMap* TPICMemoryMaps::Insert(int AIndex)
{
    CheckIndex(AIndex, true);
    // AIndex may equal Count, which appends.
    return FItems.insert(FItems.begin() + AIndex, std::make_unique<TPICMemoryMap>())->get();
}

int TPICMemoryMaps::Remove(TPICMemoryMap* AMap)
{
    // Returns the index the map had, or -1 when it is not in the list; only a found map is freed.
    const int index = IndexOf(AMap);
    if (index >= 0)
        Delete(index);
    return index;
}

void TPICMemoryMaps::Delete(int AIndex)
{
    CheckIndex(AIndex, false);
    FItems.erase(FItems.begin() + AIndex);
}

int TPICMemoryMaps::IndexOf(const TPICMemoryMap* AMap) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == AMap)
            return int(i);
    }
    return -1;
}

void TPICMemoryMaps::Sort()
{
    // Stable, so maps with equal offsets keep their load order; the transfer sorts them this way
    // before its first block.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
        return a->ProgramMemory().Offset() < b->ProgramMemory().Offset();
    });
}

// The first map whose program memory offset equals AOffset, nullptr when none.
TPICMemoryMap* TPICMemoryMaps::Find(uint16_t AOffset) const
{
    for (const auto& map : FItems) {
        if (map->ProgramMemory().Offset() == AOffset)
            return map.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Data blocks

TPICFlasherDataBlock::TPICFlasherDataBlock()
{
    OpenBuffer(*this);
}

// Layout: block number low and high byte, ABytesPerBlock payload bytes padded with 0xFF beyond the
// image, then the 16-bit sum of all earlier bytes, little-endian. With 4 bytes per block, number
// 0x0102 and image bytes 10 20: 02 01 10 20 FF FF, sum 0x231, appended as 31 02.
void TPICFlasherDataBlock::Build(uint16_t ANumber, const QByteArray& AImage, qint64 AFrom, int ABytesPerBlock)
{
    QByteArray block;
    block.reserve(ABytesPerBlock + 4);
    block.append(char(ANumber & 0xFF));
    block.append(char(ANumber >> 8));
    QByteArray payload = AImage.mid(qsizetype(AFrom), ABytesPerBlock);
    payload.append(QByteArray(ABytesPerBlock - payload.size(), char(0xFF)));
    block.append(payload);
    uint16_t sum = 0;
    for (char b : block)
        sum = uint16_t(sum + uint8_t(b));
    block.append(char(sum & 0xFF));
    block.append(char(sum >> 8));
    buffer() = block;
    seek(0);
}

TPICFlasherDataBlocks::TPICFlasherDataBlocks(QObject* ASender) : FSender(ASender) {}

void TPICFlasherDataBlocks::SetBytesPerBlock(int AValue)
{
    // Values below 1 are ignored, which keeps the divisions in MapBlocks from dividing by zero.
    if (AValue >= 1)
        FBytesPerBlock = AValue;
}

std::vector<int> TPICFlasherDataBlocks::MapBlocks(const TPICMemoryMap& AMap) const
{
    const TPICProgramMemory& memory = AMap.ProgramMemory();
    // Rounded up: 1000 bytes at 256 per block give 4 blocks, 0 to 3. The result holds physical
    // block indexes, only those overlapping a payload sector when FUsePayloadBlocksOnly is set.
    const qint64 blocks = (memory.size() + FBytesPerBlock - 1) / FBytesPerBlock;
    std::vector<int> result;
    for (qint64 i = 0; i < blocks; ++i) {
        if (!FUsePayloadBlocksOnly ||
            memory.IsPayloadSector(uint32_t(i * FBytesPerBlock), uint32_t(FBytesPerBlock)))
            result.push_back(int(i));
    }
    return result;
}

int TPICFlasherDataBlocks::Count() const
{
    // Custom data reports the count given to Execute; otherwise the blocks of all maps are counted
    // anew on each call.
    if (FCustomData)
        return FCount;
    int count = 0;
    for (int i = 0; i < FMemoryMaps.Count(); ++i)
        count += int(MapBlocks(*FMemoryMaps.MemoryMaps(i)).size());
    return count;
}

QByteArray TPICFlasherDataBlocks::GetDataBlock(int AIndex)
{
    // With custom data the handler fills the block; without a handler the block stays empty, which
    // ends a transfer.
    if (FCustomData) {
        QByteArray block;
        if (OnCustomData)
            OnCustomData(FSender, AIndex, block);
        return block;
    }
    if (AIndex < 0)
        return QByteArray();
    // A global index walks the maps in list order: with maps of 3 and 5 blocks, index 4 is block 1
    // of the second map. Its number is the physical index plus the map's offset, cut to 16 bits.
    // An index past all maps gives an empty block.
    for (int m = 0; m < FMemoryMaps.Count(); ++m) {
        const TPICMemoryMap& map = *FMemoryMaps.MemoryMaps(m);
        const std::vector<int> blocks = MapBlocks(map);
        if (AIndex < int(blocks.size())) {
            const int physical = blocks[size_t(AIndex)];
            const TPICProgramMemory& memory = map.ProgramMemory();
            FDataBlock.Build(uint16_t(physical + memory.Offset()), memory.data(),
                             qint64(physical) * FBytesPerBlock, FBytesPerBlock);
            return FDataBlock.data();
        }
        AIndex -= int(blocks.size());
    }
    return QByteArray();
}

void TPICFlasherDataBlocks::Clear()
{
    FCount = 0;
    FMemoryMaps.Clear();
}

// ---------------------------------------------------------------------------------------
// TPICFlasher

TPICFlasher::TPICFlasher(QObject* AOwner) : QObject(AOwner), FDataBlocks(this)
{
    FTimer.setSingleShot(false);
    // Reply and reset waits must never end early (a coarse timer may fire up to 5 % early).
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this]() { QxGuard([this]() { TimerExpired(); }); });
    OpenBuffer(FDataStream);
}

TPICFlasher::~TPICFlasher()
{
    FTimer.stop();
}

bool TPICFlasher::Execute(int ABlockCount)
{
    // Returns false while busy or with no block to send. A positive ABlockCount switches to custom
    // data with that count; 0 uses the loaded maps.
    if (FCurrentCmd != 0)
        return false;
    FDataBlocks.SetCustomData(ABlockCount > 0);
    FDataBlocks.SetCount(ABlockCount);
    if (FDataBlocks.Count() < 1)
        return false;
    DoStart();
    FCancel = false;
    SendCmd(CmdStart, true);
    return true;
}

bool TPICFlasher::Execute(const QString& AFileName)
{
    return Execute(QStringList{AFileName});
}

bool TPICFlasher::Execute(const QStringList& AFileNames)
{
    // Loading only when idle keeps a running transfer's maps in place.
    if (FCurrentCmd != 0)
        return false;
    LoadFromFile(AFileNames);
    return Execute(0);
}

void TPICFlasher::LoadFromFile(const QString& AFileName)
{
    LoadFromFile(QStringList{AFileName});
}

void TPICFlasher::LoadFromFile(const QStringList& AFileNames)
{
    // Each file becomes its own memory map after all earlier maps and the custom count are
    // cleared.
    Clear();
    for (const QString& name : AFileNames)
        FDataBlocks.MemoryMaps().Add()->LoadFromFile(name);
}

void TPICFlasher::Clear()
{
    FDataBlocks.Clear();
}

bool TPICFlasher::ResetPIC()
{
    if (FCurrentCmd != 0)
        return false;
    // A reset phase without OnFinished: it just returns to idle.
    StartResetPhase(false);
    return true;
}

void TPICFlasher::DataReceived(QIODevice& AStream)
{
    // The whole stream is read; while a command runs only its first byte counts as the reply.
    if (!AStream.isSequential())
        AStream.seek(0);
    const QByteArray bytes = AStream.readAll();
    if (bytes.isEmpty())
        return;
    if (FCurrentCmd == 0) {
        ReceivedIdle(bytes);
        return;
    }
    const uint8_t reply = uint8_t(bytes[0]);
    // A pending confirmation takes precedence over the command's own handling.
    if (FConfirm != TConfirm::None) {
        ConfirmReceived(reply);
        return;
    }
    switch (FCurrentCmd) {
    case CmdStart:
    case CmdBeginBlocks:
        if (reply == ReplyAck)
            Acknowledged();
        else
            DoFinished(ReplyToError(reply));
        break;
    case CmdBlock:
        if (reply == ReplyAck) {
            // Remaining time is remaining blocks times the average time per acknowledged block: 10
            // blocks, 4 acknowledged after 2000 ms give 6 × 500 = 3000 ms. FBlockIndex is at least
            // 1 here.
            ++FBlockIndex;
            FRemainingTime = uint32_t(std::max(0, FDataBlocks.Count() - FBlockIndex)) *
                             ((TickCount() - FStartTime) / uint32_t(FBlockIndex));
            ContinueBlocks();
        } else if (reply == ReplyBadBlock) {
            // SendCmd reset FRetryCount for this block, so resends are counted per block.
            if (!ResendBlock())
                DoFinished(pfErrorBadDataBlock);
        } else {
            DoFinished(ReplyToError(reply));
        }
        break;
    case CmdEndBlocks:
        if (reply != ReplyAck)
            DoFinished(ReplyToError(reply));
        else if (FCancel)
            DoFinished(pfErrorCancel);
        else
            StartResetPhase(true);
        break;
    case CmdReset:
        if (reply != ReplyQuery)
            break;
        // Other replies are ignored here, and in any other reset mode the query is too, leaving
        // the wait timer to end the phase.
        if (FResetMode == rmRepeatWaitOnQuery)
            StartTimer(FWaitAfterReset);
        else if (FResetMode == rmFinishOnQuery)
            EndResetPhase();
        break;
    default:
        DoFinished(ReplyToError(reply));
        break;
    }
}

// Idle handshake: a query byte is answered and FCheckConnectDelay is awaited; the idle timer then
// sends the start byte with FCheckConnect set, and an acknowledgement reports OnConnect.
// FCurrentCmd stays 0 throughout, and bytes after the first query or counted acknowledgement are
// not scanned.
void TPICFlasher::ReceivedIdle(const QByteArray& ABytes)
{
    for (char c : ABytes) {
        const uint8_t b = uint8_t(c);
        if (b == ReplyQuery) {
            StopTimer();
            DoPurgeBuffer();
            SendBytes(QByteArray(1, char(CmdQueryAnswer)));
            FRetryCount = 0;
            FCheckConnect = false;
            StartTimer(FCheckConnectDelay);
            return;
        }
        if (b == ReplyAck && FCheckConnect) {
            FCheckConnect = false;
            StopTimer();
            DoConnect();
            return;
        }
    }
}

void TPICFlasher::Acknowledged()
{
    // A command that had to be resent may have reached the boot loader more than once, and
    // this acknowledgement may be the late one of an earlier sending: the boot loader may
    // then be busy with a later one (an erase takes a while) and lose what comes next,
    // while that sending's acknowledgement would be taken for the next step's. Going on
    // waits until the boot loader answers a probe and nothing else is on its way.
    if (FRetryCount > 0) {
        // Probe resends are counted from zero.
        FRetryCount = 0;
        SendConfirmProbe();
        return;
    }
    ContinueAfterAcknowledgement();
}

void TPICFlasher::ContinueAfterAcknowledgement()
{
    FConfirm = TConfirm::None;
    // Start acknowledged leads to begin-blocks; begin-blocks acknowledged sorts the maps by
    // offset, starts the timing and sends the first block.
    if (FCurrentCmd == CmdStart) {
        SendCmd(CmdBeginBlocks, true);
        return;
    }
    FDataBlocks.MemoryMaps().Sort();
    FBlockIndex = 0;
    FStartTime = TickCount();
    ContinueBlocks();
}

// The probe is the start byte; FCurrentCmd stays as it was. Purging first drops replies still
// buffered so that only answers to this probe count.
void TPICFlasher::SendConfirmProbe()
{
    FConfirm = TConfirm::Probe;
    StopTimer();
    DoPurgeBuffer();
    SendBytes(QByteArray(1, char(CmdStart)));
    StartTimer(FReceiveTimeOut);
}

void TPICFlasher::ConfirmReceived(uint8_t AReply)
{
    if (FCancel) {
        DoFinished(pfErrorCancel);
        return;
    }
    // An error reply (a later erase that failed) ends the transfer as any other would.
    if (AReply != ReplyAck) {
        DoFinished(ReplyToError(AReply));
        return;
    }
    // The probe's acknowledgement is followed by one receive time-out of quiet; silence continues
    // the transfer.
    if (FConfirm == TConfirm::Probe) {
        FConfirm = TConfirm::Quiet;
        StartTimer(FReceiveTimeOut);
        return;
    }
    // Another acknowledgement after the probe's: the line is not yet in step; probe again,
    // within the resends of the probe.
    if (FRetryCount >= MaxResends) {
        DoFinished(pfErrorTimeout);
        return;
    }
    ++FRetryCount;
    SendConfirmProbe();
}

void TPICFlasher::ConfirmTimerExpired()
{
    if (FCancel) {
        DoFinished(pfErrorCancel);
        return;
    }
    if (FConfirm == TConfirm::Quiet) {
        ContinueAfterAcknowledgement();
        return;
    }
    // A probe without answer is resent as the start byte, within the same limit.
    if (!ResendCmd(CmdStart))
        DoFinished(pfErrorTimeout);
}

void TPICFlasher::TimerExpired()
{
    if (FConfirm != TConfirm::None) {
        ConfirmTimerExpired();
        return;
    }
    switch (FCurrentCmd) {
    case 0:
        // While idle, each expiry sends the start byte again until the resends run out; the timer
        // then stops and the handshake waits for a new query.
        FCheckConnect = ResendCmd(CmdStart);
        if (!FCheckConnect)
            StopTimer();
        break;
    case CmdStart:
    case CmdBeginBlocks:
    case CmdEndBlocks:
        if (FCancel)
            DoFinished(pfErrorCancel);
        else if (!ResendCmd())
            DoFinished(pfErrorTimeout);
        break;
    case CmdBlock:
        if (FCancel) {
            DoFinished(pfErrorCancel);
        } else if (FDummyBlockRetryCount < MaxResends) {
            // A block without answer is followed by a run of 0xFF bytes, one longer than the
            // block, up to MaxResends times; this count is reset per block and per block resend.
            ++FDummyBlockRetryCount;
            SendBytes(QByteArray(FBlock.size() + 1, char(0xFF)));
            StartTimer(FReceiveTimeOut);
        } else {
            DoFinished(pfErrorTimeout);
        }
        break;
    case CmdReset:
        // The end of the wait after a reset ends the phase normally.
        EndResetPhase();
        break;
    default:
        DoFinished(pfErrorTimeout);
        break;
    }
}

void TPICFlasher::StartTimer(uint32_t AInterval)
{
    // A timer of interval 0 never fires.
    if (AInterval == 0) {
        FTimer.stop();
        return;
    }
    FTimer.start(int(std::min<uint32_t>(AInterval, INT32_MAX)));
}

void TPICFlasher::StopTimer()
{
    FTimer.stop();
}

void TPICFlasher::SendBytes(const QByteArray& ABytes)
{
    // Each call replaces the stream's contents and is one separate send.
    FDataStream.buffer() = ABytes;
    FDataStream.seek(0);
    DoDataSend();
}

void TPICFlasher::SendCmd(uint8_t ACmd, bool AWithTimer)
{
    // Leaves any confirmation, resets the resend count and purges buffered input, so a stale reply
    // is not taken for this command's answer.
    FConfirm = TConfirm::None;
    FCurrentCmd = ACmd;
    FRetryCount = 0;
    StopTimer();
    DoPurgeBuffer();
    SendBytes(QByteArray(1, char(ACmd)));
    if (AWithTimer)
        StartTimer(FReceiveTimeOut);
}

bool TPICFlasher::ResendCmd(int AByte)
{
    // A negative AByte resends the current command. No purge happens here, so a late reply to an
    // earlier sending is still accepted, which Acknowledged deals with.
    if (FRetryCount >= MaxResends)
        return false;
    ++FRetryCount;
    SendBytes(QByteArray(1, char(AByte < 0 ? FCurrentCmd : AByte)));
    StartTimer(FReceiveTimeOut);
    return true;
}

bool TPICFlasher::ResendBlock()
{
    if (FRetryCount >= MaxResends)
        return false;
    // The command byte and the block go out as two sends.
    ++FRetryCount;
    FDummyBlockRetryCount = 0;
    SendBytes(QByteArray(1, char(CmdBlock)));
    SendBytes(FBlock);
    StartTimer(FReceiveTimeOut);
    return true;
}

bool TPICFlasher::SendNextBlock()
{
    // After the last block the final progress is reported and false tells ContinueBlocks to send
    // end-blocks.
    if (FBlockIndex >= FDataBlocks.Count()) {
        StopTimer();
        DoProgress();
        return false;
    }
    FDummyBlockRetryCount = 0;
    // The reply timer runs before the block is fetched, so that nothing can leave the
    // flasher waiting without a timer.
    SendCmd(CmdBlock, true);
    QByteArray block;
    try {
        block = FDataBlocks.GetDataBlock(FBlockIndex);
    } catch (...) {
        block.clear();
    }
    if (block.isEmpty()) {
        // A block that cannot be had ends the transfer instead of leaving the device
        // waiting for it.
        FBlock.clear();
        DoFinished(pfErrorInternalSendDataBlock);
        // True keeps ContinueBlocks from sending end-blocks after the run has finished.
        return true;
    }
    FBlock = block;
    SendBytes(FBlock);
    DoProgress();
    return true;
}

void TPICFlasher::ContinueBlocks()
{
    if (FCancel) {
        DoFinished(pfErrorCancel);
        return;
    }
    if (!SendNextBlock())
        SendCmd(CmdEndBlocks, true);
}

void TPICFlasher::StartResetPhase(bool AFinishedEvent)
{
    StopTimer();
    FConfirm = TConfirm::None;
    FFinishedEventAfterReset = AFinishedEvent;
    FCurrentCmd = CmdReset;
    // An OnReset handler that sets its flag does the reset itself and the phase ends at once;
    // otherwise the reset byte is sent and the wait runs until the timer or a query ends it.
    if (DoReset()) {
        EndResetPhase();
        return;
    }
    DoPurgeBuffer();
    SendBytes(QByteArray(1, char(CmdReset)));
    StartTimer(FWaitAfterReset);
}

void TPICFlasher::EndResetPhase()
{
    if (FFinishedEventAfterReset) {
        DoFinished(pfNoError);
    } else {
        StopTimer();
        FCurrentCmd = 0;
    }
}

int TPICFlasher::Progress() const
{
    const int count = FDataBlocks.Count();
    if (count < 1)
        return 100;
    // 64-bit arithmetic keeps the product from overflowing; 3 of 8 blocks give 37.
    return std::min(100, int(qint64(FBlockIndex) * 100 / count));
}

TPICFlasherError TPICFlasher::ReplyToError(uint8_t AReply)
{
    // ReplyAck maps to pfNoError and ReplyBadBlock to pfErrorBadDataBlock; any unlisted byte gives
    // pfUnknownError.
    switch (AReply) {
    case 0xE0:
        return pfNoError;
    case 0xE1:
        return pfErrorBadDataBlock;
    case 0xE2:
        return pfErrorInvalidBlockNum;
    case 0xE3:
        return pfErrorWriteFlash;
    case 0xE4:
        return pfErrorSaveResetVector;
    case 0xE5:
        return pfErrorInternalSendDataBlock;
    case 0xE6:
        return pfErrorInternalConnection;
    case 0xE7:
        return pfErrorInvalidMetaData;
    default:
        return pfUnknownError;
    }
}

void TPICFlasher::DoConnect()
{
    if (OnConnect)
        OnConnect(this);
}

void TPICFlasher::DoStart()
{
    if (OnStart)
        OnStart(this);
}

void TPICFlasher::DoProgress()
{
    if (OnProgress)
        OnProgress(this, Progress());
}

bool TPICFlasher::DoReset()
{
    bool handled = false;
    if (OnReset)
        OnReset(this, handled);
    return handled;
}

void TPICFlasher::DoFinished(TPICFlasherError AError)
{
    // State is cleared before the handler runs, so the handler may start a new Execute at once.
    StopTimer();
    FRemainingTime = 0;
    FCurrentCmd = 0;
    FConfirm = TConfirm::None;
    if (OnFinished)
        OnFinished(this, AError);
}

void TPICFlasher::DoPurgeBuffer()
{
    if (OnPurgeBuffer)
        OnPurgeBuffer(this);
}

void TPICFlasher::DoDataSend()
{
    FDataStream.seek(0);
    if (OnDataSend)
        OnDataSend(this, FDataStream);
}

uint32_t TPICFlasher::TickCount() const
{
    using namespace std::chrono;
    // Truncated to 32 bits, so it wraps about every 49.7 days; unsigned differences stay right
    // across one wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

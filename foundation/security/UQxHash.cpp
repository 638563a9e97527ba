/*
 * Implements the hash hierarchy declared in the header. Each Hash or HMAC call runs InitContext,
 * then an UpdateContext overload, then FinalContext. For a cryptographic hash every overload ends
 * in UpdateBuffer, which gathers bytes in FBuffer and compresses each full block with
 * ProcessBlock. The final step pads, returns the digest and resets the working state, so one
 * object serves many cycles in turn but not at the same time. The pool is filled on first use and
 * makes hashes by name or object identifier; QxHashTool turns their digests into text.
 */
#include "UQxHash.h"

#include "UQxDirectoryUtils.h"
#include "UQxEncoding.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxMD.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxSHA.h"
#include "UQxStreams.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

[[noreturn]] void RaisePoolError(const QString& AMsg)
{
    // Pool errors carry the pool's class name as their origin, not the name of the hash that
    // failed.
    throw EQxHashPoolError(AMsg, QStringLiteral("TQxCryptographicHashPool"));
}

// Opens a file for reading (others may read too); a file that cannot be opened raises
// the run time's file error.
void OpenForReading(QFile& AFile, const QString& AFileName)
{
    // The name is made absolute before opening, so a relative name does not depend on the current
    // directory.
    AFile.setFileName(QxDirectoryUtils::RelativeToAbsFile(AFileName));
    QxOpenFile(AFile, QIODevice::ReadOnly);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxHash

TQxHash::TQxHash(QObject* AOwner) : QObject(AOwner) {}

TQxHash::~TQxHash() = default;

void TQxHash::InitializeFields()
{
    // Runs from the concrete class's constructor, so GetDefaultDigestSize already reaches the
    // concrete override here.
    FDigestSize = GetDefaultDigestSize();
    FDigest = TQxBinaryData::CreateBits(GetDefaultDigestSize());
}

void TQxHash::RaiseError(const QString& AMsg) const
{
    throw EQxHashError(AMsg, QString::fromLatin1(ClassName()));
}

void TQxHash::SetDigestSize(TQxBitSize ASize)
{
    if (!IsDigestSizeUsable(ASize))
        RaiseError(Format(SQxInvalidHashLength(), ASize));
    FDigestSize = ASize;
}

bool TQxHash::IsDigestSizeUsable(TQxBitSize ASize) const
{
    // Only the default size passes in this base, so SetDigestSize rejects every other size unless
    // a class overrides this test.
    return ASize == GetDefaultDigestSize();
}

void TQxHash::GetSupportedDigestSizes(QStringList& AList) const
{
    AList.append(QString::number(GetDefaultDigestSize()));
}

void TQxHash::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    (void)AVectors;
}

void TQxHash::InitDigest()
{
    FDigest.Clear();
}

void TQxHash::FinalizeDigest()
{
    // Digests at the default size are left whole; for example a 256-bit default with DigestSize
    // 224 is cut to 28 bytes.
    if (FDigestSize != GetDefaultDigestSize())
        FDigest.SetSize(QxSystem::BitSizeToByteSize(FDigestSize));
}

uint8_t* TQxHash::DigestData()
{
    return static_cast<uint8_t*>(FDigest.Data());
}

void TQxHash::GetValueList(const QString& APropName, QStringList& AList)
{
    if (APropName.compare(QLatin1String("DigestSize"), Qt::CaseInsensitive) == 0)
        GetSupportedDigestSizes(AList);
}

void TQxHash::InitContext()
{
    InitDigest();
}

TQxBinaryData TQxHash::FinalContext()
{
    FinalizeDigest();
    // The result is taken before FDigest gets a new default-size state, so the next cycle starts
    // fresh.
    TQxBinaryData result = FDigest;
    FDigest = TQxBinaryData::CreateBits(GetDefaultDigestSize());
    return result;
}

void TQxHash::UpdateContext(QIODevice* AData, int64_t ACount)
{
    TQxBufferStreamReader reader(AData, ACount);
    QByteArray chunk;
    // Reads chunk by chunk until the reader reports the end. In this base the byte-array overload
    // wraps the chunk in a stream and comes back here, so a concrete class must override one of
    // the two.
    while (!reader.Eof()) {
        reader.ReadBytes(chunk);
        UpdateContext(chunk);
    }
}

void TQxHash::UpdateContext(const QByteArray& AData)
{
    TQxBufferAdapterStream stream(AData.constData(), AData.size());
    // A count of -1 makes the stream overload hash the whole adapter from position 0.
    UpdateContext(&stream, -1);
}

void TQxHash::UpdateContext(const TQxBinaryData& AData)
{
    UpdateContext(AData.AsBytes());
}

void TQxHash::UpdateContext(const void* AData, int64_t ACount)
{
    // A negative count is clamped to 0, so nothing is hashed.
    TQxBufferAdapterStream stream(AData, std::max<int64_t>(ACount, 0));
    UpdateContext(&stream, -1);
}

void TQxHash::UpdateContext(const QString& AData, const TEncoding* AEncoding)
{
    UpdateContext((AEncoding ? AEncoding : TEncoding::ANSI())->Encode(AData));
}

void TQxHash::UpdateContextFile(const QString& AFileName)
{
    QFile file;
    OpenForReading(file, AFileName);
    // -1 hashes the whole file from its start.
    UpdateContext(&file, -1);
}

TQxBinaryData TQxHash::Hash(QIODevice* AData, int64_t ACount)
{
    InitContext();
    UpdateContext(AData, ACount);
    return FinalContext();
}

TQxBinaryData TQxHash::Hash(const QByteArray& AData)
{
    InitContext();
    UpdateContext(AData);
    return FinalContext();
}

TQxBinaryData TQxHash::Hash(const TQxBinaryData& AData)
{
    InitContext();
    UpdateContext(AData);
    return FinalContext();
}

TQxBinaryData TQxHash::Hash(const void* AData, int64_t ACount)
{
    InitContext();
    UpdateContext(AData, ACount);
    return FinalContext();
}

TQxBinaryData TQxHash::Hash(const QString& AData, const TEncoding* AEncoding)
{
    InitContext();
    UpdateContext(AData, AEncoding);
    return FinalContext();
}

TQxBinaryData TQxHash::HashFile(const QString& AFileName)
{
    InitContext();
    UpdateContextFile(AFileName);
    return FinalContext();
}

bool TQxHash::Selftest()
{
    // The caller's digest size is saved because the vectors are checked at the default size. It is
    // restored both on return and when a hash throws.
    const TQxBitSize kept = FDigestSize;
    TQxHashTestVectors vectors;
    GetTestVectors(vectors);
    FDigestSize = GetDefaultDigestSize();
    bool result = true;
    try {
        for (const TQxHashTestVector& v : vectors.Vectors) {
            // Each vector's text is hashed with a null encoding, so in the ANSI code page. The
            // first mismatch ends the loop.
            if (!Hash(v.Data, nullptr).IsEqual(v.Hash)) {
                result = false;
                break;
            }
        }
    } catch (...) {
        FDigestSize = kept;
        throw;
    }
    FDigestSize = kept;
    return result;
}

// ---------------------------------------------------------------------------------------
// Class references

bool TQxCryptographicHashClassInfo::SupportsName(const QString& AName) const
{
    // Asks the class for all its names (hnAll) and matches without regard to case.
    QStringList names;
    GetSupportedNames(names, hnAll);
    return names.contains(AName, Qt::CaseInsensitive);
}

bool TQxCryptographicHashClassInfo::SupportsOID(const QString& AOID) const
{
    QStringList oids;
    GetSupportedOIDs(oids);
    return oids.contains(AOID, Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------------------
// TQxCryptographicHash

TQxCryptographicHash::TQxCryptographicHash(QObject* AOwner) : TQxHash(AOwner) {}

TQxCryptographicHashClass TQxCryptographicHash::StaticClass()
{
    // A function-local static gives one description object, built on first call and kept for the
    // program's life.
    static const TQxCryptographicHashClassOf<TQxCryptographicHash> info;
    return &info;
}

void TQxCryptographicHash::InitializeFields()
{
    TQxHash::InitializeFields();
    // Both are one block long; for a 512-bit block that is 64 bytes.
    FBuffer = TQxBinaryData::CreateBits(GetBlockSize());
    FHMACKey = TQxBinaryData::CreateBits(GetBlockSize());
    FIndex = 0;
    FCount = 0;
}

uint8_t* TQxCryptographicHash::BufferData()
{
    return static_cast<uint8_t*>(FBuffer.Data());
}

// The base lists no names or identifiers, so no lookup by name or OID matches it.
void TQxCryptographicHash::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AList;
    (void)AType;
}

void TQxCryptographicHash::GetSupportedOIDs(QStringList& AList)
{
    (void)AList;
}

void TQxCryptographicHash::SetupByName(const QString& AName)
{
    // Only checks support; this base changes no configuration.
    if (!ClassType()->SupportsName(AName))
        RaiseError(Format(SQxHashNameNotSupported(), AName));
}

void TQxCryptographicHash::SetupByOID(const QString& AOID)
{
    if (!ClassType()->SupportsOID(AOID))
        RaiseError(Format(SQxHashOIDNotSupported(), AOID));
}

QString TQxCryptographicHash::SetupToName() const
{
    QStringList names;
    ClassType()->GetSupportedNames(names, hnAll);
    // Exactly one name is required; a class listing several must override this to say which one
    // its configuration uses.
    if (names.size() != 1)
        RaiseError(SQxNoNameForConfig());
    return names.first();
}

QString TQxCryptographicHash::SetupToOID() const
{
    QStringList oids;
    ClassType()->GetSupportedOIDs(oids);
    if (oids.size() != 1)
        RaiseError(SQxNoOIDForConfig());
    return oids.first();
}

void TQxCryptographicHash::InitContext()
{
    TQxHash::InitContext();
    // FCount restarts at zero because the final padding encodes it as the message length.
    FIndex = 0;
    FCount = 0;
}

TQxBinaryData TQxCryptographicHash::FinalContext()
{
    // Clears the block buffer so no message bytes remain in it after finishing.
    FBuffer.Clear();
    return TQxHash::FinalContext();
}

void TQxCryptographicHash::ProcessBlocks(const uint8_t* AData, int64_t ABlocks)
{
    const int bytes = BlockBytes();
    for (; ABlocks > 0; --ABlocks, AData += bytes) {
        // Each block is copied into FBuffer because ProcessBlock reads only from there.
        std::memcpy(BufferData(), AData, size_t(bytes));
        ProcessBlock();
    }
}

void TQxCryptographicHash::UpdateBuffer(const uint8_t* AData, int64_t ACount)
{
    const int bytes = BlockBytes();
    while (ACount > 0) {
        // Fast path: while the buffer is empty, whole blocks skip the copy into FBuffer. With
        // 64-byte blocks and 150 bytes, two blocks (128 bytes) go to ProcessBlocks and the other
        // 22 go to the buffer, leaving FIndex 22.
        if (FIndex == 0 && ACount >= bytes) {
            const int64_t blocks = ACount / bytes;
            ProcessBlocks(AData, blocks);
            AData += blocks * bytes;
            ACount -= blocks * bytes;
            FCount += blocks * bytes;
            continue;
        }
        // Fills at most the rest of the block. From FIndex 22 with 100 bytes, 42 complete the
        // block and are compressed; the remaining 58 are less than a block and go to the buffer.
        const int n = int(std::min<int64_t>(bytes - FIndex, ACount));
        std::memcpy(BufferData() + FIndex, AData, size_t(n));
        AData += n;
        ACount -= n;
        FCount += n;
        FIndex += n;
        if (FIndex == bytes) {
            FIndex = 0;
            ProcessBlock();
        }
    }
}

void TQxCryptographicHash::UpdateContext(QIODevice* AData, int64_t ACount)
{
    TQxBufferStreamReader reader(AData, ACount);
    QByteArray chunk;
    while (!reader.Eof()) {
        reader.ReadBytes(chunk);
        // Chunks go straight to the block buffer, avoiding the base's forwarding between
        // overloads.
        UpdateBuffer(reinterpret_cast<const uint8_t*>(chunk.constData()), chunk.size());
    }
}

void TQxCryptographicHash::UpdateContext(const QByteArray& AData)
{
    UpdateBuffer(reinterpret_cast<const uint8_t*>(AData.constData()), AData.size());
}

void TQxCryptographicHash::InitHMAC()
{
    const int bytes = BlockBytes();
    // Per RFC 2104 a key longer than a block is first hashed; a 100-byte key with 64-byte blocks
    // becomes a 32-byte SHA-256 digest. A shorter key is then extended to one block. Hashing
    // happens here, before the inner context starts, so it cannot mix with the message.
    TQxBinaryData key = FHMACKey;
    if (key.Size() > bytes)
        key = Hash(key);
    if (key.Size() < bytes)
        key.SetSize(bytes);
    FOPad = key;
    auto* opad = static_cast<uint8_t*>(FOPad.Data());
    auto* ipad = static_cast<uint8_t*>(key.Data());
    // Builds both pads from the same key: FOPad gets key XOR 0x5C and is kept for FinalHMAC, while
    // the key itself becomes key XOR 0x36.
    for (int i = 0; i < bytes; ++i) {
        opad[i] ^= 0x5C;
        ipad[i] ^= 0x36;
    }
    // The inner hash starts with the inner pad; the caller's UpdateContext calls then add the
    // message, and FinalHMAC must follow.
    InitContext();
    UpdateContext(key);
}

TQxBinaryData TQxCryptographicHash::FinalHMAC()
{
    // The inner digest is finished first; the outer hash then runs over the outer pad followed by
    // that digest.
    const TQxBinaryData inner = FinalContext();
    InitContext();
    UpdateContext(FOPad);
    UpdateContext(inner);
    TQxBinaryData result = FinalContext();
    // The outer pad is emptied after use, so each FinalHMAC needs its own InitHMAC first.
    FOPad.SetSize(0);
    return result;
}

TQxBinaryData TQxCryptographicHash::HMAC(QIODevice* AData, int64_t ACount)
{
    InitHMAC();
    UpdateContext(AData, ACount);
    return FinalHMAC();
}

TQxBinaryData TQxCryptographicHash::HMAC(const TQxBinaryData& AData)
{
    InitHMAC();
    UpdateContext(AData);
    return FinalHMAC();
}

TQxBinaryData TQxCryptographicHash::HMAC(const QByteArray& AData)
{
    InitHMAC();
    UpdateContext(AData);
    return FinalHMAC();
}

TQxBinaryData TQxCryptographicHash::HMAC(const void* AData, int64_t ACount)
{
    InitHMAC();
    UpdateContext(AData, ACount);
    return FinalHMAC();
}

TQxBinaryData TQxCryptographicHash::HMAC(const QString& AData)
{
    InitHMAC();
    UpdateContext(AData, nullptr);
    return FinalHMAC();
}

TQxBinaryData TQxCryptographicHash::HMACFile(const QString& AFileName)
{
    InitHMAC();
    UpdateContextFile(AFileName);
    return FinalHMAC();
}

// ---------------------------------------------------------------------------------------
// TQxMerkleDamgardHash

TQxBinaryData TQxMerkleDamgardHash::FinalContext()
{
    const int bytes = BlockBytes();
    uint8_t* buffer = BufferData();
    // The padding byte sits at FIndex, which is always below a block after UpdateBuffer. The rest
    // of the block is zeroed.
    buffer[FIndex] = GetPaddingByte();
    ++FIndex;
    std::memset(buffer + FIndex, 0, size_t(bytes - FIndex));
    // With 64-byte blocks, data ending at FIndex 55 leaves FIndex 56, so the length fits in bytes
    // 56 to 63. Data ending at 56 leaves FIndex 57, which does not fit, so this block is
    // compressed and a zeroed block takes the length.
    if (FIndex > bytes - GetLengthSize()) {
        ProcessBlock();
        std::memset(buffer, 0, size_t(bytes));
    }
    const uint64_t length = GetMessageLength();
    // The bit length fills the block's last eight bytes, least significant first.
    for (int i = 0; i < 8; ++i)
        buffer[bytes - 8 + i] = uint8_t(length >> (8 * i));
    ProcessBlock();
    // The base finish clears the buffer and hands back the digest.
    return TQxCryptographicHash::FinalContext();
}

// ---------------------------------------------------------------------------------------
// TQxCryptographicHashPool

std::unique_ptr<TQxCryptographicHash>
TQxCryptographicHashPool::TryGenerateByName(const QString& AName, TQxSecurityState AMinSecurityState) const
{
    // Classes are tried in registration order. The first with a high enough rating that lists the
    // name wins, even if later classes also fit.
    for (TQxCryptographicHashClass cls : *this) {
        if (cls->SecurityState() < AMinSecurityState || !cls->SupportsName(AName))
            continue;
        std::unique_ptr<TQxCryptographicHash> hash = cls->Create();
        // An abstract class yields null, and the search ends there without trying later classes.
        if (!hash)
            return nullptr;
        try {
            hash->SetupByName(AName);
        } catch (...) {
            // A failed set-up is reported as a pool error naming the requested algorithm, not as
            // the hash's own error.
            hash.reset();
            RaisePoolError(Format(SQxHashNameNotSupported(), AName));
        }
        return hash;
    }
    return nullptr;
}

std::unique_ptr<TQxCryptographicHash>
TQxCryptographicHashPool::GenerateByName(const QString& AName, TQxSecurityState AMinSecurityState) const
{
    std::unique_ptr<TQxCryptographicHash> hash = TryGenerateByName(AName, AMinSecurityState);
    // Turns "no class fits" into a pool error, so callers never get null.
    if (!hash)
        RaisePoolError(Format(SQxHashNameNotSupported(), AName));
    return hash;
}

std::unique_ptr<TQxCryptographicHash>
TQxCryptographicHashPool::TryGenerateByOID(const QString& AOID, TQxSecurityState AMinSecurityState) const
{
    for (TQxCryptographicHashClass cls : *this) {
        if (cls->SecurityState() < AMinSecurityState || !cls->SupportsOID(AOID))
            continue;
        std::unique_ptr<TQxCryptographicHash> hash = cls->Create();
        if (!hash)
            return nullptr;
        try {
            hash->SetupByOID(AOID);
        } catch (...) {
            hash.reset();
            // Unlike the name path, this message does not include the identifier.
            RaisePoolError(SQxHashFromOIDFailed());
        }
        return hash;
    }
    return nullptr;
}

std::unique_ptr<TQxCryptographicHash>
TQxCryptographicHashPool::GenerateByOID(const QString& AOID, TQxSecurityState AMinSecurityState) const
{
    std::unique_ptr<TQxCryptographicHash> hash = TryGenerateByOID(AOID, AMinSecurityState);
    if (!hash)
        RaisePoolError(Format(SQxHashOIDNotSupported(), AOID));
    return hash;
}

TQxCryptographicHashPool& CryptographicHashPool()
{
    struct TFilledPool
    {
        TQxCryptographicHashPool Pool;
        TFilledPool()
        {
            RegisterMDHashes(Pool);
            RegisterSHAHashes(Pool);
        }
    };
    // Registration runs once, on first call. MD classes come before SHA classes, so the MD class
    // wins lookups for a name that classes of both families list.
    static TFilledPool instance;
    return instance.Pool;
}

// ---------------------------------------------------------------------------------------
// QxHashTool

QString QxHashTool::Hash(const QString& AName, QIODevice* AData, int64_t ACount)
{
    // Requiring ssSecure makes a name whose only classes are rated lower raise the pool error. The
    // hash object is temporary and is destroyed after its digest is converted.
    return CryptographicHashPool().GenerateByName(AName, ssSecure)->Hash(AData, ACount).AsString();
}

QString QxHashTool::Hash(const QString& AName, const QByteArray& AData)
{
    return CryptographicHashPool().GenerateByName(AName, ssSecure)->Hash(AData).AsString();
}

QString QxHashTool::Hash(const QString& AName, const TQxBinaryData& AData)
{
    return CryptographicHashPool().GenerateByName(AName, ssSecure)->Hash(AData).AsString();
}

QString QxHashTool::Hash(const QString& AName, const void* AData, int64_t ACount)
{
    return CryptographicHashPool().GenerateByName(AName, ssSecure)->Hash(AData, ACount).AsString();
}

QString QxHashTool::Hash(const QString& AName, const QString& AData, const TEncoding* AEncoding)
{
    return CryptographicHashPool().GenerateByName(AName, ssSecure)->Hash(AData, AEncoding).AsString();
}

QString QxHashTool::HashFile(const QString& AName, const QString& AFileName)
{
    return CryptographicHashPool().GenerateByName(AName, ssSecure)->HashFile(AFileName).AsString();
}

// Message digests: the abstract hash component with its init / update / final cycle and
// self test, cryptographic hashes with block buffering, names, object identifiers, a
// security rating and HMAC, the common Merkle-Damgard final padding, the pool of hash
// classes from which a hash is made by name or object identifier, and QxHashTool.
#pragma once

#include "UQxExceptions.h"
#include "UQxGenerics.h"
#include "UQxSecurityUtils.h"
#include "UQxSystem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QIODevice;
class TEncoding;

QX_DECLARE_EXCEPTION(EQxHashError, EQxException)
QX_DECLARE_EXCEPTION(EQxHashPoolError, EQxHashError)

// Which names a hash class is asked to list.
enum TQxHashNameType : int
{
    hnAll,
    hnDefaults,
    hnVariations
};

// One stored self-test case: the input text (hashed in the ANSI code page) and the
// expected digest as hexadecimal text.
struct TQxHashTestVector
{
    QString Data;
    QString Hash;
};

struct TQxHashTestVectors
{
    QList<TQxHashTestVector> Vectors;
    void Add(const QString& AData, const QString& AHash) { Vectors.append({AData, AHash}); }
};

// The abstract hash. A concrete class supplies the default digest size and overrides
// one of the two byte-level UpdateContext operations (the defaults only forward to each
// other). A hash object is used by one thread at a time.
class TQxHash : public QObject, public IQxCustomPropertyValueList
{
public:
    explicit TQxHash(QObject* AOwner = nullptr);
    ~TQxHash() override;

    // Class name of the concrete hash ("TQxSHA256"), the origin of its errors.
    virtual const char* ClassName() const { return "TQxHash"; }

    // Digest size in bits in use; the default size of the class after construction.
    TQxBitSize DigestSize() const { return FDigestSize; }
    // Raises EQxHashError "%d ist keine gültige Hashlänge." when the size is not usable.
    virtual void SetDigestSize(TQxBitSize ASize);
    virtual TQxBitSize GetDefaultDigestSize() const = 0;
    virtual bool IsDigestSizeUsable(TQxBitSize ASize) const;
    // Adds the usable digest sizes as decimal text.
    virtual void GetSupportedDigestSizes(QStringList& AList) const;
    virtual void GetTestVectors(TQxHashTestVectors& AVectors) const;

    // Allowed values of a property for editors: "DigestSize" lists the usable sizes.
    void GetValueList(const QString& APropName, QStringList& AList) override;

    // The context cycle.
    virtual void InitContext();
    virtual TQxBinaryData FinalContext();
    // ACount bytes from the stream's position; ACount < 0 hashes the whole stream from
    // position 0. A stream shorter than ACount raises EReadError.
    virtual void UpdateContext(QIODevice* AData, int64_t ACount);
    virtual void UpdateContext(const QByteArray& AData);
    void UpdateContext(const TQxBinaryData& AData);
    void UpdateContext(const void* AData, int64_t ACount);
    // The text's bytes in AEncoding, or in the ANSI code page (Windows-1252) when
    // AEncoding is null.
    void UpdateContext(const QString& AData, const TEncoding* AEncoding);
    // The file's bytes; a relative name is resolved against the program folder.
    void UpdateContextFile(const QString& AFileName);

    // InitContext, the matching UpdateContext, FinalContext.
    TQxBinaryData Hash(QIODevice* AData, int64_t ACount);
    TQxBinaryData Hash(const QByteArray& AData);
    TQxBinaryData Hash(const TQxBinaryData& AData);
    TQxBinaryData Hash(const void* AData, int64_t ACount);
    TQxBinaryData Hash(const QString& AData, const TEncoding* AEncoding = nullptr);
    TQxBinaryData HashFile(const QString& AFileName);

    // Hashes every stored test vector at the default digest size and compares it with
    // the expected digest; true when all match (also when there are none). The digest
    // size in use is kept.
    bool Selftest();

protected:
    // Sets the digest size to the class's default and sizes the working state and
    // buffers. Every concrete class calls it at the end of its constructor, when its own
    // overrides of the size operations are in place.
    virtual void InitializeFields();
    // The working state is set to zero bytes.
    virtual void InitDigest();
    // Cuts the digest to DigestSize when that differs from the default size.
    virtual void FinalizeDigest();
    // The working state as bytes, sized to the default digest size.
    uint8_t* DigestData();
    // Raises EQxHashError with this hash's class name as origin.
    [[noreturn]] void RaiseError(const QString& AMsg) const;

    TQxBitSize FDigestSize = 0;
    TQxBinaryData FDigest;
};

class TQxCryptographicHash;

// Class reference of a cryptographic hash class: its class-level operations and its
// virtual constructor. One description object per class lives as long as the program.
class TQxCryptographicHashClassInfo
{
public:
    virtual ~TQxCryptographicHashClassInfo() = default;
    virtual const char* ClassName() const = 0;
    // A new instance without owner; null for an abstract class.
    virtual std::unique_ptr<TQxCryptographicHash> Create() const = 0;
    virtual void GetSupportedNames(QStringList& AList, TQxHashNameType AType) const = 0;
    virtual void GetSupportedOIDs(QStringList& AList) const = 0;
    virtual TQxSecurityState SecurityState() const = 0;
    // Whether the class lists the name (all names) or the object identifier, compared
    // without regard to case.
    bool SupportsName(const QString& AName) const;
    bool SupportsOID(const QString& AOID) const;
};
using TQxCryptographicHashClass = const TQxCryptographicHashClassInfo*;

template <class T> class TQxCryptographicHashClassOf final : public TQxCryptographicHashClassInfo
{
public:
    const char* ClassName() const override { return T::StaticClassName(); }
    std::unique_ptr<TQxCryptographicHash> Create() const override
    {
        if constexpr (std::is_abstract_v<T>)
            return nullptr;
        else
            return std::make_unique<T>();
    }
    void GetSupportedNames(QStringList& AList, TQxHashNameType AType) const override
    {
        T::GetSupportedNames(AList, AType);
    }
    void GetSupportedOIDs(QStringList& AList) const override { T::GetSupportedOIDs(AList); }
    TQxSecurityState SecurityState() const override { return T::SecurityState(); }
};

// Declares the class name and class reference of a cryptographic hash class. The
// class-level operations (GetSupportedNames, GetSupportedOIDs, SecurityState) are static
// members; a class that does not declare one inherits its base's.
// clang-format off
#define QX_HASH_CLASS(AName)                                                                        \
public:                                                                                             \
    static const char* StaticClassName() { return #AName; }                                         \
    static TQxCryptographicHashClass StaticClass()                                                  \
    {                                                                                               \
        static const TQxCryptographicHashClassOf<AName> info;                                       \
        return &info;                                                                               \
    }                                                                                               \
    TQxCryptographicHashClass ClassType() const override { return StaticClass(); }                  \
    const char* ClassName() const override { return #AName; }                                       \
                                                                                                    \
private:
// clang-format on

// A hash working on blocks, with names, object identifiers, a rating and HMAC (RFC 2104).
class TQxCryptographicHash : public TQxHash
{
public:
    explicit TQxCryptographicHash(QObject* AOwner = nullptr);

    static const char* StaticClassName() { return "TQxCryptographicHash"; }
    static TQxCryptographicHashClass StaticClass();
    // The class reference of the object's class.
    virtual TQxCryptographicHashClass ClassType() const { return StaticClass(); }
    const char* ClassName() const override { return "TQxCryptographicHash"; }

    // Block size in bits.
    virtual TQxBitSize GetBlockSize() const = 0;

    // Configures the hash for the name or object identifier; raises EQxHashError when
    // the class does not support it.
    virtual void SetupByName(const QString& AName);
    virtual void SetupByOID(const QString& AOID);
    // The name or object identifier of the current configuration; EQxHashError when the
    // class has not exactly one.
    virtual QString SetupToName() const;
    virtual QString SetupToOID() const;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);
    static TQxSecurityState SecurityState() { return ssUnknown; }

    void InitContext() override;
    TQxBinaryData FinalContext() override;
    void UpdateContext(QIODevice* AData, int64_t ACount) override;
    void UpdateContext(const QByteArray& AData) override;
    using TQxHash::UpdateContext;

    // The HMAC key: one block of zero bytes until a caller sets it.
    const TQxBinaryData& HMACKey() const { return FHMACKey; }
    void SetHMACKey(const TQxBinaryData& AKey) { FHMACKey = AKey; }

    void InitHMAC();
    TQxBinaryData FinalHMAC();
    TQxBinaryData HMAC(QIODevice* AData, int64_t ACount);
    TQxBinaryData HMAC(const TQxBinaryData& AData);
    TQxBinaryData HMAC(const QByteArray& AData);
    TQxBinaryData HMAC(const void* AData, int64_t ACount);
    // The text's bytes in the ANSI code page.
    TQxBinaryData HMAC(const QString& AData);
    TQxBinaryData HMACFile(const QString& AFileName);

protected:
    // Compresses FBuffer into the digest state.
    virtual void ProcessBlock() = 0;
    // Compresses ABlocks whole blocks read from AData. The default copies each into
    // FBuffer and calls ProcessBlock; the algorithms read the input in place.
    virtual void ProcessBlocks(const uint8_t* AData, int64_t ABlocks);
    // Adds bytes to the message: fills FBuffer, compressing each full block, and
    // compresses whole blocks straight from the input while FBuffer is empty.
    void UpdateBuffer(const uint8_t* AData, int64_t ACount);
    // Block size in bytes.
    int BlockBytes() const { return GetBlockSize() / 8; }
    uint8_t* BufferData();
    // Also sizes the block buffer and the initial HMAC key.
    void InitializeFields() override;

    TQxBinaryData FBuffer;
    int FIndex = 0;
    int64_t FCount = 0;
    TQxBinaryData FHMACKey;
    TQxBinaryData FOPad;
};

// The final padding shared by the MD and SHA families: a padding byte, zeros and the
// message length in bits at the end of the last block.
class TQxMerkleDamgardHash : public TQxCryptographicHash
{
    QX_HASH_CLASS(TQxMerkleDamgardHash)

public:
    using TQxCryptographicHash::TQxCryptographicHash;

    TQxBinaryData FinalContext() override;
    TQxBitSize GetBlockSize() const override { return 512; }

protected:
    virtual uint8_t GetPaddingByte() const { return 0x80; }
    // Bytes of the length field at the end of the last block.
    virtual int GetLengthSize() const { return 8; }
    // The message length in bits; its bytes are stored least significant first.
    virtual uint64_t GetMessageLength() const { return uint64_t(FCount) * 8; }
};

// The registry of hash classes, in registration order.
class TQxCryptographicHashPool : public TQxClassPool<TQxCryptographicHashClass>
{
public:
    // The first registered class rated at least AMinSecurityState that lists the name,
    // created and set up for the name; null when no class fits. A class that fails its
    // set-up raises EQxHashPoolError.
    std::unique_ptr<TQxCryptographicHash> TryGenerateByName(const QString& AName,
                                                            TQxSecurityState AMinSecurityState) const;
    // As TryGenerateByName; no fitting class raises EQxHashPoolError.
    std::unique_ptr<TQxCryptographicHash> GenerateByName(const QString& AName,
                                                         TQxSecurityState AMinSecurityState) const;
    std::unique_ptr<TQxCryptographicHash> TryGenerateByOID(const QString& AOID,
                                                           TQxSecurityState AMinSecurityState) const;
    std::unique_ptr<TQxCryptographicHash> GenerateByOID(const QString& AOID,
                                                        TQxSecurityState AMinSecurityState) const;
};

// The one pool of the program, holding the MD classes (MD2, MD4, MD5) and then the SHA
// classes (SHA-0, SHA-1, SHA-256, SHA-512), registered when it is first used.
TQxCryptographicHashPool& CryptographicHashPool();

// Digests as uppercase hexadecimal text, by algorithm name. The hash is made by
// GenerateByName with at least ssSecure.
class QxHashTool
{
public:
    static QString Hash(const QString& AName, QIODevice* AData, int64_t ACount);
    static QString Hash(const QString& AName, const QByteArray& AData);
    static QString Hash(const QString& AName, const TQxBinaryData& AData);
    static QString Hash(const QString& AName, const void* AData, int64_t ACount);
    static QString Hash(const QString& AName, const QString& AData, const TEncoding* AEncoding = nullptr);
    static QString HashFile(const QString& AName, const QString& AFileName);
};

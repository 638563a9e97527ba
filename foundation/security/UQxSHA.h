// The secure hash algorithms of FIPS 180: SHA-0 and SHA-1, SHA-224 and SHA-256, SHA-384
// and SHA-512.
#pragma once

#include "UQxMD.h"

// The big-endian conventions of the SHA family: the chaining words are kept as machine
// words in the digest and written most significant byte first when it is finalised.
class TQxSHAHashFamily : public TQxMDHashFamily
{
    QX_HASH_CLASS(TQxSHAHashFamily)

public:
    using TQxMDHashFamily::TQxMDHashFamily;

protected:
    void FinalizeDigest() override;
    uint64_t GetMessageLength() const override;
};

// SHA-0; FRotate switches the one-bit rotation of the message schedule that makes SHA-1.
class TQxSHA0 : public TQxSHAHashFamily
{
    QX_HASH_CLASS(TQxSHA0)

public:
    explicit TQxSHA0(QObject* AOwner = nullptr);

    TQxBitSize GetDefaultDigestSize() const override { return 160; }
    void GetTestVectors(TQxHashTestVectors& AVectors) const override;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);
    static TQxSecurityState SecurityState() { return ssBroken; }

protected:
    void InitDigest() override;
    void ProcessBlock() override;
    void ProcessBlocks(const uint8_t* AData, int64_t ABlocks) override;

    bool FRotate = false;
};

class TQxSHA1 : public TQxSHA0
{
    QX_HASH_CLASS(TQxSHA1)

public:
    explicit TQxSHA1(QObject* AOwner = nullptr);

    void GetTestVectors(TQxHashTestVectors& AVectors) const override;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);
    static TQxSecurityState SecurityState() { return ssSecure; }
};

// SHA-2 hashes, named "SHA-n" after their digest size.
class TQxSHA2HashFamily : public TQxSHAHashFamily
{
    QX_HASH_CLASS(TQxSHA2HashFamily)

public:
    using TQxSHAHashFamily::TQxSHAHashFamily;

    // The name check, then the digest size from the number after the last "-".
    void SetupByName(const QString& AName) override;
    QString SetupToName() const override;

    static TQxSecurityState SecurityState() { return ssSecure; }
};

// SHA-256, and SHA-224 when the digest size is 224. The digest size must be set before
// InitContext, which chooses the initial words by it.
class TQxSHA256 : public TQxSHA2HashFamily
{
    QX_HASH_CLASS(TQxSHA256)

public:
    explicit TQxSHA256(QObject* AOwner = nullptr);

    TQxBitSize GetDefaultDigestSize() const override { return 256; }
    bool IsDigestSizeUsable(TQxBitSize ASize) const override { return ASize == 224 || ASize == 256; }
    void GetSupportedDigestSizes(QStringList& AList) const override;
    void GetTestVectors(TQxHashTestVectors& AVectors) const override;
    void SetupByOID(const QString& AOID) override;
    QString SetupToOID() const override;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);

protected:
    void InitDigest() override;
    void ProcessBlock() override;
    void ProcessBlocks(const uint8_t* AData, int64_t ABlocks) override;
};

// SHA-512, and SHA-384 when the digest size is 384.
class TQxSHA512 : public TQxSHA2HashFamily
{
    QX_HASH_CLASS(TQxSHA512)

public:
    explicit TQxSHA512(QObject* AOwner = nullptr);

    TQxBitSize GetDefaultDigestSize() const override { return 512; }
    bool IsDigestSizeUsable(TQxBitSize ASize) const override { return ASize == 384 || ASize == 512; }
    void GetSupportedDigestSizes(QStringList& AList) const override;
    void GetTestVectors(TQxHashTestVectors& AVectors) const override;
    TQxBitSize GetBlockSize() const override { return 1024; }
    void SetupByOID(const QString& AOID) override;
    QString SetupToOID() const override;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);

protected:
    void InitDigest() override;
    void FinalizeDigest() override;
    // The length field is 16 bytes: the 64-bit bit count in its last 8 bytes.
    int GetLengthSize() const override { return 16; }
    void ProcessBlock() override;
    void ProcessBlocks(const uint8_t* AData, int64_t ABlocks) override;
};

// SHA-1 and SHA-256 use the processor's SHA instructions (the x86 SHA extensions) where the
// processor has them, as found at start; the portable code computes them otherwise and
// SHA-0, SHA-384 and SHA-512 always.
class QxSHAInstructions
{
public:
    QxSHAInstructions() = delete;

    // The processor has the instructions.
    static bool Available();
    // They are used; on by default where available.
    static bool Enabled();
    // Switches them off, or on again where available (tests check the portable code so).
    static void SetEnabled(bool AValue);
};

// Registers TQxSHA0, TQxSHA1, TQxSHA256 and TQxSHA512, in this order.
void RegisterSHAHashes(TQxCryptographicHashPool& APool);

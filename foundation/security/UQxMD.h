// The message digests MD2 (RFC 1319), MD4 (RFC 1320) and MD5 (RFC 1321).
#pragma once

#include "UQxHash.h"

// Handles MD2 outside the Merkle–Damgård base. It pads in FinalContext with n bytes of value n,
// appends its checksum, and keeps extra state in FPadBuffer and FPadIndex that InitContext resets.
class TQxMD2 : public TQxCryptographicHash
{
    QX_HASH_CLASS(TQxMD2)

public:
    explicit TQxMD2(QObject* AOwner = nullptr);

    // Both sizes are in bits: a 128-bit digest and 16-byte blocks, the unit MD2Compress works on.
    TQxBitSize GetDefaultDigestSize() const override { return 128; }
    TQxBitSize GetBlockSize() const override { return 128; }
    void GetTestVectors(TQxHashTestVectors& AVectors) const override;
    void InitContext() override;
    TQxBinaryData FinalContext() override;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);
    static TQxSecurityState SecurityState() { return ssObsolete; }

protected:
    void ProcessBlock() override;
    // ProcessBlocks takes whole 16-byte blocks only. With ABlocks of zero, the state and checksum
    // stay unchanged.
    void ProcessBlocks(const uint8_t* AData, int64_t ABlocks) override;

    TQxBinaryData FPadBuffer; // the running 16-byte checksum
    uint8_t FPadIndex = 0;    // its last byte
};

// The common part of MD4, MD5 and the SHA family: the initial chaining words.
class TQxMDHashFamily : public TQxMerkleDamgardHash
{
    QX_HASH_CLASS(TQxMDHashFamily)

public:
    using TQxMerkleDamgardHash::TQxMerkleDamgardHash;

    // MD4 and MD5 both keep this 128-bit default.
    TQxBitSize GetDefaultDigestSize() const override { return 128; }

protected:
    void InitDigest() override;
};

// Adds only the MD4 compression; its initial words come from TQxMDHashFamily::InitDigest.
class TQxMD4 : public TQxMDHashFamily
{
    QX_HASH_CLASS(TQxMD4)

public:
    explicit TQxMD4(QObject* AOwner = nullptr);

    void GetTestVectors(TQxHashTestVectors& AVectors) const override;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);
    static TQxSecurityState SecurityState() { return ssBroken; }

protected:
    void ProcessBlock() override;
    void ProcessBlocks(const uint8_t* AData, int64_t ABlocks) override;
};

// Derives from TQxMD4 for its initial words but overrides both block methods, so MD4's compression
// is never reached.
class TQxMD5 : public TQxMD4
{
    QX_HASH_CLASS(TQxMD5)

public:
    explicit TQxMD5(QObject* AOwner = nullptr);

    void GetTestVectors(TQxHashTestVectors& AVectors) const override;

    static void GetSupportedNames(QStringList& AList, TQxHashNameType AType);
    static void GetSupportedOIDs(QStringList& AList);
    static TQxSecurityState SecurityState() { return ssSecure; }

protected:
    void ProcessBlock() override;
    void ProcessBlocks(const uint8_t* AData, int64_t ABlocks) override;
};

// Registers TQxMD2, TQxMD4 and TQxMD5, in this order.
void RegisterMDHashes(TQxCryptographicHashPool& APool);

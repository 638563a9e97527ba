/*
 * Implements the MD2, MD4 and MD5 message digests on top of the hash base classes. Each class's
 * ProcessBlock and ProcessBlocks hand the buffered block or a run of passed-in blocks to a
 * compression function in the anonymous namespace. MD4 and MD5 load the four chaining words from
 * the digest bytes into TChainingWords, compress, and store them back least significant byte
 * first. MD2 compresses its 16-byte state directly in the digest bytes and keeps a running
 * checksum in FPadBuffer, with that checksum's last byte in FPadIndex. MD2 also pads in
 * FinalContext and appends the checksum before the base class finishes. RegisterMDHashes adds the
 * three classes to a pool.
 */
#include "UQxMD.h"

#include <bit>
#include <cstring>

namespace {

// The two samples differ only in their first letter. Each class pairs them, together with the
// empty string, with its expected hex digest in GetTestVectors.
const char* const kSampleFranz = "Franz jagt im komplett verwahrlosten Taxi quer durch Bayern";
const char* const kSampleFrank = "Frank jagt im komplett verwahrlosten Taxi quer durch Bayern";

// Reads four bytes as a little-endian word on any host. memcpy avoids any alignment requirement,
// and the byte swap is compiled in only for big-endian targets.
inline uint32_t LoadLE32(const uint8_t* AP)
{
    uint32_t v;
    std::memcpy(&v, AP, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

inline void StoreLE32(uint8_t* AP, uint32_t AValue)
{
    if constexpr (std::endian::native == std::endian::big)
        AValue = __builtin_bswap32(AValue);
    std::memcpy(AP, &AValue, 4);
}

// The chaining words live in the digest bytes, least significant byte first.
struct TChainingWords
{
    // These are working copies. Changes reach the digest bytes only when Store is called, so each
    // ProcessBlocks constructs the object, compresses and then stores.
    uint32_t Words[4];
    // Not owned: it points into the digest, which must outlive this object and hold at least 16
    // bytes.
    uint8_t* FBytes;
    explicit TChainingWords(uint8_t* ABytes) : FBytes(ABytes)
    {
        for (int i = 0; i < 4; ++i)
            Words[i] = LoadLE32(ABytes + 4 * i);
    }
    void Store()
    {
        for (int i = 0; i < 4; ++i)
            StoreLE32(FBytes + 4 * i, Words[i]);
    }
};

// The substitution table of MD2: a permutation of the byte values derived from the digits
// of pi.
constexpr uint8_t CMD2Substitution[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243,
    192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,
    103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142,
    187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179,
    72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184, 56,  210, 150, 164, 125, 182,
    118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101,
    230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,  44,  83,  13,  110,
    133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193, 171, 250,
    36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

// Compresses ABlocks 16-byte blocks: each updates the running checksum (AChecksum, its
// last byte ALast) and then the 16-byte state through the 48-byte working array.
void MD2Compress(uint8_t* AState, uint8_t* AChecksum, uint8_t& ALast, const uint8_t* AData, int64_t ABlocks)
{
    // x[0..15] is the state carried from block to block, x[16..31] the block and x[32..47] the
    // block XOR the state. Only the first 16 bytes go back to AState at the end.
    uint8_t x[48];
    std::memcpy(x, AState, 16);
    // l links the checksum bytes, since each new byte depends on the previous one. ALast carries l
    // in and out, so the chain also continues across blocks and across calls.
    uint8_t l = ALast;
    for (; ABlocks > 0; --ABlocks, AData += 16) {
        for (int j = 0; j < 16; ++j) {
            // The checksum is updated first, from the data alone. For example, with l = 0 and data
            // byte 5, the checksum byte is XORed with table entry 5, and the result becomes l for
            // the next byte.
            AChecksum[j] ^= CMD2Substitution[AData[j] ^ l];
            l = AChecksum[j];
        }
        for (int j = 0; j < 16; ++j) {
            x[16 + j] = AData[j];
            x[32 + j] = AData[j] ^ x[j];
        }
        // t restarts at 0 for each block, and the 18 rounds then run over all 48 bytes of x.
        unsigned t = 0;
        for (unsigned round = 0; round < 18; ++round) {
            for (int k = 0; k < 48; ++k)
                t = x[k] ^= CMD2Substitution[t];
            // After round r, t grows by r modulo 256. For example, t = 255 after round 1 becomes
            // 0.
            t = (t + round) & 0xFF;
        }
    }
    std::memcpy(AState, x, 16);
    ALast = l;
}

// MD4: three rounds of 16 steps.
inline uint32_t MD4F(uint32_t x, uint32_t y, uint32_t z)
{
    // Bitwise choice: where x has a 1 the result takes y's bit, otherwise z's bit. z ^ (x & (y ^
    // z)) gives y when x is 1 and z when x is 0.
    return z ^ (x & (y ^ z));
}
inline uint32_t MD4G(uint32_t x, uint32_t y, uint32_t z)
{
    // Bitwise majority: a result bit is set when at least two of x, y and z have it.
    return (x & y) | (z & (x | y));
}
inline uint32_t MD4H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}

void MD4Compress(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
    // The chaining words stay in locals until all blocks are done. Each block adds its result to
    // them (feed-forward), and AState is written only once at the end.
    uint32_t a0 = AState[0], b0 = AState[1], c0 = AState[2], d0 = AState[3];
    for (; ABlocks > 0; --ABlocks, AData += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE32(AData + 4 * i);
        uint32_t a = a0, b = b0, c = c0, d = d0;
#pragma GCC unroll 4
        for (int i = 0; i < 16; i += 4) {
            // Steps run in the order a, d, c, b, each taking the next message word. The rotations
            // 3, 7, 11 and 19 repeat in each of the four groups.
            a = std::rotl(a + MD4F(b, c, d) + x[i], 3);
            d = std::rotl(d + MD4F(a, b, c) + x[i + 1], 7);
            c = std::rotl(c + MD4F(d, a, b) + x[i + 2], 11);
            b = std::rotl(b + MD4F(c, d, a) + x[i + 3], 19);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            // Round 2 reads the message words by column. For example, i = 1 uses words 1, 5, 9 and
            // 13.
            a = std::rotl(a + MD4G(b, c, d) + x[i] + 0x5A827999u, 3);
            d = std::rotl(d + MD4G(a, b, c) + x[i + 4] + 0x5A827999u, 5);
            c = std::rotl(c + MD4G(d, a, b) + x[i + 8] + 0x5A827999u, 9);
            b = std::rotl(b + MD4G(c, d, a) + x[i + 12] + 0x5A827999u, 13);
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            // word order 0 8 4 12, 2 10 6 14, 1 9 5 13, 3 11 7 15
            const int k = ((i & 1) << 1) | (i >> 1);
            a = std::rotl(a + MD4H(b, c, d) + x[k] + 0x6ED9EBA1u, 3);
            d = std::rotl(d + MD4H(a, b, c) + x[k + 8] + 0x6ED9EBA1u, 9);
            c = std::rotl(c + MD4H(d, a, b) + x[k + 4] + 0x6ED9EBA1u, 11);
            b = std::rotl(b + MD4H(c, d, a) + x[k + 12] + 0x6ED9EBA1u, 15);
        }
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    AState[0] = a0;
    AState[1] = b0;
    AState[2] = c0;
    AState[3] = d0;
}

// MD5: four rounds of 16 steps with the sine-derived constants.
constexpr uint32_t CMD5Sines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

inline uint32_t MD5F(uint32_t x, uint32_t y, uint32_t z)
{
    return z ^ (x & (y ^ z));
}
inline uint32_t MD5G(uint32_t x, uint32_t y, uint32_t z)
{
    // Selects x's bit where z is 1 and y's bit where z is 0.
    return y ^ (z & (x ^ y));
}
inline uint32_t MD5H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}
inline uint32_t MD5I(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (x | ~z);
}

void MD5Compress(uint32_t* AState, const uint8_t* AData, int64_t ABlocks)
{
    uint32_t a0 = AState[0], b0 = AState[1], c0 = AState[2], d0 = AState[3];
    for (; ABlocks > 0; --ABlocks, AData += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE32(AData + 4 * i);
        uint32_t a = a0, b = b0, c = c0, d = d0;
#pragma GCC unroll 4
        for (int i = 0; i < 16; i += 4) {
            // Unlike MD4, each step adds the following variable to its rotated sum: b for a, a for
            // d, d for c and c for b.
            a = b + std::rotl(a + MD5F(b, c, d) + x[i] + CMD5Sines[i], 7);
            d = a + std::rotl(d + MD5F(a, b, c) + x[i + 1] + CMD5Sines[i + 1], 12);
            c = d + std::rotl(c + MD5F(d, a, b) + x[i + 2] + CMD5Sines[i + 2], 17);
            b = c + std::rotl(b + MD5F(c, d, a) + x[i + 3] + CMD5Sines[i + 3], 22);
        }
#pragma GCC unroll 4
        for (int i = 16; i < 32; i += 4) {
            // The message index is (5i + 1) mod 16 for step i. i = 16 reads words 1, 6, 11 and 0,
            // and i = 20 starts at 101 mod 16 = 5.
            a = b + std::rotl(a + MD5G(b, c, d) + x[(5 * i + 1) & 15] + CMD5Sines[i], 5);
            d = a + std::rotl(d + MD5G(a, b, c) + x[(5 * i + 6) & 15] + CMD5Sines[i + 1], 9);
            c = d + std::rotl(c + MD5G(d, a, b) + x[(5 * i + 11) & 15] + CMD5Sines[i + 2], 14);
            b = c + std::rotl(b + MD5G(c, d, a) + x[(5 * i + 16) & 15] + CMD5Sines[i + 3], 20);
        }
#pragma GCC unroll 4
        for (int i = 32; i < 48; i += 4) {
            // The index is (3i + 5) mod 16. i = 32 gives words 5, 8, 11 and 14, and i = 36 starts
            // at 113 mod 16 = 1.
            a = b + std::rotl(a + MD5H(b, c, d) + x[(3 * i + 5) & 15] + CMD5Sines[i], 4);
            d = a + std::rotl(d + MD5H(a, b, c) + x[(3 * i + 8) & 15] + CMD5Sines[i + 1], 11);
            c = d + std::rotl(c + MD5H(d, a, b) + x[(3 * i + 11) & 15] + CMD5Sines[i + 2], 16);
            b = c + std::rotl(b + MD5H(c, d, a) + x[(3 * i + 14) & 15] + CMD5Sines[i + 3], 23);
        }
#pragma GCC unroll 4
        for (int i = 48; i < 64; i += 4) {
            // The index is 7i mod 16. i = 48 gives words 0, 7, 14 and 5, the last being 357 mod
            // 16.
            a = b + std::rotl(a + MD5I(b, c, d) + x[(7 * i) & 15] + CMD5Sines[i], 6);
            d = a + std::rotl(d + MD5I(a, b, c) + x[(7 * i + 7) & 15] + CMD5Sines[i + 1], 10);
            c = d + std::rotl(c + MD5I(d, a, b) + x[(7 * i + 14) & 15] + CMD5Sines[i + 2], 15);
            b = c + std::rotl(b + MD5I(c, d, a) + x[(7 * i + 21) & 15] + CMD5Sines[i + 3], 21);
        }
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    AState[0] = a0;
    AState[1] = b0;
    AState[2] = c0;
    AState[3] = d0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxMD2

TQxMD2::TQxMD2(QObject* AOwner) : TQxCryptographicHash(AOwner)
{
    InitializeFields();
    // FPadBuffer must hold 16 bytes before any block is processed, because MD2Compress writes
    // through its data pointer.
    FPadBuffer = TQxBinaryData(16);
}

void TQxMD2::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    AVectors.Add(QString(), QStringLiteral("8350E5A3E24C153DF2275C9F80692773"));
    AVectors.Add(QString::fromLatin1(kSampleFranz), QStringLiteral("8415570A6653A06314F09B023612A92D"));
    AVectors.Add(QString::fromLatin1(kSampleFrank), QStringLiteral("B0E27E91B84246BC4C38BC3008F00374"));
}

void TQxMD2::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AType;
    AList.append(QStringLiteral("MD2"));
}

void TQxMD2::GetSupportedOIDs(QStringList& AList)
{
    AList.append(QStringLiteral("1.2.840.113549.2.2"));
}

void TQxMD2::InitContext()
{
    // The base reset runs first, then the MD2-only state is reset. A reused object therefore
    // starts a new message with a reset checksum buffer and FPadIndex at 0.
    TQxCryptographicHash::InitContext();
    FPadBuffer.Clear();
    FPadIndex = 0;
}

void TQxMD2::ProcessBlock()
{
    // Sends the one buffered 16-byte block through the same routine as the multi-block path,
    // updating the checksum and its last byte in the object.
    MD2Compress(DigestData(), static_cast<uint8_t*>(FPadBuffer.Data()), FPadIndex, BufferData(), 1);
}

void TQxMD2::ProcessBlocks(const uint8_t* AData, int64_t ABlocks)
{
    MD2Compress(DigestData(), static_cast<uint8_t*>(FPadBuffer.Data()), FPadIndex, AData, ABlocks);
}

TQxBinaryData TQxMD2::FinalContext()
{
    // The padding length comes from FIndex. With FIndex = 13, n = 3 and three bytes of value 3
    // follow. With FIndex = 0, n = 16 and a full block of 16s is added.
    const int n = 16 - FIndex;
    const QByteArray padding(n, char(n));
    UpdateContext(padding);
    // Order matters here: the checksum is read only after the padding has gone through
    // UpdateContext. It is then fed as 16 more bytes before the base finishes.
    UpdateContext(FPadBuffer.AsBytes());
    return TQxCryptographicHash::FinalContext();
}

// ---------------------------------------------------------------------------------------
// TQxMDHashFamily

void TQxMDHashFamily::InitDigest()
{
    // These four initial chaining words are stored least significant byte first into the digest
    // bytes. MD4 and MD5 both use them.
    static const uint32_t kInitial[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    uint8_t* digest = DigestData();
    for (int i = 0; i < 4; ++i)
        StoreLE32(digest + 4 * i, kInitial[i]);
}

// ---------------------------------------------------------------------------------------
// TQxMD4

TQxMD4::TQxMD4(QObject* AOwner) : TQxMDHashFamily(AOwner)
{
    InitializeFields();
}

void TQxMD4::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    AVectors.Add(QString(), QStringLiteral("31D6CFE0D16AE931B73C59D7E0C089C0"));
    AVectors.Add(QString::fromLatin1(kSampleFranz), QStringLiteral("3270FD28F1B28CD219BB946BD372FC00"));
    AVectors.Add(QString::fromLatin1(kSampleFrank), QStringLiteral("C95704F5B2928C67A0970A576CEBC589"));
}

void TQxMD4::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AType;
    AList.append(QStringLiteral("MD4"));
}

void TQxMD4::GetSupportedOIDs(QStringList& AList)
{
    AList.append(QStringLiteral("1.2.840.113549.2.4"));
}

void TQxMD4::ProcessBlock()
{
    // The qualified call binds to TQxMD4's ProcessBlocks directly, not through virtual dispatch.
    // This is why TQxMD5 overrides ProcessBlock as well.
    TQxMD4::ProcessBlocks(BufferData(), 1);
}

void TQxMD4::ProcessBlocks(const uint8_t* AData, int64_t ABlocks)
{
    // Load, compress all blocks, store. Between calls, the digest bytes are the only place the
    // chaining words are kept.
    TChainingWords state(DigestData());
    MD4Compress(state.Words, AData, ABlocks);
    state.Store();
}

// ---------------------------------------------------------------------------------------
// TQxMD5

TQxMD5::TQxMD5(QObject* AOwner) : TQxMD4(AOwner)
{
    InitializeFields();
}

void TQxMD5::GetTestVectors(TQxHashTestVectors& AVectors) const
{
    AVectors.Add(QString(), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    AVectors.Add(QString::fromLatin1(kSampleFranz), QStringLiteral("A3CCA2B2AA1E3B5B3B5AAD99A8529074"));
    AVectors.Add(QString::fromLatin1(kSampleFrank), QStringLiteral("7E716D0E702DF0505FC72E2B89467910"));
}

void TQxMD5::GetSupportedNames(QStringList& AList, TQxHashNameType AType)
{
    (void)AType;
    AList.append(QStringLiteral("MD5"));
}

void TQxMD5::GetSupportedOIDs(QStringList& AList)
{
    AList.append(QStringLiteral("1.2.840.113549.2.5"));
}

void TQxMD5::ProcessBlock()
{
    // Like TQxMD4::ProcessBlock, this binds statically, here to the MD5 compression.
    TQxMD5::ProcessBlocks(BufferData(), 1);
}

void TQxMD5::ProcessBlocks(const uint8_t* AData, int64_t ABlocks)
{
    TChainingWords state(DigestData());
    MD5Compress(state.Words, AData, ABlocks);
    state.Store();
}

// ---------------------------------------------------------------------------------------

void RegisterMDHashes(TQxCryptographicHashPool& APool)
{
    APool.Add({TQxMD2::StaticClass(), TQxMD4::StaticClass(), TQxMD5::StaticClass()});
}

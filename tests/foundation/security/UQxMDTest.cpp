/*
 * Checks MD2, MD4 and MD5 against the inputs and digests published in their RFCs, and checks each
 * class's name, identifier, rating, sizes and self-test. Two tests cover padding edges: the MD5
 * final block, and an MD2 input that fills a whole block. Each algorithm object is reused across
 * inputs, so every Hash call must start from a fresh context.
 */
#include "UQxMD.h"
#include "TestSupport.h"

#include <memory>

namespace {

// The test inputs of RFC 1319, 1320 and 1321 with each algorithm's published digest.
struct TMDVector
{
    const char* Data;
    const char* MD2;
    const char* MD4;
    const char* MD5;
};

// Each row is hashed by all three algorithms. The empty string tests padding alone.
const TMDVector kRFCVectors[] = {
    {"", "8350E5A3E24C153DF2275C9F80692773", "31D6CFE0D16AE931B73C59D7E0C089C0",
     "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "32EC01EC4A6DAC72C0AB96FB34C0B5D1", "BDE52CB31DE33E46245E05FBDBD6FB24",
     "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "DA853B0D3F88D99B30283A69E6DED6BB", "A448017AAF21D8525FC10AE87AA6729D",
     "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "AB4F496BFB2A530B219FF33031FE06B0", "D9130A8164549FE818874806E1C7014B",
     "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "4E8DDFF3650292AB5A4108C3AA47940B", "D79E1C308AA5BBCDEEA8ED63DF412DA9",
     "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "DA33DEF2A42DF13975352846C30338CD",
     "043F8582F241DB351CE627E153E7F0E4", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "D5976F79D83D3A0DC9806C3C66F3EFD8", "E33B4DDC9C38F2199C3E7B164FCC0536",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

} // namespace

TEST(UQxMD, PublishedVectors)
{
    TQxMD2 md2;
    TQxMD4 md4;
    TQxMD5 md5;
    for (const TMDVector& v : kRFCVectors) {
        const QByteArray data(v.Data);
        EXPECT_EQ(md2.Hash(data).AsString(), QString::fromLatin1(v.MD2)) << v.Data;
        EXPECT_EQ(md4.Hash(data).AsString(), QString::fromLatin1(v.MD4)) << v.Data;
        EXPECT_EQ(md5.Hash(data).AsString(), QString::fromLatin1(v.MD5)) << v.Data;
    }
}

TEST(UQxMD, ClassDescriptions)
{
    struct TCase
    {
        TQxCryptographicHashClass Class;
        const char* Name;
        const char* OID;
        TQxSecurityState Rating;
    };
    const TCase cases[] = {
        {TQxMD2::StaticClass(), "MD2", "1.2.840.113549.2.2", ssObsolete},
        {TQxMD4::StaticClass(), "MD4", "1.2.840.113549.2.4", ssBroken},
        {TQxMD5::StaticClass(), "MD5", "1.2.840.113549.2.5", ssSecure},
    };
    for (const TCase& c : cases) {
        // Create on the class object yields an instance without going through a pool.
        std::unique_ptr<TQxCryptographicHash> hash = c.Class->Create();
        ASSERT_TRUE(hash);
        EXPECT_EQ(hash->SetupToName(), QString::fromLatin1(c.Name));
        EXPECT_EQ(hash->SetupToOID(), QString::fromLatin1(c.OID));
        // The rating is read from the class, not from the instance.
        EXPECT_EQ(c.Class->SecurityState(), c.Rating) << c.Name;
        EXPECT_EQ(hash->DigestSize(), 128);
        EXPECT_TRUE(hash->Selftest()) << c.Name;
    }
    // Block sizes are reported in bits: 128 for MD2, which is 16 bytes, and 512 for MD5, which is
    // 64 bytes.
    EXPECT_EQ(TQxMD2().GetBlockSize(), 128);
    EXPECT_EQ(TQxMD5().GetBlockSize(), 512);
}

// MD5 of 55 bytes fits one final block; 56 bytes need a second one for the length.
TEST(UQxMD, FinalBlockBoundary)
{
    TQxMD5 md5;
    // 55 bytes plus the 0x80 marker and 8 length bytes make exactly 64. With 56 bytes that would
    // be 65, and 64 bytes fill a block by themselves, so both of those need a second block.
    EXPECT_EQ(md5.Hash(QByteArray(55, 'a')).AsString(), QStringLiteral("EF1772B6DFF9A122358552954AD0DF65"));
    EXPECT_EQ(md5.Hash(QByteArray(56, 'a')).AsString(), QStringLiteral("3B0C8AC703F828B04C6C197006D17218"));
    EXPECT_EQ(md5.Hash(QByteArray(64, 'a')).AsString(), QStringLiteral("014842D480B571495A4A0363793F7367"));
}

// 16 input bytes fill a whole block, so the padding is a block of sixteen 16s, followed
// by the checksum block.
TEST(UQxMD, MD2WholeBlockPadding)
{
    TQxMD2 md2;
    const QByteArray block("0123456789ABCDEF");
    const QString whole = md2.Hash(block).AsString();
    EXPECT_EQ(whole, QStringLiteral("C31D7945AAFB1D694820B71AA7EAE72B")); // python3 Cryptodome
    // The same digest when the input arrives byte by byte.
    md2.InitContext();
    for (char c : block)
        md2.UpdateContext(QByteArray(1, c));
    EXPECT_EQ(md2.FinalContext().AsString(), whole);
}

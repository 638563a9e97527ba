/*
 * Checks the SHA classes against published digests, names, object identifiers, security ratings,
 * digest-size rules and digests from a Python reference. Most tests run twice through the SHAPaths
 * fixture, once with the processor's SHA instructions and once with the portable code. Every hash
 * comes from Make, which creates an instance from a class reference and then sets the digest size.
 * That is how SHA-224 and SHA-384 come from the SHA-256 and SHA-512 classes. The instruction
 * switch is process-wide, so the fixture confirms it after setting it and switches it back on
 * after each test.
 */
#include "UQxSHA.h"
#include "HashReference.h"
#include "TestSupport.h"

#include <memory>
#include <random>

namespace {

const QByteArray kAbc("abc");
// 56 characters are 448 bits. With the padding bit and the 64-bit length added that makes 513
// bits, more than one 512-bit block, so the padding spills into a second block.
const QByteArray k448("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
// 112 characters are 896 bits. The same overflow happens for SHA-512's 1024-bit block: 896 + 1 +
// 128 = 1025.
const QByteArray
    k896("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
         "rsmnopqrstnopqrstu");

// A hash of the class, set to the digest size.
std::unique_ptr<TQxCryptographicHash> Make(TQxCryptographicHashClass AClass, int ASize)
{
    // The class reference acts as a factory, and the size is set only after creation. A size the
    // class rejects therefore throws here, as DigestSizeRules shows for 200.
    std::unique_ptr<TQxCryptographicHash> hash = AClass->Create();
    hash->SetDigestSize(ASize);
    return hash;
}

// Runs a test once with the processor's SHA instructions (skipped where the processor
// has none) and once with the portable code.
class SHAPaths : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // A true parameter asks for the SHA instructions. On a processor without them the case is
        // skipped instead of quietly running the portable path twice.
        if (GetParam() && !QxSHAInstructions::Available())
            GTEST_SKIP() << "the processor has no SHA instructions";
        QxSHAInstructions::SetEnabled(GetParam());
        // Confirms the switch took effect, so an Instructions run really uses the instructions and
        // a Portable run really uses the portable code.
        ASSERT_EQ(QxSHAInstructions::Enabled(), GetParam());
    }
    // The switch is global state. Setting it back to true keeps one parameter's choice from
    // reaching tests that run later.
    void TearDown() override { QxSHAInstructions::SetEnabled(true); }
};

} // namespace

// The examples of FIPS 180 (SHA-0 from its first edition), including the message of
// one million "a".
TEST_P(SHAPaths, PublishedVectors)
{
    struct TCase
    {
        TQxCryptographicHashClass Class;
        int Size;
        QByteArray Data;
        const char* Digest;
    };
    // One million bytes are 1000000 / 64 = 15625 full blocks for SHA-1 and SHA-256, followed by a
    // padding-only block.
    const QByteArray million(1000000, 'a');
    // The class column repeats because SHA-224 and SHA-384 are sizes of the SHA-256 and SHA-512
    // classes. The empty SHA-224 message hashes padding alone.
    const TCase cases[] = {
        {TQxSHA0::StaticClass(), 160, kAbc, "0164B8A914CD2A5E74C4F7FF082C4D97F1EDF880"},
        {TQxSHA0::StaticClass(), 160, k448, "D2516EE1ACFA5BAF33DFC1C471E438449EF134C8"},
        {TQxSHA1::StaticClass(), 160, kAbc, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {TQxSHA1::StaticClass(), 160, k448, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {TQxSHA1::StaticClass(), 160, million, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {TQxSHA256::StaticClass(), 224, QByteArray(),
         "D14A028C2A3A2BC9476102BB288234C415A2B01F828EA62AC5B3E42F"},
        {TQxSHA256::StaticClass(), 224, kAbc, "23097D223405D8228642A477BDA255B32AADBCE4BDA0B3F7E36C9DA7"},
        {TQxSHA256::StaticClass(), 224, k448, "75388B16512776CC5DBA5DA1FD890150B0C6455CB4F58B1952522525"},
        {TQxSHA256::StaticClass(), 256, kAbc,
         "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {TQxSHA256::StaticClass(), 256, k448,
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {TQxSHA256::StaticClass(), 256, million,
         "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
        {TQxSHA512::StaticClass(), 384, kAbc,
         "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
        {TQxSHA512::StaticClass(), 384, k896,
         "09330C33F71147E83D192FC782CD1B4753111B173B3B05D22FA08086E3B0F712FCC7C71A557E2DB966C3E9FA91746039"},
        {TQxSHA512::StaticClass(), 512, kAbc,
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD"
         "454D4423643CE80E2A9AC94FA54CA49F"},
        {TQxSHA512::StaticClass(), 512, k896,
         "8E959B75DAE313DA8CF4F72814FC143F8F7779C6EB9F7FA17299AEADB6889018501D289E4900F7E4331B99DEC4B5433A"
         "C7D329EEB6DD26545E96E55B874BE909"},
        {TQxSHA512::StaticClass(), 512, million,
         "E718483D0CE769644E2E42C7BC15B4638E1F98B13B2044285632A803AFA973EBDE0FF244877EA60A4CB0432CE577C31B"
         "EB009C5C2C49AA2E4EADB217AD8CC09B"},
    };
    for (const TCase& c : cases) {
        // A fresh hash for each case, so no state from the previous message carries over.
        auto hash = Make(c.Class, c.Size);
        // AsString is compared against the uppercase hex in the table. The failure text names
        // class, size and the first eight input bytes to tell the cases apart.
        EXPECT_EQ(hash->Hash(c.Data).AsString(), QString::fromLatin1(c.Digest))
            << c.Class->ClassName() << " " << c.Size << " " << c.Data.left(8).constData();
    }
}

TEST(UQxSHA, NamesIdentifiersAndRatings)
{
    struct TCase
    {
        TQxCryptographicHashClass Class;
        int Size;
        const char* Name;
        const char* OID; // null: the configuration has none
        TQxSecurityState Rating;
    };
    const TCase cases[] = {
        {TQxSHA0::StaticClass(), 160, "SHA-0", nullptr, ssBroken},
        {TQxSHA1::StaticClass(), 160, "SHA-1", "1.3.14.3.2.26", ssSecure},
        {TQxSHA256::StaticClass(), 224, "SHA-224", "2.16.840.1.101.3.4.2.4", ssSecure},
        {TQxSHA256::StaticClass(), 256, "SHA-256", "2.16.840.1.101.3.4.2.1", ssSecure},
        {TQxSHA512::StaticClass(), 384, "SHA-384", "2.16.840.1.101.3.4.2.2", ssSecure},
        {TQxSHA512::StaticClass(), 512, "SHA-512", "2.16.840.1.101.3.4.2.3", ssSecure},
    };
    for (const TCase& c : cases) {
        auto hash = Make(c.Class, c.Size);
        EXPECT_EQ(hash->SetupToName(), QString::fromLatin1(c.Name));
        // The rating is read from the class, not the instance, so both sizes of one class share
        // it.
        EXPECT_EQ(c.Class->SecurityState(), c.Rating) << c.Name;
        if (c.OID) {
            EXPECT_EQ(hash->SetupToOID(), QString::fromLatin1(c.OID));
            // Set up by the identifier, a fresh hash gets the matching size back.
            auto other = c.Class->Create();
            // A fresh instance means the size can only come from SetupByOID, not from the earlier
            // Make.
            other->SetupByOID(QString::fromLatin1(c.OID));
            EXPECT_EQ(other->DigestSize(), c.Size) << c.Name;
        } else {
            // SHA-0 has no identifier in the table, so asking for one is expected to throw
            // EQxHashError with exactly this message.
            EXPECT_QX_THROW_MSG(hash->SetupToOID(), EQxHashError,
                                "Es existiert keine OID für die aktuelle Konfiguration.");
        }
        // Set up by name (any case), likewise.
        auto byName = c.Class->Create();
        // Lower-casing the published name checks that SetupByName ignores letter case. For
        // example, "sha-384" must still give 384.
        byName->SetupByName(QString::fromLatin1(c.Name).toLower());
        EXPECT_EQ(byName->DigestSize(), c.Size) << c.Name;
    }
}

TEST(UQxSHA, DigestSizeRules)
{
    TQxSHA256 sha256;
    // 200 is not a SHA-256 size. After the throw DigestSize still reads 256, so a failed set
    // leaves the hash as it was.
    EXPECT_QX_THROW_MSG(sha256.SetDigestSize(200), EQxHashError, "200 ist keine gültige Hashlänge.");
    EXPECT_EQ(sha256.DigestSize(), 256);
    // Names and identifiers that are valid for another SHA class are refused. Each class accepts
    // only its own configurations.
    EXPECT_QX_THROW_MSG(sha256.SetupByName(QStringLiteral("SHA-1")), EQxHashError,
                        "Der Algorithmus mit dem Namen \"SHA-1\" wird nicht unterstützt.");
    EXPECT_QX_THROW_MSG(sha256.SetupByOID(QStringLiteral("1.3.14.3.2.26")), EQxHashError,
                        "Der Algorithmus mit der OID \"1.3.14.3.2.26\" wird nicht unterstützt.");
    TQxSHA512 sha512;
    // The SHA-256 identifier is refused by the SHA-512 class, and its size stays 512.
    EXPECT_QX_THROW_MSG(sha512.SetupByOID(QStringLiteral("2.16.840.1.101.3.4.2.1")), EQxHashError,
                        "Der Algorithmus mit der OID \"2.16.840.1.101.3.4.2.1\" wird nicht unterstützt.");
    EXPECT_EQ(sha512.DigestSize(), 512);

    QStringList sizes;
    // GetValueList fills the list with a setting's allowed values as decimal strings. The SHA-1
    // call passes a lower-case name, and an unknown setting such as KeySize leaves the list empty.
    sha512.GetValueList(QStringLiteral("DigestSize"), sizes);
    EXPECT_EQ(sizes, QStringList({QStringLiteral("384"), QStringLiteral("512")}));
    QStringList sha1Sizes;
    TQxSHA1().GetValueList(QStringLiteral("digestsize"), sha1Sizes);
    EXPECT_EQ(sha1Sizes, QStringList({QStringLiteral("160")}));
    QStringList none;
    sha512.GetValueList(QStringLiteral("KeySize"), none);
    EXPECT_TRUE(none.isEmpty());

    // Block sizes are in bits: 64-byte blocks for SHA-256 and 128-byte blocks for SHA-512.
    EXPECT_EQ(sha256.GetBlockSize(), 512);
    EXPECT_EQ(sha512.GetBlockSize(), 1024);
}

// Messages of every length around the block boundaries and a few of many blocks, hashed
// whole, from an unaligned start and in uneven pieces, against python3.
TEST_P(SHAPaths, AgreesWithTheReference)
{
    // A fixed seed makes the random messages, and therefore the reference digests, identical on
    // every run.
    std::mt19937 random(180);
    QList<int> lengths;
    // Lengths 0 to 260 pass every padding boundary of the first blocks. For SHA-256, 55 bytes
    // still pad within one 64-byte block (55 + 1 + 8 = 64), while 56 bytes need a second one.
    for (int length = 0; length <= 260; ++length)
        lengths << length;
    // 4096 + 7 is no multiple of either block size, so a partial last block follows many full
    // ones.
    lengths << 1000 << 4096 + 7 << 100000;
    // The three arrays are parallel. Index i % 3 picks the reference algorithm name, the class and
    // the size, in the same order the cases are appended below.
    const char* const algorithms[] = {"sha1", "sha224", "sha256"};
    const TQxCryptographicHashClass classes[] = {TQxSHA1::StaticClass(), TQxSHA256::StaticClass(),
                                                 TQxSHA256::StaticClass()};
    const int sizes[] = {160, 224, 256};
    QList<THashReferenceCase> cases;
    for (int length : lengths) {
        QByteArray data(length, Qt::Uninitialized);
        for (char& c : data)
            c = char(random() & 0xFF);
        for (const char* algorithm : algorithms)
            cases.append({QString::fromLatin1(algorithm), data, false, QByteArray()});
    }
    // All expected digests are computed in one batch, in the order of cases. The size check guards
    // the index pairing used below.
    const QStringList expected = ReferenceDigests(cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QByteArray& data = cases[i].Data;
        // i % 3 recovers the algorithm and i / 3 the length. For example, case 7 is sha224 (7 % 3
        // = 1) for the third length, 2 (7 / 3 = 2).
        auto hash = Make(classes[i % 3], sizes[i % 3]);
        EXPECT_EQ(hash->Hash(data).AsString(), expected[i]) << algorithms[i % 3] << " length " << data.size();
        // One extra leading byte, skipped through fromRawData, puts the same bytes at an address
        // off by one. This tests reads from unaligned memory without copying.
        const QByteArray shifted = QByteArray(1, 'x') + data;
        // Re-initializing discards whatever Hash left, so the incremental run starts from a clean
        // context.
        hash->InitContext();
        hash->UpdateContext(QByteArray::fromRawData(shifted.constData() + 1, data.size()));
        EXPECT_EQ(hash->FinalContext().AsString(), expected[i]) << "unaligned, length " << data.size();
        hash->InitContext();
        for (int pos = 0; pos < data.size();) {
            // Piece sizes run from 0 to 199, clipped to what remains. Zero-length updates
            // therefore occur and must not change the result.
            const int n = std::min<int>(int(random() % 200), int(data.size()) - pos);
            hash->UpdateContext(data.mid(pos, n));
            pos += n;
        }
        EXPECT_EQ(hash->FinalContext().AsString(), expected[i]) << "in pieces, length " << data.size();
    }
}

TEST_P(SHAPaths, SelftestOfEachClass)
{
    // Each class's built-in self-test must pass on both code paths.
    for (TQxCryptographicHashClass cls :
         {TQxSHA0::StaticClass(), TQxSHA1::StaticClass(), TQxSHA256::StaticClass(), TQxSHA512::StaticClass()})
        EXPECT_TRUE(cls->Create()->Selftest()) << cls->ClassName();
}

TEST(UQxSHA, SelftestOfEachClassKeepsTheDigestSize)
{
    auto sha224 = Make(TQxSHA256::StaticClass(), 224);
    // The self-test must not change the configured size: the SHA-224 instance still reports 224
    // afterwards.
    EXPECT_TRUE(sha224->Selftest());
    EXPECT_EQ(sha224->DigestSize(), 224);
    // The kept size is used again afterwards.
    EXPECT_EQ(sha224->Hash(kAbc).AsString(),
              QStringLiteral("23097D223405D8228642A477BDA255B32AADBCE4BDA0B3F7E36C9DA7"));
}

// Runs each SHAPaths test twice. The names end in Instructions and Portable instead of
// GoogleTest's default parameter index.
INSTANTIATE_TEST_SUITE_P(UQxSHA, SHAPaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                             return AInfo.param ? "Instructions" : "Portable";
                         });

/*
 * Checks the hash framework against digests computed by python3 and against published HMAC
 * vectors. It also covers HMAC key handling, the different ways of handing bytes to a hash, pool
 * lookups by name and identifier, set-up failures, self-tests and the default text encoding.
 * Random messages and keys come from std::mt19937 generators with fixed seeds, so every run builds
 * the same cases. The two reference tests work in three steps: they append all cases to one list,
 * fetch every expected digest with a single ReferenceDigests call, and then walk the list again.
 * That second walk must visit the cases in the order they were appended. Hash objects are either
 * generated from the shared pool by name or constructed directly.
 */
#include "UQxHash.h"
#include "HashReference.h"
#include "TestSupport.h"
#include "UQxEncoding.h"
#include "UQxSHA.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

// Fills ACount bytes with the low byte of one generator draw each. ACount 0 gives an empty array.
// Because the generator advances once per byte, every later draw depends on the lengths asked for
// earlier.
QByteArray RandomBytes(std::mt19937& ARandom, int ACount)
{
    QByteArray result(ACount, '\0');
    for (char& c : result)
        c = char(ARandom() & 0xFF);
    return result;
}

// Pairs the algorithm name that the reference side takes with the name the pool looks up.
struct TAlgorithm
{
    const char* Reference; // python3 name
    const char* Name;      // pool name
};

// The order of this array fixes the layout of both reference case lists. The digest test appends
// all eight entries per length, and the HMAC test recovers an entry from a case number divided by
// the key count.
const TAlgorithm kAlgorithms[] = {
    {"md2", "MD2"},        {"md4", "MD4"},        {"md5", "MD5"},        {"sha1", "SHA-1"},
    {"sha224", "SHA-224"}, {"sha256", "SHA-256"}, {"sha384", "SHA-384"}, {"sha512", "SHA-512"},
};

// Looks the name up in the shared pool with ssUnknown as the minimum, so MD2 and MD4 are also
// returned. GenerateByName throws EQxHashPoolError instead of returning null when no class fits,
// as PoolLookups checks.
std::unique_ptr<TQxCryptographicHash> Generate(const char* AName)
{
    return CryptographicHashPool().GenerateByName(QString::fromLatin1(AName), ssUnknown);
}

// Message lengths around every block boundary of 16, 64 and 128 bytes up to a few
// thousand bytes, every length of the first blocks, and some random lengths.
QList<int> MessageLengths(std::mt19937& ARandom)
{
    QList<int> lengths;
    // Every length from 0 to 260 covers the empty message and every fill of the first two 128-byte
    // blocks, plus four bytes more.
    for (int n = 0; n <= 260; ++n)
        lengths.append(n);
    // boundary takes the values 272, 336, 400 and so on, each a multiple of 16, and adds six
    // lengths around it. For 272 these are 255, 263, 264, 271, 272 and 273.
    for (int boundary = 272; boundary <= 4224; boundary += 64)
        lengths << boundary - 17 << boundary - 9 << boundary - 8 << boundary - 1 << boundary << boundary + 1;
    // Forty lengths below 5000 from the same generator, so the whole list is still fixed by the
    // seed. A length may repeat an earlier one and is then simply hashed again.
    for (int i = 0; i < 40; ++i)
        lengths.append(int(ARandom() % 5000));
    return lengths;
}

// Our digest of AData, fed through AParts update calls of random sizes.
TQxBinaryData HashInParts(TQxCryptographicHash& AHash, const QByteArray& AData, std::mt19937& ARandom)
{
    // Reset first, because the same object has just computed a whole-message digest and leftover
    // state must not leak into this one.
    AHash.InitContext();
    int pos = 0;
    while (pos < AData.size()) {
        // Chunks are 0 to 299 bytes, clipped to what is left. A zero draw passes an empty array to
        // UpdateContext without moving pos. An empty AData skips the loop, so FinalContext runs
        // with no update at all.
        const int n = std::min<int>(int(ARandom() % 300), AData.size() - pos);
        AHash.UpdateContext(AData.mid(pos, n));
        pos += n;
    }
    return AHash.FinalContext();
}

} // namespace

// Every algorithm against python3 on messages of many lengths, whole and in pieces.
TEST(UQxHash, DigestsMatchTheReference)
{
    // One fixed seed drives the lengths, the message bytes and the chunk sizes in HashInParts, so
    // it reproduces every case.
    std::mt19937 random(20240611);
    const QList<int> lengths = MessageLengths(random);
    QList<THashReferenceCase> cases;
    for (int length : lengths) {
        // One random message per length, shared by all eight algorithms.
        const QByteArray data = RandomBytes(random, length);
        for (const TAlgorithm& a : kAlgorithms)
            cases.append({QString::fromLatin1(a.Reference), data, false, QByteArray()});
    }
    // A single call computes all reference digests. In each case the third field is false here and
    // true in the HMAC test, where the fourth field carries the key.
    const QStringList expected = ReferenceDigests(cases);
    // ASSERT stops the test on a size mismatch; otherwise expected[index] below could run past the
    // end of the list.
    ASSERT_EQ(expected.size(), cases.size());
    // index advances length by length, then algorithm by algorithm, exactly as the cases were
    // appended, so cases[index] and expected[index] stay paired.
    int index = 0;
    for (int i = 0; i < lengths.size(); ++i) {
        for (const TAlgorithm& a : kAlgorithms) {
            const THashReferenceCase& c = cases[index];
            // A new object per case. It is used first for Hash and then again for HashInParts,
            // which also shows that InitContext clears the state left by the first call.
            auto hash = Generate(a.Name);
            EXPECT_EQ(hash->Hash(c.Data).AsString(), expected[index])
                << a.Name << " length " << c.Data.size();
            EXPECT_EQ(HashInParts(*hash, c.Data, random).AsString(), expected[index])
                << a.Name << " in parts, length " << c.Data.size();
            ++index;
        }
    }
}

// HMAC against python3 with keys shorter than, as long as and longer than a block.
TEST(UQxHash, HMACsMatchTheReference)
{
    // A separate fixed seed, so the keys and messages here do not depend on draws made by the
    // other test.
    std::mt19937 random(4231);
    QList<THashReferenceCase> cases;
    // Key lengths lie on and around 16, 64 and 128 bytes, plus the empty key. Each algorithm gets
    // one case per length.
    const int keyLengths[] = {0, 1, 15, 16, 17, 20, 63, 64, 65, 100, 127, 128, 129, 300};
    for (const TAlgorithm& a : kAlgorithms) {
        for (int keyLength : keyLengths) {
            const QByteArray key = RandomBytes(random, keyLength);
            // Each message is 0 to 699 bytes long, drawn after its key.
            const QByteArray data = RandomBytes(random, int(random() % 700));
            cases.append({QString::fromLatin1(a.Reference), data, true, key});
        }
    }
    const QStringList expected = ReferenceDigests(cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const THashReferenceCase& c = cases[i];
        // Cases were appended algorithm by algorithm, 14 key lengths each, so i / 14 gives the
        // algorithm. For example, case 30 gives 2, which is MD5.
        auto hash = Generate(kAlgorithms[i / int(std::size(keyLengths))].Name);
        hash->SetHMACKey(TQxBinaryData(c.Key));
        EXPECT_EQ(hash->HMAC(c.Data).AsString(), expected[i])
            << c.Algorithm.toStdString() << " key length " << c.Key.size();
    }
}

// The test cases of RFC 2202 (HMAC-MD5, HMAC-SHA-1) and RFC 4231 (HMAC-SHA-2).
TEST(UQxHash, HMACPublishedVectors)
{
    // The 80-byte key is longer than the 64-byte block of MD5 and SHA-1. The 131-byte key is
    // longer than the 128-byte block of SHA-384 and SHA-512. Both therefore take the long-key
    // path.
    const QByteArray keyAA80(80, char(0xAA));
    const QByteArray keyAA131(131, char(0xAA));
    const QByteArray key0125 = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    const QByteArray dataDD(50, char(0xDD));
    const QByteArray dataCD(50, char(0xCD));
    const QByteArray jefe("Jefe"), jefeData("what do ya want for nothing?");
    const QByteArray hashKeyFirst("Test Using Larger Than Block-Size Key - Hash Key First");
    struct TCase
    {
        const char* Name;
        QByteArray Key;
        QByteArray Data;
        const char* Mac; // shorter than the digest: compare that many leading digits
    };
    const TCase cases[] = {
        // RFC 2202
        {"MD5", QByteArray(16, 0x0B), "Hi There", "9294727A3638BB1C13F48EF8158BFC9D"},
        {"MD5", jefe, jefeData, "750C783E6AB0B503EAA86E310A5DB738"},
        {"MD5", QByteArray(16, char(0xAA)), dataDD, "56BE34521D144C88DBB8C733F0E8B3F6"},
        {"MD5", key0125, dataCD, "697EAF0ACA3A3AEA3A75164746FFAA79"},
        {"MD5", QByteArray(16, 0x0C), "Test With Truncation", "56461EF2342EDC00F9BAB995690EFD4C"},
        {"MD5", keyAA80, hashKeyFirst, "6B1AB7FE4BD7BF8F0B62E6CE61B9D0CD"},
        {"MD5", keyAA80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6F630FAD67CDA0EE1FB1F562DB3AA53E"},
        {"SHA-1", QByteArray(20, 0x0B), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00"},
        {"SHA-1", jefe, jefeData, "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
        {"SHA-1", QByteArray(20, char(0xAA)), dataDD, "125D7342B9AC11CD91A39AF48AA17B4F63F175D3"},
        {"SHA-1", key0125, dataCD, "4C9007F4026250C6BC8414F9BF50C86C2D7235DA"},
        {"SHA-1", QByteArray(20, 0x0C), "Test With Truncation", "4C1A03424B55E07FE7F27BE1D58BB9324A9A5A04"},
        {"SHA-1", keyAA80, hashKeyFirst, "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
        {"SHA-1", keyAA80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "E8E99D0F45237D786D6BBAA7965C7808BBFF1A91"},
        // RFC 4231
        {"SHA-224", QByteArray(20, 0x0B), "Hi There",
         "896FB1128ABBDF196832107CD49DF33F47B4B1169912BA4F53684B22"},
        {"SHA-256", QByteArray(20, 0x0B), "Hi There",
         "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {"SHA-384", QByteArray(20, 0x0B), "Hi There",
         "AFD03944D84895626B0825F4AB46907F15F9DADBE4101EC682AA034C7CEBC59CFAEA9EA9076EDE7F4AF152E8B2FA9CB6"},
        {"SHA-512", QByteArray(20, 0x0B), "Hi There",
         "87AA7CDEA5EF619D4FF0B4241A1D6CB02379F4E2CE4EC2787AD0B30545E17CDEDAA833B7D6B8A702038B274EAEA3F4E4"
         "BE9D914EEB61F1702E696C203A126854"},
        {"SHA-224", jefe, jefeData, "A30E01098BC6DBBF45690F3A7E9E6D0F8BBEA2A39E6148008FD05E44"},
        {"SHA-256", jefe, jefeData, "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {"SHA-384", jefe, jefeData,
         "AF45D2E376484031617F78D2B58A6B1B9C7EF464F5A01B47E42EC3736322445E8E2240CA5E69E2C78B3239ECFAB21649"},
        {"SHA-512", jefe, jefeData,
         "164B7A7BFCF819E2E395FBE73B56E0A387BD64222E831FD610270CD7EA2505549758BF75C05A994A6D034F65F8F0E6FD"
         "CAEAB1A34D4A6B4B636E070A38BCE737"},
        {"SHA-224", QByteArray(20, char(0xAA)), dataDD,
         "7FB3CB3588C6C1F6FFA9694D7D6AD2649365B0C1F65D69D1EC8333EA"},
        {"SHA-256", QByteArray(20, char(0xAA)), dataDD,
         "773EA91E36800E46854DB8EBD09181A72959098B3EF8C122D9635514CED565FE"},
        {"SHA-384", QByteArray(20, char(0xAA)), dataDD,
         "88062608D3E6AD8A0AA2ACE014C8A86F0AA635D947AC9FEBE83EF4E55966144B2A5AB39DC13814B94E3AB6E101A34F27"},
        {"SHA-512", QByteArray(20, char(0xAA)), dataDD,
         "FA73B0089D56A284EFB0F0756C890BE9B1B5DBDD8EE81A3655F83E33B2279D39BF3E848279A722C806B485A47E67C807"
         "B946A337BEE8942674278859E13292FB"},
        {"SHA-224", key0125, dataCD, "6C11506874013CAC6A2ABC1BB382627CEC6A90D86EFC012DE7AFEC5A"},
        {"SHA-256", key0125, dataCD, "82558A389A443C0EA4CC819899F2083A85F0FAA3E578F8077A2E3FF46729665B"},
        {"SHA-384", key0125, dataCD,
         "3E8A69B7783C25851933AB6290AF6CA77A9981480850009CC5577C6E1F573B4E6801DD23C4A7D679CCF8A386C674CFFB"},
        {"SHA-512", key0125, dataCD,
         "B0BA465637458C6990E5A8C5F61D4AF7E576D97FF94B872DE76F8050361EE3DBA91CA5C11AA25EB4D679275CC5788063"
         "A5F19741120C4F2DE2ADEBEB10A298DD"},
        {"SHA-224", QByteArray(20, 0x0C), "Test With Truncation", "0E2AEA68A90C8D37C988BCDB9FCA6FA8"},
        {"SHA-256", QByteArray(20, 0x0C), "Test With Truncation", "A3B6167473100EE06E0C796C2955552B"},
        {"SHA-384", QByteArray(20, 0x0C), "Test With Truncation", "3ABF34C3503B2A23A46EFC619BAEF897"},
        {"SHA-512", QByteArray(20, 0x0C), "Test With Truncation", "415FAD6271580A531D4179BC891D87A6"},
        {"SHA-224", keyAA131, hashKeyFirst, "95E9A0DB962095ADAEBE9B2D6F0DBCE2D499F112F2D2B7273FA6870E"},
        {"SHA-256", keyAA131, hashKeyFirst,
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {"SHA-384", keyAA131, hashKeyFirst,
         "4ECE084485813E9088D2C63A041BC5B44F9EF1012A2B588F3CD11F05033AC4C60C2EF6AB4030FE8296248DF163F44952"},
        {"SHA-512", keyAA131, hashKeyFirst,
         "80B24263C7C1A3EBB71493C1DD7BE8B49B46D1F41B4AEEC1121B013783F8F3526B56D037E05F2598BD0FD2215D6A1E52"
         "95E64F73F63F0AEC8B915A985D786598"},
    };
    // Only the first mac.size() hex digits are compared. This lets the truncation cases list a
    // short MAC, while for a full-length entry left() returns the whole string.
    for (const TCase& c : cases) {
        auto hash = Generate(c.Name);
        hash->SetHMACKey(TQxBinaryData(c.Key));
        const QString mac = QString::fromLatin1(c.Mac);
        EXPECT_EQ(hash->HMAC(c.Data).AsString().left(mac.size()), mac) << c.Name << " " << c.Data.constData();
    }
    // RFC 4231 case 7: key and data both longer than one block, all four sizes.
    const QByteArray data7(
        "This is a test using a larger than block-size key and a larger than block-size data. The "
        "key needs to be hashed before being used by the HMAC algorithm.");
    // Case 7 is checked in full. Its 131-byte key and its data are both longer than one block for
    // every SHA-2 size.
    const char* const case7[][2] = {
        {"SHA-224", "3A854166AC5D9F023F54D517D0B39DBD946770DB9C2B95C9F6F565D1"},
        {"SHA-256", "9B09FFA71B942FCB27635FBCD5B0E944BFDC63644F0713938A7F51535C3A35E2"},
        {"SHA-384",
         "6617178E941F020D351E2F254E8FD32C602420FEB0B8FB9ADCCEBB82461E99C5A678CC31E799176D3860E6110C46523E"},
        {"SHA-512",
         "E37B6A775DC87DBAA4DFA9F96E5E3FFDDEBD71F8867289865DF5A32D20CDC944B6022CAC3C4982B10D5EEB55C3E4DE15"
         "134676FB6DE0446065C97440FA8C6A58"},
    };
    for (const auto& c : case7) {
        auto hash = Generate(c[0]);
        hash->SetHMACKey(TQxBinaryData(keyAA131));
        EXPECT_EQ(hash->HMAC(data7).AsString(), QString::fromLatin1(c[1])) << c[0];
    }
}

TEST(UQxHash, HMACKeyRules)
{
    // Constructed directly rather than generated from the pool.
    TQxSHA256 sha;
    // A fresh hash has one block of zero bytes as key: the same as the empty key.
    EXPECT_EQ(sha.HMACKey().Size(), 64);
    EXPECT_TRUE(sha.HMACKey().IsZero());
    // Computed before any key is set, so this is the MAC under 64 zero bytes. The empty key set
    // next must give the same value, which shows that a short key is padded with zeros to the
    // block size.
    const TQxBinaryData zeroKeyMac = sha.HMAC(QByteArray("data"));
    sha.SetHMACKey(TQxBinaryData(QByteArray()));
    EXPECT_EQ(sha.HMAC(QByteArray("data")).AsString(), zeroKeyMac.AsString());
    // A key longer than a block gives the HMAC of its digest.
    const QByteArray longKey(200, 'k');
    // 200 bytes is longer than the 64-byte SHA-256 block.
    sha.SetHMACKey(TQxBinaryData(longKey));
    const QString longMac = sha.HMAC(QByteArray("data")).AsString();
    TQxSHA256 other;
    // The 32-byte digest of the long key becomes the key of other directly. Equal MACs show that
    // the long key was replaced by its digest.
    other.SetHMACKey(other.Hash(longKey));
    EXPECT_EQ(other.HMAC(QByteArray("data")).AsString(), longMac);
    // The MAC of SHA-224 hashes the 28-byte inner digest, and a second run repeats it.
    auto sha224 = Generate("SHA-224");
    sha224->SetHMACKey(TQxBinaryData(QByteArray("key")));
    const QString mac224 = sha224->HMAC(QByteArray("data")).AsString();
    // 56 hex digits are 28 bytes, the SHA-224 size, not the 32 bytes of the underlying state.
    EXPECT_EQ(mac224.size(), 56);
    // A second call on the same object catches state left over from the first HMAC.
    EXPECT_EQ(sha224->HMAC(QByteArray("data")).AsString(), mac224);
}

// Every way of handing over the bytes gives the same digest, and a context is fully
// reset by InitContext.
TEST(UQxHash, UpdatePaths)
{
    std::mt19937 random(7);
    // 10000 bytes make 156 full 64-byte SHA-1 blocks plus a 16-byte tail.
    const QByteArray data = RandomBytes(random, 10000);
    TQxSHA1 sha;
    // The reference value comes from the same object. The calls that follow check that a repeat,
    // and each overload, agree with it.
    const QString expected = sha.Hash(data).AsString();
    EXPECT_EQ(sha.Hash(data).AsString(), expected);
    EXPECT_EQ(sha.Hash(TQxBinaryData(data)).AsString(), expected);
    EXPECT_EQ(sha.Hash(data.constData(), int(data.size())).AsString(), expected);

    // QBuffer needs a non-const QByteArray pointer and data is const, hence the copy.
    QByteArray copy = data;
    QBuffer stream(&copy);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    // The stream sits at 5000, yet a count of -1 still yields the full-data digest, so -1 starts
    // reading from position 0.
    stream.seek(5000);
    EXPECT_EQ(sha.Hash(&stream, -1).AsString(), expected); // -1: the whole stream from 0
    // From 100, a count of 5000 reads bytes 100 to 5099. The following count of 0 reads nothing
    // and must match the empty-input digest.
    stream.seek(100);
    EXPECT_EQ(sha.Hash(&stream, 5000).AsString(), sha.Hash(data.mid(100, 5000)).AsString());
    EXPECT_EQ(sha.Hash(&stream, 0).AsString(), sha.Hash(QByteArray()).AsString());
    // From 9000 only 1000 bytes remain, fewer than the 2000 asked for, so Hash throws EReadError.
    stream.seek(9000);
    EXPECT_THROW(sha.Hash(&stream, 2000), EReadError);
    // After the failed update a new context starts clean.
    EXPECT_EQ(sha.Hash(data).AsString(), expected);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("data.bin"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    EXPECT_EQ(sha.HashFile(fileName).AsString(), expected);
    // The name-based tool with the lowercase name sha-1 must give the same digest as the object.
    EXPECT_EQ(QxHashTool::HashFile(QStringLiteral("sha-1"), fileName), expected);
    // A path never written to throws EFOpenError instead of returning a digest.
    EXPECT_THROW(sha.HashFile(dir.filePath(QStringLiteral("missing.bin"))), EFOpenError);
}

TEST(UQxHash, PoolLookups)
{
    TQxCryptographicHashPool& pool = CryptographicHashPool();
    // The shared pool holds exactly seven classes in this order. SHA-224 and SHA-384 have no class
    // of their own and are served by TQxSHA256 and TQxSHA512.
    ASSERT_EQ(pool.Count(), 7);
    const char* const order[] = {"TQxMD2",  "TQxMD4",    "TQxMD5",   "TQxSHA0",
                                 "TQxSHA1", "TQxSHA256", "TQxSHA512"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(pool.Items(i)->ClassName(), order[i]);

    struct TCase
    {
        const char* Key;
        bool ByOID;
        TQxSecurityState Minimum;
        const char* Class; // null: no class fits
        int Size;
    };
    // Each case gives a name or dotted identifier, the minimum rating, and either the class and
    // digest size in bits or null for a refused lookup. MD4 is refused at ssSecure but found at
    // ssUnknown, MD2 is found at ssObsolete but refused at ssSecure, and SHA-1 is refused at
    // ssCertified, so the minimum filters by class rating.
    const TCase cases[] = {
        {"sha-256", false, ssSecure, "TQxSHA256", 256},
        {"SHA-224", false, ssSecure, "TQxSHA256", 224},
        {"Sha-384", false, ssSecure, "TQxSHA512", 384},
        {"md5", false, ssSecure, "TQxMD5", 128},
        {"MD4", false, ssSecure, nullptr, 0},
        {"MD4", false, ssUnknown, "TQxMD4", 128},
        {"MD2", false, ssObsolete, "TQxMD2", 128},
        {"MD2", false, ssSecure, nullptr, 0},
        {"SHA-0", false, ssBroken, "TQxSHA0", 160},
        {"SHA-1", false, ssCertified, nullptr, 0},
        {"RIPEMD-160", false, ssUnknown, nullptr, 0},
        {"1.2.840.113549.2.5", true, ssSecure, "TQxMD5", 128},
        {"2.16.840.1.101.3.4.2.4", true, ssSecure, "TQxSHA256", 224},
        {"2.16.840.1.101.3.4.2.2", true, ssSecure, "TQxSHA512", 384},
        {"2.16.840.1.101.3.4.2.3", true, ssSecure, "TQxSHA512", 512},
        {"1.2.840.113549.2.4", true, ssSecure, nullptr, 0},
        {"1.2.3.4", true, ssUnknown, nullptr, 0},
    };
    for (const TCase& c : cases) {
        const QString key = QString::fromLatin1(c.Key);
        // The Try variants return an empty pointer when no class fits.
        auto hash = c.ByOID ? pool.TryGenerateByOID(key, c.Minimum) : pool.TryGenerateByName(key, c.Minimum);
        // For a refused key, the Try variant must be empty. The throwing variant must raise
        // EQxHashPoolError whose message is the not-supported text formatted with the key.
        if (!c.Class) {
            EXPECT_FALSE(hash) << c.Key;
            if (c.ByOID)
                EXPECT_QX_THROW_MSG(pool.GenerateByOID(key, c.Minimum), EQxHashPoolError,
                                    Format(SQxHashOIDNotSupported(), key));
            else
                EXPECT_QX_THROW_MSG(pool.GenerateByName(key, c.Minimum), EQxHashPoolError,
                                    Format(SQxHashNameNotSupported(), key));
            continue;
        }
        ASSERT_TRUE(hash) << c.Key;
        EXPECT_STREQ(hash->ClassName(), c.Class);
        // DigestSize is in bits; for example the SHA-224 name on TQxSHA256 gives 224.
        EXPECT_EQ(hash->DigestSize(), c.Size) << c.Key;
        // The throwing variant must choose the same class as the Try variant.
        auto generated = c.ByOID ? pool.GenerateByOID(key, c.Minimum) : pool.GenerateByName(key, c.Minimum);
        EXPECT_STREQ(generated->ClassName(), c.Class);
    }
}

namespace {

// A class that accepts its name and identifier but fails to set itself up, and whose
// stored vector is wrong.
class TFaultyHash : public TQxSHA1
{
    QX_HASH_CLASS(TFaultyHash)

public:
    TFaultyHash() { InitializeFields(); }
    static void GetSupportedNames(QStringList& AList, TQxHashNameType) { AList << QStringLiteral("FAULTY"); }
    static void GetSupportedOIDs(QStringList& AList) { AList << QStringLiteral("9.9.9"); }
    // The SHA-1 set-up runs first and then the exception follows, so the pool sees a class that
    // accepted the name but failed.
    void SetupByName(const QString& AName) override
    {
        TQxSHA1::SetupByName(AName);
        throw EConvertError(QStringLiteral("set-up failed"));
    }
    void SetupByOID(const QString& AOID) override
    {
        TQxSHA1::SetupByOID(AOID);
        throw EConvertError(QStringLiteral("set-up failed"));
    }
    // Appends a vector for abc whose expected digest cannot match, so Selftest must report
    // failure.
    void GetTestVectors(TQxHashTestVectors& AVectors) const override
    {
        TQxSHA1::GetTestVectors(AVectors);
        AVectors.Add(QStringLiteral("abc"), QStringLiteral("00"));
    }
};

// Two names and no identifier.
class TTwoNameHash : public TQxSHA1
{
    QX_HASH_CLASS(TTwoNameHash)

public:
    TTwoNameHash() { InitializeFields(); }
    // Two names and an empty identifier list; the test expects SetupToName and SetupToOID to throw
    // for this class.
    static void GetSupportedNames(QStringList& AList, TQxHashNameType)
    {
        AList << "ONE"
              << "TWO";
    }
    static void GetSupportedOIDs(QStringList&) {}
};

} // namespace

TEST(UQxHash, FailedSetupAndSelftest)
{
    // A private pool, so these test classes never enter the shared one.
    TQxCryptographicHashPool pool;
    // The faulty class is passed twice, yet Count is 2, so Add keeps a class only once.
    pool.Add({TFaultyHash::StaticClass(), TQxSHA1::StaticClass(), TFaultyHash::StaticClass()});
    EXPECT_EQ(pool.Count(), 2);
    try {
        // Unlike a plain miss, which returns null, a failing set-up makes even the Try variant
        // throw. The original exception is kept as InnerException.
        pool.TryGenerateByOID(QStringLiteral("9.9.9"), ssUnknown);
        ADD_FAILURE() << "no exception";
    } catch (const EQxHashPoolError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Fehler beim Erzeugen eines passenden Hashes anhand einer OID."));
        EXPECT_EQ(QxExceptionMessage(e.InnerException()), QStringLiteral("set-up failed"));
    }
    // The lowercase name faulty reaches the FAULTY class, so the name lookup ignores case and hits
    // the same failure.
    EXPECT_THROW(pool.TryGenerateByName(QStringLiteral("faulty"), ssUnknown), EQxHashPoolError);
    // SHA-1 is found behind the faulty class.
    EXPECT_STREQ(pool.GenerateByName(QStringLiteral("SHA-1"), ssSecure)->ClassName(), "TQxSHA1");

    TFaultyHash faulty;
    // Fails because of the extra vector appended in GetTestVectors.
    EXPECT_FALSE(faulty.Selftest());
    TTwoNameHash twoNames;
    EXPECT_QX_THROW_MSG(twoNames.SetupToName(), EQxHashError,
                        "Es existiert kein Name für die aktuelle Konfiguration.");
    EXPECT_QX_THROW_MSG(twoNames.SetupToOID(), EQxHashError,
                        "Es existiert keine OID für die aktuelle Konfiguration.");
}

// The tool returns uppercase hex for a byte array, for binary data and for a pointer with a
// length. It refuses MD4 with the not-supported message.
TEST(UQxHash, HashToolGivesUppercaseHex)
{
    EXPECT_EQ(QxHashTool::Hash(QStringLiteral("md5"), QByteArray("abc")),
              QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(QxHashTool::Hash(QStringLiteral("SHA-1"), TQxBinaryData(QByteArray("abc"))),
              QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_EQ(QxHashTool::Hash(QStringLiteral("MD5"), "abc", 3),
              QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_QX_THROW_MSG(QxHashTool::Hash(QStringLiteral("MD4"), QByteArray("abc")), EQxHashPoolError,
                        "Der Algorithmus mit dem Namen \"MD4\" wird nicht unterstützt.");
}

// Texts are hashed in the ANSI code page (Windows-1252) unless an encoding is given.
TEST(UQxHash, TextsInTheirEncoding)
{
    // Each non-ASCII character of the text has a one-byte form in Windows-1252, and ansi lists
    // those bytes.
    const QString text = QStringLiteral("Grüße für 5 €");
    const QByteArray ansi("Gr\xFC\xDF"
                          "e f\xFCr 5 \x80");
    TQxMD5 md5;
    EXPECT_EQ(md5.Hash(text).AsString(), md5.Hash(ansi).AsString());
    // Given an explicit encoding, the UTF-8 bytes are hashed instead.
    EXPECT_EQ(md5.Hash(text, TEncoding::UTF8()).AsString(), md5.Hash(text.toUtf8()).AsString());
    EXPECT_EQ(QxHashTool::Hash(QStringLiteral("MD5"), text), md5.Hash(ansi).AsString());
    md5.SetHMACKey(TQxBinaryData(QByteArray("key")));
    // HMAC of a text uses the same default encoding as Hash.
    EXPECT_EQ(md5.HMAC(text).AsString(), md5.HMAC(ansi).AsString());
}

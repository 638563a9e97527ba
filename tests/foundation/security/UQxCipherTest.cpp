/*
 * Tests the shared cipher behaviour through a XOR test cipher: the key size rules, keys given as
 * hexadecimal text, when a key is scheduled, enciphering and deciphering of text files, and the
 * lookup of cipher classes by name in a pool. The helper Cipher runs one whole pass over in-memory
 * buffers, so each test sees the complete output and any exception the cipher raises while it
 * schedules the key.
 */
#include "UQxCipher.h"
#include "TestSupport.h"
#include "UQxEncoding.h"
#include "XorTestCipher.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs one encipher or decipher pass with a count of -1 from a read buffer over a copy of AData
// into a fresh write buffer, and returns the bytes written.
QByteArray Cipher(TQxCipher& ACipher, const QByteArray& AData, bool AEncipher)
{
    // The data is copied because QBuffer needs a non-const byte array to point at.
    QByteArray source = AData, dest;
    QBuffer in(&source), out(&dest);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    if (AEncipher)
        ACipher.Encipher(&in, &out, -1);
    else
        ACipher.Decipher(&in, &out, -1);
    return dest;
}

} // namespace

// The default XOR test cipher has a fixed key of 128 bits, that is 16 bytes; SetKeySize refuses
// any other size with EQxCipherError and leaves the size as it was, and the "keysize" value list
// then holds that one size.
TEST(TQxCipher, FixedKeySize)
{
    TXorCipher cipher;
    EXPECT_EQ(cipher.KeySize(), 128);
    EXPECT_EQ(cipher.Key().Size(), 16);
    EXPECT_FALSE(cipher.HasVariableKeySize());
    EXPECT_QX_THROW_MSG(cipher.SetKeySize(64), EQxCipherError, "64 ist keine gültige Schlüssellänge.");
    EXPECT_EQ(cipher.KeySize(), 128);
    QStringList sizes;
    cipher.GetValueList(QStringLiteral("keysize"), sizes);
    EXPECT_EQ(sizes, QStringList{QStringLiteral("128")});
    // Hexadecimal text keeps the key's size.
    cipher.SetKey(QStringLiteral("0A0B"));
    // The four hex digits are padded on the left with zeros to 32 digits, the 16 bytes of the
    // fixed size.
    EXPECT_EQ(cipher.Key().AsString(), QStringLiteral("00000000000000000000000000000A0B"));
    // A key of another size is refused when the key is scheduled.
    cipher.SetKey(TQxBinaryData(QByteArray(8, 'k')));
    // SetKey itself accepts the 8 bytes; the error comes on first use, naming 8 * 8 = 64 bits.
    EXPECT_QX_THROW_MSG(Cipher(cipher, "abc", true), EQxCipherError, "64 ist keine gültige Schlüssellänge.");
    // After the failed pass the state is empty again, so no half-started operation is left behind.
    EXPECT_TRUE(cipher.State().IsEmpty());
}

TEST(TQxCipher, VariableKeySize)
{
    // With 0 the key size is variable and the key starts empty; SetKeySize(24) then sizes it to 24
    // / 8 = 3 bytes.
    TXorCipher cipher(0);
    EXPECT_TRUE(cipher.HasVariableKeySize());
    EXPECT_EQ(cipher.Key().Size(), 0);
    cipher.SetKeySize(24);
    EXPECT_EQ(cipher.Key().Size(), 3);
    cipher.SetKey(QStringLiteral("0102030405"));
    // A variable-size cipher keeps the five bytes of the hex key as given instead of fitting them
    // to the 3 bytes set before.
    EXPECT_EQ(cipher.Key().AsString(), QStringLiteral("0102030405"));
    // Data equal to the key XORs to five zero bytes.
    EXPECT_EQ(Cipher(cipher, QByteArray::fromHex("0102030405"), true), QByteArray(5, '\0'));
    // An empty key is never usable.
    cipher.SetKey(TQxBinaryData(QByteArray()));
    // The refusal names 0 bits.
    EXPECT_QX_THROW_MSG(Cipher(cipher, "abc", true), EQxCipherError, "0 ist keine gültige Schlüssellänge.");
}

// Enciphering and deciphering share one key schedule: Expansions counts the schedules and stays at
// 1 across both directions, and ScheduleKey returns false while nothing is left to schedule.
TEST(TQxCipher, KeyIsScheduledOncePerKey)
{
    TXorCipher cipher;
    cipher.SetKey(QStringLiteral("000102030405060708090A0B0C0D0E0F"));
    const QByteArray plain("Franz jagt im komplett verwahrlosten Taxi");
    const QByteArray secret = Cipher(cipher, plain, true);
    EXPECT_NE(secret, plain);
    EXPECT_TRUE(cipher.SeenState.Contains(csEncipher));
    EXPECT_TRUE(cipher.State().IsEmpty());
    EXPECT_EQ(Cipher(cipher, secret, false), plain);
    EXPECT_TRUE(cipher.SeenState.Contains(csDecipher));
    // SeenState holds only the direction of the latest pass, csDecipher here.
    EXPECT_FALSE(cipher.SeenState.Contains(csEncipher));
    EXPECT_EQ(cipher.Expansions, 1);
    EXPECT_FALSE(cipher.ScheduleKey());
    // A changed key, or a new key size, is scheduled again before the next use.
    cipher.SetKey(QStringLiteral("FF"));
    Cipher(cipher, plain, true);
    EXPECT_EQ(cipher.Expansions, 2);
    // Setting the key size, even to the 128 it already is, forces another schedule, so the count
    // goes from 2 to 3.
    cipher.SetKeySize(128);
    Cipher(cipher, plain, true);
    EXPECT_EQ(cipher.Expansions, 3);
}

// With every key byte 0x5A, XORing each stored byte with 0x5A gives back the plain bytes, which
// with a null encoding equal the ANSI encoding of the text.
TEST(TQxCipher, TextFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("secret.bin"));
    TXorCipher cipher;
    cipher.SetKey(QStringLiteral("5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A"));
    const QString text = QStringLiteral("Grüße, 5 €");
    cipher.EncipherTextFile(fileName, text, nullptr, false);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray stored = file.readAll();
    for (char& c : stored)
        c = char(c ^ 0x5A);
    EXPECT_EQ(stored, TEncoding::ANSI()->Encode(text));
    EXPECT_EQ(cipher.DecipherTextFile(fileName, nullptr, false), text);
    // An encoding handed over with ownership is freed by the cipher (the sanitizer run
    // reports a leak otherwise).
    cipher.EncipherTextFile(fileName, text, TEncoding::UTF8()->Clone(), true);
    EXPECT_EQ(cipher.DecipherTextFile(fileName, TEncoding::UTF8()->Clone(), true), text);
    // A missing file raises EFOpenError instead of returning empty text.
    EXPECT_THROW(cipher.DecipherTextFile(dir.filePath(QStringLiteral("missing")), nullptr, false),
                 EFOpenError);
}

// The global CipherPool holds no XOR class, and neither the trivial name nor an empty name finds a
// class; a local pool finds the added class regardless of case, "XOR" and "xor" alike, and Create
// yields an instance of it.
TEST(TQxCipherPool, FindByName)
{
    for (const char* name : {"Xor", "< Unbekannt >", ""})
        EXPECT_EQ(CipherPool().FindByName(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(TQxCipher::TrivialName(), QStringLiteral("< Unbekannt >"));
    TQxCipherPool pool;
    pool.Add(TXorCipher::StaticClass());
    EXPECT_EQ(pool.FindByName(QStringLiteral("XOR")), TXorCipher::StaticClass());
    EXPECT_EQ(pool.FindByName(QStringLiteral("AES")), nullptr);
    auto cipher = pool.FindByName(QStringLiteral("xor"))->Create();
    ASSERT_TRUE(cipher);
    EXPECT_STREQ(cipher->ClassName(), "TXorCipher");
    EXPECT_EQ(TXorCipher::StaticClass()->SecurityState(), ssBroken);
}

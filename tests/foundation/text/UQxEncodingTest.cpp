// Encodings checked against fixtures written by Python's codecs (data/text/make_fixtures.py).
#include "UQxEncoding.h"
#include "TestSupport.h"
#include "UQxStringUtils.h"

#include <QBuffer>
#include <QFile>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Reads a fixture from the test data directory. A missing file records a failure, but the test
// goes on with whatever readAll returns, so the comparisons fail as well.
QByteArray Fixture(const QString& AName)
{
    QFile file(TestDataDir() + "/text/" + AName);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << AName.toStdString();
    return file.readAll();
}

QString Expected(const QString& AName)
{
    // Expected texts are stored as UTF-8.
    return QString::fromUtf8(Fixture(AName));
}

struct TEncodedFixture
{
    const char* file;
    TEncoding* encoding;
    // Number of byte-order-mark bytes at the start of the fixture. They are cut off before
    // comparing with Encode and checked separately against GetPreamble.
    int preamble;
};

std::vector<TEncodedFixture> SampleFixtures()
{
    // Every fixture holds the same sample text. Only the BOM-less UTF-8 file has preamble 0, so it
    // is the one whose GetPreamble is not checked.
    return {
        {"sample.utf8", TEncoding::UTF8(), 0},
        {"sample.utf8bom", TEncoding::UTF8(), 3},
        {"sample.utf16le", TEncoding::Unicode(), 2},
        {"sample.utf16be", TEncoding::BigEndianUnicode(), 2},
        {"sample.utf32le", TQxEncodingHelper::UTF32(), 4},
        {"sample.utf32be", TQxEncodingHelper::BigEndianUTF32(), 4},
    };
}

} // namespace

TEST(TEncoding, EncodesAndDecodesLikePython)
{
    const QString sample = Expected("sample.expected");
    for (const TEncodedFixture& f : SampleFixtures()) {
        const QByteArray bytes = Fixture(f.file);
        // Decode, Encode and both counts work on the body without the mark.
        const QByteArray body = bytes.mid(f.preamble);
        EXPECT_EQ(f.encoding->Decode(body), sample) << f.file;
        EXPECT_EQ(f.encoding->Encode(sample), body) << f.file;
        EXPECT_EQ(f.encoding->GetByteCount(sample), body.size()) << f.file;
        EXPECT_EQ(f.encoding->GetCharCount(body), sample.size()) << f.file;
        if (f.preamble > 0) {
            EXPECT_EQ(f.encoding->GetPreamble(), bytes.left(f.preamble)) << f.file;
        }

        // Fed in pieces of every size, the decoder gives the same text: a character
        // split between two pieces waits for the rest.
        for (int piece = 1; piece <= 5; ++piece) {
            QString text;
            QByteArray pending;
            // pending keeps the bytes DecodeChunk did not consume. With pieces of 1 byte, a
            // three-byte UTF-8 character is resent until its third byte arrives.
            for (qsizetype pos = 0; pos < body.size(); pos += piece) {
                const QByteArray data = pending + body.mid(pos, piece);
                // final is true only for the piece that reaches the end, so only then may an
                // incomplete character turn into a replacement.
                const bool final = pos + piece >= body.size();
                // DecodeChunk appends to text and returns how many input bytes it used.
                const qsizetype used = f.encoding->DecodeChunk(data, final, text);
                pending = data.mid(used);
            }
            EXPECT_EQ(text, sample) << f.file << " in pieces of " << piece;
        }
    }
}

TEST(TEncoding, ANSIIsWindows1252ByOurOwnTable)
{
    const QByteArray all = Fixture("ansi.bin");
    const QString expected = Expected("ansi.expected");
    TEncoding* ansi = TEncoding::ANSI();
    EXPECT_EQ(ansi->Decode(all), expected);
    EXPECT_EQ(ansi->Encode(expected), all);
    // The five unassigned bytes.
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(ansi->Decode(QByteArray(1, char(b))), QString(QChar(b))) << b;
    // Characters outside the code page become "?"; a surrogate pair is one character.
    EXPECT_EQ(ansi->Encode(u"a\u0080b\u03A9c\U0001F600d"), QByteArray("a?b?c?d"));
    // A pair outside the code page counts as one byte, matching the single "?" that Encode writes
    // for it.
    EXPECT_EQ(ansi->GetByteCount(u"\U0001F600"), 1);
    EXPECT_EQ(ansi->GetPreamble(), QByteArray());
    EXPECT_EQ(ansi->CodePage(), 1252);
    EXPECT_TRUE(ansi->IsSingleByte());
}

TEST(TEncoding, IllFormedUTF8BecomesReplacementCharacters)
{
    EXPECT_EQ(TEncoding::UTF8()->Decode(Fixture("invalid.utf8")), Expected("invalid.expected"));
    // A lone surrogate cannot be written in UTF-8.
    EXPECT_EQ(TEncoding::UTF8()->Encode(QString(QChar(0xD800)) + "x"), QByteArray("\xEF\xBF\xBDx"));

    // An incomplete sequence is held back until the last piece.
    QString text;
    // Not final: the two bytes of the unfinished three-byte sequence stay unused, so only 'a' is
    // taken and the result is 1.
    EXPECT_EQ(TEncoding::UTF8()->DecodeChunk(QByteArray("a\xE2\x82"), false, text), 1);
    EXPECT_EQ(text, "a");
    // Final: all three bytes are used and the unfinished sequence becomes U+FFFD. Text accumulates
    // across calls, which gives "aa".
    EXPECT_EQ(TEncoding::UTF8()->DecodeChunk(QByteArray("a\xE2\x82"), true, text), 3);
    EXPECT_EQ(text, QString("aa") + QChar(0xFFFD));
}

TEST(TEncoding, OffsetsPointAtTheFirstByteOfEachCharacter)
{
    QString text;
    QList<qint64> offsets;
    // The last argument is the stream offset of the first byte. Each UTF-16 unit gets the offset
    // of the first byte of its character.
    TEncoding::UTF8()->DecodeChunk(QByteArray("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z"), true, text, &offsets,
                                   10);
    EXPECT_EQ(text, QString::fromUtf8("aä€😀z"));
    // 'a' is at 10, 'ä' takes two bytes from 11, '€' three from 13, and the emoji four from 16 for
    // both units of its surrogate pair, so 'z' is at 20.
    EXPECT_EQ(offsets, (QList<qint64>{10, 11, 13, 16, 16, 20}));
}

TEST(TQxUTF32Encoding, UnitsAndCounts)
{
    TEncoding* le = TQxEncodingHelper::UTF32();
    TEncoding* be = TQxEncodingHelper::BigEndianUTF32();
    const QString text = QString::fromUtf8("A😀");
    // 'A' is one 4-byte unit, and the emoji, two UTF-16 units, is also one, giving 8 bytes.
    EXPECT_EQ(le->GetByteCount(text), 8); // the pair counts once
    EXPECT_EQ(le->Encode(text), QByteArray("A\0\0\0\x00\xF6\x01\x00", 8));
    EXPECT_EQ(be->Encode(text), QByteArray("\0\0\0A\x00\x01\xF6\x00", 8));
    // The character count is in UTF-16 units, so these 8 bytes give 3: one for 'A' and two for the
    // pair.
    EXPECT_EQ(le->GetCharCount(QByteArray("A\0\0\0\x00\xF6\x01\x00", 8)), 3);
    // The worst case is 4 bytes per character. 13 bytes hold at most 13 / 4 = 3 whole units.
    EXPECT_EQ(le->GetMaxByteCount(3), 12);
    EXPECT_EQ(le->GetMaxCharCount(13), 3);
    EXPECT_EQ(le->CodePage(), 0);
    EXPECT_EQ(le->EncodingName(), "");

    // Capacities limit what is written, not what is reported.
    char small[4] = {};
    // The full size, 8, is returned although only the 4 bytes that fit are written.
    EXPECT_EQ(le->GetBytes(text, small, 4), 8);
    EXPECT_EQ(QByteArray(small, 4), QByteArray("A\0\0\0", 4));
    QChar chars[2];
    // The bytes need 3 units but only 2 fit. The call returns 2, and the first unit is 'A'.
    EXPECT_EQ(le->GetChars(QByteArray("A\0\0\0\x00\xF6\x01\x00", 8), chars, 2), 2);
    EXPECT_EQ(chars[0], QChar('A'));

    // Trailing bytes of an incomplete unit give no character; values beyond U+10FFFF
    // are no characters.
    EXPECT_EQ(le->Decode(QByteArray("A\0\0\0B\0", 6)), "A");
    // Read little-endian these bytes are 0x110000, one past U+10FFFF, so the result is U+FFFD.
    EXPECT_EQ(le->Decode(QByteArray("\0\0\x11\0", 4)), QString(QChar(0xFFFD)));

    // Clone returns an owned copy that encodes like the original but is not one of the shared
    // standard instances. The unique_ptr deletes it.
    std::unique_ptr<TEncoding> clone(be->Clone());
    EXPECT_EQ(clone->Encode(u"A"), QByteArray("\0\0\0A", 4));
    EXPECT_FALSE(TEncoding::IsStandardEncoding(clone.get()));
    EXPECT_TRUE(TEncoding::IsStandardEncoding(be));
}

TEST(TQxEncodingHelper, DetectsTheByteOrderMark)
{
    struct Case
    {
        QByteArray buffer;
        TEncoding* expected;
        int preamble;
    };
    // FF FE 00 00 is taken as UTF-32 LE, not as UTF-16 LE followed by a zero character. FF FE
    // alone is UTF-16, and an incomplete UTF-8 mark counts as no mark.
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBFx"), TEncoding::UTF8(), 3},
        {QByteArray("\xFF\xFE\x00\x00", 4), TQxEncodingHelper::UTF32(), 4},
        {QByteArray("\x00\x00\xFE\xFF", 4), TQxEncodingHelper::BigEndianUTF32(), 4},
        {QByteArray("\xFF\xFEx\x00", 4), TEncoding::Unicode(), 2},
        {QByteArray("\xFF\xFE", 2), TEncoding::Unicode(), 2},
        {QByteArray("\xFE\xFF\x00x", 4), TEncoding::BigEndianUnicode(), 2},
        {QByteArray("\xEF\xBB"), TEncoding::ANSI(), 0},
        {QByteArray(), TEncoding::ANSI(), 0},
    };
    for (const Case& c : cases) {
        TEncoding* encoding = nullptr;
        // The result is the length of the mark to skip. With the default flag set, a buffer
        // without a mark gets ANSI, as the last two cases show.
        EXPECT_EQ(TQxEncodingHelper::GetBufferEncoding(c.buffer, encoding, true), c.preamble)
            << c.buffer.toHex().data();
        EXPECT_EQ(encoding, c.expected) << c.buffer.toHex().data();
    }
    // Without default nothing is chosen; a given encoding only reports its own mark.
    TEncoding* none = nullptr;
    EXPECT_EQ(TQxEncodingHelper::GetBufferEncoding("abc", none, false), 0);
    EXPECT_EQ(none, nullptr);
    TEncoding* given = TEncoding::Unicode();
    // A preset encoding is kept, and only its own mark is counted. The UTF-8 mark is not UTF-16's,
    // so the result is 0 and Unicode stays.
    EXPECT_EQ(TQxEncodingHelper::GetBufferEncoding(QByteArray("\xEF\xBB\xBF"), given, true), 0);
    EXPECT_EQ(given, TEncoding::Unicode());

    // An empty preamble is contained in any buffer. A buffer shorter than the preamble does not
    // contain it.
    EXPECT_TRUE(TQxEncodingHelper::ContainsPreamble("abc", ""));
    EXPECT_FALSE(TQxEncodingHelper::ContainsPreamble("\xFF", "\xFF\xFE"));

    QList<std::pair<QString, TEncoding*>> list;
    TQxEncodingHelper::GetUnicodeEncodings(list);
    // Six entries, the first being the automatic choice, which has no encoding.
    ASSERT_EQ(list.size(), 6);
    EXPECT_EQ(list[0].first, "Automatisch");
    EXPECT_EQ(list[0].second, nullptr);
    EXPECT_EQ(list[4].first, "UTF-32 (Little-Endian)");
    EXPECT_EQ(list[4].second, TQxEncodingHelper::UTF32());
}

TEST(TQxEncodingHelper, ConcurrentFirstUseGivesOneInstance)
{
    // Dropping the cached encodings makes the threads below race to create the first instance.
    TQxEncodingHelper::FreeEncodings();
    std::atomic<bool> go{false};
    std::vector<TEncoding*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            // The threads spin until go is set, so their first calls start as close together as
            // possible.
            while (!go)
                std::this_thread::yield();
            seen[i] = TQxEncodingHelper::BigEndianUTF32();
        });
    }
    go = true;
    for (std::thread& t : threads)
        t.join();
    // All eight threads must see one pointer, and a later call must return the same one.
    for (TEncoding* e : seen)
        EXPECT_EQ(e, seen[0]);
    EXPECT_EQ(TQxEncodingHelper::BigEndianUTF32(), seen[0]);
}

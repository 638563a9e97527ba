/*
 * Tests the text accessor and the free text functions against fixture files, in-memory buffers and
 * temporary files. Most accessor tests open a QBuffer through Stream and hand it to a
 * TQxStringAccessor declared after it, so the buffer outlives the accessor. That order matters
 * because the destructor may still write pending text. Each test reads back through the accessor,
 * the buffer's bytes or LoadString. It also checks the encoding and preamble the accessor detected
 * or wrote, its bookmarks as byte offsets, and how it handles split surrogate pairs and incomplete
 * code units.
 */
#include "UQxStringUtils.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace {

QByteArray Fixture(const QString& AName)
{
    // Fixtures live under the test data directory's text folder; a missing one is reported without
    // ending the test, which then goes on with whatever readAll returns.
    QFile file(TestDataDir() + "/text/" + AName);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << AName.toStdString();
    return file.readAll();
}

// A buffer that owns its bytes and is open for reading and writing.
std::unique_ptr<QBuffer> Stream(const QByteArray& ABytes = QByteArray())
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(ABytes);
    // Opened for reading and writing so the same buffer serves tests that read fixtures and tests
    // that write through the accessor.
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

// Each fixture holds the same text as sample.expected with a byte-order mark, which is how the
// accessor and LoadString pick the encoding in the tests that loop over them.
const char* const kSamples[] = {"sample.utf8bom", "sample.utf16le", "sample.utf16be", "sample.utf32le",
                                "sample.utf32be"};

} // namespace

// ---------------------------------------------------------------------------------------
// Text accessor

TEST(TQxStringAccessor, ReadsEveryEncodingAcrossRefills)
{
    const QString sample = QString::fromUtf8(Fixture("sample.expected"));
    for (const char* name : kSamples) {
        // Sizes 1, 2 and 3 are smaller than a UTF-32 unit, so a character's bytes are split over
        // several refills; 1024 holds the whole fixture.
        for (int bufferSize : {1, 2, 3, 7, 1024}) {
            auto stream = Stream(Fixture(name));
            TQxStringAccessor accessor(stream.get(), false);
            accessor.SetBufferSize(bufferSize);
            // Character by character, every character split across refills.
            QString text;
            QChar c;
            while (accessor.TryReadChar(c))
                text.append(c);
            EXPECT_EQ(text, sample) << name << " buffer " << bufferSize;
            EXPECT_TRUE(accessor.Eof());
            // Called after Eof, ReadAll still returns the whole text, so it does not depend on the
            // current position.
            EXPECT_EQ(accessor.ReadAll(), sample) << name;
        }
    }
}

TEST(TQxStringAccessor, ReadsLinesOfEveryKind)
{
    for (const char* name : kSamples) {
        auto stream = Stream(Fixture(name));
        TQxStringAccessor accessor(stream.get(), false);
        accessor.SetBufferSize(1);
        QStringList lines;
        while (!accessor.Eof())
            lines << accessor.ReadLine();
        // The regex lists CRLF first so that CR followed by LF counts as one line break rather
        // than two.
        EXPECT_EQ(lines,
                  QString::fromUtf8(Fixture("sample.expected")).split(QRegularExpression("\r\n|\r|\n")))
            << name;
        EXPECT_EQ(accessor.BufferSize(), 1); // restored after each line
    }

    auto stream = Stream("a\r\nb\rc\n");
    TQxStringAccessor accessor(stream.get(), false, TEncoding::UTF8());
    EXPECT_EQ(accessor.ReadLine(), "a");
    EXPECT_EQ(accessor.ReadLine(), "b");
    EXPECT_EQ(accessor.ReadLine(), "c");
    // Without true, Eof judges the logical position: after the last "\n" nothing is left, and a
    // further ReadLine yields an empty string.
    EXPECT_TRUE(accessor.Eof(false));
    EXPECT_EQ(accessor.ReadLine(), "");
}

TEST(TQxStringAccessor, DetectsEncodingAndPreamble)
{
    struct Case
    {
        QByteArray bytes;
        TEncoding* encoding;
        int preamble;
        QString text;
    };
    // The literals with embedded NUL bytes take an explicit length, because a plain char literal
    // would end at the first NUL; the 4-byte UTF-32LE mark starts like the 2-byte UTF-16LE mark
    // and must win over it.
    const Case cases[] = {
        {QByteArray("\xFF\xFE\x00\x00"
                    "A\0\0\0",
                    8),
         TQxEncodingHelper::UTF32(), 4, "A"},
        {QByteArray("\xFF\xFE"
                    "A\0",
                    4),
         TEncoding::Unicode(), 2, "A"},
        {QByteArray("\xEF\xBB\xBF\xC3\xA4"), TEncoding::UTF8(), 3, QString::fromUtf8("ä")},
        {QByteArray("\xE4"), TEncoding::ANSI(), 0, QString::fromUtf8("ä")},
    };
    for (const Case& c : cases) {
        auto stream = Stream(c.bytes);
        TQxStringAccessor accessor(stream.get(), false);
        EXPECT_EQ(accessor.Encoding(), c.encoding);
        EXPECT_EQ(accessor.PreambleSize(), c.preamble);
        EXPECT_TRUE(accessor.Bof());
        EXPECT_EQ(accessor.ReadUntilEnd(), c.text);
    }

    // An empty stream without encoding: ANSI, nothing written.
    auto empty = Stream();
    {
        TQxStringAccessor accessor(empty.get(), false);
        EXPECT_EQ(accessor.Encoding(), TEncoding::ANSI());
        EXPECT_EQ(empty->size(), 0);
    }
    // With UTF-8 and the preamble: EF BB BF first; without the preamble nothing.
    auto utf8 = Stream();
    {
        // The last argument asks for the preamble, so the 3 bytes are reported at once and written
        // ahead of the first text.
        TQxStringAccessor accessor(utf8.get(), false, TEncoding::UTF8(), false, true);
        EXPECT_EQ(accessor.PreambleSize(), 3);
        accessor.Write("x");
    }
    EXPECT_EQ(utf8->data(), QByteArray("\xEF\xBB\xBFx"));
    auto plain = Stream();
    {
        TQxStringAccessor accessor(plain.get(), false, TEncoding::UTF8(), false, false);
        accessor.Write("x");
    }
    EXPECT_EQ(plain->data(), QByteArray("x"));
}

TEST(TQxStringAccessor, BookmarksAreByteOffsetsOfTheLogicalPosition)
{
    auto stream = Stream("abcdef");
    TQxStringAccessor accessor(stream.get(), false, TEncoding::UTF8(), false, false);
    EXPECT_EQ(accessor.Read(3), "abc");
    // The accessor has buffered all 6 bytes, but GetBookmark reports 3, the byte offset of the
    // next character still to be read.
    EXPECT_EQ(stream->pos(), 6); // read ahead
    EXPECT_EQ(accessor.GetBookmark(), 3);
    accessor.GoToBookmark(3);
    EXPECT_EQ(accessor.Read(1), "d");

    // Every character of every encoding can be returned to through its bookmark.
    for (const char* name : kSamples) {
        auto s = Stream(Fixture(name));
        TQxStringAccessor a(s.get(), false);
        a.SetBufferSize(5);
        QList<std::pair<TQxStringBookmark, QChar>> marks;
        QChar c;
        for (;;) {
            const TQxStringBookmark mark = a.GetBookmark();
            if (!a.TryReadChar(c))
                break;
            // A bookmark taken between the two halves of a surrogate pair is not kept, because
            // reading from there cannot give a whole character.
            if (!c.isLowSurrogate())
                marks.append({mark, c});
        }
        // Going back in reverse order, with a 5-byte buffer, makes each GoToBookmark seek
        // backwards to bytes outside the current buffer.
        for (auto it = marks.crbegin(); it != marks.crend(); ++it) {
            a.GoToBookmark(it->first);
            ASSERT_TRUE(a.TryReadChar(c)) << name;
            EXPECT_EQ(c, it->second) << name << " at " << it->first;
        }
    }

    // Writing: the position plus the bytes of the pending text.
    auto out = Stream();
    TQxStringAccessor writer(out.get(), false, TQxEncodingHelper::UTF32(), false, true);
    writer.Write("ab");
    EXPECT_EQ(out->size(), 4);
    // The 4-byte UTF-32 preamble is in the stream already, while "ab" still waits in the write
    // buffer: 4 + 2 × 4 = 12.
    EXPECT_EQ(writer.GetBookmark(), 12);
}

TEST(TQxStringAccessor, WritingAfterReadingContinuesAtTheLogicalPosition)
{
    auto stream = Stream("0123456789");
    TQxStringAccessor accessor(stream.get(), false, TEncoding::UTF8(), false, false);
    EXPECT_EQ(accessor.Read(2), "01");
    accessor.Write("ab");
    accessor.FlushWriteBuffer();
    // The stream had been read ahead to byte 10, but the write goes to the logical position 2 and
    // overwrites "23"; the next read resumes at byte 4.
    EXPECT_EQ(stream->data(), QByteArray("01ab456789"));
    EXPECT_EQ(accessor.Read(2), "45");
}

TEST(TQxStringAccessor, WriteBufferFlushesAtItsSize)
{
    auto stream = Stream();
    // Held in a unique_ptr so reset can run the destructor while the buffer is still alive and
    // inspectable.
    auto accessor = std::make_unique<TQxStringAccessor>(stream.get(), false, TEncoding::UTF8(), false, false);
    accessor->Write(QString(1023, 'x'));
    // 1023 characters stay pending; the 1024th reaches the buffer size and flushes all 1024 bytes
    // at once.
    EXPECT_EQ(stream->size(), 0);
    accessor->Write("y");
    EXPECT_EQ(stream->size(), 1024);

    // A surrogate pair split at the flush is written whole with the next text.
    accessor->Clear(false);
    accessor->SetBufferSize(4);
    accessor->Write(QString("abc") + QChar(0xD83D));
    // Four units reach the buffer size of 4, but only "abc" is flushed; the high surrogate waits
    // for its low half.
    EXPECT_EQ(stream->data(), QByteArray("abc"));
    accessor->Write(QString(QChar(0xDE00)) + "d");
    // WriteLn ends the line with CRLF, as the expected bytes show.
    accessor->WriteLn("e");
    accessor.reset(); // the destructor writes what is pending
    EXPECT_EQ(stream->data(), QByteArray("abc\xF0\x9F\x98\x80"
                                         "de\r\n"));
}

TEST(TQxStringAccessor, ErrorsForMissingCharacters)
{
    auto stream = Stream("abcd");
    TQxStringAccessor accessor(stream.get(), false, TEncoding::UTF8(), false, false);
    EXPECT_QX_THROW_MSG(accessor.ReadBuffer(10), EQxStringAccessorError,
                        "Es sind nur 4 anstatt der geforderten 10 Zeichen enthalten.");
    // Rewinds to the start before reading again, so the 4 characters are read from the beginning.
    accessor.SeekToBeginning();
    EXPECT_EQ(accessor.ReadBuffer(4), "abcd");
    // Read(0) returns an empty string without raising an error.
    EXPECT_EQ(accessor.Read(0), "");
}

// The 1 to 3 bytes of an incomplete unit at the end of UTF-16 or UTF-32 text: every whole
// character before them is delivered, and the tail gives what loading the same bytes as a
// string gives, however the reads are cut.
TEST(TQxStringAccessor, IncompleteTrailingUnit)
{
    struct TEncodingCase
    {
        const char* name;
        TEncoding* encoding;
        int width;
    };
    const TEncodingCase encodings[] = {{"UTF-16LE", TEncoding::Unicode(), 2},
                                       {"UTF-16BE", TEncoding::BigEndianUnicode(), 2},
                                       {"UTF-32LE", TQxEncodingHelper::UTF32(), 4},
                                       {"UTF-32BE", TQxEncodingHelper::BigEndianUTF32(), 4}};
    for (const TEncodingCase& e : encodings) {
        for (const QString& text : {QString::fromUtf8("a😀bc"), QString()}) {
            const QByteArray whole = e.encoding->GetPreamble() + e.encoding->Encode(text);
            // Tails of 1 up to width − 1 bytes of 0x7F leave an incomplete last unit; a whole unit
            // would be a character in its own right.
            for (int tail = 1; tail < e.width; ++tail) {
                const QByteArray bytes = whole + QByteArray(tail, '\x7F');
                QBuffer source;
                source.setData(bytes);
                source.open(QIODevice::ReadOnly);
                // LoadString on the same bytes is the reference the chunked reads must match,
                // whatever it makes of the tail.
                const QString loaded = QxStringUtils::LoadString(&source);
                EXPECT_TRUE(loaded.startsWith(text)) << e.name;
                for (int bufferSize : {1, 2, 3, 1024}) {
                    // A chunk of -1 is read alongside the fixed chunk sizes 1, 2 and 3.
                    for (int chunk : {1, 2, 3, -1}) {
                        const std::string label =
                            std::string(e.name) + " text " + std::to_string(text.size()) + " tail " +
                            std::to_string(tail) + " buffer " + std::to_string(bufferSize) + " chunk " +
                            std::to_string(chunk);
                        auto stream = Stream(bytes);
                        TQxStringAccessor accessor(stream.get(), false);
                        accessor.SetBufferSize(bufferSize);
                        QString read;
                        try {
                            // The bound of 20 reads stops the loop if Eof never becomes true, so a
                            // hang shows as a failed comparison instead.
                            for (int i = 0; i < 20 && !accessor.Eof(); ++i)
                                read += accessor.Read(chunk);
                        } catch (const EQxException& x) {
                            ADD_FAILURE() << label << ": " << x.Message().toStdString();
                        }
                        EXPECT_EQ(read, loaded) << label;
                        EXPECT_TRUE(accessor.Eof()) << label;
                    }
                }
            }
        }
    }
}

TEST(TQxStringAccessor, PositionsAndClear)
{
    auto stream = Stream(QByteArray("\xEF\xBB\xBF"
                                    "abc"));
    TQxStringAccessor accessor(stream.get(), false);
    // Bof holds right after the 3-byte UTF-8 preamble, so the beginning is the first character,
    // not byte 0.
    EXPECT_TRUE(accessor.Bof());
    EXPECT_FALSE(accessor.Eof());
    accessor.SeekToEnd();
    EXPECT_TRUE(accessor.Eof());
    EXPECT_FALSE(accessor.Bof());
    accessor.SeekToBeginning();
    EXPECT_EQ(accessor.Read(1), "a");
    EXPECT_FALSE(accessor.Eof());
    // Eof(true) asks about the underlying stream, which was read to its end when the buffer was
    // filled; Eof() asks about the logical position.
    EXPECT_TRUE(accessor.Eof(true)); // the stream itself was read to its end
    // Clear(true) empties the text but keeps the preamble; Clear(false) removes the preamble too,
    // and PreambleSize drops to 0.
    accessor.Clear(true);
    EXPECT_EQ(stream->data(), QByteArray("\xEF\xBB\xBF"));
    accessor.Write("z");
    accessor.Clear(false);
    EXPECT_EQ(accessor.PreambleSize(), 0);
    EXPECT_EQ(stream->data(), QByteArray());
}

TEST(TQxStringAccessor, Files)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString name = temp.path() + "/out.txt";
    {
        TQxStringAccessor writer(name, saCreate, TEncoding::Unicode());
        writer.WriteLn(QString::fromUtf8("Zeile ä"));
        writer.Close();
    }
    // Appending keeps the existing text and its encoding.
    {
        // saWrite appends to an existing file and takes its encoding from the file's byte-order
        // mark rather than from an argument.
        TQxStringAccessor appender(name, saWrite);
        EXPECT_EQ(appender.Encoding(), TEncoding::Unicode());
        appender.Write("mehr");
        appender.Close();
    }
    {
        TQxStringAccessor reader(name, saRead);
        EXPECT_EQ(reader.ReadLine(), QString::fromUtf8("Zeile ä"));
        EXPECT_EQ(reader.ReadLine(), "mehr");
    }
    // A created file is replaced when the accessor is closed, or else destroyed normally.
    {
        TQxStringAccessor created(name, saCreate, TEncoding::UTF8());
        created.Write("neu");
        // While the creating accessor is still open, the file on disk still holds the old text.
        EXPECT_EQ(QxStringUtils::LoadString(name), QString::fromUtf8("Zeile ä\r\nmehr"));
    }
    EXPECT_EQ(QxStringUtils::LoadString(name), "neu");
    // An accessor ended by an exception leaves the old file as it was.
    try {
        TQxStringAccessor abandoned(name, saCreate, TEncoding::UTF8());
        abandoned.Write("halb");
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(QxStringUtils::LoadString(name), "neu");
    // Hidden files are listed too, so a temporary file left beside the target would show up here.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});

    // Reading and appending need an existing file (EFOpenError); creating fails with EFCreateError
    // when the directory does not exist.
    EXPECT_THROW(TQxStringAccessor(temp.path() + "/missing.txt", saRead), EFOpenError);
    EXPECT_THROW(TQxStringAccessor(temp.path() + "/missing.txt", saWrite), EFOpenError);
    EXPECT_THROW(TQxStringAccessor(temp.path() + "/no/such/dir/x.txt", saCreate), EFCreateError);
}

// A created file can be read back before it replaces the old one, which keeps its
// permissions.
TEST(TQxStringAccessor, CreatedFileReadsBack)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString name = temp.path() + "/list.csv";
    {
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
    // Old file with mode 0640, so the test can check that replacing it keeps these permission
    // bits.
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    TQxStringAccessor accessor(name, saCreate, TEncoding::Unicode());
    accessor.WriteLn(QString::fromUtf8("eins;zwei"));
    accessor.Write(QString::fromUtf8("drei ä"));
    EXPECT_EQ(accessor.ReadAll(), QString::fromUtf8("eins;zwei\r\ndrei ä"));
    // Bookmarks are byte offsets, so the UTF-16 preamble size (2) is the offset of the first
    // character.
    accessor.GoToBookmark(accessor.PreambleSize());
    EXPECT_EQ(accessor.ReadLine(), "eins;zwei");
    accessor.SeekToEnd();
    accessor.Write("!");
    // Before Close, the file on disk still has its old content, even though the accessor reads
    // back what was written.
    EXPECT_EQ(QxStringUtils::LoadString(name), "alt");
    accessor.Close();
    EXPECT_EQ(QxStringUtils::LoadString(name), QString::fromUtf8("eins;zwei\r\ndrei ä!"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    // Masking with 07777 keeps only the permission, setuid, setgid and sticky bits of st_mode,
    // leaving out the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.csv"});
}

// ---------------------------------------------------------------------------------------
// Loading and saving whole texts

TEST(QxStringUtils, LoadAndSaveString)
{
    const QString sample = QString::fromUtf8(Fixture("sample.expected"));
    for (const char* name : kSamples) {
        auto stream = Stream(Fixture(name));
        EXPECT_EQ(QxStringUtils::LoadString(stream.get()), sample) << name;
    }
    // Without a byte-order mark the text is ANSI unless told otherwise.
    auto plain = Stream(Fixture("sample.utf8"));
    // A fixture without a byte-order mark needs the encoding passed in; otherwise it would be read
    // as ANSI.
    EXPECT_EQ(QxStringUtils::LoadString(plain.get(), TEncoding::UTF8()), sample);
    auto ansi = Stream(Fixture("ansi.bin"));
    EXPECT_EQ(QxStringUtils::LoadString(ansi.get()), QString::fromUtf8(Fixture("ansi.expected")));

    // Saving writes the preamble of the encoding, so the fixtures come out again.
    for (auto [name, encoding] : {std::pair{"sample.utf8bom", TEncoding::UTF8()},
                                  std::pair{"sample.utf16be", TEncoding::BigEndianUnicode()},
                                  std::pair{"sample.utf32le", TQxEncodingHelper::UTF32()}}) {
        auto out = Stream();
        QxStringUtils::SaveString(sample, out.get(), encoding);
        EXPECT_EQ(out->data(), Fixture(name)) << name;
    }

    QTemporaryDir temp;
    const QString file = temp.path() + "/s.txt";
    // No encoding is given, so the file is written as ANSI, one byte per character.
    QxStringUtils::SaveString(QString::fromUtf8("Grüße"), file);
    EXPECT_EQ(QxStringUtils::LoadString(file), QString::fromUtf8("Grüße"));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The literal is split after \xDF because a hex escape would otherwise also swallow the
    // following "e".
    EXPECT_EQ(raw.readAll(), QByteArray("Gr\xFC\xDF"
                                        "e"));
    EXPECT_THROW(QxStringUtils::LoadString(temp.path() + "/missing.txt"), EFOpenError);
}

// ---------------------------------------------------------------------------------------
// Text functions

TEST(QxStringUtils, UTF16AndUTF32)
{
    const QString emoji = QString::fromUtf8("😀");
    // UTF16Length counts a surrogate pair as one character; a lone high surrogate also counts as
    // 1.
    EXPECT_EQ(QxStringUtils::UTF16Length(emoji), 1);
    EXPECT_EQ(QxStringUtils::SurrogatePairCount("a" + emoji + "b" + emoji), 2);
    // A low surrogate before a high one is no pair.
    EXPECT_EQ(QxStringUtils::SurrogatePairCount(QString(QChar(0xDC00)) + QChar(0xD800)), 0);
    EXPECT_EQ(QxStringUtils::UTF16Length(QString(QChar(0xD800))), 1);

    const QChar units[] = {QChar('a'), QChar(0), QChar('b')};
    EXPECT_EQ(QxStringUtils::PCharToString(units, 3), QString("a") + QChar(0) + "b");
    QChar dest[4] = {QChar('x'), QChar('x'), QChar('x'), QChar('x')};
    // Returns the 2 characters copied and writes a terminating zero after them, overwriting the
    // third 'x'.
    EXPECT_EQ(QxStringUtils::StringToWideCharArray("ab", dest), 2);
    EXPECT_EQ(dest[2], QChar(0));

    const UCS4String ucs4 = QxStringUtils::StringToUTF32("A" + emoji);
    // StringToUTF32 joins the surrogate pair into one code point and appends a terminating 0.
    EXPECT_EQ(ucs4, (UCS4String{0x41, 0x1F600, 0}));
    // Code points above U+FFFF are split into surrogate pairs; U+10FFFF, the highest, becomes DBFF
    // DFFF.
    EXPECT_EQ(QxStringUtils::UTF32ToString({0x41, 0x1F600, 0x10FFFF}),
              "A" + emoji + QString(QChar(0xDBFF)) + QChar(0xDFFF));
}

TEST(QxStringUtils, Extract)
{
    QString value = "Hello World";
    // The position is 1-based: in "Hello World", index 7 is 'W', so "Wor" is taken out and "Hello
    // ld" remains.
    EXPECT_EQ(QxStringUtils::Extract(value, 7, 3), "Wor");
    EXPECT_EQ(value, "Hello ld");
    EXPECT_EQ(QxStringUtils::Extract(value, 2), "He");
    EXPECT_EQ(value, "llo ld");
    // A start past the end returns nothing and leaves the value unchanged.
    EXPECT_EQ(QxStringUtils::Extract(value, 20, 2), "");
    EXPECT_EQ(value, "llo ld");

    QString coord = "48.1, 11.5, x";
    // With a separator, the text before it is returned and the text up to and including the
    // separator is removed; without one, the whole rest is returned and the value left empty.
    EXPECT_EQ(QxStringUtils::Extract(coord, ", "), "48.1");
    EXPECT_EQ(coord, "11.5, x");
    EXPECT_EQ(QxStringUtils::Extract(coord, ";"), "11.5, x");
    EXPECT_EQ(coord, "");
}

TEST(QxStringUtils, MatchWildCardMask)
{
    struct Case
    {
        const char* text;
        const char* mask;
        bool caseSensitive;
        bool expected;
    };
    const Case cases[] = {
        {"Report.TXT", "*.txt", false, true},
        {"Report.TXT", "*.txt", true, false},
        {"abc", "a?c", true, true},
        {"abxc", "a*?c", true, true},
        {"ab", "a**b", true, true},
        {"abc", "abc*", true, true}, // a trailing asterisk matches an empty rest
        {"abc", "ab", true, false},
        {"ab", "abc", true, false},
        {"aXbXc", "a*c", true, true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", true, false},
        {"mississippi", "m*iss*ppi", true, true},
        {"", "*", true, true},
        {"", "?", true, false},
        {"ÄBC", "äbc", false, false}, // only ASCII letters ignore case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QxStringUtils::MatchWildCardMask(QString::fromUtf8(c.text), QString::fromUtf8(c.mask),
                                                   c.caseSensitive),
                  c.expected)
            << c.text << " ~ " << c.mask;
    }
}

TEST(QxStringUtils, WildCardReplace)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        TReplaceFlags flags;
        const char* expected;
    };
    const Case cases[] = {
        {"x<a>y<b>z", "<*>", "#", rfReplaceAll, "x#y#z"},
        {"x<a>y<b>z", "<*>", "#", {}, "x#y<b>z"},
        {"x<>y", "<*>", "#", rfReplaceAll, "x#y"},
        {"xAbCy", "a*c", "#", rfIgnoreCase, "x#y"},
        {"xAbCy", "a*c", "#", {}, "xAbCy"},
        {"a<b", "<*", "#", rfReplaceAll, "a<b"}, // nothing after the asterisk
        {"[a*b]", "[*]", "#", {}, "#"},          // later asterisks are plain
        {"x[a*]]b", "[*]]", "#", {}, "x#b"},
        {"aXaXa", "x", "-", rfReplaceAll | rfIgnoreCase, "a-a-a"},
        {"aXaXa", "X", "-", {}, "a-aXa"},
        {"abc", "", "-", rfReplaceAll, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QxStringUtils::WildCardReplace(c.text, c.pattern, c.replacement, c.flags), c.expected)
            << c.text << " / " << c.pattern;
    }
}

TEST(QxStringUtils, NumberPositions)
{
    // Positions are 1-based, and 0 means none was found: the "1" in "abc12" is at position 4.
    EXPECT_EQ(QxStringUtils::PosOfFirstNumber("abc12"), 4);
    EXPECT_EQ(QxStringUtils::PosOfFirstNumber("abc"), 0);
    // "½" counts as a number although it is not an ASCII digit, so the result is 2.
    EXPECT_EQ(QxStringUtils::PosOfFirstNumber(QString::fromUtf8("x½")), 2); // other numbers count
    EXPECT_EQ(QxStringUtils::PosOfFirstNonNumber("12a"), 3);
    EXPECT_EQ(QxStringUtils::PosOfFirstNonNumber("123"), 0);
}

TEST(QxStringUtils, NaturalCompareText)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"Item9", "item10", -1},
        {"a10", "b2", -1},
        {"device 2", "device 10", -1},
        {"device 1 A", "device 1 B", 0}, // only the first number takes part
        {"1a", "x", -1},                 // first digits at different places: whole texts
        {"abc", "ABC", 0},
        {"a_", "aa", 1},            // ASCII letters compare as capitals
        {"x99999999999", "x1", -1}, // too long for a 32-bit integer: 0
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        const int result = QxStringUtils::NaturalCompareText(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " <> " << c.b;
    }
}

TEST(QxStringUtils, IndexTextStart)
{
    const QStringList list = {"de", "en-us", "EN"};
    // The first list entry that starts the text wins, ignoring case: "en-us" at index 1 comes
    // before "EN" at index 2.
    EXPECT_EQ(QxStringUtils::IndexTextStart("en-US-x", list), 1);
    EXPECT_EQ(QxStringUtils::IndexTextStart("english", list), 2);
    EXPECT_EQ(QxStringUtils::IndexTextStart("fr", list), -1);
    // Case is ignored for non-ASCII letters here too, unlike in MatchWildCardMask.
    EXPECT_EQ(QxStringUtils::IndexTextStart("Ärger", {"är"}), 0);
}

TEST(QxStringUtils, ExcerptKeepsShortTextsAndNeverCutsASurrogatePair)
{
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // U+1D11E, two units
    struct Case
    {
        QString text;
        // The maximum counts UTF-16 units, so the clef takes two of them.
        qsizetype max;
        QString expected;
    };
    const Case cases[] = {
        {"kurz", 4, "kurz"},
        {"", 0, ""},
        {"länger", 3, "län…"},
        {"ab" + clef + "cd", 3, "ab…"},
        {"ab" + clef + "cd", 4, "ab" + clef + "…"},
        {"abc", 0, "…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxStringUtils::Excerpt(c.text, c.max), c.expected) << c.text.toStdString() << " " << c.max;
}

TEST(QxStringUtils, LevenshteinDistance)
{
    struct Case
    {
        const char* a;
        const char* b;
        TQxLevenshteinOptions options;
        int expected;
    };
    const Case cases[] = {
        {"flaw", "lawn", {}, 2},
        {"ab", "ba", {}, 2},
        {"ab", "ba", loUseDamerau, 1},
        {"aba", "bab", loUseDamerau, 2}, // optimal string alignment, not 1
        {"ca", "abc", loUseDamerau, 3},  // no edit of a transposed pair
        {"", "abc", {}, 3},
        {"abc", "", loPercentResult, 100},
        {"abc", "abd", loPercentResult, 33},
        {"ABC", "abc", {}, 0},
        {"ABC", "abc", loCaseSensitive, 3},
        {"kitten", "sitting", {}, 3},
        {"", "", loPercentResult, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxStringUtils::LevenshteinDistance(c.a, c.b, c.options), c.expected) << c.a << " / " << c.b;
}

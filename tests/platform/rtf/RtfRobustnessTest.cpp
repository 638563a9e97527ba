// The RTF reader on broken and hostile input: it reads as far as the input goes, keeps
// its limits and never crashes or hangs.
#include "RtfTestSupport.h"
#include "URtfReader.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Number of pictures in the document.
int ImageCount(const QTextDocument& ADocument)
{
    // Each image sits in the document as one character, but neighbouring image characters with the
    // same format can share a fragment, so the fragment length is added rather than one per
    // fragment.
    int count = 0;
    for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                count += int(it.fragment().length());
        }
    }
    return count;
}

// Builds one PNG chunk: a 4-byte big-endian length of AData only, then the type and data, then a
// CRC-32 over type plus data. For example, an empty IEND chunk gets the length bytes 00 00 00 00.
QByteArray PngChunk(const char* AType, const QByteArray& AData)
{
    QByteArray chunk;
    const quint32 length = quint32(AData.size());
    // Most significant byte first; char() keeps only the low 8 bits of each shift, so a length of
    // 13 becomes 00 00 00 0D.
    chunk.append(char(length >> 24))
        .append(char(length >> 16))
        .append(char(length >> 8))
        .append(char(length));
    const QByteArray body = QByteArray(AType) + AData;
    chunk.append(body);
    // zlib's crc32 is seeded with 0 and covers the body but not the length bytes. A decoder that
    // checks the CRC then accepts the chunk, so only the claimed size decides what happens.
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

// A PNG whose header claims AWidth x AHeight pixels; its image data is a stub.
QByteArray PngWithHeader(quint32 AWidth, quint32 AHeight)
{
    QByteArray header;
    for (quint32 v : {AWidth, AHeight})
        header.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    header.append("\x08\x02\x00\x00\x00", 5);
    // The IDAT chunk holds 16 zero bytes rather than real pixel data, so a reader can learn the
    // size only from the header.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
           PngChunk("IDAT", QByteArray(16, '\0')) + PngChunk("IEND", QByteArray());
}

QByteArray PictRtf(const QByteArray& APng)
{
    // toHex writes two hex digits per byte, which is the form a \pict group carries its data in
    // when no \bin is used.
    return "{\\pict\\pngblip " + APng.toHex() + "}";
}

// The paragraph that ends a document cut at a limit.
QString CutNotice()
{
    // Tests compare this paragraph exactly after the cut text and a newline, so its wording must
    // match what the reader appends.
    return QString::fromUtf8("Der Text ist zu lang und wurde hier gekürzt.");
}

} // namespace

TEST(RtfRobustnessTest, BrokenInputReadsAsFarAsItGoes)
{
    struct TCase
    {
        QByteArray Rtf;
        const char* Text; // UTF-8
    };
    const TCase cases[] = {
        {"{\\rtf1 {\\b abc", "abc"},
        {"{\\rtf1 abc}}}}def", "abc"},
        {"{\\rtf1 a\\'", "a"},
        {"{\\rtf1 a\\'e", "a"},
        {"{\\rtf1 a\\'zzb}", "azzb"},
        {"{\\rtf1 a\\'4zb}", "azb"},
        {"{\\rtf1 a\\", "a"},
        {"{\\rtf1 a\\u", "a"},
        {"{\\rtf1 \\u-}", ""},
        {"{\\rtf1 \\u99999999999999 x}", "\uFFFD"},
        {"{\\rtf1 \\u64976?\\u65532?\\u8233?x}", "\uFFFD\uFFFD\nx"},
        {"{\\rtf1\\uc99999999 \\u65 abc}x", "A"},
        {"{\\rtf1 a\\bin99999999", "a"},
        {"{\\rtf1 a\\bin-5 b}", "ab"},
        {"{\\rtf1 {\\pict\\pngblip 89504e47", ""},
        {"{\\rtf1 {\\pict\\pngblip zzzz}x}", "x"},
        {"{\\rtf1 {\\pict\\pngblip 0102030405}x}", "x"},
        {"{\\rtf1 {\\pict\\jpegblip\\bin5 ab}}", ""},
        {"{\\rtf1 {\\pict{\\pict\\pngblip 00}x}y}", "y"},
        {"{\\rtf1 a\\cell b\\row c}", "a\n\nbc"}, // text outside \intbl stays outside the table
        {"{\\rtf1 \\row\\cell\\cell x}", "\t\nx"},
        {"{\\rtf1 {\\field{\\fldrslt r}}}", "r"},
        {"{\\rtf1 {\\fldrslt x}}", "x"},
        {"{\\rtf1 {\\*\\fldinst HYPERLINK \"a\"}y}", "y"},
        {"{\\rtf1 {\\fonttbl{\\f0 Arial", ""},
        {"{\\rtf1 \\f99 x\\cf99 y\\cb-3 z\\fs-4 w\\f-2 v}", "xyzwv"},
        {"{\\rtf1 \\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa x}", "x"},
        {"{\\rtf1 \\b99999999999999999999999 x}", "x"},
        {QByteArray("{\\rtf1 a\0\x01\x7f"
                    "b}",
                    12),
         "a\x7f"
         "b"},
        {"{\\rtf1 \\*x}", "x"},
    };
    // A new reader and document per case keeps one case's state from leaking into the next.
    for (const TCase& c : cases) {
        QTextDocument doc;
        TRtfReader reader;
        reader.Read(c.Rtf, doc);
        EXPECT_EQ(DocumentToPlainText(doc), QString::fromUtf8(c.Text)) << c.Rtf.toStdString();
        EXPECT_EQ(ImageCount(doc), 0) << c.Rtf.toStdString();
    }

    // Values out of range are held to sensible ones.
    QTextDocument doc;
    // Colour components outside 0..255 are expected to be clamped, giving 999 → 255, -5 → 0 and
    // 256 → 255.
    TRtfReader().Read("{\\rtf1{\\colortbl;\\red999\\green-5\\blue256;}\\cf1\\fs99999999 x}", doc);
    EXPECT_EQ(FormatOf(doc, "x").foreground().color(), QColor(255, 0, 255));
    // The oversized \fs is expected to be capped at 1638 points instead of overflowing.
    EXPECT_DOUBLE_EQ(FormatOf(doc, "x").fontPointSize(), 1638.0);
}

TEST(RtfRobustnessTest, DeepNestingIsSkippedBeyondTheLimit)
{
    const int deep = 200000;
    // With 200000 nested groups, the text inside the too-deep groups is dropped, while "a" and "b"
    // in the outer group survive and Truncated() reports the loss.
    const QByteArray rtf = "{\\rtf1 a" + QByteArray(deep, '{') + "x" + QByteArray(deep, '}') + "b}";
    QTextDocument doc;
    TRtfReader reader;
    reader.Read(rtf, doc);
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("ab"));
    EXPECT_TRUE(reader.Truncated());

    // Within the limit every group counts.
    const int depth = reader.Limits().MaxDepth - 1;
    reader.Read("{\\rtf1 a" + QByteArray(depth - 1, '{') + "\\b x" + QByteArray(depth - 1, '}') + "b}", doc);
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("axb"));
    // \b is set in the innermost group only, so closing the groups has to restore normal weight
    // for "b".
    EXPECT_EQ(FormatOf(doc, "x").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(doc, "b").fontWeight(), QFont::Normal);
    EXPECT_FALSE(reader.Truncated());

    // Unclosed groups without end.
    reader.Read("{\\rtf1 a" + QByteArray(deep, '{'), doc);
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("a"));
}

TEST(RtfRobustnessTest, BinaryDataIsNeitherGroupsNorText)
{
    // Two megabytes of braces and backslashes inside \bin data, in text and in a skipped
    // destination.
    const QByteArray data(2 * 1024 * 1024, '{');
    // \bin followed by the byte count takes exactly that many raw bytes, so two megabytes of '{'
    // must neither open groups nor appear as text.
    const QByteArray bin = "\\bin" + QByteArray::number(data.size()) + " " + data;
    EXPECT_EQ(RtfToPlainText("{\\rtf1 a" + bin + "b}"), QStringLiteral("ab"));
    // The same holds inside a skipped \* destination, where the reader must still honour the \bin
    // length while it looks for the closing brace.
    EXPECT_EQ(RtfToPlainText("{\\rtf1 a{\\*\\unknown " + bin + "}b}"), QStringLiteral("ab"));
    const QByteArray backslashes(100000, '\\');
    // 100000 backslashes as binary data must not be read as control words.
    EXPECT_EQ(RtfToPlainText("{\\rtf1 a\\bin100000 " + backslashes + "b}"), QStringLiteral("ab"));
}

TEST(RtfRobustnessTest, LimitsOfInputOutputPicturesAndTables)
{
    // Input larger than the limit: a clear error, the document untouched.
    {
        TRtfLimits limits;
        // The 30-byte input exceeds MaxInputSize of 10. Read must throw ERtfError with the sizes
        // in its message before it changes the document, so "alt" stays.
        limits.MaxInputSize = 10;
        TRtfReader reader(limits);
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("alt"));
        EXPECT_QX_THROW_MSG(
            reader.Read("{\\rtf1 dreissig Bytes lang...}", doc), ERtfError,
            QString::fromUtf8("Der RTF-Text ist zu groß: 30 Bytes, erlaubt sind höchstens 10 Bytes."));
        EXPECT_EQ(doc.toPlainText(), QStringLiteral("alt"));
        // One byte over the default MaxInputSize is enough to fail through the RtfToDocument
        // helper as well.
        EXPECT_THROW(RtfToDocument(QByteArray(TRtfLimits().MaxInputSize + 1, ' ')), ERtfError);
    }
    // Output: the document ends at the limit, plain text too.
    {
        TRtfLimits limits;
        limits.MaxOutput = 100;
        TRtfReader reader(limits);
        QTextDocument doc;
        reader.Read("{\\rtf1 " + QByteArray(1000, 'x') + "}", doc);
        // MaxOutput counts characters: exactly 100 'x' are kept, then a newline and the cut
        // notice.
        EXPECT_EQ(DocumentToPlainText(doc), QString(100, u'x') + u'\n' + CutNotice());
        EXPECT_TRUE(reader.Truncated());
        QByteArray pars = "{\\rtf1 ";
        for (int i = 0; i < 1000; ++i)
            pars += "a\\par\\trowd\\cellx100\\intbl\\cell\\row\\pard ";
        reader.Read(pars + "}", doc);
        // Paragraphs and one-cell tables also count toward the limit, so 1000 of them stay within
        // a small document.
        EXPECT_LE(doc.characterCount(), 200);
        EXPECT_TRUE(reader.Truncated());
        // Input without an RTF header is read as plain text and cut at the same limit.
        reader.Read(QByteArray(1000, 'p'), doc);
        EXPECT_EQ(doc.toPlainText(), QString(100, u'p') + u'\n' + CutNotice());
        EXPECT_TRUE(reader.Truncated());
    }
    // Pictures: data, pixels of one and of all pictures.
    {
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A 4 x 2 image gives 8 pixels, encoded to PNG in memory for the picture tests.
        ASSERT_TRUE(image.save(&buffer, "PNG"));

        TRtfLimits limits;
        // The pixel budget adds up across pictures: 8 and then 16 fit in 20, but the third would
        // make 24, so it is dropped and Truncated() is set.
        limits.MaxTotalPixels = 20; // two pictures of 8 pixels
        TRtfReader reader(limits);
        QTextDocument doc;
        reader.Read("{\\rtf1 " + PictRtf(png) + PictRtf(png) + PictRtf(png) + "x}", doc);
        EXPECT_EQ(ImageCount(doc), 2);
        EXPECT_TRUE(reader.Truncated());
        EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("x"));

        limits = TRtfLimits();
        // One byte under the PNG size rejects the picture both in hex form and as raw \bin data.
        limits.MaxPictureBytes = png.size() - 1;
        TRtfReader small(limits);
        small.Read("{\\rtf1 " + PictRtf(png) + "x}", doc);
        EXPECT_EQ(ImageCount(doc), 0);
        EXPECT_TRUE(small.Truncated());
        small.Read("{\\rtf1 {\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}x}", doc);
        EXPECT_EQ(ImageCount(doc), 0);
        EXPECT_TRUE(small.Truncated());

        // A header that claims 100000 x 100000 pixels is not decoded.
        TRtfReader reader2;
        // A header that claims 100000 x 100000 pixels must be refused by its claimed size alone,
        // since the stub data could never be decoded.
        reader2.Read("{\\rtf1 " + PictRtf(PngWithHeader(100000, 100000)) + "x}", doc);
        EXPECT_EQ(ImageCount(doc), 0);
        EXPECT_TRUE(reader2.Truncated());
        EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("x"));

        // A picture with absurd size and scale stays within the screen's reach.
        reader2.Read("{\\rtf1 {\\pict\\pngblip\\picwgoal999999999\\picscalex99999 " + png.toHex() + "}}",
                     doc);
        ASSERT_EQ(ImageCount(doc), 1);
        const QTextImageFormat format = doc.begin().begin().fragment().charFormat().toImageFormat();
        EXPECT_LE(format.width(), 10000.0);
        EXPECT_LE(format.height(), 10000.0);
    }
    // Table columns: cells beyond the limit share the last column.
    {
        QByteArray rtf = "{\\rtf1\\trowd";
        for (int i = 1; i <= 100; ++i)
            rtf += "\\cellx" + QByteArray::number(i * 100);
        rtf += "\\pard\\intbl";
        for (int i = 1; i <= 100; ++i)
            rtf += " c" + QByteArray::number(i) + "\\cell";
        rtf += "\\row}";
        QTextDocument doc;
        TRtfReader reader;
        reader.Read(rtf, doc);
        EXPECT_TRUE(reader.Truncated());
        QTextTable* table = nullptr;
        // Keeps the last child frame, cast to a table; the document is expected to hold a single
        // top-level frame.
        for (QTextFrame* frame : doc.rootFrame()->childFrames())
            table = qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        // 100 \cellx columns are expected to be cut to MaxTableColumns. The text checks expect the
        // surplus cells' contents to join the last column, separated by tabs, through to "c100".
        EXPECT_EQ(table->columns(), reader.Limits().MaxTableColumns);
        const QString text = DocumentToPlainText(doc);
        EXPECT_TRUE(text.contains(QStringLiteral("c1\tc2\t")));
        EXPECT_TRUE(text.contains(QStringLiteral("c64\tc65\tc66")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("c100\n")));
    }
}

// Far more than a hundred pages: the whole document, as RTF and as plain text.
TEST(RtfRobustnessTest, LongDocumentsAreReadWhole)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Tahoma;}}\\f0\\fs16 ";
    QByteArray plain;
    QString expected;
    for (int i = 0; i < 4000; ++i) {
        const QByteArray number = QByteArray::number(i);
        const QByteArray filler(150, char('a' + i % 26));
        // Each paragraph uses a \'fc hex escape and a bold group, and the filler letter changes
        // with i, so a dropped or repeated paragraph changes the text.
        rtf += "Absatz " + number + " f\\'fcr {\\b die} Pumpe " + filler + "\\par\n";
        // The plain variant carries the same text as single Latin-1 bytes with CRLF line ends, and
        // it is expected to give the same result as the RTF.
        plain += "Absatz " + number + " f\xfcr die Pumpe " + filler + "\r\n";
        expected += QString::fromUtf8("Absatz " + number + " für die Pumpe " + filler + "\n");
    }
    rtf += "Ende}";
    plain += "Ende";
    expected += QStringLiteral("Ende");
    // 4000 lines of about 180 characters each must come to more than 600000 characters, so the
    // default limits are exercised without being reached.
    ASSERT_GT(expected.size(), 600000);

    for (const QByteArray& input : {rtf, plain}) {
        QTextDocument doc;
        TRtfReader reader;
        reader.Read(input, doc);
        EXPECT_FALSE(reader.Truncated());
        EXPECT_EQ(DocumentToPlainText(doc), expected);
        // RtfToPlainText must agree with reading into a document for both inputs.
        EXPECT_EQ(RtfToPlainText(input), expected);
    }
}

// Input that would grow the document beyond a limit ends with a paragraph that says so,
// outside any table.
TEST(RtfRobustnessTest, CutDocumentsSayWhereTheyEnd)
{
    struct TCase
    {
        QByteArray Rtf;
        qsizetype MaxOutput;
        qsizetype MaxBlocks;
        QString Text;
    };
    const TRtfLimits defaults;
    // Each case sets MaxOutput or MaxBlocks and expects the text up to the limit. Empty
    // paragraphs, table rows and plain text input, including text that starts with a UTF-8 byte
    // order mark, all count as blocks.
    const TCase cases[] = {
        {"{\\rtf1 " + QByteArray(1000, 'x') + "}", 100, defaults.MaxBlocks, QString(100, u'x')},
        {"{\\rtf1 " + QByteArray("a\\par ").repeated(50) + "}", defaults.MaxOutput, 10,
         QStringLiteral("a\n").repeated(10) + u'a'},
        {"{\\rtf1 " + QByteArray("\\par ").repeated(50) + "}", defaults.MaxOutput, 10, QString(9, u'\n')},
        {"{\\rtf1 " + QByteArray("\\trowd\\cellx100\\cellx200\\pard\\intbl a\\cell b\\cell\\row ").repeated(20) +
             "\\pard nach}",
         defaults.MaxOutput, 10, QStringLiteral("a\tb\n").repeated(4) + QStringLiteral("a\tb")},
        {"{\\rtf1 " + QByteArray("\\trowd\\cellx100 a\\cell\\row ").repeated(20) + "}", defaults.MaxOutput, 10,
         QStringLiteral("a\n").repeated(9) + u'a'},
        {QByteArray(1000, 'p'), 100, defaults.MaxBlocks, QString(100, u'p')},
        {QByteArray("l\r\n").repeated(50), defaults.MaxOutput, 10, QStringLiteral("l\n").repeated(10) + u'l'},
        {"\xEF\xBB\xBF" + QByteArray("l\xE2\x80\xA9").repeated(50), defaults.MaxOutput, 10,
         QStringLiteral("l\n").repeated(10) + u'l'},
    };
    for (const TCase& c : cases) {
        TRtfLimits limits;
        limits.MaxOutput = c.MaxOutput;
        limits.MaxBlocks = c.MaxBlocks;
        TRtfReader reader(limits);
        QTextDocument doc;
        reader.Read(c.Rtf, doc);
        EXPECT_TRUE(reader.Truncated()) << c.Rtf.left(80).toStdString();
        EXPECT_EQ(DocumentToPlainText(doc), c.Text + u'\n' + CutNotice()) << c.Rtf.left(80).toStdString();
        const QTextBlock last = doc.lastBlock();
        EXPECT_EQ(last.text(), CutNotice());
        // The notice must be the last block and must lie outside any table, even when the cut
        // happens inside table rows.
        EXPECT_EQ(QTextCursor(last).currentTable(), nullptr);
    }

    // Limits that nothing reaches add nothing.
    QTextDocument doc;
    TRtfReader reader;
    reader.Read("{\\rtf1 a\\par b}", doc);
    // Under the default limits this small input is not cut, so no notice is added.
    EXPECT_FALSE(reader.Truncated());
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("a\nb"));
}

// Mutations of the fixtures and random bytes: every read ends with a document.
TEST(RtfRobustnessTest, MutatedAndRandomInputNeverFails)
{
    QList<QByteArray> seeds;
    for (const QString& name :
         QDir(TestDataDir()).entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        seeds.append(ReadFixture(TestDataDir() + u'/' + name));
    // At least four .rtf fixtures are required so that the mutations start from varied, real
    // documents.
    ASSERT_GE(seeds.size(), 4);
    // Characters that carry meaning in RTF, so that replacements often form or break control
    // words, escapes and groups.
    const QByteArray alphabet = "{}\\'*;0123456789abcdef -u\r\n";
    const QByteArray words[] = {"\\bin",     "\\u",     "\\uc",  "\\pict",  "\\cell",
                                "\\row",     "\\intbl", "\\par", "\\field", "\\fldinst",
                                "\\fldrslt", "\\*",     "\\'",   "\\trowd", "\\cellx",
                                "\\pngblip", "{",       "}",     "\\pard",  "\\plain"};
    // The fixed seed makes every run produce the same inputs, so a failing case can be repeated.
    QRandomGenerator random(20240311);
    TRtfLimits limits;
    // A small output limit keeps each of the many documents cheap to build.
    limits.MaxOutput = 20000;
    TRtfReader reader(limits);
    int reads = 0;
    for (const QByteArray& seed : seeds) {
        for (int round = 0; round < 150; ++round) {
            QByteArray data = seed;
            const int edits = 1 + random.bounded(8);
            // Editing stops once the data is empty, because a position can then no longer be
            // chosen.
            for (int e = 0; e < edits && !data.isEmpty(); ++e) {
                const qsizetype pos = random.bounded(int(data.size()));
                switch (random.bounded(5)) {
                case 0:
                    data[pos] = alphabet[random.bounded(int(alphabet.size()))];
                    break;
                case 1:
                    data[pos] = char(random.bounded(256));
                    break;
                case 2:
                    // remove may reach past the end; it removes up to 63 bytes.
                    data.remove(pos, random.bounded(64));
                    break;
                case 3:
                    data.insert(pos, words[random.bounded(int(std::size(words)))] +
                                         QByteArray::number(random.bounded(2000) - 1000));
                    break;
                default:
                    data.truncate(pos);
                    break;
                }
            }
            QTextDocument doc;
            // The one reader is reused across all reads, so state left over by a broken input must
            // not break the next read.
            EXPECT_NO_THROW(reader.Read(data, doc));
            EXPECT_NO_THROW(DocumentToPlainText(doc));
            ++reads;
        }
    }
    for (int round = 0; round < 300; ++round) {
        QByteArray data = "{\\rtf1 ";
        // Up to 2999 bytes after the header, each one drawn half the time from the alphabet and
        // otherwise as any byte.
        const int length = random.bounded(3000);
        for (int i = 0; i < length; ++i)
            data.append(random.bounded(2) ? alphabet[random.bounded(int(alphabet.size()))]
                                          : char(random.bounded(256)));
        QTextDocument doc;
        EXPECT_NO_THROW(reader.Read(data, doc));
        EXPECT_NO_THROW(DocumentToPlainText(doc));
        ++reads;
    }
    // The count shows that every planned round ran: 150 per fixture plus 300 random inputs.
    EXPECT_EQ(reads, seeds.size() * 150 + 300);
}

// The RTF reader on documents in the styles of LibreOffice and WordPad, on the sample help
// pages, and on a table of small cases; plain text compared with unrtf where it is
// installed.
#include "RtfTestSupport.h"
#include "URtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Builds the help folder from the source-directory macro, which must expand to a string literal.
// Fixtures and the help page test build their paths from it, and that test tells help pages from
// test data files by this prefix, so all of them must go through this one function.
QString HelpDir()
{
    return QString::fromUtf8(OSTRANA_SOURCE_DIR) + QStringLiteral("/data/help");
}

// The plain text unrtf makes of a file: its HTML output read by QTextDocument, which
// turns unrtf's entities into characters. Empty when unrtf fails.
QString UnrtfText(const QString& AFileName)
{
    // The folder is removed when the function returns, after waitForFinished has returned.
    QTemporaryDir dir; // unrtf writes picture files into its working folder
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // --nopict keeps pictures out of the output and --html asks for HTML, so that the entities can
    // be resolved below. The file name is passed as given, so callers pass full paths.
    process.start(QStringLiteral("unrtf"), {QStringLiteral("--nopict"), QStringLiteral("--html"), AFileName});
    // Waits at most 60 seconds. A timeout or a non-zero exit code gives the empty string, and the
    // callers assert against that, so a failed unrtf run stops the test instead of comparing with
    // nothing.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    QTextDocument document;
    // The output is taken as UTF-8. QTextDocument parses the HTML and resolves its entities, and
    // toPlainText then gives the text with paragraph ends as line breaks.
    document.setHtml(QString::fromUtf8(process.readAllStandardOutput()));
    return document.toPlainText();
}

// Looks for unrtf on the PATH without running it. Tests that need it skip with GTEST_SKIP when it
// is missing, and the multi-byte test leaves out only its unrtf part.
bool HaveUnrtf()
{
    return !QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty();
}

// Collects full paths: first every *.rtf file of the test data folder, then the device 3001 pages
// of the de and en help folders, each folder sorted by name so that failures show in a stable
// order. Sub-folders are not searched, and a missing folder adds nothing, which the tests' count
// checks catch.
QStringList Fixtures()
{
    QStringList files;
    for (const QString& name :
         QDir(TestDataDir()).entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        files.append(TestDataDir() + u'/' + name);
    for (const QString& lang : {QStringLiteral("de"), QStringLiteral("en")}) {
        const QDir dir(HelpDir() + u'/' + lang + QStringLiteral("/devices/3001"));
        for (const QString& name : dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
            files.append(dir.filePath(name));
    }
    return files;
}

// Reads one file with a fresh reader into a document on the heap, which the caller owns after the
// reader is gone. Truncated is an EXPECT, not an ASSERT, so a truncated read is reported with the
// file name while the caller's checks still run on what was read.
std::unique_ptr<QTextDocument> ReadFile(const QString& AFileName)
{
    auto document = std::make_unique<QTextDocument>();
    TRtfReader reader;
    reader.Read(ReadFixture(AFileName), *document);
    EXPECT_FALSE(reader.Truncated()) << AFileName.toStdString();
    return document;
}

// Wraps a C string. QByteArray stops at the first zero byte, so the case tables cannot hold NUL
// bytes, and the empty string gives an empty array.
QString Plain(const char* ARtf)
{
    return RtfToPlainText(QByteArray(ARtf));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Plain text against an RTF reader that no one here wrote.

TEST(RtfReaderTest, PlainTextAgreesWithUnrtf)
{
    if (!HaveUnrtf())
        GTEST_SKIP() << "unrtf is not installed";
    const QStringList files = Fixtures();
    // At least 40 files, so a glob or folder that finds nothing cannot let the loop pass without
    // comparing anything.
    ASSERT_GE(files.size(), 40);
    for (const QString& file : files) {
        // unrtf's text is the expected value. An empty result stops the test at that file, since
        // comparing with it would show nothing.
        const QString expected = NormalizeSpace(UnrtfText(file));
        ASSERT_FALSE(expected.isEmpty()) << file.toStdString();
        // The reader gets the file's bytes rather than its path. Both sides pass through the same
        // NormalizeSpace, so only the differences it leaves fail the test.
        EXPECT_EQ(NormalizeSpace(RtfToPlainText(ReadFixture(file))), expected) << file.toStdString();
    }
}

// A help page of 600 kB, read whole as unrtf reads it.
TEST(RtfReaderTest, LongDocumentAgreesWithUnrtf)
{
    if (!HaveUnrtf())
        GTEST_SKIP() << "unrtf is not installed";
    // The header names two fonts and a colour table whose first entry is empty, so \cf1 and \cf2
    // pick the two colours after it. \fs16 sets 8 points, as \fs counts half points.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}{\\f1\\fmodern Courier New;}}"
                     "{\\colortbl;\\red0\\green99\\blue177;\\red192\\green0\\blue0;}\\pard\\sa120\\f0\\fs16\n";
    for (int i = 0; rtf.size() < 600 * 1024; ++i) {
        const QByteArray n = QByteArray::number(i);
        rtf += "{\\cf1\\b\\fs20 Abschnitt " + n + "}\\par\nDie Pumpe f\\'f6rdert {\\b fett} und {\\i schr\\'e4g} " +
               "zwischen 0,5 und 120 l/h f\\'fcr 12,50 \\u8364? je Einheit {\\f1 id_" + n +
               "}; {\\cf2\\ul Gr\\'f6\\'dfere Mengen} auf Anfrage.\\par\n";
    }
    // Closes the outer group. The final word lets the check on unrtf's text show that unrtf read
    // up to the end.
    rtf += "Ende.}";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("long.rtf"));
    // The file is only for unrtf, which reads from a path; the reader gets the same bytes from
    // memory.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(rtf);
    out.close();
    const QString expected = NormalizeSpace(UnrtfText(file));
    // unrtf's text must reach the last word, so a cut-off result cannot stand as the expected
    // value.
    ASSERT_TRUE(expected.endsWith(QStringLiteral("Ende.")));
    EXPECT_EQ(NormalizeSpace(RtfToPlainText(rtf)), expected);
}

// ---------------------------------------------------------------------------------------
// Fixtures in LibreOffice's style.

TEST(RtfReaderTest, LibreOfficeTextReadsTextAndFormatting)
{
    const auto doc = ReadFile(TestDataDir() + QStringLiteral("/libreoffice_text.rtf"));
    EXPECT_EQ(DocumentToPlainText(*doc),
              QString::fromUtf8("Dosierpumpe – Überblick\n"
                                "Die Pumpe fördert fett, kursiv, unterstrichen, durchgestrichen und rot mit "
                                "Markierung. Preis: 12,50 € für 1 m3, H2O.\n"
                                "Rechtsbündig in 10 Punkt\n"
                                "Eingezogener Blocksatz:\tSpalte\nZeile zwei mit Schriftß\n"
                                "Mehr unter Herstellerseite.\n"));

    // Heading: centred, bold, the heading font in 14 points.
    const QTextBlock heading = BlockOf(*doc, QStringLiteral("Dosierpumpe"));
    // The mask keeps only the horizontal alignment, so vertical or absolute flags cannot make the
    // comparison fail.
    EXPECT_EQ(heading.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Margins are given in twips and divided by 15 into pixels: 240 twips above give 16 pixels,
    // and 120 below give 8.
    EXPECT_DOUBLE_EQ(heading.blockFormat().topMargin(), 240 / 15.0);
    EXPECT_DOUBLE_EQ(heading.blockFormat().bottomMargin(), 120 / 15.0);
    const QTextCharFormat title = FormatOf(*doc, QStringLiteral("Dosierpumpe"));
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    // Exactly one family name is expected, so the reader must set the font table's name alone,
    // with no fallback names.
    EXPECT_EQ(title.fontFamilies().toStringList(), QStringList{QStringLiteral("Liberation Sans")});
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 14.0);

    // Character formatting of the body.
    const QTextCharFormat body = FormatOf(*doc, QStringLiteral("Die Pumpe"));
    EXPECT_EQ(body.fontWeight(), QFont::Normal);
    EXPECT_FALSE(body.fontItalic());
    EXPECT_DOUBLE_EQ(body.fontPointSize(), 12.0);
    EXPECT_EQ(body.fontFamilies().toStringList(), QStringList{QStringLiteral("Liberation Serif")});
    EXPECT_FALSE(body.hasProperty(QTextFormat::ForegroundBrush)); // \cf0: automatic
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("fett")).fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatOf(*doc, QStringLiteral("kursiv")).fontItalic());
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("unterstrichen")).underlineStyle(),
              QTextCharFormat::SingleUnderline);
    EXPECT_TRUE(FormatOf(*doc, QStringLiteral("durchgestrichen")).fontStrikeOut());
    // Colours come from the fixture's colour table by index. An exact match shows the red, green
    // and blue values were taken without scaling.
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("rot")).foreground().color(), QColor(201, 33, 30));
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("Markierung")).background().color(), QColor(255, 255, 0));
    // Single digits are expected as superscript and subscript, and "O." after the subscript must
    // be back to normal alignment, so the vertical offset must not carry past its text.
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("3")).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("2")).verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("O.")).verticalAlignment(), QTextCharFormat::AlignNormal);
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("Schrift")).fontFamilies().toStringList(),
              QStringList{QStringLiteral("Liberation Mono")});

    // Paragraph formatting.
    const QTextBlock body1 = BlockOf(*doc, QStringLiteral("Die Pumpe"));
    EXPECT_EQ(body1.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Proportional height 115 means 115 % line spacing, kept as a percentage rather than as
    // pixels.
    EXPECT_EQ(body1.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    EXPECT_DOUBLE_EQ(body1.blockFormat().lineHeight(), 115.0);
    // 140 twips give 9.33 pixels. The expected value is written as the same division, so
    // EXPECT_DOUBLE_EQ sees the same rounding.
    EXPECT_DOUBLE_EQ(body1.blockFormat().bottomMargin(), 140 / 15.0);
    const QTextBlock right = BlockOf(*doc, QStringLiteral("Rechtsb"));
    EXPECT_EQ(right.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_DOUBLE_EQ(FormatOf(*doc, QStringLiteral("Rechtsb")).fontPointSize(), 10.0);
    const QTextBlock justified = BlockOf(*doc, QStringLiteral("Eingezogener"));
    EXPECT_EQ(justified.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    EXPECT_DOUBLE_EQ(justified.blockFormat().leftMargin(), 567 / 15.0);
    EXPECT_DOUBLE_EQ(justified.blockFormat().textIndent(), -283 / 15.0);
    EXPECT_TRUE(justified.text().contains(QChar(0x2028))); // \line stays in the paragraph

    // Hyperlink field: an anchor with the address; the instruction is not text.
    const QTextCharFormat link = FormatOf(*doc, QStringLiteral("Herstellerseite"));
    // The field becomes an anchor on its result text, and the address keeps its query with both
    // parameters.
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://www.example.com/pumpe?id=1&lang=de"));
    EXPECT_EQ(link.foreground().color(), QColor(0, 0, 128));
    EXPECT_EQ(link.underlineStyle(), QTextCharFormat::SingleUnderline);
    // The text before and after the field carries no anchor, so the anchor ends with the field's
    // result.
    EXPECT_FALSE(FormatOf(*doc, QStringLiteral("Mehr unter")).isAnchor());
    EXPECT_FALSE(FormatOf(*doc, QStringLiteral(".")).isAnchor());
}

TEST(RtfReaderTest, LibreOfficeTableBecomesTextTable)
{
    const auto doc = ReadFile(TestDataDir() + QStringLiteral("/libreoffice_table.rtf"));
    // All the cells' text is compared here as one normalized string; cell boundaries are checked
    // one by one below.
    EXPECT_EQ(NormalizeSpace(DocumentToPlainText(*doc)),
              QString::fromUtf8("Grenzwerte der Pumpe: Größe Minimum Maximum Durchfluss 0,5 l/h 120 l/h "
                                "Temperatur -10 °C 60 °C (kurzzeitig 70 °C) Werte außerhalb führen zu "
                                "einer Warnung."));

    // Only child frames that are tables are collected. A second table at the top level would
    // change the count.
    QList<QTextTable*> tables;
    for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.append(table);
    }
    ASSERT_EQ(tables.size(), 1);
    QTextTable* table = tables[0];
    ASSERT_EQ(table->rows(), 3);
    ASSERT_EQ(table->columns(), 3);
    // Selects a cell from its first to its last cursor position. selectedText gives a paragraph
    // break inside the selection as U+2029, hence the two-paragraph cell expected in the last row.
    auto cellText = [&](int r, int c) {
        const QTextTableCell cell = table->cellAt(r, c);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    EXPECT_EQ(cellText(0, 0), QString::fromUtf8("Größe"));
    EXPECT_EQ(cellText(0, 2), QStringLiteral("Maximum"));
    EXPECT_EQ(cellText(1, 0), QStringLiteral("Durchfluss"));
    EXPECT_EQ(cellText(1, 1), QStringLiteral("0,5 l/h"));
    EXPECT_EQ(cellText(2, 2),
              QString::fromUtf8("60 °C") + QChar(0x2029) + QString::fromUtf8("(kurzzeitig 70 °C)"));
    // The header row's first cell is bold and the next row's is not, so character formatting does
    // not carry from one row into the next.
    EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(table->cellAt(1, 0).firstCursorPosition().charFormat().fontWeight(), QFont::Normal);
    // Cell paragraphs keep their own alignment: centred in the middle column, right-aligned in the
    // last.
    EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().blockFormat().alignment() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(table->cellAt(1, 2).firstCursorPosition().block().blockFormat().alignment() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    // Borders as written, column widths from \cellx.
    EXPECT_GT(table->format().border(), 0);
    // One width per column, taken from the \cellx right edges. The first column ends at 3212 twips
    // (214.13 pixels); the second is the difference to the next edge, 6425 - 3212 = 3213 twips
    // (214.2 pixels).
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 3);
    EXPECT_DOUBLE_EQ(widths[0].rawValue(), 3212 / 15.0);
    EXPECT_DOUBLE_EQ(widths[1].rawValue(), (6425 - 3212) / 15.0);

    // The paragraph after the last row is outside the table.
    const QTextBlock after = BlockOf(*doc, QStringLiteral("Werte au"));
    // A cursor in the paragraph after the table is in no table, so the last \row closed it.
    EXPECT_EQ(QTextCursor(after).currentTable(), nullptr);
    // In this plain text a row is one line with its cells separated by tabs, and exactly one line
    // holds the row that starts with "Durchfluss".
    EXPECT_EQ(DocumentToPlainText(*doc).split(u'\n').filter(QStringLiteral("Durchfluss")),
              QStringList{QStringLiteral("Durchfluss\t0,5 l/h\t120 l/h")});
}

TEST(RtfReaderTest, PicturesBecomeImageResources)
{
    const auto doc = ReadFile(TestDataDir() + QStringLiteral("/libreoffice_picture.rtf"));
    EXPECT_EQ(DocumentToPlainText(*doc),
              QStringLiteral("Anschluss:  rot links, blau rechts.\nHalbe Breite:  Ende.\n"));
    QList<QTextImageFormat> images;
    // Walks every fragment of every block, so images are collected in document order whatever
    // block they sit in.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                images.append(it.fragment().charFormat().toImageFormat());
        }
    }
    // The PNG of each \shppict; the metafile of \nonshppict is left out.
    ASSERT_EQ(images.size(), 2);
    // The first picture's size comes from its goal size in twips: 1200 wide and 600 high give 80
    // by 40 pixels.
    EXPECT_DOUBLE_EQ(images[0].width(), 1200 / 15.0);
    EXPECT_DOUBLE_EQ(images[0].height(), 600 / 15.0);
    EXPECT_DOUBLE_EQ(images[1].width(), 2.0); // 4 x 2 pixels at 50 %
    EXPECT_DOUBLE_EQ(images[1].height(), 1.0);
    // The image format's name is the key of a document resource that holds the decoded picture.
    // Its 4 by 2 pixels, red at the top left and blue at the bottom right, show that width and
    // height were not swapped.
    const QImage image = doc->resource(QTextDocument::ImageResource, QUrl(images[0].name())).value<QImage>();
    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(3, 1), QColor(0, 0, 255));
    // Each picture gets its own resource name, so one cannot overwrite the other.
    EXPECT_NE(images[0].name(), images[1].name());
}

TEST(RtfReaderTest, JpegPictureWithHexAndBinaryData)
{
    // A 16 by 8 green image saved as JPEG at quality 95. The assert fails at once when Qt has no
    // JPEG writer.
    QImage source(16, 8, QImage::Format_RGB32);
    source.fill(QColor(0, 160, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "JPEG", 95));

    // Hexadecimal data broken into lines, size from \picwgoal alone (height keeps the ratio).
    const QByteArray hexRtf = "{\\rtf1\\ansi{\\pict\\jpegblip\\picwgoal1920\r\n" + jpeg.toHex() + "\r\n}x}";
    // The same picture as \bin data, scaled to 200 % by 100 %.
    const QByteArray binRtf = "{\\rtf1\\ansi{\\pict\\jpegblip\\picscalex200\\bin" +
                              QByteArray::number(jpeg.size()) + " " + jpeg + "}y}";
    // Each read replaces the document's pictures: the PNG of the first read is gone.
    QTextDocument doc;
    TRtfReader reader;
    // The first read fills the document with the fixture's pictures, and the same reader object is
    // used again after it, so state from one Read must not reach the next.
    reader.Read(ReadFixture(TestDataDir() + QStringLiteral("/libreoffice_picture.rtf")), doc);
    for (const QByteArray& rtf : {hexRtf, binRtf}) {
        reader.Read(rtf, doc);
        // The picture group opens both documents, so the first fragment of the first block must be
        // the picture.
        const QTextCharFormat format = doc.begin().begin().fragment().charFormat();
        ASSERT_TRUE(format.isImageFormat());
        const QTextImageFormat image = format.toImageFormat();
        if (rtf == hexRtf) {
            // The width comes from \picwgoal1920: 1920 / 15 = 128 pixels. There is no height goal,
            // so the height keeps the 16:8 ratio, 64 pixels.
            EXPECT_DOUBLE_EQ(image.width(), 128.0);
            EXPECT_DOUBLE_EQ(image.height(), 64.0);
        } else {
            // There is no goal size. \picscalex200 doubles 16 pixels to 32, and the height, with
            // no \picscaley, stays at 100 %, 8 pixels.
            EXPECT_DOUBLE_EQ(image.width(), 32.0);
            EXPECT_DOUBLE_EQ(image.height(), 8.0);
        }
        const QImage decoded = doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
        // The resource keeps the JPEG's own 16 by 8 pixels whatever size it is shown at.
        EXPECT_EQ(decoded.size(), QSize(16, 8));
        // JPEG is lossy, so the green channel may be off by up to 8.
        EXPECT_NEAR(decoded.pixelColor(8, 4).green(), 160, 8);
        // The letter after the picture shows the reader carried on right after the data. For \bin
        // it must take exactly the counted number of bytes, whatever braces or backslashes they
        // hold, and the single space after the count only ends the control word.
        EXPECT_EQ(NormalizeSpace(DocumentToPlainText(doc)),
                  rtf == hexRtf ? QStringLiteral("x") : QStringLiteral("y"));
    }
}

// ---------------------------------------------------------------------------------------
// WordPad's style: bullets in the Symbol font, \'hh umlauts.

TEST(RtfReaderTest, WordPadListReadsBulletsAndFormatting)
{
    const auto doc = ReadFile(TestDataDir() + QStringLiteral("/wordpad_list.rtf"));
    // The document ends with an empty paragraph, hence the two line breaks at the end. Each item
    // line starts with a bullet and a tab.
    EXPECT_EQ(DocumentToPlainText(*doc),
              QString::fromUtf8("Wartung der Dosiereinheit\n"
                                "Vor der Wartung die Pumpe ausschalten. Benötigt werden:\n"
                                "•\tSchlüssel für die Überwurfmutter\n"
                                "•\tDichtungssatz (½ Satz genügt)\n"
                                "•\tLappen – fusselfrei\n"
                                "Stand: März 2024 © Hersteller\n"
                                "\n"));
    const QTextCharFormat title = FormatOf(*doc, QStringLiteral("Wartung der"));
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 14.0);
    EXPECT_EQ(title.fontFamilies().toStringList(), QStringList{QStringLiteral("Calibri")});
    // One word is red and bold, and the text after it carries no foreground property at all,
    // rather than an explicit colour.
    const QTextCharFormat off = FormatOf(*doc, QStringLiteral("ausschalten"));
    EXPECT_EQ(off.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(off.fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatOf(*doc, QStringLiteral(". Ben")).hasProperty(QTextFormat::ForegroundBrush));
    const QTextCharFormat nut = FormatOf(*doc, QString::fromUtf8("Überwurfmutter"));
    EXPECT_EQ(nut.foreground().color(), QColor(0, 77, 187));
    EXPECT_EQ(nut.underlineStyle(), QTextCharFormat::SingleUnderline);
    const QTextBlock item = BlockOf(*doc, QString::fromUtf8("Schlüssel"));
    EXPECT_DOUBLE_EQ(item.blockFormat().leftMargin(), 48.0);
    EXPECT_DOUBLE_EQ(item.blockFormat().textIndent(), -24.0);
    const QTextBlock footer = BlockOf(*doc, QStringLiteral("Stand:"));
    EXPECT_EQ(footer.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(FormatOf(*doc, QStringLiteral("Stand:")).fontPointSize(), 8.0);
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("Stand:")).fontFamilies().toStringList(),
              QStringList{QStringLiteral("Tahoma")});
}

// Word's style: themes, list tables, bookmarks, annotations, hyperlinks with switches,
// pictures with their metafile fallback, rows whose properties follow the cells.

TEST(RtfReaderTest, WordDocumentReadsItsText)
{
    const auto doc = ReadFile(TestDataDir() + QStringLiteral("/word_document.rtf"));
    // The whole text is compared exactly, and the table rows come out as tab-separated lines.
    EXPECT_EQ(DocumentToPlainText(*doc),
              QString::fromUtf8("Wartungshinweise für die Dosiereinheit\n"
                                "Die Ersatzteile kosten zusammen 49,90 €. Größere Mengen auf Anfrage – siehe "
                                "Ersatzteilkatalog. Zurück zum Anfang.\n"
                                "•\tPumpe ausschalten\n"
                                "•\tSchlauch lösen → Düse reinigen\n"
                                "Symbol: \n"
                                "Teil\tIntervall\n"
                                "Düsendichtung\t500 Betriebsstunden\n"
                                "Stand 03/2024\n"));
    const QTextCharFormat title = FormatOf(*doc, QStringLiteral("Wartungshinweise"));
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(title.fontPointSize(), 16.0);
    EXPECT_EQ(title.foreground().color(), QColor(5, 99, 193));
    EXPECT_EQ(BlockOf(*doc, QStringLiteral("Wartungshinweise")).blockFormat().alignment() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    // An external link keeps its address, while the link on "Anfang" becomes "#" and its target's
    // name.
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("Ersatzteilkatalog")).anchorHref(),
              QStringLiteral("https://service.example.com/teile"));
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("Anfang")).anchorHref(), QStringLiteral("#Anfang"));
    // The text between the two links carries no anchor.
    EXPECT_FALSE(FormatOf(*doc, QStringLiteral(". Zur")).isAnchor());
    EXPECT_TRUE(FormatOf(*doc, QStringLiteral("Stand 03/2024")).fontItalic());

    // One picture, the PNG; 60 x 30 twips.
    int images = 0;
    // Counts image fragments over the whole document. A count of one means the picture's metafile
    // fallback adds no second image.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            ++images;
            // 60 by 30 twips, divided by 15, give 4 by 2 pixels.
            EXPECT_DOUBLE_EQ(format.toImageFormat().width(), 4.0);
            EXPECT_DOUBLE_EQ(format.toImageFormat().height(), 2.0);
        }
    }
    EXPECT_EQ(images, 1);

    // The table is found through the block holding "Intervall", so this also checks that that cell
    // sits inside a table.
    QTextTable* table = QTextCursor(BlockOf(*doc, QStringLiteral("Intervall"))).currentTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_GT(table->format().border(), 0);
    // "Teil" is the header cell and is bold; the body cell is not.
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("Teil")).fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(*doc, QStringLiteral("500 Betriebsstunden")).fontWeight(), QFont::Normal);
}

// ---------------------------------------------------------------------------------------
// The sample help pages.

TEST(RtfReaderTest, SampleHelpPagesReadWithTheirText)
{
    // One page per entry: its path below the help folder and its whole expected text in UTF-8.
    struct TExpected
    {
        const char* File;
        const char* Text;
    };
    const TExpected expected[] = {
        {"de/devices/3001/index.rtf",
         "Dosiersteuerung DX 3001\n"
         "Diese Seiten erklären die Einstellungen der Dosiersteuerung DX 3001. Öffnen Sie eine Einstellung, "
         "um "
         "ihre Beschreibung zu sehen.\n"
         "Die Einstellungen sind nach Gruppen geordnet: Dosierung, Fluid, Tank und Allgemein. "
         "Sensor-Einstellungen zeigt die Expertenansicht.\n"
         "Schreiben Sie geänderte Einstellungen mit \"Schreiben\" auf das Gerät.\n"},
        {"de/devices/3001/id_80.rtf",
         "Füllstandskennlinie\n"
         "Kennlinie des Füllstandsgebers: bis zu 15 Paare aus Füllstand in Litern und Widerstand in Ohm.\n"
         "Mit \"Aktuellen Widerstand ermitteln\" liest der Eintragseditor den Widerstand des Gebers vom "
         "Gerät.\n"
         "Nach einem Geberwechsel muss die Kennlinie neu aufgenommen werden.\n"},
        {"de/devices/3001/id_2.rtf",
         "Dosierintervall\nZeit zwischen zwei Dosierstößen in Sekunden (0,1 bis 60 s).\n"},
        {"en/devices/3001/id_7.rtf",
         "Temperature correction\n"
         "Correction of the temperature sensor in degrees Celsius, from -5.0 to +5.0 °C.\n"},
    };
    for (const TExpected& e : expected) {
        // The relative path is appended as Latin-1, so the entries must be plain ASCII or Latin-1
        // names.
        const auto doc = ReadFile(HelpDir() + u'/' + QLatin1StringView(e.File));
        EXPECT_EQ(DocumentToPlainText(*doc), QString::fromUtf8(e.Text)) << e.File;
    }

    // Every page: a bold blue title in Tahoma 10 points, body text in 8 points, no
    // control words or replacement characters in the text.
    int pages = 0;
    // Fixtures also lists the test data files; the prefix keeps only the help pages.
    for (const QString& file : Fixtures()) {
        if (!file.startsWith(HelpDir()))
            continue;
        ++pages;
        const auto doc = ReadFile(file);
        const QString text = DocumentToPlainText(*doc);
        // The first line is the title and the second the first body paragraph. FormatOf is asked
        // for the whole title string.
        const QString title = text.section(u'\n', 0, 0);
        ASSERT_FALSE(title.isEmpty()) << file.toStdString();
        const QTextCharFormat format = FormatOf(*doc, title);
        EXPECT_EQ(format.fontWeight(), QFont::Bold) << file.toStdString();
        EXPECT_EQ(format.foreground().color(), QColor(0, 99, 177)) << file.toStdString();
        EXPECT_DOUBLE_EQ(format.fontPointSize(), 10.0) << file.toStdString();
        EXPECT_EQ(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Tahoma")})
            << file.toStdString();
        EXPECT_DOUBLE_EQ(FormatOf(*doc, text.section(u'\n', 1, 1)).fontPointSize(), 8.0)
            << file.toStdString();
        // 8 pixels below the title, which is 120 twips.
        EXPECT_DOUBLE_EQ(BlockOf(*doc, title).blockFormat().bottomMargin(), 8.0) << file.toStdString();
        // A backslash, a brace or U+FFFD in the text would be a control word, a group mark or an
        // unreadable byte that reached the text.
        for (QChar c : {QChar(u'\\'), QChar(u'{'), QChar(u'}'), QChar(0xFFFD)})
            EXPECT_FALSE(text.contains(c)) << file.toStdString();
    }
    // At least 38 pages, so the loop cannot pass after checking few pages or none.
    EXPECT_GE(pages, 38);

    // The closing remark of the index page: red italics.
    const auto index = ReadFile(HelpDir() + QStringLiteral("/de/devices/3001/index.rtf"));
    const QTextCharFormat remark = FormatOf(*index, QStringLiteral("Schreiben Sie"));
    EXPECT_TRUE(remark.fontItalic());
    EXPECT_EQ(remark.fontWeight(), QFont::Normal);
    EXPECT_EQ(remark.foreground().color(), QColor(192, 0, 0));
}

// ---------------------------------------------------------------------------------------
// Small cases: text of the reader's features.

TEST(RtfReaderTest, SmallCasesGiveTheirText)
{
    struct TCase
    {
        const char* Rtf;
        const char* Text; // UTF-8
    };
    const TCase cases[] = {
        // paragraphs, line breaks, tabs
        {"{\\rtf1 a\\par b}", "a\nb"},
        {"{\\rtf1 a\\par b\\par}", "a\nb\n"},
        {"{\\rtf1 a\\tab b\\line c}", "a\tb\nc"},
        {"{\\rtf1 a\\\nb}", "a\nb"},
        {"{\\rtf1 a\r\nb\tc}", "ab\tc"},
        {"{\\rtf1 a\\page b\\sect c}", "a\nb\nc"},
        // escapes and special characters
        {"{\\rtf1 \\{x\\}\\\\}", "{x}\\"},
        {"{\\rtf1 a\\~b\\-c\\_d}", "a bc\u2011d"},
        {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}", "—–•‘’“”"},
        {"{\\rtf1\\ansi\\ansicpg1252 \\'e4\\'f6\\'fc\\'c4\\'d6\\'dc\\'df\\'80\\'84\\'93\\'b0\\'b5}",
         "äöüÄÖÜß€„“°µ"},
        {"{\\rtf1 \\'E4\\'e4}", "ää"},
        // \uN and its fallback
        {"{\\rtf1\\uc1 \\u8364?x}", "€x"},
        {"{\\rtf1\\uc1 \\u8364\\'80x}", "€x"},
        {"{\\rtf1\\uc0 \\u8364 x}", "€x"},
        {"{\\rtf1\\uc2 \\u8364??x}", "€x"},
        {"{\\rtf1\\uc2 \\u8364\\'80\\'80x}", "€x"},
        {"{\\rtf1 \\u8364?x}", "€x"},
        {"{\\rtf1 {\\uc3 \\u8364}abc}", "€abc"},
        {"{\\rtf1 {\\uc0 \\u937}\\u8364?}", "Ω€"},
        {"{\\rtf1 \\u-10179?\\u-8694?}", "😊"},
        {"{\\rtf1 \\u-3913?}", "\uF0B7"},
        {"{\\rtf1 \\u55357?x}", "\uFFFDx"},
        {"{\\rtf1 \\u8364\\par x}", "€x"}, // the control word is the skipped fallback
        {"{\\rtf1 \\u8364\\'80\\par x}", "€\nx"},
        // skipped destinations and hidden text
        {"{\\rtf1{\\*\\unknown xyz{nested}}abc}", "abc"},
        {"{\\rtf1{\\info{\\title T}{\\author A}}{\\stylesheet{\\s1 Heading 1;}}x}", "x"},
        {"{\\rtf1{\\header Kopf}{\\footer Fuss}x{\\footnote Note}}", "x"},
        {"{\\rtf1 a\\v verborgen\\v0 b}", "ab"},
        {"{\\rtf1 {\\*\\bkmkstart m}a{\\*\\bkmkend m}}", "a"},
        {"{\\rtf1 {\\*\\unknown \\bin3 }}}}x}", "x"},
        {"{\\rtf1 {\\pn\\pnlvlblt{\\pntxtb X}}a}", "a"},
        {"{\\rtf1 {\\listtext 1.\\tab}a}", "1.\ta"},
        {"{\\rtf1 {\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0102}{\\result Ergebnis}}}",
         "Ergebnis"},
        {"{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}", "3"},
        // fonts: symbol fonts and names
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}{\\f1 a\\'b7W}b}", "α•Ωb"},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fnil\\fcharset2 Wingdings;}}{\\f1 \\'a7\\'d8}}", "▪➢"},
        // the document ends with its group
        {"{\\rtf1 a}b", "a"},
        {"  \r\n{\\rtf1 a}", "a"},
        {"\xEF\xBB\xBF{\\rtf1 a}", "a"},
        // nested tables are read flat
        {"{\\rtf1 \\pard\\intbl a\\nestcell b\\nestcell\\nestrow c\\cell\\row}", "a\tb\t c\n"},
        // input that is no RTF: plain text
        {"Hallo\r\nWelt \xe4", "Hallo\nWelt ä"},
        {"\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
         "e",
         "Grüße"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Plain(c.Rtf), QString::fromUtf8(c.Text)) << c.Rtf;
}

// ---------------------------------------------------------------------------------------
// Code pages: \'hh and 8-bit bytes in the code page that the document or its font names.

TEST(RtfReaderTest, BytesReadInTheCodePageOfTheDocumentOrTheFont)
{
    struct TCase
    {
        const char* Rtf;
        const char* Text; // UTF-8
    };
    // Bytes undefined in Windows-1252 give U+FFFD, and \ansicpg, \mac, \pc and \pca pick the
    // document's code page. Unknown, negative or oversized page numbers fall back to Windows-1252.
    // Two-byte pages take the trail byte as an escape or as a plain character, and a lead byte cut
    // off by a control word, a group or the end gives U+FFFD. A font's \fcharset or \cpg overrides
    // the document's page; \f7, which has no charset, and the undefined \f99 read in the
    // document's page.
    const TCase cases[] = {
        // Windows-1252 leaves five bytes undefined
        {"{\\rtf1\\ansi a\\'81\\'8d\\'8f\\'90\\'9db}", "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb"},
        {"{\\rtf1\\ansi a\x81\x9d"
         "b}",
         "a\uFFFD\uFFFDb"},
        // the document's code page
        {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", "Привет"},
        {"{\\rtf1\\ansi\\ansicpg1250 \\'8a\\'9a\\'e8}", "Ššč"},
        {"{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'e2\\'e3}", "αβγ"},
        {"{\\rtf1\\ansi\\ansicpg1257 \\'e0\\'f0}", "ąš"},
        {"{\\rtf1\\ansi\\ansicpg874 \\'a1}", "ก"},
        {"{\\rtf1\\mac Dosierung \\'d0 \\'d2Pumpe\\'d3 f\\'9ardert \\'8a}", "Dosierung – “Pumpe” fördert ä"},
        {"{\\rtf1\\pc \\'81\\'c4}", "ü─"},
        {"{\\rtf1\\pca \\'81\\'d5}", "üı"},
        {"{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0\xe8}", "При"}, // 8-bit bytes as written
        // unknown code pages read as Windows-1252
        {"{\\rtf1\\ansi\\ansicpg4711 \\'e4}", "ä"},
        {"{\\rtf1\\ansi\\ansicpg-1251 \\'e4}", "ä"},
        {"{\\rtf1\\ansi\\ansicpg99999999 \\'e4}", "ä"},
        // two-byte code pages; the second byte as \'hh or as its character
        {"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'83\\'41\\'83A}", "あアア"},
        {"{\\rtf1\\ansi\\ansicpg936 \\'c4\\'e3\\'ba\\'c3}", "你好"},
        {"{\\rtf1\\ansi\\ansicpg949 \\'c7\\'d1}", "한"},
        {"{\\rtf1\\ansi\\ansicpg950 \\'a4\\'a4}", "中"},
        {"{\\rtf1\\ansi\\ansicpg932\\uc2 \\u12354\\'82\\'a0x}", "あx"}, // skipped as the \u fallback
        // a lead byte without the byte after it
        {"{\\rtf1\\ansi\\ansicpg932 a\\'82\\par b{\\'82}c\\'82}", "a\uFFFD\nb\uFFFDc\uFFFD"},
        // a font's character set or code page; \fcharset0 is Windows-1252
        {"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204 Arial;}"
         "{\\f2\\fcharset238 Arial;}{\\f3\\fcharset161 Arial;}{\\f4\\fcharset128 Mincho;}"
         "{\\f5\\fcharset77 Times;}{\\f6\\cpg1253 Arial;}{\\f7 Arial;}}"
         "\\f0\\'e4{\\f1\\'e4}{\\f2\\'e8}{\\f3\\'e1}{\\f4\\'82\\'a0}{\\f5\\'d0}{\\f6\\'e1}{\\f7\\'e4}{\\f99\\'e4}}",
         "äдčαあ–αдд"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Plain(c.Rtf), QString::fromUtf8(c.Text)) << c.Rtf;

    // Font names in their font's code page.
    QTextDocument doc;
    // Font names are read in their font's character set too. The expected names are given in
    // UTF-8.
    TRtfReader().Read("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}"
                      "{\\f1\\fcharset204 \\'c0\\'f0\\'e8\\'e0\\'eb;}}\\f0 a\\f1 b}",
                      doc);
    EXPECT_EQ(FormatOf(doc, "a").fontFamilies().toStringList(), QStringList{QString::fromUtf8("ＭＳ 明朝")});
    EXPECT_EQ(FormatOf(doc, "b").fontFamilies().toStringList(), QStringList{QString::fromUtf8("Ариал")});
}

// Every byte from 0x20 to 0xFF as \'hh, against python3's codecs.
TEST(RtfReaderTest, SingleByteCodePagesAgreeWithPython)
{
    // Each page pairs the RTF control that selects it with python3's codec name for the same page.
    struct TPage
    {
        const char* Control;
        const char* Codec;
    };
    const TPage pages[] = {
        {"\\ansicpg1250", "cp1250"}, {"\\ansicpg1251", "cp1251"}, {"\\ansicpg1252", "cp1252"},
        {"\\ansicpg1253", "cp1253"}, {"\\ansicpg1254", "cp1254"}, {"\\ansicpg1255", "cp1255"},
        {"\\ansicpg1256", "cp1256"}, {"\\ansicpg1257", "cp1257"}, {"\\ansicpg1258", "cp1258"},
        {"\\ansicpg874", "cp874"},   {"\\ansicpg866", "cp866"},   {"\\mac", "mac_roman"},
        {"\\pc", "cp437"},           {"\\pca", "cp850"},
    };
    QStringList codecs;
    for (const TPage& page : pages)
        codecs.append(QString::fromLatin1(page.Codec));
    // python3 must be on the PATH. Nothing skips this test, so without python3 the asserts below
    // fail it.
    QProcess python;
    // The script decodes the bytes 0x20 to 0xFF with each codec named on the command line,
    // 'replace' turning undefined bytes into U+FFFD, and prints one JSON array of strings in
    // argument order.
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral("-c"),
                             QStringLiteral("import json, sys\n"
                                            "print(json.dumps([bytes(range(0x20, 0x100)).decode(c, 'replace') "
                                            "for c in sys.argv[1:]]))")} +
                     codecs);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The array's index i matches pages[i].
    const QJsonArray expected = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(expected.size(), qsizetype(std::size(pages)));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The space ends the control word, so it is not text.
        QByteArray rtf = QByteArray("{\\rtf1\\ansi") + pages[i].Control + ' ';
        // Every byte from 0x20 up gives two hex digits (0x20 gives "20"), so no padding is needed
        // here.
        for (int b = 0x20; b < 0x100; ++b)
            rtf += "\\'" + QByteArray::number(b, 16);
        QTextDocument doc;
        TRtfReader().Read(rtf + '}', doc);
        // Only the first block is compared, so none of these bytes may start a new paragraph.
        EXPECT_EQ(doc.begin().text(), expected[i].toString()) << pages[i].Codec;
    }
}

// Multi-byte code pages, the document's or a font's: the bytes of each row as \'hh escapes,
// as 8-bit bytes written as they are, every other byte escaped, and with a line break after
// each byte, against python3's codecs; the pages unrtf knows against unrtf too.
TEST(RtfReaderTest, MultiByteCodePagesAgreeWithPython)
{
    struct TRow
    {
        const char* Header; // after "{\rtf1\ansi"
        const char* Codec;
        QByteArray Bytes;
        bool Unrtf; // unrtf knows the code page
    };
    // Each row's bytes end with "." and hold spaces between the multi-byte characters. The last
    // three rows select the code page through a font rather than through the document.
    const TRow rows[] = {
        {"\\ansicpg65001 ", "utf-8", "\xe2\x82\xac \xc3\xa4\xc3\xb6 \xf0\x9f\x98\x8a.", false},
        {"\\ansicpg54936 ", "gb18030", "\xc4\xe3\xba\xc3 \x81\x30\x84\x36 \x95\x32\x82\x36 \x81\x40.", false},
        {"\\ansicpg20932 ", "euc_jp", "\xa4\xa2 \x8e\xb1 \x8f\xb0\xa1 \xb4\xc1\xbb\xfa.", false},
        {"\\ansicpg50220 ", "iso2022_jp", "a\x1b$BF|K\\8l\x1b(B b \x1b$B$\"\x1b(J\\\x1b(B.", false},
        {"\\ansicpg932 ", "cp932", "\x82\xa0\x83\x41 \xb1 \x95\x5c.", true},
        {"\\ansicpg936 ", "gbk", "\xc4\xe3\xba\xc3 \x81\x40.", true},
        {"\\ansicpg949 ", "cp949", "\xc7\xd1\xb1\xdb.", true},
        {"\\ansicpg950 ", "cp950", "\xa4\xa4\xa4\xe5 \xa5\x5c.", true},
        // a font's code page
        {"\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\cpg65001 Arial;}}\\f1 ", "utf-8",
         "\xe2\x82\xac\xc3\xa4.", false},
        {"{\\fonttbl{\\f0\\cpg54936 SimSun;}}\\f0 ", "gb18030", "\xc4\xe3 \x81\x30\x84\x36.", false},
        {"{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 ", "cp932", "\x82\xa0\x83\x41.", true},
    };
    // The script takes codec and hex string in pairs, decodes each, and prints a JSON array in row
    // order.
    QStringList arguments{QStringLiteral("-c"),
                          QStringLiteral("import json, sys\n"
                                         "print(json.dumps([bytes.fromhex(h).decode(c, 'replace') "
                                         "for c, h in zip(sys.argv[1::2], sys.argv[2::2])]))")};
    // The bytes go as hex so that every argument stays ASCII and reaches python3 unchanged.
    for (const TRow& row : rows)
        arguments << QString::fromLatin1(row.Codec) << QString::fromLatin1(row.Bytes.toHex());
    QProcess python;
    python.start(QStringLiteral("python3"), arguments);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(expected.size(), qsizetype(std::size(rows)));

    // The bytes as the text of a document: AEscape tells which bytes are written as \'hh;
    // the ones RTF gives a meaning of its own always are.
    auto document = [](const TRow& ARow, auto AEscape, const char* ASeparator) {
        // The header follows "{\rtf1\ansi" directly, so each row's header supplies its own leading
        // controls and the space that ends them.
        QByteArray rtf = QByteArray("{\\rtf1\\ansi") + ARow.Header;
        for (qsizetype i = 0; i < ARow.Bytes.size(); ++i) {
            const uint8_t byte = uint8_t(ARow.Bytes[i]);
            // Backslash, braces, CR and LF are always escaped; as raw bytes they would be read as
            // RTF syntax or skipped as line breaks.
            const bool special = byte == '\\' || byte == '{' || byte == '}' || byte == '\r' || byte == '\n';
            if (special || AEscape(i, byte))
                rtf += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
            else
                rtf += char(byte);
            // The separator follows every byte, the last one too.
            rtf += ASeparator;
        }
        return rtf + '}';
    };
    QTemporaryDir dir;
    for (qsizetype r = 0; r < qsizetype(std::size(rows)); ++r) {
        const TRow& row = rows[r];
        const QString text = expected[r].toString();
        ASSERT_FALSE(text.contains(QChar(0xFFFD))) << row.Codec; // the rows hold valid bytes
        // This form escapes every byte, and it is also the file given to unrtf.
        const QByteArray escaped = document(row, [](qsizetype, uint8_t) { return true; }, "");
        // Five forms of one row: all bytes escaped; control and high bytes escaped; only the
        // special bytes escaped; bytes at even indexes escaped, so a character's bytes are split
        // between an escape and a raw byte; and high bytes escaped with CR LF after each byte,
        // which the reader must skip without cutting a character.
        const QByteArray forms[] = {
            escaped,
            document(row, [](qsizetype, uint8_t AByte) { return AByte >= 0x80 || AByte < 0x20; }, ""),
            document(row, [](qsizetype, uint8_t) { return false; }, ""),
            document(row, [](qsizetype AIndex, uint8_t) { return AIndex % 2 == 0; }, ""),
            document(row, [](qsizetype, uint8_t AByte) { return AByte >= 0x80; }, "\r\n"),
        };
        // Each form must give python3's text exactly, with no space normalization.
        for (const QByteArray& rtf : forms)
            EXPECT_EQ(RtfToPlainText(rtf), text) << row.Codec << ": " << rtf.toStdString();
        // unrtf reads the two-byte code pages from \'hh escapes only.
        if (!row.Unrtf || !HaveUnrtf())
            continue;
        // Every row overwrites the same file, as Truncate empties it before writing.
        const QString file = dir.filePath(QStringLiteral("page.rtf"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(escaped);
        out.close();
        QProcess unrtf;
        unrtf.setWorkingDirectory(dir.path());
        unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--nopict"), QStringLiteral("--html"), file});
        // Only the finish is asserted here, not the exit code; a failed run shows in the
        // comparison that follows.
        ASSERT_TRUE(unrtf.waitForFinished(60000));
        // unrtf may write the text before its body element: all that follows its comment.
        QString html = QString::fromUtf8(unrtf.readAllStandardOutput());
        // Everything up to and including the first "-->" is dropped, 3 being the marker's length.
        html = html.mid(html.indexOf(QStringLiteral("-->")) + 3);
        // Tags are removed first, leaving text and entities, which QTextDocument resolves once the
        // string is wrapped in a body element.
        html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        QTextDocument entities;
        entities.setHtml(QStringLiteral("<body>") + html + QStringLiteral("</body>"));
        // NormalizeSpace is applied to unrtf's side only; python3's text is used as it is.
        EXPECT_EQ(NormalizeSpace(entities.toPlainText()), text) << "unrtf, " << row.Codec;
    }
}

// Sequences that are invalid or cut off give U+FFFD and leave the text after them as it
// is. UTF-8 replaces each maximal ill-formed part (as python3 does); the other code pages
// replace the first byte and read the bytes after it again (python3 agrees except where
// its GB18030 decoder takes the ASCII bytes after a cut four-byte sequence along).
TEST(RtfReaderTest, BrokenMultiByteSequencesKeepTheTextAfterThem)
{
    struct TCase
    {
        const char* Rtf;
        const char* Text; // UTF-8
    };
    // Worked GB18030 cases: in "\'810x" the byte 0x81 is replaced, and "0" and "x" are read again
    // as ASCII. In "\'810\'81x" the sequence is cut after three bytes: the first byte is replaced,
    // "0" is read again, and the later \'81 and "x" form one two-byte character. In ISO-2022-JP, a
    // control word inside a group resets the state too, so the second "$\"" is plain text.
    const TCase cases[] = {
        // UTF-8: cut by a space, a control word, a group, \u, the end of the document
        {"{\\rtf1\\ansi\\ansicpg65001 a\\'e2\\'82 b}", "a\uFFFD b"},
        {"{\\rtf1\\ansi\\ansicpg65001 a\xe2\x82 b}", "a\uFFFD b"},
        {"{\\rtf1\\ansi\\ansicpg65001 a\\'e2\\'82\\par b}", "a\uFFFD\nb"},
        {"{\\rtf1\\ansi\\ansicpg65001 a\\'e2{\\'82\\'ac}b}", "a\uFFFD\uFFFD\uFFFDb"},
        {"{\\rtf1\\ansi\\ansicpg65001 a\\'e2\\u8364?b}", "a\uFFFD€b"},
        {"{\\rtf1\\ansi\\ansicpg65001 a\\'f0\\'9f\\'98}", "a\uFFFD"},
        {"{\\rtf1\\ansi\\ansicpg65001 \\'c0\\'af \\'ed\\'a0\\'80 \\'f0\\'80\\'80\\'80 \\'ff}",
         "\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD \uFFFD"},
        // GB18030: a lead byte before ASCII, a four-byte sequence cut after two or three bytes
        {"{\\rtf1\\ansi\\ansicpg54936 \\'81 x}", "\uFFFD x"},
        {"{\\rtf1\\ansi\\ansicpg54936 \\'810x}", "\uFFFD0x"},
        {"{\\rtf1\\ansi\\ansicpg54936 \\'810\\'81x}", "\uFFFD0亁"},
        {"{\\rtf1\\ansi\\ansicpg54936 \\'810\\'81\\par x}", "\uFFFD0\uFFFD\nx"},
        // EUC-JP: a three-byte character cut after two bytes
        {"{\\rtf1\\ansi\\ansicpg20932 \\'a4\\'a2\\'a4 x\\'8f\\'b0 y}", "あ\uFFFD x\uFFFD\uFFFD y"},
        // ISO-2022-JP: a character cut off; the state starts anew after a control word
        {"{\\rtf1\\ansi\\ansicpg50220 \\'1b$B$}", "\uFFFD"},
        {"{\\rtf1\\ansi\\ansicpg50220 \\'1b$B$\"\\par $\"}", "あ\n$\""},
        {"{\\rtf1\\ansi\\ansicpg50220 \\'1b$B$\"{\\b $\"}\\'1b(B}", "あ$\""},
        // two-byte code pages: a lead byte before ASCII or a byte that ends no character
        {"{\\rtf1\\ansi\\ansicpg932 \\'82 a}", "\uFFFD a"},
        {"{\\rtf1\\ansi\\ansicpg936 \\'81\\'ff\\'c4\\'e3}", "\uFFFD\uFFFD你"},
    };
    // The RTF of any failing case is printed.
    for (const TCase& c : cases)
        EXPECT_EQ(Plain(c.Rtf), QString::fromUtf8(c.Text)) << c.Rtf;

    QTextDocument doc;
    // The font name ends in a cut UTF-8 sequence. That part becomes one U+FFFD, while the bytes
    // before it still decode.
    TRtfReader().Read("{\\rtf1\\ansi{\\fonttbl{\\f0\\cpg65001 Gr\\'c3\\'bc\\'e2;}}\\f0 a}", doc);
    EXPECT_EQ(FormatOf(doc, "a").fontFamilies().toStringList(), QStringList{QString::fromUtf8("Grü\uFFFD")});
}

TEST(RtfReaderTest, FormattingStatesFollowGroupsAndResets)
{
    QTextDocument doc;
    // The colour table starts with an empty entry, so \cf1 is red and \cb2 is the blue entry that
    // lacks its closing ";".
    TRtfReader().Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255}"
                      "\\b A{\\i B\\b0 C}D\\plain E\\fs40\\cf1\\cb2\\ul F\\ulnone G\\ul0\\cf0 H"
                      "\\strike I\\strike0\\super J\\nosupersub K\\uld L\\ulwave M\\ul N\\ul0 O\\fs0 P}",
                      doc);
    // No formatting changes the text: sixteen letters, one per step.
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(FormatOf(doc, "A").fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatOf(doc, "B").fontItalic());
    EXPECT_EQ(FormatOf(doc, "B").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatOf(doc, "C").fontWeight(), QFont::Normal);
    EXPECT_EQ(FormatOf(doc, "D").fontWeight(), QFont::Bold); // the group restored bold
    EXPECT_FALSE(FormatOf(doc, "D").fontItalic());
    // \plain drops bold and sets the size back to 12 points.
    EXPECT_EQ(FormatOf(doc, "E").fontWeight(), QFont::Normal);
    EXPECT_DOUBLE_EQ(FormatOf(doc, "E").fontPointSize(), 12.0);
    const QTextCharFormat f = FormatOf(doc, "F");
    // \fs40 is 40 half points, which is 20 points.
    EXPECT_DOUBLE_EQ(f.fontPointSize(), 20.0);
    EXPECT_EQ(f.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(f.background().color(), QColor(0, 0, 255)); // last colour without its ";"
    EXPECT_EQ(f.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(FormatOf(doc, "G").underlineStyle(), QTextCharFormat::NoUnderline);
    // \cf0 removes the foreground property rather than setting a colour.
    EXPECT_FALSE(FormatOf(doc, "H").hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_TRUE(FormatOf(doc, "I").fontStrikeOut());
    EXPECT_EQ(FormatOf(doc, "J").verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(FormatOf(doc, "K").verticalAlignment(), QTextCharFormat::AlignNormal);
    EXPECT_EQ(FormatOf(doc, "L").underlineStyle(), QTextCharFormat::DotLine);
    EXPECT_EQ(FormatOf(doc, "M").underlineStyle(), QTextCharFormat::WaveUnderline);
    EXPECT_EQ(FormatOf(doc, "N").underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(FormatOf(doc, "O").underlineStyle(), QTextCharFormat::NoUnderline);
    // \fs0 gives 12 points, not a zero size.
    EXPECT_DOUBLE_EQ(FormatOf(doc, "P").fontPointSize(), 12.0);
}

// A default font named after text was read applies to the text after it, with its name
// and its character set.
TEST(RtfReaderTest, DefaultFontAppliesFromWhereItIsNamed)
{
    QTextDocument doc;
    // The first paragraph is read before \deff1, so its \'e4 uses f0, which has no character set,
    // and shows as U+00E4. After \deff1 the same byte takes f1's character set 204 and shows as
    // U+0434, and the font name changes with it.
    TRtfReader().Read("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Courier New;}}"
                      "erste\\'e4\\par\\deff1 zweite\\'e4}",
                      doc);
    EXPECT_EQ(DocumentToPlainText(doc), QString::fromUtf8("erste\u00e4\nzweite\u0434"));
    EXPECT_EQ(FormatOf(doc, "erste").fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_EQ(FormatOf(doc, "zweite").fontFamilies().toStringList(), QStringList{QStringLiteral("Courier New")});
}

TEST(RtfReaderTest, CapitalsAndSmallCapitalsAreFormats)
{
    QTextDocument doc;
    // \caps0 ends capitals inside the group. \plain in the nested group clears small capitals for
    // "e" only, and the closing brace brings them back for "f". The final \plain clears \caps.
    TRtfReader().Read("{\\rtf1 a{\\caps b\\caps0 c}{\\scaps d{\\plain e}f\\scaps0 g}\\caps h\\plain i}", doc);
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("abcdefghi")); // the text as written
    struct TCase
    {
        const char* Text;
        QFont::Capitalization Caps;
    };
    const TCase cases[] = {
        {"a", QFont::MixedCase},    {"b", QFont::AllUppercase}, {"c", QFont::MixedCase},
        {"d", QFont::SmallCaps},    {"e", QFont::MixedCase},    {"f", QFont::SmallCaps},
        {"g", QFont::MixedCase},    {"h", QFont::AllUppercase}, {"i", QFont::MixedCase},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatOf(doc, c.Text).fontCapitalization(), c.Caps) << c.Text;
}

TEST(RtfReaderTest, ParagraphFormatBelongsToTheParagraphMark)
{
    QTextDocument doc;
    // Twips divided by 15: \li1440 gives 96 pixels, \ri720 gives 48, \fi-720 gives -48, \sb60
    // gives 4 and \sa30 gives 2. A negative \sl is an exact height, -300 twips giving 20 pixels; a
    // positive one is a minimum height.
    TRtfReader().Read(
        "{\\rtf1\\pard\\qc eins\\par {\\qr zwei}\\par \\pard\\li1440\\ri720\\fi-720\\sb60\\sa30 drei\\par"
        "\\pard\\sl-300 vier\\par\\pard\\sl360 fuenf\\par\\pard\\qj sechs}",
        doc);
    // The horizontal alignment of the paragraph holding the given text.
    auto align = [&](const char* text) {
        return BlockOf(doc, QString::fromLatin1(text)).blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(align("eins"), Qt::AlignHCenter);
    EXPECT_EQ(align("zwei"), Qt::AlignHCenter); // \qr ended with its group before the \par
    EXPECT_EQ(align("drei"), Qt::AlignLeft);
    EXPECT_EQ(align("sechs"), Qt::AlignJustify); // the last paragraph has no \par
    const QTextBlockFormat drei = BlockOf(doc, "drei").blockFormat();
    EXPECT_DOUBLE_EQ(drei.leftMargin(), 96.0);
    EXPECT_DOUBLE_EQ(drei.rightMargin(), 48.0);
    EXPECT_DOUBLE_EQ(drei.textIndent(), -48.0);
    EXPECT_DOUBLE_EQ(drei.topMargin(), 4.0);
    EXPECT_DOUBLE_EQ(drei.bottomMargin(), 2.0);
    EXPECT_EQ(BlockOf(doc, "vier").blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
    EXPECT_DOUBLE_EQ(BlockOf(doc, "vier").blockFormat().lineHeight(), 20.0);
    EXPECT_EQ(BlockOf(doc, "fuenf").blockFormat().lineHeightType(), int(QTextBlockFormat::MinimumHeight));
}

// A first line never starts left of the page, where nothing of it would be seen: a negative
// first-line indent reaches at most back to the page's edge. Hanging indents inside the
// left indent stay as they are.
TEST(RtfReaderTest, AFirstLineNeverStartsLeftOfThePage)
{
    // \li1440 with \fi-720 stays at -48, as the first line is inside the left indent, and \fi-1440
    // reaches the edge exactly, -96. With \li720 (48 pixels), \fi-4000 is cut back to -48. With no
    // positive left indent, the first line's indent is 0. Centred text gets 0, and right-aligned
    // text with \li300 (20 pixels) gets -20, so the clamp does not depend on alignment.
    const struct
    {
        const char* Paragraph;
        double Indent; // the first line's indent, in pixels
    } cases[] = {
        {"\\li1440\\fi-720", -48.0}, {"\\li1440\\fi-1440", -96.0}, {"\\li720\\fi-4000", -48.0},
        {"\\fi-4000", 0.0},          {"\\li-4000\\fi-4000", 0.0},  {"\\li-4000", 0.0},
        {"\\fi720", 48.0},           {"\\qc\\fi-9000", 0.0},       {"\\qr\\li300\\fi-9000", -20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Paragraph);
        QTextDocument doc;
        // The paragraph is long enough to wrap at 300 pixels, so its first line can be told from
        // the others.
        TRtfReader().Read(QByteArray("{\\rtf1\\pard") + c.Paragraph +
                              " Anfang eines Absatzes, der \\'fcber mehrere Zeilen l\\'e4uft: "
                              "https://evil.example/?https://www.hersteller.example/\\par}",
                          doc);
        const QTextBlock block = BlockOf(doc, "Anfang");
        EXPECT_DOUBLE_EQ(block.blockFormat().textIndent(), c.Indent);
        // Laid out, the first line and its first character lie on the page.
        doc.setTextWidth(300);
        doc.documentLayout()->documentSize();
        ASSERT_GT(block.layout()->lineCount(), 1);
        const QTextLine first = block.layout()->lineAt(0);
        // The block's position, the line's offset and the x of the first character add up to where
        // that character is drawn; at least 0 means it is on the page.
        EXPECT_GE(block.layout()->position().x() + first.x() + first.cursorToX(0), 0.0);
    }
}

TEST(RtfReaderTest, HyperlinkFieldsGiveAnchors)
{
    struct TCase
    {
        const char* Instruction;
        const char* Href;
    };
    const TCase cases[] = {
        {"HYPERLINK \"http://example.com/a b\"", "http://example.com/a b"},
        {" HYPERLINK  mailto:service@example.com ", "mailto:service@example.com"},
        {"hyperlink \"https://example.com/\" \\\\o \"Tipp\" \\\\t \"_blank\"", "https://example.com/"},
        {"HYPERLINK \\\\l \"kapitel2\"", "#kapitel2"},
        {"HYPERLINK \"https://example.com/doc\" \\\\l \"teil\"", "https://example.com/doc#teil"},
        {"{\\rtlch HYPERLINK }{\"https://example.com/\\u228?\"}", "https://example.com/ä"},
        {"HYPERLINK \"C:\\\\\\\\Daten\\\\\\\\a.txt\"", "C:\\Daten\\a.txt"},
    };
    for (const TCase& c : cases) {
        // Wraps each instruction in a field between "vor " and " nach", with "Link" as its result.
        const QByteArray rtf =
            QByteArray("{\\rtf1 vor {\\field{\\*\\fldinst ") + c.Instruction + "}{\\fldrslt Link}} nach}";
        QTextDocument doc;
        TRtfReader().Read(rtf, doc);
        EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("vor Link nach")) << c.Instruction;
        const QTextCharFormat link = FormatOf(doc, "Link");
        EXPECT_TRUE(link.isAnchor()) << c.Instruction;
        EXPECT_EQ(link.anchorHref(), QString::fromUtf8(c.Href)) << c.Instruction;
        // The anchor ends with the field's result.
        EXPECT_FALSE(FormatOf(doc, "nach").isAnchor()) << c.Instruction;
    }
    // Other fields show their result without a link.
    QTextDocument doc;
    // A DATE field with a format switch shows its result text but gets no anchor.
    TRtfReader().Read("{\\rtf1 {\\field{\\*\\fldinst DATE \\\\@ \"dd.MM.yyyy\"}{\\fldrslt 01.02.2024}}}",
                      doc);
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("01.02.2024"));
    EXPECT_FALSE(FormatOf(doc, "01.02.2024").isAnchor());
}

TEST(RtfReaderTest, TablesFromRowsAndCells)
{
    // Word's order: row properties before and again after the cells; a short second row.
    QTextDocument doc;
    // The row definition is repeated before \row. The second row has two cells under a
    // three-column table, "nachher" lies between two tables, and the last table has one cell.
    TRtfReader().Read("{\\rtf1 vorher\\par"
                      "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl a\\cell b\\cell c\\cell"
                      "\\trowd\\cellx1000\\cellx2000\\cellx3000\\row"
                      "\\trowd\\cellx1000\\cellx2000\\pard\\intbl d\\cell e\\cell\\row"
                      "\\pard nachher\\par"
                      "\\trowd\\cellx500\\pard\\intbl x\\cell\\row}",
                      doc);
    // "d\te\t" shows that the short row still has three cells, the last one empty.
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("vorher\na\tb\tc\nd\te\t\nnachher\nx\n"));
    QList<QTextTable*> tables;
    // Every child frame is appended, as null when it is not a table.
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        tables.append(qobject_cast<QTextTable*>(frame));
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0]->rows(), 2);
    EXPECT_EQ(tables[0]->columns(), 3);
    EXPECT_EQ(tables[0]->format().border(), 0); // no cell borders given
    EXPECT_EQ(tables[1]->rows(), 1);
    EXPECT_EQ(tables[1]->columns(), 1);
    EXPECT_EQ(QTextCursor(BlockOf(doc, "nachher")).currentTable(), nullptr);

    // A cell with more text than \cellx columns gets columns added.
    EXPECT_EQ(Plain("{\\rtf1\\trowd\\cellx1000\\pard\\intbl a\\cell b\\cell c\\cell\\row}"),
              QStringLiteral("a\tb\tc\n"));

    // A long table goes on in further tables, every row in its order.
    QByteArray longTable = "{\\rtf1";
    for (int i = 0; i < 3000; ++i)
        longTable +=
            "\\trowd\\cellx1000\\cellx2000\\pard\\intbl r" + QByteArray::number(i) + "\\cell x\\cell\\row";
    TRtfReader reader;
    reader.Read(longTable + "\\pard ende}", doc);
    // Truncated is false, so all 3000 rows were read.
    EXPECT_FALSE(reader.Truncated());
    int rows = 0;
    int count = 0;
    // Every child frame must be a table of two columns, and together they hold the 3000 rows.
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->columns(), 2);
        rows += table->rows();
        ++count;
    }
    EXPECT_EQ(rows, 3000);
    // At least two tables: the rows go on in further tables rather than in one.
    EXPECT_GE(count, 2);
    // One line per row, in order, then "ende"; SkipEmptyParts ignores any empty lines.
    const QStringList lines = DocumentToPlainText(doc).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3001);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(lines[i], QStringLiteral("r%1\tx").arg(i));
    EXPECT_EQ(lines.last(), QStringLiteral("ende"));
}

// Rows whose paragraphs lack \intbl: \trowd to \row is one row of the table.
TEST(RtfReaderTest, RowsWithoutInTableAreRowsOfCells)
{
    QTextDocument doc;
    // None of these rows uses \intbl except the third. The first has text right after \cellx, and
    // the second's \par makes "c" and "d" two paragraphs of one cell. All three join one table of
    // two columns.
    TRtfReader().Read("{\\rtf1 vorher\\par"
                      "\\trowd\\cellx1000\\cellx2000 a\\cell b\\cell\\row"
                      "\\trowd\\cellx1000\\cellx2000\\pard c\\par d\\cell e\\cell\\row"
                      "\\trowd\\cellx1000\\cellx2000\\pard\\intbl f\\cell g\\cell\\row"
                      "\\pard nachher\\par"
                      "\\trowd\\cellx1000 x\\cell\\row}",
                      doc);
    // The two paragraphs of that cell show as "c d" in this plain text.
    EXPECT_EQ(DocumentToPlainText(doc), QStringLiteral("vorher\na\tb\nc d\te\nf\tg\nnachher\nx\n"));
    QList<QTextTable*> tables;
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        tables.append(qobject_cast<QTextTable*>(frame));
    ASSERT_EQ(tables.size(), 2);
    ASSERT_NE(tables[0], nullptr);
    EXPECT_EQ(tables[0]->rows(), 3);
    EXPECT_EQ(tables[0]->columns(), 2);
    // Row 1, column 0 is the cell holding "c" and "d", as its first and last block.
    const QTextTableCell cell = tables[0]->cellAt(1, 0);
    EXPECT_EQ(cell.firstCursorPosition().block().text(), QStringLiteral("c"));
    EXPECT_EQ(cell.lastCursorPosition().block().text(), QStringLiteral("d"));
    ASSERT_NE(tables[1], nullptr);
    EXPECT_EQ(tables[1]->rows(), 1);
    EXPECT_EQ(tables[1]->columns(), 1);
    // The paragraphs before and after stay outside the tables.
    EXPECT_EQ(QTextCursor(BlockOf(doc, "vorher")).currentTable(), nullptr);
    EXPECT_EQ(QTextCursor(BlockOf(doc, "nachher")).currentTable(), nullptr);

    // Many rows: one table of two columns goes on in further tables as rows with \intbl do.
    QByteArray many = "{\\rtf1 ";
    // 3000 rows with no \intbl and a raw line break after each \row, which adds no text.
    for (int i = 0; i < 3000; ++i)
        many += "\\trowd\\cellx1000\\cellx2000 r" + QByteArray::number(i) + "\\cell x\\cell\\row\n";
    TRtfReader reader;
    // Reads into doc again; the counts below find only these rows.
    reader.Read(many + "}", doc);
    EXPECT_FALSE(reader.Truncated());
    int rows = 0;
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->columns(), 2);
        rows += table->rows();
    }
    EXPECT_EQ(rows, 3000);
    const QStringList lines = DocumentToPlainText(doc).split(u'\n', Qt::SkipEmptyParts);
    // Exactly 3000 lines, so there is no text outside the rows.
    ASSERT_EQ(lines.size(), 3000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(lines[i], QStringLiteral("r%1\tx").arg(i));
}

TEST(RtfReaderTest, StringsBecomeReaderBytes)
{
    // Characters beyond ASCII become \u escapes, so the document's code page does not change them.
    const QString rtf = QString::fromUtf8("{\\rtf1\\ansi\\uc1 Grüße € Ω → \\u8364?}");
    const QByteArray bytes = RtfStringToBytes(rtf);
    EXPECT_EQ(bytes, QByteArray("{\\rtf1\\ansi\\uc1 Gr{\\uc0\\u252}{\\uc0\\u223}e {\\uc0\\u8364} {\\uc0\\u937} "
                                "{\\uc0\\u8594} \\u8364?}"));
    EXPECT_EQ(RtfToPlainText(bytes), QString::fromUtf8("Grüße € Ω → €"));
    EXPECT_EQ(RtfToPlainText(RtfStringToBytes(QString::fromUtf8("{\\rtf1\\ansi\\ansicpg1251 Grüße \\'e4}"))),
              QString::fromUtf8("Grüße д"));
    // A character beyond 16 bits must come back whole after the trip through bytes.
    EXPECT_EQ(RtfToPlainText(RtfStringToBytes(QString::fromUtf8("{\\rtf1 \xF0\x9F\x98\x8A}"))),
              QString::fromUtf8("😊"));
}

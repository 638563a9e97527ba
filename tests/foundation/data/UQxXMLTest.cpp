/*
 * Exercises TQxSimpleXML, a reader and writer that turns bytes, strings or files into a tree of
 * TQxXMLElem nodes with TQxXMLProps attributes, a prolog and an epilog, and writes that tree back.
 * The tests cover node kinds, encoding detection and its refusals, saving under a declared
 * encoding, names and characters that XML cannot hold, editing the tree, and clearing and file
 * errors. The helpers keep the checks short: Shape flattens an element's children into one string,
 * and XmlLint pipes the written bytes through libxml2's xmllint as an outside reader. Each test
 * builds its own documents. The only shared need is an xmllint on the PATH.
 */
#include "UQxXML.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace {

// Fixtures live in an xml subfolder of the test data directory, and the encoding test names one
// file per case.
QString XmlFixture(const char* AName)
{
    return TestDataDir() + QStringLiteral("/xml/") + QString::fromLatin1(AName);
}

void Load(TQxSimpleXML& AXml, const char* AText)
{
    // QByteArray built from a C string stops at the first NUL byte, so this helper suits only
    // single-byte and UTF-8 text; the UTF-16 and UTF-32 cases pass a sized QByteArray to
    // LoadFromBytes directly.
    AXml.LoadFromBytes(QByteArray(AText));
}

// The node kinds and texts of an element's children, one letter each: E element (with
// its name), T text, C CDATA, M comment, P instruction.
QString Shape(const TQxXMLElem& AElem)
{
    // An element with no children yields an empty string, since joining an empty list gives
    // nothing.
    QStringList parts;
    for (const TQxXMLElem* node : AElem.Items()) {
        switch (node->Kind()) {
        case xnElement:
            parts << QStringLiteral("E:") + node->Name();
            break;
        case xnText:
            parts << QStringLiteral("T:") + node->Value();
            break;
        case xnCData:
            parts << QStringLiteral("C:") + node->Value();
            break;
        case xnComment:
            parts << QStringLiteral("M:") + node->Value();
            break;
        case xnInstruction:
            // The target and its data are joined by '=', so the root's <?hint keep me?> gives
            // "P:hint=keep me".
            parts << QStringLiteral("P:") + node->Name() + QLatin1Char('=') + node->Value();
            break;
        case xnDeclaration:
            // The declaration shows as a bare D; its attributes are checked through Declaration()
            // instead.
            parts << QStringLiteral("D");
            break;
        }
    }
    return parts.join(QLatin1Char('|'));
}

// Runs xmllint over the bytes; returns its exit code and, in AOutput, what it printed.
int XmlLint(const QByteArray& AData, const QStringList& AArgs, QByteArray* AOutput = nullptr)
{
    // findExecutable searches the PATH. A missing tool is recorded as a test failure but does not
    // stop the test, and the -1 returned then fails the caller's comparison with 0.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    EXPECT_FALSE(tool.isEmpty()) << "xmllint (libxml2-utils) is missing";
    if (tool.isEmpty())
        return -1;
    QProcess process;
    // The trailing "-" makes xmllint read the document from standard input, after whatever options
    // the caller gave.
    process.start(tool, AArgs + QStringList{QStringLiteral("-")});
    process.write(AData);
    // Closing the write channel sends end-of-input; without it xmllint would keep waiting for more
    // data until the 30-second wait ran out.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    if (AOutput)
        *AOutput = process.readAllStandardOutput();
    return process.exitCode();
}

} // namespace

TEST(TQxSimpleXML, ReadsTreeWithNodeKindsApart)
{
    TQxSimpleXML xml;
    // One document covers a declaration, a stylesheet instruction, comments before and after the
    // root, character references, attribute names that differ only in case, padded and blank text,
    // CDATA, mixed content and an instruction inside the root.
    Load(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<?xml-stylesheet type=\"text/xsl\" href=\"log.xsl\"?>\n"
              "<!-- head -->\n"
              "<Device-Spec version=\"1.3\" label=\"plain\" label:de=\"Gr&#246;&#223;e\" LABEL:en=\"size\">\n"
              "  <settings>\n"
              "    <!-- a comment -->\n"
              "    <bool id=\"1\"/>\n"
              "    <number id=\"2\">  12.5 </number>\n"
              "    <blank>   </blank>\n"
              "  </settings>\n"
              "  <script type=\"jvpascal\">\n"
              "    <![CDATA[begin x := a < b; end;]]>\n"
              "  </script>\n"
              "  <text format=\"html\">Ein <b>fetter</b> und <i>kursiver &amp; </i> Text</text>\n"
              "  <?hint keep me?>\n"
              "</Device-Spec>\n"
              "<!-- tail -->\n");

    TQxXMLElem& root = xml.Root();
    EXPECT_EQ(root.Name(), QStringLiteral("Device-Spec"));
    // Attributes keep their order and spelling; names ignore ASCII case.
    const TQxXMLProps& props = root.Properties();
    // All four attributes are kept in document order, so index 3 is the last one written,
    // LABEL:en.
    ASSERT_EQ(props.Count(), 4);
    EXPECT_EQ(props[3].Name(), QStringLiteral("LABEL:en"));
    // NameSpace and LocalName split the name at the colon and keep its spelling as written.
    EXPECT_EQ(props[3].NameSpace(), QStringLiteral("LABEL"));
    EXPECT_EQ(props[3].LocalName(), QStringLiteral("en"));
    // A name without a colon has an empty namespace and is wholly local.
    EXPECT_EQ(props[0].NameSpace(), QString());
    EXPECT_EQ(props[0].LocalName(), QStringLiteral("version"));
    // The lookup matches "label:de" despite the case difference, and the value comes back with its
    // character references resolved.
    EXPECT_EQ(props.Value(u"LABEL:DE"), QStringLiteral("Größe"));
    // An absent attribute returns the default passed in.
    EXPECT_EQ(props.Value(u"missing", QStringLiteral("dflt")), QStringLiteral("dflt"));

    // The instruction inside the root is kept as a child, after the three elements.
    EXPECT_EQ(Shape(root), QStringLiteral("E:settings|E:script|E:text|P:hint=keep me"));
    // ItemNamed matches names without regard to ASCII case and returns a pointer, which is null
    // when nothing matches.
    TQxXMLElem* settings = root.Items().ItemNamed(u"SETTINGS");
    ASSERT_NE(settings, nullptr);
    // Layout whitespace between elements is gone; text that is the whole content stays.
    EXPECT_EQ(Shape(*settings), QStringLiteral("M: a comment |E:bool|E:number|E:blank"));
    // ElementCount counts only element children: 3 of the 4 items, since the comment is left out.
    EXPECT_EQ(settings->Items().ElementCount(), 3);
    // Index 2 is <number> because the comment takes index 0; its padding survives because the text
    // is its whole content.
    EXPECT_EQ(settings->Items()[2]->Value(), QStringLiteral("  12.5 "));
    EXPECT_EQ(settings->Items()[3]->Value(), QStringLiteral("   "));
    // The self-closing <bool/> has no children at all, not even an empty text node.
    EXPECT_EQ(settings->Items()[1]->ItemCount(), 0);
    EXPECT_EQ(settings->Items()[1]->Parent(), settings);

    // A CDATA section is a node of its own; whitespace around it is not text.
    TQxXMLElem* script = root.Items().ItemNamed(u"script");
    // The newlines and indentation around the CDATA section are not recorded as text nodes.
    EXPECT_EQ(Shape(*script), QStringLiteral("C:begin x := a < b; end;"));
    // The element's Value is the CDATA text with its '<' left as it is.
    EXPECT_EQ(script->Value(), QStringLiteral("begin x := a < b; end;"));

    // Mixed content keeps every piece of text, blanks included.
    TQxXMLElem* text = root.Items().ItemNamed(u"text");
    EXPECT_EQ(Shape(*text), QStringLiteral("T:Ein |E:b|T: und |E:i|T: Text"));
    // Value joins only the direct text children, "Ein " + " und " + " Text", and skips the text
    // inside <b> and <i>.
    EXPECT_EQ(text->Value(), QStringLiteral("Ein  und  Text"));
    // Index 3 is the <i> element; its &amp; is resolved and its trailing blank kept.
    EXPECT_EQ(text->Items()[3]->Value(), QStringLiteral("kursiver & "));

    // Prolog: declaration with its attributes in order, instruction, comment; epilog.
    ASSERT_EQ(xml.Prolog().Count(), 3);
    // The declaration is the first of the three prolog nodes.
    TQxXMLElem* decl = xml.Declaration();
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->Kind(), xnDeclaration);
    // Its three attributes keep their written order, so standalone comes last.
    ASSERT_EQ(decl->Properties().Count(), 3);
    EXPECT_EQ(decl->Properties()[2].Name(), QStringLiteral("standalone"));
    EXPECT_EQ(xml.Prolog()[1]->Name(), QStringLiteral("xml-stylesheet"));
    // An instruction's value is its raw text after the target; it is not split into attributes.
    EXPECT_EQ(xml.Prolog()[1]->Value(), QStringLiteral("type=\"text/xsl\" href=\"log.xsl\""));
    EXPECT_EQ(xml.Prolog()[2]->Value(), QStringLiteral(" head "));
    ASSERT_EQ(xml.Epilog().Count(), 1);
    // The comment after the root's end tag goes to the epilog, not the prolog.
    EXPECT_EQ(xml.Epilog()[0]->Value(), QStringLiteral(" tail "));

    // Empty values as the first things read.
    Load(xml, "<a e=\"\" f=\"1\"><![CDATA[]]><!----></a>");
    // An attribute that is present but empty returns an empty string, not the default "x".
    EXPECT_EQ(xml.Root().Properties().Value(u"e", QStringLiteral("x")), QString());
    EXPECT_EQ(xml.Root().Properties().Value(u"f"), QStringLiteral("1"));
    // An empty CDATA section and an empty comment are still nodes, each with an empty value.
    EXPECT_EQ(Shape(xml.Root()), QStringLiteral("C:|M:"));
}

TEST(TQxSimpleXML, DetectsEncodings)
{
    // The text holds the euro sign and typographic quotes, which ISO-8859-1 lacks; the latin1
    // fixture therefore expects only the shorter prefix.
    const QString euro = QStringLiteral("Größe äöü ß € “x”");
    struct Case
    {
        const char* file;
        TQxXMLEncoding encoding;
        QString text;
    };
    // The expected DefaultEncoding follows what the reader reports: the UTF-32 fixture reports
    // seUTF8, and the Windows-1252 fixture reports seAnsi yet still yields the euro sign and the
    // quotes.
    const Case cases[] = {
        {"utf8.xml", seUTF8, euro},         {"utf8-bom.xml", seUTF8, euro},
        {"utf8-nodecl.xml", seUTF8, euro},  {"utf16le-bom.xml", seUTF16, euro},
        {"utf16be-bom.xml", seUTF16, euro}, {"utf16le-nobom.xml", seUTF16, euro},
        {"utf32le-bom.xml", seUTF8, euro},  {"latin1.xml", seAnsi, QStringLiteral("Größe äöü ß")},
        {"cp1252.xml", seAnsi, euro},
    };
    for (const Case& c : cases) {
        TQxSimpleXML xml;
        // seAuto is set before loading so that detection, not a preset, decides the encoding the
        // loaded document reports.
        xml.SetDefaultEncoding(seAuto);
        xml.LoadFromFile(XmlFixture(c.file));
        // The file name goes into each message so a failure points to its fixture.
        EXPECT_EQ(xml.DefaultEncoding(), c.encoding) << c.file;
        EXPECT_EQ(xml.Root().Name(), QStringLiteral("Spec")) << c.file;
        EXPECT_EQ(xml.Root().Properties().Value(u"label:de"), c.text) << c.file;
        EXPECT_EQ(xml.Root().Items().ItemNamed(u"text")->Value(), c.text) << c.file;
    }
}

TEST(TQxSimpleXML, RefusesBadInputAndKeepsTheOldDocument)
{
    // Only the fixed prefix with line and column is compared; the parser's own description after
    // the colon is free to vary.
    const QString notWellFormed = QStringLiteral("Die XML-Daten sind in Zeile %1, Spalte %2 fehlerhaft: ");
    struct Case
    {
        QByteArray data;
        QString message; // a message ending in ": " is compared up to there
    };
    QByteArray deep;
    // Opens MaxDepth + 1 elements and never closes them; the expected message shows that the depth
    // limit is reported rather than the missing end tags.
    for (int i = 0; i < TQxSimpleXML::MaxDepth + 1; ++i)
        deep += "<a>";
    // A document type definition is refused whatever it declares, whether an external entity or
    // nested internal ones. Undeclared entities, unclosed or mismatched tags, empty input and a
    // second root are reported with their position. Encodings are refused when unknown, when
    // declared but contradicted by bytes outside that encoding, when bytes are not valid UTF-8, or
    // when a byte-order mark is followed by an odd number of bytes.
    const Case cases[] = {
        {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
         QStringLiteral("XML-Daten mit einer Dokumenttypdefinition (DTD) werden nicht unterstützt.")},
        {"<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;\">]><a>&y;</a>",
         QStringLiteral("XML-Daten mit einer Dokumenttypdefinition (DTD) werden nicht unterstützt.")},
        {"<a>&nbsp;</a>", notWellFormed.arg(1).arg(9)},
        {"<a>\n<b></a>", notWellFormed.arg(2).arg(7)},
        {"", notWellFormed.arg(1).arg(0)},
        {"<a/><b/>", notWellFormed.arg(1).arg(8)},
        {deep, QStringLiteral("Die XML-Daten sind tiefer als 512 Ebenen verschachtelt.")},
        {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a/>",
         QStringLiteral("Die Zeichenkodierung \"KOI8-R\" wird nicht unterstützt.")},
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xE4</a>",
         QStringLiteral("Die XML-Daten sind nicht gültig in US-ASCII kodiert.")},
        {"<a>\xE4</a>", QStringLiteral("Die XML-Daten sind nicht gültig in UTF-8 kodiert.")},
        {"<a>\xED\xA0\x80</a>", QStringLiteral("Die XML-Daten sind nicht gültig in UTF-8 kodiert.")},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
         QStringLiteral("Die XML-Daten sind nicht gültig in UTF-16 kodiert.")},
        {QByteArray("\xFF\xFE<\0a\0/", 7),
         QStringLiteral("Die XML-Daten sind nicht gültig in UTF-16 kodiert.")},
    };
    for (const Case& c : cases) {
        TQxSimpleXML xml;
        // Each case starts from a loaded ISO-8859-1 document, so the checks after the catch can
        // show that a failed load changes nothing.
        Load(xml, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><keep x=\"1\"><child/></keep>");
        ASSERT_EQ(xml.DefaultEncoding(), seAnsi);
        try {
            xml.LoadFromBytes(c.data);
            // Reached only when LoadFromBytes returned normally; the first 60 bytes identify the
            // case.
            ADD_FAILURE() << "no error for " << c.data.left(60).toStdString();
        } catch (const EQxXMLError& e) {
            if (c.message.endsWith(QLatin1String(": ")))
                EXPECT_TRUE(e.Message().startsWith(c.message)) << e.Message().toStdString();
            else
                EXPECT_EQ(e.Message(), c.message);
            // Origin names the class that raised the error.
            EXPECT_EQ(e.Origin(), QStringLiteral("TQxSimpleXML"));
        }
        // Root name, children and encoding are still those of the earlier document, so a failed
        // load leaves the old tree and DefaultEncoding as they were.
        EXPECT_EQ(xml.Root().Name(), QStringLiteral("keep"));
        EXPECT_EQ(Shape(xml.Root()), QStringLiteral("E:child"));
        EXPECT_EQ(xml.DefaultEncoding(), seAnsi);
    }

    TQxSimpleXML xml;
    // A file that cannot be opened raises EFOpenError, not EQxXMLError.
    EXPECT_THROW(xml.LoadFromFile(QStringLiteral("/nonexistent/x.xml")), EFOpenError);
}

// A declared encoding that contradicts the byte-order mark (or the wide encoding the
// first characters show) is a fatal error; one that agrees with it is read.
TEST(TQxSimpleXML, DeclaredEncodingMustAgreeWithTheByteOrderMark)
{
    // Writes each code point of AText as AWidth bytes after the raw prefix. For width 2 'a'
    // becomes 61 00 little-endian and 00 61 big-endian, which is enough here because every
    // character of doc() fits in 16 bits.
    auto wide = [](const char* APrefix, int APrefixSize, const QString& AText, bool ABigEndian, int AWidth) {
        QByteArray bytes(APrefix, APrefixSize);
        for (const char32_t c : AText.toUcs4()) {
            for (int i = 0; i < AWidth; ++i) {
                const int shift = ABigEndian ? 8 * (AWidth - 1 - i) : 8 * i;
                bytes += char((c >> shift) & 0xFF);
            }
        }
        return bytes;
    };
    // The root holds ä, a character outside ASCII, so a wrong decoding would show in the value
    // read back.
    auto doc = [](const char* AEncoding) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n<a>\u00E4</a>")
            .arg(QLatin1String(AEncoding));
    };
    // Every refused case reports column 30, inside the encoding attribute, with or without a
    // byte-order mark and at any data width. Columns therefore count characters after the mark,
    // not bytes, and %2 names the encoding the data itself shows.
    const QString refused =
        QStringLiteral("Die XML-Daten sind in Zeile 1, Spalte 30 fehlerhaft: Die deklarierte "
                       "Zeichenkodierung \"%1\" widerspricht der Kodierung der Daten (%2).");
    struct Case
    {
        QByteArray data;
        QString message; // empty: read
    };
    // The endianness matters as well as the family: UTF-16BE declared after a little-endian mark
    // is refused, while "utf-16le" in lower case is read. UTF-16 without a mark is recognised from
    // its first characters, and a mark for four-byte units makes a UTF-16 declaration
    // contradictory.
    const Case cases[] = {
        {"\xEF\xBB\xBF" + doc("UTF-16").toUtf8(), refused.arg("UTF-16", "UTF-8")},
        {"\xEF\xBB\xBF" + doc("utf-32").toUtf8(), refused.arg("utf-32", "UTF-8")},
        {wide("\xFF\xFE", 2, doc("UTF-8"), false, 2), refused.arg("UTF-8", "UTF-16")},
        {wide("\xFE\xFF", 2, doc("ISO-8859-1"), true, 2), refused.arg("ISO-8859-1", "UTF-16")},
        {wide("\xFF\xFE", 2, doc("UTF-16BE"), false, 2), refused.arg("UTF-16BE", "UTF-16")},
        {wide("\xFF\xFE\0\0", 4, doc("UTF-16"), false, 4), refused.arg("UTF-16", "UTF-32")},
        {wide("", 0, doc("UTF-8"), false, 2), refused.arg("UTF-8", "UTF-16")},
        {"\xEF\xBB\xBF" + doc("UTF-8").toUtf8(), QString()},
        {wide("\xFF\xFE", 2, doc("UTF-16"), false, 2), QString()},
        {wide("\xFF\xFE", 2, doc("utf-16le"), false, 2), QString()},
        {wide("\xFE\xFF", 2, doc("UTF-16BE"), true, 2), QString()},
        {wide("\0\0\xFE\xFF", 4, doc("UTF-32"), true, 4), QString()},
        {wide("", 0, doc("UTF-16"), false, 2), QString()},
    };
    for (const Case& c : cases) {
        TQxSimpleXML xml;
        if (c.message.isEmpty()) {
            EXPECT_NO_THROW(xml.LoadFromBytes(c.data)) << c.data.toHex().toStdString();
            // A document that is read must also decode ä correctly.
            EXPECT_EQ(xml.Root().Value(), QStringLiteral("\u00E4"));
            continue;
        }
        EXPECT_QX_THROW_MSG(xml.LoadFromBytes(c.data), EQxXMLError, c.message);
    }
}

TEST(TQxSimpleXML, SavesWithDeclaredEncoding)
{
    struct Case
    {
        TQxXMLEncoding encoding;
        QString text;
        QByteArray head;      // the bytes the file begins with
        QString declared;     // encoding named in the declaration afterwards
        TQxXMLEncoding after; // DefaultEncoding afterwards
    };
    // UTF-16 output starts with a little-endian byte-order mark followed by the declaration in
    // two-byte units. seAuto writes ISO-8859-1 when the text fits and stays seAuto. seAnsi with a
    // euro sign is written as UTF-8 and switches DefaultEncoding to seUTF8.
    const Case cases[] = {
        {seUTF8, QStringLiteral("Größe €"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>Gr\xC3\xB6\xC3\x9F"
         "e",
         QStringLiteral("UTF-8"), seUTF8},
        {seUTF16, QStringLiteral("Größe €"), QByteArray("\xFF\xFE<\0?\0x\0", 8), QStringLiteral("UTF-16"),
         seUTF16},
        {seAnsi, QStringLiteral("Größe"),
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>Gr\xF6\xDF"
         "e",
         QStringLiteral("ISO-8859-1"), seAnsi},
        {seAuto, QStringLiteral("Größe"),
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>Gr\xF6\xDF"
         "e",
         QStringLiteral("ISO-8859-1"), seAuto},
        // Characters outside ISO-8859-1 are not lost: the file becomes UTF-8.
        {seAnsi, QStringLiteral("Größe €"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>Gr\xC3\xB6\xC3\x9F"
         "e",
         QStringLiteral("UTF-8"), seUTF8},
    };
    for (const Case& c : cases) {
        TQxSimpleXML xml;
        xml.Root().SetName(QStringLiteral("r"));
        xml.Root().SetValue(c.text);
        xml.SetDefaultEncoding(c.encoding);
        // Saving also sets the declaration's encoding attribute and may change DefaultEncoding, as
        // the next two checks show.
        const QByteArray bytes = xml.SaveToBytes();
        EXPECT_TRUE(bytes.startsWith(c.head)) << bytes.toHex().toStdString();
        EXPECT_EQ(xml.Declaration()->Properties().Value(u"encoding"), c.declared);
        EXPECT_EQ(xml.DefaultEncoding(), c.after);
        // What was written reads back with the same text, by us and by libxml2.
        TQxSimpleXML back;
        // The copy is read back without being told the encoding, so the declaration and the bytes
        // must agree.
        back.LoadFromBytes(bytes);
        EXPECT_EQ(back.Root().Value(), c.text);
        QByteArray lint;
        // --encode UTF-8 makes xmllint write its copy in UTF-8, so the text can be compared
        // whatever encoding was saved; exit code 0 means libxml2 accepted the file.
        EXPECT_EQ(XmlLint(bytes, {QStringLiteral("--encode"), QStringLiteral("UTF-8")}, &lint), 0);
        EXPECT_TRUE(QString::fromUtf8(lint).contains(QStringLiteral("<r>") + c.text + QStringLiteral("</r>")))
            << lint.toStdString();
    }
}

TEST(TQxSimpleXML, SingleByteFileWithCharactersBeyondLatin1IsSavedWithoutLoss)
{
    // Read as Windows-1252, written back under the name ISO-8859-1, which has no euro
    // sign and no typographic quotes: the file becomes UTF-8 instead.
    TQxSimpleXML xml;
    // The fixture's text holds characters beyond Latin-1, which the reader takes from
    // Windows-1252.
    xml.LoadFromFile(XmlFixture("cp1252.xml"));
    ASSERT_EQ(xml.DefaultEncoding(), seAnsi);
    const QByteArray bytes = xml.SaveToBytes();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Spec")) << bytes.toStdString();
    TQxSimpleXML back;
    back.LoadFromBytes(bytes);
    EXPECT_EQ(back.Root().Items().ItemNamed(u"text")->Value(), QStringLiteral("Größe äöü ß € “x”"));
    QByteArray lint;
    // --xpath with string() prints the text value of the element at that path.
    EXPECT_EQ(XmlLint(bytes, {QStringLiteral("--xpath"), QStringLiteral("string(/Spec/text)")}, &lint), 0);
    // trimmed drops the whitespace around the value that the tool prints.
    EXPECT_EQ(QString::fromUtf8(lint).trimmed(), QStringLiteral("Größe äöü ß € “x”"));

    // Without such characters it stays single-byte.
    xml.LoadFromFile(XmlFixture("latin1.xml"));
    EXPECT_TRUE(xml.SaveToBytes().contains("encoding=\"ISO-8859-1\"?>\n<Spec label:de=\"Gr\xF6\xDF"
                                           "e"));
}

TEST(TQxSimpleXML, SaveEncodingOffLeavesTheDeclaration)
{
    TQxSimpleXML xml;
    // With SaveEncoding off the writer neither adds a declaration nor changes the encoding it
    // names.
    xml.SetSaveEncoding(false);
    xml.Root().SetName(QStringLiteral("r"));
    xml.Root().SetValue(QStringLiteral("ä"));
    // No declaration: none is added, and the text is UTF-8 whatever DefaultEncoding says.
    xml.SetDefaultEncoding(seAnsi);
    // Without a declaration the text is UTF-8, and the output ends with a newline after the root.
    EXPECT_EQ(xml.SaveToBytes(), QByteArray("<r>\xC3\xA4</r>\n"));
    // Saving did not create a declaration as a side effect.
    EXPECT_EQ(xml.Declaration(), nullptr);
    // A declared encoding is used as it is.
    xml.ForceDeclaration().Properties().SetValue(QStringLiteral("encoding"), QStringLiteral("latin1"));
    // The name "latin1" is used as given, and ä is written as a single byte.
    EXPECT_EQ(xml.SaveToBytes(), QByteArray("<?xml version=\"1.0\" encoding=\"latin1\"?>\n<r>\xE4</r>\n"));
    xml.Root().SetValue(QStringLiteral("ä€"));
    xml.ForceDeclaration().Properties().SetValue(QStringLiteral("encoding"), QStringLiteral("windows-1252"));
    // Under windows-1252 both ä and the euro sign are written as one byte each.
    EXPECT_EQ(xml.SaveToBytes(),
              QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r>\xE4\x80</r>\n"));
    xml.ForceDeclaration().Properties().SetValue(QStringLiteral("encoding"), QStringLiteral("EBCDIC"));
    // An encoding name the writer does not know fails the save with the same message the reader
    // uses.
    EXPECT_QX_THROW_MSG(xml.SaveToBytes(), EQxXMLError,
                        QStringLiteral("Die Zeichenkodierung \"EBCDIC\" wird nicht unterstützt."));
}

TEST(TQxSimpleXML, RoundTripsThroughWriterAndXmlLint)
{
    TQxSimpleXML xml;
    xml.Prolog().AddComment(QStringLiteral(" erzeugt "));
    xml.Prolog().AddInstruction(QStringLiteral("xml-stylesheet"),
                                QStringLiteral("type=\"text/xsl\" href=\"a.xsl\""));
    TQxXMLElem& root = xml.Root();
    root.SetName(QStringLiteral("log"));
    // The value holds quote, <, &, >, apostrophe, tab, newline and carriage return. XML turns
    // literal tab, newline and carriage return in attributes into spaces, so these must be written
    // as references to come back unchanged.
    root.Properties().Add(QStringLiteral("label:de"), QStringLiteral("\"<&>' \t\n\r end "));
    TQxXMLElem* entry =
        root.Items().Add(QStringLiteral("entry"), QStringLiteral("a < b && c > d ]]> \r\n x"));
    entry->Properties().Add(QStringLiteral("id"), QStringLiteral("1"));
    root.Items().Add(QStringLiteral("empty"));
    TQxXMLElem* script = root.Items().Add(QStringLiteral("script"));
    // The CDATA text contains "]]>" and a character beyond 16 bits, yet it reads back whole from
    // both readers.
    script->Items().AddCData(QStringLiteral("if a]]>b then <x> & \U0001F600"));
    TQxXMLElem* mixed = root.Items().Add(QStringLiteral("text"));
    // Mixed content with leading and trailing blanks must be written without indentation inside
    // <text>, as the check further down confirms.
    mixed->Items().AddText(QStringLiteral(" vorne "));
    mixed->Items().Add(QStringLiteral("b"), QStringLiteral("fett"));
    mixed->Items().AddText(QStringLiteral("  hinten"));
    root.Items().AddComment(QStringLiteral(" Kommentar "));
    TQxXMLElem* nested = root.Items().Add(QStringLiteral("a"))->Items().Add(QStringLiteral("b"));
    nested->Items().Add(QStringLiteral("c"), QStringLiteral("tief"));

    const QString text = xml.SaveToString();
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- erzeugt -->\n")))
        << text.toStdString();
    // An empty element is written self-closing, and each level is indented by two spaces.
    EXPECT_TRUE(text.contains(QStringLiteral("\n  <empty/>\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  <text> vorne <b>fett</b>  hinten</text>\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  <a>\n    <b>\n      <c>tief</c>\n    </b>\n  </a>\n")))
        << text.toStdString();

    // Our reader gets back the same tree ...
    TQxSimpleXML back;
    back.LoadFromString(text);
    // Saving the reloaded tree gives the same text again, so the writer's output reads back to an
    // identical tree.
    EXPECT_EQ(back.SaveToString(), text);
    EXPECT_EQ(back.Root().Properties().Value(u"label:de"), QStringLiteral("\"<&>' \t\n\r end "));
    EXPECT_EQ(back.Root().Items()[0]->Value(), QStringLiteral("a < b && c > d ]]> \r\n x"));
    // Index 2 is <script> because <empty> sits at index 1.
    EXPECT_EQ(Shape(*back.Root().Items()[2]), QStringLiteral("C:if a]]>b then <x> & \U0001F600"));
    EXPECT_EQ(Shape(*back.Root().Items()[3]), QStringLiteral("T: vorne |E:b|T:  hinten"));

    // ... and libxml2 reads the same values (its canonical form escapes them its own way).
    QByteArray canonical;
    // --c14n prints libxml2's canonical form, which fixes how each value is escaped.
    ASSERT_EQ(XmlLint(text.toUtf8(), {QStringLiteral("--c14n")}, &canonical), 0);
    const QString c14n = QString::fromUtf8(canonical);
    // In canonical form the tab, newline and carriage return are references and '>' and the
    // apostrophe stay literal, which shows libxml2 read the exact attribute value.
    EXPECT_TRUE(c14n.contains(QStringLiteral("label:de=\"&quot;&lt;&amp;>' &#x9;&#xA;&#xD; end \"")))
        << c14n.toStdString();
    EXPECT_TRUE(c14n.contains(
        QStringLiteral("<entry id=\"1\">a &lt; b &amp;&amp; c &gt; d ]]&gt; &#xD;\n x</entry>")))
        << c14n.toStdString();
    EXPECT_TRUE(c14n.contains(QStringLiteral("<script>if a]]&gt;b then &lt;x&gt; &amp; \U0001F600</script>")))
        << c14n.toStdString();
}

TEST(TQxSimpleXML, RefusesWhatXmlCannotHold)
{
    struct Case
    {
        std::function<void(TQxSimpleXML&)> build;
        QString message;
    };
    // Control characters, lone surrogates and U+FFFF are outside the characters XML allows. A
    // comment may not contain "--" or end in "-". An instruction may not contain "?>" or be named
    // "XML". A name may not be empty, start with a digit or contain a blank.
    const Case cases[] = {
        {[](TQxSimpleXML& x) { x.Root().SetValue(QStringLiteral("a\x01")); },
         QStringLiteral("Das Zeichen U+0001 kann nicht in XML gespeichert werden.")},
        {[](TQxSimpleXML& x) { x.Root().Properties().Add(QStringLiteral("a"), QString(QChar(0xD800))); },
         QStringLiteral("Das Zeichen U+D800 kann nicht in XML gespeichert werden.")},
        {[](TQxSimpleXML& x) { x.Root().Items().AddCData(QString(QChar(0xFFFF))); },
         QStringLiteral("Das Zeichen U+FFFF kann nicht in XML gespeichert werden.")},
        {[](TQxSimpleXML& x) { x.Root().Items().AddComment(QStringLiteral("a--b")); },
         QStringLiteral("Ein XML-Kommentar darf weder \"--\" enthalten noch mit \"-\" enden.")},
        {[](TQxSimpleXML& x) { x.Root().Items().AddComment(QStringLiteral("a-")); },
         QStringLiteral("Ein XML-Kommentar darf weder \"--\" enthalten noch mit \"-\" enden.")},
        {[](TQxSimpleXML& x) {
             x.Root().Items().AddInstruction(QStringLiteral("pi"), QStringLiteral("a?>"));
         },
         QStringLiteral("Eine XML-Verarbeitungsanweisung darf \"?>\" nicht enthalten.")},
        {[](TQxSimpleXML& x) { x.Root().Items().AddInstruction(QStringLiteral("XML"), QString()); },
         QStringLiteral("\"XML\" ist kein gültiger XML-Name.")},
        {[](TQxSimpleXML& x) { x.Root().Items().Add(QString()); },
         QStringLiteral("\"\" ist kein gültiger XML-Name.")},
        {[](TQxSimpleXML& x) { x.Root().Items().Add(QStringLiteral("1a")); },
         QStringLiteral("\"1a\" ist kein gültiger XML-Name.")},
        {[](TQxSimpleXML& x) { x.Root().Properties().Add(QStringLiteral("a b"), QString()); },
         QStringLiteral("\"a b\" ist kein gültiger XML-Name.")},
        {[](TQxSimpleXML& x) { x.Root().SetName(QString()); },
         QStringLiteral("\"\" ist kein gültiger XML-Name.")},
    };
    for (const Case& c : cases) {
        TQxSimpleXML xml;
        xml.Root().SetName(QStringLiteral("r"));
        // Building does not throw, so these values are accepted into the tree and refused only
        // when saving.
        c.build(xml);
        EXPECT_QX_THROW_MSG(xml.SaveToBytes(), EQxXMLError, c.message);
    }
    // Names beyond ASCII are fine.
    TQxSimpleXML xml;
    xml.Root().SetName(QStringLiteral("größe"));
    // An underscore start and hyphen, dot and colon inside a name are accepted, as are the
    // non-ASCII letters of the root's name.
    xml.Root().Items().Add(QStringLiteral("_a-b.c:d"));
    EXPECT_EQ(
        xml.SaveToString(),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<größe>\n  <_a-b.c:d/>\n</größe>\n"));
}

TEST(TQxSimpleXML, EditsTheTree)
{
    TQxSimpleXML target;
    // The comment sits among the products, so item indexes count it as well.
    Load(target, "<products version=\"1.1\"><product id=\"1\"/><!-- c --><product id=\"2\" label=\"alt\"/>"
                 "<product id=\"3\"/></products>");
    // An element moves from one document into another and takes the old one's place;
    // it keeps its attributes and text after its first document is gone.
    std::unique_ptr<TQxXMLElem> moved;
    {
        TQxSimpleXML source;
        Load(source, "<products><product id=\"2\" label=\"neu\"><d>Text<!--m--></d></product></products>");
        // The qsizetype cast picks the index overload over the pointer one. Extract hands over
        // ownership and detaches the node, so Owner is null.
        moved = source.Root().Items().Extract(qsizetype(0));
        EXPECT_EQ(moved->Owner(), nullptr);
        EXPECT_EQ(source.Root().ItemCount(), 0);
        // The source is reloaded and then destroyed at the end of this block, yet the moved node
        // keeps its own attributes and children.
        source.LoadFromBytes("<other a=\"overwritten\">other text</other>");
    }
    EXPECT_EQ(moved->Items()[0]->Value(), QStringLiteral("Text"));
    // The comment inside <d> follows the text, at index 1.
    EXPECT_EQ(moved->Items()[0]->Items()[1]->Value(), QStringLiteral("m"));
    TQxXMLElems& items = target.Root().Items();
    // Index 2 is the second product, because the comment takes index 1.
    TQxXMLElem* old = items[2];
    const qsizetype place = items.IndexOf(old);
    // Remove returns true when the node was among the items.
    EXPECT_TRUE(items.Remove(old));
    // Insert takes ownership at the old place and sets the parent to the target's root.
    TQxXMLElem* inserted = items.Insert(place, std::move(moved));
    EXPECT_EQ(inserted->Parent(), &target.Root());
    EXPECT_EQ(Shape(target.Root()), QStringLiteral("E:product|M: c |E:product|E:product"));
    EXPECT_EQ(items[2]->Properties().Value(u"label"), QStringLiteral("neu"));
    // Moving index 3 to 0 changes the order from 1, comment, 2 (neu), 3 to 3, 1, comment, 2.
    items.Move(3, 0);
    EXPECT_EQ(items[0]->Properties().Value(u"id"), QStringLiteral("3"));
    // Deleting index 1 drops product 1 and leaves 3, comment, 2.
    items.Delete(1);
    EXPECT_EQ(Shape(target.Root()), QStringLiteral("E:product|M: c |E:product"));

    // SetValue replaces all text and CDATA in place of the first one.
    TQxXMLElem* e = items.Add(QStringLiteral("e"));
    e->Items().Add(QStringLiteral("x"));
    e->Items().AddText(QStringLiteral("t1"));
    e->Items().AddComment(QStringLiteral("m"));
    e->Items().AddCData(QStringLiteral("t2"));
    // "neu" takes the place of t1, the first text-like child, and the CDATA t2 is removed.
    e->SetValue(QStringLiteral("neu"));
    EXPECT_EQ(Shape(*e), QStringLiteral("E:x|T:neu|M:m"));
    // An empty value removes all text and leaves no empty text node.
    e->SetValue(QString());
    EXPECT_EQ(Shape(*e), QStringLiteral("E:x|M:m"));
    // With no text child left, the new text is appended at the end.
    e->SetValue(QStringLiteral("ende"));
    EXPECT_EQ(Shape(*e), QStringLiteral("E:x|M:m|T:ende"));

    // Attributes: set or add, remove; index errors are list errors.
    TQxXMLProps& props = e->Properties();
    // SetValue finds "Id" ignoring case on the second call and updates it, keeping the first
    // spelling.
    props.SetValue(QStringLiteral("Id"), QStringLiteral("5"));
    props.SetValue(QStringLiteral("ID"), QStringLiteral("6"));
    // Add does not look for a match, so a second "id" is appended and Count becomes 2.
    props.Add(QStringLiteral("id"), QStringLiteral("7"));
    ASSERT_EQ(props.Count(), 2);
    EXPECT_EQ(props[0].Name(), QStringLiteral("Id"));
    // Value returns the first match, 6, not the later 7.
    EXPECT_EQ(props.Value(u"id"), QStringLiteral("6"));
    // Remove takes out the first match only, so the appended 7 then becomes visible.
    EXPECT_TRUE(props.Remove(u"iD"));
    EXPECT_EQ(props.Value(u"id"), QStringLiteral("7"));
    EXPECT_FALSE(props.Remove(u"none"));
    // After the removal one attribute is left, so index 1 is out of range.
    EXPECT_THROW(props.Item(1), EListError);
    EXPECT_THROW(items.Item(-1), EListError);
    // Index 99 is past the end, so inserting there fails like a bad list index.
    EXPECT_THROW(items.Insert(99, QStringLiteral("x")), EListError);

    // Only elements take children, and no element becomes its own descendant.
    TQxXMLElem* comment = e->Items()[1];
    EXPECT_QX_THROW_MSG(comment->Items().Add(QStringLiteral("x")), EQxXMLError,
                        QStringLiteral("Nur XML-Elemente können untergeordnete Knoten haben."));
    // Extracting by pointer detaches e with its children, so its child can be tried as a new
    // parent.
    std::unique_ptr<TQxXMLElem> detached = items.Extract(e);
    TQxXMLElem* child = detached->Items()[0];
    // Adding e under its own child would make it its own ancestor, and that is refused.
    EXPECT_THROW(child->Items().Add(std::move(detached)), EInvalidOperation);
}

TEST(TQxSimpleXML, ClearAndFiles)
{
    // The temporary directory and its files are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("options.xml"));
    TQxSimpleXML xml;
    xml.Root().SetName(QStringLiteral("options"));
    xml.Root().Properties().Add(QStringLiteral("version"), QStringLiteral("1.0"));
    // Add returns the new element, so calls can be chained down the tree.
    xml.Root()
        .Items()
        .Add(QStringLiteral("gui"))
        ->Items()
        .Add(QStringLiteral("maximized"), QStringLiteral("false"));
    xml.SaveToFile(name);

    TQxSimpleXML loaded;
    loaded.LoadFromFile(name);
    // File content reads back, and the element names match regardless of case.
    EXPECT_EQ(loaded.Root().Items().ItemNamed(u"GUI")->Items().ItemNamed(u"Maximized")->Value(),
              QStringLiteral("false"));
    loaded.Prolog().AddComment(QStringLiteral("x"));
    // Clear empties the prolog and drops the root's attributes and children; only the root's name
    // "options" is kept, as the output below shows.
    loaded.Clear();
    EXPECT_EQ(loaded.Prolog().Count(), 0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // SaveToStream writes to a device that is already open for writing.
    loaded.SaveToStream(&buffer);
    EXPECT_EQ(buffer.data(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options/>\n"));

    // A save that fails leaves the old file as it was.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // U+0002 cannot be stored, so the next save must fail.
    loaded.Root().SetValue(QStringLiteral("\x02"));
    EXPECT_THROW(loaded.SaveToFile(name), EQxXMLError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file still holds its earlier bytes, so the failing save did not touch it.
    EXPECT_EQ(file.readAll(), before);
    // A valid value again, so the next failure can come only from the path.
    loaded.Root().SetValue(QStringLiteral("ok"));
    // A directory that does not exist makes creating the file fail with EFCreateError.
    EXPECT_THROW(loaded.SaveToFile(dir.filePath(QStringLiteral("no/such/dir/x.xml"))), EFCreateError);
}

/*
 * Reads and writes an XML document tree held by TQxSimpleXML as a prolog list, one root element
 * and an epilog list of TQxXMLElem nodes. Each node owns its children through a TQxXMLElems list
 * and its attributes through TQxXMLProps. Loading works out the byte encoding from a byte-order
 * mark, the first wide characters or the declaration, then validates or decodes the bytes and
 * drives QXmlStreamReader. The new tree is built beside the old one and swapped in only after a
 * complete parse; loaded names, attribute values and most texts are views into a shared
 * TQxXMLStore, and Extract copies them out so a node can outlive that store. Saving checks names
 * and characters, escapes text, optionally indents, puts the declaration first and encodes to the
 * declared codec, falling back to UTF-8 when a single-byte codec cannot hold the text.
 */
#include "UQxXML.h"

#include "QxPools.h"

#include "UQxDirectoryUtils.h"
#include "UQxEncoding.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each message function translates under the context "UQxXML" at call time, so the current
// language applies; the %d and %s placeholders are filled by Format where the error is raised.
QString SXMLParseError()
{
    return QCoreApplication::translate("UQxXML", "Die XML-Daten sind in Zeile %d, Spalte %d fehlerhaft: %s");
}
QString SXMLDTDNotSupported()
{
    return QCoreApplication::translate(
        "UQxXML", "XML-Daten mit einer Dokumenttypdefinition (DTD) werden nicht unterstützt.");
}
QString SXMLEncodingContradicts()
{
    return QCoreApplication::translate(
        "UQxXML", "Die deklarierte Zeichenkodierung \"%s\" widerspricht der Kodierung der Daten (%s).");
}
QString SXMLEncodingNotSupported()
{
    return QCoreApplication::translate("UQxXML", "Die Zeichenkodierung \"%s\" wird nicht unterstützt.");
}
QString SXMLBadlyEncoded()
{
    return QCoreApplication::translate("UQxXML", "Die XML-Daten sind nicht gültig in %s kodiert.");
}
QString SXMLTooDeep()
{
    return QCoreApplication::translate("UQxXML", "Die XML-Daten sind tiefer als %d Ebenen verschachtelt.");
}
QString SXMLInvalidName()
{
    return QCoreApplication::translate("UQxXML", "\"%s\" ist kein gültiger XML-Name.");
}
QString SXMLInvalidChar()
{
    return QCoreApplication::translate("UQxXML", "Das Zeichen U+%s kann nicht in XML gespeichert werden.");
}
QString SXMLInvalidComment()
{
    return QCoreApplication::translate("UQxXML",
                                       "Ein XML-Kommentar darf weder \"--\" enthalten noch mit \"-\" enden.");
}
QString SXMLInvalidInstruction()
{
    return QCoreApplication::translate("UQxXML",
                                       "Eine XML-Verarbeitungsanweisung darf \"?>\" nicht enthalten.");
}
QString SXMLNoChildren()
{
    return QCoreApplication::translate("UQxXML", "Nur XML-Elemente können untergeordnete Knoten haben.");
}

// The origin is the class name the callers pass: "TQxSimpleXML" for reading and writing,
// "TQxXMLElems" for tree edits.
[[noreturn]] void RaiseXMLError(const QString& AMsg, const char* AOrigin)
{
    throw EQxXMLError(AMsg, QString::fromLatin1(AOrigin));
}

// Shared by the attribute and child lists for any index outside 0..Count-1.
[[noreturn]] void RaiseIndexError(qsizetype AIndex)
{
    throw EListError(Format(SListIndexError(), static_cast<long long>(AIndex)));
}

// Ordinal comparison that ignores the case of ASCII letters only.
bool SameName(QStringView A, QStringView B)
{
    // Only ASCII letters are folded and folding keeps the length, so names of different lengths
    // can never match.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        if (a == b)
            continue;
        // Adding 32 maps 'A'..'Z' onto 'a'..'z', e.g. 'X' (0x58) becomes 'x' (0x78); other
        // letters, such as accented ones, must match code unit for code unit.
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

QStringView PrefixOf(const QString& AName)
{
    // The prefix is the text before the first colon, e.g. "xs:element" gives "xs"; without a colon
    // the result is a null view.
    const qsizetype colon = AName.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView() : QStringView(AName).left(colon);
}

QStringView LocalOf(const QString& AName)
{
    // Everything after the first colon, so "a:b:c" gives "b:c"; a name without a colon is returned
    // whole.
    const qsizetype colon = AName.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView(AName) : QStringView(AName).mid(colon + 1);
}

// ---------------------------------------------------------------------------------------
// Encodings

enum TCodec
{
    // The first five values index the kWide table in Load, so their order must stay in step with
    // it; BuildText also hands the value out as a plain int.
    cUTF8,
    cUTF16LE,
    cUTF16BE,
    cUTF32LE,
    cUTF32BE,
    cLatin1,
    cWindows1252,
    cASCII,
    // Returned by CodecOfName for any name it does not recognise.
    cUnknown
};

// Only the four XML whitespace characters count; other Unicode spaces do not.
bool IsSpace(char16_t C)
{
    return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n';
}

TCodec CodecOfName(QStringView AName, bool& AWide)
{
    // Trimming and upper-casing let " utf-8" and "UTF-8" both match.
    const QString name = AName.trimmed().toString().toUpper();
    AWide = false;
    if (name == u"UTF-8" || name == u"UTF8")
        return cUTF8;
    if (name == u"ISO-8859-1" || name == u"ISO8859-1" || name == u"ISO_8859-1" || name == u"LATIN1" ||
        name == u"LATIN-1" || name == u"L1" || name == u"ISO-IR-100" || name == u"CP819" ||
        name == u"IBM819" || name == u"ISO_8859-1:1987")
        return cLatin1;
    if (name == u"WINDOWS-1252" || name == u"CP1252" || name == u"X-CP1252")
        return cWindows1252;
    if (name == u"US-ASCII" || name == u"ASCII" || name == u"ISO646-US" || name == u"ANSI_X3.4-1968")
        return cASCII;
    if (name == u"UTF-16" || name == u"UTF16" || name == u"UTF-16LE" || name == u"UTF-16BE" ||
        name == u"UTF-32" || name == u"UTF32" || name == u"UTF-32LE" || name == u"UTF-32BE") {
        // Wide names return only the LE variant and set AWide; callers read a "BE" or "LE" suffix
        // themselves, e.g. "UTF-32BE" contains "32" and comes back as cUTF32LE with AWide true.
        AWide = true;
        return name.contains(u"32") ? cUTF32LE : cUTF16LE;
    }
    return cUnknown;
}

// Both byte orders share one name; cUnknown gives an empty string. Used in messages and as the
// name written for DefaultEncoding.
QString CodecName(TCodec ACodec)
{
    switch (ACodec) {
    case cUTF8:
        return QStringLiteral("UTF-8");
    case cUTF16LE:
    case cUTF16BE:
        return QStringLiteral("UTF-16");
    case cUTF32LE:
    case cUTF32BE:
        return QStringLiteral("UTF-32");
    case cLatin1:
        return QStringLiteral("ISO-8859-1");
    case cWindows1252:
        return QStringLiteral("Windows-1252");
    case cASCII:
        return QStringLiteral("US-ASCII");
    default:
        return QString();
    }
}

TQxXMLEncoding EncodingOfCodec(TCodec ACodec)
{
    // Collapses the codecs onto the three save encodings; UTF-32 and cUnknown fall through to
    // seUTF8.
    switch (ACodec) {
    case cUTF16LE:
    case cUTF16BE:
        return seUTF16;
    case cLatin1:
    case cWindows1252:
    case cASCII:
        return seAnsi;
    default:
        return seUTF8;
    }
}

// The pseudo-attributes of an XML declaration at the start of AText, in their order;
// false when the text does not begin with a declaration. AEncodingAt receives the offset
// of the encoding's value in AText (-1 without one).
using TDeclProps = QList<std::pair<QString, QString>>;

bool ParseDeclaration(QStringView AText, TDeclProps& AProps, qsizetype* AEncodingAt = nullptr)
{
    if (AEncodingAt)
        *AEncodingAt = -1;
    // A whitespace character must follow "<?xml", so an instruction such as "<?xml-stylesheet" is
    // not taken for a declaration.
    if (!AText.startsWith(u"<?xml") || AText.size() < 6 || !IsSpace(AText[5].unicode()))
        return false;
    // The first "?>" in the text ends the declaration; the body runs from just after "<?xml" up to
    // it.
    const qsizetype end = AText.indexOf(u"?>");
    if (end < 0)
        return false;
    QStringView body = AText.mid(5, end - 5);
    qsizetype i = 0;
    while (i < body.size()) {
        while (i < body.size() && IsSpace(body[i].unicode()))
            ++i;
        const qsizetype nameStart = i;
        while (i < body.size() && !IsSpace(body[i].unicode()) && body[i] != u'=')
            ++i;
        const QStringView name = body.mid(nameStart, i - nameStart);
        while (i < body.size() && IsSpace(body[i].unicode()))
            ++i;
        // Parsing stops quietly at the first malformed pair, keeps the pairs read so far and still
        // returns true; the full text, declaration included, still goes to the stream reader.
        if (name.isEmpty() || i >= body.size() || body[i] != u'=')
            break;
        ++i;
        while (i < body.size() && IsSpace(body[i].unicode()))
            ++i;
        if (i >= body.size() || (body[i] != u'"' && body[i] != u'\''))
            break;
        // Either quote character may delimit a value; a value without its closing quote also ends
        // parsing.
        const QChar quote = body[i++];
        const qsizetype valueStart = i;
        while (i < body.size() && body[i] != quote)
            ++i;
        if (i >= body.size())
            break;
        // The body starts at offset 5, so the value offset is shifted back into AText: in <?xml
        // version="1.0" encoding="UTF-8"?> the body's valueStart is 25 and AEncodingAt becomes 30,
        // the position of the 'U'. Only the first encoding pair is recorded.
        if (AEncodingAt && name == u"encoding" && *AEncodingAt < 0)
            *AEncodingAt = 5 + valueStart;
        AProps.append({name.toString(), body.mid(valueStart, i - valueStart).toString()});
        ++i;
    }
    return true;
}

QString DeclaredEncoding(const TDeclProps& AProps)
{
    // The first pair named exactly "encoding" (case-sensitive) wins; without one the result is
    // empty.
    for (const auto& prop : AProps)
        if (prop.first == u"encoding")
            return prop.second;
    return QString();
}

// Whether the declared encoding contradicts the encoding the bytes show by their
// byte-order mark, or by the first characters of a wide encoding: a 16- or 32-bit name
// after a UTF-8 mark, a single-byte name in a wide encoding, another unit width, or
// another byte order named explicitly. Names we do not know are left to the reader.
bool ContradictsDetected(TCodec ADetected, const QString& ADeclared)
{
    bool declaredWide = false;
    const TCodec declared = CodecOfName(ADeclared, declaredWide);
    // Examples of the rules below: detected UTF-16LE with "UTF-32" differs in width; detected
    // UTF-16BE with "UTF-16LE" differs in order; plain "UTF-16" is accepted for either order.
    if (declared == cUnknown)
        return false;
    // With a UTF-8 mark, any single-byte name such as "ISO-8859-1" passes this check.
    if (ADetected == cUTF8)
        return declaredWide;
    if (!declaredWide)
        return true;
    const bool detected32 = ADetected == cUTF32LE || ADetected == cUTF32BE;
    if ((declared == cUTF32LE) != detected32)
        return true;
    const QString name = ADeclared.trimmed().toUpper();
    const bool detectedBig = ADetected == cUTF16BE || ADetected == cUTF32BE;
    if (name.endsWith(u"BE"))
        return !detectedBig;
    if (name.endsWith(u"LE"))
        return detectedBig;
    return false;
}

// Raises the positioned parse error for a declared encoding that contradicts the data;
// AText is the decoded text from the declaration on, AAt the offset of the encoding's value.
void CheckDeclaredEncoding(TCodec ADetected, const TDeclProps& AProps, QStringView AText, qsizetype AAt)
{
    const QString declared = DeclaredEncoding(AProps);
    if (declared.isEmpty() || !ContradictsDetected(ADetected, declared))
        return;
    const QStringView before = AText.left(std::max<qsizetype>(AAt, 0));
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    RaiseXMLError(Format(SXMLParseError(), static_cast<long long>(before.count(u'\n') + 1),
                         static_cast<long long>(before.size() - lineStart),
                         Format(SXMLEncodingContradicts(), declared, CodecName(ADetected))),
                  "TQxSimpleXML");
}

bool SameText(const QString& AText, QStringView AView)
{
    // An exact code-unit comparison, unlike SameName; the name pool must keep differently cased
    // names apart.
    return AText.size() == AView.size() &&
           std::memcmp(AText.constData(), AView.data(), size_t(AView.size()) * sizeof(QChar)) == 0;
}

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUTF8(const char* AData, qsizetype ASize)
{
    const auto* p = reinterpret_cast<const unsigned char*>(AData);
    const unsigned char* end = p + ASize;
    while (p < end) {
        // Fast path: eight bytes at once, and when none has its high bit set they are all ASCII
        // and skipped together; memcpy avoids an unaligned read.
        if (end - p >= 8) {
            uint64_t block;
            std::memcpy(&block, p, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int len;
        // lo and hi bound only the second byte: E0 needs A0..BF (no overlong three-byte form), ED
        // needs 80..9F (no surrogates), F0 needs 90..BF (no overlong four-byte form), F4 needs
        // 80..8F (nothing above U+10FFFF).
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong two-byte forms; F5..FF and
        // a stray continuation byte reach the final else and fail.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else
            return false;
        // A sequence cut off by the end of the data fails, e.g. a lone E2 as the last byte.
        if (end - p < len)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int k = 2; k < len; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF)
                return false;
        p += len;
    }
    return true;
}

QString DecodeWide(QByteArrayView ABytes, QStringConverter::Encoding AEncoding, const QString& AName)
{
    // Code unit size in bytes: 2 for UTF-16, 4 for UTF-32; a byte count that is not a multiple,
    // such as 7 bytes of UTF-16, raises before decoding.
    const qsizetype unit =
        AEncoding == QStringConverter::Utf16LE || AEncoding == QStringConverter::Utf16BE ? 2 : 4;
    if (ABytes.size() % unit != 0)
        RaiseXMLError(Format(SXMLBadlyEncoded(), AName), "TQxSimpleXML");
    QStringDecoder decoder(AEncoding, QStringConverter::Flag::Stateless);
    QString text = decoder(ABytes);
    // hasError reports any invalid sequence, such as an unpaired surrogate, which then raises
    // instead of being kept as a replacement character.
    if (decoder.hasError())
        RaiseXMLError(Format(SXMLBadlyEncoded(), AName), "TQxSimpleXML");
    return text;
}

// ---------------------------------------------------------------------------------------
// Writing

bool IsNameStartChar(char32_t C)
{
    // The name-start ranges of XML 1.0; ':' is allowed because whole qualified names are checked.
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || C == ':' ||
           (C >= 0xC0 && C <= 0xD6) || (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) ||
           (C >= 0x370 && C <= 0x37D) || (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) ||
           (C >= 0x2070 && C <= 0x218F) || (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) ||
           (C >= 0xF900 && C <= 0xFDCF) || (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

bool IsNameChar(char32_t C)
{
    // Adds digits, '-', '.', U+00B7 and the combining ranges, which may follow but not start a
    // name.
    return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
           (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

void CheckName(const QString& AName)
{
    // An empty name fails at once; otherwise each code point is tested, the first against the
    // start set, e.g. "1a" fails and "a1" or "xml:lang" passes.
    bool ok = !AName.isEmpty();
    bool first = true;
    for (qsizetype i = 0; ok && i < AName.size(); ++i) {
        char32_t c = AName[i].unicode();
        // A valid surrogate pair is joined into one code point above U+FFFF; an unpaired surrogate
        // is tested as itself and fails, since no range holds D800..DFFF.
        if (QChar::isHighSurrogate(c) && i + 1 < AName.size() && AName[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(AName[i].unicode(), AName[i + 1].unicode());
            ++i;
        }
        ok = first ? IsNameStartChar(c) : IsNameChar(c);
        first = false;
    }
    if (!ok)
        RaiseXMLError(Format(SXMLInvalidName(), AName), "TQxSimpleXML");
}

[[noreturn]] void RaiseInvalidChar(char32_t AChar)
{
    // The code point is shown in upper-case hex padded to four digits, e.g. 0x1 becomes "0001" and
    // 0xFFFE stays "FFFE".
    RaiseXMLError(
        Format(SXMLInvalidChar(), QString::number(AChar, 16).toUpper().rightJustified(4, QLatin1Char('0'))),
        "TQxSimpleXML");
}

// Appends AText; the characters XML 1.0 cannot hold raise. AAttribute escapes for a
// double-quoted attribute value, otherwise for character data; AEscape false appends
// the text as it is (CDATA, comments, instructions).
void AppendText(QString& AOut, QStringView AText, bool AAttribute, bool AEscape)
{
    const QChar* p = AText.data();
    const qsizetype n = AText.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        // Every character the escaping below handles is under '?' (0x3F) or from the surrogates
        // up, so everything from '?' to U+D7FF is copied without a look.
        if (c >= 0x3F && c < 0xD800) // the common case: nothing to do
            continue;
        const char* replacement = nullptr;
        // Controls other than tab, LF and CR cannot be stored and raise. Tab and LF stay literal
        // in text but are escaped in attributes, where a reader would turn them into spaces; CR is
        // always escaped so line-end handling keeps it.
        if (c < 0x20) {
            if (c == u'\t')
                replacement = AAttribute ? "&#9;" : nullptr;
            else if (c == u'\n')
                replacement = AAttribute ? "&#10;" : nullptr;
            else if (c == u'\r')
                replacement = "&#13;";
            else
                RaiseInvalidChar(c);
        } else if (c == u'&')
            replacement = "&amp;";
        else if (c == u'<')
            replacement = "&lt;";
        else if (c == u'>')
            replacement = AAttribute ? nullptr : "&gt;";
        else if (c == u'"')
            replacement = AAttribute ? "&quot;" : nullptr;
        else if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate followed by a low one is a valid pair and is copied as is; an
            // unpaired high or a lone low surrogate raises.
            if (i + 1 < n && p[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            RaiseInvalidChar(c);
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
            RaiseInvalidChar(c);
        // With AEscape false the checks above still run, so bad characters raise in CDATA,
        // comments and instructions too, but nothing is replaced. Clean runs go out in one piece:
        // "a&b" in text is appended as "a", "&amp;" and then the tail "b".
        if (replacement && AEscape) {
            AOut.append(AText.mid(runStart, i - runStart));
            AOut.append(QLatin1String(replacement));
            runStart = i + 1;
        }
    }
    AOut.append(AText.mid(runStart));
}

void AppendIndent(QString& AOut, int ADepth)
{
    // A newline, then two spaces per level, e.g. depth 2 gives "\n" followed by four spaces.
    AOut.append(QLatin1Char('\n'));
    for (int i = 0; i < ADepth; ++i)
        AOut.append(QLatin1String("  "));
}

// Forward declaration, since elements and nodes are written by mutual recursion.
void WriteNode(QString& AOut, const TQxXMLElem& ANode, int ADepth, bool AIndent);

void WriteElement(QString& AOut, const TQxXMLElem& AElem, int ADepth, bool AIndent)
{
    // Names are checked before anything is appended; attribute values always go in double quotes,
    // which is why AppendText escapes '"' for attributes.
    CheckName(AElem.Name());
    AOut.append(QLatin1Char('<'));
    AOut.append(AElem.Name());
    for (const TQxXMLProp& prop : AElem.Properties()) {
        CheckName(prop.Name());
        AOut.append(QLatin1Char(' '));
        AOut.append(prop.Name());
        AOut.append(QLatin1String("=\""));
        AppendText(AOut, prop.ValueView(), true, true);
        AOut.append(QLatin1Char('"'));
    }
    // An element without children is self-closing, e.g. <a x="1"/>.
    if (AElem.ItemCount() == 0) {
        AOut.append(QLatin1String("/>"));
        return;
    }
    AOut.append(QLatin1Char('>'));
    // A text or CDATA child switches indentation off for the whole child list, so added whitespace
    // never changes mixed content; the false flag is passed down, so every descendant is written
    // without indentation too, e.g. <p>Hello <b>x</b></p> stays on one line.
    bool indent = AIndent;
    if (indent)
        for (const TQxXMLElem* child : AElem.Items())
            if (child->Kind() == xnText || child->Kind() == xnCData) {
                indent = false;
                break;
            }
    for (const TQxXMLElem* child : AElem.Items()) {
        if (indent)
            AppendIndent(AOut, ADepth + 1);
        WriteNode(AOut, *child, ADepth + 1, indent);
    }
    if (indent)
        AppendIndent(AOut, ADepth);
    AOut.append(QLatin1String("</"));
    AOut.append(AElem.Name());
    AOut.append(QLatin1Char('>'));
}

void WriteNode(QString& AOut, const TQxXMLElem& ANode, int ADepth, bool AIndent)
{
    // Dispatches on the kind; declaration nodes are skipped here and written by WriteDeclaration.
    switch (ANode.Kind()) {
    case xnElement:
        WriteElement(AOut, ANode, ADepth, AIndent);
        break;
    case xnText:
        AppendText(AOut, ANode.ContentView(), false, true);
        break;
    case xnCData: {
        // "]]>" cannot stand inside a section: it is split over two sections, which a
        // reader joins again.
        AOut.append(QLatin1String("<![CDATA["));
        // Worked example: the value "a]]>b" splits at 1; "a]]" is written, then "]]><![CDATA[",
        // then ">b", giving <![CDATA[a]]]]><![CDATA[>b]]>.
        const QString value = ANode.Value();
        qsizetype start = 0;
        for (;;) {
            const qsizetype split = value.indexOf(QLatin1String("]]>"), start);
            if (split < 0)
                break;
            AppendText(AOut, QStringView(value).mid(start, split + 2 - start), false, false);
            AOut.append(QLatin1String("]]><![CDATA["));
            start = split + 2;
        }
        AppendText(AOut, QStringView(value).mid(start), false, false);
        AOut.append(QLatin1String("]]>"));
        break;
    }
    case xnComment: {
        const QString value = ANode.Value();
        // The comment rules are checked before anything is appended.
        if (value.contains(QLatin1String("--")) || value.endsWith(QLatin1Char('-')))
            RaiseXMLError(SXMLInvalidComment(), "TQxSimpleXML");
        AOut.append(QLatin1String("<!--"));
        AppendText(AOut, value, false, false);
        AOut.append(QLatin1String("-->"));
        break;
    }
    case xnInstruction: {
        CheckName(ANode.Name());
        // A target of "xml" in any case is refused, since only the declaration may use it.
        if (ANode.Name().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
            RaiseXMLError(Format(SXMLInvalidName(), ANode.Name()), "TQxSimpleXML");
        const QString value = ANode.Value();
        if (value.contains(QLatin1String("?>")))
            RaiseXMLError(SXMLInvalidInstruction(), "TQxSimpleXML");
        AOut.append(QLatin1String("<?"));
        AOut.append(ANode.Name());
        // Empty data gives just <?target?>, with no space.
        if (!value.isEmpty()) {
            AOut.append(QLatin1Char(' '));
            AppendText(AOut, value, false, false);
        }
        AOut.append(QLatin1String("?>"));
        break;
    }
    case xnDeclaration:
        break; // written by the document before everything else
    }
}

void WriteDeclaration(QString& AOut, const TQxXMLElem& ADecl)
{
    // Only version, encoding and standalone are written, in that order; other pairs in the
    // declaration's properties are left out. Names are found with SameName, so their case does not
    // matter.
    const TQxXMLProps& props = ADecl.Properties();
    AOut.append(QLatin1String("<?xml version=\""));
    // A declaration without a version still gets version="1.0".
    AppendText(AOut, props.Value(u"version", QStringLiteral("1.0")), true, true);
    AOut.append(QLatin1Char('"'));
    for (const char16_t* name : {u"encoding", u"standalone"}) {
        if (const TQxXMLProp* prop = props.ItemNamed(name)) {
            AOut.append(QLatin1Char(' '));
            AOut.append(QStringView(name));
            AOut.append(QLatin1String("=\""));
            AppendText(AOut, prop->ValueView(), true, true);
            AOut.append(QLatin1Char('"'));
        }
    }
    AOut.append(QLatin1String("?>"));
}

// True when every character of AText can be written in the single-byte codec.
bool FitsCodec(const QString& AText, TCodec ACodec)
{
    // ASCII always fits Windows-1252; above 0x7F, TANSIEncoding::CharToByte is asked, and a
    // negative result counts as not representable.
    if (ACodec == cWindows1252) {
        for (const QChar c : AText)
            if (c.unicode() > 0x7F && TANSIEncoding::CharToByte(c.unicode()) < 0)
                return false;
        return true;
    }
    // Latin-1 holds up to 0xFF and ASCII up to 0x7F; a surrogate unit is above both, so any
    // character beyond U+FFFF fails.
    const char16_t limit = ACodec == cASCII ? 0x7F : 0xFF;
    for (const QChar c : AText)
        if (c.unicode() > limit)
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxXMLProp

QStringView TQxXMLProp::NameSpace() const
{
    // A prefix taken from the qualified name, not a namespace URI: namespace processing is off
    // while reading.
    return PrefixOf(Name());
}

QStringView TQxXMLProp::LocalName() const
{
    return LocalOf(Name());
}

void TQxXMLProp::SetValue(const QString& AValue)
{
    // The owned string is reused or created, and FView is cleared so the prop no longer refers to
    // loaded text.
    if (FOwn)
        *FOwn = AValue;
    else
        FOwn = std::make_unique<QString>(AValue);
    FView = QStringView();
}

// ---------------------------------------------------------------------------------------
// TQxXMLStore: the names, attributes and texts of a document as read, in large blocks so
// that reading allocates little.

struct TQxXMLStore
{
    // Room for ACount attributes in one piece.
    TQxXMLProp* NewProps(qsizetype ACount)
    {
        // A request that does not fit starts a fresh block of at least 1024 and leaves the rest of
        // the old one unused, e.g. 1020 used plus 10 asked opens a new block of 1024, while 3000
        // asked gets a block of exactly 3000. Blocks never move, so the pointers stay valid as
        // long as the store lives.
        if (FPropsUsed + ACount > FPropsSize) {
            FPropsSize = std::max<qsizetype>(ACount, 1024);
            FPropBlocks.push_back(std::unique_ptr<TQxXMLProp[]>(new TQxXMLProp[size_t(FPropsSize)]));
            FPropsUsed = 0;
        }
        TQxXMLProp* result = FPropBlocks.back().get() + FPropsUsed;
        FPropsUsed += ACount;
        return result;
    }
    // A lasting copy of the text.
    QStringView Keep(QStringView AText)
    {
        // Empty text takes no room and is a view of an empty literal.
        if (AText.isEmpty())
            return QStringView(u"");
        // Texts share blocks of 32768 units; a longer one, such as a 40000-character value, gets a
        // block of its own size, and the next text starts a new block.
        if (FTextUsed + AText.size() > FTextSize) {
            FTextSize = std::max<qsizetype>(AText.size(), 32768);
            FTextBlocks.push_back(std::make_unique<char16_t[]>(size_t(FTextSize)));
            FTextUsed = 0;
        }
        char16_t* place = FTextBlocks.back().get() + FTextUsed;
        std::copy(AText.utf16(), AText.utf16() + AText.size(), place);
        FTextUsed += AText.size();
        return QStringView(place, AText.size());
    }

    static void Set(TQxXMLProp& AProp, const QString* AName, QStringView AValue)
    {
        // Binds the prop to the pooled name and the kept value without copying; both live as long
        // as the store.
        AProp.FNameRef = AName;
        AProp.FView = AValue;
    }

    // The one copy of a name; it lives as long as the store.
    const QString* Name(QStringView AName)
    {
        // Open addressing with linear probing, kept at most half full; the table size is a power
        // of two (256 at first, then doubling), so masking the hash gives a slot. The first call
        // finds 0 >= 0 and grows to 256.
        if (FNameCount * 2 >= FNameSlots.size())
            GrowNames();
        const size_t mask = FNameSlots.size() - 1;
        for (size_t i = QxNamePool::Hash(AName) & mask;; i = (i + 1) & mask) {
            const QString*& slot = FNameSlots[i];
            if (!slot) {
                // A free slot means the name is new; FNames is a deque, and adding to its end
                // leaves the earlier strings in place, so pointers already handed out stay valid.
                FNames.emplace_back(AName.toString());
                ++FNameCount;
                slot = &FNames.back();
                return slot;
            }
            if (SameText(*slot, AName))
                return slot;
        }
    }

private:
    void GrowNames()
    {
        // Names are never removed, so rehashing every name into a table twice the size needs no
        // tombstones.
        std::vector<const QString*> table(std::max<size_t>(FNameSlots.size() * 2, 256));
        const size_t mask = table.size() - 1;
        for (const QString& name : FNames) {
            size_t i = QxNamePool::Hash(name) & mask;
            while (table[i])
                i = (i + 1) & mask;
            table[i] = &name;
        }
        FNameSlots.swap(table);
    }

    // Backing storage of the pool; every pointer in FNameSlots points into it.
    std::deque<QString> FNames;
    std::vector<const QString*> FNameSlots;
    size_t FNameCount = 0;
    std::vector<std::unique_ptr<TQxXMLProp[]>> FPropBlocks;
    qsizetype FPropsUsed = 0;
    qsizetype FPropsSize = 0;
    std::vector<std::unique_ptr<char16_t[]>> FTextBlocks;
    qsizetype FTextUsed = 0;
    qsizetype FTextSize = 0;
};

namespace {

// Names of a document as read: siblings mostly repeat their element name, and elements of
// one name their attribute names in the same order, so the name last seen at the same
// place is tried before the store's table.
class TNameCache
{
public:
    explicit TNameCache(TQxXMLStore& AStore) : FStore(AStore) {}

    const QString* Element(int ADepth, QStringView AName)
    {
        // Each depth keeps its two most recent names; depth 31 and below share the last row.
        // Alternating siblings such as <a/><b/><a/> hit one of the two.
        const QString** recent = FElements[std::min(ADepth, int(std::size(FElements)) - 1)];
        if (recent[0] && SameText(*recent[0], AName))
            return recent[0];
        if (recent[1] && SameText(*recent[1], AName)) {
            // A hit on the older entry swaps it to the front, so slot 0 is always the most recent
            // name.
            std::swap(recent[0], recent[1]);
            return recent[0];
        }
        // On a miss the older name is dropped and the store's table supplies the new one.
        recent[1] = recent[0];
        recent[0] = FStore.Name(AName);
        return recent[0];
    }

    // The attribute names of an element of the name AElement, one after the other.
    void BeginAttributes(const QString* AElement)
    {
        // One of 64 entries is picked from the element name's address with its low four bits
        // dropped; when another element name owns that entry, its list is cleared and relearned.
        FEntry = &FAttributes[(reinterpret_cast<uintptr_t>(AElement) >> 4) % std::size(FAttributes)];
        if (FEntry->Key != AElement) {
            FEntry->Key = AElement;
            FEntry->Names.clear();
        }
    }
    const QString* Attribute(size_t AIndex, QStringView AName)
    {
        // Must be called with indices 0, 1, 2 and so on after BeginAttributes, so push_back always
        // lands at AIndex. A mismatch replaces the name at that position, e.g. an element seen
        // with id,name and then with id,type hits at 0 and replaces at 1.
        std::vector<const QString*>& names = FEntry->Names;
        if (AIndex < names.size()) {
            if (!SameText(*names[AIndex], AName))
                names[AIndex] = FStore.Name(AName);
        } else
            names.push_back(FStore.Name(AName));
        return names[AIndex];
    }

private:
    struct TEntry
    {
        const QString* Key = nullptr;
        std::vector<const QString*> Names;
    };
    TQxXMLStore& FStore;
    // 32 depths, each with the two most recent element names, most recent first.
    const QString* FElements[32][2] = {};
    TEntry FAttributes[64];
    TEntry* FEntry = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------
// TQxXMLProps

void TQxXMLProps::Detach()
{
    // Loaded attributes sit in one block of the document's store (FShared); before any change they
    // are copied as name and value strings into FOwn, so edits never touch that block. A second
    // call does nothing.
    if (!FShared)
        return;
    std::vector<TQxXMLProp> own;
    own.reserve(size_t(FSharedCount));
    for (qsizetype i = 0; i < FSharedCount; ++i)
        own.push_back(TQxXMLProp(FShared[i].Name(), FShared[i].Value()));
    FOwn.swap(own);
    FShared = nullptr;
    FSharedCount = 0;
}

TQxXMLProp& TQxXMLProps::Item(qsizetype AIndex)
{
    // Count covers whichever storage is active, shared or own; out-of-range indices raise a list
    // error.
    if (AIndex < 0 || AIndex >= Count())
        RaiseIndexError(AIndex);
    return Data()[AIndex];
}

const TQxXMLProp& TQxXMLProps::Item(qsizetype AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseIndexError(AIndex);
    return Data()[AIndex];
}

TQxXMLProp* TQxXMLProps::ItemNamed(QStringView AName)
{
    // Linear search; the first attribute whose name matches, ignoring ASCII case, is returned.
    for (TQxXMLProp& prop : *this)
        if (SameName(prop.Name(), AName))
            return &prop;
    return nullptr;
}

const TQxXMLProp* TQxXMLProps::ItemNamed(QStringView AName) const
{
    for (const TQxXMLProp& prop : *this)
        if (SameName(prop.Name(), AName))
            return &prop;
    return nullptr;
}

QString TQxXMLProps::Value(QStringView AName, const QString& ADefault) const
{
    // ADefault is returned only when no attribute matches; an attribute with an empty value
    // returns the empty value.
    const TQxXMLProp* prop = ItemNamed(AName);
    return prop ? prop->Value() : ADefault;
}

TQxXMLProp& TQxXMLProps::Add(const QString& AName, const QString& AValue)
{
    // Add does not check for an existing name, so duplicates can be added. The returned reference
    // is into a std::vector and a later Add may invalidate it.
    Detach();
    FOwn.push_back(TQxXMLProp(AName, AValue));
    return FOwn.back();
}

TQxXMLProp& TQxXMLProps::SetValue(const QString& AName, const QString& AValue)
{
    // An existing attribute keeps its position and its stored spelling of the name; otherwise the
    // new one goes to the end.
    if (TQxXMLProp* prop = ItemNamed(AName)) {
        prop->SetValue(AValue);
        return *prop;
    }
    return Add(AName, AValue);
}

void TQxXMLProps::Delete(qsizetype AIndex)
{
    // The index is checked before Detach, so a bad index copies nothing.
    if (AIndex < 0 || AIndex >= Count())
        RaiseIndexError(AIndex);
    Detach();
    FOwn.erase(FOwn.begin() + AIndex);
}

bool TQxXMLProps::Remove(QStringView AName)
{
    // Only the first attribute matching the name, ignoring ASCII case, is removed.
    for (qsizetype i = 0; i < Count(); ++i)
        if (SameName(Data()[i].Name(), AName)) {
            Delete(i);
            return true;
        }
    return false;
}

void TQxXMLProps::Clear()
{
    // Dropping the pointer is enough: the shared block belongs to the store and is not freed here.
    FShared = nullptr;
    FSharedCount = 0;
    FOwn.clear();
}

// ---------------------------------------------------------------------------------------
// TQxXMLElems

TQxXMLElems::~TQxXMLElems()
{
    // The list owns its nodes, so destroying it deletes every child and, through their own lists,
    // every descendant.
    Clear();
}

void TQxXMLElems::CheckIndex(qsizetype AIndex) const
{
    if (AIndex < 0 || AIndex >= FItems.size())
        RaiseIndexError(AIndex);
}

TQxXMLElem* TQxXMLElems::Item(qsizetype AIndex) const
{
    CheckIndex(AIndex);
    return FItems[AIndex];
}

TQxXMLElem* TQxXMLElems::ItemNamed(QStringView AName) const
{
    // Only element children are considered; text, comment and other nodes are skipped even if
    // their name matches.
    for (TQxXMLElem* node : FItems)
        if (node->FKind == xnElement && SameName(node->Name(), AName))
            return node;
    return nullptr;
}

qsizetype TQxXMLElems::ElementCount() const
{
    // Counts element children only, so it can be less than Count.
    qsizetype count = 0;
    for (const TQxXMLElem* node : FItems)
        if (node->FKind == xnElement)
            ++count;
    return count;
}

TQxXMLElem* TQxXMLElems::Adopt(qsizetype AIndex, std::unique_ptr<TQxXMLElem> ANode)
{
    // Lists with a parent accept children only under an element; the document's prolog and epilog
    // have no parent and take any kind.
    if (FParent && FParent->FKind != xnElement)
        RaiseXMLError(SXMLNoChildren(), "TQxXMLElems");
    // AIndex may equal the count, which appends.
    if (AIndex < 0 || AIndex > FItems.size())
        RaiseIndexError(AIndex);
    // The node must exist and belong to no list. On any throw the unique_ptr still owns the node
    // and deletes it.
    if (!ANode || ANode->FOwner)
        throw EInvalidOperation(SInvalidArgument());
    // A node cannot become a child of itself or of one of its descendants.
    for (const TQxXMLElem* up = FParent; up; up = up->Parent())
        if (up == ANode.get())
            throw EInvalidOperation(SInvalidArgument());
    // Ownership passes to the list only after every check has passed.
    TQxXMLElem* node = ANode.release();
    node->FOwner = this;
    FItems.insert(AIndex, node);
    return node;
}

void TQxXMLElems::AppendLoaded(TQxXMLElem* ANode)
{
    // Loading path: it skips Adopt's checks because the reader builds a well-formed tree; a first
    // reserve of 4 saves repeated small growths.
    if (FItems.capacity() == 0)
        FItems.reserve(4);
    ANode->FOwner = this;
    FItems.append(ANode);
}

TQxXMLElem* TQxXMLElems::Add(const QString& AName, const QString& AValue)
{
    // Appends through Insert, so the same checks apply.
    return Insert(FItems.size(), AName, AValue);
}

TQxXMLElem* TQxXMLElems::Insert(qsizetype AIndex, const QString& AName, const QString& AValue)
{
    auto node = std::make_unique<TQxXMLElem>(xnElement, AName);
    // An element's value is stored as a text child, so it is set after construction through
    // SetValue.
    if (!AValue.isEmpty())
        node->SetValue(AValue);
    return Adopt(AIndex, std::move(node));
}

TQxXMLElem* TQxXMLElems::AddText(const QString& AValue)
{
    // Text, CDATA, comment and instruction nodes keep their content in FValue and have no
    // children.
    return Adopt(FItems.size(), std::make_unique<TQxXMLElem>(xnText, QString(), AValue));
}

TQxXMLElem* TQxXMLElems::AddCData(const QString& AValue)
{
    return Adopt(FItems.size(), std::make_unique<TQxXMLElem>(xnCData, QString(), AValue));
}

TQxXMLElem* TQxXMLElems::AddComment(const QString& AValue)
{
    return Adopt(FItems.size(), std::make_unique<TQxXMLElem>(xnComment, QString(), AValue));
}

TQxXMLElem* TQxXMLElems::AddInstruction(const QString& ATarget, const QString& AData)
{
    return Adopt(FItems.size(), std::make_unique<TQxXMLElem>(xnInstruction, ATarget, AData));
}

TQxXMLElem* TQxXMLElems::Add(std::unique_ptr<TQxXMLElem> ANode)
{
    return Adopt(FItems.size(), std::move(ANode));
}

TQxXMLElem* TQxXMLElems::Insert(qsizetype AIndex, std::unique_ptr<TQxXMLElem> ANode)
{
    return Adopt(AIndex, std::move(ANode));
}

TQxXMLElem* TQxXMLElems::TakeAt(qsizetype AIndex)
{
    CheckIndex(AIndex);
    // The caller now owns the node, which may still refer to the store; Delete deletes it at once,
    // and Extract makes it independent first.
    TQxXMLElem* node = FItems.takeAt(AIndex);
    node->FOwner = nullptr;
    return node;
}

std::unique_ptr<TQxXMLElem> TQxXMLElems::Extract(qsizetype AIndex)
{
    std::unique_ptr<TQxXMLElem> node(TakeAt(AIndex));
    // The node may outlive its document: it takes its attributes out of the document's
    // store.
    QList<TQxXMLElem*> pending{node.get()};
    // An explicit stack walks the whole subtree instead of recursion; every node detaches its
    // attributes and takes copies of its name and text.
    while (!pending.isEmpty()) {
        TQxXMLElem* elem = pending.takeLast();
        elem->FProps.Detach();
        elem->OwnContent();
        for (TQxXMLElem* child : elem->FItems.FItems)
            pending.append(child);
    }
    return node;
}

std::unique_ptr<TQxXMLElem> TQxXMLElems::Extract(TQxXMLElem* ANode)
{
    // Returns null when ANode is not a direct child of this list.
    const qsizetype index = FItems.indexOf(ANode);
    if (index < 0)
        return nullptr;
    return Extract(index);
}

void TQxXMLElems::Delete(qsizetype AIndex)
{
    delete TakeAt(AIndex);
}

bool TQxXMLElems::Remove(TQxXMLElem* ANode)
{
    const qsizetype index = FItems.indexOf(ANode);
    if (index < 0)
        return false;
    Delete(index);
    return true;
}

void TQxXMLElems::Move(qsizetype ACurIndex, qsizetype ANewIndex)
{
    // Both indices must be existing positions; QList::move takes the item out and puts it at
    // ANewIndex.
    CheckIndex(ACurIndex);
    CheckIndex(ANewIndex);
    FItems.move(ACurIndex, ANewIndex);
}

void TQxXMLElems::Clear()
{
    // Detach first so that a node destroyed here never looks back into this list.
    QList<TQxXMLElem*> items;
    items.swap(FItems);
    for (TQxXMLElem* node : items) {
        node->FOwner = nullptr;
        delete node;
    }
}

// ---------------------------------------------------------------------------------------
// TQxXMLElem

void* TQxXMLElem::operator new(size_t ASize)
{
    // Only allocations of exactly TQxXMLElem's size come from the block pool; a derived class of
    // another size uses the global operator.
    if (ASize != sizeof(TQxXMLElem))
        return ::operator new(ASize);
    return QxBlockPool<sizeof(TQxXMLElem)>::Get();
}

void TQxXMLElem::operator delete(void* APointer, size_t ASize) noexcept
{
    // The sized delete sends each block back where operator new got it.
    if (ASize != sizeof(TQxXMLElem))
        ::operator delete(APointer);
    else
        QxBlockPool<sizeof(TQxXMLElem)>::Put(APointer);
}

TQxXMLElem::TQxXMLElem(TQxXMLNodeKind AKind, const QString& AName, const QString& AValue)
    : FKind(AKind), FName(AName), FItems(this)
{
    // A declaration gets the name "xml" when none is given.
    if (AKind == xnDeclaration && FName.isEmpty())
        FName = QStringLiteral("xml");
    // An element's value becomes a text child; every other kind keeps it in FValue.
    if (AKind == xnElement) {
        if (!AValue.isEmpty())
            SetValue(AValue);
    } else
        FValue = AValue;
}

TQxXMLElem::~TQxXMLElem() = default;

QStringView TQxXMLElem::NameSpace() const
{
    return PrefixOf(Name());
}

QStringView TQxXMLElem::LocalName() const
{
    return LocalOf(Name());
}

void TQxXMLElem::OwnContent()
{
    // Copies the pooled name and the view into the store into the node's own strings, so the node
    // no longer refers to the store; loading also calls it before appending to a loaded text, so
    // the store's block is never written.
    if (FNameRef) {
        FName = *FNameRef;
        FNameRef = nullptr;
    }
    if (FInText) {
        FValue = FView.toString();
        FView = QStringView();
        FInText = false;
    }
}

QString TQxXMLElem::Value() const
{
    // For non-elements the content is the view into the store while FInText is set, otherwise
    // FValue.
    if (FKind != xnElement)
        return FInText ? FView.toString() : FValue;
    // For elements, only the direct text and CDATA children are joined; nested elements' text is
    // left out, e.g. <p>a<b>x</b>c</p> gives "ac".
    QString result;
    bool first = true;
    for (const TQxXMLElem* child : FItems)
        if (child->FKind == xnText || child->FKind == xnCData) {
            if (first && !child->FInText)
                result = child->FValue; // shares the text, no copy
            else
                result.append(child->ContentView());
            first = false;
        }
    return result;
}

void TQxXMLElem::SetValue(const QString& AValue)
{
    // Non-elements simply replace their own content and drop any view into the store.
    if (FKind != xnElement) {
        FValue = AValue;
        FView = QStringView();
        FInText = false;
        return;
    }
    qsizetype place = -1;
    // The loop runs backwards, so place ends at the lowest index of any removed text or CDATA
    // child, and earlier deletions do not shift later ones still to be visited. Example: [text,
    // elem, cdata] gives place 0 and ends as [new text, elem].
    for (qsizetype i = FItems.Count() - 1; i >= 0; --i) {
        const TQxXMLNodeKind kind = FItems.FItems[i]->FKind;
        if (kind == xnText || kind == xnCData) {
            FItems.Delete(i);
            place = i;
        }
    }
    // An empty value only removes the text; no empty node is added.
    if (AValue.isEmpty())
        return;
    // With no text child before, the new text goes after all other children.
    if (place < 0)
        place = FItems.Count();
    FItems.Adopt(place, std::make_unique<TQxXMLElem>(xnText, QString(), AValue));
}

void TQxXMLElem::Clear()
{
    // Kind and name stay; content, attributes and children go.
    FValue.clear();
    FView = QStringView();
    FInText = false;
    FProps.Clear();
    FItems.Clear();
}

// ---------------------------------------------------------------------------------------
// TQxSimpleXML

TQxSimpleXML::TQxSimpleXML()
    : FStore(std::make_unique<TQxXMLStore>()), FProlog(std::make_unique<TQxXMLElems>(nullptr)),
      FRoot(std::make_unique<TQxXMLElem>(xnElement)), FEpilog(std::make_unique<TQxXMLElems>(nullptr))
{
}

TQxSimpleXML::~TQxSimpleXML() = default;

TQxXMLElem* TQxSimpleXML::Declaration() const
{
    // The first declaration node in the prolog; null when there is none.
    for (TQxXMLElem* node : *FProlog)
        if (node->Kind() == xnDeclaration)
            return node;
    return nullptr;
}

TQxXMLElem& TQxSimpleXML::ForceDeclaration()
{
    if (TQxXMLElem* decl = Declaration())
        return *decl;
    // A new declaration goes to the front of the prolog with version "1.0".
    auto decl = std::make_unique<TQxXMLElem>(xnDeclaration);
    decl->Properties().Add(QStringLiteral("version"), QStringLiteral("1.0"));
    return *FProlog->Adopt(0, std::move(decl));
}

void TQxSimpleXML::Clear()
{
    // The store is not replaced here; only Load swaps it.
    FRoot->Clear();
    FProlog->Clear();
    FEpilog->Clear();
}

void TQxSimpleXML::LoadFromStream(QIODevice* AStream)
{
    // Reads everything left in the stream and loads it as bytes, so encoding detection applies.
    const QByteArray data = AStream->readAll();
    Load(&data, nullptr);
}

void TQxSimpleXML::LoadFromFile(const QString& AFileName)
{
    // A relative name is made absolute before opening; a read error after opening raises
    // EReadError.
    const QString name = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    QFile file(name);
    QxOpenFile(file, QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EReadError(SReadError());
    Load(&data, nullptr);
}

void TQxSimpleXML::LoadFromBytes(const QByteArray& AData)
{
    Load(&AData, nullptr);
}

void TQxSimpleXML::LoadFromString(const QString& AText)
{
    // A string needs no decoding; its declared encoding only sets the default for saving.
    Load(nullptr, &AText);
}

void TQxSimpleXML::Load(const QByteArray* ABytes, const QString* AText)
{
    // Decode, or find out that the bytes can be handed to the reader as UTF-8.
    QString decoded;
    // Holds the bytes themselves when they can go to the reader undecoded; otherwise text points
    // at decoded or at AText.
    QByteArray utf8;
    const QString* text = AText;
    // Stays UTF-8 unless a mark, the first wide characters or a declared encoding says otherwise.
    TCodec codec = cUTF8;
    TDeclProps declProps;
    bool hasDecl = false;
    if (ABytes) {
        const QByteArrayView bytes(*ABytes);
        auto starts = [&](const char* APattern, qsizetype ALength) {
            return bytes.size() >= ALength && std::memcmp(bytes.data(), APattern, size_t(ALength)) == 0;
        };
        qsizetype bom = 0;
        bool wide = false;
        // The four-byte UTF-32LE mark is tested before the two-byte UTF-16LE mark it begins with.
        // Without a mark, the patterns for '<' in each wide form identify the width and byte
        // order.
        if (starts("\xEF\xBB\xBF", 3))
            bom = 3;
        else if (starts("\xFF\xFE\x00\x00", 4))
            codec = cUTF32LE, bom = 4, wide = true;
        else if (starts("\x00\x00\xFE\xFF", 4))
            codec = cUTF32BE, bom = 4, wide = true;
        else if (starts("\xFF\xFE", 2))
            codec = cUTF16LE, bom = 2, wide = true;
        else if (starts("\xFE\xFF", 2))
            codec = cUTF16BE, bom = 2, wide = true;
        else if (starts("\x00\x00\x00<", 4))
            codec = cUTF32BE, wide = true;
        else if (starts("<\x00\x00\x00", 4))
            codec = cUTF32LE, wide = true;
        else if (starts("\x00<\x00?", 4))
            codec = cUTF16BE, wide = true;
        else if (starts("<\x00?\x00", 4))
            codec = cUTF16LE, wide = true;
        // The mark, if any, is not part of the text.
        const QByteArrayView body = bytes.sliced(bom);
        if (wide) {
            // Indexed by codec; only wide codecs reach this point, and their enum values must line
            // up with this table.
            static const QStringConverter::Encoding kWide[] = {
                QStringConverter::Utf8, QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                QStringConverter::Utf32LE, QStringConverter::Utf32BE};
            decoded = DecodeWide(body, kWide[codec], CodecName(codec));
            text = &decoded;
            qsizetype encodingAt = -1;
            // The whole text is decoded first, so the declaration is read as characters and its
            // encoding checked against what the bytes showed.
            hasDecl = ParseDeclaration(decoded, declProps, &encodingAt);
            CheckDeclaredEncoding(codec, declProps, decoded, encodingAt);
        } else {
            // An ASCII-compatible encoding: the declaration can be read from the bytes.
            const qsizetype head = std::min<qsizetype>(body.size(), 1024);
            const QString headText = QString::fromLatin1(body.data(), head);
            qsizetype encodingAt = -1;
            hasDecl = ParseDeclaration(headText, declProps, &encodingAt);
            // Only a UTF-8 mark is checked against the declared name; without a mark the
            // declaration itself decides.
            if (bom > 0)
                CheckDeclaredEncoding(codec, declProps, headText, encodingAt);
            const QString declared = DeclaredEncoding(declProps);
            if (bom == 0 && !declared.isEmpty()) {
                bool declaredWide = false;
                codec = CodecOfName(declared, declaredWide);
                // A wide name cannot fit bytes that showed no wide pattern, so it is reported as
                // badly encoded; an unknown name raises as unsupported. Without any declaration
                // the codec stays UTF-8.
                if (declaredWide)
                    RaiseXMLError(Format(SXMLBadlyEncoded(), declared.trimmed()), "TQxSimpleXML");
                if (codec == cUnknown)
                    RaiseXMLError(Format(SXMLEncodingNotSupported(), declared), "TQxSimpleXML");
            }
            switch (codec) {
            case cUTF8:
                // UTF-8 is validated strictly over the whole body before any parsing.
                if (!IsValidUTF8(body.data(), body.size()))
                    RaiseXMLError(Format(SXMLBadlyEncoded(), CodecName(codec)), "TQxSimpleXML");
                // The bytes go to the reader raw only without a mark and with no declared encoding
                // or exactly "UTF-8" or "utf-8"; any other spelling or a mark leads to decoding
                // here.
                if (bom == 0 && (declared.isEmpty() || declared == u"UTF-8" || declared == u"utf-8"))
                    utf8 = *ABytes; // the reader decodes UTF-8 itself
                else {
                    decoded = QString::fromUtf8(body);
                    text = &decoded;
                }
                break;
            case cASCII:
                // Every byte must be below 0x80; Latin-1 decoding then gives the same characters
                // as ASCII.
                for (const char c : body)
                    if (static_cast<unsigned char>(c) > 0x7F)
                        RaiseXMLError(Format(SXMLBadlyEncoded(), CodecName(codec)), "TQxSimpleXML");
                decoded = QString::fromLatin1(body);
                text = &decoded;
                break;
            case cWindows1252:
                // Windows-1252 is decoded through TEncoding::ANSI().
                decoded = TEncoding::ANSI()->Decode(body);
                text = &decoded;
                break;
            default: // cLatin1
                decoded = QString::fromLatin1(body);
                text = &decoded;
                break;
            }
        }
    } else {
        hasDecl = ParseDeclaration(*AText, declProps);
        bool declaredWide = false;
        // An unknown or missing name in a string leaves UTF-8 as the default for saving; a wide
        // name gives the LE codec of its width.
        const TCodec declared = CodecOfName(DeclaredEncoding(declProps), declaredWide);
        codec = declared == cUnknown ? cUTF8 : declared;
    }

    // Build the new tree beside the old one; it replaces the old one only when complete.
    auto store = std::make_unique<TQxXMLStore>();
    auto prolog = std::make_unique<TQxXMLElems>(nullptr);
    auto root = std::make_unique<TQxXMLElem>(xnElement);
    auto epilog = std::make_unique<TQxXMLElems>(nullptr);
    if (hasDecl) {
        auto decl = std::make_unique<TQxXMLElem>(xnDeclaration);
        for (const auto& prop : declProps)
            decl->Properties().Add(prop.first, prop.second);
        // The declaration's pairs keep the order they were read in.
        prolog->AppendLoaded(decl.release());
    }

    QXmlStreamReader reader;
    if (text)
        reader.addData(*text);
    else
        reader.addData(utf8);
    // With namespace processing off, qualified names such as "xs:element" are kept as written.
    reader.setNamespaceProcessing(false);

    // Whitespace between child nodes is layout, not text: it becomes a node only when
    // the element also holds real text (mixed content) or nothing else. Until the end
    // of the element it waits in spaceText, with the place it would take.
    struct TPendingSpace
    {
        qsizetype Index; // among the element's children
        qsizetype Start; // in spaceText
        qsizetype Length;
    };
    // Shared by all open elements: each frame remembers where its own entries begin in spaces and
    // spaceText, so nested elements stack theirs above and cut them back at their end.
    std::vector<TPendingSpace> spaces;
    std::u16string spaceText;
    struct TFrame
    {
        TQxXMLElem* Elem;
        bool HasText;  // a text node with more than whitespace
        bool HasOther; // an element, CDATA, comment or instruction child
        // Size of spaces when the element opened; entries from here on belong to it or its open
        // descendants.
        size_t FirstSpace;
        qsizetype FirstSpaceText;
    };
    std::vector<TFrame> stack;
    stack.reserve(32);
    TNameCache names(*store);
    // Routes top-level nodes: before the root they go to the prolog, after it to the epilog.
    bool rootSeen = false;

    auto addNode = [&](TQxXMLElem* ANode) {
        if (!stack.empty()) {
            // Any node added inside an element counts as other content, which drops
            // whitespace-only layout at the end.
            stack.back().HasOther = true;
            stack.back().Elem->FItems.AppendLoaded(ANode);
        } else
            (rootSeen ? epilog : prolog)->AppendLoaded(ANode);
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // RaiseXMLError never returns, so there is no fallthrough into StartElement.
            RaiseXMLError(SXMLDTDNotSupported(), "TQxSimpleXML");
        case QXmlStreamReader::StartElement: {
            TQxXMLElem* elem;
            if (stack.empty()) {
                elem = root.get();
                rootSeen = true;
            } else {
                // The root is not counted; a nested element raises once the stack already holds
                // MaxDepth open elements.
                if (stack.size() >= size_t(MaxDepth))
                    RaiseXMLError(Format(SXMLTooDeep(), MaxDepth), "TQxSimpleXML");
                elem = new TQxXMLElem(xnElement);
                addNode(elem);
            }
            // Names are cached by depth, and the pooled copy is shared by every element of that
            // name.
            elem->FNameRef = names.Element(int(stack.size()), reader.qualifiedName());
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.isEmpty()) {
                // All attributes of the element take one contiguous block of the store, shared by
                // the props until Detach; names come from the cache by position.
                TQxXMLProp* props = store->NewProps(attributes.size());
                names.BeginAttributes(elem->FNameRef);
                for (qsizetype i = 0; i < attributes.size(); ++i)
                    TQxXMLStore::Set(props[i], names.Attribute(size_t(i), attributes[i].qualifiedName()),
                                     store->Keep(attributes[i].value()));
                elem->FProps.FShared = props;
                elem->FProps.FSharedCount = attributes.size();
            }
            // Records where this element's pending whitespace would begin.
            stack.push_back(TFrame{elem, false, false, spaces.size(), qsizetype(spaceText.size())});
            break;
        }
        case QXmlStreamReader::EndElement: {
            const TFrame& frame = stack.back();
            // Trace: in <a> <b/> x</a> the space waits at Index 0, b and then the text " x" are
            // appended, and at </a> HasText is set, so the space is inserted at 0, giving [space,
            // b, " x"]. In <a>\n <b/>\n</a> only HasOther is set and the whitespace is dropped.
            if (spaces.size() > frame.FirstSpace && (frame.HasText || !frame.HasOther)) {
                QList<TQxXMLElem*>& items = frame.Elem->FItems.FItems;
                // Inserted in ascending Index order, so each one lands where it stood among the
                // final children.
                for (size_t i = frame.FirstSpace; i < spaces.size(); ++i) {
                    auto* node = new TQxXMLElem(xnText);
                    node->FValue = QStringView(spaceText).mid(spaces[i].Start, spaces[i].Length).toString();
                    node->FOwner = &frame.Elem->FItems;
                    items.insert(spaces[i].Index, node);
                }
            }
            // Whether used or dropped, this element's entries are removed, restoring the parent's
            // state.
            spaces.resize(frame.FirstSpace);
            spaceText.resize(size_t(frame.FirstSpaceText));
            stack.pop_back();
            break;
        }
        case QXmlStreamReader::Characters: {
            // Whitespace before or after the root is not kept.
            if (stack.empty())
                break; // whitespace around the root
            TFrame& frame = stack.back();
            const QStringView text = reader.text();
            const QList<TQxXMLElem*>& items = std::as_const(frame.Elem->FItems.FItems);
            // Positions count the pending whitespace before them.
            const size_t pending = spaces.size() - frame.FirstSpace;
            const qsizetype place = items.size() + qsizetype(pending);
            // True when the latest content of this element is pending whitespace, which then
            // stands between any earlier node and the new text.
            const bool spaceIsLast = pending > 0 && spaces.back().Index == place - 1;
            // The last node may be merged with the new text only when no pending whitespace
            // follows it.
            TQxXMLElem* last = spaceIsLast || items.isEmpty() ? nullptr : items.constLast();
            if (reader.isCDATA()) {
                frame.HasOther = true;
                if (last && last->FKind == xnCData) {
                    // Split CDATA sections become one node again.
                    last->OwnContent();
                    last->FValue.append(text);
                    break;
                }
                auto* node = new TQxXMLElem(xnCData);
                // A new CDATA node keeps a view into the store instead of its own copy.
                node->FView = store->Keep(text);
                node->FInText = true;
                frame.Elem->FItems.AppendLoaded(node);
                break;
            }
            if (last && last->FKind == xnText) {
                // Adjacent pieces of one text become one node.
                last->OwnContent();
                last->FValue.append(text);
                break;
            }
            // Whitespace-only text extends the pending run directly before it or opens a new entry
            // at this position; it becomes a node only at the end of the element.
            if (reader.isWhitespace()) {
                if (spaceIsLast)
                    spaces.back().Length += text.size();
                else
                    spaces.push_back(TPendingSpace{place, qsizetype(spaceText.size()), text.size()});
                spaceText.append(text.utf16(), size_t(text.size()));
                break;
            }
            frame.HasText = true;
            auto* node = new TQxXMLElem(xnText);
            // Pending whitespace directly before real text becomes the start of that text node,
            // and its entry is removed so it is not inserted again.
            if (spaceIsLast) {
                node->FValue = QStringView(spaceText).mid(spaces.back().Start).toString();
                node->FValue.append(text);
                spaceText.resize(size_t(spaces.back().Start));
                spaces.pop_back();
            } else {
                // Otherwise the text is kept in the store and viewed, without a copy of its own.
                node->FView = store->Keep(text);
                node->FInText = true;
            }
            frame.Elem->FItems.AppendLoaded(node);
            break;
        }
        case QXmlStreamReader::Comment: {
            auto* node = new TQxXMLElem(xnComment);
            // Comments outside the root go to the prolog or epilog through addNode.
            node->FView = store->Keep(reader.text());
            node->FInText = true;
            addNode(node);
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            auto* node = new TQxXMLElem(xnInstruction);
            // Instruction target and data are copied into the node's own strings rather than the
            // store.
            node->FName = reader.processingInstructionTarget().toString();
            node->FValue = reader.processingInstructionData().toString();
            addNode(node);
            break;
        }
        default:
            break;
        }
    }
    // A reader error raises with the reader's line and column; the partly built tree is discarded
    // with the locals.
    if (reader.hasError()) {
        RaiseXMLError(Format(SXMLParseError(), static_cast<long long>(reader.lineNumber()),
                             static_cast<long long>(reader.columnNumber()), reader.errorString()),
                      "TQxSimpleXML");
    }

    // The old nodes go before the store they may refer to.
    FProlog = std::move(prolog);
    FRoot = std::move(root);
    FEpilog = std::move(epilog);
    FStore = std::move(store);
    // The codec found while loading becomes the default for the next save.
    FDefaultEncoding = EncodingOfCodec(codec);
}

QString TQxSimpleXML::BuildText(int& ACodec)
{
    // The encoding: the one named in the declaration, or DefaultEncoding without one.
    if (FSaveEncoding) {
        // With FSaveEncoding set, the DefaultEncoding's name is written into the declaration,
        // creating one if needed; seAnsi is named ISO-8859-1.
        const QString name = FDefaultEncoding == seUTF8    ? QStringLiteral("UTF-8")
                             : FDefaultEncoding == seUTF16 ? QStringLiteral("UTF-16")
                                                           : QStringLiteral("ISO-8859-1");
        ForceDeclaration().Properties().SetValue(QStringLiteral("encoding"), name);
    }
    const TQxXMLElem* decl = Declaration();
    const TQxXMLProp* encoding = decl ? decl->Properties().ItemNamed(u"encoding") : nullptr;
    TCodec codec;
    if (!encoding) {
        // Without a declared encoding a reader finds only UTF-8 and UTF-16 (by its
        // byte-order mark); anything else would be read back wrongly.
        codec = FDefaultEncoding == seUTF16 ? cUTF16LE : cUTF8;
    } else {
        bool wide = false;
        // CodecOfName returns the LE variant for wide names; a "BE" suffix in any case switches
        // it, so plain "UTF-16" is written little-endian.
        codec = CodecOfName(encoding->Value(), wide);
        if (codec == cUnknown)
            RaiseXMLError(Format(SXMLEncodingNotSupported(), encoding->Value()), "TQxSimpleXML");
        const bool bigEndian = encoding->Value().trimmed().endsWith(QLatin1String("BE"), Qt::CaseInsensitive);
        if (codec == cUTF16LE && bigEndian)
            codec = cUTF16BE;
        else if (codec == cUTF32LE && bigEndian)
            codec = cUTF32BE;
    }

    // The body is written first so its characters can be checked before the declaration, whose
    // encoding may still change, is produced. Prolog declarations are skipped here.
    QString body;
    for (const TQxXMLElem* node : *FProlog)
        if (node->Kind() != xnDeclaration) {
            WriteNode(body, *node, 0, FAutoIndent);
            body.append(QLatin1Char('\n'));
        }
    WriteNode(body, *FRoot, 0, FAutoIndent);
    body.append(QLatin1Char('\n'));
    for (const TQxXMLElem* node : *FEpilog) {
        WriteNode(body, *node, 0, FAutoIndent);
        body.append(QLatin1Char('\n'));
    }
    // Example: a document declared ISO-8859-1 holding U+20AC exceeds 0xFF; the declaration is
    // changed to UTF-8 and DefaultEncoding follows, so the document itself is changed by saving.
    if ((codec == cLatin1 || codec == cWindows1252 || codec == cASCII) && !FitsCodec(body, codec)) {
        // The text holds characters the single-byte encoding cannot carry: rather than
        // lose them, the document is written as UTF-8 and declared so.
        ForceDeclaration().Properties().SetValue(QStringLiteral("encoding"), QStringLiteral("UTF-8"));
        FDefaultEncoding = seUTF8;
        codec = cUTF8;
    }
    QString result;
    if (const TQxXMLElem* declaration = Declaration()) {
        WriteDeclaration(result, *declaration);
        result.append(QLatin1Char('\n'));
    }
    result.append(body);
    // The caller encodes with this codec; it always matches the encoding the declaration names, if
    // there is one.
    ACodec = codec;
    return result;
}

QString TQxSimpleXML::SaveToString()
{
    // The string is returned without encoding, though its declaration may name another encoding.
    int codec = cUTF8;
    return BuildText(codec);
}

QByteArray TQxSimpleXML::SaveToBytes()
{
    int codec = cUTF8;
    const QString text = BuildText(codec);
    // Wide codecs get their byte-order mark first; UTF-8 is written without one.
    switch (codec) {
    case cLatin1:
    case cASCII:
        // FitsCodec ensured every character is at most 0xFF, or 0x7F for ASCII, so toLatin1 loses
        // nothing.
        return text.toLatin1();
    case cWindows1252:
        return TEncoding::ANSI()->Encode(text);
    case cUTF16LE:
        return QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringConverter::Utf16LE)(text);
    case cUTF16BE:
        return QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringConverter::Utf16BE)(text);
    case cUTF32LE:
        return QByteArray("\xFF\xFE\x00\x00", 4) + QStringEncoder(QStringConverter::Utf32LE)(text);
    case cUTF32BE:
        return QByteArray("\x00\x00\xFE\xFF", 4) + QStringEncoder(QStringConverter::Utf32BE)(text);
    default:
        return text.toUtf8();
    }
}

void TQxSimpleXML::SaveToStream(QIODevice* AStream)
{
    const QByteArray data = SaveToBytes();
    // A short write raises EWriteError.
    if (AStream->write(data) != data.size())
        throw EWriteError(SWriteError());
}

void TQxSimpleXML::SaveToFile(const QString& AFileName)
{
    const QString name = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    // The bytes are built fully before the file is written, so an encoding or name error leaves
    // the file as it was.
    TQxReplacingFile::Write(name, SaveToBytes());
}

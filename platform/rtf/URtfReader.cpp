/*
 * Turns RTF bytes into a QTextDocument, and such a document back into plain text. TRtfReader::Read
 * checks the input size, then hands input that starts with "{\rtf" to TRtfParser and anything else
 * to ReadPlainText. The parser reads the bytes once: each brace group gets a copy of its parent's
 * TGroupState, and control words and text bytes act by that group's destination, feeding the text,
 * the font or colour table, a picture or a field instruction. Text is decoded through the font's
 * code page, gathered into runs of one format and inserted by Flush. Counters check the output
 * against TRtfLimits; a limit stops the reading and adds a notice paragraph.
 */
#include "URtfReader.h"

#include "URtfCodePage.h"
#include "UQxEncoding.h"
#include "UQxFormat.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace {

// The message Read throws when the input exceeds MaxInputSize; Format fills its two %d with the
// input's size and the limit, both passed as qint64.
QString SRtfTooLarge()
{
    return QCoreApplication::translate(
        "URtfReader", "Der RTF-Text ist zu groß: %d Bytes, erlaubt sind höchstens %d Bytes.");
}

// The text of the italic paragraph that AppendCutParagraph puts at the end of a document that a
// limit cut.
QString SRtfCut()
{
    return QCoreApplication::translate("URtfReader", "Der Text ist zu lang und wurde hier gekürzt.");
}

// A control word with more letters is still consumed in full by ParseControl, but is looked up as
// an empty view, which no table holds, so it counts as TWord::Unknown.
constexpr int kMaxWordLength = 32;
// Digits past the tenth are consumed but ignored, so the value fits a qint64 before the clamp to
// int: "\fs99999999999" keeps 9999999999, which the clamp turns into 2147483647.
constexpr int kMaxParamDigits = 10;
// 24 half points are 12 points; MakeCharFormat divides by two.
constexpr int kDefaultFontSize = 24;   // half points
// 3276 half points are 1638 points, the largest size \fs can set; smaller positive values are
// raised to 2.
constexpr int kMaxFontSize = 3276;     // half points
// At 1440 twips an inch this is 22 inches, which TwipsToPixels turns into 2112 pixels; indents,
// spacing and \cellx edges are clamped to it.
constexpr int kMaxTwips = 31680;       // 22 inches
constexpr int kMaxImageExtent = 10000; // pixels on screen
constexpr int kMaxFontNameLength = 256;
// Characters past this length are not added to a field's instruction, so HyperlinkAddress works on
// at most this many characters.
constexpr int kMaxFieldInstruction = 4096;
// Cells of one QTextTable (a longer table goes on in a new one) and cells added to a table
// at once: QTextTable's work for a new row grows with its cells and with the cells added
// together.
constexpr qsizetype kTableCells = 4096;
// With 4 columns a batch adds at most 256 / 4 = 64 rows; a table with more than 256 columns still
// adds one row at a time.
constexpr qsizetype kCellBatch = 256;

// Pixels at 96 dots per inch.
qreal TwipsToPixels(int ATwips)
{
    // 1440 twips an inch over 96 pixels an inch gives 15 twips a pixel: \li720 becomes 48 pixels.
    return ATwips / 15.0;
}

// std::clamp needs AMin not above AMax; each call in this file passes its two bounds in that
// order.
int Clamp(int AValue, int AMin, int AMax)
{
    return std::clamp(AValue, AMin, AMax);
}

// ---------------------------------------------------------------------------------------
// Control words

enum class TWord
{
    // Words that Words() does not hold, including names longer than kMaxWordLength, are Unknown:
    // text ignores them, and after "\*" they make the group skipped like any other word but
    // \fldinst and \shppict.
    Unknown,
    // destinations
    FontTbl,
    ColorTbl,
    Skip,
    Pict,
    Field,
    FldInst,
    FldRslt,
    ShpPict,
    Object,
    Result,
    // document
    Deff,
    Ansi,
    AnsiCpg,
    Mac,
    Pc,
    Pca,
    // special characters
    Par,
    Sect,
    Page,
    Line,
    Tab,
    Char,
    U,
    UC,
    Bin,
    // character formatting
    Plain,
    B,
    I,
    Ul,
    UlD,
    UlDash,
    UlDb,
    UlWave,
    UlTh,
    UlNone,
    Strike,
    Fs,
    F,
    Cf,
    Cb,
    Super,
    Sub,
    NoSuperSub,
    V,
    Caps,
    SCaps,
    // paragraph formatting
    Pard,
    Ql,
    Qr,
    Qc,
    Qj,
    Li,
    Ri,
    Fi,
    Sb,
    Sa,
    Sl,
    SlMult,
    // tables
    InTbl,
    Itap,
    TRowD,
    CellX,
    Cell,
    Row,
    NestCell,
    NestRow,
    ClBrdr,
    // font and colour tables
    FCharset,
    Cpg,
    Red,
    Green,
    Blue,
    // pictures
    PngBlip,
    JpegBlip,
    OtherBlip,
    PicWGoal,
    PicHGoal,
    PicScaleX,
    PicScaleY,
};

// The table is built on the first call and kept as a function-local static; its keys view string
// literals, so a lookup with a view into the RTF bytes compares the letters. Several words share a
// kind: every header, footer and other destination not shown maps to Skip, and all the dotted,
// dashed and thick underline variants fold into a few underline kinds.
const std::unordered_map<std::string_view, TWord>& Words()
{
    static const std::unordered_map<std::string_view, TWord> map = {
        {"fonttbl", TWord::FontTbl},
        {"colortbl", TWord::ColorTbl},
        // destinations whose text is not part of the document
        {"stylesheet", TWord::Skip},
        {"info", TWord::Skip},
        {"header", TWord::Skip},
        {"headerl", TWord::Skip},
        {"headerr", TWord::Skip},
        {"headerf", TWord::Skip},
        {"footer", TWord::Skip},
        {"footerl", TWord::Skip},
        {"footerr", TWord::Skip},
        {"footerf", TWord::Skip},
        {"footnote", TWord::Skip},
        {"annotation", TWord::Skip},
        {"listtable", TWord::Skip},
        {"listoverridetable", TWord::Skip},
        {"revtbl", TWord::Skip},
        {"filetbl", TWord::Skip},
        {"rsidtbl", TWord::Skip},
        {"pgdsctbl", TWord::Skip},
        {"pn", TWord::Skip},
        {"pnseclvl", TWord::Skip},
        {"pntxta", TWord::Skip},
        {"pntxtb", TWord::Skip},
        {"xe", TWord::Skip},
        {"tc", TWord::Skip},
        {"tcn", TWord::Skip},
        {"txe", TWord::Skip},
        {"rxe", TWord::Skip},
        {"template", TWord::Skip},
        {"userprops", TWord::Skip},
        {"docvar", TWord::Skip},
        {"ftnsep", TWord::Skip},
        {"ftnsepc", TWord::Skip},
        {"ftncn", TWord::Skip},
        {"aftnsep", TWord::Skip},
        {"aftnsepc", TWord::Skip},
        {"aftncn", TWord::Skip},
        {"nonshppict", TWord::Skip},
        {"nonesttables", TWord::Skip},
        {"objdata", TWord::Skip},
        {"objclass", TWord::Skip},
        {"objname", TWord::Skip},
        {"do", TWord::Skip},
        {"xmlnstbl", TWord::Skip},
        {"generator", TWord::Skip},
        {"pict", TWord::Pict},
        {"field", TWord::Field},
        {"fldinst", TWord::FldInst},
        {"fldrslt", TWord::FldRslt},
        {"shppict", TWord::ShpPict},
        {"object", TWord::Object},
        {"result", TWord::Result},
        {"deff", TWord::Deff},
        {"ansi", TWord::Ansi},
        {"ansicpg", TWord::AnsiCpg},
        {"mac", TWord::Mac},
        {"pc", TWord::Pc},
        {"pca", TWord::Pca},
        {"par", TWord::Par},
        {"sect", TWord::Sect},
        {"page", TWord::Page},
        {"line", TWord::Line},
        {"tab", TWord::Tab},
        {"emdash", TWord::Char},
        {"endash", TWord::Char},
        {"emspace", TWord::Char},
        {"enspace", TWord::Char},
        {"qmspace", TWord::Char},
        {"bullet", TWord::Char},
        {"lquote", TWord::Char},
        {"rquote", TWord::Char},
        {"ldblquote", TWord::Char},
        {"rdblquote", TWord::Char},
        {"zwj", TWord::Char},
        {"zwnj", TWord::Char},
        {"ltrmark", TWord::Char},
        {"rtlmark", TWord::Char},
        {"u", TWord::U},
        {"uc", TWord::UC},
        {"bin", TWord::Bin},
        {"plain", TWord::Plain},
        {"b", TWord::B},
        {"i", TWord::I},
        {"ul", TWord::Ul},
        {"uld", TWord::UlD},
        {"ulhair", TWord::UlD},
        {"uldash", TWord::UlDash},
        {"uldashd", TWord::UlDash},
        {"uldashdd", TWord::UlDash},
        {"ulldash", TWord::UlDash},
        {"uldb", TWord::UlDb},
        {"ulw", TWord::Ul},
        {"ulwave", TWord::UlWave},
        {"ulhwave", TWord::UlWave},
        {"ululdbwave", TWord::UlWave},
        {"ulth", TWord::UlTh},
        {"ulthd", TWord::UlTh},
        {"ulthdash", TWord::UlTh},
        {"ulthdashd", TWord::UlTh},
        {"ulthdashdd", TWord::UlTh},
        {"ulthldash", TWord::UlTh},
        {"ulnone", TWord::UlNone},
        {"strike", TWord::Strike},
        {"striked", TWord::Strike},
        {"fs", TWord::Fs},
        {"f", TWord::F},
        {"cf", TWord::Cf},
        {"cb", TWord::Cb},
        {"highlight", TWord::Cb},
        {"chcbpat", TWord::Cb},
        {"super", TWord::Super},
        {"sub", TWord::Sub},
        {"nosupersub", TWord::NoSuperSub},
        {"v", TWord::V},
        {"webhidden", TWord::V},
        {"caps", TWord::Caps},
        {"scaps", TWord::SCaps},
        {"pard", TWord::Pard},
        {"ql", TWord::Ql},
        {"qr", TWord::Qr},
        {"qc", TWord::Qc},
        {"qj", TWord::Qj},
        {"qd", TWord::Qj},
        {"li", TWord::Li},
        {"ri", TWord::Ri},
        {"fi", TWord::Fi},
        {"sb", TWord::Sb},
        {"sa", TWord::Sa},
        {"sl", TWord::Sl},
        {"slmult", TWord::SlMult},
        {"intbl", TWord::InTbl},
        {"itap", TWord::Itap},
        {"trowd", TWord::TRowD},
        {"cellx", TWord::CellX},
        {"cell", TWord::Cell},
        {"row", TWord::Row},
        {"nestcell", TWord::NestCell},
        {"nestrow", TWord::NestRow},
        {"clbrdrt", TWord::ClBrdr},
        {"clbrdrl", TWord::ClBrdr},
        {"clbrdrb", TWord::ClBrdr},
        {"clbrdrr", TWord::ClBrdr},
        {"trbrdrt", TWord::ClBrdr},
        {"trbrdrl", TWord::ClBrdr},
        {"trbrdrb", TWord::ClBrdr},
        {"trbrdrr", TWord::ClBrdr},
        {"fcharset", TWord::FCharset},
        {"cpg", TWord::Cpg},
        {"red", TWord::Red},
        {"green", TWord::Green},
        {"blue", TWord::Blue},
        {"pngblip", TWord::PngBlip},
        {"jpegblip", TWord::JpegBlip},
        {"emfblip", TWord::OtherBlip},
        {"wmetafile", TWord::OtherBlip},
        {"macpict", TWord::OtherBlip},
        {"pmmetafile", TWord::OtherBlip},
        {"dibitmap", TWord::OtherBlip},
        {"wbitmap", TWord::OtherBlip},
        {"picwgoal", TWord::PicWGoal},
        {"pichgoal", TWord::PicHGoal},
        {"picscalex", TWord::PicScaleX},
        {"picscaley", TWord::PicScaleY},
    };
    return map;
}

// The character of a control word of the kind TWord::Char.
char16_t SpecialChar(std::string_view AWord)
{
    // The fourteen words here are the same fourteen that Words() marks as TWord::Char, so the
    // U+FFFD below is only reached when the two tables disagree.
    static const std::unordered_map<std::string_view, char16_t> map = {
        {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
        {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
        {"ltrmark", 0x200E},   {"rtlmark", 0x200F},
    };
    // A lookup misses only for a word that Words() marks as Char but this map leaves out.
    const auto it = map.find(AWord);
    return it != map.end() ? it->second : char16_t(0xFFFD);
}

// ---------------------------------------------------------------------------------------
// Symbol fonts: their bytes stand for other characters than Windows-1252 gives them.

enum class TSymbolFont
{
    // StoreFontName sets Symbol or Wingdings only for a \fcharset2 font named "Symbol" or whose
    // name starts with "Wingdings"; every other font is None and reads its bytes in its code page.
    None,
    Symbol,
    Wingdings
};

// Looks a byte up in order: the Latin letters against the two Greek tables, a few single
// punctuation bytes, the table for 0xA1 to 0xF2, and last Windows-1252 for anything left.
char16_t SymbolChar(uint8_t AByte)
{
    // Greek letters A..Z and a..z of the Symbol font.
    static const char16_t kUpper[26] = {0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
                                        0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D,
                                        0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5,
                                        0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396};
    static const char16_t kLower[26] = {0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
                                        0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD,
                                        0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5,
                                        0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6};
    // 0xA1 to 0xF2.
    static const char16_t kHigh[0xF3 - 0xA1] = {
        0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190,
        0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7,
        0x2260, 0x2261, 0x2248, 0x2026, 0,      0,      0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297,
        0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220,
        0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0,
        0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0,      0,      0,
        0,      0,      0,      0,      0,      0,      0,      0,      0x232A, 0x222B};
    // Letters index their table from 0: 'C' is entry 2 of kUpper, 'c' entry 2 of kLower.
    if (AByte >= 'A' && AByte <= 'Z')
        return kUpper[AByte - 'A'];
    if (AByte >= 'a' && AByte <= 'z')
        return kLower[AByte - 'a'];
    switch (AByte) {
    case 0x22:
        return 0x2200;
    case 0x24:
        return 0x2203;
    case 0x27:
        return 0x220B;
    case 0x2A:
        return 0x2217;
    case 0x2D:
        return 0x2212;
    case 0x40:
        return 0x2245;
    case 0x5C:
        return 0x2234;
    case 0x5E:
        return 0x22A5;
    case 0x7E:
        return 0x223C;
    default:
        break;
    }
    // The table holds 0xF3 - 0xA1 = 82 entries, one for each byte from 0xA1 to 0xF2; an entry of 0
    // marks a byte without its own character, which falls through to Windows-1252.
    if (AByte >= 0xA1 && AByte <= 0xF2 && kHigh[AByte - 0xA1] != 0)
        return kHigh[AByte - 0xA1];
    // Bytes below 0x20 do not get here: DecodeTextByte passes them on as they are before it asks a
    // symbol font.
    return TRtfCodePage::Windows1252()->Decode(AByte);
}

char16_t WingdingsChar(uint8_t AByte)
{
    // Only these seven bytes get their own character; every other byte reads as in Windows-1252.
    switch (AByte) {
    case 0x6C:
        return 0x25CF; // black circle
    case 0x6E:
        return 0x25A0; // black square
    case 0x71:
        return 0x2751; // lower right shadowed white square
    case 0x76:
        return 0x2756; // black diamond minus white X
    case 0xA7:
        return 0x25AA; // black small square
    case 0xD8:
        return 0x27A2; // arrowhead
    case 0xFC:
        return 0x2713; // check mark
    default:
        return TRtfCodePage::Windows1252()->Decode(AByte);
    }
}

// ---------------------------------------------------------------------------------------
// Reader state

enum class TDest
{
    // PushGroup copies the parent's destination into each new group, so everything inside a
    // skipped group stays skipped until that group closes; only \result inside an ObjectSkip group
    // and \fldinst, \pict or the table words inside text change it.
    Text,       // document text
    Skip,       // ignored
    ObjectSkip, // ignored except for a \result group
    FontTable,
    ColorTable,
    Picture,
    FieldInst,
};

// The character formatting of a group. BeginRun compares it with the pending run's to decide when
// a run ends, and CharFormat compares it to find a cached format, so any member added here takes
// part in both through the defaulted operator==.
struct TCharState
{
    bool Bold = false;
    bool Italic = false;
    bool Strike = false;
    bool Hidden = false;
    bool Caps = false;
    bool SmallCaps = false;
    QTextCharFormat::UnderlineStyle Underline = QTextCharFormat::NoUnderline;
    QTextCharFormat::VerticalAlignment VAlign = QTextCharFormat::AlignNormal;
    // Set by \fs and clamped to 2 up to kMaxFontSize; a missing or zero parameter gives the
    // default again.
    int FontSize = kDefaultFontSize; // half points
    int Font = -1;                   // font table number; -1: the default font
    // An index that is out of range or names an automatic entry sets no colour in MakeCharFormat.
    int FgColor = -1;                // colour table index; -1: automatic
    int BgColor = -1;

    bool operator==(const TCharState&) const = default;
};

// The paragraph formatting of a group; HandleWord clamps its twips values and BlockFormat turns
// them into pixels.
struct TParaState
{
    Qt::Alignment Align = Qt::AlignLeft;
    int LeftIndent = 0; // twips
    int RightIndent = 0;
    int FirstIndent = 0;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    int LineSpacing = 0; // \sl: 0 single, > 0 at least, < 0 exactly (twips)
    // With \slmult1 a positive \sl is read in 240ths of a line: \sl360\slmult1 gives 150 percent
    // in BlockFormat.
    bool LineMultiple = false;
    // Set by \intbl or \itap above 0 and reset by \pard; with FRowOpen it decides whether content
    // goes into a table cell.
    bool InTable = false;

    bool operator==(const TParaState&) const = default;
};

struct TGroupState
{
    TDest Dest = TDest::Text;
    TCharState Char;
    TParaState Para;
    int UC = 1;     // bytes of fallback after \u
    int Field = -1; // index in the field stack of the field this group belongs to
    // Set by \fldrslt from the field's instruction; groups nested in the field result inherit it,
    // and each run keeps the link it was made with.
    QString Href;   // address of the hyperlink the text belongs to
};

// An entry of FFonts, keyed by the \f number; \fcharset, \cpg or the name's closing ";" create it.
struct TFontInfo
{
    QString Name;
    int Charset = 0;
    // Set by StoreFontName only when the character set was already 2 when the name was stored.
    TSymbolFont Symbol = TSymbolFont::None;
    const TRtfCodePage* CodePage = nullptr; // nullptr: the document's
};

// An entry stays Auto when it had no \red, \green or \blue, like the empty entry before a colour
// table's first ";", and MakeCharFormat then sets no colour for it.
struct TColorInfo
{
    bool Auto = true;
    int Red = 0, Green = 0, Blue = 0;
};

// One field for each \field group; PopGroup drops every field whose Depth is greater than the
// stack left, so a field lives as long as its group.
struct TFieldInfo
{
    qsizetype Depth = 0; // group depth of the \field group
    QString Instruction;
};

// The picture being read in the \pict group: HandleWord sets its type, goal size and scale,
// HandleByte and SkipBinary fill Data, and FinishPicture turns it into an image when the group
// closes.
struct TPictureInfo
{
    enum TType
    {
        None,
        Png,
        Jpeg,
        Other
    } Type = None;
    QByteArray Data;
    int Nibble = -1; // pending high half of a hexadecimal byte
    // Set when the data would pass MaxPictureBytes; FinishPicture then marks the reading truncated
    // and shows nothing of the picture.
    bool TooLarge = false;
    // \picwgoal and \pichgoal, clamped to ten times kMaxTwips; 0 means the image's own size.
    int GoalWidth = 0, GoalHeight = 0; // twips
    int ScaleX = 100, ScaleY = 100;    // percent
};

// The address of a HYPERLINK field instruction: its first argument that is no switch,
// with "#" and the bookmark of a "\l" switch added; empty for other fields.
QString HyperlinkAddress(const QString& AInstruction)
{
    // Splits the instruction into words and quoted strings. Example: HYPERLINK "a b.html" \o "tip"
    // gives the tokens HYPERLINK, a b.html, \o and tip; the \o switch takes tip with it, so the
    // address is "a b.html". HYPERLINK \l "intro" gives no address but the bookmark, so the result
    // is "#intro".
    QStringList tokens;
    const QString s = AInstruction;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i >= s.size())
            break;
        QString token;
        if (s[i] == u'"') {
            ++i;
            while (i < s.size() && s[i] != u'"') {
                // A backslash inside quotes escapes the next character ("\\" in a path).
                if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"'))
                    ++i;
                token += s[i++];
            }
            // Steps over the closing quote; when the quote is never closed this goes past the end
            // and the outer loop stops.
            ++i;
            // An empty quoted string stays a token of two quotes, so it holds an argument's place
            // but never becomes the address or the bookmark.
            tokens.append(token.isEmpty() ? QStringLiteral("\"\"") : token);
        } else {
            while (i < s.size() && !s[i].isSpace())
                token += s[i++];
            tokens.append(token);
        }
    }
    // Only a field whose first word is HYPERLINK, in any letter case, has an address.
    if (tokens.isEmpty() || tokens[0].compare(u"HYPERLINK", Qt::CaseInsensitive) != 0)
        return QString();
    QString address;
    QString bookmark;
    for (qsizetype k = 1; k < tokens.size(); ++k) {
        const QString& t = tokens[k];
        // A switch is a token of a backslash and one letter; \l, \o and \t take the next token
        // with them, and other switches are passed over alone.
        if (t.startsWith(u'\\') && t.size() == 2) {
            const QChar sw = t[1].toLower();
            if (sw == u'l' && k + 1 < tokens.size())
                bookmark = tokens[++k];
            else if ((sw == u'o' || sw == u't') && k + 1 < tokens.size())
                ++k; // screen tip or target frame: its argument is no address
            continue;
        }
        // The first argument that is no switch is the address; any later one is ignored.
        if (address.isEmpty() && t != u"\"\"")
            address = t;
    }
    // With the bookmark "intro" an address "doc.html" becomes "doc.html#intro", and no address at
    // all gives "#intro".
    if (!bookmark.isEmpty() && bookmark != u"\"\"")
        address += u'#' + bookmark;
    return address;
}

// Ends the document at ACursor's place with the paragraph that says a limit cut the text.
void AppendCutParagraph(QTextCursor& ACursor)
{
    QTextCharFormat format;
    format.setFontItalic(true);
    // A block's length counts its closing separator, so a length of 1 is an empty paragraph that
    // is used as it is, its paragraph format reset; a paragraph with text gets a new one after it.
    if (ACursor.block().length() > 1)
        ACursor.insertBlock(QTextBlockFormat(), format);
    else
        ACursor.setBlockFormat(QTextBlockFormat());
    // The paragraph's own character format is set too, so the empty paragraph mark shows in
    // italics like the notice.
    ACursor.setBlockCharFormat(format);
    ACursor.insertText(SRtfCut(), format);
}

// Reads one RTF document into one QTextDocument; Read makes a parser for each call and calls Run
// once. It keeps references to the limits, the bytes and the document, which must outlive it.
class TRtfParser
{
public:
    TRtfParser(const TRtfLimits& ALimits, const QByteArray& AData, QTextDocument& ADoc)
        : FLimits(ALimits), FData(AData), FDoc(ADoc), FCursor(&ADoc)
    {
    }

    void Run();
    bool Truncated() const { return FTruncated; }

private:
    // tokens
    void ParseControl();
    void HandleWord(std::string_view AWord, bool AHasParam, int AParam);
    void HandleSymbol(char ASymbol);
    void HandleByte(uint8_t AByte, bool AFromHex);
    qsizetype PlainTextSpan() const;
    void SkipBinary(int ACount);
    void PushGroup();
    void PopGroup();

    // text
    const TRtfCodePage* TextCodePage();
    void DecodeTextByte(uint8_t AByte, const TRtfCodePage* ACodePage, TSymbolFont ASymbol);
    void AddSequenceByte(uint8_t AByte);
    void EndSequence();
    void EmitDecoded(const QString& AChars);
    void EmitDecoded(QChar AChar);
    void EmitChar(char16_t AChar);
    void EmitText(char16_t AChar);
    bool BeginRun(qsizetype AUnits);
    void EndParagraph();
    void Flush();
    bool CountOutput(qsizetype AUnits = 1);
    bool CountBlocks(qsizetype ABlocks);
    void Cut();
    const QTextCharFormat& CharFormat(const TCharState& AState, const QString& AHref);
    QTextCharFormat MakeCharFormat(const TCharState& AState, const QString& AHref) const;
    QTextBlockFormat BlockFormat(const TParaState& AState) const;
    void ApplyBlockFormat();
    void AppendCutNotice();

    // tables
    bool InTable() const { return State().Para.InTable || FRowOpen; }
    bool EnterContent();
    bool EnsureInTable();
    void TrimTable();
    void LeaveTable();
    void MoveToCell(int ARow, int AColumn);

    // destinations
    void StoreFontName();
    void TablesChanged();
    void FinishPicture();

    TGroupState& State() { return FStack.back(); }
    const TGroupState& State() const { return FStack.back(); }

    // References to what Read passes in; the parser copies neither the bytes nor the limits.
    const TRtfLimits& FLimits;
    const QByteArray& FData;
    QTextDocument& FDoc;
    QTextCursor FCursor;

    // The index of the next byte of FData; only Run, ParseControl and SkipBinary move it forward.
    qsizetype FPos = 0;
    // Set at the end of the document group or by Cut; Run's loop stops before the next token.
    bool FStop = false;
    bool FTruncated = false;
    // Only a limit that stops the reading sets it, and then Run adds the notice paragraph;
    // FTruncated also marks content that was left out while the reading went on.
    bool FCut = false; // a limit ended the reading
    QList<TGroupState> FStack;
    // While this is above 0, PushGroup and PopGroup only count, and every handler returns early,
    // so everything in groups deeper than MaxDepth is lost.
    qint64 FOverflowDepth = 0; // groups opened beyond the depth limit
    int FSkipCount = 0;        // fallback characters still to skip after \u
    // Set by "\*" and cleared by any other token, so only a control word that directly follows
    // "\*" sees it in HandleWord.
    bool FStarPending = false;
    // Characters of shown text plus one for each paragraph, cell or picture, checked against
    // MaxOutput by CountOutput.
    qsizetype FOutput = 0;
    // Paragraphs, table cells and pictures, checked against MaxBlocks by CountBlocks.
    qsizetype FBlocks = 0;

    // pending run of text
    QString FRun;
    TCharState FRunChar;
    QString FRunHref;

    // Character formats made lately, so that runs that change between a few formats do
    // not make their format again each time.
    struct TCachedFormat
    {
        TCharState Char;
        QString Href;
        QTextCharFormat Format;
    };
    // A ring of recent formats: FFormatCount entries are in use and FFormatNext is the slot
    // overwritten next. TablesChanged empties it, since a format depends on the font names and
    // colours.
    std::array<TCachedFormat, 8> FFormats;
    int FFormatCount = 0;
    int FFormatNext = 0;

    // The formats the current paragraph has as far as we know; unknown after the cursor
    // moved to a paragraph that we did not make.
    bool FBlockKnown = false;
    TParaState FBlockPara;
    TCharState FBlockChar;
    QTextBlockFormat FBlockFormat;
    QTextCharFormat FBlockCharFormat;

    // document tables and code pages
    int FDefaultFont = 0;
    QHash<int, TFontInfo> FFonts;
    // The \f number of the font table entry being read, or -1 outside an entry; StoreFontName
    // stores the collected name under it and sets it back to -1.
    int FFontEntry = -1;
    QString FFontName;
    QList<TColorInfo> FColors;
    // The colour table entry being collected, added to FColors at its ";" or at the end of the
    // table group.
    TColorInfo FColor;
    // Changed by \ansi, \ansicpg, \mac, \pc and \pca only to a code page that TRtfCodePage::Get
    // knows; fonts without a code page of their own read their bytes in it.
    const TRtfCodePage* FDocCodePage = TRtfCodePage::Windows1252();
    // What the font of the text reads its bytes with, for the font number FTextFont.
    static constexpr int kNoFont = INT_MIN;
    // TextCodePage compares this with the current font number and looks the font up again when
    // they differ; TablesChanged sets it to kNoFont to force that.
    int FTextFont = kNoFont;
    const TRtfCodePage* FTextCodePage = nullptr;
    TSymbolFont FTextSymbol = TSymbolFont::None;
    // The bytes of a multi-byte character waiting for the bytes that complete it, in the
    // code page FSequenceCodePage; in a code page with states (ISO-2022-JP) every byte from
    // the first escape sequence to the end of the run of text. A control word or symbol
    // and a group's start or end end the sequence.
    QByteArray FSequence;
    // The code page the waiting bytes began in; it is used for the bytes that complete the
    // character even if the font's code page is another.
    const TRtfCodePage* FSequenceCodePage = nullptr;

    // The fields of the open groups, innermost last; a group's Field is its index here.
    QList<TFieldInfo> FFields;

    TPictureInfo FPicture;
    // The stack size with the \pict group open, or -1 without a picture; PopGroup finishes the
    // picture once the stack is smaller.
    qsizetype FPictureDepth = -1;
    // Numbers the image resources, so that each picture of a document gets a name of its own.
    int FImageCount = 0;
    // Pixels of all pictures shown so far, checked against MaxTotalPixels before each new one is
    // decoded.
    qint64 FTotalPixels = 0;

    // table being built
    QTextTable* FTable = nullptr;
    // The right edges of the row's cells in twips, from \cellx and reset by \trowd; EnsureInTable
    // takes the column count and widths from them when it makes a table.
    QList<int> FCellX;
    // Set by a cell or row border word of the row definition; a new table then gets a one-pixel
    // border.
    bool FRowBorders = false;
    bool FRowOpen = false; // between \trowd and \row
    // The row of FTable that content goes to.
    int FRow = 0;
    int FColumn = 0;       // cell that the next content goes to
    int FCursorColumn = 0; // cell the cursor is in
    // Set by \row; the next content starts a new row, so a \row at the end of the document adds
    // none.
    bool FRowEnded = false;
};

void TRtfParser::Run()
{
    // The document is cleared first, so Read always replaces what it held; the cursor is made
    // again for the cleared document.
    FDoc.clear();
    FCursor = QTextCursor(&FDoc);
    // All changes of the reading go into one edit block, closed at the end of Run.
    FCursor.beginEditBlock();
    const qsizetype size = FData.size();
    // Leading white space and a UTF-8 byte-order mark before the document group.
    while (FPos < size && FData[FPos] != '{')
        ++FPos;
    // Each pass reads one token: a brace, a control word or symbol, a line break, a span of plain
    // text or one text byte.
    while (FPos < size && !FStop) {
        const char c = FData[FPos];
        switch (c) {
        case '{':
            ++FPos;
            FSkipCount = 0;
            PushGroup();
            break;
        case '}':
            ++FPos;
            FSkipCount = 0;
            if (FOverflowDepth == 0 && FStack.size() == 1) {
                FStop = true; // end of the document group; anything after it is ignored
                break;
            }
            PopGroup();
            break;
        case '\\':
            ++FPos;
            ParseControl();
            break;
        // Line breaks in RTF are only layout of the file; a paragraph needs \par or a backslash
        // before the break.
        case '\r':
        case '\n':
            ++FPos;
            break;
        default:
            if (FSkipCount > 0) {
                ++FPos;
                --FSkipCount;
                break;
            }
            // A span of one byte, and every byte PlainTextSpan refuses, goes through HandleByte,
            // which looks the font up and decodes it one by one.
            if (const qsizetype span = PlainTextSpan(); span > 1) {
                // Most of a document: printable ASCII in a font that reads it as ASCII.
                FStarPending = false;
                // When BeginRun fails a limit has set FStop, so the loop ends after FPos moves
                // past the span.
                if (BeginRun(span))
                    FRun.append(QLatin1StringView(FData.constData() + FPos, span));
                FPos += span;
                break;
            }
            ++FPos;
            HandleByte(uint8_t(c), false);
            break;
        }
    }
    // Text may still wait at the end: a multi-byte character, an open picture, the pending run and
    // the last paragraph's format are finished here, unless no group was ever opened.
    if (!FStack.isEmpty()) {
        EndSequence();
        if (FPictureDepth >= 0)
            FinishPicture();
        Flush();
        ApplyBlockFormat();
    }
    if (FCut)
        AppendCutNotice();
    // Rows that EnsureInTable added ahead and no content reached are removed.
    TrimTable();
    FCursor.endEditBlock();
}

// The number of bytes from FPos on that are shown text of printable ASCII characters in a
// font that reads them as ASCII; 0 when the bytes need to be read one by one.
qsizetype TRtfParser::PlainTextSpan() const
{
    // No fast path inside groups beyond the depth limit, before the first group or while a
    // multi-byte character waits, since the next byte may belong to that character.
    if (FOverflowDepth > 0 || FStack.isEmpty() || !FSequence.isEmpty())
        return 0;
    const TGroupState& state = State();
    if (state.Dest != TDest::Text || state.Char.Hidden)
        return 0;
    // FTextFont matches only when TextCodePage has looked this font up since the last
    // TablesChanged, and only a font that is no symbol font reads ASCII as ASCII; the code pages
    // Get gives read the ASCII letters, digits and punctuation as ASCII.
    const int font = state.Char.Font >= 0 ? state.Char.Font : FDefaultFont;
    if (font != FTextFont || FTextSymbol != TSymbolFont::None)
        return 0; // the next byte read one by one looks the font up
    const char* data = FData.constData();
    const qsizetype size = FData.size();
    qsizetype end = FPos;
    // Control bytes, bytes from 0x7F on and the three RTF special characters end the span; with a
    // signed char the bytes from 0x80 fail the first test, without it the second. Example: with
    // room for 5 more characters and a span of 8, 0 is returned, and the bytes go one by one until
    // CountOutput stops at the sixth.
    while (end < size && data[end] >= 0x20 && data[end] < 0x7F && data[end] != '\\' && data[end] != '{' &&
           data[end] != '}')
        ++end;
    // A span larger than what the output limit leaves is read byte by byte to the limit.
    return end - FPos <= FLimits.MaxOutput - FOutput ? end - FPos : 0;
}

void TRtfParser::PushGroup()
{
    // A multi-byte character waiting at a brace ends there, becoming U+FFFD if it is cut off.
    EndSequence();
    FStarPending = false;
    // Only the first group beyond MaxDepth marks the reading truncated; deeper groups are only
    // counted so that their closing braces match.
    if (FOverflowDepth > 0 || FStack.size() >= FLimits.MaxDepth) {
        if (FOverflowDepth == 0)
            FTruncated = true;
        ++FOverflowDepth;
        return;
    }
    TGroupState state = FStack.isEmpty() ? TGroupState() : FStack.back();
    FStack.append(std::move(state));
}

void TRtfParser::PopGroup()
{
    EndSequence();
    FStarPending = false;
    // The closing brace of a group beyond the depth limit only lowers the count; FStack is left
    // alone.
    if (FOverflowDepth > 0) {
        --FOverflowDepth;
        return;
    }
    if (FStack.isEmpty())
        return;
    const TDest dest = State().Dest;
    // A font entry whose group closes without its ";" is still stored when it has a name.
    if (dest == TDest::FontTable && FFontEntry >= 0 && !FFontName.trimmed().isEmpty())
        StoreFontName();
    FStack.removeLast();
    // The last colour of a table that lacks its closing ";".
    if (dest == TDest::ColorTable && (FStack.isEmpty() || State().Dest != TDest::ColorTable) &&
        !FColor.Auto) {
        if (FColors.size() < FLimits.MaxTableEntries)
            FColors.append(FColor);
        FColor = TColorInfo();
        TablesChanged();
    }
    // FinishPicture runs after the \pict group is removed, so State() is the enclosing group: the
    // picture shows only when that group is text and not hidden.
    if (FPictureDepth >= 0 && FStack.size() < FPictureDepth) {
        FinishPicture();
        FPictureDepth = -1;
    }
    // Fields whose \field group just closed are dropped, so a later \field at the same depth
    // starts a new entry.
    while (!FFields.isEmpty() && FFields.back().Depth > FStack.size())
        FFields.removeLast();
}

void TRtfParser::ParseControl()
{
    const qsizetype size = FData.size();
    if (FPos >= size)
        return;
    const char c = FData[FPos];
    // Only \'hh keeps a waiting multi-byte character, so a character written as two escapes, like
    // \'81\'40, is read as one; every other control ends it first.
    if (c != '\'')
        EndSequence();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        const qsizetype start = FPos;
        while (FPos < size &&
               ((FData[FPos] >= 'a' && FData[FPos] <= 'z') || (FData[FPos] >= 'A' && FData[FPos] <= 'Z')))
            ++FPos;
        const qsizetype length = FPos - start;
        bool hasParam = false;
        bool negative = false;
        qint64 value = 0;
        // A minus counts as a sign only when a digit follows it; in "\li-x" the word has no
        // parameter and the minus is read as text.
        if (FPos < size && FData[FPos] == '-' && FPos + 1 < size && FData[FPos + 1] >= '0' &&
            FData[FPos + 1] <= '9') {
            negative = true;
            ++FPos;
        }
        int digits = 0;
        while (FPos < size && FData[FPos] >= '0' && FData[FPos] <= '9') {
            if (digits < kMaxParamDigits)
                value = value * 10 + (FData[FPos] - '0');
            ++digits;
            ++FPos;
        }
        // A word has a parameter only with at least one digit; "\b" and "\b1" both switch on,
        // "\b0" switches off.
        hasParam = digits > 0;
        // One space after the word belongs to it and is consumed; any further space is text.
        if (FPos < size && FData[FPos] == ' ')
            ++FPos;
        value = std::clamp<qint64>(negative ? -value : value, INT32_MIN, INT32_MAX);
        // A name longer than kMaxWordLength becomes an empty view, which looks up as Unknown.
        const std::string_view word = length <= kMaxWordLength
                                          ? std::string_view(FData.constData() + start, size_t(length))
                                          : std::string_view();
        // A control word is one character of the fallback text; for \bin its data is skipped too,
        // so those bytes are not read as more fallback.
        if (FSkipCount > 0) {
            // A control word is one character of the fallback text; \bin data with it.
            --FSkipCount;
            if (word == "bin")
                SkipBinary(int(value));
            return;
        }
        HandleWord(word, hasParam, int(value));
        return;
    }
    ++FPos;
    // Up to two hexadecimal digits are read; with fewer the escape gives no byte but still counts
    // as one fallback character.
    if (c == '\'') {
        int value = 0;
        int digits = 0;
        while (digits < 2 && FPos < size) {
            const char h = FData[FPos];
            int nibble;
            if (h >= '0' && h <= '9')
                nibble = h - '0';
            else if (h >= 'a' && h <= 'f')
                nibble = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                nibble = h - 'A' + 10;
            else
                break;
            value = value * 16 + nibble;
            ++digits;
            ++FPos;
        }
        if (FSkipCount > 0) {
            --FSkipCount;
            return;
        }
        FStarPending = false;
        if (digits == 2)
            HandleByte(uint8_t(value), true);
        return;
    }
    if (FSkipCount > 0) {
        --FSkipCount;
        return;
    }
    HandleSymbol(c);
}

void TRtfParser::SkipBinary(int ACount)
{
    // The count is clamped to 0 and to the bytes left, so a large or negative \bin parameter
    // cannot move FPos past the end of the data.
    const qsizetype count = std::min<qsizetype>(std::max(ACount, 0), FData.size() - FPos);
    // Only a picture keeps the bytes; in every other destination they are skipped unread, so they
    // are not taken for text or control words.
    if (FOverflowDepth == 0 && !FStack.isEmpty() && State().Dest == TDest::Picture) {
        // A chunk that would pass MaxPictureBytes is dropped whole, not cut to the limit.
        if (FPicture.Data.size() + count > FLimits.MaxPictureBytes)
            FPicture.TooLarge = true;
        else
            FPicture.Data.append(FData.constData() + FPos, count);
    }
    FPos += count;
}

void TRtfParser::HandleSymbol(char ASymbol)
{
    // "\*" only marks the control word that comes next; HandleWord acts on it.
    if (ASymbol == '*') {
        FStarPending = true;
        return;
    }
    FStarPending = false;
    if (FOverflowDepth > 0 || FStack.isEmpty())
        return;
    switch (ASymbol) {
    case '\\':
    case '{':
    case '}':
        // In a picture only hexadecimal digits are data, so escaped braces and backslashes add
        // nothing.
        if (State().Dest == TDest::Picture)
            return;
        EmitChar(char16_t(ASymbol));
        break;
    // \~ gives a no-break space, \- a soft hyphen and \_ a non-breaking hyphen.
    case '~':
        EmitChar(0x00A0);
        break;
    case '-':
        EmitChar(0x00AD);
        break;
    case '_':
        EmitChar(0x2011);
        break;
    // A backslash before a line break is a paragraph mark in the text; in other destinations it
    // does nothing.
    case '\r':
    case '\n':
        if (State().Dest == TDest::Text)
            EndParagraph();
        break;
    case '\t':
        EmitChar(u'\t');
        break;
    // \| and \: are not read; any other unknown symbol is dropped too.
    default:
        break; // \| \: and unknown symbols
    }
}

void TRtfParser::HandleByte(uint8_t AByte, bool AFromHex)
{
    FStarPending = false;
    if (FOverflowDepth > 0 || FStack.isEmpty())
        return;
    TGroupState& state = State();
    switch (state.Dest) {
    case TDest::Skip:
    case TDest::ObjectSkip:
        return;
    case TDest::Picture: {
        // Picture data is hexadecimal text; a byte written as \'hh is not one of its digits and is
        // ignored, like spaces and line breaks.
        if (AFromHex)
            return;
        int nibble;
        if (AByte >= '0' && AByte <= '9')
            nibble = AByte - '0';
        else if (AByte >= 'a' && AByte <= 'f')
            nibble = AByte - 'a' + 10;
        else if (AByte >= 'A' && AByte <= 'F')
            nibble = AByte - 'A' + 10;
        else
            return;
        // The first digit of a pair waits; the second makes the byte, so "8" then "9" appends
        // 0x89.
        if (FPicture.Nibble < 0) {
            FPicture.Nibble = nibble;
            return;
        }
        // Once the data is at MaxPictureBytes, each further byte marks the picture too large and
        // is dropped.
        if (FPicture.Data.size() >= FLimits.MaxPictureBytes)
            FPicture.TooLarge = true;
        else
            FPicture.Data.append(char(FPicture.Nibble * 16 + nibble));
        FPicture.Nibble = -1;
        return;
    }
    case TDest::ColorTable:
        // Only a literal ";" ends a colour entry; \'3b is not taken as the separator.
        if (AByte == ';' && !AFromHex) {
            if (FColors.size() < FLimits.MaxTableEntries)
                FColors.append(FColor);
            else
                FTruncated = true;
            FColor = TColorInfo();
            TablesChanged();
        }
        return;
    case TDest::FontTable: {
        if (AByte == ';' && !AFromHex) {
            EndSequence();
            StoreFontName();
            return;
        }
        if (FFontEntry < 0)
            return;
        // The name in the code page of the font's character set.
        const auto font = FFonts.constFind(FFontEntry);
        // A font's name is read in the code page of its own character set when \fcharset or \cpg
        // came before the name, else in the document's code page.
        const TRtfCodePage* codePage =
            font != FFonts.constEnd() && font->CodePage ? font->CodePage : FDocCodePage;
        DecodeTextByte(AByte, codePage, TSymbolFont::None);
        return;
    }
    case TDest::FieldInst:
    case TDest::Text: {
        // While bytes wait, the rest of the character is read in the code page it began in.
        const TRtfCodePage* codePage = FSequence.isEmpty() ? TextCodePage() : FSequenceCodePage;
        DecodeTextByte(AByte, codePage, FTextSymbol);
        return;
    }
    }
}

// The code page the bytes of the current font are read in; FTextSymbol tells whether they
// are a symbol font's.
const TRtfCodePage* TRtfParser::TextCodePage()
{
    // The font a group did not set is the \deff font.
    const int font = State().Char.Font >= 0 ? State().Char.Font : FDefaultFont;
    // The lookup is cached for the last font number; a font that is not in the table reads its
    // bytes in the document's code page and is no symbol font.
    if (font != FTextFont) {
        const auto it = FFonts.constFind(font);
        const bool known = it != FFonts.constEnd();
        FTextFont = font;
        FTextSymbol = known ? it->Symbol : TSymbolFont::None;
        FTextCodePage = known && it->CodePage ? it->CodePage : FDocCodePage;
    }
    return FTextCodePage;
}

// Reads AByte of the text, the field instruction or a font name in ACodePage, or in the
// symbol font ASymbol; a byte of a multi-byte character waits for the bytes after it.
void TRtfParser::DecodeTextByte(uint8_t AByte, const TRtfCodePage* ACodePage, TSymbolFont ASymbol)
{
    // A waiting multi-byte character takes every byte until it is complete.
    if (!FSequence.isEmpty()) {
        AddSequenceByte(AByte);
        return;
    }
    // A symbol font maps each byte by itself, so its bytes never start a sequence, even in a
    // multi-byte document code page.
    if (ASymbol == TSymbolFont::None && ACodePage->StartsSequence(AByte)) {
        FSequenceCodePage = ACodePage;
        AddSequenceByte(AByte);
        return;
    }
    // Control bytes pass unchanged; EmitDecoded keeps only the tab of them.
    if (AByte < 0x20) {
        EmitDecoded(QChar(AByte));
        return;
    }
    EmitDecoded(QChar(ASymbol == TSymbolFont::Symbol      ? SymbolChar(AByte)
                      : ASymbol == TSymbolFont::Wingdings ? WingdingsChar(AByte)
                                                          : ACodePage->Decode(AByte)));
}

// Adds AByte to the waiting multi-byte character and gives the characters it completes.
// In a code page with states the whole run waits for its end.
void TRtfParser::AddSequenceByte(uint8_t AByte)
{
    // Every byte is kept until DecodeChunk has used it; with a code page that has states the whole
    // run waits, to be decoded by EndSequence.
    FSequence.append(char(AByte));
    // A lead byte alone completes nothing yet.
    if (FSequenceCodePage->IsStateful() ||
        (FSequence.size() == 1 && FSequenceCodePage->StartsSequence(AByte)))
        return;
    QString chars;
    // DecodeChunk, without AFinal, returns the bytes it used and leaves an incomplete tail: a lead
    // byte and its trail byte are both used and FSequence becomes empty again.
    FSequence.remove(0, FSequenceCodePage->DecodeChunk(FSequence, false, chars));
    EmitDecoded(chars);
}

// The waiting bytes end: what they complete, and U+FFFD for a character cut off.
void TRtfParser::EndSequence()
{
    if (FSequence.isEmpty())
        return;
    QString chars;
    // With AFinal every byte is used, and a character cut off gives U+FFFD, so FSequence can be
    // cleared.
    FSequenceCodePage->DecodeChunk(FSequence, true, chars);
    FSequence.clear();
    // Characters that end inside groups beyond the depth limit are decoded but not kept.
    if (FOverflowDepth == 0 && !FStack.isEmpty())
        EmitDecoded(chars);
}

// Decoded characters into the text, the field instruction or the font name; control
// characters other than the tab are left out (a font name leaves the tab out too).
void TRtfParser::EmitDecoded(const QString& AChars)
{
    for (const QChar c : AChars)
        EmitDecoded(c);
}

void TRtfParser::EmitDecoded(QChar AChar)
{
    // A font name leaves out the tab as well; in the text and in field instructions the tab stays.
    if (AChar.unicode() >= 0x20 || (AChar == u'\t' && State().Dest != TDest::FontTable))
        EmitChar(AChar.unicode());
}

// The font and colour tables, the default font or the document's code page changed: what
// was looked up in them is looked up again.
void TRtfParser::TablesChanged()
{
    // Font names, code pages and colours feed the cached text code page, the format ring and the
    // known block formats, so all three are looked up again on next use.
    FTextFont = kNoFont;
    FFormatCount = 0;
    FFormatNext = 0;
    FBlockKnown = false;
}

void TRtfParser::StoreFontName()
{
    // Called from "\f", ";" and the group's end; after the first store FFontEntry is -1, so a
    // second call for the same entry does nothing.
    if (FFontEntry < 0)
        return;
    QString name = FFontName.trimmed();
    FFontName.clear();
    const int entry = FFontEntry;
    FFontEntry = -1;
    // A new font number is refused once MaxTableEntries fonts are stored; an existing entry is
    // still updated.
    if (!FFonts.contains(entry) && FFonts.size() >= FLimits.MaxTableEntries) {
        FTruncated = true;
        return;
    }
    TFontInfo& info = FFonts[entry];
    info.Name = name;
    TablesChanged();
    // The symbol font is recognized only when \fcharset2 came before the name's end; "Symbol" must
    // match in full, while "Wingdings" also matches longer names that start with it.
    if (info.Charset == 2) {
        if (name.compare(u"Symbol", Qt::CaseInsensitive) == 0)
            info.Symbol = TSymbolFont::Symbol;
        else if (name.startsWith(u"Wingdings", Qt::CaseInsensitive))
            info.Symbol = TSymbolFont::Wingdings;
    }
}

void TRtfParser::HandleWord(std::string_view AWord, bool AHasParam, int AParam)
{
    if (FOverflowDepth > 0 || FStack.isEmpty())
        return;
    const auto& words = Words();
    const auto found = words.find(AWord);
    const TWord word = found != words.end() ? found->second : TWord::Unknown;
    TGroupState& state = State();

    // After "\*" only \fldinst and \shppict are read; every other word, known or not, makes the
    // whole group skipped, like "{\*\generator ...}".
    if (FStarPending) {
        FStarPending = false;
        // Readers skip the "\*" destinations they do not know; these we know.
        if (word != TWord::FldInst && word != TWord::ShpPict) {
            state.Dest = TDest::Skip;
            return;
        }
    }

    switch (state.Dest) {
    case TDest::Skip:
        // In a skipped group only \bin matters, so that its data is not read as text or control
        // words.
        if (word == TWord::Bin)
            SkipBinary(AParam);
        return;
    // \result starts the part of an object that is shown: its group inherits ObjectSkip and this
    // word makes it text again.
    case TDest::ObjectSkip:
        if (word == TWord::Bin)
            SkipBinary(AParam);
        else if (word == TWord::Result)
            state.Dest = TDest::Text;
        return;
    case TDest::FontTable:
        switch (word) {
        case TWord::F:
            // A new \f without a ";" before it still stores the name collected for the last entry.
            if (FFontEntry >= 0 && !FFontName.trimmed().isEmpty())
                StoreFontName();
            FFontEntry = AParam;
            FFontName.clear();
            break;
        case TWord::FCharset:
            // \fcharset can create an entry, within MaxTableEntries; a character set whose code
            // page is the document's or unknown leaves the entry without a code page of its own.
            if (FFontEntry >= 0 && (FFonts.contains(FFontEntry) || FFonts.size() < FLimits.MaxTableEntries)) {
                TFontInfo& font = FFonts[FFontEntry];
                font.Charset = AParam;
                const int codePage = TRtfCodePage::OfCharset(AParam);
                font.CodePage = codePage != 0 ? TRtfCodePage::Get(codePage) : nullptr;
                TablesChanged();
            }
            break;
        case TWord::Cpg:
            if (FFontEntry >= 0 && (FFonts.contains(FFontEntry) || FFonts.size() < FLimits.MaxTableEntries)) {
                // \cpg with a code page that Get does not know keeps the code page the font had.
                if (const TRtfCodePage* codePage = TRtfCodePage::Get(AParam))
                    FFonts[FFontEntry].CodePage = codePage;
                TablesChanged();
            }
            break;
        case TWord::Bin:
            SkipBinary(AParam);
            break;
        case TWord::U:
            if (FFontEntry >= 0 && FFontName.size() < kMaxFontNameLength)
                FFontName += QChar(char16_t(AParam < 0 ? AParam + 65536 : AParam));
            FSkipCount = state.UC;
            break;
        case TWord::UC:
            state.UC = std::max(AParam, 0);
            break;
        default:
            break;
        }
        return;
    case TDest::ColorTable:
        switch (word) {
        case TWord::Red:
            FColor.Auto = false;
            // Each component is clamped to 0 to 255, and any of the three makes the entry a colour
            // of its own.
            FColor.Red = Clamp(AParam, 0, 255);
            break;
        case TWord::Green:
            FColor.Auto = false;
            FColor.Green = Clamp(AParam, 0, 255);
            break;
        case TWord::Blue:
            FColor.Auto = false;
            FColor.Blue = Clamp(AParam, 0, 255);
            break;
        case TWord::Bin:
            SkipBinary(AParam);
            break;
        default:
            break;
        }
        return;
    case TDest::Picture:
        switch (word) {
        case TWord::PngBlip:
            FPicture.Type = TPictureInfo::Png;
            break;
        case TWord::JpegBlip:
            FPicture.Type = TPictureInfo::Jpeg;
            break;
        case TWord::OtherBlip:
            FPicture.Type = TPictureInfo::Other;
            break;
        case TWord::PicWGoal:
            // Goal sizes are in twips, from 0 up to ten times kMaxTwips.
            FPicture.GoalWidth = Clamp(AParam, 0, kMaxTwips * 10);
            break;
        case TWord::PicHGoal:
            FPicture.GoalHeight = Clamp(AParam, 0, kMaxTwips * 10);
            break;
        case TWord::PicScaleX:
            // Scales are in percent from 1 to 10000, applied to the goal or the image's own size
            // in FinishPicture.
            FPicture.ScaleX = Clamp(AParam, 1, 10000);
            break;
        case TWord::PicScaleY:
            FPicture.ScaleY = Clamp(AParam, 1, 10000);
            break;
        case TWord::Bin:
            SkipBinary(AParam);
            break;
        default:
            break; // other words and nested groups of the picture are not its data
        }
        return;
    case TDest::FieldInst:
        switch (word) {
        case TWord::U:
            EmitChar(char16_t(AParam < 0 ? AParam + 65536 : AParam));
            FSkipCount = state.UC;
            break;
        case TWord::UC:
            state.UC = std::max(AParam, 0);
            break;
        case TWord::Bin:
            SkipBinary(AParam);
            break;
        // A tab in the instruction separates its words like a space.
        case TWord::Tab:
            EmitChar(u' ');
            break;
        default:
            break;
        }
        return;
    case TDest::Text:
        break;
    }

    // Document text.
    TCharState& ch = state.Char;
    TParaState& para = state.Para;
    // A word without a parameter, or with one that is not 0, switches on: \b and \b1 set bold, \b0
    // clears it.
    const bool on = !AHasParam || AParam != 0;
    switch (word) {
    case TWord::Unknown:
        break;
    case TWord::FontTbl:
        // A new font table starts with no entry open, so text before its first \f is not taken as
        // a name.
        state.Dest = TDest::FontTable;
        FFontEntry = -1;
        FFontName.clear();
        break;
    case TWord::ColorTbl:
        state.Dest = TDest::ColorTable;
        FColor = TColorInfo();
        break;
    case TWord::Skip:
        state.Dest = TDest::Skip;
        break;
    case TWord::Object:
        state.Dest = TDest::ObjectSkip;
        break;
    case TWord::Result:
    // The content of \result and \shppict is read as text where the group already is text.
    case TWord::ShpPict:
        break;
    case TWord::Pict:
        // Only the outer picture is kept; the inner one's group is skipped together with its data.
        if (FPictureDepth >= 0) {
            // A picture inside a picture: only the outer one counts.
            state.Dest = TDest::Skip;
            break;
        }
        state.Dest = TDest::Picture;
        FPicture = TPictureInfo();
        // The picture belongs to this group depth; PopGroup finishes it when this group closes.
        FPictureDepth = FStack.size();
        break;
    case TWord::Field:
        // One field per group: a repeated \field starts it again.
        if (state.Field >= 0 && state.Field < FFields.size() && FFields[state.Field].Depth == FStack.size()) {
            FFields[state.Field].Instruction.clear();
        } else {
            FFields.append(TFieldInfo{FStack.size(), QString()});
            state.Field = int(FFields.size() - 1);
        }
        break;
    case TWord::FldInst:
        // An instruction outside any field is skipped, since there is no field to collect it.
        state.Dest = state.Field >= 0 ? TDest::FieldInst : TDest::Skip;
        break;
    case TWord::FldRslt:
        if (state.Field >= 0 && state.Field < FFields.size()) {
            // The address is taken when the result starts; only groups in the result inherit the
            // link, and a field that is no HYPERLINK keeps the link of an enclosing one.
            const QString href = HyperlinkAddress(FFields[state.Field].Instruction);
            if (!href.isEmpty())
                state.Href = href;
        }
        break;
    case TWord::Deff:
        FDefaultFont = AParam;
        TablesChanged(); // formats made for text in the default font name another one now
        break;
    case TWord::Ansi:
    case TWord::AnsiCpg:
    case TWord::Mac:
    case TWord::Pc:
    case TWord::Pca: {
        // The document's code page; one that iconv does not know leaves it as it is.
        const int number = word == TWord::AnsiCpg ? AParam
                           : word == TWord::Mac   ? 10000
                           : word == TWord::Pc    ? 437
                           : word == TWord::Pca   ? 850
                                                  : 1252;
        // \ansi is 1252, \mac 10000, \pc 437, \pca 850 and \ansicpgN is N; a number that Get does
        // not know leaves the document's code page as it is.
        if (const TRtfCodePage* codePage = TRtfCodePage::Get(number)) {
            FDocCodePage = codePage;
            TablesChanged();
        }
        break;
    }
    case TWord::Par:
    // Section and page breaks become paragraph breaks.
    case TWord::Sect:
    case TWord::Page:
        EndParagraph();
        break;
    case TWord::Line:
        // \line is a line separator, a break within the paragraph.
        EmitChar(0x2028);
        break;
    case TWord::Tab:
        EmitChar(u'\t');
        break;
    case TWord::Char:
        EmitChar(SpecialChar(AWord));
        break;
    case TWord::U:
        EmitChar(char16_t(AParam < 0 ? AParam + 65536 : AParam));
        FSkipCount = state.UC;
        break;
    case TWord::UC:
        state.UC = std::max(AParam, 0);
        break;
    case TWord::Bin:
        SkipBinary(AParam);
        break;
    case TWord::Plain:
        // \plain resets every character property, and the font goes back to the \deff font.
        ch = TCharState();
        break;
    case TWord::B:
        ch.Bold = on;
        break;
    case TWord::I:
        ch.Italic = on;
        break;
    case TWord::Ul:
        ch.Underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
        break;
    case TWord::UlD:
        ch.Underline = on ? QTextCharFormat::DotLine : QTextCharFormat::NoUnderline;
        break;
    case TWord::UlDash:
        ch.Underline = on ? QTextCharFormat::DashUnderline : QTextCharFormat::NoUnderline;
        break;
    case TWord::UlDb:
    case TWord::UlTh:
        // Double and thick underlines are shown as a single underline.
        ch.Underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
        break;
    case TWord::UlWave:
        ch.Underline = on ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline;
        break;
    case TWord::UlNone:
        ch.Underline = QTextCharFormat::NoUnderline;
        break;
    case TWord::Strike:
        ch.Strike = on;
        break;
    case TWord::Fs:
        // \fs without a parameter or with 0 gives the default size; \fs1 becomes 2 half points.
        ch.FontSize = AHasParam && AParam > 0 ? Clamp(AParam, 2, kMaxFontSize) : kDefaultFontSize;
        break;
    case TWord::F:
        // A negative font number is taken as font 0.
        ch.Font = std::max(AParam, 0);
        break;
    case TWord::Cf:
        // A colour index is stored as given; MakeCharFormat checks it against the table when it
        // makes the format.
        ch.FgColor = AParam;
        break;
    case TWord::Cb:
        ch.BgColor = AParam;
        break;
    case TWord::Super:
        ch.VAlign = on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal;
        break;
    case TWord::Sub:
        ch.VAlign = on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal;
        break;
    case TWord::NoSuperSub:
        ch.VAlign = QTextCharFormat::AlignNormal;
        break;
    case TWord::V:
        ch.Hidden = on;
        break;
    case TWord::Caps:
        ch.Caps = on;
        break;
    case TWord::SCaps:
        ch.SmallCaps = on;
        break;
    case TWord::Pard:
        // \pard also clears InTable, but paragraphs between \trowd and \row stay in the table
        // through FRowOpen.
        para = TParaState();
        break;
    case TWord::Ql:
        para.Align = Qt::AlignLeft;
        break;
    case TWord::Qr:
        para.Align = Qt::AlignRight;
        break;
    case TWord::Qc:
        para.Align = Qt::AlignHCenter;
        break;
    case TWord::Qj:
        para.Align = Qt::AlignJustify;
        break;
    case TWord::Li:
        para.LeftIndent = Clamp(AParam, -kMaxTwips, kMaxTwips);
        break;
    case TWord::Ri:
        para.RightIndent = Clamp(AParam, -kMaxTwips, kMaxTwips);
        break;
    case TWord::Fi:
        para.FirstIndent = Clamp(AParam, -kMaxTwips, kMaxTwips);
        break;
    case TWord::Sb:
        para.SpaceBefore = Clamp(AParam, 0, kMaxTwips);
        break;
    case TWord::Sa:
        para.SpaceAfter = Clamp(AParam, 0, kMaxTwips);
        break;
    case TWord::Sl:
        para.LineSpacing = Clamp(AParam, -kMaxTwips, kMaxTwips);
        break;
    case TWord::SlMult:
        para.LineMultiple = on;
        break;
    case TWord::InTbl:
        para.InTable = on;
        break;
    case TWord::Itap:
        // Any nesting level above 0 puts the paragraph into the table; nested tables are flattened
        // into it.
        para.InTable = AParam > 0;
        break;
    case TWord::TRowD:
        // The row's paragraphs belong to it up to \row, with or without \intbl.
        FCellX.clear();
        FRowBorders = false;
        FRowOpen = true;
        break;
    case TWord::CellX:
        // Edges beyond MaxTableColumns are dropped.
        if (FCellX.size() < FLimits.MaxTableColumns)
            FCellX.append(Clamp(AParam, -kMaxTwips, kMaxTwips));
        break;
    case TWord::ClBrdr:
        FRowBorders = true;
        break;
    case TWord::Cell:
        // \cell first places the cursor in the current cell, making the table if needed, so an
        // empty cell still exists; the run is flushed there and the next content goes one column
        // further.
        if (!EnsureInTable())
            break;
        Flush();
        ApplyBlockFormat();
        ++FColumn;
        break;
    case TWord::Row:
        // No row is made yet: the next content that reaches the table starts it, so a \row at the
        // end adds no empty row.
        FRowOpen = false;
        if (FTable) {
            Flush();
            FRowEnded = true;
            FColumn = 0;
        }
        break;
    case TWord::NestCell:
        // A nested table's cells become tabs and its rows paragraphs of the enclosing cell.
        EmitChar(u'\t');
        break;
    case TWord::NestRow:
        EndParagraph();
        break;
    case TWord::FCharset:
    // These words only act in the font table, colour table or picture; in text they are ignored.
    case TWord::Cpg:
    case TWord::Red:
    case TWord::Green:
    case TWord::Blue:
    case TWord::PngBlip:
    case TWord::JpegBlip:
    case TWord::OtherBlip:
    case TWord::PicWGoal:
    case TWord::PicHGoal:
    case TWord::PicScaleX:
    case TWord::PicScaleY:
        break;
    }
}

// Counts AUnits characters of the document against the output limit; false when they
// exceed it, and the reading ends there.
bool TRtfParser::CountOutput(qsizetype AUnits)
{
    // The limit is compared by subtraction, so a large AUnits cannot overflow: with MaxOutput 100
    // and 98 used, 3 units exceed the 2 left and stop the reading.
    if (AUnits > FLimits.MaxOutput - FOutput) {
        Cut();
        return false;
    }
    FOutput += AUnits;
    return true;
}

// Counts ABlocks paragraphs, table cells or pictures against the block and the output
// limit; false when they exceed one, and the reading ends there.
bool TRtfParser::CountBlocks(qsizetype ABlocks)
{
    if (ABlocks > FLimits.MaxBlocks - FBlocks) {
        Cut();
        return false;
    }
    // Each block also counts as one character of output, for its separator.
    if (!CountOutput(ABlocks))
        return false;
    FBlocks += ABlocks;
    return true;
}

void TRtfParser::Cut()
{
    FTruncated = true;
    FCut = true;
    // Marks the output truncated, asks Run to add the notice and stops the loop before its next
    // token.
    FStop = true;
}

void TRtfParser::EmitChar(char16_t AChar)
{
    TGroupState& state = State();
    // A character in an instruction goes to the group's field, up to kMaxFieldInstruction
    // characters.
    if (state.Dest == TDest::FieldInst) {
        if (state.Field >= 0 && state.Field < FFields.size() &&
            FFields[state.Field].Instruction.size() < kMaxFieldInstruction)
            FFields[state.Field].Instruction += QChar(AChar);
        return;
    }
    if (state.Dest == TDest::FontTable) {
        if (FFontEntry >= 0 && FFontName.size() < kMaxFontNameLength)
            FFontName += QChar(AChar);
        return;
    }
    // Pictures, tables and skipped groups take no characters.
    if (state.Dest != TDest::Text)
        return;
    EmitText(AChar);
}

void TRtfParser::EmitText(char16_t AChar)
{
    const TGroupState& state = State();
    if (state.Char.Hidden)
        return;
    if (AChar < 0x20 && AChar != u'\t')
        return;
    // A paragraph separator inserted as text would begin a paragraph without CountBlocks, so it
    // becomes a line separator.
    if (AChar == 0x2029)
        AChar = 0x2028;
    else if (AChar == 0xFDD0 || AChar == 0xFDD1 || AChar == 0xFFFC || AChar == 0xFFFE || AChar == 0xFFFF)
        AChar = 0xFFFD; // characters the document keeps for its own structure
    // When BeginRun fails a limit has stopped the reading and the character is dropped.
    if (BeginRun(1))
        FRun += QChar(AChar);
}

// Makes the pending run take AUnits characters of shown text in the current format: counts
// them, places the cursor and ends a run of another format. False when a limit ended the
// reading.
bool TRtfParser::BeginRun(qsizetype AUnits)
{
    // The characters are counted first; EnterContent then moves the cursor into or out of a table,
    // flushing the run left in the place it was gathered for.
    if (!CountOutput(AUnits) || !EnterContent())
        return false;
    const TGroupState& state = State();
    // A change of format or link ends the pending run, so each run is inserted with one format.
    if (!FRun.isEmpty() && (FRunChar != state.Char || FRunHref != state.Href))
        Flush();
    // An empty run takes the format of the first character that it gets.
    if (FRun.isEmpty()) {
        FRunChar = state.Char;
        FRunHref = state.Href;
    }
    return true;
}

void TRtfParser::Flush()
{
    if (FRun.isEmpty())
        return;
    // A surrogate without its partner becomes the replacement character.
    for (qsizetype i = 0; i < FRun.size(); ++i) {
        const QChar c = FRun[i];
        if (c.isHighSurrogate() && i + 1 < FRun.size() && FRun[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            FRun[i] = QChar(0xFFFD);
    }
    // The format reference from CharFormat is used at once, before another call can overwrite its
    // slot.
    FCursor.insertText(FRun, CharFormat(FRunChar, FRunHref));
    FRun.clear();
}

const QTextCharFormat& TRtfParser::CharFormat(const TCharState& AState, const QString& AHref)
{
    // A linear search of at most eight entries; a hit returns the stored format.
    for (int i = 0; i < FFormatCount; ++i) {
        if (FFormats[i].Char == AState && FFormats[i].Href == AHref)
            return FFormats[i].Format;
    }
    // A miss takes the slot after the last one filled, the oldest of a full ring, so the reference
    // returned points into FFormats and stays valid only until eight further misses.
    TCachedFormat& cached = FFormats[FFormatNext];
    FFormatNext = (FFormatNext + 1) % int(FFormats.size());
    if (FFormatCount < int(FFormats.size()))
        ++FFormatCount;
    cached.Char = AState;
    cached.Href = AHref;
    cached.Format = MakeCharFormat(AState, AHref);
    return cached.Format;
}

QTextCharFormat TRtfParser::MakeCharFormat(const TCharState& AState, const QString& AHref) const
{
    QTextCharFormat format;
    // The font named by the group, or the \deff font; a font without a known name leaves the
    // family unset.
    const int fontNumber = AState.Font >= 0 ? AState.Font : FDefaultFont;
    const auto font = FFonts.constFind(fontNumber);
    if (font != FFonts.constEnd() && !font->Name.isEmpty())
        format.setFontFamilies(QStringList{font->Name});
    // Half points to points: \fs24 gives 12.
    format.setFontPointSize(AState.FontSize / 2.0);
    format.setFontWeight(AState.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(AState.Italic);
    format.setFontStrikeOut(AState.Strike);
    format.setUnderlineStyle(AState.Underline);
    // The vertical alignment is set only when it is not normal, so an ordinary run's format has no
    // such property.
    if (AState.VAlign != QTextCharFormat::AlignNormal)
        format.setVerticalAlignment(AState.VAlign);
    // All capitals win over small capitals when a group sets both.
    if (AState.Caps)
        format.setFontCapitalization(QFont::AllUppercase);
    else if (AState.SmallCaps)
        format.setFontCapitalization(QFont::SmallCaps);
    if (AState.FgColor >= 0 && AState.FgColor < FColors.size() && !FColors[AState.FgColor].Auto) {
        const TColorInfo& c = FColors[AState.FgColor];
        format.setForeground(QColor(c.Red, c.Green, c.Blue));
    }
    if (AState.BgColor >= 0 && AState.BgColor < FColors.size() && !FColors[AState.BgColor].Auto) {
        const TColorInfo& c = FColors[AState.BgColor];
        format.setBackground(QColor(c.Red, c.Green, c.Blue));
    }
    // A link makes the format an anchor with that address.
    if (!AHref.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(AHref);
    }
    return format;
}

QTextBlockFormat TRtfParser::BlockFormat(const TParaState& AState) const
{
    QTextBlockFormat format;
    format.setAlignment(AState.Align);
    // Twips become pixels: \li720 is 48. The first-line indent below is held at minus the left
    // indent at most: with \li720\fi-1440, -96 pixels become -48, so the first line starts at the
    // edge.
    format.setLeftMargin(TwipsToPixels(AState.LeftIndent));
    format.setRightMargin(TwipsToPixels(AState.RightIndent));
    // The first line starts at the page's edge at the farthest: left of it nothing would be
    // seen (the layout takes a negative left indent as none).
    format.setTextIndent(
        std::max(TwipsToPixels(AState.FirstIndent), -std::max(TwipsToPixels(AState.LeftIndent), 0.0)));
    format.setTopMargin(TwipsToPixels(AState.SpaceBefore));
    format.setBottomMargin(TwipsToPixels(AState.SpaceAfter));
    // A positive \sl with \slmult1 is proportional: \sl360 gives 150 percent; without \slmult it
    // is a minimum height, \sl360 giving 24 pixels, and a negative \sl is an exact height, \sl-240
    // giving 16 pixels.
    if (AState.LineSpacing > 0 && AState.LineMultiple)
        format.setLineHeight(AState.LineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (AState.LineSpacing > 0)
        format.setLineHeight(TwipsToPixels(AState.LineSpacing), QTextBlockFormat::MinimumHeight);
    else if (AState.LineSpacing < 0)
        format.setLineHeight(TwipsToPixels(-AState.LineSpacing), QTextBlockFormat::FixedHeight);
    return format;
}

// Gives the current paragraph the paragraph and character formats of the state.
void TRtfParser::ApplyBlockFormat()
{
    // A new paragraph starts with the formats of the one before; most keep them.
    const TGroupState& state = State();
    // The paragraph keeps its formats when the state is the one last applied.
    if (FBlockKnown && FBlockPara == state.Para && FBlockChar == state.Char)
        return;
    FBlockFormat = BlockFormat(state.Para);
    FBlockCharFormat = CharFormat(state.Char, QString());
    // The formats are compared before they are set, so a block that already has them is not
    // changed.
    if (FCursor.blockFormat() != FBlockFormat)
        FCursor.setBlockFormat(FBlockFormat);
    if (FCursor.blockCharFormat() != FBlockCharFormat)
        FCursor.setBlockCharFormat(FBlockCharFormat);
    FBlockKnown = true;
    FBlockPara = state.Para;
    FBlockChar = state.Char;
}

void TRtfParser::EndParagraph()
{
    // The paragraph is counted before anything moves, and EnterContent puts the cursor in the
    // right cell or behind the table first.
    if (!CountBlocks(1) || !EnterContent())
        return;
    Flush();
    ApplyBlockFormat();
    // The new paragraph has the formats of this one.
    FCursor.insertBlock(FBlockFormat, FBlockCharFormat);
}

// The document ends with a paragraph that tells where a limit cut it, outside any table.
void TRtfParser::AppendCutNotice()
{
    Flush();
    // The notice goes behind the table: LeaveTable flushes, trims unused rows and moves the cursor
    // to the end.
    if (FTable)
        LeaveTable();
    AppendCutParagraph(FCursor);
}

// Places the cursor where the next content of the current paragraph goes: into the
// table's cell when the paragraph belongs to a table, behind the table otherwise.
bool TRtfParser::EnterContent()
{
    // A paragraph in a table goes into its current cell, which EnsureInTable makes if needed.
    if (InTable())
        return EnsureInTable();
    // The first paragraph outside the table moves the cursor behind it.
    if (FTable)
        LeaveTable();
    return true;
}

bool TRtfParser::EnsureInTable()
{
    // The table takes as many columns as the row has edges, at least enough for the current cell,
    // at least 1 and at most MaxTableColumns: three \cellx words with FColumn 0 give 3.
    const int wanted = std::max<int>({int(FCellX.size()), FColumn + 1, 1});
    const int columns = std::min(wanted, FLimits.MaxTableColumns);
    if (!FTable) {
        // Every cell counts as a block before the table is made.
        if (!CountBlocks(columns))
            return false;
        Flush();
        QTextTableFormat format;
        format.setCellPadding(3);
        format.setCellSpacing(0);
        // Borders only when the row definition had a border word.
        format.setBorder(FRowBorders ? 1 : 0);
        format.setBorderCollapse(true);
        format.setBorderBrush(QBrush(Qt::black));
        if (!FCellX.isEmpty()) {
            QList<QTextLength> widths;
            // Widths are the distances between edges, at least 1 twip: \cellx1440\cellx4320 gives
            // 1440 and 2880 twips, 96 and 192 pixels; an edge left of an earlier one gives 1 twip.
            int left = 0;
            for (int x : FCellX) {
                widths.append(QTextLength(QTextLength::FixedLength, TwipsToPixels(std::max(x - left, 1))));
                left = std::max(left, x);
            }
            // Columns without an edge get no width constraint.
            while (widths.size() < columns)
                widths.append(QTextLength());
            format.setColumnWidthConstraints(widths);
        }
        // A table that follows a paragraph mark goes directly behind that paragraph, not
        // behind the empty paragraph the mark began (QTextDocument keeps a paragraph
        // between a table and the paragraph mark otherwise).
        const QTextBlock block = FCursor.block();
        const QTextBlock previous = block.previous();
        // The empty paragraph is removed only when it is not the first, the cursor is not in a
        // table, and the paragraph before lies in the same frame.
        if (block.length() == 1 && previous.isValid() && FCursor.currentTable() == nullptr &&
            QTextCursor(previous).currentFrame() == FCursor.currentFrame()) {
            FCursor.deletePreviousChar();
        }
        FTable = FCursor.insertTable(1, columns, format);
        FRow = 0;
        FRowEnded = false;
        // A cell beyond the capped column count goes into the last column.
        if (FColumn >= columns)
            FColumn = columns - 1;
        MoveToCell(0, FColumn);
        return true;
    }
    if (FRowEnded) {
        Flush();
        const qsizetype width = FTable->columns();
        // A table holds fewer than kTableCells cells: with 4 columns, row 1024 would make 1024 * 4
        // = 4096 cells, so that row starts a new table.
        if ((FRow + 1) * width >= kTableCells) {
            // A long table goes on in a new table.
            LeaveTable();
            return EnsureInTable();
        }
        // Each new row counts its cells as blocks.
        if (!CountBlocks(width))
            return false;
        // A batch is as many rows as the table has, but at most 256 / width and at least 1: with 4
        // columns the table grows by 1, 2, 4 and so on up to 64 rows.
        if (FRow + 1 >= FTable->rows()) {
            // Rows are added in small batches and the unused ones removed when the table
            // ends: QTextTable indexes all its cells again after each change of its rows.
            const int batch = int(std::min<qsizetype>(std::max(FTable->rows(), 1),
                                                      std::max<qsizetype>(kCellBatch / width, 1)));
            FTable->appendRows(batch);
        }
        ++FRow;
        FRowEnded = false;
        FColumn = 0;
        // A later row with more edges widens the table; every existing row's new cells are
        // counted.
        if (FTable->columns() < columns) {
            if (!CountBlocks(qsizetype(FTable->rows()) * (columns - FTable->columns())))
                return false;
            FTable->appendColumns(columns - FTable->columns());
        }
        MoveToCell(FRow, 0);
        return true;
    }
    // The cursor moves only when content goes to another cell than the one it is in.
    if (FColumn != FCursorColumn) {
        Flush();
        if (FColumn >= FLimits.MaxTableColumns) {
            // Cells beyond the last column share it, separated by a tab.
            FColumn = FLimits.MaxTableColumns - 1;
            FTruncated = true;
            // When the cursor is already in the last column a tab separates the extra cell's
            // content there; the tab is counted as one character.
            if (FCursorColumn == FColumn) {
                if (!CountOutput())
                    return false;
                FCursor.insertText(QStringLiteral("\t"));
                return true;
            }
        }
        // A cell beyond the table's width adds columns to every row, each new cell counted.
        if (FTable->columns() <= FColumn) {
            if (!CountBlocks(qsizetype(FTable->rows()) * (FColumn + 1 - FTable->columns())))
                return false;
            FTable->appendColumns(FColumn + 1 - FTable->columns());
        }
        MoveToCell(FRow, FColumn);
    }
    return true;
}

// Removes the rows added ahead that no content reached.
void TRtfParser::TrimTable()
{
    // Rows beyond the current row were added ahead and are empty.
    if (FTable && FTable->rows() > FRow + 1)
        FTable->removeRows(FRow + 1, FTable->rows() - FRow - 1);
}

void TRtfParser::MoveToCell(int ARow, int AColumn)
{
    QTextTableCell cell = FTable->cellAt(ARow, AColumn);
    // An invalid cell leaves the cursor where it was.
    if (cell.isValid())
        FCursor = cell.firstCursorPosition();
    FCursorColumn = AColumn;
    // The cursor is in another paragraph now, whose formats ApplyBlockFormat must set again.
    FBlockKnown = false;
}

void TRtfParser::LeaveTable()
{
    Flush();
    TrimTable();
    // The cursor goes to the document's end, behind the table.
    FCursor.movePosition(QTextCursor::End);
    FBlockKnown = false;
    FTable = nullptr;
    FColumn = 0;
    FCursorColumn = 0;
    FRowEnded = false;
}

void TRtfParser::FinishPicture()
{
    // FPicture is reset before any of the returns below, so the next picture starts empty.
    TPictureInfo picture = std::move(FPicture);
    FPicture = TPictureInfo();
    // A picture inside a skipped or non-text group is not shown.
    if (FStack.isEmpty() || State().Dest != TDest::Text || State().Char.Hidden)
        return;
    if (picture.TooLarge) {
        FTruncated = true;
        return;
    }
    // Only PNG and JPEG data are shown; other picture formats are dropped without marking
    // truncation.
    if ((picture.Type != TPictureInfo::Png && picture.Type != TPictureInfo::Jpeg) || picture.Data.isEmpty())
        return;
    QBuffer buffer(&picture.Data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, picture.Type == TPictureInfo::Png ? "png" : "jpeg");
    // QImageReader gives the size from the header, so the pixel limits are checked before the
    // image is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > FLimits.MaxPicturePixels || FTotalPixels + pixels > FLimits.MaxTotalPixels) {
        FTruncated = true;
        return;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return;
    // The picture is counted only once it has decoded; it counts as one block and one output
    // character.
    if (!CountBlocks(1) || !EnterContent())
        return;
    FTotalPixels += pixels;
    Flush();

    // Goal sizes are in twips; a size without a goal takes the image's pixels.
    qreal width = picture.GoalWidth > 0 ? TwipsToPixels(picture.GoalWidth) : qreal(image.width());
    qreal height = picture.GoalHeight > 0 ? TwipsToPixels(picture.GoalHeight) : qreal(image.height());
    // With one goal the other side keeps the aspect ratio: a 100 by 50 image with \picwgoal3000
    // becomes 200 by 100 pixels.
    if (picture.GoalWidth > 0 && picture.GoalHeight <= 0)
        height = width * image.height() / image.width();
    else if (picture.GoalHeight > 0 && picture.GoalWidth <= 0)
        width = height * image.width() / image.height();
    // Scaling comes last and the result is held between 1 and kMaxImageExtent pixels: \picscalex50
    // halves a width of 200 to 100.
    width = std::clamp(width * picture.ScaleX / 100.0, 1.0, qreal(kMaxImageExtent));
    height = std::clamp(height * picture.ScaleY / 100.0, 1.0, qreal(kMaxImageExtent));

    // The name is unique within the document, so each picture keeps its own image resource.
    const QString name = QStringLiteral("rtfimage:%1").arg(++FImageCount);
    FDoc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(width);
    format.setHeight(height);
    FCursor.insertImage(format);
}

// ---------------------------------------------------------------------------------------

// Reads text that is no RTF; returns false when a limit cut it.
bool ReadPlainText(const QByteArray& ABytes, QTextDocument& ADocument, const TRtfLimits& ALimits)
{
    QString decoded;
    // A UTF-8 byte-order mark makes the rest UTF-8; any other input is read byte by byte as
    // Windows-1252, one character per byte.
    if (ABytes.startsWith("\xEF\xBB\xBF")) {
        decoded = TEncoding::UTF8()->Decode(QByteArrayView(ABytes).sliced(3));
    } else {
        const TRtfCodePage* codePage = TRtfCodePage::Windows1252();
        decoded.resize(ABytes.size());
        for (qsizetype i = 0; i < ABytes.size(); ++i)
            decoded[i] = QChar(codePage->Decode(uint8_t(ABytes[i])));
    }
    QString text;
    text.reserve(std::min(decoded.size(), ALimits.MaxOutput));
    qsizetype lines = 0; // paragraphs after the first
    bool complete = true;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        QChar c = decoded[i];
        // Characters the document keeps for its structure become U+FFFD, and control characters
        // other than tab and line breaks are dropped.
        if (c == QChar(0xFDD0) || c == QChar(0xFDD1) || c == QChar(0xFFFC))
            c = QChar(0xFFFD);
        else if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            continue;
        // A line ends with "\n", "\r\n", "\r" or the paragraph separator and is a paragraph
        // of the document.
        const bool lineEnd = c == u'\n' || c == QChar::ParagraphSeparator ||
                             (c == u'\r' && (i + 1 >= decoded.size() || decoded[i + 1] != u'\n'));
        // Text stops at MaxOutput characters, or at a line end past MaxBlocks paragraphs; a "\r\n"
        // counts once, at its "\n".
        if (text.size() >= ALimits.MaxOutput || (lineEnd && lines >= ALimits.MaxBlocks)) {
            complete = false;
            break;
        }
        lines += lineEnd;
        text += c;
    }
    ADocument.clear();
    QTextCursor cursor(&ADocument);
    cursor.beginEditBlock();
    cursor.insertText(text);
    // A cut text ends with the notice paragraph, and false tells Read the input was truncated.
    if (!complete)
        AppendCutParagraph(cursor);
    cursor.endEditBlock();
    return complete;
}

bool LooksLikeRtf(const QByteArray& ABytes)
{
    // A byte-order mark and spaces, tabs and line breaks may come before "{\rtf"; anything else
    // before it makes the input plain text.
    qsizetype i = 0;
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < ABytes.size() &&
           (ABytes[i] == ' ' || ABytes[i] == '\t' || ABytes[i] == '\r' || ABytes[i] == '\n'))
        ++i;
    return QByteArrayView(ABytes).sliced(i).startsWith("{\\rtf");
}

// Line separators become line breaks, no-break spaces spaces, and soft hyphens and object
// replacement characters such as images are dropped.
void AppendBlockText(const QTextBlock& ABlock, QString& AOut)
{
    const QString text = ABlock.text();
    for (QChar c : text) {
        switch (c.unicode()) {
        case 0x2028:
            AOut += u'\n';
            break;
        case 0x00A0:
            AOut += u' ';
            break;
        case 0x00AD:
        case 0xFFFC:
            break;
        default:
            AOut += c;
            break;
        }
    }
}

// Declared ahead, because tables and frames can contain each other.
void AppendFrameText(QTextFrame* AFrame, QStringList& ALines);

// One line per row: cells are joined by tabs and a cell's paragraphs and frames by spaces; a
// position covered by a merged cell reports another row or column and is skipped.
void AppendTableText(QTextTable* ATable, QStringList& ALines)
{
    for (int r = 0; r < ATable->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < ATable->columns(); ++c) {
            const QTextTableCell cell = ATable->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c)
                continue; // covered by a merged cell
            QStringList parts;
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                if (QTextFrame* frame = it.currentFrame()) {
                    QStringList inner;
                    AppendFrameText(frame, inner);
                    parts.append(inner.join(u' '));
                } else {
                    QString text;
                    AppendBlockText(it.currentBlock(), text);
                    parts.append(text);
                }
            }
            cells.append(parts.join(u' '));
        }
        ALines.append(cells.join(u'\t'));
    }
}

void AppendFrameText(QTextFrame* AFrame, QStringList& ALines)
{
    // Each paragraph becomes one line, and a table its rows' lines; nested frames add their lines
    // in place.
    for (auto it = AFrame->begin(); !it.atEnd(); ++it) {
        // QTextDocument keeps an empty paragraph before a table at the start of a frame;
        // it is no text of the document.
        if (it == AFrame->begin() && !it.currentFrame() && it.currentBlock().length() == 1) {
            auto next = it;
            ++next;
            if (!next.atEnd() && qobject_cast<QTextTable*>(next.currentFrame()))
                continue;
        }
        if (QTextFrame* frame = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame))
                AppendTableText(table, ALines);
            else
                AppendFrameText(frame, ALines);
        } else {
            QString text;
            AppendBlockText(it.currentBlock(), text);
            ALines.append(text);
        }
    }
}

} // namespace

// Keeps the limits for every Read of this reader.
TRtfReader::TRtfReader(const TRtfLimits& ALimits) : FLimits(ALimits) {}

void TRtfReader::Read(const QByteArray& ABytes, QTextDocument& ADocument)
{
    FTruncated = false;
    // Input over MaxInputSize throws before the document is touched.
    if (ABytes.size() > FLimits.MaxInputSize)
        throw ERtfError(Format(SRtfTooLarge(), qint64(ABytes.size()), qint64(FLimits.MaxInputSize)),
                        QStringLiteral("TRtfReader"));
    // Undo is off while reading and set back afterwards, so the document's undo state is as
    // before.
    const bool undo = ADocument.isUndoRedoEnabled();
    ADocument.setUndoRedoEnabled(false);
    if (LooksLikeRtf(ABytes)) {
        TRtfParser parser(FLimits, ABytes, ADocument);
        parser.Run();
        FTruncated = parser.Truncated();
    } else {
        // ReadPlainText returns false when a limit cut the text.
        FTruncated = !ReadPlainText(ABytes, ADocument, FLimits);
    }
    ADocument.setUndoRedoEnabled(undo);
}

QTextDocument* RtfToDocument(const QByteArray& ABytes, QObject* AParent)
{
    // The document belongs to AParent when one is given, else to the caller; when reading throws
    // it is deleted and the exception passed on.
    auto* document = new QTextDocument(AParent);
    try {
        // A reader made with default limits.
        TRtfReader().Read(ABytes, *document);
    } catch (...) {
        delete document;
        throw;
    }
    return document;
}

QString DocumentToPlainText(const QTextDocument& ADocument)
{
    QStringList lines;
    // The lines of the root frame, joined by line breaks; a table's cells in a line are separated
    // by tabs.
    AppendFrameText(ADocument.rootFrame(), lines);
    return lines.join(u'\n');
}

QString RtfToPlainText(const QByteArray& ABytes)
{
    QTextDocument document;
    // A local document, read with default limits; the size check of Read can throw.
    TRtfReader().Read(ABytes, document);
    return DocumentToPlainText(document);
}

QByteArray RtfStringToBytes(const QString& AText)
{
    QByteArray result;
    result.reserve(AText.size());
    // ASCII characters stay as they are, so "\", "{" and "}" in AText keep their RTF meaning.
    for (const QChar c : AText) {
        if (c.unicode() < 0x80) {
            result.append(char(c.unicode()));
        } else {
            // In a group of its own, so that the fallback count of the text stays as it is.
            result.append("{\\uc0\\u");
            // The cast gives the signed 16-bit value RTF expects: 0xE9 stays 233, U+20AC gives
            // 8364 and U+F020 gives -4064. Each half of a surrogate pair gets its own group.
            result.append(QByteArray::number(int(int16_t(c.unicode()))));
            result.append('}');
        }
    }
    return result;
}

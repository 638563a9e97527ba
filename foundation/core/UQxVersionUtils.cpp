/*
 * Parses, packs, formats and compares four-part version numbers (main, sub, release, built), and
 * fills the program's own version record from build constants. Text enters through FromString,
 * which cuts the text at points and reads each part with StrToInt32; SetAsString turns a failed
 * parse into EConvertError. GetContent and SetContent map a selector index to a part, so ToString,
 * Format and Compare walk the parts by index from vcMain to vcBuilt. QxApplicationInfo keeps one
 * function-local static record that Load fills and every accessor reads.
 */
#include "UQxVersionUtils.h"

#include "QxBuildInfo.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QStringList>

namespace {

// Optional sign and decimal digits, within the 32-bit range.
bool StrToInt32(const QString& AText, int32_t& AValue)
{
    // Reading starts with at most one sign; a bare sign or an empty text fails at the next check,
    // and any character other than a digit, blanks included, fails inside the loop.
    qsizetype i = 0;
    bool negative = false;
    if (i < AText.size() && (AText.at(i) == QLatin1Char('+') || AText.at(i) == QLatin1Char('-'))) {
        negative = AText.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= AText.size())
        return false;
    int64_t value = 0;
    for (; i < AText.size(); ++i) {
        const char16_t c = AText.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        // The bound is INT32_MAX + 1 so that "-2147483648" still gets through; it also stops a
        // long run of digits long before the 64-bit sum could overflow.
        if (value > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    // Example: "2147483648" survives the loop as INT32_MAX + 1 but fails here; "-2147483648"
    // passes as INT32_MIN.
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    AValue = static_cast<int32_t>(value);
    return true;
}

int Sign(int32_t A, int32_t B)
{
    return A < B ? -1 : A > B ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxVersion

TQxVersion::TQxVersion(const QString& AVersion)
{
    SetAsString(AVersion);
}

int32_t TQxVersion::GetContent(int AContent) const
{
    switch (AContent) {
    case vcMain:
        return Main;
    case vcSub:
        return Sub;
    case vcRelease:
        return Release;
    case vcBuilt:
        return Built;
    default:
        return 0;
    }
}

void TQxVersion::SetContent(int AContent, int32_t AValue)
{
    switch (AContent) {
    case vcMain:
        Main = AValue;
        break;
    case vcSub:
        Sub = AValue;
        break;
    case vcRelease:
        Release = AValue;
        break;
    case vcBuilt:
        Built = AValue;
        break;
    default:
        break;
    }
}

void TQxVersion::SetAsWord(uint16_t AValue)
{
    Main = (AValue >> 12) & 0xF;
    Sub = (AValue >> 8) & 0xF;
    Release = (AValue >> 4) & 0xF;
    Built = AValue & 0xF;
}

void TQxVersion::SetAsCardinal(uint32_t AValue)
{
    Main = (AValue >> 24) & 0xFF;
    Sub = (AValue >> 16) & 0xFF;
    Release = (AValue >> 8) & 0xFF;
    Built = AValue & 0xFF;
}

bool TQxVersion::FromString(const QString& AVersion)
{
    // Clearing first makes every part the text leaves out read 0.
    Clear();
    QString rest = AVersion;
    auto nextPoint = [&rest]() -> qsizetype {
        // 1-based position of the next point; one past the end for a last part; 0 at the end.
        const qsizetype p = rest.indexOf(QLatin1Char('.'));
        if (p >= 0)
            return p + 1;
        return rest.isEmpty() ? 0 : rest.size() + 1;
    };
    // p is the length of the next part plus one, so rest.left(p - 1) is the part and
    // rest.remove(0, p) drops it together with its point. Tracing "1..2": p = 2 reads "1", rest
    // becomes ".2", then p = 1 gives an empty part, which StrToInt32 rejects, so the result is
    // false with Main already set to 1.
    qsizetype p = nextPoint();
    int part = vcMain;
    while (p > 0 && part <= vcBuilt) {
        int32_t value = 0;
        if (!StrToInt32(rest.left(p - 1), value))
            return false;
        SetContent(part++, value);
        rest.remove(0, p);
        p = nextPoint();
    }
    return true;
}

void TQxVersion::SetAsString(const QString& AVersion)
{
    if (!FromString(AVersion))
        throw EConvertError(::Format(SQxInvalidVersion(), AVersion));
}

QString TQxVersion::ToString(TQxVersionContent AContent, bool ADynamicDepth) const
{
    int last = AContent;
    if (ADynamicDepth) {
        for (int part = AContent + 1; part <= vcBuilt; ++part) {
            if (GetContent(part) != 0)
                last = part;
        }
    }
    QStringList parts;
    for (int part = vcMain; part <= last; ++part)
        parts << QString::number(GetContent(part));
    return parts.join(QLatin1Char('.'));
}

QString TQxVersion::Format(const QString& AFormat) const
{
    QString result;
    // A small state machine over the mask: Plain copies characters and opens runs or quoted
    // sections, Placeholder counts a run of one letter, Literal copies up to the matching quote.
    enum
    {
        Plain,
        Placeholder,
        Literal
    } state = Plain;
    QChar runLetter; // the letter of the placeholder run (upper case)
    int runLength = 0;
    QChar quote;       // the quote of the literal section
    QChar closedQuote; // the quote that closed the section just before, if any
    auto partOf = [](QChar ALetter) {
        switch (ALetter.unicode()) {
        case 'M':
            return int(vcMain);
        case 'S':
            return int(vcSub);
        case 'R':
            return int(vcRelease);
        case 'B':
            return int(vcBuilt);
        default:
            return -1;
        }
    };
    auto flushRun = [&] {
        // The run length is the printf precision of "%d", which pads with zeros but never cuts:
        // Built 7 with "BBB" gives "007", Built 1234 with "BB" gives "1234".
        result += ::Format(QStringLiteral("%.*d"), runLength, GetContent(partOf(runLetter)));
    };

    qsizetype i = 0;
    while (i < AFormat.size()) {
        const QChar c = AFormat.at(i);
        switch (state) {
        case Placeholder:
            // The comparison is case-insensitive, so "Mm" is one run of length 2, while "MS" ends
            // the M run at the S.
            if (c.toUpper() == runLetter) {
                ++runLength;
                ++i;
            } else {
                flushRun();
                // i is not advanced here, so the character that ended the run is handled by Plain
                // in the next pass and may start a run of its own.
                state = Plain; // read the character again
            }
            break;
        case Literal:
            if (c == quote) {
                state = Plain;
                closedQuote = quote;
            } else {
                result += c;
            }
            ++i;
            break;
        case Plain: {
            // Only a quote directly after a closing quote of the same kind counts as doubled,
            // because closedQuote is reset at every Plain character. Tracing 'it''s': the first
            // section copies "it", the next quote closes it, the following quote appends a quote
            // and opens a new section, which copies "s", so the output is it's.
            const QChar previousClose = closedQuote;
            closedQuote = QChar();
            if (partOf(c.toUpper()) >= 0) {
                state = Placeholder;
                runLetter = c.toUpper();
                runLength = 1;
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                // A quote right after the closing one of the same kind is a quote itself.
                if (c == previousClose)
                    result += c;
                state = Literal;
                quote = c;
            } else {
                result += c;
            }
            ++i;
            break;
        }
        }
    }
    // A run that reaches the end of the mask has no later character to end it, so it is written
    // here.
    if (state == Placeholder)
        flushRun();
    return result;
}

int TQxVersion::Compare(const TQxVersion& AVersion, TQxVersionContent ADepth) const
{
    for (int part = vcMain; part <= vcBuilt; ++part) {
        const int r = Sign(GetContent(part), AVersion.GetContent(part));
        if (r != 0 || part >= ADepth)
            return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// QxApplicationInfo

QxApplicationInfo::TInfo& QxApplicationInfo::Info()
{
    // One record for the process, built on first use; Load writes it and the accessors in the
    // header read it.
    static TInfo info;
    return info;
}

bool QxApplicationInfo::Load()
{
    TInfo& info = Info();
    try {
        info.Version = TQxVersion(OSTRANA_VERSION_MAJOR, OSTRANA_VERSION_MINOR, OSTRANA_VERSION_PATCH,
                                  OSTRANA_VERSION_TWEAK);
        // Loaded is set right after the version, so a throw from a later assignment still leaves
        // the result true with the version known.
        info.Loaded = true;
        info.Language = OSTRANA_LANGUAGE_ID;
        info.CompanyName = QStringLiteral(OSTRANA_COMPANY_NAME);
        info.FileDescription = QStringLiteral(OSTRANA_FILE_DESCRIPTION);
        info.FileVersion = info.Version.ToString(vcBuilt, false);
        info.InternalName = QStringLiteral(OSTRANA_INTERNAL_NAME);
        info.LegalCopyright = QStringLiteral(OSTRANA_LEGAL_COPYRIGHT);
        info.LegalTrademarks = QStringLiteral(OSTRANA_LEGAL_TRADEMARKS);
        info.OriginalFilename = QStringLiteral(OSTRANA_ORIGINAL_FILENAME);
        info.ProductName = QStringLiteral(OSTRANA_PRODUCT_NAME);
        info.ProductVersion = QStringLiteral(OSTRANA_VERSION_TEXT);
        info.Comments = QStringLiteral(OSTRANA_COMMENTS);
    } catch (...) {
        // The values read so far remain.
    }
    return info.Loaded;
}

// Tokenizer of the Pascal script dialect.
#include "PascalLexer.h"

#include "PascalFormat.h"
#include "UPascalScript.h"
#include "UQxFormat.h"

#include <QSet>

#include <limits>

namespace {

// Scans the source once from left to right, tracking the current index, line and line start. Run
// chooses a Read method by the token's first character. Each Read method starts on that character
// and leaves FPos just past the token.
class TLexer
{
public:
    // FText only refers to ASource, so the source string must outlive the lexer; PascalTokenize
    // keeps it alive for the whole call.
    explicit TLexer(const QString& ASource) : FText(ASource) {}

    // Tokens come back in source order, and the list always ends with one End token, so it is
    // never empty. Every error is thrown as EPascalSyntaxError rather than returned.
    std::vector<TPascalTokenInfo> Run()
    {
        std::vector<TPascalTokenInfo> Tokens;
        for (;;) {
            SkipBlanks();
            TPascalTokenInfo T;
            // Line and column are taken after SkipBlanks, so they point at the token's first
            // character and not at a comment or blank before it.
            T.Line = FLine;
            T.Column = Column();
            if (FPos >= FText.size()) {
                T.Kind = TPascalToken::End;
                Tokens.push_back(T);
                return Tokens;
            }
            const QChar C = FText.at(FPos);
            // Identifiers start with an ASCII letter or underscore, numbers with a digit or "$",
            // and strings with a quote or "#". Anything else must be a symbol or is an error.
            if (IsIdentStart(C))
                ReadIdentifier(T);
            else if (C.isDigit() || C == u'$')
                ReadNumber(T);
            else if (C == u'\'' || C == u'#')
                ReadString(T);
            else
                ReadSymbol(T);
            Tokens.push_back(std::move(T));
        }
    }

private:
    const QString& FText;
    qsizetype FPos = 0;
    int FLine = 1;
    // FLine and FLineStart change only in Advance, so a loop that steps with ++FPos must not pass
    // a newline, or the line numbers drift.
    qsizetype FLineStart = 0;

    // Columns are 1-based: with FLineStart 3 and FPos 5, the column is 3.
    int Column() const { return static_cast<int>(FPos - FLineStart) + 1; }

    [[noreturn]] void Fail(const QString& AText, int ALine, int AColumn) const
    {
        throw EPascalSyntaxError(AText, ALine, AColumn);
    }

    static bool IsIdentStart(QChar C)
    {
        // Only ASCII letters count, so a non-ASCII letter falls through to ReadSymbol and fails as
        // an invalid character.
        return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_';
    }
    static bool IsIdentPart(QChar C) { return IsIdentStart(C) || (C >= u'0' && C <= u'9'); }
    // Past the end, At returns a null QChar, so lookahead such as At(FPos + 1) needs no bounds
    // check of its own.
    QChar At(qsizetype APos) const { return APos < FText.size() ? FText.at(APos) : QChar(); }

    // Precondition: FPos < FText.size(); only a newline moves the line counters.
    void Advance()
    {
        if (FText.at(FPos) == u'\n') {
            ++FLine;
            FLineStart = FPos + 1;
        }
        ++FPos;
    }

    void SkipBlanks()
    {
        for (;;) {
            if (FPos >= FText.size())
                return;
            const QChar C = FText.at(FPos);
            // A byte-order mark (U+FEFF) anywhere is skipped like a blank.
            if (C.isSpace() || C == QChar(0xFEFF)) {
                Advance();
            } else if (C == u'/' && At(FPos + 1) == u'/') {
                // A "//" comment stops before its newline, which the next pass consumes through
                // Advance so the line still counts.
                while (FPos < FText.size() && FText.at(FPos) != u'\n')
                    ++FPos;
            } else if (C == u'{') {
                // The comment's start is kept so an unterminated comment is reported where it
                // opens, not at the end of the text.
                const int L = FLine, Col = Column();
                // Advance is used here because a brace comment may span lines; compiler directives
                // such as "{$...}" are skipped the same way.
                while (FPos < FText.size() && FText.at(FPos) != u'}')
                    Advance();
                if (FPos >= FText.size())
                    Fail(QStringLiteral("Nicht beendeter Kommentar"), L, Col);
                ++FPos;
            } else if (C == u'(' && At(FPos + 1) == u'*') {
                const int L = FLine, Col = Column();
                // Both characters of "(*" are skipped first, so in "(*)" the star cannot close the
                // comment.
                FPos += 2;
                while (FPos < FText.size() && !(FText.at(FPos) == u'*' && At(FPos + 1) == u')'))
                    Advance();
                if (FPos >= FText.size())
                    Fail(QStringLiteral("Nicht beendeter Kommentar"), L, Col);
                FPos += 2;
            } else {
                return;
            }
        }
    }

    void ReadIdentifier(TPascalTokenInfo& T)
    {
        const qsizetype Start = FPos;
        while (FPos < FText.size() && IsIdentPart(FText.at(FPos)))
            ++FPos;
        T.Kind = TPascalToken::Identifier;
        T.Text = FText.mid(Start, FPos - Start);
        // Upper lets keywords and names be compared without regard to case.
        T.Upper = T.Text.toUpper();
    }

    void ReadNumber(TPascalTokenInfo& T)
    {
        const qsizetype Start = FPos;
        // Hex literal: at most 16 digits, so the value fits in 64 bits; a 16-digit value with the
        // top bit set becomes negative, e.g. $FFFFFFFFFFFFFFFF gives -1.
        if (FText.at(FPos) == u'$') {
            ++FPos;
            uint64_t Value = 0;
            int Digits = 0;
            while (FPos < FText.size()) {
                const QChar C = FText.at(FPos);
                int D = 0;
                if (C.isDigit())
                    D = C.unicode() - u'0';
                else if (C >= u'a' && C <= u'f')
                    D = C.unicode() - u'a' + 10;
                else if (C >= u'A' && C <= u'F')
                    D = C.unicode() - u'A' + 10;
                else
                    break;
                // The 17th digit fails, and the error text includes that digit.
                if (++Digits > 16)
                    Fail(Format(QStringLiteral("Ungültige Zahl \"%s\""), FText.mid(Start, FPos - Start + 1)),
                         T.Line, T.Column);
                Value = Value * 16 + static_cast<uint64_t>(D);
                ++FPos;
            }
            if (Digits == 0)
                Fail(QStringLiteral("Ungültige Zahl \"$\""), T.Line, T.Column);
            T.Kind = TPascalToken::Integer;
            T.IntValue = static_cast<int64_t>(Value);
            T.Text = FText.mid(Start, FPos - Start);
            return;
        }
        while (FPos < FText.size() && FText.at(FPos).isDigit())
            ++FPos;
        bool IsReal = false;
        // "1..5" is a range, not a real number.
        if (At(FPos) == u'.' && At(FPos + 1).isDigit()) {
            IsReal = true;
            ++FPos;
            while (FPos < FText.size() && FText.at(FPos).isDigit())
                ++FPos;
        }
        // An exponent needs a digit after "e" or after its sign. In "2ex" the "e" is not taken, so
        // the check on letters below rejects "2e".
        if ((At(FPos) == u'e' || At(FPos) == u'E') &&
            (At(FPos + 1).isDigit() ||
             ((At(FPos + 1) == u'+' || At(FPos + 1) == u'-') && At(FPos + 2).isDigit()))) {
            IsReal = true;
            // This skips the "e" and either the sign or the first exponent digit.
            FPos += 2;
            while (FPos < FText.size() && FText.at(FPos).isDigit())
                ++FPos;
        }
        T.Text = FText.mid(Start, FPos - Start);
        // A number followed directly by a letter, as in "12abc", is an error and not two tokens.
        if (FPos < FText.size() && IsIdentStart(FText.at(FPos)))
            Fail(Format(QStringLiteral("Ungültige Zahl \"%s\""), T.Text + FText.at(FPos)), T.Line, T.Column);
        bool Ok = false;
        if (IsReal) {
            T.Kind = TPascalToken::Real;
            Ok = PascalParseReal(T.Text, T.RealValue);
        } else {
            T.Kind = TPascalToken::Integer;
            // toLongLong fails on overflow as well as on bad text, so "9223372036854775808" goes
            // on to be read as a real.
            T.IntValue = T.Text.toLongLong(&Ok);
            if (!Ok) {
                // Too large for Int64: Pascal takes it as a real constant.
                T.Kind = TPascalToken::Real;
                Ok = PascalParseReal(T.Text, T.RealValue);
            }
        }
        if (!Ok)
            Fail(Format(QStringLiteral("Ungültige Zahl \"%s\""), T.Text), T.Line, T.Column);
    }

    // Adjacent quoted parts and #codes join into one value with no blanks between them: 'a'#13'b'
    // gives three characters.
    void ReadString(TPascalTokenInfo& T)
    {
        QString Value;
        int Parts = 0;
        for (;;) {
            if (At(FPos) == u'\'') {
                ++FPos;
                for (;;) {
                    // A quoted part may not cross a line break.
                    if (FPos >= FText.size() || FText.at(FPos) == u'\n' || FText.at(FPos) == u'\r')
                        Fail(QStringLiteral("Nicht beendete Zeichenkette"), T.Line, T.Column);
                    if (FText.at(FPos) == u'\'') {
                        if (At(FPos + 1) == u'\'') {
                            Value += u'\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    Value += FText.at(FPos++);
                }
                ++Parts;
            } else if (At(FPos) == u'#') {
                const int Col = Column();
                ++FPos;
                const qsizetype Start = FPos;
                bool Ok = false;
                uint Code = 0;
                // In "#$41" the letters and digits after "$" are read in base 16, and a non-hex
                // letter makes toUInt fail.
                if (At(FPos) == u'$') {
                    ++FPos;
                    while (FPos < FText.size() && FText.at(FPos).isLetterOrNumber())
                        ++FPos;
                    // The slice starts at Start + 1 to leave out the "$".
                    Code = FText.mid(Start + 1, FPos - Start - 1).toUInt(&Ok, 16);
                } else {
                    while (FPos < FText.size() && FText.at(FPos).isDigit())
                        ++FPos;
                    // A "#" with no digits gives an empty slice, which fails to convert and is
                    // reported.
                    Code = FText.mid(Start, FPos - Start).toUInt(&Ok, 10);
                }
                // A character is a single UTF-16 unit, so codes above 0xFFFF are refused.
                if (!Ok || Code > 0xFFFF)
                    Fail(Format(QStringLiteral("Ungültiges Zeichen \"#%s\""), FText.mid(Start, FPos - Start)),
                         FLine, Col);
                Value += QChar(static_cast<char16_t>(Code));
                ++Parts;
            } else {
                break;
            }
        }
        T.Kind = TPascalToken::String;
        T.Text = Value;
        // Only a one-character value is a Char; the empty literal '' is a String.
        T.IsChar = Value.size() == 1;
        (void)Parts;
    }

    void ReadSymbol(TPascalTokenInfo& T)
    {
        // Two-character symbols are tried first, so ":=" is not read as ":" and "=". "(." and ".)"
        // are stored as "[" and "]", so the parser sees one spelling of brackets.
        static const char* const Two[] = {":=", "<=", ">=", "<>", "..", "(.", ".)"};
        for (const char* S : Two) {
            if (FText.at(FPos) == QLatin1Char(S[0]) && At(FPos + 1) == QLatin1Char(S[1])) {
                T.Kind = TPascalToken::Symbol;
                T.Text = QString::fromLatin1(S, 2);
                if (T.Text == QLatin1String("(."))
                    T.Text = QStringLiteral("[");
                else if (T.Text == QLatin1String(".)"))
                    T.Text = QStringLiteral("]");
                FPos += 2;
                return;
            }
        }
        const QChar C = FText.at(FPos);
        // A "." left over after a number, as in "1..5", is matched as ".." above before this
        // single-character check.
        if (QStringLiteral("+-*/=<>()[],;:.^@").contains(C)) {
            T.Kind = TPascalToken::Symbol;
            T.Text = C;
            ++FPos;
            return;
        }
        // Any other character, such as "!" or a non-ASCII letter, is an error at the token's
        // position.
        Fail(Format(QStringLiteral("Ungültiges Zeichen \"%s\""), QString(C)), T.Line, T.Column);
    }
};

} // namespace

std::vector<TPascalTokenInfo> PascalTokenize(const QString& ASource)
{
    // The temporary lexer's reference to ASource stays valid for this whole expression.
    return TLexer(ASource).Run();
}

bool PascalIsReserved(const QString& AUpper)
{
    // The set is built once, on the first call; the argument must already be in upper case, as in
    // a token's Upper.
    static const QSet<QString> Words = {
        QStringLiteral("AND"),
        QStringLiteral("ARRAY"),
        QStringLiteral("AS"),
        QStringLiteral("BEGIN"),
        QStringLiteral("CASE"),
        QStringLiteral("CLASS"),
        QStringLiteral("CONST"),
        QStringLiteral("CONSTRUCTOR"),
        QStringLiteral("DESTRUCTOR"),
        QStringLiteral("DIV"),
        QStringLiteral("DO"),
        QStringLiteral("DOWNTO"),
        QStringLiteral("ELSE"),
        QStringLiteral("END"),
        QStringLiteral("EXCEPT"),
        QStringLiteral("FINALLY"),
        QStringLiteral("FINALIZATION"),
        QStringLiteral("FOR"),
        QStringLiteral("FUNCTION"),
        QStringLiteral("GOTO"),
        QStringLiteral("IF"),
        QStringLiteral("IMPLEMENTATION"),
        QStringLiteral("IN"),
        QStringLiteral("INHERITED"),
        QStringLiteral("INITIALIZATION"),
        QStringLiteral("INTERFACE"),
        QStringLiteral("IS"),
        QStringLiteral("LABEL"),
        QStringLiteral("MOD"),
        QStringLiteral("NIL"),
        QStringLiteral("NOT"),
        QStringLiteral("OF"),
        QStringLiteral("OR"),
        QStringLiteral("PROCEDURE"),
        QStringLiteral("PROGRAM"),
        QStringLiteral("PROPERTY"),
        QStringLiteral("RAISE"),
        QStringLiteral("RECORD"),
        QStringLiteral("REPEAT"),
        QStringLiteral("SET"),
        QStringLiteral("SHL"),
        QStringLiteral("SHR"),
        QStringLiteral("THEN"),
        QStringLiteral("TO"),
        QStringLiteral("TRY"),
        QStringLiteral("TYPE"),
        QStringLiteral("UNIT"),
        QStringLiteral("UNTIL"),
        QStringLiteral("USES"),
        QStringLiteral("VAR"),
        QStringLiteral("WHILE"),
        QStringLiteral("WITH"),
        QStringLiteral("XOR"),
    };
    // The match is exact, so "begin" in lower case gives false.
    return Words.contains(AUpper);
}

// Number and text formatting of the script's standard routines.
#include "PascalFormat.h"

#include "PascalRuntime.h"
#include "UQxFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

using K = TPascalValue::Kind;
using R = TPascalRuntime;

namespace {

// Real numbers become text as Free Pascal's Str and FloatToStrF make it (which Format and
// FloatToStr use): the value's decimal digits are first rounded (half to even) to the
// digits its type computes, 17 for a Double and 21 for an Extended; that text is then
// rounded (half away from zero) to the digits asked for. Format takes every real as an
// Extended, so a Double's own digits show up to the 21st.

// What a real type's text is made of: the significant digits computed and the digits of
// the exponent in scientific notation.
struct TRealType
{
    int Digits;
    int ExponentDigits;
};
constexpr TRealType DoubleType{17, 3};
constexpr TRealType ExtendedType{21, 4};
// Longest text of a number; a fixed-point text that would be longer takes the scientific
// notation instead. Digits after the point are at most MaxFracDigits.
constexpr int MaxNumberText = 255;
constexpr int MaxFracDigits = 216;
// FloatToStrF's most significant digits in the general and scientific formats and digits
// after the point in the number format; its most digits after the point in the fixed and
// currency formats.
constexpr int MaxPrecision = 17;
constexpr int MaxFixedDigits = 18;
// The currency format of the fixed format settings: two decimals, the symbol after the
// number ("12.50$"), a minus before it ("-12.50$").
constexpr int CurrencyDecimals = 2;
const char* const CurrencyString = "$";

// The decimal digits d1 d2 ... of |value| = 0.d1 d2 ... x 10^Point. No digits for zero.
struct TDigits
{
    std::string Digits;
    int Point = 1;
    bool Negative = false;
};

// Adds one unit in the last of the digits: a carry drops the digits that became zero; a
// carry out of the first digit leaves the single digit 1 and gives 1 (the point moves).
int IncrementLast(std::string& ADigits)
{
    while (!ADigits.empty()) {
        char& Last = ADigits.back();
        if (Last != '9') {
            ++Last;
            return 0;
        }
        ADigits.pop_back();
    }
    ADigits.assign(1, '1');
    return 1;
}

// The digits of the value rounded half to even to ACount significant digits. A whole number
// keeps the zeros of its integer part, and digits rounded down keep their zeros: the last
// digits decide the rounding of RoundHalfUp below.
TDigits ValueDigits(long double AValue, int ACount)
{
    TDigits D;
    D.Negative = std::signbit(AValue);
    const long double A = std::fabs(AValue);
    if (A == 0)
        return D;
    // 41 significant digits, correctly rounded: beyond all that decides the rounding to 21.
    char Buf[96];
    std::snprintf(Buf, sizeof Buf, "%.40Le", A);
    const std::string S(Buf);
    const size_t E = S.find('e');
    D.Digits = S.substr(0, 1) + S.substr(2, E - 2);
    D.Point = std::stoi(S.substr(E + 1)) + 1;
    while (!D.Digits.empty() && D.Digits.back() == '0')
        D.Digits.pop_back();
    if (A < 0x1p126L && A == std::floor(A) && D.Point > static_cast<int>(D.Digits.size()))
        D.Digits.append(static_cast<size_t>(D.Point) - D.Digits.size(), '0');
    if (static_cast<int>(D.Digits.size()) > ACount) {
        const auto N = static_cast<size_t>(ACount);
        const char Round = D.Digits[N];
        const bool Beyond = D.Digits.find_first_not_of('0', N + 1) != std::string::npos;
        const bool Odd = N > 0 && (D.Digits[N - 1] - '0') % 2 == 1;
        const bool Up = Round > '5' || (Round == '5' && (Beyond || Odd));
        D.Digits.resize(N);
        if (Up)
            D.Point += IncrementLast(D.Digits);
    }
    return D;
}

// Keeps the first ACount of the digits, rounding half away from zero; gives 1 when the point
// moves. A 4 followed only by nines up to a last-but-one digit of 8 or 9 rounds up too (the
// computed digits of a value just below a half).
int RoundHalfUp(std::string& ADigits, int ACount)
{
    const int N = static_cast<int>(ADigits.size());
    if (ACount >= N)
        return 0;
    char Round = ADigits[static_cast<size_t>(ACount)];
    if (Round == '4' && ACount < N - 3 && ADigits[static_cast<size_t>(N - 2)] >= '8') {
        int I = N - 2;
        do
            --I;
        while (I != ACount && ADigits[static_cast<size_t>(I)] == '9');
        if (I == ACount)
            Round = '9';
    }
    ADigits.resize(static_cast<size_t>(ACount));
    if (Round < '5')
        return 0;
    return IncrementLast(ADigits);
}

std::string Spaces(int ACount)
{
    return std::string(static_cast<size_t>(std::max(ACount, 0)), ' ');
}

// The fixed-point text with AFrac digits after the point, at least AMinWidth wide; nothing
// when it would be longer than MaxNumberText.
std::optional<std::string> FixedNotation(const TDigits& AValue, int AMinWidth, int AFrac)
{
    std::string Digits = AValue.Digits;
    int Point = AValue.Point;
    const int Cut = Point + AFrac;
    if (Cut < 0)
        Digits.clear();
    else
        Point += RoundHalfUp(Digits, Cut);
    const int N = static_cast<int>(Digits.size());
    int Before = 0;
    int BeforeZeros = 0;
    if (Point <= 0 || N == 0) {
        BeforeZeros = 1;
    } else if (Point > N) {
        Before = N;
        BeforeZeros = Point - N;
    } else {
        Before = Point;
    }
    const int AfterZeros = std::min(Point < 0 ? -Point : 0, AFrac);
    const int After = N - Before;
    const int TailZeros = AFrac - After - AfterZeros;
    int Length = (AValue.Negative ? 1 : 0) + Before + BeforeZeros;
    if (AFrac > 0)
        Length += AfterZeros + After + TailZeros + 1;
    if (Length > MaxNumberText)
        return std::nullopt;
    std::string Text = Spaces(std::min(AMinWidth - Length, MaxNumberText - Length));
    if (AValue.Negative)
        Text += '-';
    Text += Digits.substr(0, static_cast<size_t>(Before));
    Text.append(static_cast<size_t>(BeforeZeros), '0');
    if (AFrac > 0) {
        Text += '.';
        Text.append(static_cast<size_t>(AfterZeros), '0');
        Text += Digits.substr(static_cast<size_t>(Before));
        Text.append(static_cast<size_t>(TailZeros), '0');
    }
    return Text;
}

// "d.ddd E+xxx" with AMantissa significant digits and at least AExponentDigits digits of
// exponent; a blank or "-" before, at least AMinWidth wide.
std::string ScientificNotation(TDigits AValue, int AMantissa, int AExponentDigits, int AMinWidth)
{
    std::string& Digits = AValue.Digits;
    AValue.Point += RoundHalfUp(Digits, AMantissa);
    const int Exponent = Digits.empty() ? 0 : AValue.Point - 1;
    std::string ExponentText = Exponent == 0 ? std::string() : std::to_string(std::abs(Exponent));
    if (static_cast<int>(ExponentText.size()) < AExponentDigits)
        ExponentText.insert(0, static_cast<size_t>(AExponentDigits) - ExponentText.size(), '0');
    std::string Text(1, AValue.Negative ? '-' : ' ');
    Text += Digits.empty() ? '0' : Digits[0];
    if (AMantissa > 1) {
        Text += '.';
        std::string Fraction = Digits.size() > 1 ? Digits.substr(1) : std::string();
        Fraction.resize(static_cast<size_t>(AMantissa - 1), '0');
        Text += Fraction;
    }
    Text += Exponent < 0 ? "E-" : "E+";
    Text += ExponentText;
    const int Length = static_cast<int>(Text.size());
    return Spaces(std::min(AMinWidth - Length, MaxNumberText - Length)) + Text;
}

// Str(Value:AMinWidth:AFrac) of Free Pascal for a value of the type; AFrac < 0: no digits
// after the point given (the scientific notation).
std::string StrReal(long double AValue, int AMinWidth, int AFrac, const TRealType& AType)
{
    AFrac = std::min(AFrac, MaxFracDigits);
    AMinWidth = std::clamp(AMinWidth, 0, MaxNumberText);
    const int Mantissa = std::clamp(AMinWidth - 4 - AType.ExponentDigits, 2, AType.Digits);
    if (std::isnan(AValue) || std::isinf(AValue)) {
        std::string Text = std::isnan(AValue) ? "Nan" : (AValue > 0 ? "+Inf" : "-Inf");
        return Spaces(AMinWidth - static_cast<int>(Text.size())) + Text;
    }
    const TDigits D = ValueDigits(AValue, std::min(AType.Digits, ExtendedType.Digits));
    if (AFrac >= 0)
        if (auto Text = FixedNotation(D, AMinWidth, AFrac))
            return *Text;
    return ScientificNotation(D, Mantissa, AType.ExponentDigits, AMinWidth);
}

enum class TFloatFormat
{
    General,
    Exponent,
    Fixed,
    Number,
    Currency
};

// Pascal's string routines on a std::string, positions from 1; a character outside the
// text reads as #0 and is not written.
char CharAt(const std::string& S, int APos)
{
    return APos >= 1 && APos <= static_cast<int>(S.size()) ? S[static_cast<size_t>(APos - 1)] : '\0';
}
void SetCharAt(std::string& S, int APos, char C)
{
    if (APos >= 1 && APos <= static_cast<int>(S.size()))
        S[static_cast<size_t>(APos - 1)] = C;
}
int PosOf(const std::string& S, char C)
{
    const size_t P = S.find(C);
    return P == std::string::npos ? 0 : static_cast<int>(P) + 1;
}
void DeleteAt(std::string& S, int APos, int ACount = 1)
{
    if (APos >= 1 && APos <= static_cast<int>(S.size()))
        S.erase(static_cast<size_t>(APos - 1), static_cast<size_t>(ACount));
}
void InsertAt(std::string& S, const std::string& AText, int APos)
{
    S.insert(static_cast<size_t>(std::clamp(APos, 1, static_cast<int>(S.size()) + 1) - 1), AText);
}

// A "-" before a number that is zero in all its digits goes (with ACurrency: is only
// looked for); whether the number is zero.
bool RemoveNegativeZero(std::string& S, bool ACurrency)
{
    bool Zero = false;
    for (size_t I = ACurrency ? 0 : 1; I < S.size(); ++I) {
        Zero = S[I] == '0' || S[I] == '.' || S[I] == 'E' || S[I] == '+' || S[I] == ',';
        if (!Zero)
            break;
    }
    if (Zero && !ACurrency)
        S.erase(0, 1);
    return Zero;
}

// FloatToStrF of Free Pascal with the fixed format settings: decimal point ".", thousands
// separator ",", currency as CurrencyString after the number. AExtended selects the
// Extended's digits, else the value is taken as a Double.
std::string FloatToStrF(long double AValue, TFloatFormat AFormat, int APrecision, int ADigits, bool AExtended)
{
    const TRealType& Type = AExtended ? ExtendedType : DoubleType;
    if (!AExtended)
        AValue = static_cast<double>(AValue);
    // Str's width for APrecision significant digits in scientific notation.
    const int WidthExtra = 4 + Type.ExponentDigits;
    std::string R;
    switch (AFormat) {
    case TFloatFormat::General: {
        if (APrecision == -1 || APrecision > MaxPrecision)
            APrecision = MaxPrecision;
        R = StrReal(AValue, APrecision + WidthExtra, -1, Type);
        R.erase(0, R.find_first_not_of(' '));
        int P = PosOf(R, '.');
        if (P == 0)
            return R; // Nan, Inf
        int PE = PosOf(R, 'E');
        if (PE > 0) {
            int Exponent = 0;
            for (int Q = PE + 2; Q <= static_cast<int>(R.size()); ++Q)
                Exponent = Exponent * 10 + (CharAt(R, Q) - '0');
            if (CharAt(R, PE + 1) == '-')
                Exponent = -Exponent;
            if (P + Exponent < PE && Exponent > -6) {
                R.resize(static_cast<size_t>(PE - 1));
                if (Exponent >= 0) {
                    for (int Q = 0; Q < Exponent; ++Q) {
                        SetCharAt(R, P, CharAt(R, P + 1));
                        ++P;
                    }
                    SetCharAt(R, P, '.');
                    P = 1;
                    if (CharAt(R, P) == '-')
                        ++P;
                    while (CharAt(R, P) == '0' && P < static_cast<int>(R.size()) && CharAt(R, P + 1) != '.')
                        DeleteAt(R, P);
                } else {
                    InsertAt(R, std::string(static_cast<size_t>(-Exponent), '0'), P - 1);
                    SetCharAt(R, P - Exponent, CharAt(R, P - Exponent - 1));
                    SetCharAt(R, P, '.');
                    if (Exponent != -1)
                        SetCharAt(R, P - Exponent - 1, '0');
                }
                int Q = static_cast<int>(R.size());
                while (Q > 0 && CharAt(R, Q) == '0')
                    --Q;
                if (CharAt(R, Q) == '.')
                    --Q;
                if (Q == 0 || (Q == 1 && CharAt(R, 1) == '-'))
                    R = "0";
                else
                    R.resize(static_cast<size_t>(Q));
            } else {
                while (CharAt(R, PE - 1) == '0') {
                    DeleteAt(R, PE - 1);
                    --PE;
                }
                if (CharAt(R, PE - 1) == '.') {
                    DeleteAt(R, PE - 1);
                    --PE;
                }
                if (CharAt(R, PE + 1) == '+')
                    DeleteAt(R, PE + 1);
                else
                    ++PE;
                while (CharAt(R, PE + 1) == '0')
                    DeleteAt(R, PE + 1);
            }
        }
        break;
    }
    case TFloatFormat::Exponent: {
        if (APrecision == -1 || APrecision > MaxPrecision)
            APrecision = MaxPrecision;
        R = StrReal(AValue, APrecision + WidthExtra, -1, Type);
        R.erase(0, R.find_first_not_of(' '));
        int P = PosOf(R, 'E');
        if (P != 0) {
            P += 2;
            const int Excess = static_cast<int>(R.size()) - P - std::min(ADigits, 4) + 1;
            if (Excess < 0) {
                InsertAt(R, std::string(static_cast<size_t>(std::min(-Excess, 4)), '0'), P);
            } else {
                for (int Left = Excess; Left > 0 && CharAt(R, P) == '0'; --Left) {
                    DeleteAt(R, P);
                    if (P > static_cast<int>(R.size())) {
                        DeleteAt(R, P - 2, 2);
                        break;
                    }
                }
            }
        }
        break;
    }
    case TFloatFormat::Fixed:
    case TFloatFormat::Number: {
        const bool Number = AFormat == TFloatFormat::Number;
        if (ADigits == -1)
            ADigits = 2;
        else
            ADigits = std::min(ADigits, Number ? MaxPrecision : MaxFixedDigits);
        R = StrReal(AValue, 0, ADigits, Type);
        if (CharAt(R, 1) == ' ')
            DeleteAt(R, 1);
        if (Number) {
            int P = PosOf(R, '.');
            if (P == 0)
                P = static_cast<int>(R.size()) + 1;
            for (P -= 3; P > 1; P -= 3)
                if (CharAt(R, P - 1) != '-')
                    InsertAt(R, ",", P);
        }
        break;
    }
    case TFloatFormat::Currency: {
        if (ADigits == -1)
            ADigits = CurrencyDecimals;
        else
            ADigits = std::min(ADigits, MaxFixedDigits);
        R = StrReal(AValue, 0, ADigits, Type);
        bool Negative = CharAt(R, 1) == '-';
        if (Negative)
            DeleteAt(R, 1);
        int P = PosOf(R, '.');
        if (P == 0)
            P = static_cast<int>(R.size()) + 1;
        for (P -= 3; P > 1; P -= 3)
            InsertAt(R, ",", P);
        if (R.size() > 1 && Negative)
            Negative = !RemoveNegativeZero(R, true);
        return Negative ? '-' + R + CurrencyString : R + CurrencyString;
    }
    }
    if (R.size() > 1 && R[0] == '-')
        RemoveNegativeZero(R, false);
    return R;
}

[[noreturn]] void BadFormat(const QString& AFormat)
{
    throw EConvertError(
        Format(QStringLiteral("Format \"%s\" ungültig oder nicht kompatibel mit Argument"), AFormat));
}

bool IsNarrow(const TPascalValue& V)
{
    const uint8_t W = R::Width(V);
    if (W == 64)
        return false;
    if (W != 0)
        return true;
    const int64_t I = R::RawInt(V);
    return I >= std::numeric_limits<int32_t>::min() && I <= std::numeric_limits<int32_t>::max();
}

} // namespace

QString PascalFloatToStr(long double AValue, bool AExtended)
{
    return QString::fromLatin1(FloatToStrF(AValue, TFloatFormat::General, 15, 0, AExtended));
}

QString PascalFormat(const QString& AFormat, const TPascalArgs& AArgs)
{
    PascalChargeText(AFormat.size());
    QString Out;
    int ArgIndex = 0;
    const qsizetype N = AFormat.size();
    // The argument at ArgIndex, then the one after it; an index that names no argument (an
    // index from "*" can be negative) fails as a missing argument does.
    auto Next = [&]() -> const TPascalValue& {
        if (ArgIndex < 0 || ArgIndex >= AArgs.size())
            BadFormat(AFormat);
        return AArgs[ArgIndex++];
    };
    auto ReadNumber = [&](qsizetype& I, int& AValue) -> bool {
        if (I < N && AFormat.at(I) == u'*') {
            ++I;
            const TPascalValue& V = Next();
            if (V.GetKind() != K::Integer)
                BadFormat(AFormat);
            AValue = static_cast<int>(std::clamp<int64_t>(R::RawInt(V), -1000000, 1000000));
            return true;
        }
        if (I >= N || !AFormat.at(I).isDigit())
            return false;
        int64_t V = 0;
        while (I < N && AFormat.at(I).isDigit()) {
            V = std::min<int64_t>(V * 10 + AFormat.at(I).digitValue(), 1000000);
            ++I;
        }
        AValue = static_cast<int>(V);
        return true;
    };
    for (qsizetype I = 0; I < N; ++I) {
        const QChar C = AFormat.at(I);
        if (C != u'%') {
            Out += C;
            continue;
        }
        ++I;
        if (I >= N)
            BadFormat(AFormat);
        if (AFormat.at(I) == u'%') {
            Out += u'%';
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] type; an empty index is 0. A width or
        // precision of -1 from "*" counts as not given.
        int Number = -1;
        bool HasNumber = ReadNumber(I, Number);
        if (I < N && AFormat.at(I) == u':') {
            ArgIndex = HasNumber ? Number : 0;
            ++I;
            HasNumber = false;
            Number = -1;
        }
        bool Left = false;
        if (!HasNumber && I < N && AFormat.at(I) == u'-') {
            Left = true;
            ++I;
        }
        int Width = 0;
        if (HasNumber)
            Width = Number;
        else
            ReadNumber(I, Width);
        int Prec = -1;
        if (I < N && AFormat.at(I) == u'.') {
            ++I;
            Prec = 0;
            ReadNumber(I, Prec);
            if (Prec == -1)
                Prec = 0;
        }
        if (I >= N)
            BadFormat(AFormat);
        const QChar Type = AFormat.at(I).toLower();
        // A negative width pads d and u to its size and nothing else.
        if (Width < 0)
            Width = Type == u'd' || Type == u'u' ? -Width : 0;
        Width = std::min(Width, 1000);
        const TPascalValue& V = Next();
        QString Text;
        switch (Type.unicode()) {
        case u'd':
        case u'u':
        case u'x': {
            if (V.GetKind() != K::Integer)
                BadFormat(AFormat);
            const int64_t I64 = R::RawInt(V);
            bool Neg = false;
            if (Type == u'd') {
                Neg = I64 < 0;
                Text = QString::number(Neg ? 0 - static_cast<uint64_t>(I64) : static_cast<uint64_t>(I64));
            } else {
                const bool Narrow = IsNarrow(V);
                const uint64_t U = Narrow ? static_cast<uint32_t>(I64) : static_cast<uint64_t>(I64);
                Text = Type == u'u' ? QString::number(U) : QString::number(U, 16).toUpper();
                // Hexadecimal digits: at most 16 of an Integer, 31 of an Int64.
                if (Type == u'x')
                    Prec = std::min(Prec, Narrow ? 16 : 31);
            }
            // As many digits as the precision asks for, bounded as the width is.
            if (Prec > 0)
                Text = Text.rightJustified(std::min(Prec, 1000), u'0');
            if (Neg)
                Text.prepend(u'-');
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            if (V.GetKind() != K::Double)
                BadFormat(AFormat);
            // The arguments are Extended values; Prec is -1 when not given.
            const long double D = R::RawReal(V);
            std::string S;
            if (Type == u'e')
                S = FloatToStrF(D, TFloatFormat::Exponent, Prec, 3, true);
            else if (Type == u'g')
                S = FloatToStrF(D, TFloatFormat::General, Prec, 3, true);
            else
                S = FloatToStrF(D,
                                Type == u'f'   ? TFloatFormat::Fixed
                                : Type == u'n' ? TFloatFormat::Number
                                               : TFloatFormat::Currency,
                                9999, Prec, true);
            Text = QString::fromLatin1(S);
            break;
        }
        case u's':
            if (V.GetKind() != K::String && V.GetKind() != K::Char)
                BadFormat(AFormat);
            Text = V.AsString();
            if (Prec != -1 && Text.size() > Prec)
                Text.truncate(std::max(Prec, 0));
            break;
        default:
            BadFormat(AFormat);
        }
        if (Text.size() < Width)
            Text = Left ? Text.leftJustified(Width) : Text.rightJustified(Width);
        if (Out.size() + Text.size() > PascalMaxStringLength)
            throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
        PascalChargeText(Text.size());
        Out += Text;
    }
    return Out;
}

bool PascalParseInt(const QString& AText, bool A64, int64_t& AValue)
{
    PascalChargeText(AText.size());
    qsizetype I = 0;
    const qsizetype N = AText.size();
    while (I < N && (AText.at(I) == u' ' || AText.at(I) == u'\t'))
        ++I;
    bool Neg = false;
    if (I < N && (AText.at(I) == u'+' || AText.at(I) == u'-')) {
        Neg = AText.at(I) == u'-';
        ++I;
    }
    int Base = 10;
    if (I < N && (AText.at(I) == u'$' || AText.at(I) == u'x' || AText.at(I) == u'X')) {
        Base = 16;
        ++I;
    } else if (I + 1 < N && AText.at(I) == u'0' && (AText.at(I + 1) == u'x' || AText.at(I + 1) == u'X')) {
        Base = 16;
        I += 2;
    }
    if (I >= N)
        return false;
    uint64_t V = 0;
    const uint64_t Max = Base == 16 ? (A64 ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFull)
                                    : (A64 ? (Neg ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull)
                                           : (Neg ? 0x80000000ull : 0x7FFFFFFFull));
    for (; I < N; ++I) {
        const int D = AText.at(I).isDigit() ? AText.at(I).digitValue()
                      : Base == 16 && AText.at(I).toLower() >= u'a' && AText.at(I).toLower() <= u'f'
                          ? AText.at(I).toLower().unicode() - u'a' + 10
                          : -1;
        if (D < 0 || D >= Base)
            return false;
        if (V > (Max - static_cast<uint64_t>(D)) / static_cast<uint64_t>(Base))
            return false;
        V = V * static_cast<uint64_t>(Base) + static_cast<uint64_t>(D);
    }
    if (Base == 16 && !A64)
        V = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(V))));
    AValue = Neg ? static_cast<int64_t>(0 - V) : static_cast<int64_t>(V);
    return true;
}

bool PascalParseFloat(const QString& AText, long double& AValue)
{
    PascalChargeText(AText.size());
    const QString T = AText.trimmed();
    qsizetype I = 0;
    const qsizetype N = T.size();
    if (I < N && (T.at(I) == u'+' || T.at(I) == u'-'))
        ++I;
    int Digits = 0;
    while (I < N && T.at(I).isDigit()) {
        ++I;
        ++Digits;
    }
    if (I < N && T.at(I) == u'.') {
        ++I;
        while (I < N && T.at(I).isDigit()) {
            ++I;
            ++Digits;
        }
    }
    if (Digits == 0)
        return false;
    if (I < N && (T.at(I) == u'e' || T.at(I) == u'E')) {
        ++I;
        if (I < N && (T.at(I) == u'+' || T.at(I) == u'-'))
            ++I;
        int ExpDigits = 0;
        while (I < N && T.at(I).isDigit()) {
            ++I;
            ++ExpDigits;
        }
        if (ExpDigits == 0)
            return false;
    }
    if (I != N)
        return false;
    return PascalParseReal(T, AValue);
}

bool PascalParseReal(const QString& AText, long double& AValue)
{
    QByteArray Text = AText.toLatin1();
    if (Text.startsWith('+'))
        Text.remove(0, 1);
    long double Value = 0;
    const auto [End, Error] = std::from_chars(Text.constData(), Text.constData() + Text.size(), Value);
    if (Error != std::errc() || End != Text.constData() + Text.size() ||
        !std::isfinite(static_cast<double>(Value)))
        return false;
    AValue = Value;
    return true;
}

QString PascalQuoted(const QString& AText, QChar AQuote)
{
    QString Inner = AText;
    Inner.replace(AQuote, QString(2, AQuote));
    return AQuote + Inner + AQuote;
}

// Number and text formatting of the script's standard routines.
#include "PascalFormat.h"

#include "PascalRuntime.h"
#include "UQxFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

using K = TPascalValue::Kind;
using R = TPascalRuntime;

namespace {

// Significant digits beyond which a double holds no information; more digits are taken
// from the shortest text that reads back as the same value, padded with zeros.
constexpr int ExactDigits = 17;
// Significant digits of an Extended value.
constexpr int ExtendedDigits = 18;

// The decimal digits of |value| = 0.D1 D2 D3 ... x 10^Point, without leading zeros.
struct TDecimal
{
    std::string Digits;
    int Point = 0;
    bool Negative = false;
};

// Exact digits of the value (many more than a double needs).
TDecimal ExactDecimal(long double AValue)
{
    TDecimal D;
    D.Negative = std::signbit(AValue);
    char Buf[128];
    std::snprintf(Buf, sizeof Buf, "%.60Le", std::fabs(AValue));
    std::string S(Buf);
    const size_t E = S.find('e');
    D.Digits = S.substr(0, 1) + S.substr(2, E - 2);
    D.Point = std::stoi(S.substr(E + 1)) + 1;
    return D;
}

// Shortest digits that read back as the value.
TDecimal ShortestDecimal(double AValue)
{
    TDecimal D;
    D.Negative = std::signbit(AValue);
    char Buf[64];
    const auto Res = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(AValue), std::chars_format::scientific);
    std::string S(Buf, Res.ptr);
    const size_t E = S.find('e');
    std::string Mant = S.substr(0, E);
    Mant.erase(std::remove(Mant.begin(), Mant.end(), '.'), Mant.end());
    D.Digits = Mant;
    D.Point = std::stoi(S.substr(E + 1)) + 1;
    return D;
}

// Makes D a single zero digit, keeping its sign. The digit is assigned as a character, not
// from a literal: GCC 12 reports a false -Wrestrict on assigning a literal here.
void SetZero(TDecimal& D)
{
    D.Digits.assign(1, '0');
    D.Point = 1;
}

// Keeps ACount significant digits, rounding half away from zero; ACount may be 0 or
// negative (the value rounds to zero or to one unit of the first kept place).
void RoundDigits(TDecimal& D, int ACount)
{
    if (ACount < 0) {
        SetZero(D);
        return;
    }
    if (static_cast<size_t>(ACount) >= D.Digits.size()) {
        D.Digits.append(static_cast<size_t>(ACount) - D.Digits.size(), '0');
        return;
    }
    const bool Up = D.Digits[static_cast<size_t>(ACount)] >= '5';
    D.Digits.resize(static_cast<size_t>(ACount));
    if (Up) {
        int I = ACount - 1;
        while (I >= 0 && D.Digits[static_cast<size_t>(I)] == '9') {
            D.Digits[static_cast<size_t>(I)] = '0';
            --I;
        }
        if (I >= 0) {
            ++D.Digits[static_cast<size_t>(I)];
        } else {
            D.Digits.insert(D.Digits.begin(), '1');
            ++D.Point;
            if (ACount > 0)
                D.Digits.pop_back();
        }
    }
    if (D.Digits.empty())
        SetZero(D);
}

bool IsZero(const TDecimal& D)
{
    return D.Digits.find_first_not_of('0') == std::string::npos;
}

// The 18 significant digits an Extended value holds.
TDecimal ExtendedDecimal(long double AValue)
{
    TDecimal D = ExactDecimal(AValue);
    RoundDigits(D, ExtendedDigits);
    return D;
}

// The value with ACount significant digits.
TDecimal Significant(long double AValue, bool AExtended, int ACount)
{
    if (AValue == 0) {
        TDecimal D;
        D.Digits.assign(static_cast<size_t>(ACount), '0');
        D.Point = 1;
        return D;
    }
    TDecimal D = AExtended               ? ExtendedDecimal(AValue)
                 : ACount <= ExactDigits ? ExactDecimal(AValue)
                                         : ShortestDecimal(static_cast<double>(AValue));
    RoundDigits(D, ACount);
    return D;
}

// The value with ADecimals digits after the point.
TDecimal Fixed(long double AValue, bool AExtended, int ADecimals)
{
    if (AValue == 0) {
        TDecimal D;
        SetZero(D);
        return D;
    }
    TDecimal D = AExtended ? ExtendedDecimal(AValue) : ExactDecimal(AValue);
    if (!AExtended && D.Point + ADecimals > ExactDigits)
        D = ShortestDecimal(static_cast<double>(AValue));
    RoundDigits(D, D.Point + ADecimals);
    return D;
}

QString FixedText(const TDecimal& D, int ADecimals, bool AThousands)
{
    QString Int;
    QString Frac;
    for (int I = 0; I < D.Point; ++I)
        Int += I < static_cast<int>(D.Digits.size()) ? QChar(D.Digits[static_cast<size_t>(I)]) : QChar(u'0');
    if (Int.isEmpty())
        Int = QStringLiteral("0");
    for (int I = 0; I < ADecimals; ++I) {
        const int Pos = D.Point + I;
        Frac += Pos >= 0 && Pos < static_cast<int>(D.Digits.size())
                    ? QChar(D.Digits[static_cast<size_t>(Pos)])
                    : QChar(u'0');
    }
    while (Int.size() > 1 && Int.at(0) == u'0')
        Int.remove(0, 1);
    if (AThousands)
        for (qsizetype I = Int.size() - 3; I > 0; I -= 3)
            Int.insert(I, u',');
    QString Text = Int;
    if (ADecimals > 0)
        Text += u'.' + Frac;
    if (D.Negative && !IsZero(D))
        Text.prepend(u'-');
    return Text;
}

// General notation with APrecision significant digits (FloatToStr, %g).
QString GeneralText(long double AValue, bool AExtended, int APrecision)
{
    if (AValue == 0)
        return QStringLiteral("0");
    TDecimal D = Significant(AValue, AExtended, APrecision);
    while (D.Digits.size() > 1 && D.Digits.back() == '0')
        D.Digits.pop_back();
    const int Exp = D.Point - 1;
    QString Text;
    if (Exp >= APrecision || Exp < -5) {
        Text = QChar(D.Digits[0]);
        if (D.Digits.size() > 1)
            Text += u'.' + QString::fromLatin1(D.Digits.substr(1));
        Text += u'E' + QString::number(Exp);
    } else {
        return FixedText(D, std::max(0, static_cast<int>(D.Digits.size()) - D.Point), false);
    }
    if (D.Negative)
        Text.prepend(u'-');
    return Text;
}

QString ExponentText(long double AValue, bool AExtended, int APrecision)
{
    TDecimal D = Significant(AValue, AExtended, APrecision);
    const int Exp = AValue == 0 ? 0 : D.Point - 1;
    QString Text = QChar(D.Digits[0]);
    if (D.Digits.size() > 1)
        Text += u'.' + QString::fromLatin1(D.Digits.substr(1));
    Text += Exp < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    Text += QString::number(std::abs(Exp)).rightJustified(3, u'0');
    if (D.Negative && !IsZero(D))
        Text.prepend(u'-');
    return Text;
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
    if (std::isnan(AValue))
        return QStringLiteral("Nan");
    if (std::isinf(AValue))
        return AValue > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    return GeneralText(AValue, AExtended, 15);
}

QString PascalFormat(const QString& AFormat, const TPascalArgs& AArgs)
{
    PascalChargeText(AFormat.size());
    QString Out;
    int ArgIndex = 0;
    const qsizetype N = AFormat.size();
    auto Next = [&]() -> const TPascalValue& {
        if (ArgIndex >= AArgs.size())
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
        // [index ":"] ["-"] [width] ["." precision] type
        int Number = -1;
        bool HasNumber = ReadNumber(I, Number);
        if (HasNumber && I < N && AFormat.at(I) == u':') {
            ArgIndex = Number;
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
        }
        if (I >= N)
            BadFormat(AFormat);
        const QChar Type = AFormat.at(I).toLower();
        if (Width < 0) {
            Left = true;
            Width = -Width;
        }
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
                const uint64_t U = IsNarrow(V) ? static_cast<uint32_t>(I64) : static_cast<uint64_t>(I64);
                Text = Type == u'u' ? QString::number(U) : QString::number(U, 16).toUpper();
            }
            if (Prec > 0)
                Text = Text.rightJustified(std::min(Prec, 100), u'0');
            if (Neg)
                Text.prepend(u'-');
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n': {
            if (V.GetKind() != K::Double)
                BadFormat(AFormat);
            const long double D = R::RawReal(V);
            const bool Ext = R::IsExtended(V);
            if (std::isnan(D) || std::isinf(D)) {
                Text = PascalFloatToStr(D);
            } else if (Type == u'e') {
                Text = ExponentText(D, Ext, std::clamp(Prec < 0 ? 17 : Prec, 2, 17));
            } else if (Type == u'g') {
                Text = GeneralText(D, Ext, std::clamp(Prec < 0 ? 17 : Prec, 2, 17));
            } else {
                const int Decimals = std::clamp(Prec < 0 ? 2 : Prec, 0, 18);
                Text = FixedText(Fixed(D, Ext, Decimals), Decimals, Type == u'n');
            }
            break;
        }
        case u's':
            if (V.GetKind() != K::String && V.GetKind() != K::Char)
                BadFormat(AFormat);
            Text = V.AsString();
            if (Prec >= 0 && Text.size() > Prec)
                Text.truncate(Prec);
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

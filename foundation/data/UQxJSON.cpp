/*
 * Implements a scalar value type, a streaming JSON reader and writer, and an in-memory tree of
 * JSON values built on them. TQxJSONReader decodes the whole input once, then its TParser walks
 * one top container and reports each begin, value and end to the OnRead callback;
 * TQxJSONFile::LoadFromReader turns those events into a tree of TQxJSONContainer and TQxJSONValue
 * nodes. Saving runs the other way: WriteItems walks a container's items and issues Write calls,
 * which TQxJSONWriter collects in FOut and writes out in blocks. Tree nodes come from QxBlockPool,
 * and member names read by the parser are shared through QxNamePool.
 */
#include "UQxJSON.h"

#include "QxPools.h"
#include "UQxDirectoryUtils.h"
#include "UQxEncoding.h"
#include "UQxFileUtils.h"
#include "UQxMath.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

QString SJSONTooDeep()
{
    // The two %d take the 1-based position and the depth limit, in that order.
    return QCoreApplication::translate("UQxJSON",
                                       "An Position %d sind die Daten tiefer als %d Ebenen verschachtelt.");
}

[[noreturn]] void RaiseCastError(TQxVariant::TKind AFrom, const char* ATo)
{
    // Both errors name the source kind through KindName and the target as the run-time's type
    // name.
    throw EVariantTypeCastError(Format(SVarTypeCouldNotConvert(), TQxVariant::KindName(AFrom), ATo));
}

[[noreturn]] void RaiseOverflowError(TQxVariant::TKind AFrom, const char* ATo)
{
    throw EVariantOverflowError(Format(SVarTypeConvertOverflow(), TQxVariant::KindName(AFrom), ATo));
}

bool IsWhitespace(char16_t C)
{
    // Only the four JSON whitespace characters count; any other space before a value is an invalid
    // character.
    return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r';
}

// Reads an invariant number: the fast way for plain ASCII number text, otherwise (and for
// everything the fast way refuses) the library's parser, so both accept the same texts.
bool ParseNumber(QStringView AText, double& AResult)
{
    // The fast path copies the text into buffer while checking it; texts of 64 characters or more
    // go straight to the library parser.
    char buffer[64];
    const qsizetype n = AText.size();
    bool plain = n > 0 && n < qsizetype(sizeof(buffer));
    for (qsizetype i = 0; plain && i < n; ++i) {
        const char16_t c = AText[i].unicode();
        plain = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'e' || c == u'E' || c == u'+';
        buffer[i] = char(c);
    }
    if (plain) {
        double value = 0;
        const auto [end, error] = std::from_chars(buffer, buffer + n, value);
        // std::from_chars takes no leading "+" and reports "1e999" as out of range, so both fall
        // through to UniTryStrToFloat; a text is taken here only when all of it was read and the
        // value is finite.
        if (error == std::errc() && end == buffer + n && std::isfinite(value)) {
            AResult = value;
            return true;
        }
    }
    return QxMath().UniTryStrToFloat(AText.toString(), AResult);
}

// An optional sign and decimal digits within the 64-bit range, blanks around allowed.
bool ParseInteger(QStringView AText, int64_t& AResult)
{
    const QStringView text = AText.trimmed();
    if (text.isEmpty())
        return false;
    char buffer[24];
    // Up to 23 characters fit; the widest 64-bit value with sign has 20.
    if (text.size() >= qsizetype(sizeof(buffer)))
        return false;
    // A leading "+" is skipped by starting after it; a "-" is accepted only as the very first
    // character, so "+-5" fails.
    qsizetype start = text[0] == u'+' ? 1 : 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (i == 0 && c == u'-')))
            return false;
        buffer[i] = char(c);
    }
    const auto [end, error] = std::from_chars(buffer + start, buffer + text.size(), AResult);
    // An out-of-range text such as "9223372036854775808" fails here; ToInteger then reads it as a
    // double and reports the overflow from RoundToInteger.
    return error == std::errc() && end == buffer + text.size();
}

// The nearest 64-bit integer, halves to the even neighbour; false beyond the range.
bool RoundToInteger(long double AValue, int64_t& AResult)
{
    if (!std::isfinite(AValue))
        return false;
    // nearbyint rounds in the current rounding mode, which is round-half-to-even by default: 2.5
    // gives 2, 3.5 gives 4.
    const long double rounded = std::nearbyint(AValue);
    // 2^63 itself does not fit into int64_t, so the upper bound is exclusive; the cast happens
    // only after this check.
    if (rounded < -9223372036854775808.0L || rounded >= 9223372036854775808.0L)
        return false;
    AResult = static_cast<int64_t>(rounded);
    return true;
}

// AValue rounded to a multiple of 10^APrecision, halves away from zero, on its shortest
// decimal digits (so 0.285 rounds to 0.29 although its binary value lies below).
double RoundToPrecision(double AValue, int APrecision)
{
    if (!std::isfinite(AValue) || AValue == 0)
        return AValue;
    char buffer[64];
    // Scientific notation of the shortest text that reads back to the same double, e.g. "2.85e-01"
    // for 0.285.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), AValue, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    // d[.ddd]e±xx
    const size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    const int exponent = std::stoi(text.substr(e + 1));
    // digits[i] stands for 10^(exponent - i); keep those down to 10^APrecision.
    const long keep = long(exponent) - APrecision + 1;
    // The value has no digit below 10^APrecision, so it is already exact and is returned
    // unchanged.
    if (keep >= long(digits.size()))
        return AValue;
    std::string kept;
    int newExponent = exponent;
    // No digit survives: 0.004 with -2 gives keep 0 and digit 4, so 0; 0.006 becomes "1" at 10^-2,
    // that is 0.01; keep below 0, as for 0.0004, is always 0. Zero keeps the sign of the input.
    if (keep <= 0) {
        if (keep < 0 || digits[0] < '5')
            return negative ? -0.0 : 0.0;
        kept = "1";
        newExponent = APrecision;
    } else {
        kept = digits.substr(0, size_t(keep));
        if (digits[size_t(keep)] >= '5') {
            // Carry through nines: 9.96 with -1 keeps "99", the next digit 6 turns it into "00"
            // with the carry leaving the front, so "100" with the exponent raised to 1.
            int i = int(kept.size()) - 1;
            for (; i >= 0 && kept[size_t(i)] == '9'; --i)
                kept[size_t(i)] = '0';
            if (i < 0) {
                kept.insert(kept.begin(), '1');
                ++newExponent;
            } else
                ++kept[size_t(i)];
        }
    }
    // kept[0] stands for 10^newExponent.
    const std::string number =
        (negative ? "-" : "") + kept + "e" + std::to_string(newExponent - int(kept.size()) + 1);
    double value = AValue;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

QString FloatText(double AValue)
{
    // Non-finite values get words of their own.
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QxMath().UniFloatToStr(AValue);
}

int64_t MillisecondsSinceEpoch(TDateTime AValue)
{
    // The difference is taken in whole milliseconds, so the day count is used as is, without
    // time-zone conversion.
    return DateTimeToMilliseconds(AValue) - DateTimeToMilliseconds(QxTimeUtils::UnixEpoch);
}

// Whole seconds from 1970-01-01 00:00 to AValue, truncated toward zero.
int64_t SecondsSinceEpoch(TDateTime AValue)
{
    // Integer division truncates toward zero: -1.5 seconds gives -1, not -2.
    return MillisecondsSinceEpoch(AValue) / 1000;
}

TDateTime EpochPlusSeconds(int64_t ASeconds)
{
    // The inverse for whole seconds; a value that went through SecondsSinceEpoch loses its
    // milliseconds.
    return MillisecondsToDateTime(DateTimeToMilliseconds(QxTimeUtils::UnixEpoch) + ASeconds * 1000);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxVariant

QString TQxVariant::KindName(TKind AKind)
{
    switch (AKind) {
    case vkEmpty:
        return QStringLiteral("Empty");
    case vkNull:
        return QStringLiteral("Null");
    case vkBoolean:
        return QStringLiteral("Boolean");
    case vkInteger:
        return QStringLiteral("Int64");
    case vkFloat:
        return QStringLiteral("Double");
    case vkString:
        return QStringLiteral("UnicodeString");
    }
    // Reached only for a value outside the enum.
    return QString();
}

bool TQxVariant::ToBoolean() const
{
    switch (FKind) {
    case vkBoolean:
        return FBoolean;
    case vkInteger:
        return FInteger != 0;
    case vkFloat:
        return FFloat != 0;
    case vkString: {
        const QString text = FString.trimmed();
        // Texts are trimmed and compared case-insensitively, so " TRUE " is true; a numeric text
        // counts by value, so "0.0" is false; any other text raises EVariantTypeCastError.
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double value = 0;
        if (ParseNumber(text, value))
            return value != 0;
        RaiseCastError(FKind, "Boolean");
    }
    default:
        // Empty and Null read as false.
        return false;
    }
}

int64_t TQxVariant::ToInteger() const
{
    switch (FKind) {
    case vkBoolean:
        return FBoolean ? 1 : 0;
    case vkInteger:
        return FInteger;
    case vkFloat: {
        int64_t result = 0;
        // Rounding goes through RoundToInteger, so 2.5 gives 2, and values beyond the 64-bit range
        // raise EVariantOverflowError.
        if (!RoundToInteger(FFloat, result))
            RaiseOverflowError(FKind, "Int64");
        return result;
    }
    case vkString: {
        int64_t result = 0;
        // Exact integer text is tried first so that integers beyond 2^53 keep every digit; only
        // other texts pass through a double, e.g. "2.5" gives 2 and "1e3" gives 1000.
        if (ParseInteger(FString, result))
            return result;
        double value = 0;
        if (!ParseNumber(FString.trimmed(), value))
            RaiseCastError(FKind, "Int64");
        if (!RoundToInteger(value, result))
            RaiseOverflowError(FKind, "Int64");
        return result;
    }
    default:
        return 0;
    }
}

double TQxVariant::ToFloat() const
{
    switch (FKind) {
    case vkBoolean:
        return FBoolean ? 1 : 0;
    case vkInteger:
        // Integers above 2^53 may lose their lowest digits in this conversion.
        return double(FInteger);
    case vkFloat:
        return FFloat;
    case vkString: {
        double value = 0;
        if (!ParseNumber(FString.trimmed(), value))
            RaiseCastError(FKind, "Double");
        return value;
    }
    default:
        return 0;
    }
}

QString TQxVariant::ToString() const
{
    switch (FKind) {
    case vkBoolean:
        // Capitalised, unlike the JSON literals true and false.
        return FBoolean ? QStringLiteral("True") : QStringLiteral("False");
    case vkInteger:
        return QString::number(FInteger);
    case vkFloat:
        return FloatText(FFloat);
    case vkString:
        return FString;
    default:
        return QString();
    }
}

bool operator==(const TQxVariant& A, const TQxVariant& B)
{
    using V = TQxVariant;
    // Empty equals only Empty, and Null equals only Null.
    if (A.FKind == V::vkEmpty || B.FKind == V::vkEmpty)
        return A.FKind == B.FKind;
    if (A.FKind == V::vkNull || B.FKind == V::vkNull)
        return A.FKind == B.FKind;
    // Two texts compare exactly, case included; two integers compare exactly without a detour
    // through double.
    if (A.FKind == V::vkString && B.FKind == V::vkString)
        return A.FString == B.FString;
    if (A.FKind == V::vkBoolean && B.FKind == V::vkBoolean)
        return A.FBoolean == B.FBoolean;
    if (A.FKind == V::vkInteger && B.FKind == V::vkInteger)
        return A.FInteger == B.FInteger;
    // Numbers, and texts that are numbers, by value.
    double a = 0, b = 0;
    // A text operand is read with ParseNumber instead of ToFloat, so a non-numeric text gives
    // false rather than raising. Integer 1 and text " 1.0 " are equal, as are Boolean true and
    // Integer 1, since a Boolean reads as 1 or 0.
    if (A.FKind == V::vkString ? !ParseNumber(A.FString.trimmed(), a) : (a = A.ToFloat(), false))
        return false;
    if (B.FKind == V::vkString ? !ParseNumber(B.FString.trimmed(), b) : (b = B.ToFloat(), false))
        return false;
    return a == b;
}

// ---------------------------------------------------------------------------------------
// TQxJSONAccessor

TQxJSONAccessor::TQxJSONAccessor() = default;

TQxJSONAccessor::~TQxJSONAccessor() = default;

TEncoding* TQxJSONAccessor::DefaultEncoding()
{
    return TEncoding::UTF8();
}

std::unique_ptr<QBuffer> TQxJSONAccessor::GenerateStringStream(const QString& AData)
{
    // The text is stored as UTF-8 bytes, and the buffer opens read-write at position 0; the caller
    // owns it.
    auto stream = std::make_unique<QBuffer>();
    stream->setData(AData.toUtf8());
    stream->open(QIODevice::ReadWrite);
    return stream;
}

// ---------------------------------------------------------------------------------------
// TQxJSONReader

TQxJSONReader::TQxJSONReader(QIODevice* AStream, bool AOwnsStream)
{
    Init(AStream, AOwnsStream);
}

TQxJSONReader::TQxJSONReader(const QString& AFileName)
{
    const QString name = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    // The unique_ptr deletes the file if QxOpenFile raises; after release the accessor owns it.
    auto file = std::make_unique<QFile>(name);
    QxOpenFile(*file, QIODevice::ReadOnly);
    Init(file.release(), true);
}

std::unique_ptr<TQxJSONReader> TQxJSONReader::CreateByString(const QString& ASource)
{
    return std::make_unique<TQxJSONReader>(GenerateStringStream(ASource).release(), true);
}

TQxJSONReader::~TQxJSONReader() = default;

void TQxJSONReader::Init(QIODevice* AStream, bool AOwnsStream)
{
    // The start is taken before any reading so that LoadText can seek back to it; peek in
    // IdentifyEncoding does not move the position. A sequential device cannot seek and counts from
    // 0.
    FStart = AStream->isSequential() ? 0 : AStream->pos();
    TEncoding* encoding = IdentifyEncoding(AStream);
    FAccessor = std::make_unique<TQxStringAccessor>(AStream, AOwnsStream, encoding, false, false);
    // FStream is kept for LoadText; the accessor, not the reader, decides about deleting it.
    FStream = AStream;
}

TEncoding* TQxJSONReader::IdentifyEncoding(QIODevice* AStream)
{
    const QByteArray head = AStream->peek(TQxEncodingHelper::MaxPreambleSize);
    TEncoding* encoding = nullptr;
    // A recognised preamble decides first.
    TQxEncodingHelper::GetBufferEncoding(head, encoding, false);
    if (encoding)
        return encoding;
    if (head.size() < 3)
        return TEncoding::UTF8();
    // Without a preamble, the zero bytes at the start decide, since JSON text begins with an ASCII
    // character. "{" gives 00 00 00 7B in UTF-32BE, 00 7B in UTF-16BE, 7B 00 20 00 in UTF-16LE and
    // 7B 00 00 00 in UTF-32LE; no zero among the first two bytes means UTF-8.
    const bool zero0 = head[0] == 0;
    const bool zero1 = head[1] == 0;
    const bool zero2 = head[2] == 0;
    if (zero0)
        return zero1 ? TQxEncodingHelper::BigEndianUTF32() : TEncoding::BigEndianUnicode();
    if (!zero1)
        return TEncoding::UTF8();
    return zero2 ? TQxEncodingHelper::UTF32() : TEncoding::Unicode();
}

TEncoding* TQxJSONReader::IdentifyEncoding(const QString& AFileName)
{
    const QString name = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    QFile file(name);
    // The file is opened read-only only to peek at its head and closes when it leaves scope.
    QxOpenFile(file, QIODevice::ReadOnly);
    return IdentifyEncoding(&file);
}

void TQxJSONReader::LoadText()
{
    // The whole input at once: decoding a block is far faster than one character at a
    // time, and nothing is parsed beyond the top container anyway.
    if (!FStream->isSequential())
        FStream->seek(FStart);
    // readAll starts at the current position, so a sequential stream is read from wherever it
    // stands.
    const QByteArray bytes = FStream->readAll();
    TEncoding* encoding = FAccessor->Encoding();
    const QByteArray preamble = encoding->GetPreamble();
    // A preamble of the chosen encoding is dropped so that it does not reach the text as a
    // character.
    const QByteArrayView body =
        bytes.startsWith(preamble) ? QByteArrayView(bytes).sliced(preamble.size()) : QByteArrayView(bytes);
    QStringConverter::Encoding fast = QStringConverter::System;
    if (encoding == TEncoding::UTF8())
        fast = QStringConverter::Utf8;
    else if (encoding == TEncoding::Unicode())
        fast = QStringConverter::Utf16LE;
    else if (encoding == TEncoding::BigEndianUnicode())
        fast = QStringConverter::Utf16BE;
    if (fast != QStringConverter::System) {
        // A stateless decoder over the whole block; if it reports an error, the text is decoded
        // again below instead.
        QStringDecoder decoder(fast, QStringConverter::Flag::Stateless);
        FText = decoder(body);
        if (!decoder.hasError()) {
            FTextLoaded = true;
            return;
        }
    }
    // Faulty input, or an encoding of our own: the encoding decides what faults become.
    FText = encoding->Decode(body);
    // The text stays loaded for later Reads of the same reader, which parse further into it.
    FTextLoaded = true;
}

void TQxJSONReader::SkipContainer()
{
    // Deliver stays silent while FSkipLevel is non-zero, and Leave clears it once the depth falls
    // back to it. Called from a begin event at depth d, the container's items and its end are not
    // reported. Called from a value, the rest of the enclosing container, its end included, is
    // skipped. At the root's begin the depth is 0, which is the same as no skipping.
    FSkipLevel = FCurrentDepth;
}

// The parser of one Read.
class TQxJSONReader::TParser
{
public:
    // FBase is where this Read starts in the text, so positions and counts in errors are relative
    // to it.
    explicit TParser(TQxJSONReader& AReader)
        : R(AReader), FData(AReader.FText.constData()), FSize(AReader.FText.size()), FBase(AReader.FNext),
          FStrict(AReader.FOptions.testFlag(joStrict))
    {
    }

    void Run()
    {
        qsizetype& next = R.FNext;
        // Empty or whitespace-only input reports nothing and raises nothing.
        while (next < FSize && IsWhitespace(FData[next].unicode()))
            ++next;
        if (next >= FSize) {
            R.FTotalReaded = next - FBase;
            return;
        }
        // Only one top container is parsed; FNext is left just after it, so text that follows is
        // not looked at and a Read without reset continues there.
        const qsizetype index = next++;
        const char16_t c = FData[index].unicode();
        if (c == u'{')
            ParseObject(index, QString());
        else if (c == u'[')
            ParseArray(index, QString());
        else
            RaiseInvalidChar(index);
        R.FTotalReaded = next - FBase;
    }

private:
    // 1-based position within this Read.
    int64_t Position(qsizetype AIndex) const { return AIndex - FBase + 1; }

    [[noreturn]] void RaiseEOF()
    {
        // FNext moves to the end so that a later Read without reset finds no input left.
        R.FNext = FSize;
        R.FTotalReaded = FSize - FBase;
        throw EQxJSONError(SQxJSONUnexpectedEOF(), QStringLiteral("TQxJSONReader"));
    }
    [[noreturn]] void RaiseInvalidChar(qsizetype AIndex)
    {
        // The count includes the offending character.
        R.FTotalReaded = AIndex - FBase + 1;
        throw EQxJSONParseError(Format(SQxJSONInvalidChar(), Position(AIndex), QString(FData[AIndex])),
                                Position(AIndex), QStringLiteral("TQxJSONReader"));
    }
    [[noreturn]] void RaiseInvalidArgument(qsizetype AStart, QStringView AToken)
    {
        throw EQxJSONParseError(Format(SQxJSONInvalidArgument(), Position(AStart), AToken.toString()),
                                Position(AStart), QStringLiteral("TQxJSONReader"));
    }

    // A skipping request: whitespace is passed over; the character is consumed.
    char16_t NextSkipping(qsizetype& AIndex)
    {
        qsizetype& next = R.FNext;
        while (next < FSize && IsWhitespace(FData[next].unicode()))
            ++next;
        if (next >= FSize)
            RaiseEOF();
        AIndex = next;
        return FData[next++].unicode();
    }
    // The same, but the character stays pending.
    char16_t PeekSkipping()
    {
        qsizetype& next = R.FNext;
        while (next < FSize && IsWhitespace(FData[next].unicode()))
            ++next;
        if (next >= FSize)
            RaiseEOF();
        return FData[next].unicode();
    }

    void Deliver(TQxJSONValueAction AAction, TQxJSONValueType AType, const QString& AName,
                 const TQxVariant& AValue)
    {
        if (R.FOnRead && R.FSkipLevel == 0) {
            // The count is updated before each callback so that the callback sees how far reading
            // has got.
            R.FTotalReaded = R.FNext - FBase;
            R.FOnRead(&R, AAction, AType, AName, AValue);
        }
    }

    void ParseValue(char16_t AChar, qsizetype AIndex, const QString& AName)
    {
        switch (AChar) {
        case u'{':
            ParseObject(AIndex, AName);
            break;
        case u'[':
            ParseArray(AIndex, AName);
            break;
        case u'"':
            Deliver(jvaAdd, jvtString, AName, ParseString());
            break;
        case u't':
        case u'f': {
            // The whole token up to the next delimiter must match, so "trueX" and "nul" raise an
            // invalid argument.
            const QStringView token = Literal(AIndex);
            if (token == u"true")
                Deliver(jvaAdd, jvtBoolean, AName, true);
            else if (token == u"false")
                Deliver(jvaAdd, jvtBoolean, AName, false);
            else
                RaiseInvalidArgument(AIndex, token);
            break;
        }
        case u'n': {
            const QStringView token = Literal(AIndex);
            if (token != u"null")
                RaiseInvalidArgument(AIndex, token);
            Deliver(jvaAdd, jvtNull, AName, TQxVariant::Null());
            break;
        }
        default:
            // Only "-" or a digit opens a number, so "+1" is an invalid character; the token is
            // then checked by ParseNumber, which accepts more than JSON numbers, "01" for
            // instance.
            if (AChar == u'-' || (AChar >= u'0' && AChar <= u'9')) {
                const QStringView token = Literal(AIndex);
                double value = 0;
                if (!ParseNumber(token, value))
                    RaiseInvalidArgument(AIndex, token);
                // The number is read into a double, so integer digits beyond a double's precision
                // are lost before delivery.
                Deliver(jvaAdd, jvtNumber, AName, value);
            } else
                RaiseInvalidChar(AIndex);
        }
    }

    void Enter(qsizetype AIndex)
    {
        // The check comes before the begin event, so a too deep container is never reported.
        if (R.FCurrentDepth >= MaxDepth)
            throw EQxJSONParseError(Format(SJSONTooDeep(), Position(AIndex), MaxDepth), Position(AIndex),
                                    QStringLiteral("TQxJSONReader"));
    }

    void Leave(TQxJSONValueType AType, const QString& AName)
    {
        --R.FCurrentDepth;
        Deliver(jvaEnd, AType, AName, TQxVariant());
        // Ends the skipping that SkipContainer started once its container is closed, as traced at
        // SkipContainer.
        if (R.FCurrentDepth <= R.FSkipLevel)
            R.FSkipLevel = 0;
    }

    void ParseObject(qsizetype AIndex, const QString& AName)
    {
        Enter(AIndex);
        // The begin is reported at the outer depth; the items inside are then at one level deeper.
        Deliver(jvaBegin, jvtObject, AName, TQxVariant());
        ++R.FCurrentDepth;
        // "{}" is consumed here without looking for a name.
        if (PeekSkipping() == u'}')
            ++R.FNext;
        else
            for (;;) {
                const QString name = ParseName();
                qsizetype index;
                if (NextSkipping(index) != u':')
                    RaiseInvalidChar(index);
                const char16_t c = NextSkipping(index);
                // Duplicate names are reported in order; nothing here merges or rejects them.
                ParseValue(c, index, name);
                const char16_t after = NextSkipping(index);
                if (after == u'}')
                    break;
                if (after != u',')
                    RaiseInvalidChar(index);
            }
        Leave(jvtObject, AName);
    }

    void ParseArray(qsizetype AIndex, const QString& AName)
    {
        Enter(AIndex);
        Deliver(jvaBegin, jvtArray, AName, TQxVariant());
        ++R.FCurrentDepth;
        // After a comma a "]" reaches ParseValue and raises, so "[1,]" is rejected.
        if (PeekSkipping() == u']')
            ++R.FNext;
        else
            for (;;) {
                qsizetype index;
                const char16_t c = NextSkipping(index);
                ParseValue(c, index, QString());
                const char16_t after = NextSkipping(index);
                if (after == u']')
                    break;
                if (after != u',')
                    RaiseInvalidChar(index);
            }
        Leave(jvtArray, AName);
    }

    // A number, true, false or null: the characters up to the next ",", "]" or "}", which
    // stays pending; trailing whitespace is not part of it.
    QStringView Literal(qsizetype AStart)
    {
        // Scanning stops only at ",", "]" or "}", which stays pending for the caller; a token
        // running to the end of the text is an unexpected end.
        qsizetype next = R.FNext;
        while (next < FSize) {
            const char16_t c = FData[next].unicode();
            if (c == u',' || c == u']' || c == u'}')
                break;
            ++next;
        }
        if (next >= FSize)
            RaiseEOF();
        R.FNext = next;
        qsizetype end = next;
        // Trailing whitespace is dropped, internal whitespace is kept: "[ 12 ]" gives "12", "[tr
        // ue]" gives "tr ue", which then fails.
        while (end > AStart && IsWhitespace(FData[end - 1].unicode()))
            --end;
        return QStringView(FData + AStart, end - AStart);
    }

    // The escape after a backslash (consumed); appends the character it stands for.
    void Escape(QString& AOut)
    {
        qsizetype index;
        const char16_t letter = NextSkipping(index);
        switch (letter) {
        case u'"':
        case u'/':
        case u'\\':
            AOut.append(QChar(letter));
            break;
        case u'b':
            AOut.append(QChar(0x08));
            break;
        case u'f':
            AOut.append(QChar(0x0C));
            break;
        case u'n':
            AOut.append(QChar(0x0A));
            break;
        case u'r':
            AOut.append(QChar(0x0D));
            break;
        case u't':
            AOut.append(QChar(0x09));
            break;
        case u'u': {
            const qsizetype start = R.FNext;
            if (FSize - start < 4)
                RaiseEOF();
            char16_t code = 0;
            for (qsizetype i = start; i < start + 4; ++i) {
                const char16_t c = FData[i].unicode();
                int digit;
                if (c >= u'0' && c <= u'9')
                    digit = c - u'0';
                else if (c >= u'a' && c <= u'f')
                    digit = c - u'a' + 10;
                else if (c >= u'A' && c <= u'F')
                    digit = c - u'A' + 10;
                else
                    RaiseInvalidArgument(start, QStringView(FData + start, 4));
                code = char16_t(code * 16 + digit);
            }
            R.FNext = start + 4;
            AOut.append(QChar(code));
            break;
        }
        default:
            RaiseInvalidChar(index);
        }
    }

    // A string after its opening quote (consumed), up to and with the closing quote.
    QString ParseString()
    {
        qsizetype next = R.FNext;
        const qsizetype start = next;
        while (next < FSize) {
            const char16_t c = FData[next].unicode();
            // Fast path: without escapes the string is copied once, straight from the text.
            if (c == u'"') {
                R.FNext = next + 1;
                return QString(FData + start, next - start);
            }
            if (c == u'\\')
                break;
            ++next;
        }
        if (next >= FSize)
            RaiseEOF();
        // From the first backslash on, runs between escapes are appended in one piece each.
        QString out(FData + start, next - start);
        R.FNext = next;
        for (;;) {
            qsizetype run = R.FNext;
            while (run < FSize && FData[run] != u'"' && FData[run] != u'\\')
                ++run;
            out.append(FData + R.FNext, run - R.FNext);
            if (run >= FSize)
                RaiseEOF();
            R.FNext = run + 1;
            if (FData[run] == u'"')
                return out;
            Escape(out);
        }
    }

    // A member name: quoted, or without joStrict bare up to ":" (which stays pending) or
    // up to whitespace (consumed).
    QString ParseName()
    {
        qsizetype index;
        const char16_t first = NextSkipping(index);
        // A quoted name without escapes is taken from FNames, so equal names within one Read share
        // one string; a name with escapes is built by ParseString.
        if (first == u'"') {
            // Names repeat: without escapes they are shared.
            qsizetype next = R.FNext;
            while (next < FSize && FData[next] != u'"' && FData[next] != u'\\')
                ++next;
            if (next < FSize && FData[next] == u'"') {
                const QString name = FNames.Get(QStringView(FData + R.FNext, next - R.FNext));
                R.FNext = next + 1;
                return name;
            }
            return ParseString();
        }
        // Bare names are allowed only without joStrict.
        if (FStrict)
            RaiseInvalidChar(index);
        QString out;
        if (first == u'\\')
            Escape(out);
        else
            out.append(QChar(first));
        for (;;) {
            if (R.FNext >= FSize)
                RaiseEOF();
            const char16_t c = FData[R.FNext].unicode();
            // The colon is left pending for the caller's NextSkipping; whitespace ends the name
            // and is consumed, so in {a : 1} the name is "a".
            if (c == u':')
                return out;
            ++R.FNext;
            if (IsWhitespace(c))
                return out;
            if (c == u'\\')
                Escape(out);
            else
                out.append(QChar(c));
        }
    }

    TQxJSONReader& R;
    const QChar* FData;
    qsizetype FSize;
    qsizetype FBase; // index of the first character of this Read
    bool FStrict;
    // The pool belongs to this parser, so names are shared only within one Read.
    QxNamePool FNames;
};

void TQxJSONReader::Read(bool AResetPosition)
{
    if (!FTextLoaded)
        LoadText();
    // With reset the text is parsed from its start; without it from the end of the previous top
    // container, so several containers in one input are read one per call.
    if (AResetPosition)
        FNext = 0;
    FTotalReaded = 0;
    FCurrentDepth = 0;
    FSkipLevel = 0;
    TParser parser(*this);
    parser.Run();
}

// ---------------------------------------------------------------------------------------
// TQxJSONWriter

TQxJSONWriter::TQxJSONWriter(TQxJSONContainerType ARoot, QIODevice* AStream, bool AOwnsStream)
{
    // The stream is deleted here when owned, since no accessor exists yet to take it over.
    if (ARoot != jvtObject && ARoot != jvtArray) {
        if (AOwnsStream)
            delete AStream;
        throw EQxJSONError(SQxJSONNoContainer(), QStringLiteral("TQxJSONWriter"));
    }
    FAccessor = std::make_unique<TQxStringAccessor>(AStream, AOwnsStream, DefaultEncoding(), false, false);
    Init(ARoot);
}

TQxJSONWriter::TQxJSONWriter(TQxJSONContainerType ARoot, const QString& AFileName)
{
    if (ARoot != jvtObject && ARoot != jvtArray)
        throw EQxJSONError(SQxJSONNoContainer(), QStringLiteral("TQxJSONWriter"));
    FAccessor = std::make_unique<TQxStringAccessor>(QxDirectoryUtils::RelativeToAbsFile(AFileName), saCreate,
                                                    DefaultEncoding(), false, false);
    Init(ARoot);
}

std::unique_ptr<TQxJSONWriter> TQxJSONWriter::CreateToString(TQxJSONContainerType ARoot,
                                                             std::unique_ptr<QBuffer>& AOutput)
{
    AOutput = GenerateStringStream(QString());
    // The writer does not own the buffer, so AOutput still holds the UTF-8 output after the writer
    // is gone.
    return std::make_unique<TQxJSONWriter>(ARoot, AOutput.get(), false);
}

void TQxJSONWriter::Init(TQxJSONContainerType ARoot)
{
    // The root's opening bracket is written at once; its closing one comes from Close, the
    // destructor or WriteContainerEnd.
    FOut.append(ARoot == jvtObject ? u'{' : u'[');
    // FLevels is the stack of open containers, root first; FFirstItem tells Prefix whether a comma
    // is due.
    FLevels.append(ARoot);
    FFirstItem = true;
    FRootOpen = true;
}

TQxJSONWriter::~TQxJSONWriter()
{
    if (FClosed)
        return;
    try {
        // Closes every open level, then writes all buffered text; errors are swallowed here.
        if (FRootOpen)
            WriteContainerEnd(-1);
        Flush(true);
    } catch (...) {
        // A destructor reports nothing; Close() does.
    }
}

void TQxJSONWriter::Close()
{
    if (FClosed)
        return;
    if (FRootOpen)
        WriteContainerEnd(-1);
    // FClosed is set before flushing, so if the flush raises, the destructor does not try again.
    FClosed = true;
    Flush(true);
    FAccessor->Close();
}

void TQxJSONWriter::Flush(bool AAll)
{
    // Without AAll the text is written only once 65536 characters are buffered; with AAll whatever
    // is buffered is written and the accessor's own buffer is flushed.
    if (FOut.isEmpty() || (!AAll && FOut.size() < 65536))
        return;
    FAccessor->Write(FOut);
    FOut.clear();
    if (AAll)
        FAccessor->FlushWriteBuffer();
}

void TQxJSONWriter::LineBreak()
{
    if (!FOptions.testFlag(joHumanReadable))
        return;
    FOut.append(QLatin1String("\r\n"));
    // One indent per open level, the root included.
    for (qsizetype i = 0; i < FLevels.size(); ++i)
        FOut.append(FIndent);
}

void TQxJSONWriter::AppendQuoted(const QString& AText, bool AName)
{
    // Values are always quoted; names without joStrict only when they hold a character
    // other than "-", "_" and ASCII letters (every escaped character is such a one), or
    // when they are empty: nothing before the colon is text that no reader accepts.
    bool quote = !AName || FOptions.testFlag(joStrict) || AText.isEmpty();
    for (qsizetype i = 0; !quote && i < AText.size(); ++i)
        quote = MustQuoteChar(AText[i]);
    if (quote)
        FOut.append(u'"');
    const QChar* data = AText.constData();
    const qsizetype n = AText.size();
    // run marks the start of the characters not yet copied; they are copied in one piece before
    // each escape and once at the end.
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        const char* escape = nullptr;
        char hex[8];
        if (c < 0x20) {
            switch (c) {
            case 0x08:
                escape = "\\b";
                break;
            case 0x09:
                escape = "\\t";
                break;
            case 0x0A:
                escape = "\\n";
                break;
            case 0x0C:
                escape = "\\f";
                break;
            case 0x0D:
                escape = "\\r";
                break;
            default:
                // Raw control characters make text that strict readers refuse.
                std::snprintf(hex, sizeof(hex), "\\u%04X", unsigned(c));
                escape = hex;
            }
        } else if (c == u'"')
            escape = "\\\"";
        else if (c == u'\\')
            escape = "\\\\";
        else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate pair stays; a lone half is kept as an escape, which UTF-8 could
            // not carry.
            if (c <= 0xDBFF && i + 1 < n && data[i + 1].isLowSurrogate()) {
                // The low half is skipped and stays in the run, so the pair is copied unchanged.
                ++i;
                continue;
            }
            std::snprintf(hex, sizeof(hex), "\\u%04X", unsigned(c));
            escape = hex;
        } else
            continue;
        FOut.append(data + run, i - run);
        FOut.append(QLatin1String(escape));
        run = i + 1;
    }
    FOut.append(data + run, n - run);
    if (quote)
        FOut.append(u'"');
}

void TQxJSONWriter::Prefix(const QString& AName)
{
    // Raised once the root has been closed.
    if (FLevels.isEmpty())
        throw EQxJSONError(SQxJSONNoParent(), QStringLiteral("TQxJSONWriter"));
    if (FFirstItem)
        FFirstItem = false;
    else
        FOut.append(u',');
    LineBreak();
    // Inside an array the name is ignored.
    if (FLevels.last() == jvtObject) {
        AppendQuoted(AName, true);
        FOut.append(u':');
        if (FOptions.testFlag(joHumanReadable))
            FOut.append(u' ');
    }
}

void TQxJSONWriter::WriteContainer(TQxJSONContainerType AType, const QString& AName,
                                   TQxJSONContainerAction AAction)
{
    if (AAction == jvaBegin) {
        Prefix(AName);
        FOut.append(AType == jvtObject ? u'{' : u'[');
        FLevels.append(AType);
        FFirstItem = true;
    } else {
        if (FLevels.isEmpty())
            throw EListError(SUnbalancedOperation());
        // The level is taken before the type check.
        const TQxJSONContainerType open = FLevels.takeLast();
        // With the root closed, Close and the destructor have no level left to close.
        if (FLevels.isEmpty())
            FRootOpen = false;
        if (open != AType)
            throw EQxJSONError(SQxJSONBadNesting(), QStringLiteral("TQxJSONWriter"));
        // A sibling after this container needs a comma.
        FFirstItem = false;
        LineBreak();
        FOut.append(AType == jvtObject ? u'}' : u']');
    }
    Flush(false);
}

void TQxJSONWriter::WriteObject(const QString& AName, TQxJSONContainerAction AAction)
{
    WriteContainer(jvtObject, AName, AAction);
}

void TQxJSONWriter::WriteArray(const QString& AName, TQxJSONContainerAction AAction)
{
    WriteContainer(jvtArray, AName, AAction);
}

void TQxJSONWriter::WriteNumber(const QString& AName, long double AValue)
{
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(AValue))
        throw EInvalidOp(SInvalidOp());
    Prefix(AName);
    int64_t integer = 0;
    // Whole values within the 64-bit range are written as integers: 3.0 gives "3". Negative zero
    // and 1e20 go through UniFloatToStr, the first to keep its sign, the second being out of
    // range.
    if (AValue == std::trunc(AValue) && !(AValue == 0 && std::signbit(AValue)) &&
        RoundToInteger(AValue, integer))
        FOut.append(QString::number(integer));
    else
        FOut.append(QxMath().UniFloatToStr(double(AValue)));
    Flush(false);
}

void TQxJSONWriter::WriteString(const QString& AName, const QString& AValue)
{
    Prefix(AName);
    AppendQuoted(AValue, false);
    Flush(false);
}

void TQxJSONWriter::WriteBoolean(const QString& AName, bool AValue)
{
    Prefix(AName);
    FOut.append(AValue ? QLatin1String("true") : QLatin1String("false"));
}

void TQxJSONWriter::WriteNull(const QString& AName)
{
    Prefix(AName);
    FOut.append(QLatin1String("null"));
}

void TQxJSONWriter::Write(TQxJSONValueAction AAction, TQxJSONValueType AType, const QString& AName,
                          const TQxVariant& AValue)
{
    switch (AType) {
    case jvtObject:
        WriteObject(AName, AAction);
        break;
    case jvtArray:
        WriteArray(AName, AAction);
        break;
    case jvtNumber:
        // Only a value of integer kind takes the integer path; any other value is read as a
        // double.
        WriteNumber(AName, AValue.Kind() == TQxVariant::vkInteger
                               ? static_cast<long double>(AValue.ToInteger())
                               : static_cast<long double>(AValue.ToFloat()));
        break;
    case jvtString:
        WriteString(AName, AValue.ToString());
        break;
    case jvtBoolean:
        WriteBoolean(AName, AValue.ToBoolean());
        break;
    case jvtNull:
        WriteNull(AName);
        break;
    }
}

void TQxJSONWriter::WriteContainerEnd(int ACount)
{
    // A negative ACount closes every open level, root included; each end goes through Write like
    // any other.
    for (int i = 0; (ACount < 0 || i < ACount) && !FLevels.isEmpty(); ++i)
        Write(jvaEnd, FLevels.last(), QString(), TQxVariant::Null());
}

// ---------------------------------------------------------------------------------------
// TQxJSONValue

void* TQxJSONValue::operator new(size_t ASize)
{
    // Blocks are pooled by exact size, the sized delete below sends each block back to the pool of
    // the same size, and any other size uses the global heap.
    if (ASize == sizeof(TQxJSONValue))
        return QxBlockPool<sizeof(TQxJSONValue)>::Get();
    if (ASize == sizeof(TQxJSONContainer))
        return QxBlockPool<sizeof(TQxJSONContainer)>::Get();
    return ::operator new(ASize);
}

void TQxJSONValue::operator delete(void* APointer, size_t ASize) noexcept
{
    if (ASize == sizeof(TQxJSONValue))
        QxBlockPool<sizeof(TQxJSONValue)>::Put(APointer);
    else if (ASize == sizeof(TQxJSONContainer))
        QxBlockPool<sizeof(TQxJSONContainer)>::Put(APointer);
    else
        ::operator delete(APointer);
}

// The value is not added to AOwner's list; Append, called by Add and by LoadFromReader, does that.
TQxJSONValue::TQxJSONValue(TQxJSONValues* AOwner, TQxJSONValueType AType) : FType(AType), FOwner(AOwner) {}

TQxJSONValue::~TQxJSONValue() = default;

TQxJSONContainer* TQxJSONValue::Container() const
{
    // Null for a value in no list.
    return FOwner ? FOwner->Owner() : nullptr;
}

qsizetype TQxJSONValue::Index() const
{
    // A linear search; -1 when the value is in no list.
    return FOwner ? FOwner->FItems.indexOf(const_cast<TQxJSONValue*>(this)) : -1;
}

void TQxJSONValue::SetIndex(qsizetype AValue)
{
    if (!FOwner)
        return;
    const qsizetype current = Index();
    // The target must be an existing position; a value in no list is left alone.
    if (AValue < 0 || AValue >= FOwner->Count())
        throw EListError(Format(SListIndexError(), static_cast<long long>(AValue)));
    FOwner->FItems.move(current, AValue);
}

QString TQxJSONValue::Name() const
{
    const TQxJSONContainer* container = Container();
    // Items of an array report no name, whatever FName holds.
    return container && container->FType == jvtObject ? FName : QString();
}

void TQxJSONValue::SetName(const QString& AValue)
{
    if (AValue == FName)
        return;
    // The old key is taken before FName changes, so the index entry under the old name is found
    // and removed.
    if (FOwner && FOwner->FIndex) {
        const QString old = Name();
        FName = AValue;
        FOwner->IndexRemove(this, old);
        FOwner->IndexAdd(this);
    } else
        FName = AValue;
}

void TQxJSONValue::SetValue(const TQxVariant& AValue)
{
    // Objects, arrays and null values ignore the value.
    if (FType == jvtNumber || FType == jvtString || FType == jvtBoolean)
        FValue = AValue;
}

TDateTime TQxJSONValue::AsDateTime() const
{
    // The number is read as Unix seconds and shown in local time.
    return QxTimeUtils::UnixToLocalTime(AsInteger());
}

void TQxJSONValue::SetAsDateTime(TDateTime AValue)
{
    SetAsInteger(QxTimeUtils::LocalTimeToUnix(AValue));
}

TQxVersion TQxJSONValue::AsVersion() const
{
    TQxVersion version;
    // Raises EConvertError when the text is not a version.
    version.SetAsString(AsString());
    return version;
}

void TQxJSONValue::SetAsVersion(const TQxVersion& AValue)
{
    SetAsString(AValue.AsString());
}

TQxBinaryData TQxJSONValue::AsBinary() const
{
    return TQxBinaryData(QxSystem::HexToBytes(AsString()));
}

void TQxJSONValue::SetAsBinary(const TQxBinaryData& AValue)
{
    SetAsString(QxSystem::BytesToHex(AValue.AsBytes()));
}

bool TQxJSONValue::IsRoot() const
{
    // A check of the dynamic type.
    return dynamic_cast<const TQxJSONRootContainer*>(this) != nullptr;
}

QString TQxJSONValue::ToString() const
{
    return AsString();
}

void TQxJSONValue::OverrideMove(TQxJSONValue* ADestination)
{
    if (ADestination == this)
        return;
    TQxJSONValues* target = ADestination ? ADestination->FOwner : nullptr;
    if (!target || !FOwner)
        throw EInvalidOperation(SInvalidArgument());
    // This value must not end up below itself.
    for (const TQxJSONContainer* up = target->Owner(); up; up = up->Container())
        if (up == this)
            throw EInvalidOperation(SInvalidArgument());
    // This value leaves its list first, so when both share one list the destination's index below
    // is already shifted: with this at 0 and the destination at 2, this is inserted at 1, in the
    // destination's place.
    FOwner->Detach(this);
    const qsizetype index = target->FItems.indexOf(ADestination);
    FOwner = target;
    target->FItems.insert(index, this);
    target->IndexAdd(this);
    target->Detach(ADestination);
    // Deleting the destination deletes its whole subtree.
    delete ADestination;
}

// ---------------------------------------------------------------------------------------
// TQxJSONValues

TQxJSONValues::~TQxJSONValues()
{
    QList<TQxJSONValue*> items;
    // The list and the index are emptied before the items are deleted, so nothing reaches them
    // through this list while they are destroyed.
    items.swap(FItems);
    FIndex.reset();
    for (TQxJSONValue* item : items)
        delete item;
}

TQxJSONValue* TQxJSONValues::Items(qsizetype AIndex) const
{
    if (AIndex < 0 || AIndex >= FItems.size())
        throw EListError(Format(SListIndexError(), static_cast<long long>(AIndex)));
    return FItems[AIndex];
}

QString TQxJSONValues::ToString() const
{
    return FOwner ? FOwner->ToString() : QString();
}

TQxJSONValue* TQxJSONValues::Append(TQxJSONValue* AValue)
{
    // The list takes ownership; the index, if any, learns the name.
    FItems.append(AValue);
    IndexAdd(AValue);
    return AValue;
}

void TQxJSONValues::Detach(TQxJSONValue* AValue)
{
    // Ownership passes to the caller; the index entry is found under the value's current name.
    IndexRemove(AValue, AValue->Name());
    FItems.removeOne(AValue);
    AValue->FOwner = nullptr;
}

TQxJSONValue* TQxJSONValues::Add(TQxJSONValueType AType)
{
    if (AType == jvtObject || AType == jvtArray)
        return Append(new TQxJSONContainer(this, AType));
    return Append(new TQxJSONValue(this, AType));
}

TQxJSONValue* TQxJSONValues::Add(TQxJSONValueType AType, const QString& AName)
{
    TQxJSONValue* value = Add(AType);
    // The name is set after appending, so SetName also updates an index.
    value->SetName(AName);
    return value;
}

TQxJSONValue* TQxJSONValues::Add(TQxJSONValueType AType, const QString& AName, const TQxVariant& AValue)
{
    TQxJSONValue* value = Add(AType, AName);
    value->SetValue(AValue);
    return value;
}

TQxJSONContainer* TQxJSONValues::AddObject(const QString& AName)
{
    return static_cast<TQxJSONContainer*>(Add(jvtObject, AName));
}

TQxJSONContainer* TQxJSONValues::AddArray(const QString& AName)
{
    return static_cast<TQxJSONContainer*>(Add(jvtArray, AName));
}

TQxJSONValue* TQxJSONValues::AddNumber(const QString& AName, double AValue)
{
    return Add(jvtNumber, AName, AValue);
}

TQxJSONValue* TQxJSONValues::AddNumber(const QString& AName, double AValue, int APrecision)
{
    // AddNumber(Name, 0.285, -2) stores 0.29.
    return Add(jvtNumber, AName, RoundToPrecision(AValue, APrecision));
}

TQxJSONValue* TQxJSONValues::AddString(const QString& AName, const QString& AValue)
{
    return Add(jvtString, AName, AValue);
}

TQxJSONValue* TQxJSONValues::AddBoolean(const QString& AName, bool AValue)
{
    return Add(jvtBoolean, AName, AValue);
}

TQxJSONValue* TQxJSONValues::AddNull(const QString& AName)
{
    return Add(jvtNull, AName);
}

TQxJSONValue* TQxJSONValues::Insert(qsizetype AIndex, TQxJSONValueType AType)
{
    // AIndex may equal Count, which appends; the check comes before anything is created.
    if (AIndex < 0 || AIndex > FItems.size())
        throw EListError(Format(SListIndexError(), static_cast<long long>(AIndex)));
    TQxJSONValue* value = Add(AType);
    // The new value is appended, then moved into place.
    FItems.move(FItems.size() - 1, AIndex);
    return value;
}

void TQxJSONValues::Delete(qsizetype AIndex)
{
    TQxJSONValue* value = Items(AIndex);
    Detach(value);
    delete value;
}

void TQxJSONValues::Clear()
{
    QList<TQxJSONValue*> items;
    items.swap(FItems);
    // The index is cleared but kept, so items added later are indexed again.
    if (FIndex)
        FIndex->clear();
    for (TQxJSONValue* item : items) {
        item->FOwner = nullptr;
        delete item;
    }
}

TQxJSONValue* TQxJSONValues::FindByName(const QString& AName, int AMaxDepth) const
{
    for (TQxJSONValue* item : FItems) {
        // Names compare case-insensitively, and the search is depth-first: each item's subtree is
        // searched before the next sibling, so with AMaxDepth 2 a nested match in an earlier item
        // wins over a later direct item. Any AMaxDepth below 2 searches the direct items only.
        if (item->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return item;
        if (AMaxDepth >= 2 && item->IsContainer())
            if (TQxJSONValue* found =
                    static_cast<TQxJSONContainer*>(item)->Values().FindByName(AName, AMaxDepth - 1))
                return found;
    }
    return nullptr;
}

TQxJSONValue* TQxJSONValues::GetByName(const QString& AName, int AMaxDepth) const
{
    TQxJSONValue* value = FindByName(AName, AMaxDepth);
    if (!value)
        throw EQxJSONValuesError(Format(SQxElementNotFound(), AName), QStringLiteral("TQxJSONValues"));
    return value;
}

bool TQxJSONValues::ValueExists(const TQxVariant& AValue) const
{
    for (const TQxJSONValue* item : FItems)
        if (item->FValue == AValue)
            return true;
    return false;
}

bool TQxJSONValues::ValueExists(const QString& AValue) const
{
    for (const TQxJSONValue* item : FItems)
        if (item->AsString().compare(AValue, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TQxJSONValue* TQxJSONValues::AddOrGetByName(const QString& AName, TQxJSONValueType AType)
{
    // Only direct items are looked at; an existing item is returned whatever its type, and AType
    // applies only to a new one.
    if (TQxJSONValue* value = FindByName(AName, 1))
        return value;
    return Add(AType, AName);
}

TQxJSONContainer* TQxJSONValues::AddOrGetObject(const QString& AName)
{
    TQxJSONValue* value = AddOrGetByName(AName, jvtObject);
    // An existing scalar of that name cannot serve as a container.
    if (!value->IsContainer())
        throw EInvalidCast(SInvalidCast());
    return static_cast<TQxJSONContainer*>(value);
}

TQxJSONContainer* TQxJSONValues::AddOrGetArray(const QString& AName)
{
    TQxJSONValue* value = AddOrGetByName(AName, jvtArray);
    if (!value->IsContainer())
        throw EInvalidCast(SInvalidCast());
    return static_cast<TQxJSONContainer*>(value);
}

TQxJSONValue* TQxJSONValues::AddOrSetValue(const QString& AName, TQxJSONValueType AType,
                                           const TQxVariant& AValue)
{
    TQxJSONValue* value = AddOrGetByName(AName, AType);
    // An existing item keeps its type; a container or null item ignores the value.
    value->SetValue(AValue);
    return value;
}

TQxJSONValue* TQxJSONValues::AddOrSetString(const QString& AName, const QString& AValue)
{
    return AddOrSetValue(AName, jvtString, AValue);
}

TQxJSONValue* TQxJSONValues::AddOrSetInteger(const QString& AName, int64_t AValue)
{
    // The cast selects the integer kind of the variant, which the writer then writes as an
    // integer.
    return AddOrSetValue(AName, jvtNumber, static_cast<long long>(AValue));
}

TQxJSONValue* TQxJSONValues::AddOrSetFloat(const QString& AName, double AValue)
{
    return AddOrSetValue(AName, jvtNumber, AValue);
}

TQxJSONValue* TQxJSONValues::AddOrSetBoolean(const QString& AName, bool AValue)
{
    return AddOrSetValue(AName, jvtBoolean, AValue);
}

TQxJSONValue* TQxJSONValues::AddOrSetDateTime(const QString& AName, TDateTime AValue)
{
    // Whole seconds since 1970 from the day count as it is, truncated toward zero; DateTimeValue
    // reverses it.
    return AddOrSetInteger(AName, SecondsSinceEpoch(AValue));
}

TQxJSONValue* TQxJSONValues::AddOrSetVersion(const QString& AName, const TQxVersion& AValue)
{
    return AddOrSetString(AName, AValue.AsString());
}

TQxJSONValue* TQxJSONValues::AddOrSetBinary(const QString& AName, const TQxBinaryData& AValue)
{
    return AddOrSetString(AName, QxSystem::BytesToHex(AValue.AsBytes()));
}

TQxVariant TQxJSONValues::VariantValue(const QString& AName, const TQxVariant& ADefault) const
{
    const TQxJSONValue* value = FindByName(AName, 1);
    // Only direct items are looked at; containers and null values yield whatever FValue holds.
    return value ? value->FValue : ADefault;
}

QString TQxJSONValues::StringValue(const QString& AName, const QString& ADefault) const
{
    return VariantValue(AName, ADefault).ToString();
}

int64_t TQxJSONValues::IntegerValue(const QString& AName, int64_t ADefault) const
{
    // The stored value is converted on reading, so a non-numeric text raises
    // EVariantTypeCastError.
    return VariantValue(AName, static_cast<long long>(ADefault)).ToInteger();
}

double TQxJSONValues::FloatValue(const QString& AName, double ADefault) const
{
    return VariantValue(AName, ADefault).ToFloat();
}

bool TQxJSONValues::BooleanValue(const QString& AName, bool ADefault) const
{
    return VariantValue(AName, ADefault).ToBoolean();
}

TDateTime TQxJSONValues::DateTimeValue(const QString& AName, TDateTime ADefault) const
{
    return EpochPlusSeconds(IntegerValue(AName, SecondsSinceEpoch(ADefault)));
}

TQxVersion TQxJSONValues::VersionValue(const QString& AName, const TQxVersion& ADefault) const
{
    TQxVersion version;
    // The default goes through text too, and an invalid stored text raises EConvertError.
    version.SetAsString(StringValue(AName, ADefault.AsString()));
    return version;
}

TQxBinaryData TQxJSONValues::BinaryValue(const QString& AName, const TQxBinaryData& ADefault) const
{
    const TQxJSONValue* value = FindByName(AName, 1);
    // The default is used only when the name is missing, not when the hex text is invalid.
    return value ? TQxBinaryData(QxSystem::HexToBytes(value->AsString())) : ADefault;
}

QString TQxJSONValues::IndexKey(const QString& AName) const
{
    // Keys are lower case unless the index is case-sensitive.
    return FIndexOptions.testFlag(jioCaseSensitive) ? AName : AName.toLower();
}

void TQxJSONValues::IndexAdd(TQxJSONValue* AValue)
{
    if (!FIndex)
        return;
    const QString name = AValue->Name();
    if (name.isEmpty() && !FIndexOptions.testFlag(jioIndexEmptyNames))
        return;
    (*FIndex)[IndexKey(name)].append(AValue);
}

void TQxJSONValues::IndexRemove(TQxJSONValue* AValue, const QString& AName)
{
    if (!FIndex)
        return;
    const auto bucket = FIndex->find(IndexKey(AName));
    if (bucket == FIndex->end())
        return;
    bucket->removeOne(AValue);
    // An emptied key is removed.
    if (bucket->isEmpty())
        FIndex->erase(bucket);
}

void TQxJSONValues::GenerateIndex(TQxJSONIndexOptions AOptions)
{
    // An index with other options is rebuilt.
    if (FIndex && AOptions != FIndexOptions)
        DropIndex();
    // Only objects are indexed, since array items have no names; for an array the index stays
    // absent.
    if (FIndex || !FOwner || FOwner->ValueType() != jvtObject)
        return;
    FIndex = std::make_unique<QHash<QString, QList<TQxJSONValue*>>>();
    FIndex->reserve(FItems.size());
    FIndexOptions = AOptions;
    for (TQxJSONValue* item : FItems)
        IndexAdd(item);
}

void TQxJSONValues::DropIndex()
{
    FIndex.reset();
}

TQxJSONValue* TQxJSONValues::FindIndexed(const QString& AName)
{
    // Built on demand with default options: case-insensitive, empty names not indexed.
    if (!FIndex)
        GenerateIndex({});
    if (!FIndex)
        return nullptr;
    const auto bucket = FIndex->constFind(IndexKey(AName));
    // The first of the name's list, the one indexed earliest, which after a SetName or a reorder
    // need not be the first in list order.
    return bucket == FIndex->cend() || bucket->isEmpty() ? nullptr : bucket->first();
}

TQxJSONValue* TQxJSONValues::GetIndexed(const QString& AName)
{
    TQxJSONValue* value = FindIndexed(AName);
    if (!value)
        throw EQxJSONValuesError(Format(SQxElementNotFound(), AName), QStringLiteral("TQxJSONValues"));
    return value;
}

// ---------------------------------------------------------------------------------------
// TQxJSONContainer

TQxJSONContainer::TQxJSONContainer(TQxJSONValues* AOwner, TQxJSONValueType AType)
    : TQxJSONValue(AOwner, AType), FValues(this)
{
}

TQxJSONContainer::~TQxJSONContainer() = default;

qsizetype TQxJSONContainer::ChildCount() const
{
    qsizetype count = FValues.Count();
    // Each item plus its own ChildCount, so the result counts every descendant.
    for (const TQxJSONValue* item : FValues)
        count += item->ChildCount();
    return count;
}

QString TQxJSONContainer::ToString() const
{
    return SaveToString();
}

TQxJSONContainer* TQxJSONContainer::FirstContainer() const
{
    for (TQxJSONValue* item : FValues)
        if (item->IsContainer())
            return static_cast<TQxJSONContainer*>(item);
    return nullptr;
}

TQxJSONContainer::TContainerEnumerator::TContainerEnumerator(const TQxJSONValues* AValues, qsizetype AIndex)
    : FValues(AValues), FIndex(AIndex)
{
    // The enumerator stops on containers only; its end is the index Count.
    SkipScalars();
}

TQxJSONContainer* TQxJSONContainer::TContainerEnumerator::operator*() const
{
    return static_cast<TQxJSONContainer*>(FValues->Items(FIndex));
}

TQxJSONContainer::TContainerEnumerator& TQxJSONContainer::TContainerEnumerator::operator++()
{
    ++FIndex;
    SkipScalars();
    return *this;
}

void TQxJSONContainer::TContainerEnumerator::SkipScalars()
{
    while (FIndex < FValues->Count() && !FValues->Items(FIndex)->IsContainer())
        ++FIndex;
}

namespace {

// Writes the items of a container; every write is first offered to AOffer when given.
void WriteItems(TQxJSONWriter* AWriter, const TQxJSONValues& AItems, TQxJSONOptions AOptions,
                const std::function<void(TQxJSONValueAction, TQxJSONValueType, const QString&,
                                         const TQxVariant&)>& AOffer)
{
    auto write = [&](TQxJSONValueAction AAction, TQxJSONValueType AType, const QString& AName,
                     const TQxVariant& AValue) {
        if (AOffer)
            AOffer(AAction, AType, AName, AValue);
        else
            AWriter->Write(AAction, AType, AName, AValue);
    };
    for (const TQxJSONValue* item : AItems) {
        if (item->IsContainer()) {
            const TQxJSONContainer* container = static_cast<const TQxJSONContainer*>(item);
            // Empty containers are dropped unless joSaveEmptyContainers is set, before AOffer ever
            // sees them.
            if (!AOptions.testFlag(joSaveEmptyContainers) && container->Values().Count() == 0)
                continue;
            const QString name = item->Name();
            write(jvaBegin, item->ValueType(), name, TQxVariant());
            WriteItems(AWriter, container->Values(), AOptions, AOffer);
            write(jvaEnd, item->ValueType(), name, TQxVariant());
        } else
            write(jvaAdd, item->ValueType(), item->Name(), item->Value());
    }
}

// The document that owns the container, or nullptr.
TQxJSONFile* OwnerFileOf(const TQxJSONContainer* AContainer)
{
    const TQxJSONContainer* top = AContainer;
    // Only a root container knows its document; a subtree in no tree has none.
    while (top->Container())
        top = top->Container();
    const auto* root = dynamic_cast<const TQxJSONRootContainer*>(top);
    return root ? root->OwnerFile() : nullptr;
}

} // namespace

void TQxJSONContainer::SaveToWriter(TQxJSONWriter* AWriter, bool AOwnsWriter)
{
    // The unique_ptr deletes an owned writer on every path, raised errors included.
    std::unique_ptr<TQxJSONWriter> owned(AOwnsWriter ? AWriter : nullptr);
    TQxJSONFile* file = nullptr;
    bool isRoot = false;
    try {
        file = OwnerFileOf(this);
        if (!file)
            throw EQxJSONValueError(SQxJSONNoFile(), QString::fromLatin1(ClassName()));
        // OnSave and OnSaveComplete are raised only when the document's root itself is saved.
        isRoot = file->FRoot.get() == this;
        std::function<void(TQxJSONValueAction, TQxJSONValueType, const QString&, const TQxVariant&)> offer;
        if (isRoot && file->OnSave)
            offer = [&](TQxJSONValueAction AAction, TQxJSONValueType AType, const QString& AName,
                        const TQxVariant& AValue) {
                TQxJSONValueAction action = AAction;
                TQxJSONValueType type = AType;
                QString name = AName;
                TQxVariant value = AValue;
                // OnSave may change action, type, name and value before the write.
                file->OnSave(file, AWriter, action, type, name, value);
                AWriter->Write(action, type, name, value);
            };
        // The writer opened this container's bracket when it was created, so only its items are
        // written here; Close writes the closing bracket. A writer not owned must be closed by the
        // caller.
        WriteItems(AWriter, FValues, file->FOptions, offer);
        if (owned) {
            owned->Close();
            owned.reset();
        }
    } catch (...) {
        // Every failure, a missing document included, becomes a save-failed error; the original
        // error is not passed on.
        throw EQxJSONValueError(SQxJSONSaveFailed(), QString::fromLatin1(ClassName()));
    }
    if (isRoot && file->OnSaveComplete)
        file->OnSaveComplete(file);
}

void TQxJSONContainer::SaveToStream(QIODevice* AStream)
{
    const TQxJSONFile* file = OwnerFileOf(this);
    auto writer = std::make_unique<TQxJSONWriter>(ValueType(), AStream, false);
    if (file) {
        writer->SetOptions(file->FOptions);
        writer->SetIndent(file->FIndent);
    }
    // The writer's root type comes from ValueType, so the outer bracket matches this container.
    SaveToWriter(writer.release(), true);
}

void TQxJSONContainer::SaveToFile(const QString& AFileName)
{
    const TQxJSONFile* file = OwnerFileOf(this);
    auto writer = std::make_unique<TQxJSONWriter>(ValueType(), AFileName);
    if (file) {
        writer->SetOptions(file->FOptions);
        writer->SetIndent(file->FIndent);
    }
    SaveToWriter(writer.release(), true);
}

QString TQxJSONContainer::SaveToString() const
{
    std::unique_ptr<QBuffer> output;
    std::unique_ptr<TQxJSONWriter> writer = TQxJSONWriter::CreateToString(ValueType(), output);
    if (const TQxJSONFile* file = OwnerFileOf(this)) {
        writer->SetOptions(file->FOptions);
        writer->SetIndent(file->FIndent);
    }
    // SaveToWriter deletes the writer, so the buffer holds the finished UTF-8 text when it is
    // read.
    const_cast<TQxJSONContainer*>(this)->SaveToWriter(writer.release(), true);
    return QString::fromUtf8(output->data());
}

TQxJSONValue* TQxJSONContainer::FindByQuery(const QString& AQuery)
{
    auto invalid = [&]() -> TQxJSONValue* {
        throw EQxJSONValueError(Format(SQxJSONInvalidQuery(), AQuery), QString::fromLatin1(ClassName()));
    };
    auto isNameChar = [](QChar AChar) {
        const char16_t c = AChar.unicode();
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_';
    };
    // A query is names of ASCII letters, "-" and "_" joined by points, and brackets; sBracket
    // follows a bracket step, sDot a point, sName a name being read.
    enum TState
    {
        sStart,
        sName,
        sBracket,
        sDot
    } state = sStart;
    TQxJSONContainer* current = this;
    QString name;
    // Resolves the pending name step; it must give a container, which becomes current.
    auto enterName = [&]() {
        // The name is taken relative to the current container and compared case-insensitively.
        TQxJSONValue* value = current->FValues.FindByName(name, 1);
        name.clear();
        if (!value || !value->IsContainer())
            return false;
        current = static_cast<TQxJSONContainer*>(value);
        return true;
    };
    const qsizetype n = AQuery.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AQuery[i];
        if (isNameChar(c)) {
            if (state == sBracket)
                return invalid();
            name.append(c);
            state = sName;
            ++i;
        } else if (c == u'.') {
            if (state == sName) {
                // A step that does not lead to a container gives null; only bad syntax raises.
                if (!enterName())
                    return nullptr;
            } else if (state != sBracket)
                return invalid();
            state = sDot;
            ++i;
        } else if (c == u'[') {
            if (state == sName) {
                if (!enterName())
                    return nullptr;
            } else if (state == sDot)
                return invalid();
            // The bracket is a JSON array; its last number or string selects.
            std::unique_ptr<TQxJSONReader> reader = TQxJSONReader::CreateByString(AQuery.mid(i));
            TQxVariant selector;
            reader->SetOnRead([&](TQxJSONReader*, TQxJSONValueAction, TQxJSONValueType AType, const QString&,
                                  const TQxVariant& AValue) {
                if (AType == jvtNumber || AType == jvtString)
                    selector = AValue;
            });
            reader->Read(true);
            i += reader->TotalReaded();
            TQxJSONValue* value = nullptr;
            if (selector.Kind() == TQxVariant::vkString)
                value = current->FValues.FindByName(selector.ToString(), 1);
            else if (!selector.IsEmpty()) {
                // A fractional number is rounded, so 1.7 selects item 2; an index past the end
                // gives null.
                const int64_t index = selector.ToInteger();
                if (index < current->FValues.Count())
                    value = current->FValues.Items(qsizetype(index));
            }
            if (i >= n)
                return value;
            if (!value || !value->IsContainer())
                return nullptr;
            current = static_cast<TQxJSONContainer*>(value);
            state = sBracket;
        } else
            return invalid();
    }
    // A trailing name is looked up; a query ending in a point, and the empty query, give null.
    if (state == sName)
        return current->FValues.FindByName(name, 1);
    return nullptr;
}

TQxJSONValue* TQxJSONContainer::FindByQuery(const QString& AFormat, std::initializer_list<TFormatArg> AArgs)
{
    // The arguments are formatted into the query first.
    return FindByQuery(FormatList(AFormat, AArgs));
}

TQxJSONValue* TQxJSONContainer::GetByQuery(const QString& AQuery)
{
    TQxJSONValue* value = FindByQuery(AQuery);
    // A query that does not resolve raises; bad syntax has already raised in FindByQuery.
    if (!value)
        throw EQxJSONValueError(Format(SQxJSONPathNotResolved(), AQuery), QString::fromLatin1(ClassName()));
    return value;
}

TQxJSONValue* TQxJSONContainer::GetByQuery(const QString& AFormat, std::initializer_list<TFormatArg> AArgs)
{
    return GetByQuery(FormatList(AFormat, AArgs));
}

// ---------------------------------------------------------------------------------------
// TQxJSONFile

TQxJSONFile::TQxJSONFile() = default;

TQxJSONFile::~TQxJSONFile() = default;

TQxJSONRootContainer* TQxJSONFile::Root() const
{
    if (!FRoot)
        throw EQxJSONFileError(SQxJSONNoData(), QStringLiteral("TQxJSONFile"));
    return FRoot.get();
}

void TQxJSONFile::New(TQxJSONContainerType ARoot)
{
    // The old tree is freed before the new root is built.
    FRoot.reset();
    FRoot = std::make_unique<TQxJSONRootContainer>(this, ARoot);
    if (OnNew)
        OnNew(this);
}

void TQxJSONFile::Clear()
{
    FRoot.reset();
}

void TQxJSONFile::LoadFromReader(TQxJSONReader* AReader, bool AOwnsReader)
{
    std::unique_ptr<TQxJSONReader> owned(AOwnsReader ? AReader : nullptr);
    // The tree is built beside the old one and replaces it only when complete.
    std::unique_ptr<TQxJSONRootContainer> root;
    // level is the list being filled; a container's begin opens its list, and its end moves level
    // up to the list that holds it.
    TQxJSONValues* level = nullptr;
    auto build = [&](TQxJSONValueAction AAction, TQxJSONValueType AType, const QString& AName,
                     const TQxVariant& AValue) {
        if (AType == jvtObject || AType == jvtArray) {
            if (AAction == jvaEnd) {
                if (level)
                    level = level->Owner()->FOwner;
                return;
            }
            TQxJSONContainer* container;
            if (level) {
                container = new TQxJSONContainer(level, AType);
                // Lists built here have no index, so the name is set directly.
                container->FName = AName;
                level->Append(container);
            } else {
                root = std::make_unique<TQxJSONRootContainer>(this, AType);
                container = root.get();
            }
            level = &container->FValues;
            return;
        }
        if (!level)
            throw EQxJSONError(SQxJSONNoParent(), QStringLiteral("TQxJSONFile"));
        auto* value = new TQxJSONValue(level, AType);
        value->FName = AName;
        // A null value keeps an empty FValue.
        if (AType != jvtNull)
            value->FValue = AValue;
        level->Append(value);
    };
    try {
        AReader->SetOptions(FOptions);
        AReader->SetOnRead([&](TQxJSONReader* ASender, TQxJSONValueAction AAction, TQxJSONValueType AType,
                               const QString& AName, const TQxVariant& AValue) {
            if (!OnLoad) {
                build(AAction, AType, AName, AValue);
                return;
            }
            TQxJSONValueAction action = AAction;
            TQxJSONValueType type = AType;
            QString name = AName;
            TQxVariant value = AValue;
            OnLoad(this, ASender, action, type, name, value);
            build(action, type, name, value);
        });
        AReader->Read(true);
        // The callback refers to locals of this call, so it is removed on every path.
        AReader->SetOnRead(nullptr);
    } catch (...) {
        AReader->SetOnRead(nullptr);
        // Any failure, parse error or OnLoad error alike, becomes a load-failed error; the old
        // tree is untouched, and the partial one is freed with root.
        throw EQxJSONFileError(SQxJSONLoadFailed(), QStringLiteral("TQxJSONFile"));
    }
    // The owned reader, and with it an owned input, is released before the new tree goes live and
    // OnLoadComplete runs.
    owned.reset();
    // Whitespace-only input reports nothing, so root is null and the document ends up without
    // data.
    FRoot = std::move(root);
    if (OnLoadComplete)
        OnLoadComplete(this);
}

void TQxJSONFile::LoadFromStream(QIODevice* AStream)
{
    // The reader does not own the stream, but this call owns the reader.
    LoadFromReader(new TQxJSONReader(AStream, false), true);
}

void TQxJSONFile::LoadFromFile(const QString& AFileName)
{
    LoadFromReader(new TQxJSONReader(AFileName), true);
}

void TQxJSONFile::LoadFromString(const QString& ASource)
{
    LoadFromReader(TQxJSONReader::CreateByString(ASource).release(), true);
}

void TQxJSONFile::SaveToWriter(TQxJSONWriter* AWriter, bool AOwnsWriter)
{
    if (!FRoot) {
        // Deleting the writer lets its destructor close the root bracket it opened, so the output
        // is an empty container.
        if (AOwnsWriter)
            delete AWriter;
        if (OnSaveComplete)
            OnSaveComplete(this);
        return;
    }
    FRoot->SaveToWriter(AWriter, AOwnsWriter);
}

void TQxJSONFile::SaveToStream(QIODevice* AStream)
{
    if (!FRoot) {
        // Without data nothing is written, yet OnSaveComplete is still raised.
        if (OnSaveComplete)
            OnSaveComplete(this);
        return;
    }
    FRoot->SaveToStream(AStream);
}

void TQxJSONFile::SaveToFile(const QString& AFileName)
{
    if (!FRoot) {
        if (OnSaveComplete)
            OnSaveComplete(this);
        return;
    }
    FRoot->SaveToFile(AFileName);
}

QString TQxJSONFile::SaveToString()
{
    if (!FRoot) {
        if (OnSaveComplete)
            OnSaveComplete(this);
        // Without data the text is empty, not "{}".
        return QString();
    }
    return FRoot->SaveToString();
}

TQxJSONValue* TQxJSONFile::FindByQuery(const QString& AQuery)
{
    // Null without data; GetByQuery instead raises through Root.
    return FRoot ? FRoot->FindByQuery(AQuery) : nullptr;
}

TQxJSONValue* TQxJSONFile::GetByQuery(const QString& AQuery)
{
    return Root()->GetByQuery(AQuery);
}

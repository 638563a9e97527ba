/*
 * Provides system-level helpers shared across the library: hexadecimal text conversion, a
 * zero-filling byte container with bounds-checked byte and little-endian word access, bit and
 * byte-order utilities, and a few platform helpers. The hex writers share AppendHex, and the
 * divider counter is passed by reference so that StreamToHex keeps divider positions correct
 * across chunk boundaries. Hex readers first remove blanks and CR LF pairs with StripHexText, then
 * map digits through HexDigitValue. ValidateEMail compiles a wildcard mask once with ParseMask and
 * checks text against it with MatchesMask, which compares without regard to case.
 */
#include "UQxSystem.h"

#include "UQxFormat.h"
#include "UQxMath.h"
#include "UQxResStrings.h"
#include "UQxStreams.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QIcon>
#include <QMutex>
#include <QPixmap>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace {

// Removes every blank and every CR LF pair.
QString StripHexText(const QString& AValue)
{
    // The work is done on a copy because remove() changes the string in place. A lone CR, a lone
    // LF or a tab is kept and later fails as a hex digit.
    QString text = AValue;
    text.remove(QStringLiteral("\r\n"));
    text.remove(QLatin1Char(' '));
    return text;
}

[[noreturn]] void RaiseInvalidHex(const QString& AText)
{
    throw EConvertError(Format(SQxInvalidHexValue(), AText));
}

[[noreturn]] void RaiseIndexOutOfRange(int AIndex)
{
    throw ERangeError(Format(SQxIndexOutOfRange(), AIndex));
}

// Appends the two digits of every byte, and the divider after every AStep bytes.
void AppendHex(QString& AResult, const QByteArray& AData, const QString& ADivider, int AStep, int& ACounter)
{
    // The high and low nibble each index the digit table, so the byte 0xA7 appends "A7".
    static const char digits[] = "0123456789ABCDEF";
    for (const char c : AData) {
        const auto b = static_cast<uint8_t>(c);
        AResult += QLatin1Char(digits[b >> 4]);
        AResult += QLatin1Char(digits[b & 0x0F]);
        // A starting counter of 0 turns dividers off. With step 2 and divider " ", the bytes 01 02
        // 03 give "0102 03", and a divider also follows the last byte when the byte count is a
        // multiple of the step. The counter lives in the caller, so chunked calls continue the
        // count.
        if (ACounter > 0 && --ACounter == 0) {
            ACounter = AStep;
            AResult += ADivider;
        }
    }
}

// One position of a wildcard mask.
struct TMaskToken
{
    // Star is never matched through Matches. MatchesMask handles it itself, and the default branch
    // returns false for it.
    enum Kind
    {
        Star,
        Any,
        Set,
        Literal
    } Kind;
    QString Chars; // Literal: the character; Set: pairs of range bounds (upper case)
    bool Negate = false;

    bool Matches(QChar AChar) const
    {
        // Both sides are compared in upper case; ParseMask has already upper-cased the mask
        // characters, which makes the match case-insensitive.
        const QChar c = AChar.toUpper();
        switch (Kind) {
        case Any:
            return true;
        case Literal:
            return Chars.at(0) == c;
        case Set: {
            bool found = false;
            for (qsizetype i = 0; i + 1 < Chars.size(); i += 2) {
                if (c >= Chars.at(i) && c <= Chars.at(i + 1))
                    found = true;
            }
            // Comparing with Negate inverts the result for "[!...]" sets: a character found in a
            // negated set fails, and one not found matches.
            return found != Negate;
        }
        default:
            return false;
        }
    }
};

// "*" any run of characters, "?" one character, "[...]" one character of the set (ranges
// with "-", "!" at the start negates); everything else stands for itself.
QList<TMaskToken> ParseMask(const QString& AMask)
{
    QList<TMaskToken> tokens;
    qsizetype i = 0;
    while (i < AMask.size()) {
        const QChar m = AMask.at(i);
        // Each mask character starts as an upper-cased literal and is changed only when it is "*",
        // "?" or the start of a set.
        TMaskToken token{TMaskToken::Literal, QString(m.toUpper()), false};
        if (m == QLatin1Char('*')) {
            token.Kind = TMaskToken::Star;
        } else if (m == QLatin1Char('?')) {
            token.Kind = TMaskToken::Any;
        } else if (m == QLatin1Char('[') && AMask.indexOf(QLatin1Char(']'), i + 1) > i) {
            token.Kind = TMaskToken::Set;
            token.Chars.clear();
            qsizetype p = i + 1;
            // p is at most the position of the closing "]", so it stays inside the mask.
            if (AMask.at(p) == QLatin1Char('!')) {
                token.Negate = true;
                ++p;
            }
            while (AMask.at(p) != QLatin1Char(']')) {
                const QChar low = AMask.at(p).toUpper();
                QChar high = low;
                // A "-" between two characters makes a range: "[A-Z]" stores the pair A, Z. A "-"
                // just before "]" is taken as itself, so "[A-]" stores the pairs A, A and -, -.
                if (AMask.at(p + 1) == QLatin1Char('-') && p + 2 < AMask.size() &&
                    AMask.at(p + 2) != QLatin1Char(']')) {
                    high = AMask.at(p + 2).toUpper();
                    p += 2;
                }
                token.Chars += low;
                token.Chars += high;
                ++p;
            }
            // i lands on the closing "]", and the ++i below steps past it.
            i = p;
        }
        tokens << token;
        ++i;
    }
    return tokens;
}

// Wildcard match without regard to case, in time proportional to text times mask.
bool MatchesMask(const QString& AText, const QList<TMaskToken>& AMask)
{
    // This is a greedy match that remembers the last star. On a mismatch, the star takes one more
    // text character and matching resumes just after it. For example, mask "A*C" against "ABBC"
    // matches A, records the star, fails C against the first B, then lets the star take "B" and
    // then "BB" until C matches.
    qsizetype t = 0;
    qsizetype m = 0;
    qsizetype starMask = -1;
    qsizetype starText = 0;
    while (t < AText.size()) {
        if (m < AMask.size() && AMask.at(m).Kind != TMaskToken::Star && AMask.at(m).Matches(AText.at(t))) {
            ++t;
            ++m;
        } else if (m < AMask.size() && AMask.at(m).Kind == TMaskToken::Star) {
            starMask = m++;
            starText = t;
        } else if (starMask >= 0) {
            m = starMask + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match the empty rest of the text.
    while (m < AMask.size() && AMask.at(m).Kind == TMaskToken::Star)
        ++m;
    return m == AMask.size();
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxBinaryData

TQxBinaryData::TQxBinaryData(int ASize)
{
    SetSize(ASize);
}

TQxBinaryData::TQxBinaryData(const QByteArray& AValue) : FData(AValue) {}

TQxBinaryData::TQxBinaryData(const QString& AValue)
{
    SetHexText(AValue, true);
}

TQxBinaryData TQxBinaryData::CreateBits(TQxBitSize ABits)
{
    return TQxBinaryData(QxSystem::BitSizeToByteSize(ABits));
}

void TQxBinaryData::SetSize(int AValue)
{
    const int old = Size();
    // A negative size becomes 0. QByteArray::resize leaves new bytes uninitialised, hence the
    // memset that zeroes only the grown part.
    FData.resize(AValue < 0 ? 0 : AValue);
    if (Size() > old)
        std::memset(FData.data() + old, 0, size_t(Size() - old));
}

QString TQxBinaryData::AsString() const
{
    QString result;
    result.reserve(2 * Size());
    int counter = 0;
    AppendHex(result, FData, QString(), 0, counter);
    return result;
}

void TQxBinaryData::SetHexText(const QString& AValue, bool AResize)
{
    QString text = StripHexText(AValue);
    // The size follows the text when asked to, when auto sizing is on, or when the data is empty.
    // "ABC" gives size 2, is padded to "0ABC" and yields 0A BC. With a fixed size, the leftmost
    // digits are used, so size 1 and "ABCD" yield AB.
    if (AResize || FAutoStringSize || Size() == 0)
        SetSize(int((text.size() + 1) / 2));
    const qsizetype digits = 2 * qsizetype(Size());
    if (text.size() < digits)
        text.prepend(QString(digits - text.size(), QLatin1Char('0')));
    for (int i = 0; i < Size(); ++i) {
        const int high = QxSystem::HexDigitValue(text.at(2 * i));
        const int low = QxSystem::HexDigitValue(text.at(2 * i + 1));
        // Bytes converted before the bad digit stay written when this raises.
        if (high < 0 || low < 0)
            RaiseInvalidHex(text);
        FData[i] = char(high << 4 | low);
    }
}

void TQxBinaryData::CheckIndex(int AIndex, int ACount) const
{
    if (AIndex < 0 || AIndex >= ACount)
        RaiseIndexOutOfRange(AIndex);
}

uint8_t TQxBinaryData::Bytes(int AIndex) const
{
    CheckIndex(AIndex, ByteCount());
    return Data()[AIndex];
}

void TQxBinaryData::SetBytes(int AIndex, uint8_t AValue)
{
    CheckIndex(AIndex, ByteCount());
    Data()[AIndex] = AValue;
}

uint32_t TQxBinaryData::DWords(int AIndex) const
{
    CheckIndex(AIndex, DWordCount());
    // The bytes 01 02 03 04 at the word's offset read as 0x04030201.
    return qFromLittleEndian<uint32_t>(Data() + 4 * AIndex);
}

void TQxBinaryData::SetDWords(int AIndex, uint32_t AValue)
{
    CheckIndex(AIndex, DWordCount());
    qToLittleEndian(AValue, Data() + 4 * AIndex);
}

uint64_t TQxBinaryData::QWords(int AIndex) const
{
    CheckIndex(AIndex, QWordCount());
    return qFromLittleEndian<uint64_t>(Data() + 8 * AIndex);
}

void TQxBinaryData::SetQWords(int AIndex, uint64_t AValue)
{
    CheckIndex(AIndex, QWordCount());
    qToLittleEndian(AValue, Data() + 8 * AIndex);
}

void TQxBinaryData::Clear()
{
    // The size does not change; only the contents become zero.
    FData.fill('\0');
}

void TQxBinaryData::Clear(int AFrom, int ATo)
{
    // Both ends are clamped and inclusive: with Size 4, Clear(-2, 10) zeroes bytes 0 to 3. A range
    // that is empty after clamping does nothing.
    if (AFrom < 0)
        AFrom = 0;
    if (ATo >= Size())
        ATo = Size() - 1;
    if (AFrom >= Size() || ATo < AFrom)
        return;
    std::memset(Data() + AFrom, 0, size_t(ATo - AFrom + 1));
}

void TQxBinaryData::Increment()
{
    uint8_t* p = Data();
    // The data acts as one big-endian counter: the last byte changes first and a carry moves left.
    // 00 FF becomes 01 00, and all FF bytes wrap around to all zero.
    for (int i = Size() - 1; i >= 0; --i) {
        if (++p[i] != 0)
            break;
    }
}

void TQxBinaryData::Decrement()
{
    uint8_t* p = Data();
    for (int i = Size() - 1; i >= 0; --i) {
        // The borrow moves left in the same way: 01 00 becomes 00 FF, and all-zero data wraps
        // around to all FF.
        if (p[i]-- != 0)
            break;
    }
}

void TQxBinaryData::Combine(TQxCombineType AType, const TQxBinaryData& AValue)
{
    // Only XOR changes anything; every other combine type leaves the data untouched.
    if (AType != ctXOR)
        return;
    // Only the overlapping leading bytes are combined; the tail of the longer value is not used.
    const int n = std::min(Size(), AValue.Size());
    uint8_t* p = Data();
    const uint8_t* q = AValue.Data();
    for (int i = 0; i < n; ++i)
        p[i] ^= q[i];
}

uint8_t* TQxBinaryData::OffsetData(int AOffset)
{
    if (AOffset < 0 || AOffset >= Size())
        RaiseIndexOutOfRange(AOffset);
    return Data() + AOffset;
}

bool TQxBinaryData::TryToSet(const QString& AValue)
{
    // Only conversion errors turn into false; any other exception from SetAsString reaches the
    // caller.
    try {
        SetAsString(AValue);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

bool TQxBinaryData::IsZero() const
{
    for (const char c : FData) {
        if (c != 0)
            return false;
    }
    return true;
}

bool TQxBinaryData::IsEqual(const TQxBinaryData& AValue, bool AStrict) const
{
    // Strict comparison requires the same length and the same bytes.
    if (AStrict)
        return FData == AValue.FData;
    // Leading zero bytes are skipped on both sides, so 00 01 02 equals 01 02. All-zero data of any
    // length, including empty data, equals other all-zero data.
    auto firstNonZero = [](const QByteArray& AData) -> qsizetype {
        for (qsizetype i = 0; i < AData.size(); ++i) {
            if (AData.at(i) != 0)
                return i;
        }
        return -1;
    };
    const qsizetype a = firstNonZero(FData);
    const qsizetype b = firstNonZero(AValue.FData);
    // When exactly one side is all zero the values differ, and when both are, they are equal.
    if (a < 0 || b < 0)
        return a < 0 && b < 0;
    return FData.size() - a == AValue.FData.size() - b &&
           std::memcmp(FData.constData() + a, AValue.FData.constData() + b, size_t(FData.size() - a)) == 0;
}

void TQxBinaryData::CopyToBuffer(void* ABuffer) const
{
    // ABuffer must have room for Size bytes.
    if (Size() > 0)
        std::memcpy(ABuffer, FData.constData(), size_t(Size()));
}

// ---------------------------------------------------------------------------------------
// QxSystem

TQxVersion QxSystem::OSVersion()
{
    // The mutex guards the lazily filled static. A Main of 0 means not yet parsed, so a kernel
    // text whose first number is 0 is parsed again on every call.
    static QMutex mutex;
    static TQxVersion version;
    QMutexLocker lock(&mutex);
    if (version.Main == 0) {
        // "6.1.0-18-amd64" and the like: the first two numbers.
        const QString text = QSysInfo::kernelVersion();
        int32_t parts[2] = {0, 0};
        int part = 0;
        bool inNumber = false;
        // "6.1.0-18-amd64" gives 6, and the "." moves on to the second number, 1. The next "."
        // ends the parse with the version 6.1. A non-dot separator stops the parse early, so
        // "5-rc" gives 5.0.
        for (QChar c : text) {
            if (c.unicode() >= '0' && c.unicode() <= '9') {
                // Digits stop accumulating once a part reaches 10⁸, which keeps the part within
                // int32 range: 10⁸·10+9 is still below 2³¹.
                if (parts[part] < 100000000)
                    parts[part] = parts[part] * 10 + (c.unicode() - '0');
                inNumber = true;
            } else {
                if (inNumber && ++part == 2)
                    break;
                inNumber = false;
                if (c != QLatin1Char('.'))
                    break;
            }
        }
        version = TQxVersion(parts[0], parts[1], 0, 0);
    }
    return version;
}

void QxSystem::Delay(uint32_t AMilliseconds)
{
    if (AMilliseconds == 0)
        return;
    // Without an application object there is no event loop to run, so the thread simply sleeps.
    if (!QCoreApplication::instance()) {
        QThread::msleep(AMilliseconds);
        return;
    }
    // The nested loop ends at the deadline, or when the application quits (exit() ends
    // every running event loop).
    const QDeadlineTimer deadline(static_cast<qint64>(AMilliseconds), Qt::PreciseTimer);
    while (!deadline.hasExpired() && !QCoreApplication::closingDown()) {
        // A fresh loop and timer are made for each pass, so no stale time-out carries over into
        // the next wait.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop,
                         &QEventLoop::quit);
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            break;
        // QTimer takes an int, so a longer remaining time is waited out in several passes.
        timer.start(int(std::min<qint64>(remaining, INT32_MAX)));
        if (loop.exec() != 0)
            break; // exit() with a code: the application is ending
        if (timer.isActive())
            break; // ended by the application, not by the time-out
    }
}

void QxSystem::EnableChilds(QWidget* ARoot, bool AEnabled, bool ARecursive)
{
    if (!ARoot)
        return;
    // Only direct children are taken; the recursion reaches deeper levels itself.
    const QList<QWidget*> children = ARoot->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Descendants are switched before the child itself.
        if (ARecursive)
            EnableChilds(child, AEnabled, true);
        child->setEnabled(AEnabled);
    }
}

QString QxSystem::IntToBin(uint32_t AValue, int ADigits)
{
    QString result;
    // Bits are written from the highest down. A bit is written once it is set, once it falls
    // within the last ADigits positions, or once output has started. For example, 5 with ADigits 4
    // gives "0101", while 0 with ADigits 0 gives an empty string.
    for (int bit = 31; bit >= 0; --bit) {
        const bool set = (AValue >> bit) & 1;
        if (set || bit < ADigits || !result.isEmpty())
            result += set ? QLatin1Char('1') : QLatin1Char('0');
    }
    return result;
}

uint32_t QxSystem::BinToInt(const QString& AValue)
{
    uint32_t result = 0;
    for (QChar c : AValue) {
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            throw EConvertError(Format(SQxInvalidBinValue(), AValue));
        // An empty text gives 0. With more than 32 digits, the earliest digits are shifted out.
        result = (result << 1) | (c == QLatin1Char('1') ? 1u : 0u);
    }
    return result;
}

int32_t QxSystem::Round(double AValue)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The int32 check comes after
    // rounding.
    const int64_t value = QxMath().SimpleRound(AValue);
    if (value < INT32_MIN || value > INT32_MAX)
        throw ERangeError(SRangeError());
    return static_cast<int32_t>(value);
}

int QxSystem::BitSizeToByteSize(int ABits)
{
    // Rounded up, also for negative counts.
    const int64_t bits = ABits;
    // For example, 9 bits give 2 bytes and -9 bits give -1. The sum is done in 64 bits, so bits +
    // 7 cannot overflow.
    return static_cast<int>(bits >= 0 ? (bits + 7) / 8 : -((-bits) / 8));
}

uint32_t QxSystem::BitWidthMask(TQxBitSize AWidth)
{
    if (AWidth <= 0)
        return 0;
    // A width of 32 or more is handled here because shifting a 32-bit 1 by 32 is undefined in C++.
    if (AWidth >= 32)
        return 0xFFFFFFFFu;
    return (uint32_t(1) << AWidth) - 1;
}

uint64_t QxSystem::BitWidthMask64(TQxBitSize AWidth)
{
    if (AWidth <= 0)
        return 0;
    if (AWidth >= 64)
        return ~uint64_t(0);
    return (uint64_t(1) << AWidth) - 1;
}

uint64_t QxSystem::DuplicateEachNibble(uint32_t AValue)
{
    uint64_t result = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t nibble = (AValue >> (4 * i)) & 0xF;
        // Multiplying a nibble by 0x11 repeats it in both halves of a byte, so 0x1234 becomes
        // 0x11223344. Only the four lowest nibbles of AValue are used.
        result |= (nibble * 0x11) << (8 * i);
    }
    return result;
}

uint16_t QxSystem::SwitchEndian16(uint16_t AValue)
{
    return qbswap(AValue);
}

uint32_t QxSystem::SwitchEndian32(uint32_t AValue)
{
    return qbswap(AValue);
}

uint64_t QxSystem::SwitchEndian64(uint64_t AValue)
{
    return qbswap(AValue);
}

uint8_t QxSystem::LeftRotate(uint8_t AValue, uint8_t ACount)
{
    // The count is reduced modulo the width, so 9 on a byte rotates by 1.
    return std::rotl(AValue, ACount % 8);
}

uint16_t QxSystem::LeftRotate(uint16_t AValue, uint16_t ACount)
{
    return std::rotl(AValue, ACount % 16);
}

uint32_t QxSystem::LeftRotate(uint32_t AValue, uint32_t ACount)
{
    return std::rotl(AValue, int(ACount % 32));
}

uint64_t QxSystem::LeftRotate(uint64_t AValue, uint64_t ACount)
{
    return std::rotl(AValue, int(ACount % 64));
}

uint8_t QxSystem::RightRotate(uint8_t AValue, uint8_t ACount)
{
    return std::rotr(AValue, ACount % 8);
}

uint16_t QxSystem::RightRotate(uint16_t AValue, uint16_t ACount)
{
    return std::rotr(AValue, ACount % 16);
}

uint32_t QxSystem::RightRotate(uint32_t AValue, uint32_t ACount)
{
    return std::rotr(AValue, int(ACount % 32));
}

uint64_t QxSystem::RightRotate(uint64_t AValue, uint64_t ACount)
{
    return std::rotr(AValue, int(ACount % 64));
}

double QxSystem::BitEntropy(const QByteArray& AData)
{
    if (AData.isEmpty())
        return 0;
    // This is Shannon entropy over byte frequencies, in bits per byte, from 0 up to 8. "AABB"
    // gives 1.0 and a single repeated byte gives 0.
    qsizetype counts[256] = {};
    for (const char c : AData)
        ++counts[static_cast<uint8_t>(c)];
    double entropy = 0;
    const double length = double(AData.size());
    for (const qsizetype count : counts) {
        if (count > 0) {
            const double p = double(count) / length;
            entropy -= p * std::log2(p);
        }
    }
    return entropy;
}

QByteArray QxSystem::AsBytes(const QList<uint8_t>& AValues)
{
    QByteArray result;
    result.reserve(AValues.size());
    for (const uint8_t b : AValues)
        result.append(char(b));
    return result;
}

QByteArray QxSystem::ConcatBytes(const QList<QByteArray>& AValues)
{
    QByteArray result;
    for (const QByteArray& bytes : AValues)
        result.append(bytes);
    return result;
}

void QxSystem::LoadIconFromResource(QIcon* AIcon, const QString& AResName, const QString& AResType)
{
    if (!AIcon)
        return;
    // This gives a Qt resource path such as ":/ICON/MAINICON". When no such resource exists, the
    // icon is reset to a null QIcon.
    const QString path = QStringLiteral(":/%1/%2").arg(AResType, AResName);
    *AIcon = QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap QxSystem::GetMainIconHandle(int ASize)
{
    QIcon icon;
    LoadIconFromResource(&icon, QStringLiteral("MAINICON"), QStringLiteral("ICON"));
    return icon.isNull() ? QPixmap() : icon.pixmap(ASize, ASize);
}

QString QxSystem::GetMappedName(const void* AInstance)
{
    Dl_info info{};
    // dladdr names the loaded module whose mapped range contains the address. An address outside
    // every module gives an empty string.
    if (!AInstance || dladdr(AInstance, &info) == 0 || !info.dli_fname)
        return QString();
    return QFile::decodeName(info.dli_fname);
}

QString QxSystem::BytesToHex(const QByteArray& AData, const QString& ADivider, int ADividerStep)
{
    QString result;
    result.reserve(2 * AData.size());
    int counter = ADividerStep;
    AppendHex(result, AData, ADivider, ADividerStep, counter);
    return result;
}

QByteArray QxSystem::HexToBytes(const QString& AValue)
{
    const QString text = StripHexText(AValue);
    // Two digits make one byte, and the result size is fixed from the digit count before any digit
    // is checked.
    QByteArray result(text.size() / 2, '\0');
    for (qsizetype i = 0; i < result.size(); ++i) {
        const int high = QxSystem::HexDigitValue(text.at(2 * i));
        const int low = QxSystem::HexDigitValue(text.at(2 * i + 1));
        if (high < 0 || low < 0)
            RaiseInvalidHex(text);
        result[i] = char(high << 4 | low);
    }
    return result;
}

QString QxSystem::StreamToHex(QIODevice* ASource, qint64 ACount, const QString& ADivider, int ADividerStep)
{
    QString result;
    int counter = ADividerStep;
    // The reader handles ACount, so a negative count converts the whole stream from position 0.
    TQxBufferStreamReader reader(ASource, ACount);
    QByteArray chunk;
    while (!reader.Eof()) {
        reader.ReadBytes(chunk);
        // One counter runs across all chunks, so dividers fall at the same places as for the same
        // bytes converted in one piece.
        AppendHex(result, chunk, ADivider, ADividerStep, counter);
    }
    return result;
}

void QxSystem::HexToStream(const QString& ASource, QIODevice* ADestination)
{
    const QByteArray bytes = HexToBytes(ASource);
    // Empty hex text writes nothing and does not check ADestination.
    if (bytes.isEmpty())
        return;
    if (!ADestination || ADestination->write(bytes) != bytes.size())
        throw EWriteError(SWriteError());
}

bool QxSystem::ValidateEMail(const QString& AAddress)
{
    static const QList<TMaskToken> mask =
        ParseMask(QStringLiteral("[A-Z0-9]*[A-Z0-9]@[A-Z0-9]*[A-Z0-9].[A-Z0-9]*[A-Z0-9]"));
    return MatchesMask(AAddress, mask);
}

int QxSystem::HexDigitValue(QChar AChar)
{
    // Only ASCII hex digits count; any other character gives -1, which the callers treat as
    // invalid.
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

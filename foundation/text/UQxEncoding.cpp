/*
 * Converts between bytes and UTF-16 text for Windows-1252, UTF-8 and UTF-16 in either byte order,
 * with one shared static instance per encoding and a mutex-guarded set of further encodings
 * counted as standard. GetBytes counts every byte but writes only up to the capacity, so its
 * result is the size needed; Encode sizes its buffer with GetByteCount first. DecodeChunk appends
 * to AChars, records for each appended unit the byte offset it came from when AOffsets is given,
 * and returns the number of bytes consumed; a non-final call leaves an incomplete tail for the
 * next piece.
 */
#include "UQxEncoding.h"

#include <QMutex>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// This is produced for invalid or truncated UTF-8 and for lone surrogates.
constexpr char16_t kReplacement = 0xFFFD;

// Bytes 0x80..0x9F of Windows-1252; the unassigned ones map to the control character of
// the same number.
constexpr char16_t kCP1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QMutex& RegistryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Holds the encodings that count as standard besides the four built-in ones. It is created on
// first use and read or changed only under RegistryMutex.
std::set<const TEncoding*>& Registry()
{
    static std::set<const TEncoding*> registry;
    return registry;
}

// An offset is appended with each unit, so AOffsets stays as long as the units appended through
// these helpers.
void AppendChar(QString& AChars, char16_t AChar, QList<qint64>* AOffsets, qint64 AOffset)
{
    AChars.append(QChar(AChar));
    if (AOffsets)
        AOffsets->append(AOffset);
}

void AppendCodePoint(QString& AChars, char32_t ACode, QList<qint64>* AOffsets, qint64 AOffset)
{
    if (ACode < 0x10000) {
        AppendChar(AChars, char16_t(ACode), AOffsets, AOffset);
    } else {
        // Example: U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D give 0xD83D and its low
        // ten bits 0x200 give 0xDE00. Both units get the lead byte's offset.
        AppendChar(AChars, char16_t(0xD800 | (((ACode - 0x10000) >> 10) & 0x3FF)), AOffsets, AOffset);
        AppendChar(AChars, char16_t(0xDC00 | (ACode & 0x3FF)), AOffsets, AOffset);
    }
}

qsizetype CopyOut(const QString& AText, QChar* AChars, qsizetype ACharCapacity)
{
    // A negative capacity copies nothing. Unlike GetBytes, this returns only the number of units
    // copied, not the number needed.
    const qsizetype count = std::min<qsizetype>(AText.size(), std::max<qsizetype>(ACharCapacity, 0));
    if (count > 0)
        std::memcpy(AChars, AText.constData(), size_t(count) * sizeof(QChar));
    return count;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TEncoding

QByteArray TEncoding::Encode(QStringView AText) const
{
    QByteArray bytes(GetByteCount(AText), Qt::Uninitialized);
    const qsizetype written = GetBytes(AText, bytes.data(), bytes.size());
    // The min keeps the size within the buffer if GetBytes reports more than GetByteCount allowed
    // for.
    bytes.truncate(std::min(written, bytes.size()));
    return bytes;
}

QString TEncoding::Decode(QByteArrayView ABytes) const
{
    QString text;
    // The whole input is one final chunk, so a truncated sequence at its end still yields a
    // replacement character.
    DecodeChunk(ABytes, true, text);
    return text;
}

TEncoding* TEncoding::ANSI()
{
    static TANSIEncoding instance;
    return &instance;
}

TEncoding* TEncoding::UTF8()
{
    static TUTF8Encoding instance;
    return &instance;
}

TEncoding* TEncoding::Unicode()
{
    static TUnicodeEncoding instance;
    return &instance;
}

TEncoding* TEncoding::BigEndianUnicode()
{
    static TBigEndianUnicodeEncoding instance;
    return &instance;
}

bool TEncoding::IsStandardEncoding(const TEncoding* AEncoding)
{
    if (!AEncoding)
        return false;
    // The four built-ins are compared by address without taking the lock; a null pointer is never
    // standard.
    if (AEncoding == ANSI() || AEncoding == UTF8() || AEncoding == Unicode() ||
        AEncoding == BigEndianUnicode())
        return true;
    QMutexLocker lock(&RegistryMutex());
    return Registry().count(AEncoding) > 0;
}

void TEncoding::RegisterStandardEncoding(const TEncoding* AEncoding)
{
    QMutexLocker lock(&RegistryMutex());
    // As a set, the registry keeps one entry for a repeated registration, and erasing an absent
    // encoding does nothing.
    Registry().insert(AEncoding);
}

void TEncoding::UnregisterStandardEncoding(const TEncoding* AEncoding)
{
    QMutexLocker lock(&RegistryMutex());
    Registry().erase(AEncoding);
}

// ---------------------------------------------------------------------------------------
// Windows-1252

char16_t TANSIEncoding::ByteToChar(uint8_t AByte)
{
    // Other bytes map to the code point of the same number. Example: 0x80 gives U+20AC and 0xE9
    // gives U+00E9.
    if (AByte >= 0x80 && AByte <= 0x9F)
        return kCP1252High[AByte - 0x80];
    return char16_t(AByte);
}

int TANSIEncoding::CharToByte(char16_t AChar)
{
    if (AChar < 0x80 || (AChar >= 0xA0 && AChar <= 0xFF))
        return int(AChar);
    // The table also holds the control characters, so U+0081 maps back to 0x81. A character found
    // neither directly nor in the table gives -1.
    for (int i = 0; i < 32; ++i) {
        if (kCP1252High[i] == AChar)
            return 0x80 + i;
    }
    return -1;
}

qsizetype TANSIEncoding::GetByteCount(QStringView AChars) const
{
    // A surrogate pair is one character and becomes one "?".
    qsizetype count = 0;
    for (qsizetype i = 0; i < AChars.size(); ++i) {
        if (AChars[i].isHighSurrogate() && i + 1 < AChars.size() && AChars[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

qsizetype TANSIEncoding::GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < AChars.size(); ++i) {
        int byte;
        if (AChars[i].isHighSurrogate() && i + 1 < AChars.size() && AChars[i + 1].isLowSurrogate()) {
            ++i;
            byte = '?';
        } else {
            byte = CharToByte(AChars[i].unicode());
            if (byte < 0)
                byte = '?';
        }
        // Counting continues past the capacity, so the result is the full size even when the
        // buffer is too small. A character without a byte, and each surrogate pair, becomes "?".
        if (count < AByteCapacity)
            ABytes[count] = char(byte);
        ++count;
    }
    return count;
}

qsizetype TANSIEncoding::GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const
{
    const qsizetype count = std::min(ABytes.size(), std::max<qsizetype>(ACharCapacity, 0));
    for (qsizetype i = 0; i < count; ++i)
        AChars[i] = QChar(ByteToChar(uint8_t(ABytes[i])));
    return count;
}

// Each byte is one whole character, so AFinal does not matter and every byte is consumed.
// Character i gets offset ABase + i.
qsizetype TANSIEncoding::DecodeChunk(QByteArrayView ABytes, bool, QString& AChars, QList<qint64>* AOffsets,
                                     qint64 ABase) const
{
    AChars.reserve(AChars.size() + ABytes.size());
    for (qsizetype i = 0; i < ABytes.size(); ++i)
        AppendChar(AChars, ByteToChar(uint8_t(ABytes[i])), AOffsets, ABase + i);
    return ABytes.size();
}

// ---------------------------------------------------------------------------------------
// UTF-8

namespace {

// Appends the UTF-8 form of one code point; returns its length.
int PutUTF8(char32_t ACode, char* AOut)
{
    if (ACode < 0x80) {
        AOut[0] = char(ACode);
        return 1;
    }
    if (ACode < 0x800) {
        AOut[0] = char(0xC0 | (ACode >> 6));
        AOut[1] = char(0x80 | (ACode & 0x3F));
        return 2;
    }
    if (ACode < 0x10000) {
        AOut[0] = char(0xE0 | (ACode >> 12));
        AOut[1] = char(0x80 | ((ACode >> 6) & 0x3F));
        AOut[2] = char(0x80 | (ACode & 0x3F));
        return 3;
    }
    AOut[0] = char(0xF0 | (ACode >> 18));
    AOut[1] = char(0x80 | ((ACode >> 12) & 0x3F));
    AOut[2] = char(0x80 | ((ACode >> 6) & 0x3F));
    AOut[3] = char(0x80 | (ACode & 0x3F));
    return 4;
}

// Walks the code points of a UTF-16 text; a lone surrogate gives U+FFFD.
template <class F> void ForEachCodePoint(QStringView AChars, F&& AFunc)
{
    for (qsizetype i = 0; i < AChars.size(); ++i) {
        const char16_t c = AChars[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < AChars.size() && AChars[i + 1].isLowSurrogate()) {
            AFunc(QChar::surrogateToUcs4(c, AChars[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            AFunc(char32_t(kReplacement));
        } else {
            AFunc(char32_t(c));
        }
    }
}

} // namespace

qsizetype TUTF8Encoding::GetByteCount(QStringView AChars) const
{
    qsizetype count = 0;
    ForEachCodePoint(AChars, [&](char32_t ACode) {
        // These ranges match PutUTF8, so this count equals what GetBytes returns for the same
        // text.
        count += ACode < 0x80 ? 1 : ACode < 0x800 ? 2 : ACode < 0x10000 ? 3 : 4;
    });
    return count;
}

qsizetype TUTF8Encoding::GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const
{
    qsizetype count = 0;
    ForEachCodePoint(AChars, [&](char32_t ACode) {
        char unit[4];
        const int length = PutUTF8(ACode, unit);
        for (int k = 0; k < length; ++k, ++count) {
            if (count < AByteCapacity)
                ABytes[count] = unit[k];
        }
    });
    return count;
}

qsizetype TUTF8Encoding::GetCharCount(QByteArrayView ABytes) const
{
    // This decodes the whole input only to count its units.
    QString text;
    DecodeChunk(ABytes, true, text);
    return text.size();
}

qsizetype TUTF8Encoding::GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const
{
    QString text;
    DecodeChunk(ABytes, true, text);
    return CopyOut(text, AChars, ACharCapacity);
}

qsizetype TUTF8Encoding::DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                                     QList<qint64>* AOffsets, qint64 ABase) const
{
    const auto* data = reinterpret_cast<const uint8_t*>(ABytes.data());
    const qsizetype size = ABytes.size();
    AChars.reserve(AChars.size() + size);
    qsizetype i = 0;
    while (i < size) {
        const uint8_t lead = data[i];
        if (lead < 0x80) {
            AppendChar(AChars, lead, AOffsets, ABase + i);
            ++i;
            continue;
        }
        int length;
        // The narrowed ranges reject overlong forms: E0 needs A0 or higher, so the smallest code
        // is U+0800, and F0 needs 90 or higher, for U+10000. ED capped at 9F stops at U+D7FF, and
        // F4 capped at 8F stops at U+10FFFF.
        uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        char32_t code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            // Bytes 0x80..0xC1 and 0xF5..0xFF cannot start a sequence and each become one
            // replacement character.
            AppendChar(AChars, kReplacement, AOffsets, ABase + i);
            ++i;
            continue;
        }
        int k = 1;
        bool broken = false;
        for (; k < length; ++k) {
            if (i + k >= size)
                break;
            const uint8_t b = data[i + k];
            const uint8_t lo = k == 1 ? low : 0x80;
            const uint8_t hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) {
                broken = true;
                break;
            }
            code = (code << 6) | (b & 0x3F);
        }
        if (broken) {
            // The maximal valid part so far becomes one replacement character.
            AppendChar(AChars, kReplacement, AOffsets, ABase + i);
            // This skips the lead byte and the valid continuation bytes but not the offending
            // byte, which is read again as a new lead. Example: E2 82 41 gives U+FFFD, then "A".
            i += k;
            continue;
        }
        if (k < length) {
            // The sequence goes on in the next piece.
            if (!AFinal)
                return i;
            AppendChar(AChars, kReplacement, AOffsets, ABase + i);
            return size;
        }
        // The offset recorded is that of the lead byte, for both units of a surrogate pair.
        AppendCodePoint(AChars, code, AOffsets, ABase + i);
        i += length;
    }
    return size;
}

// ---------------------------------------------------------------------------------------
// UTF-16

qsizetype TUnicodeEncoding::GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const
{
    // The byte order comes from BigEndian(). Units, surrogates included, are copied without
    // checks, and the result is always twice the length whatever the capacity.
    const bool big = BigEndian();
    for (qsizetype i = 0; i < AChars.size(); ++i) {
        const char16_t c = AChars[i].unicode();
        const char first = char(big ? c >> 8 : c & 0xFF);
        const char second = char(big ? c & 0xFF : c >> 8);
        if (2 * i < AByteCapacity)
            ABytes[2 * i] = first;
        if (2 * i + 1 < AByteCapacity)
            ABytes[2 * i + 1] = second;
    }
    return AChars.size() * 2;
}

qsizetype TUnicodeEncoding::GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const
{
    QString text;
    DecodeChunk(ABytes, true, text);
    return CopyOut(text, AChars, ACharCapacity);
}

qsizetype TUnicodeEncoding::DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                                        QList<qint64>* AOffsets, qint64 ABase) const
{
    const auto* data = reinterpret_cast<const uint8_t*>(ABytes.data());
    // Example: 5 bytes give 2 units. A non-final call returns 4, so the odd byte waits for the
    // next chunk; a final call counts it as consumed without adding a character.
    const qsizetype units = ABytes.size() / 2;
    const bool big = BigEndian();
    AChars.reserve(AChars.size() + units);
    for (qsizetype u = 0; u < units; ++u) {
        const uint8_t a = data[2 * u], b = data[2 * u + 1];
        // In little-endian order the low byte comes first, so bytes 41 00 give "A".
        AppendChar(AChars, char16_t(big ? (a << 8) | b : (b << 8) | a), AOffsets, ABase + 2 * u);
    }
    return AFinal ? ABytes.size() : units * 2;
}

// Text encodings: the encoding class the text functions work with and its standard
// instances ("ANSI" Windows-1252 through our own table, UTF-8, UTF-16 in both byte orders).
//
// Texts are UTF-16 (QString). Decoding never fails: a byte sequence that is not valid in
// the encoding becomes U+FFFD at its position (for UTF-8 each maximal ill-formed part
// becomes one U+FFFD). Encoding a character the encoding cannot hold writes "?" (ANSI) or
// U+FFFD (a lone surrogate in UTF-8).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>

class TEncoding
{
public:
    virtual ~TEncoding() = default;

    // Number of bytes the characters encode to.
    virtual qsizetype GetByteCount(QStringView AChars) const = 0;
    // Encodes the characters into ABytes, writing at most AByteCapacity bytes; returns the
    // number of bytes the whole text needs.
    virtual qsizetype GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const = 0;
    // Number of UTF-16 units the bytes decode to.
    virtual qsizetype GetCharCount(QByteArrayView ABytes) const = 0;
    // Decodes the bytes into AChars, writing at most ACharCapacity units; returns the
    // number of units written.
    virtual qsizetype GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const = 0;
    // Windows code page number; 0 when the encoding has none.
    virtual int CodePage() const = 0;
    virtual QString EncodingName() const = 0;
    // A new instance of the same encoding; the caller owns it.
    virtual TEncoding* Clone() const = 0;
    virtual qsizetype GetMaxByteCount(qsizetype ACharCount) const = 0;
    virtual qsizetype GetMaxCharCount(qsizetype AByteCount) const = 0;
    // The byte-order mark written before a text; empty when the encoding has none.
    virtual QByteArray GetPreamble() const = 0;
    virtual bool IsSingleByte() const = 0;

    // Decodes a piece of a byte stream. Appends the characters to AChars and, when
    // AOffsets is given, the stream position of the first byte of each appended unit
    // (ABase is the position of ABytes[0]). Returns the number of bytes consumed: without
    // AFinal an incomplete sequence at the end is left for the next piece; with AFinal it
    // is decoded as far as possible (UTF-8: one U+FFFD; UTF-16/32: a partial unit is
    // consumed without giving a character).
    virtual qsizetype DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                                  QList<qint64>* AOffsets = nullptr, qint64 ABase = 0) const = 0;

    // Whole-text conversions.
    QByteArray Encode(QStringView AText) const;
    QString Decode(QByteArrayView ABytes) const;

    // The process-wide standard instances; never freed by their users.
    static TEncoding* ANSI();
    static TEncoding* Default() { return ANSI(); }
    static TEncoding* UTF8();
    static TEncoding* Unicode();          // UTF-16 little-endian
    static TEncoding* BigEndianUnicode(); // UTF-16 big-endian
    // True for the standard instances and the other process-wide instances registered
    // with RegisterStandardEncoding: their owner never frees them.
    static bool IsStandardEncoding(const TEncoding* AEncoding);
    static void RegisterStandardEncoding(const TEncoding* AEncoding);
    static void UnregisterStandardEncoding(const TEncoding* AEncoding);
};

// Windows-1252 through our own table, on every machine. The five bytes the code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the
// same number.
class TANSIEncoding : public TEncoding
{
public:
    qsizetype GetByteCount(QStringView AChars) const override;
    qsizetype GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const override;
    qsizetype GetCharCount(QByteArrayView ABytes) const override { return ABytes.size(); }
    qsizetype GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const override;
    int CodePage() const override { return 1252; }
    QString EncodingName() const override { return QStringLiteral("Windows-1252"); }
    TEncoding* Clone() const override { return new TANSIEncoding; }
    qsizetype GetMaxByteCount(qsizetype ACharCount) const override { return ACharCount + 1; }
    qsizetype GetMaxCharCount(qsizetype AByteCount) const override { return AByteCount; }
    QByteArray GetPreamble() const override { return QByteArray(); }
    bool IsSingleByte() const override { return true; }
    qsizetype DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                          QList<qint64>* AOffsets = nullptr, qint64 ABase = 0) const override;

    static char16_t ByteToChar(uint8_t AByte);
    // The byte of a character; -1 when Windows-1252 cannot hold it.
    static int CharToByte(char16_t AChar);
};

class TUTF8Encoding : public TEncoding
{
public:
    qsizetype GetByteCount(QStringView AChars) const override;
    qsizetype GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const override;
    qsizetype GetCharCount(QByteArrayView ABytes) const override;
    qsizetype GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const override;
    int CodePage() const override { return 65001; }
    QString EncodingName() const override { return QStringLiteral("UTF-8"); }
    TEncoding* Clone() const override { return new TUTF8Encoding; }
    qsizetype GetMaxByteCount(qsizetype ACharCount) const override { return (ACharCount + 1) * 3; }
    qsizetype GetMaxCharCount(qsizetype AByteCount) const override { return AByteCount + 1; }
    QByteArray GetPreamble() const override { return QByteArray("\xEF\xBB\xBF", 3); }
    bool IsSingleByte() const override { return false; }
    qsizetype DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                          QList<qint64>* AOffsets = nullptr, qint64 ABase = 0) const override;
};

// UTF-16 little-endian.
class TUnicodeEncoding : public TEncoding
{
public:
    qsizetype GetByteCount(QStringView AChars) const override { return AChars.size() * 2; }
    qsizetype GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const override;
    qsizetype GetCharCount(QByteArrayView ABytes) const override { return ABytes.size() / 2; }
    qsizetype GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const override;
    int CodePage() const override { return 1200; }
    QString EncodingName() const override { return QStringLiteral("UTF-16LE"); }
    TEncoding* Clone() const override { return new TUnicodeEncoding; }
    qsizetype GetMaxByteCount(qsizetype ACharCount) const override { return (ACharCount + 1) * 2; }
    qsizetype GetMaxCharCount(qsizetype AByteCount) const override
    {
        return AByteCount / 2 + AByteCount % 2 + 1;
    }
    QByteArray GetPreamble() const override { return QByteArray("\xFF\xFE", 2); }
    bool IsSingleByte() const override { return false; }
    qsizetype DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                          QList<qint64>* AOffsets = nullptr, qint64 ABase = 0) const override;

protected:
    virtual bool BigEndian() const { return false; }
};

// UTF-16 big-endian.
class TBigEndianUnicodeEncoding : public TUnicodeEncoding
{
public:
    QString EncodingName() const override { return QStringLiteral("UTF-16BE"); }
    int CodePage() const override { return 1201; }
    TEncoding* Clone() const override { return new TBigEndianUnicodeEncoding; }
    QByteArray GetPreamble() const override { return QByteArray("\xFE\xFF", 2); }

protected:
    bool BigEndian() const override { return true; }
};

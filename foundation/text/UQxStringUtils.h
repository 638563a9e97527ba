// Text functions, the UTF-32 encodings and the buffered text accessor.
//
// Texts are UTF-16 (QString); positions given to and returned by the functions here are
// 1-based.
#pragma once

#include "UQxEncoding.h"
#include "UQxExceptions.h"

#include <QFlags>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <utility>

QX_DECLARE_EXCEPTION(EQxStringAccessorError, EQxException)

// ---------------------------------------------------------------------------------------
// UTF-32

// UTF-32 little-endian: every code point one 32-bit unit.
class TQxUTF32Encoding : public TEncoding
{
public:
    // 4 bytes for each code point (a surrogate pair counts once).
    qsizetype GetByteCount(QStringView AChars) const override;
    qsizetype GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const override;
    // UTF-16 units of the whole 4-byte units.
    qsizetype GetCharCount(QByteArrayView ABytes) const override;
    qsizetype GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const override;
    int CodePage() const override { return 0; }
    QString EncodingName() const override { return QString(); }
    TEncoding* Clone() const override { return new TQxUTF32Encoding; }
    qsizetype GetMaxByteCount(qsizetype ACharCount) const override { return ACharCount * 4; }
    qsizetype GetMaxCharCount(qsizetype AByteCount) const override { return AByteCount / 4; }
    QByteArray GetPreamble() const override { return QByteArray("\xFF\xFE\x00\x00", 4); }
    bool IsSingleByte() const override { return false; }
    // Only whole 4-byte units carry characters; 1 to 3 trailing bytes are consumed at the
    // end of the stream without giving a character.
    qsizetype DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                          QList<qint64>* AOffsets = nullptr, qint64 ABase = 0) const override;

protected:
    virtual uint32_t ReadUnit(const uint8_t* AData) const;
    virtual void WriteUnit(uint32_t AValue, char* AOut) const;
};

// UTF-32 big-endian.
class TQxBigEndianUTF32Encoding : public TQxUTF32Encoding
{
public:
    TEncoding* Clone() const override { return new TQxBigEndianUTF32Encoding; }
    QByteArray GetPreamble() const override { return QByteArray("\x00\x00\xFE\xFF", 4); }

protected:
    uint32_t ReadUnit(const uint8_t* AData) const override;
    void WriteUnit(uint32_t AValue, char* AOut) const override;
};

class TQxEncodingHelper
{
public:
    TQxEncodingHelper() = delete;

    // Process-wide instances, created on first use (also from several threads at once)
    // and freed by FreeEncodings at shut-down.
    static TEncoding* UTF32();
    static TEncoding* BigEndianUTF32();
    static void FreeEncodings();

    static constexpr int MaxPreambleSize = 4;

    // True when ABuffer begins with APreamble (an empty preamble is always contained).
    static bool ContainsPreamble(QByteArrayView ABuffer, QByteArrayView APreamble);
    // With AEncoding given: its preamble length when the buffer begins with it, else 0.
    // Without: the encoding whose byte-order mark begins the buffer (UTF-8, UTF-32 LE,
    // UTF-32 BE, UTF-16 LE, UTF-16 BE in this order), else ANSI when AUseDefault, and its
    // preamble length.
    static int GetBufferEncoding(QByteArrayView ABuffer, TEncoding*& AEncoding, bool AUseDefault);
    // Appends "Automatisch" (no encoding) and the Unicode encodings with their instances.
    static void GetUnicodeEncodings(QList<std::pair<QString, TEncoding*>>& AList);
};

// ---------------------------------------------------------------------------------------
// Text accessor

enum TQxStringAccess
{
    saRead,
    saWrite,
    saCreate
};
using TQxStringBookmark = int64_t; // byte position in the stream

// Reads and writes text over a byte stream in one encoding, with a buffer of characters
// read ahead or written but not yet encoded. Bookmarks are byte positions. Used by one
// thread at a time.
class TQxStringAccessor
{
public:
    enum TBufferUsage
    {
        buNone,
        buRead,
        buWrite
    };

    // On an open stream. Without AEncoding the encoding is taken from the stream's byte-order
    // mark (ANSI when it has none or is empty); with AUsePreamble an empty stream gets
    // the encoding's byte-order mark first.
    TQxStringAccessor(QIODevice* AStream, bool AOwnsStream, TEncoding* AEncoding = nullptr,
                      bool AOwnsEncoding = false, bool AUsePreamble = true);
    // On a file (resolved against the program folder): saRead reads; saWrite reads and
    // appends to an existing file; saCreate writes a new file through a temporary file
    // beside it that replaces the old one at Close(). What was written can be read back
    // before; until the replacement the old file stays as it was.
    TQxStringAccessor(const QString& AFileName, TQxStringAccess AAccess, TEncoding* AEncoding = nullptr,
                      bool AOwnsEncoding = false, bool AUsePreamble = true);
    // An accessor destroyed without Close() commits what it has: pending text is written
    // out and a created file replaces the old one, with failures swallowed; call Close()
    // to have them raised. Only when an exception ends the accessor's scope is a created
    // file dropped, so that a failed save leaves the old file intact.
    virtual ~TQxStringAccessor();
    TQxStringAccessor(const TQxStringAccessor&) = delete;
    TQxStringAccessor& operator=(const TQxStringAccessor&) = delete;

    // Writes pending text, completes an owned file and releases the stream; failures
    // raise. The accessor cannot be used afterwards.
    void Close();

    // Empties the stream; writes the byte-order mark again when AUsePreamble.
    void Clear(bool AUsePreamble = true);
    bool Bof(bool AIgnoreBuffer = false);
    bool Eof(bool AIgnoreBuffer = false);
    void FlushWriteBuffer();
    void SeekToBeginning();
    void SeekToEnd();
    TQxStringBookmark GetBookmark();
    void GoToBookmark(TQxStringBookmark ABookmark);

    // Up to AChars characters (UTF-16 units); all remaining ones for AChars < 0.
    QString Read(int AChars);
    // Exactly AChars characters; fewer raise EQxStringAccessorError.
    QString ReadBuffer(int AChars);
    bool TryReadChar(QChar& AChar);
    // The characters up to the next CR, LF or CR LF, without the line ending.
    QString ReadLine();
    QString ReadUntilEnd();
    QString ReadAll();

    void Write(const QString& AString);
    void WriteLn(const QString& AString);

    QIODevice* Stream() const { return FStream; }
    TEncoding* Encoding() const { return FEncoding; }
    int PreambleSize() const { return FPreambleSize; }
    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int AValue) { FBufferSize = AValue < 1 ? 1 : AValue; }
    TBufferUsage BufferUsage() const { return FBufferUsage; }

private:
    void Init(QIODevice* AStream, bool AOwnsStream, TEncoding* AEncoding, bool AOwnsEncoding,
              bool AUsePreamble);
    QIODevice* CheckedStream() const;
    void SetBufferUsage(TBufferUsage AUsage);
    void FlushWrite(bool AKeepHighSurrogate);
    void ReadChars(int ACount, QString& AChars, QList<qint64>& AOffsets);
    QByteArray ReadBytes(qint64 ACount);
    void WriteBytes(const QByteArray& ABytes);
    void SeekStream(qint64 APosition);
    void ReleaseStream() noexcept;

    QIODevice* FStream = nullptr;
    bool FOwnsStream = false;
    TEncoding* FEncoding = nullptr;
    bool FOwnsEncoding = false;
    int FPreambleSize = 0;
    QString FBuffer;
    TBufferUsage FBufferUsage = buNone;
    int FBufferSize = 1024;
    qsizetype FBufferIndex = 0; // next unread character in FBuffer (0-based)
    QList<qint64> FOffsets;     // reading: stream position of each character of FBuffer
    QByteArray FPending;        // reading: bytes of a character not yet complete
    // Exceptions in flight at construction: more at destruction mean the accessor ends
    // by an exception.
    int FUncaughtExceptions = std::uncaught_exceptions();
};

// ---------------------------------------------------------------------------------------
// Text functions

enum TReplaceFlag
{
    rfReplaceAll = 0x1,
    rfIgnoreCase = 0x2
};
Q_DECLARE_FLAGS(TReplaceFlags, TReplaceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReplaceFlags)

enum TQxLevenshteinOption
{
    loCaseSensitive = 0x1,
    loUseDamerau = 0x2,
    loPercentResult = 0x4
};
Q_DECLARE_FLAGS(TQxLevenshteinOptions, TQxLevenshteinOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxLevenshteinOptions)

using UCS4String = QList<uint32_t>;

class QxStringUtils
{
public:
    QxStringUtils() = delete;

    // High surrogates directly followed by a low surrogate.
    static int SurrogatePairCount(const QString& S);
    // Number of code points.
    static int UTF16Length(const QString& S);
    // Exactly ACharCount units, zero units included.
    static QString PCharToString(const QChar* ASource, int ACharCount);
    // Copies the units and a terminating zero unit (ADest holds length + 1 units);
    // returns the length of S.
    static int StringToWideCharArray(const QString& S, QChar* ADest);
    // Code points with surrogate pairs joined, followed by a terminating zero element.
    static UCS4String StringToUTF32(const QString& S);
    // Every element: below 0x10000 one unit, else a surrogate pair (values beyond
    // U+10FFFF give U+FFFD).
    static QString UTF32ToString(const UCS4String& AValue);

    // The text from the current position to the end; without AEncoding it is taken from
    // the byte-order mark (ANSI without one). A byte-order mark is skipped.
    static QString LoadString(QIODevice* ASource, TEncoding* AEncoding = nullptr);
    static QString LoadString(const QString& AFileName, TEncoding* AEncoding = nullptr);
    // Writes the encoding's byte-order mark (ANSI when AEncoding is none) and the text.
    static void SaveString(const QString& AString, QIODevice* ADestination, TEncoding* AEncoding = nullptr);
    // Replaces the file through a temporary file; a failed save leaves the old file.
    static void SaveString(const QString& AString, const QString& AFileName, TEncoding* AEncoding = nullptr);

    // Removes ACount characters at the 1-based AIndex from AValue and returns them.
    static QString Extract(QString& AValue, int AIndex, int ACount);
    static QString Extract(QString& AValue, int ACount);
    // The text before the first ASeparator (all of it when missing); it and the separator
    // are removed from AValue.
    static QString Extract(QString& AValue, const QString& ASeparator);

    // "*" any run of characters, "?" one character; without ACaseSensitive the case of
    // ASCII letters is ignored. A trailing "*" also matches an empty rest.
    static bool MatchWildCardMask(const QString& AText, const QString& AMask, bool ACaseSensitive);
    // Replaces head*tail (split at the first "*", the shortest run between) by
    // ANewPattern; without "*" a plain replacement.
    static QString WildCardReplace(const QString& AText, const QString& AOldPattern,
                                   const QString& ANewPattern, TReplaceFlags AFlags);

    // 1-based position of the first numeric character (Unicode number categories); 0
    // when none.
    static int PosOfFirstNumber(const QString& AText);
    static int PosOfFirstNonNumber(const QString& AText);
    // Orders names by the value of their first number when the texts before it are
    // equal. Not a strict weak ordering for every input: sort with a stable list sort,
    // never std::sort.
    static int NaturalCompareText(const QString& AText1, const QString& AText2);
    // AText when it has at most AMaxLength units; otherwise its first AMaxLength units (one
    // less where a surrogate pair would be cut) followed by "…". For quoting outside text
    // in messages and records that must stay small.
    static QString Excerpt(const QString& AText, qsizetype AMaxLength);
    // Index of the first entry that AText begins with (case ignored); -1 when none.
    static int IndexTextStart(const QString& AText, const QStringList& AList);
    // Edit distance; with loUseDamerau adjacent transpositions count as one edit (optimal
    // string alignment); with loPercentResult the distance in percent of the longer text.
    static int LevenshteinDistance(const QString& AValue1, const QString& AValue2,
                                   TQxLevenshteinOptions AOptions = {});

    // Ordinal comparison ignoring the case of the ASCII letters only.
    static int CompareText(QStringView AText1, QStringView AText2);
    static bool SameText(QStringView AText1, QStringView AText2) { return CompareText(AText1, AText2) == 0; }
};

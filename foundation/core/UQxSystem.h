// Binary data values, bit and byte helpers, hexadecimal text of bytes and streams, and a
// few helpers around the operating system.
#pragma once

#include "UQxExceptions.h"
#include "UQxVersionUtils.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

class QIODevice;
class QIcon;
class QPixmap;
class QWidget;

// A number of bits.
using TQxBitSize = int32_t;

enum TQxCombineType
{
    ctXOR
};

// Raised by the JSON-RPC client for an error reported by the peer.
QX_DECLARE_EXCEPTION(EQxRemoteException, EQxException)

// Implemented by components that offer a list of values for one of their properties.
class IQxCustomPropertyValueList
{
public:
    virtual ~IQxCustomPropertyValueList() = default;
    virtual void GetValueList(const QString& APropName, QStringList& AList) = 0;
};

// A byte array value in which keys, digests and signatures travel. Its text is
// hexadecimal: two upper-case digits per byte.
class TQxBinaryData
{
public:
    TQxBinaryData() = default;
    // ASize zero bytes.
    explicit TQxBinaryData(int ASize);
    TQxBinaryData(const QByteArray& AValue);
    // From hexadecimal text, always sized by the text; raises EConvertError on a text
    // that is not hexadecimal.
    TQxBinaryData(const QString& AValue);
    // Zero bytes for ABits bits, rounded up to whole bytes.
    static TQxBinaryData CreateBits(TQxBitSize ABits);

    // Growing fills with zero bytes, shrinking keeps the first bytes.
    int Size() const { return int(FData.size()); }
    void SetSize(int AValue);
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(FData.data()); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(FData.constData()); }
    QByteArray AsBytes() const { return FData; }
    // Hexadecimal text. Writing removes blanks and CR LF pairs; the size follows the text
    // when AutoStringSize is set or the value is empty, else the text is aligned to the
    // right end (missing leading digits are zeros, surplus digits at the end are
    // ignored). Raises EConvertError on digits that are not hexadecimal.
    QString AsString() const;
    void SetAsString(const QString& AValue) { SetHexText(AValue, false); }
    operator QString() const { return AsString(); }
    bool AutoStringSize() const { return FAutoStringSize; }
    void SetAutoStringSize(bool AValue) { FAutoStringSize = AValue; }

    // Elements in the machine's little-endian order; an index outside the value raises
    // ERangeError.
    uint8_t Bytes(int AIndex) const;
    void SetBytes(int AIndex, uint8_t AValue);
    uint32_t DWords(int AIndex) const;
    void SetDWords(int AIndex, uint32_t AValue);
    uint64_t QWords(int AIndex) const;
    void SetQWords(int AIndex, uint64_t AValue);

    // All bytes 0, size kept.
    void Clear();
    // Bytes AFrom to ATo 0; ATo is cut to the last byte.
    void Clear(int AFrom, int ATo);
    void Assign(const TQxBinaryData& ASource) { FData = ASource.FData; }
    void Assign(const QByteArray& ASource) { FData = ASource; }
    // Adds or subtracts 1, the value read as one big-endian number, wrapping around.
    void Increment();
    void Decrement();
    // XOR of the first min(Size, other size) bytes; the size stays.
    void Combine(TQxCombineType AType, const TQxBinaryData& AValue);
    void Combine(TQxCombineType AType, const QString& AValue) { Combine(AType, TQxBinaryData(AValue)); }

    int BitCount() const { return 8 * Size(); }
    int ByteCount() const { return Size(); }
    int WordCount() const { return Size() / 2; }
    int DWordCount() const { return Size() / 4; }
    int QWordCount() const { return Size() / 8; }
    int IntegerCount() const { return Size() / 4; }
    int Int64Count() const { return Size() / 8; }

    // Address of byte AOffset; an offset outside the value raises ERangeError.
    uint8_t* OffsetData(int AOffset);
    // SetAsString without an exception (the value may then be partly changed).
    bool TryToSet(const QString& AValue);
    // True when no byte is non-zero (also for the empty value).
    bool IsZero() const;
    // AStrict: equal sizes and bytes. Otherwise leading zero bytes are ignored, so
    // 00 00 12 34 equals 12 34 and an all-zero value equals the empty one.
    bool IsEqual(const TQxBinaryData& AValue, bool AStrict) const;
    bool IsEqual(const QString& AValue) const { return IsEqual(TQxBinaryData(AValue), false); }
    // Copies all bytes to the caller's memory (Size bytes).
    void CopyToBuffer(void* ABuffer) const;

    friend bool operator==(const TQxBinaryData& A, const TQxBinaryData& B) { return A.IsEqual(B, true); }
    friend bool operator!=(const TQxBinaryData& A, const TQxBinaryData& B) { return !A.IsEqual(B, true); }
    friend bool operator==(const TQxBinaryData& A, const QString& B) { return A.IsEqual(B); }
    friend bool operator!=(const TQxBinaryData& A, const QString& B) { return !A.IsEqual(B); }
    friend bool operator==(const TQxBinaryData& A, const char* B)
    {
        return A.IsEqual(QString::fromLatin1(B));
    }
    friend bool operator!=(const TQxBinaryData& A, const char* B)
    {
        return !A.IsEqual(QString::fromLatin1(B));
    }
    friend TQxBinaryData operator^(const TQxBinaryData& A, const TQxBinaryData& B)
    {
        TQxBinaryData result(A);
        result.Combine(ctXOR, B);
        return result;
    }
    friend TQxBinaryData operator^(const TQxBinaryData& A, const QString& B) { return A ^ TQxBinaryData(B); }

private:
    void SetHexText(const QString& AValue, bool AResize);
    void CheckIndex(int AIndex, int ACount) const;

    QByteArray FData;
    bool FAutoStringSize = false;
};

// Static helpers.
class QxSystem
{
public:
    // The operating system's (kernel's) major and minor version as Main.Sub.0.0.
    static TQxVersion OSVersion();
    static void CallDebugger() {}
    // Waits AMilliseconds while processing events; ends early only when the application
    // is shutting down.
    static void Delay(uint32_t AMilliseconds);
    // Frees every object attached to an entry, then clears the list.
    template <class T> static void ClearWithObjects(QList<QPair<QString, T*>>& AStrings)
    {
        for (auto& entry : AStrings) {
            try {
                delete entry.second;
            } catch (...) {
                // An object that fails to go away does not stop the others.
            }
            entry.second = nullptr;
        }
        AStrings.clear();
    }
    // Enables or disables every child widget of ARoot; with ARecursive a child's own
    // children first.
    static void EnableChilds(QWidget* ARoot, bool AEnabled, bool ARecursive);

    // Value of a hexadecimal digit of either case, -1 for any other character.
    static int HexDigitValue(QChar AChar);

    // Binary digits from bit 31 down; at least ADigits digits (IntToBin(0, 0) is empty).
    static QString IntToBin(uint32_t AValue, int ADigits);
    // Raises EConvertError on a character other than 0 and 1; keeps the low 32 bits.
    static uint32_t BinToInt(const QString& AValue);
    // Rounds halves away from zero; a result outside 32 bits raises ERangeError.
    static int32_t Round(double AValue);
    static bool IsValueIn(int AValue, const QList<int>& AValues) { return AValues.contains(AValue); }
    static int BitSizeToByteSize(int ABits);
    static uint32_t BitWidthMask(TQxBitSize AWidth);
    static uint64_t BitWidthMask64(TQxBitSize AWidth);
    // Each of the four low nibbles doubled into a byte: 0x1234 gives 0x11223344.
    static uint64_t DuplicateEachNibble(uint32_t AValue);
    static uint16_t SwitchEndian16(uint16_t AValue);
    static uint32_t SwitchEndian32(uint32_t AValue);
    static uint64_t SwitchEndian64(uint64_t AValue);
    // Rotation by the count within the width of the value.
    static uint8_t LeftRotate(uint8_t AValue, uint8_t ACount);
    static uint16_t LeftRotate(uint16_t AValue, uint16_t ACount);
    static uint32_t LeftRotate(uint32_t AValue, uint32_t ACount);
    static uint64_t LeftRotate(uint64_t AValue, uint64_t ACount);
    static uint8_t RightRotate(uint8_t AValue, uint8_t ACount);
    static uint16_t RightRotate(uint16_t AValue, uint16_t ACount);
    static uint32_t RightRotate(uint32_t AValue, uint32_t ACount);
    static uint64_t RightRotate(uint64_t AValue, uint64_t ACount);
    // Shannon entropy of the byte distribution in bits per byte; 0 for empty data.
    static double BitEntropy(const QByteArray& AData);
    static QByteArray AsBytes(uint8_t AValue) { return QByteArray(1, char(AValue)); }
    static QByteArray AsBytes(const QList<uint8_t>& AValues);
    static QByteArray ConcatBytes(const QList<QByteArray>& AValues);
    static void AppendBytes(QByteArray& ADest, const QByteArray& ASource) { ADest.append(ASource); }

    // The program's resources are Qt resources named ":/<type>/<name>". Loads the icon
    // from the named resource into AIcon (nothing when AIcon is null); a missing
    // resource gives an empty icon.
    static void LoadIconFromResource(QIcon* AIcon, const QString& AResName, const QString& AResType);
    // The program icon (resource ":/ICON/MAINICON") at ASize x ASize pixels; a null
    // pixmap when the program carries none.
    static QPixmap GetMainIconHandle(int ASize);
    // File name of the module mapped at AInstance in this process; empty when unknown.
    static QString GetMappedName(const void* AInstance);

    // Two upper-case digits per byte; ADivider after every ADividerStep bytes (also after
    // the last when the count is a multiple); ADividerStep <= 0 writes none.
    static QString BytesToHex(const QByteArray& AData, const QString& ADivider = QString(),
                              int ADividerStep = 0);
    // Blanks and CR LF pairs are removed; two digits per byte, a trailing odd digit is
    // ignored; raises EConvertError on a pair that is not hexadecimal.
    static QByteArray HexToBytes(const QString& AValue);
    // The stream's bytes as BytesToHex, read in chunks of 4096 bytes. ACount < 0: from
    // position 0 to the end; otherwise ACount bytes from the current position (a shorter
    // stream raises EReadError).
    static QString StreamToHex(QIODevice* ASource, qint64 ACount, const QString& ADivider = QString(),
                               int ADividerStep = 0);
    // HexToBytes, written at the stream's position (EWriteError when not all is written).
    static void HexToStream(const QString& ASource, QIODevice* ADestination);
    static bool ValidateEMail(const QString& AAddress);
};

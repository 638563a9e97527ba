/*
 * Holds the behaviour shared by all ciphers: key and key-size handling, lazy key scheduling, the
 * enciphering entry points, and lookup by name in the global cipher registry. Encipher and
 * Decipher mark the cipher's state for the length of the call, bring the key schedule up to date
 * through PrepareToCipher, and then hand the streams to the subclass. The text-file helpers add
 * text encoding and an in-memory buffer around these calls. Two local RAII helpers reset the state
 * bit and free an owned encoding even when an exception propagates.
 */
#include "UQxCipher.h"

#include "UQxDirectoryUtils.h"
#include "UQxEncoding.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"

#include <QBuffer>
#include <QFile>

namespace {

// Adds AState to the cipher's state for the lifetime of the object.
class TStateScope
{
public:
    TStateScope(TQxCipherState& AStates, TQxCipherStates AState) : FStates(AStates), FState(AState)
    {
        FStates.Include(FState);
    }
    // Clearing in the destructor means the state bit is removed even when the stream operation
    // throws.
    ~TStateScope() { FStates.Exclude(FState); }
    TStateScope(const TStateScope&) = delete;
    TStateScope& operator=(const TStateScope&) = delete;

private:
    TQxCipherState& FStates;
    TQxCipherStates FState;
};

// Frees an encoding the caller handed over, unless it is a process-wide instance.
class TOwnedEncoding
{
public:
    TOwnedEncoding(TEncoding* AEncoding, bool AOwns) : FEncoding(AEncoding), FOwns(AOwns) {}
    ~TOwnedEncoding()
    {
        // A standard encoding is never deleted, even when the caller passed ownership.
        if (FOwns && FEncoding && !TEncoding::IsStandardEncoding(FEncoding))
            delete FEncoding;
    }
    TOwnedEncoding(const TOwnedEncoding&) = delete;
    TOwnedEncoding& operator=(const TOwnedEncoding&) = delete;
    const TEncoding* Get() const { return FEncoding ? FEncoding : TEncoding::Default(); }

private:
    TEncoding* FEncoding;
    bool FOwns;
};

} // namespace

TQxCipher::TQxCipher(QObject* AOwner) : QObject(AOwner) {}

TQxCipher::~TQxCipher() = default;

TQxCipherClass TQxCipher::StaticClass()
{
    // The function-local static gives every caller the same class reference. Its Create returns
    // null, because TQxCipher is abstract.
    static const TQxCipherClassOf<TQxCipher> info;
    return &info;
}

void TQxCipher::InitializeFields()
{
    // This must run from the concrete constructor. GetDefaultKeySize is virtual, so it cannot
    // reach the subclass during the base constructor.
    SetKeySize(GetDefaultKeySize());
}

void TQxCipher::RaiseError(const QString& AMsg) const
{
    // ClassName is virtual, so the exception names the most derived cipher class.
    throw EQxCipherError(AMsg, QString::fromLatin1(ClassName()));
}

QString TQxCipher::TrivialName()
{
    return SQxUnknownCipher();
}

void TQxCipher::SetKey(const TQxBinaryData& AKey)
{
    // The auto-size flag is read before the assignment and set again after it, so it stays the
    // cipher's own, whatever AKey carries.
    const bool autoSize = FKey.AutoStringSize();
    FKey = AKey;
    FKey.SetAutoStringSize(autoSize);
}

void TQxCipher::SetKey(const QString& AHexText)
{
    // The key schedule is not dropped here. ScheduleKey compares Key with the last scheduled key
    // and expands it again when they differ.
    FKey.SetAsString(AHexText);
}

void TQxCipher::SetKeySize(TQxBitSize AValue)
{
    // The check comes first: an unusable size throws and leaves the key, its size and the schedule
    // unchanged.
    CheckKeySize(AValue);
    FKeySize = AValue;
    FKey = TQxBinaryData::CreateBits(AValue);
    FKey.SetAutoStringSize(HasVariableKeySize());
    // Clearing the flag forces a new schedule even if the new zero key equals the scheduled one.
    FKeyScheduled = false;
}

void TQxCipher::CheckKeySize(TQxBitSize AValue) const
{
    if (!IsKeySizeUsable(AValue))
        RaiseError(Format(SQxInvalidKeyLength(), AValue));
}

void TQxCipher::CheckKeySize() const
{
    const TQxBitSize bits = FKey.BitCount();
    // Zero is tested separately because a cipher with a variable key size would otherwise accept
    // an empty key.
    if (bits == 0 || !IsKeySizeUsable(bits))
        RaiseError(Format(SQxInvalidKeyLength(), bits));
}

bool TQxCipher::IsKeySizeUsable(TQxBitSize AValue) const
{
    // With a default of 128, only 128 passes. With a default of 0 (variable size), every value
    // passes.
    return HasVariableKeySize() || AValue == GetDefaultKeySize();
}

void TQxCipher::GetSupportedKeySizes(QStringList& AList) const
{
    AList.append(QString::number(GetDefaultKeySize()));
}

void TQxCipher::GetValueList(const QString& APropName, QStringList& AList)
{
    if (QxStringUtils::SameText(APropName, u"KeySize"))
        GetSupportedKeySizes(AList);
}

bool TQxCipher::ScheduleKey()
{
    // If CheckKeySize or ExpandKey throws, the recorded key and flag keep their previous values,
    // so the next call tries again.
    if (FKeyScheduled && FKey.IsEqual(FScheduledKey, true))
        return false;
    CheckKeySize();
    ExpandKey();
    FScheduledKey = FKey;
    FKeyScheduled = true;
    return true;
}

void TQxCipher::PrepareToCipher()
{
    ScheduleKey();
}

void TQxCipher::Encipher(QIODevice* ASource, QIODevice* ADest, int64_t ACount)
{
    TStateScope scope(FState, csEncipher);
    PrepareToCipher();
    EncipherStream(ASource, ADest, ACount);
}

void TQxCipher::Decipher(QIODevice* ASource, QIODevice* ADest, int64_t ACount)
{
    TStateScope scope(FState, csDecipher);
    PrepareToCipher();
    DecipherStream(ASource, ADest, ACount);
}

void TQxCipher::EncipherTextFile(const QString& AFileName, const QString& AText, TEncoding* AEncoding,
                                 bool AOwnsEncoding)
{
    const TOwnedEncoding encoding(AEncoding, AOwnsEncoding);
    QByteArray bytes = encoding.Get()->Encode(AText);
    // The buffer reads `bytes`, which is declared before it and so outlives it. The count -1
    // enciphers the whole buffer from position 0.
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    TQxReplacingFile::Write(QxDirectoryUtils::RelativeToAbsFile(AFileName),
                            [&](QIODevice& AFile) { Encipher(&source, &AFile, -1); });
}

QString TQxCipher::DecipherTextFile(const QString& AFileName, TEncoding* AEncoding, bool AOwnsEncoding)
{
    const TOwnedEncoding encoding(AEncoding, AOwnsEncoding);
    QFile file(QxDirectoryUtils::RelativeToAbsFile(AFileName));
    QxOpenFile(file, QIODevice::ReadOnly);
    QByteArray bytes;
    QBuffer dest(&bytes);
    dest.open(QIODevice::WriteOnly);
    // The whole file is deciphered into memory before any decoding happens.
    Decipher(&file, &dest, -1);
    return encoding.Get()->Decode(bytes);
}

TQxCipherClass TQxCipherPool::FindByName(const QString& AName) const
{
    // A linear search that returns the first match in registration order. An empty pool yields
    // null.
    for (TQxCipherClass cls : *this) {
        if (QxStringUtils::SameText(cls->TrivialName(), AName))
            return cls;
    }
    return nullptr;
}

TQxCipherPool& CipherPool()
{
    // Constructed on the first call and shared by every caller.
    static TQxCipherPool pool;
    return pool;
}

// The frame for symmetric ciphers: the abstract cipher with its key, key size, key
// schedule and stream operations, and the registry of cipher classes.
#pragma once

#include "UQxExceptions.h"
#include "UQxGenerics.h"
#include "UQxSecurityUtils.h"
#include "UQxSystem.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <type_traits>

class QIODevice;
class TEncoding;

QX_DECLARE_EXCEPTION(EQxCipherError, EQxException)

enum TQxCipherStates : int
{
    csEncipher,
    csDecipher,
    csProduceKeystream,
    csGenerateMAC
};

// A set of TQxCipherStates.
class TQxCipherState
{
public:
    TQxCipherState() = default;
    bool Contains(TQxCipherStates AState) const { return (FBits & Bit(AState)) != 0; }
    void Include(TQxCipherStates AState) { FBits |= Bit(AState); }
    void Exclude(TQxCipherStates AState) { FBits &= ~Bit(AState); }
    bool IsEmpty() const { return FBits == 0; }
    bool operator==(const TQxCipherState&) const = default;

private:
    static unsigned Bit(TQxCipherStates AState) { return 1u << unsigned(AState); }
    unsigned FBits = 0;
};

class TQxCipher;

// Class reference of a cipher class: its class-level operations and its virtual
// constructor.
class TQxCipherClassInfo
{
public:
    virtual ~TQxCipherClassInfo() = default;
    virtual const char* ClassName() const = 0;
    // A new instance without owner; null for an abstract class.
    virtual std::unique_ptr<TQxCipher> Create() const = 0;
    virtual QString TrivialName() const = 0;
    virtual TQxSecurityState SecurityState() const = 0;
};
using TQxCipherClass = const TQxCipherClassInfo*;

template <class T> class TQxCipherClassOf final : public TQxCipherClassInfo
{
public:
    const char* ClassName() const override { return T::StaticClassName(); }
    std::unique_ptr<TQxCipher> Create() const override
    {
        if constexpr (std::is_abstract_v<T>)
            return nullptr;
        else
            return std::make_unique<T>();
    }
    QString TrivialName() const override { return T::TrivialName(); }
    TQxSecurityState SecurityState() const override { return T::SecurityState(); }
};

// Declares the class name and class reference of a cipher class. The class-level
// operations TrivialName and SecurityState are static members.
// clang-format off
#define QX_CIPHER_CLASS(AName)                                                                      \
public:                                                                                             \
    static const char* StaticClassName() { return #AName; }                                         \
    static TQxCipherClass StaticClass()                                                             \
    {                                                                                               \
        static const TQxCipherClassOf<AName> info;                                                  \
        return &info;                                                                               \
    }                                                                                               \
    TQxCipherClass ClassType() const override { return StaticClass(); }                             \
    const char* ClassName() const override { return #AName; }                                       \
                                                                                                    \
private:
// clang-format on

// The abstract cipher. A concrete cipher supplies its default key size (0 for a variable
// key size), builds its key schedule in ExpandKey and implements the two stream
// operations; it calls InitializeFields at the end of its constructor.
class TQxCipher : public QObject, public IQxCustomPropertyValueList
{
public:
    explicit TQxCipher(QObject* AOwner = nullptr);
    ~TQxCipher() override;

    static const char* StaticClassName() { return "TQxCipher"; }
    static TQxCipherClass StaticClass();
    virtual TQxCipherClass ClassType() const { return StaticClass(); }
    virtual const char* ClassName() const { return "TQxCipher"; }

    // What the cipher is doing right now.
    TQxCipherState State() const { return FState; }

    // The key. Hexadecimal text assigned to it keeps the key size of a cipher with a fixed
    // key size and resizes the key of a cipher with a variable key size.
    const TQxBinaryData& Key() const { return FKey; }
    void SetKey(const TQxBinaryData& AKey);
    void SetKey(const QString& AHexText);

    // Key size in bits. Setting it checks it, makes a zero key of that size and drops
    // the key schedule.
    TQxBitSize KeySize() const { return FKeySize; }
    virtual void SetKeySize(TQxBitSize AValue);

    // Raises EQxCipherError "%d ist keine gültige Schlüssellänge." unless the size is
    // usable; without argument for the bit count of Key, where 0 bits are never usable.
    void CheckKeySize(TQxBitSize AValue) const;
    void CheckKeySize() const;
    bool HasVariableKeySize() const { return GetDefaultKeySize() == 0; }

    virtual TQxBitSize GetDefaultKeySize() const = 0;
    virtual bool IsKeySizeUsable(TQxBitSize AValue) const;
    virtual void GetSupportedKeySizes(QStringList& AList) const;
    // "KeySize" (ASCII case ignored) lists the supported key sizes.
    void GetValueList(const QString& APropName, QStringList& AList) override;

    // ACount bytes from ASource (ACount < 0: the whole stream from position 0) enciphered
    // or deciphered into ADest, after the key schedule is brought up to date.
    void Encipher(QIODevice* ASource, QIODevice* ADest, int64_t ACount);
    void Decipher(QIODevice* ASource, QIODevice* ADest, int64_t ACount);
    // Writes the enciphered bytes of the text in AEncoding (ANSI when null) to the file
    // (a relative name is resolved against the program folder); AEncoding is freed
    // afterwards when AOwnsEncoding is set.
    void EncipherTextFile(const QString& AFileName, const QString& AText, TEncoding* AEncoding,
                          bool AOwnsEncoding);
    // Deciphers the whole file and decodes the result in AEncoding (ANSI when null).
    QString DecipherTextFile(const QString& AFileName, TEncoding* AEncoding, bool AOwnsEncoding);

    // Makes the key schedule for Key unless it exists for an equal key already; true
    // when a schedule was made.
    virtual bool ScheduleKey();

    static QString TrivialName();
    static TQxSecurityState SecurityState() { return ssUnknown; }

protected:
    // Sets the default key size; called by every concrete class at the end of its
    // constructor.
    void InitializeFields();
    // Builds the key schedule from Key.
    virtual void ExpandKey() {}
    virtual void EncipherStream(QIODevice* ASource, QIODevice* ADest, int64_t ACount) = 0;
    virtual void DecipherStream(QIODevice* ASource, QIODevice* ADest, int64_t ACount) = 0;
    virtual void PrepareToCipher();
    [[noreturn]] void RaiseError(const QString& AMsg) const;

private:
    TQxBinaryData FScheduledKey;
    TQxCipherState FState;
    TQxBinaryData FKey;
    TQxBitSize FKeySize = 0;
    bool FKeyScheduled = false;
};

// The registry of cipher classes; the program has no concrete cipher, so it stays empty.
class TQxCipherPool : public TQxClassPool<TQxCipherClass>
{
public:
    // The first registered class whose TrivialName equals AName (ASCII case ignored);
    // null when there is none.
    TQxCipherClass FindByName(const QString& AName) const;
};

TQxCipherPool& CipherPool();

// A cipher for tests of the cipher framework and its file writer.
#pragma once

#include "UQxCipher.h"

#include <QByteArray>
#include <QIODevice>

// A toy cipher for the frame: XOR with the repeated key. It counts its key schedules and
// records the state it sees while working.
class TXorCipher : public TQxCipher
{
    QX_CIPHER_CLASS(TXorCipher)

public:
    explicit TXorCipher(TQxBitSize ADefaultKeySize = 128) : FDefaultKeySize(ADefaultKeySize)
    {
        InitializeFields();
    }
    TQxBitSize GetDefaultKeySize() const override { return FDefaultKeySize; }
    static QString TrivialName() { return QStringLiteral("Xor"); }
    static TQxSecurityState SecurityState() { return ssBroken; }

    int Expansions = 0;
    TQxCipherState SeenState;

protected:
    void ExpandKey() override { ++Expansions; }
    void EncipherStream(QIODevice* ASource, QIODevice* ADest, int64_t ACount) override
    {
        SeenState = State();
        if (ACount < 0) {
            ASource->seek(0);
            ACount = ASource->size();
        }
        QByteArray bytes = ASource->read(ACount);
        const QByteArray key = Key().AsBytes();
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(bytes[i] ^ key[i % key.size()]);
        ADest->write(bytes);
    }
    void DecipherStream(QIODevice* ASource, QIODevice* ADest, int64_t ACount) override
    {
        EncipherStream(ASource, ADest, ACount);
        SeenState = State();
    }

private:
    TQxBitSize FDefaultKeySize;
};

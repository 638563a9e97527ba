// Format: text formatting with the run time's format syntax, used by every message of the
// program: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// d (signed integer), u (unsigned integer), x (hexadecimal, upper case), e, f, g, n, m
// (floating point), p (pointer), s (text) and "%%" for a percent sign. Width and precision
// may be "*" (taken from the next argument). Numbers are shown in the user's locale
// without group separators (n adds them); a type that does not fit its argument, or a
// missing argument, raises EConvertError.
#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <type_traits>

class TFormatArg
{
public:
    enum class Kind { Int, UInt, Float, Text, Pointer };

    TFormatArg(int AValue) : FKind(Kind::Int), FInt(AValue) {}
    TFormatArg(long AValue) : FKind(Kind::Int), FInt(AValue) {}
    TFormatArg(long long AValue) : FKind(Kind::Int), FInt(AValue) {}
    TFormatArg(unsigned AValue) : FKind(Kind::UInt), FUInt(AValue) {}
    TFormatArg(unsigned long AValue) : FKind(Kind::UInt), FUInt(AValue) {}
    TFormatArg(unsigned long long AValue) : FKind(Kind::UInt), FUInt(AValue) {}
    TFormatArg(short AValue) : FKind(Kind::Int), FInt(AValue) {}
    TFormatArg(unsigned short AValue) : FKind(Kind::UInt), FUInt(AValue) {}
    TFormatArg(signed char AValue) : FKind(Kind::Int), FInt(AValue) {}
    TFormatArg(unsigned char AValue) : FKind(Kind::UInt), FUInt(AValue) {}
    TFormatArg(double AValue) : FKind(Kind::Float), FFloat(AValue) {}
    TFormatArg(float AValue) : FKind(Kind::Float), FFloat(AValue) {}
    TFormatArg(long double AValue) : FKind(Kind::Float), FFloat(AValue) {}
    TFormatArg(const QString& AValue) : FKind(Kind::Text), FText(AValue) {}
    TFormatArg(const char* AValue) : FKind(Kind::Text), FText(QString::fromUtf8(AValue)) {}
    TFormatArg(QChar AValue) : FKind(Kind::Text), FText(AValue) {}
    TFormatArg(const void* AValue) : FKind(Kind::Pointer), FUInt(reinterpret_cast<std::uintptr_t>(AValue)) {}
    TFormatArg(bool) = delete;
    TFormatArg(char) = delete; // ambiguous: text or number; pass QChar or an integer

    Kind GetKind() const { return FKind; }
    long long AsInt() const { return FInt; }
    unsigned long long AsUInt() const { return FUInt; }
    long double AsFloat() const { return FFloat; }
    const QString& AsText() const { return FText; }

private:
    Kind FKind;
    long long FInt = 0;
    unsigned long long FUInt = 0;
    long double FFloat = 0;
    QString FText;
};

QString FormatList(const QString& AFormat, std::initializer_list<TFormatArg> AArgs);

template <class... TArgs>
QString Format(const QString& AFormat, const TArgs&... AArgs)
{
    return FormatList(AFormat, {TFormatArg(AArgs)...});
}

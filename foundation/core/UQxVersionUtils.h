// Version numbers of four parts and the program's own version information.
#pragma once

#include <QString>

#include <cstdint>

// Selects a part of a version and, in comparisons and text output, a depth.
enum TQxVersionContent
{
    vcMain,
    vcSub,
    vcRelease,
    vcBuilt
};

struct TQxVersion
{
    int32_t Main = 0;
    int32_t Sub = 0;
    int32_t Release = 0;
    int32_t Built = 0;

    TQxVersion() = default;
    // Parses the text as SetAsString does (implicit: a text converts to a version);
    // raises EConvertError on an invalid text.
    TQxVersion(const QString& AVersion);
    TQxVersion(const char* AVersion) : TQxVersion(QString::fromUtf8(AVersion)) {}
    // From the packed forms: four nibbles (16 bits) or four bytes (32 bits), main first.
    explicit TQxVersion(uint16_t AVersion) { SetAsWord(AVersion); }
    explicit TQxVersion(uint32_t AVersion) { SetAsCardinal(AVersion); }
    TQxVersion(int32_t AMain, int32_t ASub, int32_t ARelease, int32_t ABuilt)
        : Main(AMain), Sub(ASub), Release(ARelease), Built(ABuilt)
    {
    }

    static TQxVersion Create(const QString& AVersion) { return TQxVersion(AVersion); }
    static TQxVersion Create(uint16_t AVersion) { return TQxVersion(AVersion); }
    static TQxVersion Create(uint32_t AVersion) { return TQxVersion(AVersion); }
    static TQxVersion Create(int32_t AMain, int32_t ASub, int32_t ARelease, int32_t ABuilt)
    {
        return TQxVersion(AMain, ASub, ARelease, ABuilt);
    }

    void Clear() { Main = Sub = Release = Built = 0; }
    // One part; a selector outside the four reads 0 and writes nothing.
    int32_t GetContent(int AContent) const;
    void SetContent(int AContent, int32_t AValue);
    void SetAsWord(uint16_t AValue);
    void SetAsCardinal(uint32_t AValue);

    // One to four decimal numbers separated by points; missing parts are 0, the empty
    // text and a trailing point are accepted, a fifth part is ignored. False on an
    // invalid part (the parts before it keep their values). Never raises.
    bool FromString(const QString& AVersion);
    // FromString, raising EConvertError with ""%s" ist keine gültige Version." on failure.
    void SetAsString(const QString& AVersion);
    // At least main and sub number, extended to the last non-zero part.
    QString AsString() const { return ToString(vcSub, true); }
    // The parts from Main down to AContent; with ADynamicDepth extended to the last
    // non-zero part after it.
    QString ToString(TQxVersionContent AContent, bool ADynamicDepth) const;
    // Text by a mask: runs of M, S, R, B (either case) are the parts padded with zeros to
    // the run's length, quoted sections are copied, everything else is copied.
    QString Format(const QString& AFormat) const;

    // -1, 0 or 1 from the parts Main down to ADepth.
    int Compare(const TQxVersion& AVersion, TQxVersionContent ADepth = vcBuilt) const;
    bool Equals(const TQxVersion& AVersion, TQxVersionContent ADepth = vcBuilt) const
    {
        return Compare(AVersion, ADepth) == 0;
    }
    bool IsInRange(const TQxVersion& AMin, const TQxVersion& AMax) const
    {
        return Compare(AMin) >= 0 && Compare(AMax) <= 0;
    }

    friend bool operator==(const TQxVersion& A, const TQxVersion& B) { return A.Compare(B) == 0; }
    friend bool operator!=(const TQxVersion& A, const TQxVersion& B) { return A.Compare(B) != 0; }
    friend bool operator<(const TQxVersion& A, const TQxVersion& B) { return A.Compare(B) < 0; }
    friend bool operator<=(const TQxVersion& A, const TQxVersion& B) { return A.Compare(B) <= 0; }
    friend bool operator>(const TQxVersion& A, const TQxVersion& B) { return A.Compare(B) > 0; }
    friend bool operator>=(const TQxVersion& A, const TQxVersion& B) { return A.Compare(B) >= 0; }
    // Packed right operands are unpacked first.
    friend bool operator==(const TQxVersion& A, uint16_t B) { return A == TQxVersion(B); }
    friend bool operator!=(const TQxVersion& A, uint16_t B) { return A != TQxVersion(B); }
    friend bool operator<(const TQxVersion& A, uint16_t B) { return A < TQxVersion(B); }
    friend bool operator<=(const TQxVersion& A, uint16_t B) { return A <= TQxVersion(B); }
    friend bool operator>(const TQxVersion& A, uint16_t B) { return A > TQxVersion(B); }
    friend bool operator>=(const TQxVersion& A, uint16_t B) { return A >= TQxVersion(B); }
    friend bool operator==(const TQxVersion& A, uint32_t B) { return A == TQxVersion(B); }
    friend bool operator!=(const TQxVersion& A, uint32_t B) { return A != TQxVersion(B); }
    friend bool operator<(const TQxVersion& A, uint32_t B) { return A < TQxVersion(B); }
    friend bool operator<=(const TQxVersion& A, uint32_t B) { return A <= TQxVersion(B); }
    friend bool operator>(const TQxVersion& A, uint32_t B) { return A > TQxVersion(B); }
    friend bool operator>=(const TQxVersion& A, uint32_t B) { return A >= TQxVersion(B); }
};

// The program's own version information, compiled in by the build. Filled by Load at
// start-up; read-only for everyone else.
class QxApplicationInfo
{
public:
    // Reads the values once; true when the version was found. Never raises.
    static bool Load();

    static bool Loaded() { return Info().Loaded; }
    static const TQxVersion& Version() { return Info().Version; }
    static const QString& CompanyName() { return Info().CompanyName; }
    static const QString& FileDescription() { return Info().FileDescription; }
    static const QString& FileVersion() { return Info().FileVersion; }
    static const QString& InternalName() { return Info().InternalName; }
    static const QString& LegalCopyright() { return Info().LegalCopyright; }
    static const QString& LegalTrademarks() { return Info().LegalTrademarks; }
    static const QString& OriginalFilename() { return Info().OriginalFilename; }
    static const QString& ProductName() { return Info().ProductName; }
    static const QString& ProductVersion() { return Info().ProductVersion; }
    static const QString& Comments() { return Info().Comments; }
    // Language identifier of the version information (0x0407: German); 0 when none.
    static uint16_t Language() { return Info().Language; }

private:
    struct TInfo
    {
        bool Loaded = false;
        TQxVersion Version;
        QString CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
            OriginalFilename, ProductName, ProductVersion, Comments;
        uint16_t Language = 0;
    };
    static TInfo& Info();
};

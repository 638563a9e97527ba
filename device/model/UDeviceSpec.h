// Device specifications: one loaded specification file ("*.dsx", optionally "*.dsx.bz2")
// with its header and sections, the base of every specification item, the rules by which
// attribute texts become values, and the pool of specification files in the devices
// folder that picks the file fitting a connected device.
//
// The sections live in their own units: UDeviceSpecSettings (setting groups and
// settings), UDeviceSpecLive (live data), UDeviceSpecTools (tools), UDeviceSpecNotices
// (notices) and UDeviceScript (the script and its hooks).
#pragma once

#include "UDeviceCore.h"
#include "UQxExceptions.h"
#include "UQxGraphicUtils.h"
#include "UQxVersionUtils.h"
#include "UQxXML.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TSpecGUIOptions;

class TDeviceSpec;
class TDeviceSpecGroupList;
class TDeviceSpecSettingList;
class TDeviceSpecLive;
class TDeviceSpecTools;
class TDeviceSpecNoticeList;
class TDeviceSpecScript;
class TDeviceSpecPool;

QX_DECLARE_EXCEPTION(EDeviceSpecError, EQxException)
QX_DECLARE_EXCEPTION(EDeviceScriptError, EDeviceSpecError)

#define DEVICESPEC_RESSTRING(AName, AText)                                                                   \
    inline QString AName()                                                                                   \
    {                                                                                                        \
        return QCoreApplication::translate("UDeviceSpec", AText);                                            \
    }

// File, header and pool
DEVICESPEC_RESSTRING(SDeviceSpecLoadFailed, "Die Datei \"%s\" konnte nicht geladen werden.")
DEVICESPEC_RESSTRING(SDeviceSpecUnsupportedFormat, "Das Dateiformat \"%s\" wird nicht unterstützt.")
DEVICESPEC_RESSTRING(SDeviceSpecUnsupportedVersion, "Die Dateiversion %s wird nicht unterstützt.")
DEVICESPEC_RESSTRING(SDeviceSpecScanFailed, "Beim Durchsuchen der Gerätespezifikationen trat ein Fehler auf.")
DEVICESPEC_RESSTRING(SDeviceSpecGenerateFailed,
                     "Beim Laden der Gerätespezifikation traten unerwartete Fehler auf.")
DEVICESPEC_RESSTRING(SDeviceSpecNoneFound, "Es wurde keine passende Gerätespezifikation gefunden.")
DEVICESPEC_RESSTRING(SDeviceSpecScanErrors, "Dabei traten %d unerwartete Fehler auf.")
// Values the program divides by or writes as a fixed number of bytes: refused at load.
DEVICESPEC_RESSTRING(SDeviceSpecZeroFactor,
                     "Das Attribut \"%s\" des Elements \"%s\" mit der ID %d hat den ungültigen Wert "
                     "\"%s\": ein Faktor von 0 ist nicht zulässig.")
DEVICESPEC_RESSTRING(SDeviceSpecFactorOutOfRange,
                     "Das Attribut \"%s\" des Elements \"%s\" mit der ID %d hat den ungültigen Wert "
                     "\"%s\": der Betrag eines Faktors muss zwischen 1E-18 und 9E18 liegen.")
DEVICESPEC_RESSTRING(SDeviceSpecSizeOutOfRange,
                     "Das Attribut \"%s\" des Elements \"%s\" mit der ID %d hat den ungültigen Wert "
                     "\"%s\": zulässig sind %d bis %d Bytes.")

enum TDeviceSpecElementType
{
    etUnknown,
    etBool,
    etStatus,
    etNumber,
    etTime,
    etList,
    etGauge,
    etGraph
};

enum TDeviceSpecElementStyle
{
    esUnknown,
    esInfo,
    esWarning,
    esError,
    esSpecial
};

enum TDeviceSpecElementNotation
{
    enDec,
    enHex,
    enBin,
    enSetBits,
    enClearedBits
};

// Integers wide enough for every device value of up to 8 bytes, signed or unsigned
// (-2^63 to 2^64 - 1), and for the value it becomes through a factor and an offset.
using TExactValue = __int128;

// A factor as an exact fraction in lowest terms: Numerator / Denominator with
// Denominator > 0 and Numerator not 0. The factor text "/100" is 1/100, "*2.5" is 5/2.
struct TExactFactor
{
    int64_t Numerator = 1;
    int64_t Denominator = 1;
    bool operator==(const TExactFactor&) const = default;
};

// Fixed-point arithmetic of specification values. A real value R with precision p is
// the raw integer Round(R * 10^p), the product taken in extended precision; where that is
// whole or reaches 2^53, it is taken exactly from the digits of R's text (TryRealToRaw).
//
// Device values and the option values they become are converted exactly, on integers:
// O = Round(V * factor) + offset and V = Round((O - offset) / factor), halves to the even
// neighbour, with the factor as an exact fraction. Option values are shown and typed as
// decimal text with the setting's decimal places.
class DeviceSpecMath
{
public:
    DeviceSpecMath() = delete;

    // The magnitude that exact values stay below: results at or beyond it are refused, so
    // that adding an offset or a limit never overflows.
    static constexpr TExactValue ExactLimit = TExactValue(1) << 126;

    // A factor text as an exact fraction: blanks removed, empty gives 1, an optional
    // leading "*" or "/" ("/" gives the reciprocal), the rest an invariant number
    // ([sign] digits [. digits] [E [sign] digits]). Digits beyond the 18th significant
    // one round, halves to even. False when the rest is no number or 0, and when the
    // number lies beyond what 18 digits hold (above 9.2E18 or below 1E-18).
    static bool TryExactFactor(const QString& AText, TExactFactor& AFactor);
    // Round(AValue * AMultiplier / ADivisor), halves to the even neighbour, computed
    // exactly; ADivisor must be positive. False when the result's magnitude reaches
    // ExactLimit.
    static bool TryMulDivRound(TExactValue AValue, int64_t AMultiplier, int64_t ADivisor,
                               TExactValue& AResult);
    // The option value of a device value: Round(ADevice * AFactor) + AOffset. False when
    // it reaches ExactLimit.
    static bool TryToOptionValue(TExactValue ADevice, const TExactFactor& AFactor, TExactValue AOffset,
                                 TExactValue& AOption);
    // The device value of an option value: Round((AOption - AOffset) / AFactor). False
    // when it reaches ExactLimit.
    static bool TryToDeviceValue(TExactValue AOption, const TExactFactor& AFactor, TExactValue AOffset,
                                 TExactValue& ADevice);
    // The values a device value of ASize bytes holds (ASize limited to 1 to 8): two's
    // complement when ASigned, else unsigned.
    static void DeviceValueRange(int ASize, bool ASigned, TExactValue& AMin, TExactValue& AMax);
    // AValue / 10^APrecision as decimal text with APrecision decimal places after
    // ADecimalPoint, digit for digit ("-0.05" for -5 with 2 places); a negative precision
    // appends that many zeros.
    static QString FixedPointText(TExactValue AValue, int APrecision,
                                  const QString& ADecimalPoint = QStringLiteral("."));
    // The reverse of FixedPointText: [blanks] [sign] digits [ADecimalPoint digits]
    // [blanks], with at most APrecision decimal places (a negative precision: no decimal
    // places, and a multiple of 10^-APrecision). Magnitudes beyond ExactLimit give
    // +-ExactLimit. False for any other text.
    static bool TryFixedPointValue(const QString& AText, int APrecision, const QString& ADecimalPoint,
                                   TExactValue& AValue);
    // A real number of the file (the invariant syntax of TCore::TryStrToFloat) as an exact
    // fraction; 0 is {0, 1}. False for a text that is no number and for a number without
    // an exact form of at most 18 digits (as TryExactFactor).
    static bool TryExactReal(const QString& AText, TExactFactor& AValue);
    // The raw values of a setting (option values, custom limits, offsets): what 8 bytes
    // hold, signed or unsigned.
    static constexpr TExactValue RawMin = -(TExactValue(1) << 63);
    static constexpr TExactValue RawMax = (TExactValue(1) << 64) - 1;
    // The raw value Round(R * 10^APrec) of the real number R of the file that AText holds
    // (the invariant syntax of TCore::TryStrToFloat), halves to the even neighbour. Where
    // R * 10^APrec is whole, or its magnitude is 2^53 or more, it is computed exactly from
    // the text's digits; otherwise it is Round(double R * Power10(APrec)) in extended
    // precision, as is ADefault for a text that is no number. False when the raw value lies
    // outside RawMin to RawMax.
    static bool TryRealToRaw(const QString& AText, double ADefault, int APrec, TExactValue& ARaw);
    // A device value read with a factor, a scale and an offset: Round(V * 10^ADecimals),
    // V = AValue * AFactor / 10^APrec + AOffset (AOffset a fraction that may be 0),
    // halves to the even neighbour, computed exactly. ANegative tells whether V itself
    // lies below 0. False when the value or a step of the computation reaches ExactLimit.
    static bool TryScaledValue(TExactValue AValue, const TExactFactor& AFactor, int APrec,
                               const TExactFactor& AOffset, int ADecimals, TExactValue& AResult,
                               bool& ANegative);
    // V of TryScaledValue as the run time's "%.*f" shows it: ADecimals places (0 to 18)
    // after ADecimalPoint, rounded halves to the even neighbour, and "-" before a value
    // below 0 also where it rounds to 0 ("-0.00"). False as TryScaledValue.
    static bool TryScaledText(TExactValue AValue, const TExactFactor& AFactor, int APrec,
                              const TExactFactor& AOffset, int ADecimals, const QString& ADecimalPoint,
                              QString& AText);

    // 10^APrec by repeated multiplication in extended precision; a negative APrec gives
    // the reciprocal (10^-1 is 0.1, never 0). Beyond the range of the type raises
    // EOverflow.
    static long double Power10(int APrec);
    // The nearest integer, halves to the even neighbour. NaN, infinity and values outside
    // the 64-bit range raise EInvalidOp.
    static int64_t Round(long double AValue);
    // Round for a 32-bit result; a result outside raises ERangeError.
    static int32_t Round32(long double AValue);
    // Round(AValue * AScale), the product in extended precision.
    static int64_t ToRaw(double AValue, long double AScale) { return Round((long double)AValue * AScale); }
};

// The three ways in which specification attributes hold lists of items.
class DeviceSpecLists
{
public:
    DeviceSpecLists() = delete;

    // "flags": items separated by ","; a comma inside double quotes does not split and the
    // quotes are dropped (two double quotes inside quotes stand for one); each item is
    // trimmed of blanks and lowered.
    static QStringList SplitFlags(const QString& AText);
    // "ranges": items separated by "," and by blanks (any character up to U+0020);
    // an item that starts with a double quote runs to the closing quote (two double
    // quotes inside stand for one) and may hold commas and blanks. Blanks around an item
    // and around a comma are skipped; two commas in a row give an empty item, and so does
    // a comma at the very end.
    static QStringList SplitRanges(const QString& AText);
    // "values": the empty text is the empty list; otherwise items separated by "," and
    // each read as a decimal integer (blanks around it allowed). The items are appended to
    // AList one by one; the first item that is not an integer raises EConvertError, and
    // AList keeps the items before it.
    static void SplitValues(const QString& AText, QList<int>& AList);
};

// The base of every object that stands for one element of a specification. Its getters
// read the element's attributes at the time of the call.
class TCustomDeviceSpecItem
{
public:
    TCustomDeviceSpecItem(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData);
    virtual ~TCustomDeviceSpecItem();
    TCustomDeviceSpecItem(const TCustomDeviceSpecItem&) = delete;
    TCustomDeviceSpecItem& operator=(const TCustomDeviceSpecItem&) = delete;

    TDeviceSpec* DeviceSpec() const { return FSpec; }
    // The element; nullptr for a section that the file does not have.
    TQxXMLElem* Data() const { return FData; }

    // The attribute "flags" holds AFlag (case ignored). Read on the first call and kept.
    bool IsFlagSet(const QString& AFlag) const;

    // Attribute readers, by the value rules of the file. A missing attribute gives the
    // default; names are compared without regard to case.
    bool HasAttr(QStringView AName) const;
    QString ReadText(QStringView AName) const;
    // A decimal 64-bit integer; present but not an integer (also empty) gives -1.
    int64_t ReadInt64(QStringView AName, int64_t ADefault) const;
    // The same for a 32-bit value; a present value outside 32 bits gives -1.
    int32_t ReadInteger(QStringView AName, int32_t ADefault) const;
    // An invariant number; missing or not a number gives the default.
    double ReadReal(QStringView AName, double ADefault) const;
    // An invariant number; missing or not a number raises the conversion error.
    double ReadRealStrict(QStringView AName) const;
    // The number ReadReal with the default 0 reads, as an exact fraction (missing or not a
    // number: 0). False for a number without an exact form (DeviceSpecMath::TryExactReal).
    bool TryReadExactReal(QStringView AName, TExactFactor& AValue) const;
    bool ReadBool(QStringView AName) const;
    // A version; a part that is not a number raises the conversion error.
    TQxVersion ReadVersion(QStringView AName) const;
    // The variant of a language-dependent attribute in the user-interface language.
    QString ReadLangText(const QString& AName, const QString& ADefault = QString()) const;
    // The same; false when the element has no variant of the attribute.
    bool TryReadLangText(const QString& AName, QString& AText) const;
    TColor ReadColor(QStringView AName, TColor ADefault) const;
    // A factor text: blanks removed, empty gives 1.0, an optional leading "*" or "/"
    // ("/" gives the reciprocal); the rest not a number raises the conversion error.
    double ReadFactor(QStringView AName) const;
    // The same factor as an exact fraction (DeviceSpecMath::TryExactFactor); a text that
    // is no number, or a factor without an exact form, raises the conversion error.
    TExactFactor ReadExactFactor(QStringView AName) const;

    // Name of the element, empty without one.
    QString ElementName() const;

protected:
    [[noreturn]] void RaiseError(const QString& AMsg) const;
    // The class name passed with raised errors.
    virtual QString ClassName() const { return QStringLiteral("TCustomDeviceSpecItem"); }

    // Load-time checks of values the program divides by or writes as bytes: the factor
    // attribute must not be 0 (nor "/0"); the size attribute must be an integer from
    // AMin to AMax. They raise EDeviceSpecError naming the element, its ID and the
    // attribute. A factor that is not a number is left for the getter to report.
    void CheckFactor(QStringView AName, int64_t AID) const;
    // The factor attribute, a number, must have an exact form (DeviceSpecMath::
    // TryExactFactor): raises EDeviceSpecError otherwise.
    void CheckExactFactor(QStringView AName, int64_t AID) const;
    void CheckSize(QStringView AName, int64_t AValue, int64_t AID, int AMin, int AMax) const;

private:
    TDeviceSpec* FSpec;
    TQxXMLElem* FData;
    mutable std::unique_ptr<QStringList> FFlags;
};

// An owning list of specification items in document order.
template <class TItem, class TOwner> class TDeviceSpecItemList
{
public:
    using const_iterator = typename std::vector<std::unique_ptr<TItem>>::const_iterator;

    explicit TDeviceSpecItemList(TOwner* AOwner) : FOwner(AOwner) {}
    virtual ~TDeviceSpecItemList() = default;
    TDeviceSpecItemList(const TDeviceSpecItemList&) = delete;
    TDeviceSpecItemList& operator=(const TDeviceSpecItemList&) = delete;

    TOwner* Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    // An index outside 0..Count-1 raises EListError.
    TItem* Items(int AIndex) const;
    TItem* operator[](int AIndex) const { return Items(AIndex); }
    int IndexOf(const TItem* AItem) const;
    void Clear() { FItems.clear(); }

    const_iterator begin() const { return FItems.begin(); }
    const_iterator end() const { return FItems.end(); }

protected:
    // Empties the list; with AData set, makes one item per child element of AData in
    // document order (only the children named AOnly when it is not empty) through AMake.
    template <class F> void LoadItems(TQxXMLElem* AData, QStringView AOnly, F AMake);
    void Append(std::unique_ptr<TItem> AItem) { FItems.push_back(std::move(AItem)); }

private:
    [[noreturn]] static void RaiseIndex(int AIndex);

    TOwner* FOwner;
    std::vector<std::unique_ptr<TItem>> FItems;
};

// One row of the pool.
struct TDeviceSpecInfo
{
    QString FileName; // relative to the pool folder
    TQxVersion Revision;
    int ProductID = 0;
    TQxVersion MinHardware;
    TQxVersion MaxHardware;
    TQxVersion MinSoftware;
    TQxVersion MaxSoftware;

    // The revision as "mm.ss.rr".
    QString RevisionAsString() const;
};
using TDeviceSpecInfos = QList<TDeviceSpecInfo>;

// One loaded device specification. Empty after creation, with a header after a header
// load (the pool's scratch object), complete after LoadFromFile.
//
// A loaded specification with a script is closed before it is freed: Close runs the
// script's "finalize". The destructor does no such work.
class TDeviceSpec
{
public:
    TDeviceSpec();
    virtual ~TDeviceSpec();
    TDeviceSpec(const TDeviceSpec&) = delete;
    TDeviceSpec& operator=(const TDeviceSpec&) = delete;

    // Loads a file: header, then sections. A bare name denotes a file of the pool folder.
    // Raises EDeviceSpecError; errors of a section pass unchanged.
    void LoadFromFile(const QString& AFileName);
    // Runs the script's "finalize" once and drops the script. Raises EDeviceScriptError
    // when the hook fails (the script is dropped all the same).
    void Close();

    bool IsCompatibleTo(int AProductID, const TQxVersion& AHardware, const TQxVersion& ASoftware) const;

    TQxVersion SpecRevision() const;
    QString SpecRevisionAsString() const;
    int SpecProductID() const;
    TQxVersion SpecMinHardware() const;
    TQxVersion SpecMaxHardware() const;
    TQxVersion SpecMinSoftware() const;
    TQxVersion SpecMaxSoftware() const;

    const QString& FileName() const { return FFileName; }
    const QString& DisplayName() const { return FDisplayName; }
    const QString& FileHash() const { return FFileHash; }

    TSpecGUIOptions* GUIOptions() const { return FGUIOptions.get(); }
    TDeviceSpecGroupList& SettingGroups() const { return *FSettingGroups; }
    TDeviceSpecSettingList& Settings() const { return *FSettings; }
    TDeviceSpecLive* Live() const { return FLive.get(); }
    TDeviceSpecTools* Tools() const { return FTools.get(); }
    TDeviceSpecNoticeList& Notices() const { return *FNotices; }
    TDeviceSpecScript* Script() const { return FScript.get(); }
    // The loaded document.
    TQxSimpleXML& XML() const { return *FXML; }
    // The root element's child of that name (case ignored), nullptr when there is none.
    TQxXMLElem* Section(QStringView AName) const;

    // The program's pool, made on the first call with Core's devices folder.
    static TDeviceSpecPool& Pool();
    // Frees the pool (end of the program; tests that change the program root).
    static void FreePool();

    static bool IsVersionSupported(const TQxVersion& AVersion);
    static TDeviceSpecGroupType StrToGroupType(const QString& AValue);
    static TDeviceSpecElementType StrToElementType(const QString& AValue);
    static TDeviceSpecElementStyle StrToElementStyle(const QString& AValue);
    static TDeviceSpecElementNotation StrToElementNotation(const QString& AValue);

private:
    friend class TDeviceSpecPool;

    // Header: reads the file once, checks its bytes against the authenticity list and
    // parses the same bytes.
    void LoadHeader(const QString& AFileName);
    void LoadSections();
    // Frees every section and the view settings; runs no script hook.
    void ClearSections();
    QString RootText(QStringView AName) const;
    [[noreturn]] void RaiseError(const QString& AMsg) const;

    std::unique_ptr<TQxSimpleXML> FXML;
    QString FFileName;
    QString FDisplayName;
    QString FFileHash;
    std::unique_ptr<TSpecGUIOptions> FGUIOptions;
    std::unique_ptr<TDeviceSpecGroupList> FSettingGroups;
    std::unique_ptr<TDeviceSpecSettingList> FSettings;
    std::unique_ptr<TDeviceSpecLive> FLive;
    std::unique_ptr<TDeviceSpecTools> FTools;
    std::unique_ptr<TDeviceSpecNoticeList> FNotices;
    std::unique_ptr<TDeviceSpecScript> FScript;
};

// The specification files of one folder.
class TDeviceSpecPool
{
public:
    // APath made absolute against the program folder.
    explicit TDeviceSpecPool(const QString& APath);

    const QString& Path() const { return FPath; }

    // Every specification file of the folder (header only), sorted by product ID,
    // "max-hardware", "max-software" and revision, each descending, then by file name.
    // AErrors: the number of files whose header did not load.
    TDeviceSpecInfos GetInfos(int& AErrors) const;
    TDeviceSpecInfos GetInfos() const;
    // The highest revision among the files compatible with the device; Main = -1 when
    // there is none.
    TQxVersion NewestRevision(int AProductID, const TQxVersion& AHardware, const TQxVersion& ASoftware) const;
    // A new, loaded specification of the highest compatible revision (of equal
    // revisions the first file name); the caller owns it.
    std::unique_ptr<TDeviceSpec> GenerateSpec(int AProductID, const TQxVersion& AHardware,
                                              const TQxVersion& ASoftware) const;
    // Sorts by revision, highest first; equal revisions by file name. Stable.
    static void SortByRevision(TDeviceSpecInfos& AInfos);

private:
    // AProductID -1 takes every file without a compatibility test.
    TDeviceSpecInfos Scan(int AProductID, const TQxVersion& AHardware, const TQxVersion& ASoftware,
                          int& AErrors) const;
    [[noreturn]] void RaiseError(const QString& AMsg) const;

    QString FPath;
};

// ---------------------------------------------------------------------------------------

template <class TItem, class TOwner> TItem* TDeviceSpecItemList<TItem, TOwner>::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        RaiseIndex(AIndex);
    return FItems[size_t(AIndex)].get();
}

template <class TItem, class TOwner> int TDeviceSpecItemList<TItem, TOwner>::IndexOf(const TItem* AItem) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == AItem)
            return int(i);
    }
    return -1;
}

[[noreturn]] void DeviceSpecRaiseListIndex(int AIndex);

template <class TItem, class TOwner> void TDeviceSpecItemList<TItem, TOwner>::RaiseIndex(int AIndex)
{
    DeviceSpecRaiseListIndex(AIndex);
}

// A child node that makes an item: an element, named AOnly when that is not empty.
bool DeviceSpecIsChildItem(const TQxXMLElem* AChild, QStringView AOnly);

template <class TItem, class TOwner>
template <class F>
void TDeviceSpecItemList<TItem, TOwner>::LoadItems(TQxXMLElem* AData, QStringView AOnly, F AMake)
{
    FItems.clear();
    if (!AData)
        return;
    for (TQxXMLElem* child : AData->Items()) {
        if (DeviceSpecIsChildItem(child, AOnly))
            FItems.push_back(AMake(child));
    }
}

#include "UDeviceSpec.h"

#include "UCore.h"
#include "UDeviceScript.h"
#include "UDeviceSpecLive.h"
#include "UDeviceSpecNotices.h"
#include "UDeviceSpecSettings.h"
#include "UDeviceSpecTools.h"
#include "UFileCompressor.h"
#include "ULanguageControl.h"
#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxHash.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "USpecGUIOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------------------------------
// DeviceSpecMath

long double DeviceSpecMath::Power10(int APrec)
{
    const int64_t count = APrec < 0 ? -int64_t(APrec) : int64_t(APrec);
    long double result = 1.0L;
    for (int64_t i = 0; i < count; ++i) {
        result *= 10.0L;
        if (std::isinf(result))
            throw EOverflow(SOverflow());
    }
    return APrec < 0 ? 1.0L / result : result;
}

int64_t DeviceSpecMath::Round(long double AValue)
{
    if (!std::isfinite(AValue))
        throw EInvalidOp(SInvalidOp());
    const long double rounded = std::nearbyint(AValue);
    // 2^63 is exact in long double; every rounded value below it fits.
    constexpr long double limit = 9223372036854775808.0L;
    if (rounded >= limit || rounded < -limit)
        throw EInvalidOp(SInvalidOp());
    return static_cast<int64_t>(rounded);
}

int32_t DeviceSpecMath::Round32(long double AValue)
{
    const int64_t result = Round(AValue);
    if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
        throw ERangeError(SRangeError());
    return int32_t(result);
}

// ---------------------------------------------------------------------------------------
// DeviceSpecLists

QStringList DeviceSpecLists::SplitFlags(const QString& AText)
{
    QStringList result;
    if (AText.isEmpty())
        return result;
    QString item;
    bool quoted = false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < AText.size() && AText[i + 1] == QLatin1Char('"')) {
                item += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(',') && !quoted) {
            result.append(item.trimmed().toLower());
            item.clear();
        } else {
            item += c;
        }
    }
    result.append(item.trimmed().toLower());
    return result;
}

QStringList DeviceSpecLists::SplitRanges(const QString& AText)
{
    QStringList result;
    const qsizetype n = AText.size();
    auto isBlank = [&](qsizetype i) { return AText[i].unicode() <= 0x20; };
    qsizetype i = 0;
    while (i < n && isBlank(i))
        ++i;
    while (i < n) {
        QString item;
        if (AText[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (AText[i] == QLatin1Char('"')) {
                    if (i + 1 < n && AText[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(i) && AText[i] != QLatin1Char(','))
                ++i;
            item = AText.mid(start, i - start);
        }
        result.append(item);
        while (i < n && isBlank(i))
            ++i;
        if (i < n && AText[i] == QLatin1Char(',')) {
            if (i + 1 == n)
                result.append(QString());
            ++i;
            while (i < n && isBlank(i))
                ++i;
        }
    }
    return result;
}

void DeviceSpecLists::SplitValues(const QString& AText, QList<int>& AList)
{
    if (AText.isEmpty())
        return;
    const QStringList items = AText.split(QLatin1Char(','));
    for (const QString& item : items) {
        bool ok = false;
        const int value = item.trimmed().toInt(&ok, 10);
        if (!ok)
            throw EConvertError(Format(SInvalidInteger(), item));
        AList.append(value);
    }
}

// ---------------------------------------------------------------------------------------
// Helpers of the item lists

void DeviceSpecRaiseListIndex(int AIndex)
{
    throw EListError(Format(SListIndexError(), AIndex));
}

bool DeviceSpecIsChildItem(const TQxXMLElem* AChild, QStringView AOnly)
{
    return AChild->IsElement() && (AOnly.isEmpty() || QxStringUtils::SameText(AChild->Name(), AOnly));
}

namespace {

// The integer rule of the file: missing gives the default, present but no decimal
// integer gives -1.
int64_t ReadInt64Attr(const TQxXMLElem* AData, QStringView AName, int64_t ADefault)
{
    const TQxXMLProp* prop = AData ? AData->Properties().ItemNamed(AName) : nullptr;
    if (!prop)
        return ADefault;
    bool ok = false;
    const int64_t value = prop->ValueView().trimmed().toLongLong(&ok, 10);
    return ok ? value : -1;
}

int32_t ReadInt32Attr(const TQxXMLElem* AData, QStringView AName, int32_t ADefault)
{
    const int64_t value = ReadInt64Attr(AData, AName, ADefault);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return -1;
    return int32_t(value);
}

// Index + 1 of AValue in ATexts (case ignored), 0 when it is not there.
int IndexInTexts(const QString& AValue, std::initializer_list<const char16_t*> ATexts)
{
    int index = 1;
    for (const char16_t* text : ATexts) {
        if (QxStringUtils::SameText(AValue, QStringView(text)))
            return index;
        ++index;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TCustomDeviceSpecItem

TCustomDeviceSpecItem::TCustomDeviceSpecItem(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData)
    : FSpec(ADeviceSpec), FData(AData)
{
}

TCustomDeviceSpecItem::~TCustomDeviceSpecItem() = default;

bool TCustomDeviceSpecItem::IsFlagSet(const QString& AFlag) const
{
    if (!FData)
        return false;
    if (!FFlags)
        FFlags = std::make_unique<QStringList>(DeviceSpecLists::SplitFlags(ReadText(u"flags")));
    return FFlags->contains(AFlag.toLower());
}

bool TCustomDeviceSpecItem::HasAttr(QStringView AName) const
{
    return FData && FData->Properties().Exists(AName);
}

QString TCustomDeviceSpecItem::ReadText(QStringView AName) const
{
    if (!FData)
        return QString();
    const TQxXMLProp* prop = FData->Properties().ItemNamed(AName);
    return prop ? prop->Value() : QString();
}

int64_t TCustomDeviceSpecItem::ReadInt64(QStringView AName, int64_t ADefault) const
{
    return ReadInt64Attr(FData, AName, ADefault);
}

int32_t TCustomDeviceSpecItem::ReadInteger(QStringView AName, int32_t ADefault) const
{
    return ReadInt32Attr(FData, AName, ADefault);
}

double TCustomDeviceSpecItem::ReadReal(QStringView AName, double ADefault) const
{
    if (!HasAttr(AName))
        return ADefault;
    return Core().StrToFloatDef(ReadText(AName), ADefault);
}

double TCustomDeviceSpecItem::ReadRealStrict(QStringView AName) const
{
    return Core().StrToFloat(ReadText(AName));
}

bool TCustomDeviceSpecItem::ReadBool(QStringView AName) const
{
    if (!HasAttr(AName))
        return false;
    return Core().StrToBoolDef(ReadText(AName), false);
}

TQxVersion TCustomDeviceSpecItem::ReadVersion(QStringView AName) const
{
    return TQxVersion(ReadText(AName));
}

QString TCustomDeviceSpecItem::ReadLangText(const QString& AName, const QString& ADefault) const
{
    if (!FData)
        return ADefault;
    return LanguageControl::GetXMLLabelDefEx(FData->Properties(), AName, ADefault);
}

bool TCustomDeviceSpecItem::TryReadLangText(const QString& AName, QString& AText) const
{
    AText.clear();
    return FData && LanguageControl::TryGetXMLLabelEx(FData->Properties(), AName, AText);
}

TColor TCustomDeviceSpecItem::ReadColor(QStringView AName, TColor ADefault) const
{
    return QxGraphicUtils::CommonStringToColor(ReadText(AName), ADefault);
}

namespace {

// The factor text without blanks; AReciprocal tells whether it began with "/".
QString FactorNumberText(const QString& AText, bool& AReciprocal)
{
    QString text;
    text.reserve(AText.size());
    for (QChar c : AText) {
        if (!c.isSpace())
            text += c;
    }
    AReciprocal = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('*') || text[0] == QLatin1Char('/'))) {
        AReciprocal = text[0] == QLatin1Char('/');
        text.remove(0, 1);
    }
    return text;
}

bool IsBlankText(const QString& AText)
{
    return std::all_of(AText.begin(), AText.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

double TCustomDeviceSpecItem::ReadFactor(QStringView AName) const
{
    const QString text = ReadText(AName);
    if (IsBlankText(text))
        return 1.0;
    bool reciprocal;
    const double value = Core().StrToFloat(FactorNumberText(text, reciprocal));
    return reciprocal ? 1.0 / value : value;
}

QString TCustomDeviceSpecItem::ElementName() const
{
    return FData ? FData->Name() : QString();
}

void TCustomDeviceSpecItem::RaiseError(const QString& AMsg) const
{
    throw EDeviceSpecError(AMsg, ClassName());
}

void TCustomDeviceSpecItem::CheckFactor(QStringView AName, int64_t AID) const
{
    const QString text = ReadText(AName);
    if (IsBlankText(text))
        return;
    bool reciprocal;
    double value;
    if (!Core().TryStrToFloat(FactorNumberText(text, reciprocal), value))
        return; // reported by the getter as a conversion error
    if (value == 0.0)
        RaiseError(Format(SDeviceSpecZeroFactor(), AName.toString(), ElementName(), (long long)AID, text));
}

void TCustomDeviceSpecItem::CheckSize(QStringView AName, int64_t AValue, int64_t AID, int AMin,
                                      int AMax) const
{
    if (AValue < AMin || AValue > AMax)
        RaiseError(Format(SDeviceSpecSizeOutOfRange(), AName.toString(), ElementName(), (long long)AID,
                          ReadText(AName), AMin, AMax));
}

// ---------------------------------------------------------------------------------------
// TDeviceSpecInfo

QString TDeviceSpecInfo::RevisionAsString() const
{
    return Revision.Format(QStringLiteral("mm.ss.rr"));
}

// ---------------------------------------------------------------------------------------
// TDeviceSpec

TDeviceSpec::TDeviceSpec()
    : FXML(std::make_unique<TQxSimpleXML>()), FSettingGroups(std::make_unique<TDeviceSpecGroupList>(this)),
      FSettings(std::make_unique<TDeviceSpecSettingList>(this)),
      FNotices(std::make_unique<TDeviceSpecNoticeList>(this))
{
}

TDeviceSpec::~TDeviceSpec() = default;

void TDeviceSpec::RaiseError(const QString& AMsg) const
{
    throw EDeviceSpecError(AMsg, QStringLiteral("TDeviceSpec"));
}

void TDeviceSpec::LoadFromFile(const QString& AFileName)
{
    LoadHeader(AFileName);
    LoadSections();
}

void TDeviceSpec::Close()
{
    std::unique_ptr<TDeviceSpecScript> script = std::move(FScript);
    if (script)
        script->Finalize();
}

void TDeviceSpec::ClearSections()
{
    FScript.reset();
    FNotices->Clear();
    FTools.reset();
    FLive.reset();
    FSettings->Clear();
    FSettingGroups->Clear();
    FGUIOptions.reset();
}

void TDeviceSpec::LoadHeader(const QString& AFileName)
{
    QString fileName = AFileName;
    try {
        fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName, Pool().Path());
        Close();
        ClearSections();
        FFileName = fileName;
        FFileHash.clear();
        const QString poolPath = Pool().Path();
        if (FFileName.startsWith(poolPath, Qt::CaseInsensitive))
            FDisplayName = QxDirectoryUtils::AbsToRelativePath(FFileName, poolPath);
        else
            FDisplayName = FFileName;

        // The file is read once: the bytes checked are the bytes parsed.
        const QByteArray bytes = TFileCompressor::ReadFileBytes(FFileName);
        Core().CheckFileAuthenticity(FFileName, bytes);
        FileCompressor().LoadFromData(FFileName, bytes, *FXML);

        const TQxXMLElem& root = FXML->Root();
        if (!QxStringUtils::SameText(root.Name(), u"device-spec"))
            RaiseError(Format(SDeviceSpecUnsupportedFormat(), root.Name()));
        const QString version = RootText(u"version");
        if (!IsVersionSupported(TQxVersion(version)))
            RaiseError(Format(SDeviceSpecUnsupportedVersion(), version));
        FFileHash = QxHashTool::Hash(QStringLiteral("MD5"), FFileName);
    } catch (...) {
        FFileName.clear();
        FFileHash.clear();
        RaiseError(Format(SDeviceSpecLoadFailed(), fileName));
    }
}

void TDeviceSpec::LoadSections()
{
    FGUIOptions = std::make_unique<TSpecGUIOptions>(FFileHash);
    FSettingGroups->Load(Section(u"setting-groups"));
    FSettings->Load(Section(u"settings"));
    FLive = std::make_unique<TDeviceSpecLive>(this, Section(u"live"));
    FTools = std::make_unique<TDeviceSpecTools>(this, Section(u"tools"));
    FNotices->Load(Section(u"notices"));
    FScript = TDeviceScriptFactory::Generate(this, Section(u"script"));
}

TQxXMLElem* TDeviceSpec::Section(QStringView AName) const
{
    return FXML->Root().Items().ItemNamed(AName);
}

QString TDeviceSpec::RootText(QStringView AName) const
{
    return FXML->Root().Properties().Value(AName);
}

bool TDeviceSpec::IsCompatibleTo(int AProductID, const TQxVersion& AHardware,
                                 const TQxVersion& ASoftware) const
{
    if (AProductID != SpecProductID())
        return false;
    return AHardware.IsInRange(SpecMinHardware(), SpecMaxHardware()) &&
           ASoftware.IsInRange(SpecMinSoftware(), SpecMaxSoftware());
}

TQxVersion TDeviceSpec::SpecRevision() const
{
    return TQxVersion(RootText(u"revision"));
}

QString TDeviceSpec::SpecRevisionAsString() const
{
    return SpecRevision().Format(QStringLiteral("mm.ss.rr"));
}

int TDeviceSpec::SpecProductID() const
{
    return ReadInt32Attr(&FXML->Root(), u"product-id", 0);
}

TQxVersion TDeviceSpec::SpecMinHardware() const
{
    return TQxVersion(RootText(u"min-hardware"));
}

TQxVersion TDeviceSpec::SpecMaxHardware() const
{
    return TQxVersion(RootText(u"max-hardware"));
}

TQxVersion TDeviceSpec::SpecMinSoftware() const
{
    return TQxVersion(RootText(u"min-software"));
}

TQxVersion TDeviceSpec::SpecMaxSoftware() const
{
    return TQxVersion(RootText(u"max-software"));
}

namespace {
std::unique_ptr<TDeviceSpecPool>& PoolInstance()
{
    static std::unique_ptr<TDeviceSpecPool> pool;
    return pool;
}
} // namespace

TDeviceSpecPool& TDeviceSpec::Pool()
{
    std::unique_ptr<TDeviceSpecPool>& pool = PoolInstance();
    if (!pool)
        pool = std::make_unique<TDeviceSpecPool>(Core().AppPaths().bin.devices.root);
    return *pool;
}

void TDeviceSpec::FreePool()
{
    PoolInstance().reset();
}

bool TDeviceSpec::IsVersionSupported(const TQxVersion& AVersion)
{
    return AVersion.Compare(TQxVersion(1, 3, 0, 0), vcSub) == 0;
}

TDeviceSpecGroupType TDeviceSpec::StrToGroupType(const QString& AValue)
{
    return TDeviceSpecGroupType(IndexInTexts(AValue, {u"hidden", u"internal"}));
}

TDeviceSpecElementType TDeviceSpec::StrToElementType(const QString& AValue)
{
    return TDeviceSpecElementType(
        IndexInTexts(AValue, {u"bool", u"status", u"number", u"time", u"list", u"gauge", u"graph"}));
}

TDeviceSpecElementStyle TDeviceSpec::StrToElementStyle(const QString& AValue)
{
    if (AValue.isEmpty())
        return esInfo;
    return TDeviceSpecElementStyle(IndexInTexts(AValue, {u"info", u"warning", u"error", u"special"}));
}

TDeviceSpecElementNotation TDeviceSpec::StrToElementNotation(const QString& AValue)
{
    return TDeviceSpecElementNotation(IndexInTexts(AValue, {u"hex", u"bin", u"set-bits", u"cleared-bits"}));
}

// ---------------------------------------------------------------------------------------
// TDeviceSpecPool

TDeviceSpecPool::TDeviceSpecPool(const QString& APath) : FPath(QxDirectoryUtils::RelativeToAbsDir(APath)) {}

void TDeviceSpecPool::RaiseError(const QString& AMsg) const
{
    throw EDeviceSpecError(AMsg, QStringLiteral("TDeviceSpecPool"));
}

TDeviceSpecInfos TDeviceSpecPool::Scan(int AProductID, const TQxVersion& AHardware,
                                       const TQxVersion& ASoftware, int& AErrors) const
{
    AErrors = 0;
    TDeviceSpecInfos rows;
    try {
        TDeviceSpec scratch;
        TQxFileFinder finder(FPath, QStringLiteral("*.dsx*"), foReadOnly | foHidden);
        if (finder.ExceptionOccurred() && finder.LastResult() != TQxFileFinder::ErrorFileNotFound)
            finder.RaiseException();
        for (; !finder.Eof(); finder.Next()) {
            try {
                scratch.LoadHeader(finder.FileFullName());
                if (AProductID != -1 && !scratch.IsCompatibleTo(AProductID, AHardware, ASoftware))
                    continue;
                TDeviceSpecInfo row;
                row.FileName = finder.FileName();
                row.Revision = scratch.SpecRevision();
                row.ProductID = scratch.SpecProductID();
                row.MinHardware = scratch.SpecMinHardware();
                row.MaxHardware = scratch.SpecMaxHardware();
                row.MinSoftware = scratch.SpecMinSoftware();
                row.MaxSoftware = scratch.SpecMaxSoftware();
                rows.append(row);
            } catch (...) {
                ++AErrors;
            }
        }
    } catch (...) {
        RaiseError(SDeviceSpecScanFailed());
    }
    return rows;
}

namespace {

// File names in a fixed order: without regard to case, then by their exact text.
int CompareFileNames(const QString& A, const QString& B)
{
    const int result = A.compare(B, Qt::CaseInsensitive);
    return result != 0 ? result : A.compare(B, Qt::CaseSensitive);
}

} // namespace

TDeviceSpecInfos TDeviceSpecPool::GetInfos(int& AErrors) const
{
    TDeviceSpecInfos rows = Scan(-1, TQxVersion(), TQxVersion(), AErrors);
    std::stable_sort(rows.begin(), rows.end(), [](const TDeviceSpecInfo& A, const TDeviceSpecInfo& B) {
        if (A.ProductID != B.ProductID)
            return A.ProductID > B.ProductID;
        if (int c = A.MaxHardware.Compare(B.MaxHardware); c != 0)
            return c > 0;
        if (int c = A.MaxSoftware.Compare(B.MaxSoftware); c != 0)
            return c > 0;
        if (int c = A.Revision.Compare(B.Revision); c != 0)
            return c > 0;
        return CompareFileNames(A.FileName, B.FileName) < 0;
    });
    return rows;
}

TDeviceSpecInfos TDeviceSpecPool::GetInfos() const
{
    int errors;
    return GetInfos(errors);
}

void TDeviceSpecPool::SortByRevision(TDeviceSpecInfos& AInfos)
{
    std::stable_sort(AInfos.begin(), AInfos.end(), [](const TDeviceSpecInfo& A, const TDeviceSpecInfo& B) {
        if (int c = A.Revision.Compare(B.Revision); c != 0)
            return c > 0;
        return CompareFileNames(A.FileName, B.FileName) < 0;
    });
}

TQxVersion TDeviceSpecPool::NewestRevision(int AProductID, const TQxVersion& AHardware,
                                           const TQxVersion& ASoftware) const
{
    int errors;
    TDeviceSpecInfos rows = Scan(AProductID, AHardware, ASoftware, errors);
    if (rows.isEmpty())
        return TQxVersion(-1, 0, 0, 0);
    SortByRevision(rows);
    return rows.first().Revision;
}

std::unique_ptr<TDeviceSpec> TDeviceSpecPool::GenerateSpec(int AProductID, const TQxVersion& AHardware,
                                                           const TQxVersion& ASoftware) const
{
    int errors;
    TDeviceSpecInfos rows = Scan(AProductID, AHardware, ASoftware, errors);
    if (!rows.isEmpty()) {
        SortByRevision(rows);
        try {
            auto spec = std::make_unique<TDeviceSpec>();
            spec->LoadFromFile(QxDirectoryUtils::RelativeToAbsFile(rows.first().FileName, FPath));
            return spec;
        } catch (...) {
            RaiseError(SDeviceSpecGenerateFailed());
        }
    }
    if (errors == 0)
        RaiseError(SDeviceSpecNoneFound());
    RaiseError(SDeviceSpecNoneFound() + QStringLiteral("\r\n") + Format(SDeviceSpecScanErrors(), errors));
}

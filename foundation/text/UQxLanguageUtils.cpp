/*
 * Maps a built-in table of locales to extensions, names and locale IDs, and keeps process-wide
 * state: the language in use, the settings file path, and the program file path, which keys the
 * stored choice and names the modules. ID lookups scan Locales(), built once from LocaleRows.
 * Extension lookups match prefixes in table order, so the table order decides ties. WriteLocales
 * and ReadLocales share one INI file, each program under its own path. CurrentLangExt falls back
 * to NativeLangExt until SetCurrentLangExt has been called.
 */
#include "UQxLanguageUtils.h"

#include "UQxDirectoryUtils.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "UQxVersionUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace {

// Plain C strings, so the table needs no construction at start-up; Locales() turns each row into a
// TLocale.
struct TLocaleRow
{
    uint32_t LCID;
    const char* Ext;
    const char* Name;
    const char* LangName; // native language name where Qt names a regional variant
};

// The known locales, ordered by locale ID.
const TLocaleRow LocaleRows[] = {
    {0x0401, "ARA", "ar_SA", ""},           {0x0402, "BGR", "bg_BG", ""},
    {0x0404, "CHT", "zh_TW", "中文"},       {0x0405, "CSY", "cs_CZ", ""},
    {0x0406, "DAN", "da_DK", ""},           {0x0407, "DEU", "de_DE", ""},
    {0x0408, "ELL", "el_GR", ""},           {0x0409, "ENU", "en_US", "English"},
    {0x040A, "ESP", "es_ES", "español"},    {0x040B, "FIN", "fi_FI", ""},
    {0x040C, "FRA", "fr_FR", ""},           {0x040D, "HEB", "he_IL", ""},
    {0x040E, "HUN", "hu_HU", ""},           {0x040F, "ISL", "is_IS", ""},
    {0x0410, "ITA", "it_IT", ""},           {0x0411, "JPN", "ja_JP", ""},
    {0x0412, "KOR", "ko_KR", ""},           {0x0413, "NLD", "nl_NL", ""},
    {0x0414, "NOR", "nb_NO", ""},           {0x0415, "PLK", "pl_PL", ""},
    {0x0416, "PTB", "pt_BR", "português"},  {0x0418, "ROM", "ro_RO", ""},
    {0x0419, "RUS", "ru_RU", ""},           {0x041A, "HRV", "hr_HR", ""},
    {0x041B, "SKY", "sk_SK", ""},           {0x041C, "SQI", "sq_AL", ""},
    {0x041D, "SVE", "sv_SE", ""},           {0x041E, "THA", "th_TH", ""},
    {0x041F, "TRK", "tr_TR", ""},           {0x0422, "UKR", "uk_UA", ""},
    {0x0424, "SLV", "sl_SI", ""},           {0x046E, "LBX", "lb_LU", ""},
    {0x0804, "CHS", "zh_CN", "中文"},       {0x0807, "DES", "de_CH", "Deutsch"},
    {0x0809, "ENG", "en_GB", "English"},    {0x080A, "ESM", "es_MX", "español"},
    {0x080C, "FRB", "fr_BE", "français"},   {0x0810, "ITS", "it_CH", ""},
    {0x0813, "NLB", "nl_BE", "Nederlands"}, {0x0814, "NON", "nn_NO", ""},
    {0x0816, "PTG", "pt_PT", "português"},  {0x081D, "SVF", "sv_FI", ""},
    {0x0C07, "DEA", "de_AT", "Deutsch"},    {0x0C09, "ENA", "en_AU", "English"},
    {0x0C0A, "ESN", "es_ES", "español"},    {0x0C0C, "FRC", "fr_CA", "français"},
    {0x1007, "DEL", "de_LU", "Deutsch"},    {0x1009, "ENC", "en_CA", "English"},
    {0x100C, "FRS", "fr_CH", "français"},   {0x1407, "DEC", "de_LI", "Deutsch"},
    {0x1409, "ENZ", "en_NZ", "English"},    {0x140C, "FRL", "fr_LU", "français"},
    {0x1809, "ENI", "en_IE", "English"},    {0x1C09, "ENS", "en_ZA", "English"},
};

// Linear scan over Locales(); the first row with the ID wins, and nullptr means the ID is unknown.
const QxLanguageUtils::TLocale* FindLocale(uint32_t ALCID)
{
    for (const QxLanguageUtils::TLocale& locale : QxLanguageUtils::Locales())
        if (locale.LCID == ALCID)
            return &locale;
    return nullptr;
}

// An empty optional means nothing was set. An explicitly set empty string still counts as set, so
// CurrentLangExt then returns it instead of NativeLangExt.
std::optional<QString>& CurrentLangExtValue()
{
    static std::optional<QString> value;
    return value;
}

// Empty means SettingsFileName computes the default path on its next call.
QString& SettingsFileNameValue()
{
    static QString value;
    return value;
}

QString ProgramFile()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace

const QList<QxLanguageUtils::TLocale>& QxLanguageUtils::Locales()
{
    // Runs once, on first use; C++ makes initialisation of a function-local static thread-safe.
    static const QList<TLocale> locales = [] {
        QList<TLocale> result;
        for (const TLocaleRow& row : LocaleRows)
            result.append({row.LCID, QString::fromLatin1(row.Ext), QString::fromLatin1(row.Name),
                           QString::fromUtf8(row.LangName)});
        return result;
    }();
    return locales;
}

uint16_t QxLanguageUtils::MakeLangID(uint16_t APrimaryLang, uint16_t ASubLang)
{
    // The sublanguage goes above bit 10: primary 0x07 with sublanguage 0x02 gives 0x0807.
    return static_cast<uint16_t>((ASubLang << 10) | APrimaryLang);
}

uint32_t QxLanguageUtils::MakeLCID(uint16_t ALangID, uint16_t ASortID)
{
    // Sort ID 0 leaves the language ID as the locale ID.
    return (static_cast<uint32_t>(ASortID) << 16) | ALangID;
}

uint32_t QxLanguageUtils::MakeLCIDEx(uint16_t APrimaryLang, uint16_t ASubLang, uint16_t ASortID)
{
    return MakeLCID(MakeLangID(APrimaryLang, ASubLang), ASortID);
}

QString QxLanguageUtils::GetLocaleData(uint32_t ALCID, uint32_t AFlag)
{
    const TLocale* locale = FindLocale(ALCID);
    if (!locale)
        return QString();
    const QLocale qlocale(locale->Name);
    QString result;
    switch (AFlag) {
    case LOCALE_SABBREVLANGNAME:
        result = locale->Ext;
        break;
    case LOCALE_SNATIVELANGNAME:
        // The row's own name takes precedence; Qt's native name is used only when the row leaves
        // it empty.
        result = locale->LangName.isEmpty() ? qlocale.nativeLanguageName() : locale->LangName;
        break;
    case LOCALE_SNATIVECTRYNAME:
        result = qlocale.nativeTerritoryName();
        break;
    case LOCALE_SENGLANGUAGE:
        result = QLocale::languageToString(qlocale.language());
        break;
    case LOCALE_SENGCOUNTRY:
        result = QLocale::territoryToString(qlocale.territory());
        break;
    case LOCALE_SISO639LANGNAME:
        // Both ISO items split the table's name at '_': "pt_BR" gives "pt" and "BR".
        result = locale->Name.section(QLatin1Char('_'), 0, 0);
        break;
    case LOCALE_SISO3166CTRYNAME:
        result = locale->Name.section(QLatin1Char('_'), 1, 1);
        break;
    default:
        break;
    }
    return result.left(1024);
}

QString QxLanguageUtils::GetLangExt(uint32_t ALCID)
{
    const TLocale* locale = FindLocale(ALCID);
    return locale ? locale->Ext : NativeLangExt();
}

uint32_t QxLanguageUtils::GetLCID(const QString& AExt, bool AIgnoreSubLang)
{
    // Prefix match in table order. With AIgnoreSubLang, "DES" becomes "DE" and finds "DEU"
    // (0x0407) first; no match gives 0, which GetLocaleData treats as unknown.
    const QString ext = AIgnoreSubLang ? GenericLangExt(AExt) : AExt;
    for (const TLocale& locale : Locales())
        if (locale.Ext.startsWith(ext, Qt::CaseInsensitive))
            return locale.LCID;
    return 0;
}

QString QxLanguageUtils::GenericLangExt(const QString& AExt)
{
    return AExt.left(2);
}

QString QxLanguageUtils::ExtToName(const QString& AExt, bool AForceGeneric)
{
    if (AExt.isEmpty())
        return SQxLanguageNeutral();
    const uint32_t lcid = GetLCID(AExt, AForceGeneric);
    const QString language = GetLocaleData(lcid, LOCALE_SNATIVELANGNAME);
    // Only an extension of three or more characters gets the country: "DE", or any extension with
    // AForceGeneric, yields the language alone.
    if (AExt.size() >= 3 && !AForceGeneric)
        return Format(SQxLanguageWithRegion(), language, GetLocaleData(lcid, LOCALE_SNATIVECTRYNAME));
    return language;
}

void QxLanguageUtils::WriteLocales(const QString& AValue)
{
    QString value = AValue;
    // Choosing the built-in language stores the program file's own extension instead of the
    // language code.
    if (value.compare(NativeLangExt(), Qt::CaseInsensitive) == 0)
        value = ProgramExt();
    QSettings settings(SettingsFileName(), QSettings::IniFormat);
    if (!settings.isWritable())
        throw Exception(SQxLanguageChangeFailed());
    settings.setValue(ProgramFile(), value);
    settings.sync();
    // sync() writes now, so a failed write shows up in status() here.
    if (settings.status() != QSettings::NoError)
        throw Exception(SQxLanguageChangeFailed());
}

bool QxLanguageUtils::ReadLocales(QString& AValue)
{
    QSettings settings(SettingsFileName(), QSettings::IniFormat);
    const QVariant value = settings.value(ProgramFile());
    // An invalid variant means no choice was ever stored under this program path.
    if (!value.isValid())
        return false;
    AValue = value.toString();
    return true;
}

QString QxLanguageUtils::LocalizePath(const QString& ABasePath, bool AGeneric)
{
    const QString ext = AGeneric ? GenericLangExt(CurrentLangExt()) : CurrentLangExt();
    return QxDirectoryUtils::IncludeTrailingPathDelimiter(ABasePath) + ext + QLatin1Char('/');
}

QString QxLanguageUtils::ProgramExt()
{
    return QFileInfo(ProgramFile()).suffix();
}

QString QxLanguageUtils::ModuleBase()
{
    const QString program = ProgramFile();
    const QString ext = ProgramExt();
    // Cuts the extension and its period, then adds a period: "/opt/app/tool.bin" and
    // "/opt/app/tool" both give "/opt/app/tool.".
    return (ext.isEmpty() ? program : program.left(program.size() - ext.size() - 1)) + QLatin1Char('.');
}

QString QxLanguageUtils::ModuleFileName(const QString& AExt)
{
    // Lowered, so "ENU" and "enu" name the same "<program>.enu.qm".
    return ModuleBase() + AExt.toLower() + QStringLiteral(".qm");
}

QString QxLanguageUtils::SettingsFileName()
{
    QString& value = SettingsFileNameValue();
    // Computed once and cached; SetSettingsFileName with an empty text makes the next call compute
    // it again.
    if (value.isEmpty())
        value = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                QxApplicationInfo::CompanyName() + QStringLiteral("/Locales.conf");
    return value;
}

void QxLanguageUtils::SetSettingsFileName(const QString& AValue)
{
    SettingsFileNameValue() = AValue;
}

QString NativeLangExt()
{
    // Version information must be loaded before Language() reports the built-in locale ID.
    QxApplicationInfo::Load();
    const QxLanguageUtils::TLocale* locale = FindLocale(QxApplicationInfo::Language());
    return locale ? locale->Ext : QString();
}

QString CurrentLangExt()
{
    const std::optional<QString>& value = CurrentLangExtValue();
    return value ? *value : NativeLangExt();
}

void SetCurrentLangExt(const QString& AValue)
{
    CurrentLangExtValue() = AValue.toUpper();
}

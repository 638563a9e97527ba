// Languages of the program: locale identifiers and their three-letter extensions
// ("DEU", "ENU"), the built-in language and the language in use, language names, the
// stored language choice and translation modules.
//
// A translation module is a Qt translation file beside the program, named after the
// program and the language's extension: "<program>.enu.qm" beside "<program>".
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class QSettings;

class QxLanguageUtils
{
public:
    QxLanguageUtils() = delete;

    // Locale information items (GetLocaleData).
    static constexpr uint32_t LOCALE_SABBREVLANGNAME = 0x03;
    static constexpr uint32_t LOCALE_SNATIVELANGNAME = 0x04;
    static constexpr uint32_t LOCALE_SNATIVECTRYNAME = 0x08;
    static constexpr uint32_t LOCALE_SENGLANGUAGE = 0x1001;
    static constexpr uint32_t LOCALE_SENGCOUNTRY = 0x1002;
    static constexpr uint32_t LOCALE_SISO639LANGNAME = 0x59;
    static constexpr uint32_t LOCALE_SISO3166CTRYNAME = 0x5A;

    // One known locale.
    struct TLocale
    {
        uint32_t LCID;
        QString Ext;      // three-letter extension, upper case
        QString Name;     // Qt locale name ("de_DE")
        QString LangName; // native language name, empty: Qt's
    };
    // The known locales, in list order.
    static const QList<TLocale>& Locales();

    static uint16_t MakeLangID(uint16_t APrimaryLang, uint16_t ASubLang);
    static uint32_t MakeLCID(uint16_t ALangID, uint16_t ASortID);
    static uint32_t MakeLCIDEx(uint16_t APrimaryLang, uint16_t ASubLang, uint16_t ASortID);
    // A locale information item (at most 1024 characters); empty for an unknown locale
    // or item.
    static QString GetLocaleData(uint32_t ALCID, uint32_t AFlag);
    // The extension of a known locale; NativeLangExt for any other.
    static QString GetLangExt(uint32_t ALCID);
    // The first known locale whose extension begins with AExt (its generic form with
    // AIgnoreSubLang), case ignored; 0 when none.
    static uint32_t GetLCID(const QString& AExt, bool AIgnoreSubLang);
    // The first two characters.
    static QString GenericLangExt(const QString& AExt);
    // "Neutral" for the empty text; the native language name, with the native country
    // name for a three-letter extension unless AForceGeneric.
    static QString ExtToName(const QString& AExt, bool AForceGeneric);
    // Stores the language chosen for the next start; the built-in language is stored as
    // the program file's own extension. A settings store that cannot be written raises
    // Exception "Die Sprache konnte nicht geändert werden.".
    static void WriteLocales(const QString& AValue);
    // The stored language choice of this program; false when there is none.
    static bool ReadLocales(QString& AValue);
    // ABasePath with delimiter, then CurrentLangExt (its generic form with AGeneric),
    // then a delimiter.
    static QString LocalizePath(const QString& ABasePath, bool AGeneric);

    // The program file's own extension (without period; empty for most programs here).
    static QString ProgramExt();
    // The program file with its extension replaced by a bare ".": a module name is this
    // followed by an extension.
    static QString ModuleBase();
    // The translation module of a language extension.
    static QString ModuleFileName(const QString& AExt);
    // Where the language choice is stored; tests may point it elsewhere.
    static QString SettingsFileName();
    static void SetSettingsFileName(const QString& AValue);
};

// The extension of the program's built-in language (from the program's version
// information); empty when the language is not among the known locales.
QString NativeLangExt();
// The extension of the language in use, upper case: the extension of the translation
// module loaded, otherwise NativeLangExt.
QString CurrentLangExt();
void SetCurrentLangExt(const QString& AValue);

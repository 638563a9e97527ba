/*
 * Reads a JSON branding file once, at construction, and picks one branding object from it; text
 * and colour lookups are then answered from that object. Load keeps the raw bytes in FContent and
 * parses them from memory. FBranding points into values owned by FData, so it is valid only while
 * FData holds them. Every lookup first passes IsAvailable, which needs both the enabled flag and a
 * chosen object.
 */
#include "UBranding.h"

#include "UQxExceptionDlg.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxJSON.h"
#include "UQxLanguageUtils.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

namespace {

QString SBrandingVersionNotSupported()
{
    return QCoreApplication::translate("UBranding", "Die Version %s wird nicht unterstützt.");
}

QString SBrandingLoadFailed()
{
    return QCoreApplication::translate("UBranding", "Die Branding-Datei konnte nicht geladen werden.");
}

[[noreturn]] void RaiseBrandingError(const QString& AMsg)
{
    throw EBrandingError(AMsg, QStringLiteral("TBrandingFile"));
}

} // namespace

TBrandingFile::TBrandingFile(const QString& AFileName)
    : FFavoredLang(QxLanguageUtils::GenericLangExt(CurrentLangExt())), FFileName(AFileName),
      FData(std::make_unique<TQxJSONFile>())
{
    Load();
}

TBrandingFile::~TBrandingFile() = default;

void TBrandingFile::Load()
{
    // A missing file is not an error: FBranding stays null and no dialog is shown.
    if (!QFile::exists(FFileName))
        return;
    try {
        QFile file(FFileName);
        QxOpenFile(file, QIODevice::ReadOnly);
        FContent = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw EReadError(SReadError());
        // Parsing the kept bytes, not the file again, means FContent holds exactly the bytes that
        // were parsed.
        QBuffer buffer(&FContent);
        buffer.open(QIODevice::ReadOnly);
        FData->LoadFromStream(&buffer);
        if (FData->IsEmpty())
            return;
        const TQxJSONValues& root = FData->Root()->Values();
        const QString version = root.StringValue(QStringLiteral("version"), QString());
        // Only the exact text "1.0" passes; a missing version reads as empty and is rejected as
        // well.
        if (version != QLatin1String("1.0"))
            RaiseBrandingError(Format(SBrandingVersionNotSupported(), version));
        TQxJSONValue* brandings = root.GetByName(QStringLiteral("brandings"));
        if (brandings->ValueType() != jvtObject)
            throw EInvalidCast(SInvalidCast());
        const TQxJSONValues& members = static_cast<TQxJSONContainer*>(brandings)->Values();
        // Fallback order: the favoured language, a member with an empty name, "en", then the first
        // container. A chosen member that is not a container leaves FBranding null.
        TQxJSONValue* chosen = members.FindByName(FFavoredLang);
        if (!chosen)
            chosen = members.FindByName(QString());
        if (!chosen)
            chosen = members.FindByName(QStringLiteral("en"));
        if (!chosen)
            chosen = static_cast<TQxJSONContainer*>(brandings)->FirstContainer();
        if (chosen && chosen->IsContainer())
            FBranding = &static_cast<TQxJSONContainer*>(chosen)->Values();
    } catch (...) {
        // Every failure, including the version and type checks above, clears both the choice and
        // the parsed data, so no pointer into cleared values is left.
        FBranding = nullptr;
        FData->Clear();
        QxExceptionHandler::ShowException(SBrandingLoadFailed());
    }
}

bool TBrandingFile::IsAvailable() const
{
    return FEnabled && FBranding != nullptr;
}

QString TBrandingFile::GetString(const QString& AName, const QString& ADefault) const
{
    if (!IsAvailable())
        return ADefault;
    const TQxJSONValue* value = FBranding->FindByName(AName);
    return value ? value->AsString() : ADefault;
}

TColor TBrandingFile::GetColor(const QString& AName, TColor ADefault) const
{
    if (!IsAvailable())
        return ADefault;
    // The empty default lets a missing member reach the colour conversion, which then yields
    // ADefault.
    return QxGraphicUtils::CommonStringToColor(GetString(AName, QString()), ADefault);
}

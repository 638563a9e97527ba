#include "UQxCheckLocalization.h"

#include "UQxLanguageUtils.h"
#include "UQxPrompter.h"

#include "QxBuildInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdint>
#include <memory>

namespace {

const char* const CompileIDKey = "qx_compileid";

QTranslator*& InstalledModule()
{
    static QTranslator* module = nullptr;
    return module;
}

// Qt's own texts (standard buttons, file dialogs, input dialogs) come from Qt's
// translations, installed for the language in use.
struct TQtTranslation
{
    std::unique_ptr<QTranslator> Module;
    QString LocaleName; // the language it was loaded for; empty: none
};

TQtTranslation& QtTranslation()
{
    static TQtTranslation translation;
    return translation;
}

// The Qt locale name of a language extension: the known locale of that extension, else
// the first one of its generic form; empty when there is none.
QString LocaleNameOfExt(const QString& AExt)
{
    uint32_t lcid = QxLanguageUtils::GetLCID(AExt, false);
    if (lcid == 0)
        lcid = QxLanguageUtils::GetLCID(AExt, true);
    for (const QxLanguageUtils::TLocale& locale : QxLanguageUtils::Locales())
        if (locale.LCID == lcid)
            return locale.Name;
    return QString();
}

// Installs Qt's translation of the language in use in place of the one installed before.
// A language Qt has no translation for (English among them) leaves Qt's built-in texts.
void UpdateQtTranslation()
{
    TQtTranslation& translation = QtTranslation();
    const QString name = LocaleNameOfExt(CurrentLangExt());
    if (translation.Module && name == translation.LocaleName)
        return;
    if (translation.Module) {
        QCoreApplication::removeTranslator(translation.Module.get());
        translation.Module.reset();
    }
    translation.LocaleName.clear();
    if (name.isEmpty())
        return;
    auto module = std::make_unique<QTranslator>();
    if (!module->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(module.get());
    translation.Module = std::move(module);
    translation.LocaleName = name;
}

QString ExtOfModule(const QString& AFileName)
{
    // "<program>.enu.qm": the part between the module base and ".qm".
    QString name = QFileInfo(AFileName).fileName();
    if (name.endsWith(QLatin1String(".qm"), Qt::CaseInsensitive))
        name.chop(3);
    return QFileInfo(name).suffix().toUpper();
}

// The module the stored choice or the user's language asks for; empty for the built-in
// texts.
QString ChooseModule()
{
    QString ext;
    if (QxLanguageUtils::ReadLocales(ext)) {
        if (ext.isEmpty() || ext.compare(QxLanguageUtils::ProgramExt(), Qt::CaseInsensitive) == 0)
            return QString();
        const QString file = QxLanguageUtils::ModuleFileName(ext);
        return QFileInfo::exists(file) ? file : QString();
    }
    const QString system = QLocale::system().name();
    for (const QxLanguageUtils::TLocale& locale : QxLanguageUtils::Locales()) {
        if (locale.Name != system)
            continue;
        for (const QString& candidate : {locale.Ext, QxLanguageUtils::GenericLangExt(locale.Ext)}) {
            const QString file = QxLanguageUtils::ModuleFileName(candidate);
            if (QFileInfo::exists(file))
                return file;
        }
        break;
    }
    return QString();
}

} // namespace

int32_t QxProgramCompileID()
{
    return static_cast<int32_t>(OSTRANA_COMPILE_ID);
}

int32_t QxModuleCompileID(const QTranslator& AModule)
{
    const QString text = AModule.translate(CompileIDKey, CompileIDKey).trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 0);
    if (!ok || value < INT32_MIN || value > UINT32_MAX)
        return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool QxLoadTranslationModule(const QString& AFileName, int32_t AProgramID)
{
    auto module = std::make_unique<QTranslator>();
    if (!module->load(AFileName))
        return false;
    if (QxModuleCompileID(*module) != AProgramID) {
        QxPrompter().MessageBox(
            nullptr, TQxMsgDlgType::mtError, QStringLiteral("Error"),
            QStringLiteral("The selected localization is not compatible and will be ignored."),
            QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    QxUnloadTranslationModule();
    QCoreApplication::installTranslator(module.get());
    InstalledModule() = module.release();
    SetCurrentLangExt(ExtOfModule(AFileName));
    UpdateQtTranslation();
    return true;
}

void QxUnloadTranslationModule()
{
    QTranslator*& module = InstalledModule();
    if (!module)
        return;
    QCoreApplication::removeTranslator(module);
    delete module;
    module = nullptr;
    SetCurrentLangExt(NativeLangExt());
    UpdateQtTranslation();
}

void QxCheckLocalization()
{
    QxUnloadTranslationModule();
    SetCurrentLangExt(NativeLangExt());
    UpdateQtTranslation();
    const QString file = ChooseModule();
    if (!file.isEmpty())
        QxLoadTranslationModule(file, QxProgramCompileID());
}

/*
 * Holds the user's options as a tree. TOptionFile owns the top-level TOptionItems, each
 * TOptionItem owns the TOptionItems below it, and every level keeps a pointer to the file so that
 * a changed value sets its Modified flag. The tree is read from and written to an XML document
 * whose root is "options" with version 1.0, with one nested element per item. Dotted keys are
 * resolved part by part in Find, which the typed read and write methods use. OpenForProgram puts a
 * damaged file aside and starts empty, and Close at shut-down writes a modified tree back.
 */
#include "UOptions.h"

#include "UCore.h"
#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxPrompter.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "UQxVersionUtils.h"
#include "UQxXML.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString SEmptyOptionName()
{
    return QCoreApplication::translate("UOptions", "Ein leerer Optionsname ist nicht zulässig.");
}

QString SFormatNotSupported()
{
    return QCoreApplication::translate("UOptions", "Das Dateiformat \"%s\" wird nicht unterstützt.");
}

QString SVersionNotSupported()
{
    return QCoreApplication::translate("UOptions", "Die Dateiversion %s wird nicht unterstützt.");
}

QString SLoadFailed()
{
    return QCoreApplication::translate("UOptions", "Die Datei \"%s\" konnte nicht geladen werden.");
}

QString SSaveFailed()
{
    return QCoreApplication::translate("UOptions", "Die Datei konnte nicht gespeichert werden.");
}

QString SNoFileName()
{
    return QCoreApplication::translate("UOptions", "Es ist kein Dateinamen bekannt.");
}

QString SOptionsKeptBeside()
{
    return QCoreApplication::translate(
        "UOptions", "Die Optionsdatei \"%s\" konnte nicht geladen werden und wurde als \"%s\" "
                    "gesichert. Es werden die Standardeinstellungen verwendet.");
}

QString SOptionsNotLoaded()
{
    return QCoreApplication::translate("UOptions", "Die Optionsdatei \"%s\" konnte nicht geladen werden. Es "
                                                   "werden die Standardeinstellungen verwendet.");
}

[[noreturn]] void RaiseOptionError(const QString& AMsg)
{
    throw EOptionError(AMsg, QStringLiteral("TOptionFile"));
}

// Text of nothing but blanks beside child elements would read back as layout between
// them. CDATA sections keep it, except carriage returns, which every reader turns into
// line feeds there; they go in as character references.
void AddBlankValue(TQxXMLElem& AElement, const QString& AValue)
{
    // Splits the value at each carriage return: " \r\n" gives a CDATA " ", a text "\r" and a CDATA
    // "\n". Running i up to size() flushes the last piece, and the i > start test skips empty
    // pieces between adjacent carriage returns or at either end.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= AValue.size(); ++i) {
        if (i < AValue.size() && AValue.at(i) != QLatin1Char('\r'))
            continue;
        if (i > start)
            AElement.Items().AddCData(AValue.mid(start, i - start));
        if (i < AValue.size())
            AElement.Items().AddText(QStringLiteral("\r"));
        start = i + 1;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------

TOptionItem::TOptionItem(TOptionItems* AOwner, const QString& AName, const QString& AValue)
    : FOwner(AOwner), FName(AName), FValue(AValue),
      FItems(std::make_unique<TOptionItems>(AOwner ? AOwner->OptionFile() : nullptr, this))
{
}

TOptionItem::~TOptionItem() = default;

// Compared with case, so only a real change of text sets Modified. An item whose level has no file
// changes without marking anything, and SetState never touches Modified.
void TOptionItem::SetValue(const QString& AValue)
{
    if (FValue == AValue)
        return;
    FValue = AValue;
    if (FOwner && FOwner->OptionFile())
        FOwner->OptionFile()->SetModified(true);
}

// ---------------------------------------------------------------------------------------

TOptionItems::TOptionItems(TOptionFile* AFile, TOptionItem* AOwner) : FFile(AFile), FOwner(AOwner) {}

TOptionItems::~TOptionItems() = default;

TOptionItem* TOptionItems::Item(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(SListIndexError(), AIndex));
    return FItems[size_t(AIndex)].get();
}

void TOptionItems::Clear()
{
    FItems.clear();
}

// Recurses per element. Items keep document order, and duplicate names stay separate items, of
// which Find only ever returns the first.
void TOptionItems::Load(const TQxXMLElem& ASource)
{
    Clear();
    for (const TQxXMLElem* child : ASource.Items()) {
        if (!child->IsElement())
            continue;
        TOptionItem* item = Add(child->Name(), child->Value());
        item->Items().Load(*child);
    }
}

void TOptionItems::Save(TQxXMLElem& ADest) const
{
    for (const std::unique_ptr<TOptionItem>& item : FItems) {
        if (item->State().testFlag(oisDefault) && item->Items().Count() == 0)
            continue;
        TQxXMLElem* element = ADest.Items().Add(item->Name());
        const QString& value = item->Value();
        // Only a blank value beside children goes through AddBlankValue, for example "  " over
        // child elements. A leaf's blank text cannot be taken for layout, and an empty value needs
        // no text.
        if (!value.isEmpty() && item->Items().Count() > 0 && value.trimmed().isEmpty())
            AddBlankValue(*element, value);
        else
            element->SetValue(value);
        item->Items().Save(*element);
    }
}

TOptionItem* TOptionItems::Add(const QString& AName, const QString& AValue)
{
    FItems.push_back(std::make_unique<TOptionItem>(this, AName, AValue));
    return FItems.back().get();
}

TOptionItem* TOptionItems::Find(const QString& AName, bool ACanCreate)
{
    for (const std::unique_ptr<TOptionItem>& item : FItems)
        if (QxStringUtils::SameText(item->Name(), AName))
            return item.get();
    // A created item has empty text and no oisDefault mark, and creating it does not set Modified.
    return ACanCreate ? Add(AName, QString()) : nullptr;
}

// ---------------------------------------------------------------------------------------

TOptionFile::TOptionFile(const QString& AFileName)
    : FFileName(QxDirectoryUtils::RelativeToAbsFile(AFileName)),
      FItems(std::make_unique<TOptionItems>(this, nullptr))
{
    // A missing file is no error: the tree just starts empty.
    if (StorageFileExists())
        Load();
}

TOptionFile::~TOptionFile() = default;

// EAbort passes unchanged. Any other failure of the constructor is reported once to the user, and
// an options object is returned in place of the error.
std::unique_ptr<TOptionFile> TOptionFile::OpenForProgram(const QString& AFileName)
{
    std::unique_ptr<TOptionFile> options;
    try {
        options = std::make_unique<TOptionFile>(AFileName);
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
        const QString kept = KeepFileBeside(fileName);
        QString text = kept.isEmpty() ? Format(SOptionsNotLoaded(), fileName)
                                      : Format(SOptionsKeptBeside(), fileName, kept);
        if (const std::exception_ptr cause = QxInnerException(error))
            text += QStringLiteral("\r\n") + QxExceptionMessage(cause);
        QxShowWarning(text);
        // Without the damaged file the new object starts empty; a file still in place
        // (it could not be moved) is not read again.
        options = kept.isEmpty() ? nullptr : std::make_unique<TOptionFile>(AFileName);
        if (!options) {
            // Built with an empty name so that the damaged file still in place is not read, then
            // given the real name directly so that a later save targets it.
            options.reset(new TOptionFile(QString()));
            options->FFileName = fileName;
        }
    }
    // Set on both paths, so Close writes the tree once anything has changed it.
    options->SetAutoSave(true);
    return options;
}

bool TOptionFile::StorageFileExists() const
{
    return !FFileName.isEmpty() && QFileInfo::exists(FFileName);
}

// The root name is compared with case ignored, and the version must compare equal to TQxVersion(1,
// 0, 0, 0). On any failure the tree is cleared, so no half-loaded items stay behind, and FModified
// keeps its value.
void TOptionFile::Load()
{
    try {
        TQxSimpleXML xml;
        xml.LoadFromFile(FFileName);
        const TQxXMLElem& root = xml.Root();
        if (!QxStringUtils::SameText(root.Name(), QStringLiteral("options")))
            RaiseOptionError(Format(SFormatNotSupported(), root.Name()));
        const QString versionText = root.Properties().Value(u"version");
        if (TQxVersion(versionText) != TQxVersion(1, 0, 0, 0))
            RaiseOptionError(Format(SVersionNotSupported(), versionText));
        FItems->Load(root);
        FModified = false;
    } catch (...) {
        FItems->Clear();
        RaiseOptionError(Format(SLoadFailed(), FFileName));
    }
}

// The new name is taken before anything can fail, so it stays FileName even when the save raises.
// Modified is cleared only after the write succeeded.
void TOptionFile::SaveToFile(const QString& AFileName)
{
    try {
        if (!AFileName.isEmpty())
            FFileName = AFileName;
        if (FFileName.isEmpty())
            RaiseOptionError(SNoFileName());
        TQxSimpleXML xml;
        TQxXMLElem& root = xml.Root();
        root.SetName(QStringLiteral("options"));
        root.Properties().SetValue(QStringLiteral("version"), QStringLiteral("1.0"));
        FItems->Save(root);
        xml.SaveToFile(FFileName);
        FModified = false;
    } catch (...) {
        RaiseOptionError(SSaveFailed());
    }
}

void TOptionFile::Close()
{
    if (!FAutoSave || FFileName.isEmpty())
        return;
    if (FModified) {
        SaveToFile();
        return;
    }
    // Not written again: what a killed save of it left would stay for as long.
    try {
        TQxReplacingFile::RemoveStaleTemporaries(FFileName);
    } catch (...) {
        // Stale files only take space.
    }
}

// cut takes the text before the first period and keeps the rest: "gui.global.fontsize" walks gui,
// global, fontsize, and "a..b" walks a, an empty name, b. Without ACanCreate the walk stops with
// nullptr at the first missing level.
TOptionItem* TOptionFile::Find(const QString& AName, bool ACanCreate)
{
    if (AName.isEmpty())
        RaiseOptionError(SEmptyOptionName());
    QString rest = AName;
    const auto cut = [&rest] {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        QString part;
        if (dot < 0) {
            part = rest;
            rest.clear();
        } else {
            part = rest.left(dot);
            rest = rest.mid(dot + 1);
        }
        return part;
    };
    TOptionItem* item = FItems->Find(cut(), ACanCreate);
    while (item && !rest.isEmpty())
        item = item->Items().Find(cut(), ACanCreate);
    return item;
}

QString TOptionFile::ReadString(const QString& AName, const QString& ADefault)
{
    const TOptionItem* item = Find(AName, false);
    // Only the item itself counts. After WriteString("a.b", "x", false), ReadString("a", "d")
    // gives the empty text of the level created for a, not "d".
    if (!item || item->State().testFlag(oisDefault))
        return ADefault;
    return item->Value();
}

void TOptionFile::WriteString(const QString& AName, const QString& AValue, bool AEmptyAsDefault)
{
    TOptionItem* item = Find(AName, true);
    item->SetValue(AValue);
    TOptionItemState state = item->State();
    // Set or cleared on every write, so a later non-empty or plain write removes an earlier
    // default mark.
    state.setFlag(oisDefault, AEmptyAsDefault && AValue.isEmpty());
    item->SetState(state);
}

int TOptionFile::ReadInteger(const QString& AName, int ADefault)
{
    // A missing or default-marked item reaches StrToIntDef as the empty text.
    return StrToIntDef(ReadString(AName, QString()), ADefault);
}

void TOptionFile::WriteInteger(const QString& AName, int AValue)
{
    WriteString(AName, QString::number(AValue), false);
}

bool TOptionFile::ReadBool(const QString& AName, bool ADefault)
{
    const TOptionItem* item = Find(AName, false);
    if (!item)
        return ADefault;
    return TCore::StrToBoolDef(item->Value(), ADefault);
}

void TOptionFile::WriteBool(const QString& AName, bool AValue)
{
    // Passes AEmptyAsDefault as false, so writing a Boolean removes any default mark.
    WriteString(AName, TCore::BoolToStr(AValue), false);
}

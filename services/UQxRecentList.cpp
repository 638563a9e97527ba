/*
 * Keeps the recent files as a JSON array of objects, each with a "file" and a "last-access"
 * member, loaded from and saved to a file whose full path comes from a special path and a file
 * name. FileAccessed moves a known file to the front or inserts a new one there and trims the list
 * to FMaxEntries. Each change to the entries or the store path ends in ItemsChanged. The ribbon
 * variant overrides ItemsChanged to rebuild one action per file in its menu bar, with captions
 * relative to the store path; a triggered action turns its caption back into a path for
 * OnReopenFile.
 */
#include "UQxRecentList.h"

#include <QAction>
#include <QFileInfo>

namespace {

const QString FileMember = QStringLiteral("file");
const QString LastAccessMember = QStringLiteral("last-access");

bool FileExists(const QString& AFileName)
{
    return QFileInfo(QxDirectoryUtils::RelativeToAbsFile(AFileName)).isFile();
}

// An entry's object, or nullptr for a value that is no object.
TQxJSONContainer* EntryObject(TQxJSONValue* AValue)
{
    // The cast is guarded by the type check, so callers simply skip any array value that is not an
    // object.
    return AValue->ValueType() == jvtObject ? static_cast<TQxJSONContainer*>(AValue) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxRecentList

TQxRecentList::TQxRecentList(QObject* AOwner) : QObject(AOwner), FItems(std::make_unique<TQxJSONFile>())
{
    FItems->New(jvtArray);
}

TQxRecentList::~TQxRecentList() = default;

TQxJSONContainer* TQxRecentList::Root() const
{
    // An empty JSON file is given a fresh array here, so every caller gets a root it can iterate
    // and add to.
    if (FItems->IsEmpty())
        FItems->New(jvtArray);
    return FItems->Root();
}

QStringList TQxRecentList::Files() const
{
    QStringList result;
    for (TQxJSONValue* value : Root()->Values())
        if (TQxJSONContainer* entry = EntryObject(value))
            result << entry->Values().StringValue(FileMember, QString());
    return result;
}

void TQxRecentList::SetSpecialPath(const TQxSpecialPath& AValue)
{
    if (AValue == FSpecialPath)
        return;
    // The full name is computed before either field is assigned, so if SpecialPathToFile raises,
    // nothing changes.
    const QString fullName = QxDirectoryUtils::SpecialPathToFile(AValue, FFileName);
    FSpecialPath = AValue;
    FFullFileName = fullName;
}

void TQxRecentList::SetFileName(const QString& AValue)
{
    if (AValue == FFileName)
        return;
    const QString fullName = QxDirectoryUtils::SpecialPathToFile(FSpecialPath, AValue);
    FFileName = AValue;
    FFullFileName = fullName;
}

void TQxRecentList::SetStorePath(const QString& AValue)
{
    if (AValue == FStorePath)
        return;
    // Captions depend on the store path, so the shown items are rebuilt.
    FStorePath = AValue;
    ItemsChanged();
}

void TQxRecentList::LoadFromFile()
{
    bool loaded = false;
    try {
        // A missing file or no file name leaves loaded false, and the list starts empty.
        if (!FFullFileName.isEmpty() && QFileInfo(FFullFileName).isFile()) {
            FItems->LoadFromFile(FFullFileName);
            if (!FItems->IsEmpty() && FItems->Root()->ValueType() == jvtArray) {
                TQxJSONValues& values = FItems->Root()->Values();
                loaded = true;
                // The index moves on only when an entry is kept, because Delete shifts the next
                // entry into slot i. For example, [A, gone, B] becomes [A, B]. One non-object
                // entry rejects the whole file.
                for (qsizetype i = 0; loaded && i < values.Count();) {
                    TQxJSONContainer* entry = EntryObject(values.Items(i));
                    if (!entry)
                        loaded = false;
                    else if (!FileExists(entry->Values().StringValue(FileMember, QString())))
                        values.Delete(i);
                    else
                        ++i;
                }
            }
        }
    } catch (...) {
        loaded = false;
    }
    // Any failure, including an exception from parsing, yields an empty list rather than a partly
    // checked one.
    if (!loaded)
        FItems->New(jvtArray);
    ItemsChanged();
}

void TQxRecentList::LoadFromFile(const QString& AFileName)
{
    // With the special path cleared, the given name alone decides the full path.
    FSpecialPath.clear();
    FFileName = AFileName;
    FFullFileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    LoadFromFile();
}

void TQxRecentList::FileAccessed(const QString& AFileName)
{
    TQxJSONValues& values = Root()->Values();
    TQxJSONContainer* entry = nullptr;
    for (TQxJSONValue* value : values) {
        TQxJSONContainer* candidate = EntryObject(value);
        // The match is an exact text comparison, so two spellings of one path make two entries.
        if (candidate && candidate->Values().StringValue(FileMember, QString()) == AFileName) {
            entry = candidate;
            break;
        }
    }
    if (entry) {
        // Moving an existing entry keeps the count unchanged, so no trimming is needed.
        entry->SetIndex(0);
    } else {
        // The new entry itself is never trimmed away: a list of no entries records nothing.
        if (FMaxEntries < 1)
            return;
        entry = static_cast<TQxJSONContainer*>(values.Insert(0, jvtObject));
        // Trimming runs after the insert. With FMaxEntries 3 and three entries, the insert makes
        // four and the last one is deleted. The new entry at index 0 survives because FMaxEntries
        // is at least 1.
        while (values.Count() > FMaxEntries)
            values.Delete(values.Count() - 1);
        entry->Values().AddOrSetString(FileMember, AFileName);
    }
    entry->Values().AddOrSetDateTime(LastAccessMember, Now());
    ItemsChanged();
}

void TQxRecentList::Save()
{
    if (FFullFileName.isEmpty())
        return;
    // Called for its side effect: a list that was never loaded is still written as an empty array.
    Root();
    FItems->SaveToFile(FFullFileName);
}

QString TQxRecentList::CaptionOf(const QString& AFileName) const
{
    return FStorePath.isEmpty() ? AFileName : QxDirectoryUtils::AbsToRelativePath(AFileName, FStorePath);
}

void TQxRecentList::Reopen(const QString& ACaption)
{
    // This is the inverse of CaptionOf: a caption relative to the store path is resolved against
    // it again.
    const QString fileName =
        FStorePath.isEmpty() ? ACaption : QxDirectoryUtils::RelativeToAbsFile(ACaption, FStorePath);
    if (OnReopenFile)
        OnReopenFile(this, fileName);
}

// ---------------------------------------------------------------------------------------
// TQxRibbonRecentList

TQxRibbonRecentList::TQxRibbonRecentList(QObject* AOwner) : TQxRecentList(AOwner) {}

TQxRibbonRecentList::~TQxRibbonRecentList() = default;

IQxRecentItemsBar* TQxRibbonRecentList::MenuBar() const
{
    // When the bar was a QObject and FMenuBarObject no longer holds it, the bar counts as absent
    // and is not called.
    if (FMenuBarIsObject && !FMenuBarObject)
        return nullptr;
    return FMenuBar;
}

void TQxRibbonRecentList::SetMenuBar(IQxRecentItemsBar* AValue)
{
    if (AValue == MenuBar())
        return;
    // The old bar drops its items before the actions that FActions owns are deleted.
    if (IQxRecentItemsBar* old = MenuBar())
        old->ClearRecentItems();
    FActions.clear();
    FMenuBar = AValue;
    FMenuBarObject = dynamic_cast<QObject*>(AValue);
    FMenuBarIsObject = FMenuBarObject != nullptr;
    ItemsChanged();
}

QList<QAction*> TQxRibbonRecentList::Actions() const
{
    QList<QAction*> result;
    for (const auto& action : FActions)
        result << action.get();
    return result;
}

void TQxRibbonRecentList::ItemsChanged()
{
    IQxRecentItemsBar* bar = MenuBar();
    if (!bar)
        return;
    bar->ClearRecentItems();
    FActions.clear();
    for (const QString& fileName : Files()) {
        const QString caption = CaptionOf(fileName);
        auto action = std::make_unique<QAction>();
        // An ampersand in a file name is a character, not a mnemonic.
        action->setText(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The data keeps the unescaped caption, unlike the shown text.
        action->setData(caption);
        connect(action.get(), &QAction::triggered, this,
                [this, caption] { QxGuard([&] { Reopen(caption); }); });
        bar->AddRecentItem(action.get());
        FActions.push_back(std::move(action));
    }
}

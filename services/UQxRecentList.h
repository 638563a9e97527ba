// The recent-files list: the configuration files used last, newest first, kept in a small
// JSON file ("recent.json"), and its presentation as the recent items of a menu.
//
// File format: a JSON array, newest entry first, of objects with "file" (the full file
// name) and "last-access" (whole seconds between 1970-01-01 00:00:00 and the local date
// and time of the last access, negative before 1970).
//
// File names compare exactly: two names that differ only in letter case are two files.
// The list is written only by an explicit Save (the program's shut-down step), never when
// it is destroyed.
#pragma once

#include "UQxDirectoryUtils.h"
#include "UQxJSON.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;

// A recent entry was chosen: AFileName is its full name.
using TQxReopenFileEvent = std::function<void(QObject* ASender, const QString& AFileName)>;

// The part of a menu that shows recent items (the application menu of the ribbon).
class IQxRecentItemsBar
{
public:
    // Removes every recent item.
    virtual void ClearRecentItems() = 0;
    // Appends a recent item bound to AAction (caption and execution). The action belongs
    // to the recent list and is destroyed by it; a bar that shows actions added to a
    // widget (QWidget::addAction) loses a destroyed action by itself.
    virtual void AddRecentItem(QAction* AAction) = 0;

protected:
    ~IQxRecentItemsBar() = default;
};

class TQxRecentList : public QObject
{
    Q_OBJECT
public:
    explicit TQxRecentList(QObject* AOwner = nullptr);
    // Saves nothing: the list is written by Save.
    ~TQxRecentList() override;

    // The document: the array of entries.
    TQxJSONFile& Items() { return *FItems; }
    const TQxJSONFile& Items() const { return *FItems; }
    // The "file" names of the entries, in order.
    QStringList Files() const;

    // Special folder against which FileName is resolved; setting it, or FileName,
    // recomputes FullFileName without loading.
    const TQxSpecialPath& SpecialPath() const { return FSpecialPath; }
    void SetSpecialPath(const TQxSpecialPath& AValue);
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& AValue);
    const QString& FullFileName() const { return FFullFileName; }
    // Base folder for showing and reopening entries; empty: full names.
    const QString& StorePath() const { return FStorePath; }
    void SetStorePath(const QString& AValue);
    // Default 10. A value below 1 records no new file.
    int MaxEntries() const { return FMaxEntries; }
    void SetMaxEntries(int AValue) { FMaxEntries = AValue; }

    // Loads the list once the owner has set it up.
    void Loaded() { LoadFromFile(); }
    // (Re)loads the list from FullFileName. Entries whose file no longer exists are
    // dropped; a missing, empty or damaged list file gives an empty list, silently.
    void LoadFromFile();
    // SpecialPath := empty, FileName := AFileName, FullFileName := AFileName made absolute
    // against the program folder, then LoadFromFile.
    void LoadFromFile(const QString& AFileName);
    // Records an access: the file's entry moves to the front (a new one is put there,
    // dropping the oldest beyond MaxEntries) with the current time.
    void FileAccessed(const QString& AFileName);
    // Writes the list to FullFileName (nothing when that is empty), through a temporary
    // file that replaces the old one only when complete. Errors pass on.
    void Save();

    // What a recent item does when chosen: ACaption resolved against StorePath (when
    // set), then OnReopenFile.
    void Reopen(const QString& ACaption);
    // The caption of an entry: its name, relative to StorePath when that is set.
    QString CaptionOf(const QString& AFileName) const;

    TQxReopenFileEvent OnReopenFile;

protected:
    // Called whenever the list or its presentation may have changed.
    virtual void ItemsChanged() {}

private:
    TQxJSONContainer* Root() const;

    std::unique_ptr<TQxJSONFile> FItems;
    TQxSpecialPath FSpecialPath;
    QString FFileName;
    QString FFullFileName;
    QString FStorePath;
    int FMaxEntries = 10;
};

// The recent list shown as the recent items of a menu.
class TQxRibbonRecentList : public TQxRecentList
{
    Q_OBJECT
public:
    explicit TQxRibbonRecentList(QObject* AOwner = nullptr);
    ~TQxRibbonRecentList() override;

    // The menu part whose recent items the list fills; nullptr: none. A bar that is a
    // QObject is let go of when it is destroyed.
    IQxRecentItemsBar* MenuBar() const;
    void SetMenuBar(IQxRecentItemsBar* AValue);
    // The actions of the recent items, in list order.
    QList<QAction*> Actions() const;

protected:
    // Rebuilds the recent items: one action per entry, newest first.
    void ItemsChanged() override;

private:
    IQxRecentItemsBar* FMenuBar = nullptr;
    QPointer<QObject> FMenuBarObject;
    bool FMenuBarIsObject = false;
    std::vector<std::unique_ptr<QAction>> FActions;
};

// The log of a layer's transfers and events: typed entries kept in an XML document, one
// counter per type, observers, an optional parent log that receives a copy of every
// entry, and the list view that shows a log (a model and its view).
//
// Everything runs in the GUI thread. Saving happens only through Stop (with loAutoSave)
// or Save, never when a log is destroyed.
#pragma once

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxTimeUtils.h"

#include <QAbstractTableModel>
#include <QFlags>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TQxSimpleXML;
class TQxXMLElem;

// The same declaration as the device protocol's (a repeated alias of one type is allowed).
using TNotifyEvent = std::function<void(QObject* ASender)>;

// Type of an entry; the ordinal is the index of the entry's image in the list view.
enum TQxLogType
{
    ltOther,
    ltDebug,
    ltInternal,
    ltInfo,
    ltSuccess,
    ltWarning,
    ltError,
    ltUserAbort,
    ltFatal
};

class QxLogCoordinator
{
public:
    QxLogCoordinator() = delete;
    // The type's name ("other", "debug", ... "fatal"); a value outside the table gives
    // "other".
    static QString TypeToStr(int ATyp);
    // The type whose name equals the text, case ignored; any other text gives ltOther.
    static TQxLogType StrToType(const QString& ATyp);
};

enum TQxLogStartMode
{
    smNone,  // keep the entries
    smClear, // clear at start
    smAppend // load the log file at start when the log has no entries
};

enum TQxLogOption
{
    loAntiFreeze = 0x1,       // let the GUI process its events after each added entry
    loAutoSave = 0x2,         // save when stopped
    loAutoAddInfo = 0x4,      // add "Start.", "Ende." and "Abbruch durch Benutzer."
    loAutoAddExceptions = 0x8 // before each entry, one for the exception being handled
};
Q_DECLARE_FLAGS(TQxLogOptions, TQxLogOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxLogOptions)

class TQxLog;

// Event codes sent to log observers.
enum : uint8_t
{
    lnAdded = 1,
    lnCleared = 2,
    lnStarted = 3,
    lnStopped = 4,
    lnDestroyed = 5,
    lnLoaded = 6,
    lnSaved = 7
};

// An observer of a log. The log keeps plain pointers: an observer unregisters itself
// before it is destroyed.
class IQxLogNotify
{
public:
    virtual void LogNotify(TQxLog* ALog, uint8_t AEvent) = 0;

protected:
    ~IQxLogNotify() = default;
};

// ---------------------------------------------------------------------------------------
// Statistic

class TQxStatisticCollection;

class TQxStatisticItem
{
public:
    explicit TQxStatisticItem(TQxStatisticCollection* ACollection, int AID);
    TQxStatisticItem(const TQxStatisticItem&) = delete;
    TQxStatisticItem& operator=(const TQxStatisticItem&) = delete;

    TQxStatisticCollection* Collection() const { return FCollection; }
    // Running number given by the collection, unique within it.
    int ID() const { return FID; }
    int Index() const;

    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    QString DisplayName() const { return FName; }
    void SetDisplayName(const QString& AValue) { FName = AValue; }
    long double Value() const { return FValue; }
    void SetValue(long double AValue) { FValue = AValue; }
    long double InitialValue() const { return FInitial; }
    void SetInitialValue(long double AValue) { FInitial = AValue; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int AValue) { FPrecision = AValue; }

    // Value := InitialValue.
    void Reset() { FValue = FInitial; }
    void Inc(long double ACount) { FValue += ACount; }
    // The value with Precision decimals, in the user's locale ("%.*f").
    QString ValueAsString() const { return Format(QStringLiteral("%.*f"), FPrecision, FValue); }

    // Copies name, value, initial value and precision.
    void Assign(const TQxStatisticItem& ASource);

private:
    TQxStatisticCollection* FCollection;
    int FID;
    long double FValue = 0;
    QString FName;
    long double FInitial = 0;
    int FPrecision = 0;
};

class TQxStatisticCollection
{
public:
    using const_iterator = std::vector<std::unique_ptr<TQxStatisticItem>>::const_iterator;

    TQxStatisticCollection() = default;
    TQxStatisticCollection(const TQxStatisticCollection&) = delete;
    TQxStatisticCollection& operator=(const TQxStatisticCollection&) = delete;

    int Count() const { return int(FItems.size()); }
    // An index outside 0..Count-1 raises EListError.
    TQxStatisticItem* Items(int AIndex) const;
    TQxStatisticItem* operator[](int AIndex) const { return Items(AIndex); }
    TQxStatisticItem* Add();
    // A new item at AIndex (0..Count; outside raises EListError).
    TQxStatisticItem* Insert(int AIndex);
    void Delete(int AIndex);
    void Clear();
    // The item with that ID, or nullptr.
    TQxStatisticItem* FindItemID(int AID) const;
    int IndexOf(const TQxStatisticItem* AItem) const;
    // Replaces the items by copies of ASource's.
    void Assign(const TQxStatisticCollection& ASource);

    const_iterator begin() const { return FItems.cbegin(); }
    const_iterator end() const { return FItems.cend(); }

private:
    std::vector<std::unique_ptr<TQxStatisticItem>> FItems;
    int FNextID = 0;
};

// Named counters.
class TQxStatistic : public QObject
{
    Q_OBJECT
public:
    explicit TQxStatistic(QObject* AOwner = nullptr);
    ~TQxStatistic() override;

    TQxStatisticCollection& Items() { return FItems; }
    const TQxStatisticCollection& Items() const { return FItems; }
    // Copies the items of AValue.
    void SetItems(const TQxStatisticCollection& AValue) { FItems.Assign(AValue); }

    // The first item of that name, case ignored; nullptr when there is none.
    TQxStatisticItem* ItemByName(const QString& AName) const;
    // Resets every item.
    void Reset();
    // Increases the item of that name by ACount; a missing item is created first when
    // AAutoCreate is true, otherwise nothing happens.
    void Inc(const QString& AName, long double ACount, bool AAutoCreate);

private:
    TQxStatisticCollection FItems;
};

// ---------------------------------------------------------------------------------------
// Log

// One entry: a view of its "entry" element. Destroying the entry removes the element
// from the document.
class TQxLogEntry
{
public:
    explicit TQxLogEntry(TQxXMLElem* AElem) : FElem(AElem) {}
    ~TQxLogEntry();
    TQxLogEntry(const TQxLogEntry&) = delete;
    TQxLogEntry& operator=(const TQxLogEntry&) = delete;

    TQxXMLElem* Element() const { return FElem; }
    TQxLogType Typ() const;
    // "date" and "time" read in the user's locale formats; a text that does not parse
    // raises EConvertError.
    TDateTime Date() const;
    TDateTime Time() const;
    TDateTime DateTime() const { return Date() + Time(); }
    QString Msg() const;
    QString ExtInfo() const;
    QString Sender() const;

private:
    TQxXMLElem* FElem;
};

class TQxLog : public QObject
{
    Q_OBJECT
public:
    // An empty log with its document: root "log" with "meta" and one session.
    explicit TQxLog(QObject* AOwner = nullptr);
    // Stops the log without saving it, tells the observers (lnDestroyed) and frees the
    // entries. Whoever wants the entries in the file calls Stop or Save before.
    ~TQxLog() override;

    // The document (root "log").
    TQxSimpleXML& Document() { return *FLog; }

    int EntryCount() const { return int(FEntries.size()); }
    // An index outside 0..EntryCount-1 raises EListError.
    TQxLogEntry* Entries(int AIndex) const;
    TQxStatistic& Statistic() { return *FStatistic; }
    const TQxStatistic& Statistic() const { return *FStatistic; }

    // The log file, default ".\log.xml"; a relative name is resolved against the
    // program folder.
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& AValue) { FFileName = AValue; }
    QString FullFileName() const;
    // Style sheet reference written into the file; empty: none.
    const QString& XSLTFile() const { return FXSLTFile; }
    void SetXSLTFile(const QString& AValue) { FXSLTFile = AValue; }
    // Default: all four options.
    TQxLogOptions Options() const { return FOptions; }
    void SetOptions(TQxLogOptions AValue) { FOptions = AValue; }
    TQxLogStartMode StartMode() const { return FStartMode; }
    void SetStartMode(TQxLogStartMode AValue) { FStartMode = AValue; }
    // The lowest type that is recorded; default ltInfo.
    TQxLogType Threshold() const { return FThreshold; }
    void SetThreshold(TQxLogType AValue) { FThreshold = AValue; }
    // The log that receives a copy of every entry. A log whose parent chain leads back
    // to this one is refused with EInvalidOperation "Zirkuläre Beziehungen sind nicht
    // möglich" and the parent stays; nullptr is always accepted.
    TQxLog* ParentLog() const { return FParentLog; }
    void SetParentLog(TQxLog* AValue);
    bool Working() const { return FWorking; }
    bool Aborted() const { return FAbort; }

    // Begins working: clears or loads as StartMode says, resets the statistic, tells the
    // observers (lnStarted) and, with loAutoAddInfo, adds "Start.".
    void Start(int AIdent);
    // Ends working when AIdent is the one given to Start: "Ende." with loAutoAddInfo,
    // Aborted becomes true, saves with loAutoSave (errors pass on), lnStopped.
    void Stop(int AIdent);
    // Whether the log is working; the first call after Start marks it aborted and adds
    // "Abbruch durch Benutzer." (ltUserAbort) with loAutoAddInfo.
    bool Abort();
    // Frees the entries of the current session, resets the statistic, lnCleared. Older
    // sessions stay in the document.
    void Clear();
    // Writes the document to FullFileName (nothing when FileName is empty), lnSaved.
    // Errors pass on.
    void Save();

    // Adds an entry while the log is working; outside Start..Stop nothing happens.
    void Add(const QString& AMsg, TQxLogType ATyp = ltInfo, const QString& AExtInfo = QString(),
             const QObject* ASender = nullptr);
    template <class... TArgs>
    void AddFmt(const QString& AMsg, TQxLogType ATyp, const QString& AExtInfo, const QObject* ASender,
                const TArgs&... AArgs)
    {
        Add(Format(AMsg, AArgs...), ATyp, AExtInfo, ASender);
    }

    void AddToNotifyList(IQxLogNotify* AObject);
    void RemoveFromNotifyList(IQxLogNotify* AObject);

    // True when "error", "userabort" or "fatal" was counted, or, unless AErrorsOnly,
    // "warning".
    bool ExtraordinaryEvents(bool AErrorsOnly) const;

    TNotifyEvent OnAdded;

private:
    void InnerAdd(const QString& AMsg, TQxLogType ATyp, const QString& AExtInfo, const QObject* ASender);
    void Load();
    void NewSession();
    void Notify(uint8_t AEvent);

    // Entries go before the document: destroying an entry removes its element.
    std::unique_ptr<TQxSimpleXML> FLog;
    TQxXMLElem* FMetaElem = nullptr;
    TQxXMLElem* FEntriesElem = nullptr;
    std::vector<std::unique_ptr<TQxLogEntry>> FEntries;
    TQxStatistic* FStatistic; // child object
    QString FFileName = QStringLiteral(".\\log.xml");
    QString FXSLTFile;
    TQxLogOptions FOptions = TQxLogOptions(loAntiFreeze) | loAutoSave | loAutoAddInfo | loAutoAddExceptions;
    TQxLogStartMode FStartMode = smNone;
    TQxLogType FThreshold = ltInfo;
    QPointer<TQxLog> FParentLog;
    int FIdent = 0;
    bool FWorking = false;
    bool FAbort = false;
    QList<IQxLogNotify*> FNotifyList;
};

// ---------------------------------------------------------------------------------------
// List view

enum TQxLogDirection
{
    ldNewestUp,  // the newest entry in the first row
    ldNewestDown // the newest entry in the last row
};

// The rows of a log: column 0 the image of the entry's type, column 1 its message; the
// extra text is the row's tool tip (plain text).
class TQxLogListModel : public QAbstractTableModel, public IQxLogNotify
{
    Q_OBJECT
public:
    explicit TQxLogListModel(QObject* AParent = nullptr);
    ~TQxLogListModel() override;

    TQxLog* Log() const { return FLog; }
    void SetLog(TQxLog* AValue);
    TQxLogDirection LogDirection() const { return FDirection; }
    void SetLogDirection(TQxLogDirection AValue);
    // The entry shown in row ARow, or nullptr.
    TQxLogEntry* EntryOfRow(int ARow) const;
    // The image of a log type.
    QIcon TypeIcon(int ATyp) const;

    // Sets the row count to the log's entry count, repaints and fires OnRefreshItems.
    void RefreshItems();
    // From now on nothing is refreshed (the view is going away).
    void BeginDestroy() { FDestroying = true; }

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;

    void LogNotify(TQxLog* ALog, uint8_t AEvent) override;

    // When assigned, it fills every cell in place of the log's entries.
    std::function<QVariant(const QModelIndex& AIndex, int ARole)> OnData;
    TNotifyEvent OnRefreshItems;

private:
    TQxLog* FLog = nullptr;
    TQxLogDirection FDirection = ldNewestUp;
    int FRowCount = 0;
    bool FDestroying = false;
    QList<QIcon> FImages;
};

// A read-only list of a log's entries, whole rows selected, newest first or last.
class TQxLogListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TQxLogListView(QWidget* AParent = nullptr);
    ~TQxLogListView() override;

    TQxLogListModel* LogModel() const { return FModel; }
    TQxLog* Log() const { return FModel->Log(); }
    void SetLog(TQxLog* AValue) { FModel->SetLog(AValue); }
    TQxLogDirection LogDirection() const { return FModel->LogDirection(); }
    void SetLogDirection(TQxLogDirection AValue) { FModel->SetLogDirection(AValue); }

    // Fired after each refresh of the row count.
    TNotifyEvent OnRefreshItems;

private:
    TQxLogListModel* FModel;
};

/*
 * Writes a run of log messages into an XML document, where each entry is an element under the
 * current session's "entries" element and TQxLogEntry reads its fields back from that element.
 * Start, Add and Stop make up a run: Add records only while the log is working, every entry is
 * counted by type name in the TQxStatistic, and each message is passed on to the parent log as
 * well. Registered IQxLogNotify observers are told of starts, stops, additions, clears, loads,
 * saves and destruction. TQxLogListModel is one such observer and shows the entries as a
 * two-column table with a type icon and the message, and TQxLogListView presents that model as a
 * flat, read-only list.
 */
#include "UQxLog.h"

#include "UQxDirectoryUtils.h"
#include "UQxResStrings.h"
#include "UQxVersionUtils.h"
#include "UQxXML.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace {

QString SCircularReference()
{
    return QCoreApplication::translate("UQxLog", "Zirkuläre Beziehungen sind nicht möglich");
}

QString SInvalidTime()
{
    return QCoreApplication::translate("UQxLog", "\"%s\" ist keine gültige Uhrzeit");
}

// The index of a name is its log type's value: StrToType returns TQxLogType(i) and TypeToStr
// indexes this array by type.
const std::array<const char*, 9> LogTypeNames = {"other",   "debug", "internal",  "info", "success",
                                                 "warning", "error", "userabort", "fatal"};

// Running number of the entries of every log of the process.
int NextEntryId = 1;

// Runs of one letter outside quoted sections of a date or time format, handed to AFunc
// with their length; the text AFunc returns replaces the run.
template <class F> QString MapFormatRuns(const QString& AFormat, F AFunc)
{
    QString result;
    bool quoted = false;
    qsizetype i = 0;
    while (i < AFormat.size()) {
        const QChar c = AFormat.at(i);
        // A quote mark switches quoting on or off and is copied as it is; text between quotes is
        // never handed to AFunc.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            result += c;
            ++i;
            continue;
        }
        if (quoted || !c.isLetter()) {
            result += c;
            ++i;
            continue;
        }
        // Counts the repeats of the letter, so "dd.MM.yy" yields the runs "dd", "MM" and "yy",
        // with each dot copied between them.
        qsizetype n = 1;
        while (i + n < AFormat.size() && AFormat.at(i + n) == c)
            ++n;
        result += AFunc(c, n, AFormat.mid(i, n));
        i += n;
    }
    return result;
}

// The user's short date format with the year in four digits, so dates read back into
// the right century.
QString LogDateFormat()
{
    return MapFormatRuns(QLocale().dateFormat(QLocale::ShortFormat),
                         [](QChar c, qsizetype n, const QString& run) {
                             // Only a two-letter year run is widened: "dd.MM.yy" becomes
                             // "dd.MM.yyyy", and a "yyyy" run (n is 4) is left as it is.
                             return c == QLatin1Char('y') && n == 2 ? QStringLiteral("yyyy") : run;
                         });
}

// The user's long time format without a time-zone name.
QString LogTimeFormat()
{
    // Each run of 't' is dropped and the trailing space left behind is trimmed away: "HH:mm:ss t"
    // becomes "HH:mm:ss".
    return MapFormatRuns(
               QLocale().timeFormat(QLocale::LongFormat),
               [](QChar c, qsizetype, const QString& run) { return c == QLatin1Char('t') ? QString() : run; })
        .trimmed();
}

QString DateText(const QDateTime& AValue)
{
    // TQxLogEntry::Date parses with this same format, so the written text reads back as long as
    // the locale has not changed.
    return QLocale().toString(AValue.date(), LogDateFormat());
}

QString TimeText(const QDateTime& AValue)
{
    return QLocale().toString(AValue.time(), LogTimeFormat());
}

QString DateTimeText(const QDateTime& AValue)
{
    return DateText(AValue) + QLatin1Char(' ') + TimeText(AValue);
}

// The text form of an exception: its message and the messages of its inner exceptions,
// one per line.
QString ExceptionText(std::exception_ptr AException)
{
    QStringList lines;
    // Follows the chain of inner exceptions through QxInnerException until it returns a null
    // pointer; the outermost message comes first.
    for (std::exception_ptr e = AException; e; e = QxInnerException(e))
        lines << QxExceptionMessage(e);
    return lines.join(QLatin1Char('\n'));
}

// ASender must not be null; InnerAdd calls this only when a sender is given.
QString SenderName(const QObject* ASender)
{
    if (!ASender->objectName().isEmpty())
        return ASender->objectName();
    return QString::fromLatin1(ASender->metaObject()->className());
}

QString EscapeAttribute(const QString& AValue)
{
    QString result = AValue;
    // The ampersand is replaced first, so the ampersands of the entities added after it are not
    // escaped a second time.
    result.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    result.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    result.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    result.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------
// QxLogCoordinator

QString QxLogCoordinator::TypeToStr(int ATyp)
{
    // Any value outside the table is written as the name of ltOther.
    if (ATyp < 0 || ATyp >= int(LogTypeNames.size()))
        ATyp = ltOther;
    return QString::fromLatin1(LogTypeNames[size_t(ATyp)]);
}

TQxLogType QxLogCoordinator::StrToType(const QString& ATyp)
{
    // Names are matched case-insensitively; a name that is not in the table gives ltOther.
    for (size_t i = 0; i < LogTypeNames.size(); ++i)
        if (ATyp.compare(QLatin1String(LogTypeNames[i]), Qt::CaseInsensitive) == 0)
            return TQxLogType(i);
    return ltOther;
}

// ---------------------------------------------------------------------------------------
// Statistic

TQxStatisticItem::TQxStatisticItem(TQxStatisticCollection* ACollection, int AID)
    : FCollection(ACollection), FID(AID)
{
}

int TQxStatisticItem::Index() const
{
    // An item without a collection has no index; otherwise it is found by a linear search for its
    // address.
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TQxStatisticItem::Assign(const TQxStatisticItem& ASource)
{
    // The ID and the owning collection are not copied, so an item keeps its own identity.
    FName = ASource.FName;
    FValue = ASource.FValue;
    FInitial = ASource.FInitial;
    FPrecision = ASource.FPrecision;
}

TQxStatisticItem* TQxStatisticCollection::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(SListIndexError(), AIndex));
    return FItems[size_t(AIndex)].get();
}

TQxStatisticItem* TQxStatisticCollection::Add()
{
    return Insert(Count());
}

TQxStatisticItem* TQxStatisticCollection::Insert(int AIndex)
{
    // AIndex may equal Count, which appends; Add relies on that.
    if (AIndex < 0 || AIndex > Count())
        throw EListError(Format(SListIndexError(), AIndex));
    // Each item takes the next ID of this collection; IDs are not handed out again after Delete or
    // Clear.
    auto item = std::make_unique<TQxStatisticItem>(this, FNextID++);
    TQxStatisticItem* result = item.get();
    FItems.insert(FItems.begin() + AIndex, std::move(item));
    return result;
}

void TQxStatisticCollection::Delete(int AIndex)
{
    // Called only for its range check, which raises EListError before the erase.
    Items(AIndex);
    FItems.erase(FItems.begin() + AIndex);
}

void TQxStatisticCollection::Clear()
{
    FItems.clear();
}

TQxStatisticItem* TQxStatisticCollection::FindItemID(int AID) const
{
    for (const auto& item : FItems)
        if (item->ID() == AID)
            return item.get();
    return nullptr;
}

int TQxStatisticCollection::IndexOf(const TQxStatisticItem* AItem) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AItem)
            return int(i);
    return -1;
}

void TQxStatisticCollection::Assign(const TQxStatisticCollection& ASource)
{
    // Without this check, Clear would destroy the very items that are about to be copied.
    if (&ASource == this)
        return;
    Clear();
    for (const auto& item : ASource)
        Add()->Assign(*item);
}

TQxStatistic::TQxStatistic(QObject* AOwner) : QObject(AOwner) {}

TQxStatistic::~TQxStatistic() = default;

TQxStatisticItem* TQxStatistic::ItemByName(const QString& AName) const
{
    // Names match case-insensitively, and the first match wins.
    for (const auto& item : FItems)
        if (item->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

void TQxStatistic::Reset()
{
    for (const auto& item : FItems)
        item->Reset();
}

void TQxStatistic::Inc(const QString& AName, long double ACount, bool AAutoCreate)
{
    TQxStatisticItem* item = ItemByName(AName);
    if (!item) {
        if (!AAutoCreate)
            return;
        // With AAutoCreate, an unknown name gets a new item appended under that name before the
        // count is added.
        item = FItems.Add();
        item->SetName(AName);
    }
    item->Inc(ACount);
}

// ---------------------------------------------------------------------------------------
// TQxLogEntry

TQxLogEntry::~TQxLogEntry()
{
    // Removing the entry's element from its owner keeps the XML document in step with FEntries, so
    // Clear also removes the entries from what Save writes.
    if (TQxXMLElems* owner = FElem->Owner())
        owner->Remove(FElem);
}

TQxLogType TQxLogEntry::Typ() const
{
    // The type is stored by name, so an unknown or missing name reads as ltOther.
    return QxLogCoordinator::StrToType(FElem->Properties().Value(u"typ"));
}

TDateTime TQxLogEntry::Date() const
{
    const QString text = FElem->Properties().Value(u"date");
    const QDate date = QLocale().toDate(text, LogDateFormat());
    if (!date.isValid())
        throw EConvertError(Format(SInvalidDate(), text));
    // Gives the date alone, with no time part; the text is parsed with the same locale format that
    // InnerAdd uses to write it.
    return EncodeDateTime(date.year(), date.month(), date.day());
}

TDateTime TQxLogEntry::Time() const
{
    const QString text = FElem->Properties().Value(u"time");
    const QTime time = QLocale().toTime(text, LogTimeFormat());
    if (!time.isValid())
        throw EConvertError(Format(SInvalidTime(), text));
    // Returns the time as a fraction of a day: 12:00:00 is 43200000 ms, which gives 0.5.
    return time.msecsSinceStartOfDay() / 86400000.0;
}

QString TQxLogEntry::Msg() const
{
    return FElem->Value();
}

QString TQxLogEntry::ExtInfo() const
{
    return FElem->Properties().Value(u"ext-info");
}

QString TQxLogEntry::Sender() const
{
    return FElem->Properties().Value(u"sender");
}

// ---------------------------------------------------------------------------------------
// TQxLog

TQxLog::TQxLog(QObject* AOwner)
    : QObject(AOwner), FLog(std::make_unique<TQxSimpleXML>()), FStatistic(new TQxStatistic(this))
{
    // Builds the document skeleton: a root "log" element with a version attribute, then a "meta"
    // element holding the creation time, the program path and, when application info is loaded,
    // its version and file name.
    TQxXMLElem& root = FLog->Root();
    root.SetName(QStringLiteral("log"));
    root.Properties().SetValue(QStringLiteral("version"), QStringLiteral("1.0"));
    FMetaElem = root.Items().Add(QStringLiteral("meta"));
    FMetaElem->Items().Add(QStringLiteral("creation"), DateTimeText(QDateTime::currentDateTime()));
    FMetaElem->Items().Add(QStringLiteral("source"), QCoreApplication::applicationFilePath());
    if (QxApplicationInfo::Loaded()) {
        FMetaElem->Items().Add(QStringLiteral("version"),
                               QxApplicationInfo::Version().ToString(vcBuilt, false));
        FMetaElem->Items().Add(QStringLiteral("originalname"), QxApplicationInfo::OriginalFilename());
    }
    // Entries go into the "entries" element that NewSession adds.
    NewSession();
}

TQxLog::~TQxLog()
{
    // Ends the run as Stop does, but saves nothing: a destructor does no work that can
    // fail.
    try {
        if (FWorking) {
            if (FOptions.testFlag(loAutoAddInfo))
                InnerAdd(SQxLogEnd(), ltInfo, QString(), nullptr);
            FWorking = false;
            FAbort = true;
            Notify(lnStopped);
        }
    } catch (...) {
        QxHandleException(std::current_exception());
    }
    try {
        // Lets observers such as TQxLogListModel drop their pointer to this log before it goes
        // away.
        Notify(lnDestroyed);
    } catch (...) {
        QxHandleException(std::current_exception());
    }
    // Observers are dropped before the entries, so destroying the entries notifies no one.
    FNotifyList.clear();
    FEntries.clear();
}

TQxLogEntry* TQxLog::Entries(int AIndex) const
{
    // Raises EListError for an index outside 0..EntryCount-1.
    if (AIndex < 0 || AIndex >= EntryCount())
        throw EListError(Format(SListIndexError(), AIndex));
    return FEntries[size_t(AIndex)].get();
}

QString TQxLog::FullFileName() const
{
    return QxDirectoryUtils::RelativeToAbsFile(FFileName);
}

void TQxLog::SetParentLog(TQxLog* AValue)
{
    // Walks the chain starting at the new parent; reaching this log would make a loop. For
    // example, if A has parent B, then B.SetParentLog(A) visits A, then B, which is this log, and
    // throws. Passing this log itself also throws, and nullptr detaches.
    for (const TQxLog* log = AValue; log; log = log->FParentLog)
        if (log == this)
            throw EInvalidOperation(SCircularReference());
    FParentLog = AValue;
}

void TQxLog::Start(int AIdent)
{
    // AIdent must be passed again to Stop; a Stop with a different ident is ignored.
    FIdent = AIdent;
    // FWorking is set before anything else, because Add records nothing while the log is not
    // working.
    FWorking = true;
    FAbort = false;
    // smClear empties the log, smAppend loads the file only when the log has no entries, and any
    // other mode keeps the entries as they are.
    if (FStartMode == smClear)
        Clear();
    else if (FStartMode == smAppend && EntryCount() == 0)
        Load();
    // The counts always start again from zero, even when old entries are kept or loaded.
    FStatistic->Reset();
    Notify(lnStarted);
    if (FOptions.testFlag(loAutoAddInfo))
        Add(SQxLogStart(), ltInfo);
}

void TQxLog::Stop(int AIdent)
{
    // Ignored unless a run is active and AIdent matches the ident given to Start.
    if (!FWorking || AIdent != FIdent)
        return;
    // The end message is added while FWorking is still true; after the next line Add would drop
    // it.
    if (FOptions.testFlag(loAutoAddInfo))
        Add(SQxLogEnd(), ltInfo);
    FWorking = false;
    FAbort = true;
    // Saving comes before lnStopped, so observers told of the stop find the file already written.
    if (FOptions.testFlag(loAutoSave))
        Save();
    Notify(lnStopped);
}

bool TQxLog::Abort()
{
    // Returns whether a run was active; only the first call after Start adds the user-abort entry,
    // which Add drops when the log is not working.
    const bool result = FWorking;
    if (!FAbort) {
        FAbort = true;
        if (FOptions.testFlag(loAutoAddInfo))
            Add(SQxAbortByUser(), ltUserAbort);
    }
    return result;
}

void TQxLog::Clear()
{
    // Destroying the entries also removes their elements from the XML document (see ~TQxLogEntry).
    FEntries.clear();
    FStatistic->Reset();
    Notify(lnCleared);
}

void TQxLog::Save()
{
    // A log without a file name is never saved and does not notify lnSaved.
    if (FFileName.isEmpty())
        return;
    TQxXMLElems& prolog = FLog->Prolog();
    // The prolog is rebuilt on each save, so repeated saves never add a second stylesheet
    // instruction.
    prolog.Clear();
    FLog->ForceDeclaration().Properties().SetValue(QStringLiteral("standalone"), QStringLiteral("yes"));
    // The stylesheet path goes inside a quoted pseudo-attribute, so it is escaped first.
    if (!FXSLTFile.isEmpty())
        prolog.AddInstruction(
            QStringLiteral("xml-stylesheet"),
            QStringLiteral("type=\"text/xsl\" href=\"%1\"").arg(EscapeAttribute(FXSLTFile)));
    FLog->SaveToFile(FullFileName());
    Notify(lnSaved);
}

void TQxLog::Add(const QString& AMsg, TQxLogType ATyp, const QString& AExtInfo, const QObject* ASender)
{
    // Outside a run, nothing is recorded, not even in the parent log.
    if (!FWorking)
        return;
    if (FOptions.testFlag(loAutoAddExceptions)) {
        // When Add is called inside a catch handler, the exception in flight is first recorded as
        // a debug entry, with its chain of messages as extra text and the log itself as sender.
        if (const std::exception_ptr e = std::current_exception())
            InnerAdd(Format(SQxExceptionOfClass(), QxExceptionClassName(e), QxExceptionMessage(e)), ltDebug,
                     ExceptionText(e), this);
    }
    InnerAdd(AMsg, ATyp, AExtInfo, ASender);
    if (FOptions.testFlag(loAntiFreeze))
        QCoreApplication::processEvents();
}

void TQxLog::InnerAdd(const QString& AMsg, TQxLogType ATyp, const QString& AExtInfo, const QObject* ASender)
{
    // The threshold filters only this log's own entry; the message still goes to the parent below,
    // which applies its own threshold.
    if (ATyp >= FThreshold) {
        const QDateTime now = QDateTime::currentDateTime();
        TQxXMLElem* elem = FEntriesElem->Items().Add(QStringLiteral("entry"), AMsg);
        TQxXMLProps& props = elem->Properties();
        // "ext-info" is always written, even when empty, while "sender" is written only when a
        // sender is given.
        props.Add(QStringLiteral("id"), QString::number(NextEntryId++));
        props.Add(QStringLiteral("typ"), QxLogCoordinator::TypeToStr(ATyp));
        props.Add(QStringLiteral("date"), DateText(now));
        props.Add(QStringLiteral("time"), TimeText(now));
        props.Add(QStringLiteral("ext-info"), AExtInfo);
        if (ASender)
            props.Add(QStringLiteral("sender"), SenderName(ASender));
        FEntries.push_back(std::make_unique<TQxLogEntry>(elem));
        // Counts the entry under its type's name, creating the item on first use;
        // ExtraordinaryEvents reads these counts.
        FStatistic->Inc(QxLogCoordinator::TypeToStr(ATyp), 1, true);
        Notify(lnAdded);
        if (OnAdded)
            OnAdded(this);
    }
    // The parent is called through InnerAdd, so its own FWorking state is not checked.
    if (FParentLog)
        FParentLog->InnerAdd(AMsg, ATyp, AExtInfo, ASender);
}

void TQxLog::Load()
{
    Clear();
    const QString fileName = FullFileName();
    // When there is no file, the log stays cleared and the current document is kept.
    if (!QFileInfo(fileName).isFile())
        return;
    FLog->LoadFromFile(fileName);
    // The loaded document replaces the old one, so the meta element is looked up again in it.
    FMetaElem = FLog->Root().Items().ItemNamed(u"meta");
    // A fresh "entries" element is added, so a run appended after Load writes into a new session
    // of the loaded document.
    NewSession();
    Notify(lnLoaded);
}

void TQxLog::NewSession()
{
    FEntriesElem = FLog->Root().Items().Add(QStringLiteral("entries"));
    FEntriesElem->Properties().SetValue(QStringLiteral("session"),
                                        DateTimeText(QDateTime::currentDateTime()));
}

void TQxLog::AddToNotifyList(IQxLogNotify* AObject)
{
    // A null pointer or an observer already in the list is ignored, so each observer is called at
    // most once per event.
    if (AObject && !FNotifyList.contains(AObject))
        FNotifyList.append(AObject);
}

void TQxLog::RemoveFromNotifyList(IQxLogNotify* AObject)
{
    // Removing an observer that is not in the list does nothing.
    FNotifyList.removeAll(AObject);
}

void TQxLog::Notify(uint8_t AEvent)
{
    // An observer may unregister itself or others meanwhile; those are passed over.
    const QList<IQxLogNotify*> observers = FNotifyList;
    // Observers added during the loop are not called for this event, because only the copy is
    // walked.
    for (IQxLogNotify* observer : observers)
        if (FNotifyList.contains(observer))
            observer->LogNotify(this, AEvent);
}

bool TQxLog::ExtraordinaryEvents(bool AErrorsOnly) const
{
    const auto counted = [this](int ATyp) {
        const TQxStatisticItem* item = FStatistic->ItemByName(QxLogCoordinator::TypeToStr(ATyp));
        return item && item->Value() > 0;
    };
    // Errors, user aborts and fatal entries always count, and warnings count too unless
    // AErrorsOnly is set. Only entries since the last statistic reset (Start or Clear) are seen.
    return counted(ltError) || counted(ltUserAbort) || counted(ltFatal) ||
           (!AErrorsOnly && counted(ltWarning));
}

// ---------------------------------------------------------------------------------------
// TQxLogListModel

namespace {

// The image of a log type: a round badge in the type's colour with its sign.
QIcon DrawTypeIcon(int ATyp)
{
    struct TLook
    {
        QColor colour;
        const char* sign;
    };
    static const TLook looks[] = {
        {QColor(0x90, 0x90, 0x90), ""},  {QColor(0x80, 0x50, 0xb0), "D"}, {QColor(0x50, 0x50, 0x50), "I"},
        {QColor(0x20, 0x70, 0xd0), "i"}, {QColor(0x20, 0xa0, 0x40), ""},  {QColor(0xf0, 0xb0, 0x00), "!"},
        {QColor(0xd0, 0x20, 0x20), ""},  {QColor(0xe0, 0x70, 0x10), ""},  {QColor(0x80, 0x00, 0x00), "!!"},
    };
    // The looks table is indexed by the log type's value, in the same order as LogTypeNames.
    const TLook& look = looks[ATyp];
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(look.colour.darker(130));
    painter.setBrush(look.colour);
    // Warnings are drawn as a triangle; every other type is drawn as a round badge.
    if (ATyp == ltWarning) {
        QPainterPath triangle;
        triangle.moveTo(8, 1);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        painter.drawPath(triangle);
    } else {
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    }
    QPen mark(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    switch (ATyp) {
    case ltSuccess: // a tick
        painter.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5.5)}));
        break;
    case ltError: // a cross
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        break;
    case ltUserAbort: // a stop square
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawRect(QRectF(5, 5, 6, 6));
        break;
    // Other types show their sign as text, so a type with an empty sign shows only the badge. The
    // warning sign is drawn in black and 2 px lower, which puts it in the wide lower part of the
    // triangle.
    default: {
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ATyp == ltWarning ? QColor(Qt::black) : QColor(Qt::white));
        painter.drawText(QRectF(0, ATyp == ltWarning ? 2 : 0, 16, 16), Qt::AlignCenter,
                         QString::fromLatin1(look.sign));
        break;
    }
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TQxLogListModel::TQxLogListModel(QObject* AParent) : QAbstractTableModel(AParent)
{
    // One icon per type, from ltOther to ltFatal, so a type's value is its index in FImages.
    for (int typ = ltOther; typ <= ltFatal; ++typ)
        FImages << DrawTypeIcon(typ);
}

TQxLogListModel::~TQxLogListModel()
{
    // Keeps RefreshItems from resetting the model while it is being destroyed.
    FDestroying = true;
    if (FLog)
        FLog->RemoveFromNotifyList(this);
}

void TQxLogListModel::SetLog(TQxLog* AValue)
{
    // Detaches from the old log first, so a model is registered with at most one log.
    if (FLog)
        FLog->RemoveFromNotifyList(this);
    FLog = AValue;
    if (FLog)
        FLog->AddToNotifyList(this);
    RefreshItems();
}

void TQxLogListModel::SetLogDirection(TQxLogDirection AValue)
{
    FDirection = AValue;
    // The number of rows stays the same and only the order of entries changes, so dataChanged over
    // every cell is enough and no model reset is needed.
    if (FRowCount > 0)
        emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
}

TQxLogEntry* TQxLogListModel::EntryOfRow(int ARow) const
{
    // Checks the row against the log's current entry count, which can be ahead of FRowCount until
    // the next RefreshItems.
    if (!FLog || ARow < 0 || ARow >= FLog->EntryCount())
        return nullptr;
    // With ldNewestUp, rows run backwards: with 5 entries, row 0 shows entry 4 and row 4 shows
    // entry 0.
    return FLog->Entries(FDirection == ldNewestUp ? FLog->EntryCount() - 1 - ARow : ARow);
}

QIcon TQxLogListModel::TypeIcon(int ATyp) const
{
    return ATyp >= 0 && ATyp < FImages.size() ? FImages.at(ATyp) : QIcon();
}

void TQxLogListModel::RefreshItems()
{
    if (FDestroying)
        return;
    beginResetModel();
    // The count is cached so that rowCount reports the size seen at the last reset, not one that
    // changed since.
    FRowCount = FLog ? FLog->EntryCount() : 0;
    endResetModel();
    if (OnRefreshItems)
        OnRefreshItems(this);
}

int TQxLogListModel::rowCount(const QModelIndex& AParent) const
{
    // A flat table: no index has child rows.
    return AParent.isValid() ? 0 : FRowCount;
}

int TQxLogListModel::columnCount(const QModelIndex& AParent) const
{
    // Column 0 shows the type icon and column 1 the message.
    return AParent.isValid() ? 0 : 2;
}

QVariant TQxLogListModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return QVariant();
    // When set, OnData answers every role for every cell in place of the lookup below.
    if (OnData)
        return OnData(AIndex, ARole);
    const TQxLogEntry* entry = EntryOfRow(AIndex.row());
    if (!entry)
        return QVariant();
    switch (ARole) {
    case Qt::DecorationRole:
        return AIndex.column() == 0 ? QVariant(TypeIcon(entry->Typ())) : QVariant();
    case Qt::DisplayRole:
        return AIndex.column() == 1 ? QVariant(entry->Msg()) : QVariant();
    case Qt::ToolTipRole: {
        // Extra texts come from exceptions and devices: shown as plain text.
        const QString extInfo = entry->ExtInfo();
        if (extInfo.isEmpty())
            return QVariant();
        // The escaped text is wrapped as rich text, and pre-wrap keeps its line breaks and
        // spacing; the tooltip is given for either column.
        return QString(QStringLiteral("<p style='white-space:pre-wrap'>") + extInfo.toHtmlEscaped() +
                       QStringLiteral("</p>"));
    }
    default:
        return QVariant();
    }
}

QVariant TQxLogListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QVariant();
    // Only the message column has a title.
    return ASection == 1 ? SQxInformation() : QString();
}

void TQxLogListModel::LogNotify(TQxLog* ALog, uint8_t AEvent)
{
    Q_UNUSED(ALog);
    switch (AEvent) {
    // Events that change the set of entries reset the model; started, stopped and saved change
    // nothing it shows.
    case lnAdded:
    case lnCleared:
    case lnLoaded:
        RefreshItems();
        break;
    case lnDestroyed:
        // Drops the pointer to the log being destroyed and empties the table.
        SetLog(nullptr);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// TQxLogListView

TQxLogListView::TQxLogListView(QWidget* AParent) : QTreeView(AParent), FModel(new TQxLogListModel(this))
{
    // A read-only, flat list with single whole-row selection.
    setModel(FModel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(16, 16));
    header()->setStretchLastSection(true);
    header()->setMinimumSectionSize(0);
    // Column 0 is fixed at 20 px, enough for the 16 px icons, and the message column takes the
    // remaining width.
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    header()->resizeSection(0, 20);
    // Passes the model's refresh on to the view's own handler, with the view as the sender.
    FModel->OnRefreshItems = [this](QObject*) {
        if (OnRefreshItems)
            OnRefreshItems(this);
    };
}

TQxLogListView::~TQxLogListView()
{
    FModel->BeginDestroy();
    // Unregisters the model from its log before the view, and the model it owns, are destroyed.
    FModel->SetLog(nullptr);
}

/*
 * Tests the log and its list view. The tests cover type names, the case-insensitive statistic,
 * threshold filtering and copies forwarded to a parent log, Start/Stop keyed by an identifier, and
 * observer notifications. They also check the XML attributes of entries, saving and appending
 * sessions to a file, and how the view model shows entries. QuietLog builds a log with empty
 * options and no file name, so only the test's own entries appear. TRecorder keeps every notify
 * event in order, so whole event sequences can be compared.
 */
#include "UQxLog.h"
#include "TestSupport.h"
#include "UQxXML.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// Records the events a log sends.
class TRecorder : public IQxLogNotify
{
public:
    // Keeps the last log seen and appends each event code, so a test can compare the full
    // sequence, duplicates included.
    void LogNotify(TQxLog* ALog, uint8_t AEvent) override
    {
        Log = ALog;
        Events << AEvent;
    }
    TQxLog* Log = nullptr;
    QList<uint8_t> Events;
};

// A log that records everything from ltDebug on and adds no entries of its own.
std::unique_ptr<TQxLog> QuietLog(TQxLogType AThreshold = ltInfo)
{
    auto log = std::make_unique<TQxLog>();
    log->SetOptions({});
    log->SetThreshold(AThreshold);
    // An empty file name means nothing is written to disk when the log stops or is destroyed.
    log->SetFileName(QString());
    return log;
}

QStringList Messages(const TQxLog& ALog)
{
    QStringList result;
    for (int i = 0; i < ALog.EntryCount(); ++i)
        result << ALog.Entries(i)->Msg();
    return result;
}

TEST(QxLogCoordinator, NamesTypes)
{
    // A name's position in this list is its type value, running from 0 for "other" to 8 for
    // "fatal".
    const QStringList names{"other",   "debug", "internal",  "info", "success",
                            "warning", "error", "userabort", "fatal"};
    for (int typ = 0; typ < names.size(); ++typ) {
        EXPECT_EQ(QxLogCoordinator::TypeToStr(typ), names[typ]);
        // Names are looked up in upper case, so StrToType is checked to ignore case.
        EXPECT_EQ(QxLogCoordinator::StrToType(names[typ].toUpper()), TQxLogType(typ));
    }
    // Values outside 0..8 on either side map to "other", and so does an unknown name such as
    // "warn", which is not matched as a prefix.
    EXPECT_EQ(QxLogCoordinator::TypeToStr(9), QStringLiteral("other"));
    EXPECT_EQ(QxLogCoordinator::TypeToStr(-1), QStringLiteral("other"));
    EXPECT_EQ(QxLogCoordinator::StrToType(QStringLiteral("warn")), ltOther);
}

TEST(QxStatistic, CountsByNameIgnoringCase)
{
    TQxStatistic statistic;
    // Inc with false on a missing name creates nothing. Only the call with true creates the item.
    statistic.Inc(QStringLiteral("Error"), 1, false);
    EXPECT_EQ(statistic.Items().Count(), 0);
    statistic.Inc(QStringLiteral("Error"), 1, true);
    // "ERROR" reaches the same item, so its value becomes 1 + 2.5 = 3.5, while the display name
    // keeps the first spelling, "Error".
    statistic.Inc(QStringLiteral("ERROR"), 2.5L, false);
    TQxStatisticItem* item = statistic.ItemByName(QStringLiteral("error"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Value(), 3.5L);
    EXPECT_EQ(item->DisplayName(), QStringLiteral("Error"));
    item->SetPrecision(2);
    // Precision 2 formats the value in the current locale, for example "3.50" in an English
    // locale.
    EXPECT_EQ(item->ValueAsString(), QLocale().toString(3.5, 'f', 2));
    item->SetInitialValue(1);
    // Reset returns each item to its initial value, 1 here, not to zero, and keeps the same item
    // object.
    statistic.Reset();
    EXPECT_EQ(item->Value(), 1.0L);
    EXPECT_EQ(statistic.Items().FindItemID(item->ID()), item);
    EXPECT_EQ(statistic.Items().FindItemID(item->ID() + 1), nullptr);

    TQxStatistic copy;
    // The copy keeps each item's name and precision.
    copy.SetItems(statistic.Items());
    ASSERT_EQ(copy.Items().Count(), 1);
    EXPECT_EQ(copy.Items()[0]->Name(), QStringLiteral("Error"));
    EXPECT_EQ(copy.Items()[0]->Precision(), 2);
}

TEST(QxLog, RecordsFromThresholdWhileParentAppliesItsOwn)
{
    auto parent = QuietLog(ltDebug);
    auto child = QuietLog(ltInfo);
    child->SetParentLog(parent.get());
    // The child's threshold ltInfo keeps the debug entry out of its entries and its statistic. The
    // parent's threshold ltDebug still records the forwarded copy, although the parent was never
    // started.
    child->Start(1);
    child->Add(QStringLiteral("Details"), ltDebug);
    EXPECT_EQ(child->EntryCount(), 0);
    EXPECT_EQ(child->Statistic().ItemByName(QStringLiteral("debug")), nullptr);
    // The parent is not working, but copies from its child are recorded.
    ASSERT_EQ(parent->EntryCount(), 1);
    EXPECT_EQ(parent->Entries(0)->Typ(), ltDebug);
    EXPECT_EQ(parent->Entries(0)->Msg(), QStringLiteral("Details"));

    // Outside Start..Stop nothing is added.
    child->Stop(1);
    // After Stop(1) the child is no longer working, so even an error is dropped and nothing is
    // forwarded.
    child->Add(QStringLiteral("late"), ltError);
    EXPECT_EQ(child->EntryCount(), 0);
    EXPECT_EQ(parent->EntryCount(), 1);
}

TEST(QxLog, ExtraordinaryEventsByType)
{
    struct TCase
    {
        TQxLogType typ;
        bool errorsOnly;
        bool any;
    };
    // Only error, user abort and fatal count when the check is limited to errors. Warning counts
    // only in the wider check, and other, success and info count in neither.
    const TCase cases[] = {
        {ltWarning, false, true}, {ltError, true, true},     {ltUserAbort, true, true}, {ltFatal, true, true},
        {ltOther, false, false},  {ltSuccess, false, false}, {ltInfo, false, false},
    };
    for (const TCase& c : cases) {
        // Threshold ltOther records every type, including ltOther itself, so the entry is always
        // at index 0.
        auto log = QuietLog(ltOther);
        log->Start(1);
        log->Add(QStringLiteral("x"), c.typ);
        EXPECT_EQ(log->ExtraordinaryEvents(true), c.errorsOnly) << c.typ;
        EXPECT_EQ(log->ExtraordinaryEvents(false), c.any) << c.typ;
        // Each entry's XML element stores the type's name in its "typ" attribute.
        EXPECT_EQ(log->Entries(0)->Element()->Properties().Value(u"typ"), QxLogCoordinator::TypeToStr(c.typ));
    }
}

TEST(QxLog, StartStopAndAbortFollowTheIdentifier)
{
    auto log = std::make_unique<TQxLog>();
    // loAutoAddInfo makes Start, Abort and Stop add "Start.", "Abbruch durch Benutzer." and
    // "Ende." respectively.
    log->SetOptions(loAutoAddInfo);
    log->SetStartMode(smClear);
    TRecorder recorder;
    log->AddToNotifyList(&recorder);
    log->Start(7);
    // Stop ignores an identifier other than the one given to Start, so the log keeps working.
    log->Stop(8); // another identifier: nothing
    EXPECT_TRUE(log->Working());
    // Abort returns true while the run is aborted and adds its entry once. After Stop it returns
    // false.
    EXPECT_TRUE(log->Abort());
    EXPECT_TRUE(log->Abort()); // only the first call adds its entry
    log->Stop(7);
    EXPECT_FALSE(log->Working());
    EXPECT_TRUE(log->Aborted());
    EXPECT_FALSE(log->Abort());
    EXPECT_EQ(Messages(*log), (QStringList{"Start.", "Abbruch durch Benutzer.", "Ende."}));
    EXPECT_EQ(log->Entries(1)->Typ(), ltUserAbort);
    EXPECT_TRUE(log->ExtraordinaryEvents(true));
    // cleared, started, added x3, stopped
    EXPECT_EQ(recorder.Events, (QList<uint8_t>{lnCleared, lnStarted, lnAdded, lnAdded, lnAdded, lnStopped}));

    // smClear starts every run with an empty log and a reset statistic.
    recorder.Events.clear();
    // With smClear, Start empties the entries and resets the statistic, so the user-abort entry is
    // gone and no extraordinary events remain.
    log->Start(9);
    EXPECT_EQ(Messages(*log), QStringList{"Start."});
    EXPECT_FALSE(log->ExtraordinaryEvents(false));
    // The recorder is removed before Clear, so the Clear's own lnCleared is not recorded. The
    // expected list holds only the events of Start(9).
    log->RemoveFromNotifyList(&recorder);
    log->Clear();
    EXPECT_EQ(recorder.Events, (QList<uint8_t>{lnCleared, lnStarted, lnAdded}));
}

TEST(QxLog, EntryWritesItsAttributes)
{
    auto log = QuietLog();
    QObject named;
    named.setObjectName(QStringLiteral("Scheduler"));
    QObject unnamed;
    log->Start(1);
    // The sender attribute takes the object name, falls back to the class name "QObject" for an
    // unnamed object, and is left out for nullptr.
    log->Add(QStringLiteral("Named"), ltInfo, QStringLiteral("more"), &named);
    log->Add(QStringLiteral("Unnamed"), ltInfo, QString(), &unnamed);
    // AddFmt formats printf-style, so "%d" with 3 gives "3 Fehler".
    log->AddFmt(QStringLiteral("%d Fehler"), ltError, QString(), nullptr, 3);

    const TQxXMLElem* first = log->Entries(0)->Element();
    const TQxXMLElem* second = log->Entries(1)->Element();
    EXPECT_EQ(first->Properties().Value(u"sender"), QStringLiteral("Scheduler"));
    EXPECT_EQ(first->Properties().Value(u"ext-info"), QStringLiteral("more"));
    EXPECT_EQ(second->Properties().Value(u"sender"), QStringLiteral("QObject"));
    // An empty extra text still writes the "ext-info" attribute.
    EXPECT_TRUE(second->Properties().Exists(u"ext-info"));
    EXPECT_FALSE(log->Entries(2)->Element()->Properties().Exists(u"sender"));
    EXPECT_EQ(log->Entries(2)->Msg(), QStringLiteral("3 Fehler"));
    QStringList names;
    for (const TQxXMLProp& prop : first->Properties())
        names << prop.Name();
    // Attributes are written in this fixed order, with ext-info before sender.
    EXPECT_EQ(names, (QStringList{"id", "typ", "date", "time", "ext-info", "sender"}));
    // Running numbers shared by all logs.
    EXPECT_EQ(second->Properties().Value(u"id").toInt(), first->Properties().Value(u"id").toInt() + 1);
    // Date and time read back in the user's formats.
    const QDateTime now = QDateTime::currentDateTime();
    // DateTime is a count of days, so the 5-second tolerance is 5/86400 of a day.
    EXPECT_NEAR(log->Entries(0)->DateTime(), QDateTimeToDateTime(now), 5.0 / 86400);
}

TEST(QxLog, HandledExceptionIsLoggedFirst)
{
    auto log = std::make_unique<TQxLog>();
    // With loAutoAddExceptions, an Add made while an exception is being handled first logs the
    // exception as a debug entry. That entry holds the class and message, and its sender is the
    // log's class name, because the object name was cleared.
    log->SetOptions(loAutoAddExceptions);
    log->SetThreshold(ltDebug);
    log->setObjectName(QString());
    log->Start(1);
    try {
        throw EQxException(QStringLiteral("Port weg"), QStringLiteral("TFTDIPort"));
    } catch (...) {
        log->Add(QStringLiteral("Lesen fehlgeschlagen"), ltError);
    }
    // This Add runs after the catch block has ended, so it adds just its own entry.
    log->Add(QStringLiteral("danach"));
    ASSERT_EQ(log->EntryCount(), 3);
    EXPECT_EQ(log->Entries(0)->Msg(), QStringLiteral("Exception der Klasse EQxException: Port weg"));
    EXPECT_EQ(log->Entries(0)->Typ(), ltDebug);
    EXPECT_EQ(log->Entries(0)->ExtInfo(), QStringLiteral("Port weg"));
    EXPECT_EQ(log->Entries(0)->Sender(), QStringLiteral("TQxLog"));
    EXPECT_EQ(log->Entries(1)->Msg(), QStringLiteral("Lesen fehlgeschlagen"));
    EXPECT_EQ(log->Entries(2)->Msg(), QStringLiteral("danach"));
}

TEST(QxLog, CircularParentsAreRefused)
{
    auto a = QuietLog();
    auto b = QuietLog();
    auto c = QuietLog();
    b->SetParentLog(a.get());
    c->SetParentLog(b.get());
    // a→c together with c→b→a would close a circle, so the call throws and a keeps no parent.
    // Making a its own parent is refused in the same way.
    EXPECT_QX_THROW_MSG(a->SetParentLog(c.get()), EInvalidOperation,
                        "Zirkuläre Beziehungen sind nicht möglich");
    EXPECT_EQ(a->ParentLog(), nullptr);
    EXPECT_THROW(a->SetParentLog(a.get()), EInvalidOperation);
    a->SetParentLog(nullptr);
    // A parent that goes away is let go of.
    b.reset();
    EXPECT_EQ(c->ParentLog(), nullptr);
}

TEST(QxLog, DestroyingTellsObserversAndSavesNothing)
{
    QTemporaryDir dir;
    auto log = std::make_unique<TQxLog>();
    // A file name is set but loAutoSave is not, so destroying the running log stops it and
    // notifies observers, with lnDestroyed last, yet writes no file.
    log->SetFileName(dir.filePath(QStringLiteral("log.xml")));
    TRecorder recorder;
    log->AddToNotifyList(&recorder);
    log->Start(1);
    recorder.Events.clear();
    log.reset();
    EXPECT_EQ(recorder.Events, (QList<uint8_t>{lnAdded, lnStopped, lnDestroyed}));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("log.xml"))));
}

TEST(QxLog, SavesAndAppendsSessions)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("log.xml"));
    {
        auto log = std::make_unique<TQxLog>();
        log->SetFileName(fileName);
        // The "&" must come out escaped as "&amp;" in the stylesheet instruction of the saved
        // file.
        log->SetXSLTFile(QStringLiteral("log&style.xsl"));
        // loAutoSave writes the file at Stop. loAutoAddInfo adds "Start." and "Ende." around the
        // one entry, which gives a session of 3 items.
        log->SetOptions(TQxLogOptions(loAutoSave) | loAutoAddInfo);
        TRecorder recorder;
        log->AddToNotifyList(&recorder);
        log->Start(1);
        // An umlaut and angle brackets check that escaping survives the round trip through the
        // file.
        log->Add(QStringLiteral("Übertragung <1>"), ltSuccess);
        log->Stop(1);
        EXPECT_TRUE(recorder.Events.contains(lnSaved));
        log->RemoveFromNotifyList(&recorder);
    }
    // Well-formed for a reader no one here wrote, with the style sheet and a standalone
    // declaration.
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // The external check runs only where xmllint is installed. Otherwise only the reads below are
    // tested.
    if (!xmllint.isEmpty()) {
        QProcess lint;
        lint.start(xmllint, {QStringLiteral("--noout"), fileName});
        ASSERT_TRUE(lint.waitForFinished(60000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    }
    TQxSimpleXML saved;
    saved.LoadFromFile(fileName);
    ASSERT_NE(saved.Declaration(), nullptr);
    EXPECT_EQ(saved.Declaration()->Properties().Value(u"standalone"), QStringLiteral("yes"));
    ASSERT_EQ(saved.Prolog().Count(), 2);
    EXPECT_EQ(saved.Prolog()[1]->Name(), QStringLiteral("xml-stylesheet"));
    EXPECT_EQ(saved.Prolog()[1]->Value(), QStringLiteral("type=\"text/xsl\" href=\"log&amp;style.xsl\""));
    EXPECT_EQ(saved.Root().Name(), QStringLiteral("log"));
    EXPECT_EQ(saved.Root().Properties().Value(u"version"), QStringLiteral("1.0"));
    // The root holds a meta element with creation and source first, then one element per session.
    EXPECT_EQ(saved.Root().Items()[0]->Name(), QStringLiteral("meta"));
    EXPECT_NE(saved.Root().Items()[0]->Items().ItemNamed(u"creation"), nullptr);
    EXPECT_EQ(saved.Root().Items()[0]->Items().ItemNamed(u"source")->Value(),
              QCoreApplication::applicationFilePath());
    const TQxXMLElem* session = saved.Root().Items()[1];
    EXPECT_FALSE(session->Properties().Value(u"session").isEmpty());
    ASSERT_EQ(session->ItemCount(), 3);
    EXPECT_EQ(session->Items()[1]->Value(), QStringLiteral("Übertragung <1>"));

    // Appending: the earlier session stays, the entries cover a new, empty one.
    auto log = std::make_unique<TQxLog>();
    log->SetFileName(fileName);
    log->SetOptions({});
    // smAppend loads the existing file at Start, hence cleared, loaded, started. EntryCount stays
    // 0 because only the new session's entries count.
    log->SetStartMode(smAppend);
    TRecorder recorder;
    log->AddToNotifyList(&recorder);
    log->Start(1);
    EXPECT_EQ(recorder.Events, (QList<uint8_t>{lnCleared, lnLoaded, lnStarted}));
    EXPECT_EQ(log->EntryCount(), 0);
    log->Add(QStringLiteral("zweiter Lauf"));
    log->Save();
    saved.LoadFromFile(fileName);
    // The root now holds meta and two sessions. The first session keeps its 3 items, and the new
    // one starts with "zweiter Lauf".
    ASSERT_EQ(saved.Root().ItemCount(), 3);
    EXPECT_EQ(saved.Root().Items()[1]->ItemCount(), 3);
    EXPECT_EQ(saved.Root().Items()[2]->Items()[0]->Value(), QStringLiteral("zweiter Lauf"));
    log->RemoveFromNotifyList(&recorder);
}

TEST(QxLog, DamagedFileFailsTheStartAndKeepsTheDocument)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("log.xml"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file ends inside unclosed elements, so loading it for append throws EQxXMLError.
    file.write("<log><entries>");
    file.close();
    auto log = QuietLog();
    log->SetFileName(fileName);
    log->SetStartMode(smAppend);
    EXPECT_THROW(log->Start(1), EQxXMLError);
    // The document is as it was: the entries go into its own session.
    log->SetStartMode(smNone);
    log->Start(2);
    log->Add(QStringLiteral("x"));
    EXPECT_EQ(log->EntryCount(), 1);
    EXPECT_EQ(log->Document().Root().ItemCount(), 2);
    EXPECT_EQ(log->Document().Root().Items()[1]->ItemCount(), 1);
}

// ---------------------------------------------------------------------------------------
// List view

class TLogListView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Threshold ltOther lets every type through to the view.
        FLog = QuietLog(ltOther);
        FView = std::make_unique<TQxLogListView>();
        // Counts refresh callbacks and checks that the view reports itself as sender.
        FView->OnRefreshItems = [this](QObject* ASender) {
            EXPECT_EQ(ASender, FView.get());
            ++FRefreshes;
        };
        FView->SetLog(FLog.get());
        FLog->Start(1);
    }
    QString Cell(int ARow, int AColumn, int ARole = Qt::DisplayRole) const
    {
        const TQxLogListModel* model = FView->LogModel();
        return model->data(model->index(ARow, AColumn), ARole).toString();
    }

    std::unique_ptr<TQxLog> FLog;
    std::unique_ptr<TQxLogListView> FView;
    int FRefreshes = 0;
};

TEST_F(TLogListView, ShowsNewestFirstOrLast)
{
    FLog->Add(QStringLiteral("eins"), ltInfo);
    FLog->Add(QStringLiteral("zwei"), ltError, QStringLiteral("<b>Ursache</b>"));
    EXPECT_EQ(FView->model()->rowCount(), 2);
    EXPECT_EQ(FRefreshes, 3);
    // By default the newest entry is row 0. ldNewestDown reverses the order.
    EXPECT_EQ(Cell(0, 1), QStringLiteral("zwei"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("eins"));
    FView->SetLogDirection(ldNewestDown);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("eins"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("zwei"));

    // The extra text is the row's tool tip, as plain text.
    const QString tip = Cell(1, 1, Qt::ToolTipRole);
    // The extra text is HTML-escaped in the tool tip, so its markup shows as text.
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Ursache&lt;/b&gt;"))) << tip.toStdString();
    EXPECT_TRUE(Cell(0, 1, Qt::ToolTipRole).isEmpty());
    // The image of the entry's type in the first column.
    const TQxLogListModel* model = FView->LogModel();
    const auto icon = model->data(model->index(1, 0), Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(icon.cacheKey(), model->TypeIcon(ltError).cacheKey());
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Information"));
    // The icon column has a fixed width of 20.
    EXPECT_EQ(FView->header()->sectionSize(0), 20);

    FLog->Clear();
    EXPECT_EQ(FView->model()->rowCount(), 0);
}

TEST_F(TLogListView, TypeImagesDiffer)
{
    const TQxLogListModel* model = FView->LogModel();
    QSet<QByteArray> images;
    // Renders the nine types ltOther..ltFatal and compares raw pixel bytes. A set of size 9 means
    // no two images are equal.
    for (int typ = ltOther; typ <= ltFatal; ++typ) {
        const QImage image = model->TypeIcon(typ).pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull());
        images.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(images.size(), 9);
}

TEST_F(TLogListView, LetsGoOfADestroyedLog)
{
    FLog->Add(QStringLiteral("eins"));
    // Destroying the log makes the view drop it and show no rows.
    FLog.reset();
    EXPECT_EQ(FView->Log(), nullptr);
    EXPECT_EQ(FView->model()->rowCount(), 0);
}

TEST_F(TLogListView, AssignedDataHandlerTakesPrecedence)
{
    FLog->Add(QStringLiteral("eins"));
    // The handler answers every role. It returns an invalid QVariant for the tool tip, so the
    // built-in tool tip is not used.
    FView->LogModel()->OnData = [](const QModelIndex& AIndex, int ARole) {
        return ARole == Qt::DisplayRole ? QVariant(QStringLiteral("eigen %1").arg(AIndex.column()))
                                        : QVariant();
    };
    EXPECT_EQ(Cell(0, 1), QStringLiteral("eigen 1"));
    EXPECT_TRUE(Cell(0, 1, Qt::ToolTipRole).isEmpty());

    // A destroyed view leaves its log's observers.
    FView.reset();
    FLog->Add(QStringLiteral("zwei"));
    EXPECT_EQ(FLog->EntryCount(), 2);
}

} // namespace

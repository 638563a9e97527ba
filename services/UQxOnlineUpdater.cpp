/*
 * Finds an application update through a JSON-RPC call made on a worker thread, asks the user
 * through dialogs that run in the GUI thread while the worker waits, downloads the installer into
 * a cache folder with size, status and digest checks, and records it as a job. Lookup copies every
 * setting into FLookup before the worker starts, so Execute reads a snapshot that later setters
 * cannot change. Jobs, the cache folder and "cache.json" live in one process-wide state guarded by
 * a mutex. InitializeUnit sets that state up and may start a job recorded by an earlier run.
 * FinalizeUnit writes the remaining jobs to "cache.json" and starts at most one installer that was
 * chosen to run immediately.
 */
#include "UQxOnlineUpdater.h"

#include "UQxAppCore.h"
#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxHash.h"
#include "UQxJSON.h"
#include "UQxJSONRPC.h"
#include "UQxLanguageUtils.h"
#include "UQxPrompter.h"
#include "UQxReplacingFile.h"
#include "UQxVersionUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <limits>
#include <optional>

namespace {

// ---------------------------------------------------------------------------------------
// Texts

QString Text(const char* AText)
{
    // Every text is looked up at call time under the context "UQxOnlineUpdater", so the language
    // in force at that moment applies.
    return QCoreApplication::translate("UQxOnlineUpdater", AText);
}

// Default for both user messages; Execute appends a non-empty one to its question after a blank
// line.
QString SDefaultUserMsg()
{
    return Text("Hinweis: Sie können das Verhalten in Bezug auf Updates in den Einstellungen anpassen.");
}
QString SAlreadySearching()
{
    return Text("Es werden bereits Updates gesucht bzw. heruntergeladen.");
}
QString SUpdateWaiting()
{
    return Text("Ein Update wartet bereits auf dessen Durchführung.");
}
// The "%s" is filled by Format with the information address found by the lookup.
QString SInfoQuestion()
{
    return Text("Informationen zum Update finden Sie unter \"%s\". Möchten Sie die Adresse öffnen?");
}
QString SLookupError()
{
    return Text("Bei der Updatesuche trat folgender Fehler auf: %s");
}
QString SNoNewVersion()
{
    return Text("Es wurde keine neuere Version gefunden.");
}
QString SDownloadTitle()
{
    return Text("Neue Version verfügbar");
}
QString SDownloadMsg()
{
    return Text("Eine neue Version (%s) ist verfügbar. Das Update wird im Hintergrund heruntergeladen und "
                "beeinträchtigt in dieser Zeit ihre Arbeit nicht.");
}
QString SDownloadNow()
{
    return Text("Jetzt herunterladen");
}
QString SAskLater()
{
    return Text("Später nachfragen");
}
QString SInstallTitle()
{
    return Text("Neue Version heruntergeladen");
}
QString SInstallMsg()
{
    return Text("Das Update wurde herunter geladen. Soll es jetzt durchgeführt werden?");
}
QString SInstallNow()
{
    return Text("Jetzt durchführen");
}
QString SInstallAtNextStart()
{
    return Text("Beim nächsten Start");
}
// Failures of the download and of its check.
QString SInvalidAddress()
{
    return Text("\"%s\" ist keine gültige Adresse.");
}
QString SNoDigestOverPlainHTTP()
{
    return Text("Das Update von \"%s\" kann nicht geprüft werden: Der Updatedienst nennt keine Prüfsumme, "
                "und die Adresse ist nicht über https gesichert.");
}
QString SDigestMismatch()
{
    return Text("Die Prüfsumme des heruntergeladenen Updates \"%s\" stimmt nicht mit der vom Updatedienst "
                "genannten überein. Die Datei ist beschädigt oder verändert und wird nicht ausgeführt.");
}
QString SRedirectRefused()
{
    // The "%d" takes the HTTP status of the answer, for example 301 or 302.
    return Text("Der Server \"%s\" verweist auf eine andere Adresse (HTTP-Status %d). Weiterleitungen "
                "werden nicht befolgt.");
}
QString SHTTPStatus()
{
    return Text("Der Server \"%s\" antwortete mit dem HTTP-Status %d (%s).");
}
QString SHTTPTimeout()
{
    return Text("Der Server \"%s\" hat nicht rechtzeitig geantwortet.");
}
QString SHTTPConnectFailed()
{
    return Text("Die Verbindung zu \"%s\" ist fehlgeschlagen: %s");
}
QString SDownloadTooLarge()
{
    // The "%d" takes MaxDownloadSize, passed as a long long by Download.
    return Text("Der Download von \"%s\" wurde abgebrochen: Die Datei ist größer als %d Bytes.");
}
QString SFileNotWritten()
{
    return Text("Die Datei \"%s\" konnte nicht geschrieben werden: %s");
}
// Refusals of a recorded installer job (they never reach the user: start-up goes on).
QString SJobOutsideCache()
{
    return Text("Die Datei \"%s\" liegt nicht im Ordner der Updates.");
}

// Keys of "cache.json" and of each job object in it; a file whose "version" is not KCacheVersion
// is ignored by RunRecordedJob.
const QString KVersion = QStringLiteral("version");
const QString KJobs = QStringLiteral("jobs");
const QString KFile = QStringLiteral("file");
const QString KParams = QStringLiteral("params");
const QString KHash = QStringLiteral("hash");
const QString KCacheVersion = QStringLiteral("1.0");

// Every failure of a lookup goes through this exception type; Execute catches it and turns its
// message into FInfoText with status usError.
[[noreturn]] void RaiseUpdaterError(const QString& AMsg)
{
    throw EQxOnlineUpdaterError(AMsg, QStringLiteral("TQxOnlineUpdater"));
}

bool IsWebAddress(const QString& AAddress)
{
    const QUrl url(AAddress.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// "update" plus the extension of the address's file name, made of its ASCII letters and
// digits only, so a downloaded name can never leave the cache folder or carry a special
// character.
QString UpdateFileName(const QString& AURL)
{
    const QString fileName = QUrl(AURL).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString suffix;
    if (dot >= 0) {
        for (const QChar c : fileName.mid(dot + 1)) {
            const char16_t u = c.unicode();
            if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
                suffix += c;
        }
    }
    // At most 16 characters of the extension are kept; a 20-letter extension keeps its first 16.
    suffix.truncate(16);
    return suffix.isEmpty() ? QStringLiteral("update") : QStringLiteral("update.") + suffix;
}

// True when the file's MD5 digest is the one given as hexadecimal text. Files larger than
// AMaxSize are not read (false). A text that is not hexadecimal raises EConvertError.
bool DigestMatches(const QString& AFileName, const QString& AHash, int64_t AMaxSize)
{
    // The expected digest is parsed before the file is looked at, so a non-hexadecimal text raises
    // even when the file is missing or too large.
    const TQxBinaryData expected(AHash);
    const QFileInfo info(AFileName);
    if (!info.isFile() || info.size() > AMaxSize)
        return false;
    const TQxBinaryData digest(QxHashTool::HashFile(QStringLiteral("MD5"), AFileName));
    return digest.IsEqual(expected, false);
}

// The parameters of an installer as an argument list: split at blanks, double quotes
// group; no shell ever reads them.
QStringList SplitParams(const QString& AParams)
{
    // QProcess::splitCommand splits at spaces and groups text in double quotes: `/S "/D=C:\a b"`
    // gives the two arguments "/S" and "/D=C:\a b".
    return QProcess::splitCommand(AParams);
}

// The canonical form of a path inside the folder, or empty text when it lies elsewhere
// (links resolved).
bool LiesInsideFolder(const QString& AFileName, const QString& AFolder)
{
    // Returns whether the file lies inside the folder. canonicalFilePath yields empty text for a
    // path that does not exist, so a missing file or folder gives false; links are resolved before
    // the comparison.
    const QString file = QFileInfo(AFileName).canonicalFilePath();
    const QString folder = QFileInfo(AFolder).canonicalFilePath();
    if (file.isEmpty() || folder.isEmpty())
        return false;
    // The folder gets a trailing delimiter before the prefix test, so a sibling whose name merely
    // begins with the folder's name does not count; isFile excludes the folder itself and
    // subfolders.
    return file.startsWith(QxDirectoryUtils::IncludeTrailingPathDelimiter(folder)) &&
           QFileInfo(file).isFile();
}

// ---------------------------------------------------------------------------------------
// Unit state: the cache folder, "cache.json" and the pending jobs of the process.

struct TUnitState
{
    // Guards every other field; each static accessor of TQxOnlineUpdater takes it, because AddJob
    // is called from the worker thread.
    QMutex Lock;
    // Set by InitializeUnit when it did not start a recorded installer; cleared by FinalizeUnit.
    bool Initialized = false;
    QString CacheFolder;
    QString CacheFile;
    QList<TQxOnlineUpdater::TExecuteJob> Jobs;
};

TUnitState& Unit()
{
    // A function-local static: created on first use, with an initialisation that C++ makes
    // thread-safe.
    static TUnitState state;
    return state;
}

QString StandardCacheFolder()
{
    // A portable program keeps its updates in the program folder. Otherwise a per-user folder is
    // used whose last part is the MD5 of the lower-cased program path, so each installation
    // location gets its own cache and paths that differ only in case share one.
    if (QxAppCore::IsPortable())
        return QxDirectoryUtils::ApplicationPath();
    const QString program = QCoreApplication::applicationFilePath().toLower();
    return QxDirectoryUtils::CreatePath(QStringLiteral("LOCAL_APPDATA"),
                                        QStringLiteral("Tamsel/Online-Updates/") +
                                            QxHashTool::Hash(QStringLiteral("MD5"), program));
}

// Runs the first job of "cache.json" and removes it. True when an installer was started.
bool RunRecordedJob(const QString& ACacheFile, const QString& ACacheFolder)
{
    // Any structural mismatch returns false and leaves the file as it is; exceptions from loading,
    // the checks or the start pass to the caller, which is InitializeUnit.
    TQxJSONFile cache;
    cache.LoadFromFile(ACacheFile);
    TQxJSONRootContainer* root = cache.Root();
    if (root->ValueType() != jvtObject)
        return false;
    TQxJSONValues& items = root->Values();
    const TQxJSONValue* version = items.FindByName(KVersion);
    TQxJSONValue* jobs = items.FindByName(KJobs);
    // The version must be the string "1.0" exactly and "jobs" an array; anything else means there
    // is no job to run.
    if (!version || version->ValueType() != jvtString || version->AsString() != KCacheVersion || !jobs ||
        jobs->ValueType() != jvtArray)
        return false;
    TQxJSONValues& list = static_cast<TQxJSONContainer*>(jobs)->Values();
    if (list.Count() < 1)
        return false;
    const TQxJSONValue* first = list.Items(0);
    if (first->ValueType() != jvtObject)
        return false;
    const TQxJSONValues& job = static_cast<const TQxJSONContainer*>(first)->Values();
    const QString fileName = job.StringValue(KFile, QString());
    const QString params = job.StringValue(KParams, QString());
    const QString hash = job.StringValue(KHash, QString());
    // Only an installer the updater downloaded itself runs: a file in the cache folder,
    // with the digest it was checked against when one is recorded.
    const QString resolved = QxDirectoryUtils::RelativeToAbsFile(fileName);
    // A refused job raises before it is removed, so it stays in the file until FinalizeUnit
    // rewrites "cache.json" from the jobs of this run.
    if (!LiesInsideFolder(resolved, ACacheFolder))
        RaiseUpdaterError(Format(SJobOutsideCache(), fileName));
    // No size limit applies to the check at start-up.
    if (!hash.isEmpty() && !DigestMatches(resolved, hash, std::numeric_limits<int64_t>::max()))
        RaiseUpdaterError(Format(SDigestMismatch(), fileName));
    // The job is removed and the file saved only after the installer was started; a failed start
    // raises and keeps the job.
    QxFileUtils::Execute(resolved, SplitParams(params));
    // Only the first job runs; each later start of the program runs one further job.
    list.Delete(0);
    cache.SaveToFile(ACacheFile);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxUpdaterThread

TQxUpdaterThread::TQxUpdaterThread(std::function<void()> ARun, QObject* AParent)
    : QThread(AParent), FRun(std::move(ARun)), FSync(std::make_shared<TSyncState>())
{
}

// Stops and waits, so FRun, which may use its captures, never runs past the object's life.
TQxUpdaterThread::~TQxUpdaterThread()
{
    Stop();
    wait();
}

void TQxUpdaterThread::run()
{
    // Runs on the new thread; an empty function ends the thread at once.
    if (FRun)
        FRun();
}

// Queues AStep to AContext's thread and blocks the calling worker until the step has ended or a
// stop is requested. The call record and the synchronisation state are shared pointers, so a
// queued step still finds them after the worker gave up waiting or the thread object was
// destroyed. A stop requested earlier is handled by Abort before anything is queued.
void TQxUpdaterThread::Synchronize(QObject* AContext, std::function<void()> AStep)
{
    struct TCall
    {
        std::function<void()> Step;
        bool Cancelled = false;
        bool Done = false;
        std::exception_ptr Error;
    };
    auto call = std::make_shared<TCall>();
    call->Step = std::move(AStep);
    if (FStopRequested)
        Abort();
    const std::shared_ptr<TSyncState> sync = FSync;
    QMetaObject::invokeMethod(
        AContext,
        [sync, call] {
            {
                QMutexLocker lock(&sync->Lock);
                // Cancelled is read under the same lock the worker takes to set it, so a step
                // cancelled before it started never runs; one already running finishes while no
                // one waits for it.
                if (call->Cancelled)
                    return;
            }
            // An exception of the step is stored and thrown again in the worker, so it never
            // escapes into the GUI thread's event loop.
            try {
                call->Step();
            } catch (...) {
                call->Error = std::current_exception();
            }
            QMutexLocker lock(&sync->Lock);
            // Done is set and the waiters woken under the lock, so the wake-up cannot fall between
            // the worker's test and its wait.
            call->Done = true;
            sync->Done.wakeAll();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&sync->Lock);
    // The loop covers spurious wake-ups; Stop sets FStopRequested under the same lock and wakes
    // all, so a stop also ends the wait.
    while (!call->Done && !FStopRequested)
        sync->Done.wait(&sync->Lock);
    // Not done means stopped: the step is marked cancelled while the lock is held, then Abort
    // handles the stop.
    if (!call->Done) {
        call->Cancelled = true;
        lock.unlock();
        Abort();
    }
    lock.unlock();
    if (call->Error)
        std::rethrow_exception(call->Error);
}

void TQxUpdaterThread::Stop()
{
    {
        // The flag is set under the lock the waits in Synchronize use, so a worker that is about
        // to wait sees it.
        QMutexLocker lock(&FSync->Lock);
        FStopRequested = true;
        FSync->Done.wakeAll();
    }
    // Ends every event loop the thread waits in (the network waits).
    exit(1);
}

// ---------------------------------------------------------------------------------------
// TUpdateConfirmationsDlgForm

TUpdateConfirmationsDlgForm::TUpdateConfirmationsDlgForm(TUpdateConfirmationsDlg* AOwner,
                                                         QWidget* AMainWindow)
    : QDialog(AMainWindow && AMainWindow->isVisible() ? AMainWindow : nullptr), FOwner(AOwner),
      FMainWindow(AMainWindow)
{
    // The dialog is parented to the main window only while that window is visible; otherwise it is
    // a top-level window, and its caption and position follow that case.
    setObjectName(QStringLiteral("TUpdateConfirmationsDlgForm"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(8);
    // SetFixedSize makes the dialog take its layout's size hint, so the user cannot resize it and
    // long messages grow it up to the label's maximum width.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    FIconImage = new QLabel(this);
    FIconImage->setObjectName(QStringLiteral("IconImage"));
    FIconImage->setFixedSize(48, 48);
    FIconImage->setAlignment(Qt::AlignCenter);
    FIconImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    layout->addWidget(FIconImage, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    FMsgLabel = new QLabel(this);
    FMsgLabel->setObjectName(QStringLiteral("MsgLabel"));
    // Plain text, so text from the service or the settings in the message is never read as markup.
    FMsgLabel->setTextFormat(Qt::PlainText);
    FMsgLabel->setWordWrap(true);
    FMsgLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FMsgLabel->setMinimumHeight(48);
    FMsgLabel->setMinimumWidth(300);
    FMsgLabel->setMaximumWidth(480);
    layout->addWidget(FMsgLabel, 0, 1);

    FButtonPanel = new QWidget(this);
    FButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    FButtonPanel->setFixedHeight(25);
    auto* buttons = new QHBoxLayout(FButtonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    FButtonOk = new QPushButton(FButtonPanel);
    FButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    FButtonOk->setFixedWidth(121);
    // Ok is the default button, so Enter accepts; Escape or closing the window rejects like the
    // second button.
    FButtonOk->setDefault(true);
    FButtonCancel = new QPushButton(FButtonPanel);
    FButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    FButtonCancel->setFixedWidth(121);
    // Two columns of equal width: the first answer at the right edge of the left one, the
    // second at the left edge of the right one.
    buttons->addStretch(1);
    buttons->addWidget(FButtonOk);
    buttons->addWidget(FButtonCancel);
    buttons->addStretch(1);
    layout->addWidget(FButtonPanel, 1, 0, 1, 2);

    // accept and reject set the result that ExecuteSynchronized compares with QDialog::Accepted.
    connect(FButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The caption names the program while the main window is hidden.
    QString caption = FOwner->Title();
    if (!FMainWindow || !FMainWindow->isVisible()) {
        // The application information is loaded before its product name is read.
        QxApplicationInfo::Load();
        caption += QStringLiteral(" - ") + QxApplicationInfo::ProductName();
    }
    setWindowTitle(caption);
    FMsgLabel->setText(FOwner->Msg());
    FButtonOk->setText(FOwner->OkText());
    FButtonCancel->setText(FOwner->CancelText());
}

void TUpdateConfirmationsDlgForm::showEvent(QShowEvent* AEvent)
{
    const bool mainVisible = FMainWindow && FMainWindow->isVisible();
    // The size is fixed before the position is computed, so centring uses the final size.
    adjustSize();
    // Centred on the main window, or on the screen while the main window is hidden.
    QRect area;
    // Example: an available screen area of 1920×1040 at (0,0) has centre (959,519); a 400×150
    // dialog has centre (199,74), so it moves to (760,445).
    if (mainVisible)
        area = FMainWindow->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Without a main window or screen the area is invalid and the window system places the dialog.
    if (area.isValid()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    QDialog::showEvent(AEvent);
}

// ---------------------------------------------------------------------------------------
// TUpdateConfirmationsDlg

TUpdateConfirmationsDlg::TUpdateConfirmationsDlg(QWidget* AMainWindow, QObject* AOwner)
    : QObject(AOwner), FMainWindow(AMainWindow)
{
}

// Shows the form in the GUI thread while the worker waits and returns true only when it was
// accepted. FModalResult is reset before the form is shown, so a result of an earlier question
// never counts; the QPointer is tested before and after the modal loop, because events processed
// there may destroy this object.
bool TUpdateConfirmationsDlg::ExecuteSynchronized(TQxUpdaterThread* AThread, const QString& ATitle,
                                                  const QString& AMsg, const QString& AOkText,
                                                  const QString& ACancelText)
{
    // The step owns copies of the texts: it runs in the GUI thread and may outlive the
    // wait of a worker that was stopped.
    QPointer<TUpdateConfirmationsDlg> self(this);
    AThread->Synchronize(this, [self, ATitle, AMsg, AOkText, ACancelText] {
        if (!self)
            return;
        self->FTitle = ATitle;
        self->FMsg = AMsg;
        self->FOkText = AOkText;
        self->FCancelText = ACancelText;
        self->FModalResult = QDialog::Rejected;
        int result = QDialog::Rejected;
        {
            // The form lives on the stack and is destroyed before the result is stored.
            TUpdateConfirmationsDlgForm form(self, self->FMainWindow);
            result = QxPrompter().ExecDialog(form);
        }
        if (self)
            self->FModalResult = result;
    });
    // The step has ended (Synchronize raises otherwise), so its result is visible here.
    return FModalResult == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------
// TQxOnlineUpdater

TQxOnlineUpdater::TQxOnlineUpdater(QObject* AOwner)
    : QObject(AOwner), FRequestURL(DefaultRequestURL()), FUpdateDownloadUserMsg(SDefaultUserMsg()),
      FImmediateUpdateUserMsg(SDefaultUserMsg()), FRPCClient(std::make_unique<TQxJSONRPCClientHTTP>()),
      FConfirmDlg(std::make_unique<TUpdateConfirmationsDlg>(qobject_cast<QWidget*>(AOwner)))
{
    // The default address from DefaultRequestURL goes to the RPC client at once; Lookup sets it
    // again before each search.
    FRPCClient->SetRequestURL(FRequestURL);
}

TQxOnlineUpdater::~TQxOnlineUpdater()
{
    // Stops and waits for the worker, whose function calls Execute on this object.
    Stop();
}

QString TQxOnlineUpdater::BuiltInRequestURL()
{
    // A compile-time address built into the program.
    return QStringLiteral(OSTRANA_UPDATE_URL);
}

QString TQxOnlineUpdater::DefaultRequestURL()
{
    // A non-empty environment variable takes the place of the built-in address.
    const QString fromEnvironment = qEnvironmentVariable("OSTRANA_UPDATE_URL");
    return fromEnvironment.isEmpty() ? BuiltInRequestURL() : fromEnvironment;
}

QString TQxOnlineUpdater::AutonomyAsString() const
{
    // uaFull and any other value give "full".
    switch (FAutonomy) {
    case uaNone:
        return QStringLiteral("none");
    case uaConfirm:
        return QStringLiteral("confirm");
    case uaFull:
        break;
    }
    return QStringLiteral("full");
}

void TQxOnlineUpdater::SetAutonomyAsString(const QString& AValue)
{
    // The reverse of AutonomyAsString with case ignored: "Confirm" gives uaConfirm, and unknown or
    // empty text gives uaFull.
    if (AValue.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        FAutonomy = uaNone;
    else if (AValue.compare(QLatin1String("confirm"), Qt::CaseInsensitive) == 0)
        FAutonomy = uaConfirm;
    else
        FAutonomy = uaFull;
}

void TQxOnlineUpdater::Lookup(bool AAutomatic)
{
    // An automatic lookup with uaNone ends silently; a lookup asked for by the user still runs.
    if (AAutomatic && FAutonomy == uaNone)
        return;
    const TQxUpdaterStatus status = Status();
    // No new lookup while a worker runs or an update is waiting; only a lookup asked for by the
    // user shows why.
    if (status == usSearching || status == usDownloading || (FThread && FThread->isRunning())) {
        if (!AAutomatic)
            QxShowInformation(SAlreadySearching(), qobject_cast<QWidget*>(parent()));
        return;
    }
    if (status == usUpdateImmediately || status == usUpdateAfterReestart) {
        if (!AAutomatic)
            QxShowInformation(SUpdateWaiting(), qobject_cast<QWidget*>(parent()));
        return;
    }
    // The settings are copied here in the GUI thread; the worker reads only this copy.
    FAutomaticLookup = AAutomatic;
    FLookup.Autonomy = FAutonomy;
    FLookup.AppIdent = FAppIdent;
    FLookup.AppVariation = FAppVariation;
    FLookup.RequestURL = FRequestURL;
    FLookup.UpdateDownloadUserMsg = FUpdateDownloadUserMsg;
    FLookup.ImmediateUpdateUserMsg = FImmediateUpdateUserMsg;
    FLookup.ReadTimeout = FReadTimeout;
    FLookup.MaxDownloadSize = FMaxDownloadSize;
    FLookup.Portable = QxAppCore::IsPortable();
    FLookup.CacheFolder = CacheFolder();
    // The application information is loaded before its version is read.
    QxApplicationInfo::Load();
    FLookup.CurrentVersion = QxApplicationInfo::Version().AsString();
    FLookup.Language = CurrentLangExt();
    CryptographicHashPool(); // the digest checks of the worker find MD5 there
    FRPCClient->SetRequestURL(FRequestURL);
    FRPCClient->SetReadTimeout(FReadTimeout);

    // A fresh worker for each lookup. Its end report names the lookup by its number: the
    // report of a stopped worker may still be queued when the next lookup starts, and a
    // new worker may well live at the address of the old one.
    const uint64_t generation = ++FGeneration;
    // Assigning destroys the previous, already finished worker; its destructor stops it and waits.
    FThread = std::make_unique<TQxUpdaterThread>([this] { Execute(); });
    // Queued, so the end report runs in this object's thread and not in the worker.
    connect(
        FThread.get(), &QThread::finished, this, [this, generation] { WorkerEnded(generation); },
        Qt::QueuedConnection);
    FThread->start();
}

void TQxOnlineUpdater::Stop()
{
    if (!FThread)
        return;
    // The stop request ends every wait of the worker, so the wait below returns after the short
    // remaining steps.
    FThread->Stop();
    // Every wait of the worker ends on the stop request: the questions, the service's
    // answer and the download. What remains (a file check, a list entry) is short.
    FThread->wait();
    // The worker has ended, so its destructor's Stop and wait return at once.
    FThread.reset();
    // The stopped worker's end report is queued already; it ends nothing.
    ++FGeneration;
}

void TQxOnlineUpdater::WorkerEnded(uint64_t AGeneration)
{
    // Only the report of the current lookup is handled. Example: a lookup numbered 3 is stopped,
    // which raises the counter to 4; the next lookup gets 5, and the late report of 3 is ignored.
    if (AGeneration == FGeneration)
        QxGuard([this] { ThreadFinished(); });
}

void TQxOnlineUpdater::ThreadFinished()
{
    // No worker or a stopped one: there is nothing to report.
    if (!FThread || FThread->Stopped())
        return;
    FThread->Stop();
    // With usUpdateImmediately the application quits without calling OnLookupFinished or showing a
    // message.
    if (Status() == usUpdateImmediately) {
        // The installer runs at the shut-down step once the program has ended.
        QCoreApplication::quit();
        return;
    }
    // What this lookup ended with: OnLookupFinished may start the next one, whose worker
    // changes the status and the text from then on.
    const TQxUpdaterStatus status = Status();
    const bool automatic = FAutomaticLookup;
    const QString infoText = FInfoText;
    if (OnLookupFinished)
        OnLookupFinished(this);
    // Automatic lookups report only through OnLookupFinished. A lookup asked for by the user shows
    // an error or "no newer version"; usAvailable, usUserAborted and usUpdateAfterReestart show
    // nothing here.
    if (automatic)
        return;
    QWidget* window = qobject_cast<QWidget*>(parent());
    if (status == usError)
        QxShowError(Format(SLookupError(), infoText), window);
    else if (status == usIdle)
        QxShowInformation(SNoNewVersion(), window);
}

void TQxOnlineUpdater::AskForInformation()
{
    // The address is copied in the worker before the step is queued, so the question shows the
    // text of this lookup.
    const QString address = FInfoText;
    FThread->Synchronize(this, [this, address] {
        const QMessageBox::StandardButton answer = QxPrompter().MessageBox(
            qobject_cast<QWidget*>(parent()), TQxMsgDlgType::mtConfirmation, QString(),
            Format(SInfoQuestion(), address), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
            QMessageBox::Yes);
        // Only Yes opens the address; No and Cancel do nothing.
        if (answer == QMessageBox::Yes) {
            try {
                QxFileUtils::ExecuteURL(address);
            } catch (...) {
                // An address that does not open is not worth a message.
            }
        }
    });
}

void TQxOnlineUpdater::Execute()
{
    // Runs on the worker and reads only FLookup. The service's answer decides between offering
    // information, downloading and installing; any exception ends the lookup with usError and its
    // message.
    try {
        FInfoText.clear();
        SetStatus(usSearching);

        // Named parameters of "find_update"; the service answers with an object or array
        // describing the newer version.
        TQxJSONValues* params = FRPCClient->RequestParams(rptNamed);
        params->AddString(QStringLiteral("protocol"), QStringLiteral("1.0"));
        params->AddString(QStringLiteral("app_ident"), FLookup.AppIdent);
        params->AddString(QStringLiteral("app_variation"), FLookup.AppVariation);
        params->AddString(QStringLiteral("current_version"), FLookup.CurrentVersion);
        params->AddString(QStringLiteral("language"), FLookup.Language);
        TQxJSONValue* result = FRPCClient->CallMethod(QStringLiteral("find_update"));
        // No result or a scalar one means no newer version: the status returns to usIdle.
        if (!result || (result->ValueType() != jvtObject && result->ValueType() != jvtArray)) {
            SetStatus(usIdle);
            return;
        }
        const TQxJSONValues& answer = static_cast<TQxJSONContainer*>(result)->Values();
        const bool autoUpdatePossible = answer.BooleanValue(QStringLiteral("auto-update-possible"), false);
        const QString version = answer.StringValue(QStringLiteral("version"), QString());
        const QString url = answer.StringValue(QStringLiteral("url"), QString());
        const QString hash = answer.StringValue(QStringLiteral("hash"), QString());
        const QString installerParams = answer.StringValue(QStringLiteral("params"), QString());
        // Without "info-url" the download address serves as the information address.
        const QString infoURL = answer.StringValue(QStringLiteral("info-url"), url);

        // A portable program, or an answer without "auto-update-possible", only reports that an
        // update exists.
        if (FLookup.Portable || !autoUpdatePossible) {
            FInfoText = infoURL;
            SetStatus(usAvailable);
            // Only a web address is offered for opening.
            if (IsWebAddress(infoURL))
                AskForInformation();
            return;
        }

        // With uaFull the download starts without a question; uaConfirm, and uaNone in a lookup
        // asked for by the user, ask first.
        if (FLookup.Autonomy != uaFull) {
            QString msg = Format(SDownloadMsg(), version);
            if (!FLookup.UpdateDownloadUserMsg.isEmpty())
                msg += QStringLiteral("\r\n\r\n") + FLookup.UpdateDownloadUserMsg;
            if (!FConfirmDlg->ExecuteSynchronized(FThread.get(), SDownloadTitle(), msg, SDownloadNow(),
                                                  SAskLater())) {
                SetStatus(usUserAborted);
                return;
            }
        }

        // The address is checked after the question: an invalid address is reported as an error
        // with usError.
        if (!IsWebAddress(url))
            RaiseUpdaterError(Format(SInvalidAddress(), url));
        if (!hash.isEmpty())
            (void)TQxBinaryData(hash); // a digest that is no hexadecimal text fails here
        // CacheFolder ends with a delimiter, so the target is a file in the cache folder named as
        // UpdateFileName builds it.
        const QString target = FLookup.CacheFolder + UpdateFileName(url);
        // With a digest, a file already in the cache whose digest matches is used without a new
        // download.
        if (hash.isEmpty() || !DigestMatches(target, hash, FLookup.MaxDownloadSize)) {
            // Without a digest only a download over a verified https connection is trusted.
            if (hash.isEmpty() && QUrl(url).scheme().toLower() != QLatin1String("https"))
                RaiseUpdaterError(Format(SNoDigestOverPlainHTTP(), url));
            SetStatus(usDownloading);
            Download(url, target);
            // The downloaded file is checked against the digest under the same size limit as the
            // download.
            if (!hash.isEmpty() && !DigestMatches(target, hash, FLookup.MaxDownloadSize))
                RaiseUpdaterError(Format(SDigestMismatch(), url));
        }
        // The checked installer may run.
        QFile::setPermissions(target,
                              QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);

        QString msg = SInstallMsg();
        if (!FLookup.ImmediateUpdateUserMsg.isEmpty())
            msg += QStringLiteral("\r\n\r\n") + FLookup.ImmediateUpdateUserMsg;
        // This question is asked in every autonomy mode: Accepted installs at once, anything else
        // at the next start.
        const bool now = FConfirmDlg->ExecuteSynchronized(FThread.get(), SInstallTitle(), msg, SInstallNow(),
                                                          SInstallAtNextStart());
        SetStatus(now ? usUpdateImmediately : usUpdateAfterReestart);
        // The digest is recorded with the job, so RunRecordedJob can check the file again at a
        // later start.
        AddJob({target, installerParams, now, hash});
    } catch (...) {
        // The message becomes FInfoText, which ThreadFinished shows after a lookup asked for by
        // the user.
        FInfoText = QxExceptionMessage(std::current_exception());
        SetStatus(usError);
    }
}

void TQxOnlineUpdater::Download(const QString& AURL, const QString& AFileName)
{
    const QUrl url(AURL.trimmed(), QUrl::StrictMode);
    int openError = 0;
    // The data is written through this object; TryCommit runs only after every check below has
    // passed.
    TQxReplacingFile file(AFileName, openError);
    if (openError != 0)
        RaiseUpdaterError(Format(SFileNotWritten(), AFileName, file.ErrorText(openError)));

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // A redirect is answered as an error, never followed; TLS certificates are verified
    // (the default, never switched off here).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A timeout of zero or less sets no transfer timeout.
    if (FLookup.ReadTimeout > 0)
        request.setTransferTimeout(FLookup.ReadTimeout);
    // Declared after the manager, so the reply is destroyed first.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));

    const int64_t maxSize = FLookup.MaxDownloadSize;
    int64_t received = 0;
    bool tooLarge = false;
    QString writeError;
    // Reads what has arrived, counts it and writes it; exceeding the limit or a failed write
    // aborts the reply, and from then on further calls do nothing. Example with a limit of 1000
    // bytes: chunks of 600 and 500 make 1100, so the second chunk is not written and tooLarge is
    // set.
    auto take = [&] {
        if (tooLarge || !writeError.isEmpty())
            return;
        const QByteArray data = reply->readAll();
        received += data.size();
        if (received > maxSize) {
            tooLarge = true;
            reply->abort();
        } else if (file.write(data) != data.size()) {
            writeError = SysErrorMessage(file.WriteErrorCode() != 0 ? file.WriteErrorCode() : EIO);
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        // An announced length above the limit aborts before any data is read; a missing header
        // converts to 0 and passes.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxSize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    // An aborted reply also finishes, so every abort above ends the loop.
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The stop request ends the loop through the thread; the timer covers a request that
    // came just before the loop started.
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
        if (FThread->Stopped())
            reply->abort();
    });
    stopCheck.start(100);
    // A reply that finished before the loop would never emit finished into it, so the loop is
    // skipped.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    stopCheck.stop();
    // A stop request aborts the transfer and is handled by Abort.
    if (FThread->Stopped()) {
        reply->abort();
        Abort();
    }
    if (!reply->isFinished())
        reply->abort();
    // Collects data that arrived after the last readyRead.
    take();
    // Size and write failures are reported first; their abort would otherwise be taken for a
    // timeout.
    if (tooLarge)
        RaiseUpdaterError(Format(SDownloadTooLarge(), AURL, static_cast<long long>(maxSize)));
    if (!writeError.isEmpty())
        RaiseUpdaterError(Format(SFileNotWritten(), AFileName, writeError));

    // Status 0 means no HTTP answer. A 3xx status is refused as a redirect, 4xx, 5xx or 1xx give
    // the status error, and status 0 without a network error also counts as a status error; only
    // then are other network errors reported.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        RaiseUpdaterError(Format(SHTTPTimeout(), AURL));
    if (status >= 300 && status < 400)
        RaiseUpdaterError(Format(SRedirectRefused(), AURL, status));
    if (status >= 400 || (status != 0 && status < 200) || (status == 0 && error == QNetworkReply::NoError))
        RaiseUpdaterError(Format(SHTTPStatus(), AURL, status,
                                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    if (error != QNetworkReply::NoError)
        RaiseUpdaterError(Format(SHTTPConnectFailed(), AURL, reply->errorString()));
    // The file is committed only when the transfer and every check succeeded.
    if (const int error = file.TryCommit(); error != 0)
        RaiseUpdaterError(Format(SFileNotWritten(), AFileName, SysErrorMessage(error)));
}

// ---------------------------------------------------------------------------------------
// Jobs and the unit's start-up and shut-down

void TQxOnlineUpdater::AddJob(const TExecuteJob& AJob)
{
    TUnitState& unit = Unit();
    // The worker adds jobs while the GUI thread may read them, hence the lock.
    QMutexLocker lock(&unit.Lock);
    const qsizetype count = unit.Jobs.size();
    try {
        unit.Jobs.append(AJob);
    } catch (...) {
        // A failed append leaves the list with its previous count.
        if (unit.Jobs.size() > count)
            unit.Jobs.removeLast();
        throw;
    }
}

QList<TQxOnlineUpdater::TExecuteJob> TQxOnlineUpdater::PendingJobs()
{
    TUnitState& unit = Unit();
    QMutexLocker lock(&unit.Lock);
    // Returns a copy taken under the lock.
    return unit.Jobs;
}

QString TQxOnlineUpdater::CacheFolder()
{
    TUnitState& unit = Unit();
    QMutexLocker lock(&unit.Lock);
    return unit.CacheFolder;
}

QString TQxOnlineUpdater::CacheFileName()
{
    TUnitState& unit = Unit();
    QMutexLocker lock(&unit.Lock);
    return unit.CacheFile;
}

bool TQxOnlineUpdater::UnitInitialized()
{
    TUnitState& unit = Unit();
    QMutexLocker lock(&unit.Lock);
    return unit.Initialized;
}

bool TQxOnlineUpdater::InitializeUnit(const QString& ACacheFolder)
{
    TUnitState& unit = Unit();
    QMutexLocker lock(&unit.Lock);
    // A second call does nothing and returns false.
    if (unit.Initialized)
        return false;
    try {
        // Empty text selects the standard folder; any other text has its delimiters normalised,
        // gets a trailing delimiter and is created.
        unit.CacheFolder = ACacheFolder.isEmpty()
                               ? StandardCacheFolder()
                               : QxDirectoryUtils::ForcePath(QxDirectoryUtils::IncludeTrailingPathDelimiter(
                                     QxDirectoryUtils::NormalizeDelimiters(ACacheFolder)));
        // The standard folder may lack the trailing delimiter that file names are appended to.
        unit.CacheFolder = QxDirectoryUtils::IncludeTrailingPathDelimiter(unit.CacheFolder);
    } catch (...) {
        // Without its folder the updater still starts; a download will report it.
        unit.CacheFolder = QxDirectoryUtils::IncludeTrailingPathDelimiter(ACacheFolder);
    }
    unit.CacheFile = unit.CacheFolder + QStringLiteral("cache.json");
    // A portable program never reads "cache.json".
    if (!QxAppCore::IsPortable() && QFileInfo::exists(unit.CacheFile)) {
        try {
            // When a recorded installer was started, the unit stays uninitialised, so FinalizeUnit
            // later writes and runs nothing.
            if (RunRecordedJob(unit.CacheFile, unit.CacheFolder))
                return true;
        } catch (...) {
            // Start-up goes on; "cache.json" is written afresh at the end of the run.
        }
    }
    // Jobs from before the initialisation are dropped.
    unit.Jobs.clear();
    unit.Initialized = true;
    return false;
}

void TQxOnlineUpdater::FinalizeUnit()
{
    TUnitState& unit = Unit();
    QMutexLocker lock(&unit.Lock);
    // Without initialisation nothing is written or started.
    if (!unit.Initialized)
        return;
    std::optional<TExecuteJob> held;
    // A portable program writes no file and starts no installer; its jobs are only dropped.
    if (!QxAppCore::IsPortable()) {
        try {
            QxDirectoryUtils::ForcePath(unit.CacheFolder);
            TQxJSONFile cache;
            // The file is written even without jobs, so jobs refused at start-up disappear from
            // it.
            cache.New(jvtObject);
            TQxJSONValues& root = cache.Root()->Values();
            root.AddString(KVersion, KCacheVersion);
            TQxJSONValues& jobs = root.AddArray(KJobs)->Values();
            for (const TExecuteJob& job : unit.Jobs) {
                // The first job marked Immediately is held back and started below; any further
                // such job is written like the others and runs at a later start.
                if (!held && job.Immediately) {
                    held = job;
                    continue;
                }
                const qsizetype count = jobs.Count();
                try {
                    TQxJSONValues& item = static_cast<TQxJSONContainer*>(jobs.Add(jvtObject))->Values();
                    item.AddString(KFile, job.FileName);
                    item.AddString(KParams, job.Params);
                    if (!job.Hash.isEmpty())
                        item.AddString(KHash, job.Hash);
                } catch (...) {
                    // A job that cannot be written is left out.
                    while (jobs.Count() > count)
                        jobs.Delete(jobs.Count() - 1);
                }
            }
            // Saving happens before the held installer starts, and the installer is started even
            // when saving failed.
            cache.SaveToFile(unit.CacheFile);
        } catch (...) {
            // Nothing more can be done at the end of the process.
        }
        if (held) {
            try {
                // The held installer runs with its parameters split into an argument list; a
                // failure to start it is ignored.
                QxFileUtils::Execute(held->FileName, SplitParams(held->Params));
            } catch (...) {
            }
        }
    }
    // Everything is reset, so InitializeUnit can run again.
    unit.Jobs.clear();
    unit.CacheFolder.clear();
    unit.CacheFile.clear();
    unit.Initialized = false;
}

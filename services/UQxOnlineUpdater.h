// The online updater: asks the maker's update service ("find_update") whether a newer
// version of the program exists, downloads the installer in the background, checks it,
// and runs it when the program ends or at the next program start. Lookups run in a worker
// thread; every question to the user is shown in the GUI thread while the worker waits.
// Installer jobs still pending when the program ends wait in "cache.json" in the cache
// folder and are carried out by the start-up step the next time the program starts.
#pragma once

#include "UQxExceptions.h"

#include <QDialog>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class TQxJSONRPCClientHTTP;

QX_DECLARE_EXCEPTION(EQxOnlineUpdaterError, EQxException)

// Every status before usSearching is a state in which no lookup is running.
enum TQxUpdaterStatus : uint8_t
{
    usError,
    usUserAborted,
    usIdle,
    usAvailable,
    usSearching,
    usDownloading,
    usUpdateImmediately,
    usUpdateAfterReestart
};

// How much the updater may do without asking. Text form ("updates.autonomy"): "none",
// "confirm", "full".
enum TQxUpdaterAutonomy
{
    uaNone,
    uaConfirm,
    uaFull
};

// The updater's worker thread: one lookup per start. It reaches the GUI thread only
// through Synchronize and can always be stopped: a stop ends a waiting Synchronize and
// the thread's network waits.
class TQxUpdaterThread : public QThread
{
    Q_OBJECT

public:
    explicit TQxUpdaterThread(std::function<void()> ARun, QObject* AParent = nullptr);
    ~TQxUpdaterThread() override;

    // Runs AStep in the thread of AContext (the GUI thread) while the calling thread
    // waits, and passes on what AStep raised. Raises EAbort when the thread is stopped
    // before the step has ended; a step that has not started by then never runs.
    void Synchronize(QObject* AContext, std::function<void()> AStep);
    // Asks the thread to stop; returns at once.
    void Stop();
    bool Stopped() const { return FStopRequested; }

protected:
    void run() override;

private:
    // Shared with the steps underway in the GUI thread, which may outlive the thread
    // object.
    struct TSyncState
    {
        QMutex Lock;
        QWaitCondition Done;
    };
    std::function<void()> FRun;
    std::atomic<bool> FStopRequested{false};
    std::shared_ptr<TSyncState> FSync;
};

class TUpdateConfirmationsDlg;

// The question form: an icon, the message and two buttons.
class TUpdateConfirmationsDlgForm : public QDialog
{
    Q_OBJECT

public:
    // AMainWindow: the window to centre on (nullptr or hidden: the screen).
    TUpdateConfirmationsDlgForm(TUpdateConfirmationsDlg* AOwner, QWidget* AMainWindow);

    QLabel* IconImage() const { return FIconImage; }
    QLabel* MsgLabel() const { return FMsgLabel; }
    QWidget* ButtonPanel() const { return FButtonPanel; }
    QPushButton* ButtonOk() const { return FButtonOk; }
    QPushButton* ButtonCancel() const { return FButtonCancel; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TUpdateConfirmationsDlg* FOwner;
    QWidget* FMainWindow;
    QLabel* FIconImage = nullptr;
    QLabel* FMsgLabel = nullptr;
    QWidget* FButtonPanel = nullptr;
    QPushButton* FButtonOk = nullptr;
    QPushButton* FButtonCancel = nullptr;
};

// The two questions of the updater, asked from its worker thread.
class TUpdateConfirmationsDlg : public QObject
{
    Q_OBJECT

public:
    // AMainWindow: the window the form is centred on.
    explicit TUpdateConfirmationsDlg(QWidget* AMainWindow, QObject* AOwner = nullptr);

    const QString& Title() const { return FTitle; }
    const QString& Msg() const { return FMsg; }
    const QString& OkText() const { return FOkText; }
    const QString& CancelText() const { return FCancelText; }
    // Result of the last question (QDialog::Accepted or Rejected).
    int ModalResult() const { return FModalResult; }

    // Called in the worker thread AThread: shows the form modally in the GUI thread while
    // AThread waits. True when the first answer was chosen.
    bool ExecuteSynchronized(TQxUpdaterThread* AThread, const QString& ATitle, const QString& AMsg,
                             const QString& AOkText, const QString& ACancelText);

private:
    QWidget* FMainWindow;
    QString FTitle;
    QString FMsg;
    QString FOkText;
    QString FCancelText;
    int FModalResult = QDialog::Rejected;
};

class TQxOnlineUpdater : public QObject
{
    Q_OBJECT

public:
    // One installer job. Hash: the MD5 digest (hexadecimal text) the file was checked
    // against; empty when the download was trusted for its verified https connection.
    struct TExecuteJob
    {
        QString FileName;
        QString Params;
        bool Immediately = false;
        QString Hash;
    };

    // AOwner: the main window (the questions are centred on it) or any other owner.
    explicit TQxOnlineUpdater(QObject* AOwner = nullptr);
    // Stops a running lookup first (see Stop).
    ~TQxOnlineUpdater() override;

    TQxUpdaterStatus Status() const { return FStatus.load(std::memory_order_relaxed); }
    TQxUpdaterAutonomy Autonomy() const { return FAutonomy; }
    void SetAutonomy(TQxUpdaterAutonomy AValue) { FAutonomy = AValue; }
    QString AutonomyAsString() const;
    // Ignores case; any text other than "none", "confirm" and "full" means uaFull.
    void SetAutonomyAsString(const QString& AValue);
    const QString& AppIdent() const { return FAppIdent; }
    void SetAppIdent(const QString& AValue) { FAppIdent = AValue; }
    const QString& AppVariation() const { return FAppVariation; }
    void SetAppVariation(const QString& AValue) { FAppVariation = AValue; }
    const QString& RequestURL() const { return FRequestURL; }
    void SetRequestURL(const QString& AValue) { FRequestURL = AValue; }
    const QString& UpdateDownloadUserMsg() const { return FUpdateDownloadUserMsg; }
    void SetUpdateDownloadUserMsg(const QString& AValue) { FUpdateDownloadUserMsg = AValue; }
    const QString& ImmediateUpdateUserMsg() const { return FImmediateUpdateUserMsg; }
    void SetImmediateUpdateUserMsg(const QString& AValue) { FImmediateUpdateUserMsg = AValue; }
    // After a lookup: the information address, or the error message. Read it only when
    // no lookup runs.
    const QString& InfoText() const { return FInfoText; }

    // Milliseconds without data after which the service or the download counts as not
    // answering (0: no limit).
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int AValue) { FReadTimeout = AValue; }
    // Largest download accepted, in bytes.
    int64_t MaxDownloadSize() const { return FMaxDownloadSize; }
    void SetMaxDownloadSize(int64_t AValue) { FMaxDownloadSize = AValue; }

    // Fired in the GUI thread when a lookup has ended (not after an update that ends the
    // program at once).
    std::function<void(QObject* ASender)> OnLookupFinished;

    // Starts a lookup in the worker thread.
    void Lookup(bool AAutomatic);
    // Stops a running lookup: a waiting question is given up, network waits end, and the
    // worker has ended when this returns. No end report follows. Lookups can start again
    // afterwards.
    void Stop();

    // The update service's address built into the program, and the one in use: the
    // environment variable OSTRANA_UPDATE_URL when it is set, otherwise the built-in one.
    static QString BuiltInRequestURL();
    static QString DefaultRequestURL();

    // Start-up step, before any window exists: determines the cache folder (ACacheFolder
    // when given, otherwise the standard one) and, outside portable mode, runs the first
    // installer job recorded in "cache.json". True when an installer was started: the
    // program must then end at once. Any failure is ignored (false).
    static bool InitializeUnit(const QString& ACacheFolder = QString());
    // Shut-down step at the end of the process: outside portable mode writes the pending
    // jobs to "cache.json", all but the first one due immediately, and starts that one.
    static void FinalizeUnit();
    static bool UnitInitialized();
    // The cache folder (with delimiter) and the path of "cache.json"; empty before
    // InitializeUnit and after FinalizeUnit.
    static QString CacheFolder();
    static QString CacheFileName();
    // A copy of the pending jobs, in the order they were added.
    static QList<TExecuteJob> PendingJobs();

private:
    // The lookup, in the worker thread.
    void Execute();
    // The worker of the lookup AGeneration has ended (GUI thread): the end report follows
    // when that lookup is the current one.
    void WorkerEnded(uint64_t AGeneration);
    // The end report, in the GUI thread.
    void ThreadFinished();
    void SetStatus(TQxUpdaterStatus AValue) { FStatus.store(AValue, std::memory_order_relaxed); }
    // Downloads AURL into AFileName (worker thread).
    void Download(const QString& AURL, const QString& AFileName);
    // Asks the information question and opens the address after "Ja" (worker thread).
    void AskForInformation();
    static void AddJob(const TExecuteJob& AJob);

    // Lets tests deliver end reports.
    friend struct TQxOnlineUpdaterProbe;

    std::atomic<TQxUpdaterStatus> FStatus{usIdle};
    TQxUpdaterAutonomy FAutonomy = uaFull;
    QString FAppIdent;
    QString FAppVariation;
    QString FRequestURL;
    QString FUpdateDownloadUserMsg;
    QString FImmediateUpdateUserMsg;
    QString FInfoText;
    int FReadTimeout = 30000;
    int64_t FMaxDownloadSize = int64_t(512) * 1024 * 1024;
    bool FAutomaticLookup = false;
    // Settings of the running lookup, taken when it starts.
    struct TLookupSettings
    {
        TQxUpdaterAutonomy Autonomy = uaFull;
        QString AppIdent;
        QString AppVariation;
        QString RequestURL;
        QString UpdateDownloadUserMsg;
        QString ImmediateUpdateUserMsg;
        int ReadTimeout = 0;
        int64_t MaxDownloadSize = 0;
        bool Portable = false;
        QString CacheFolder;
        QString CurrentVersion;
        QString Language;
    } FLookup;

    // Number of the current lookup; a stop moves it on, so that no queued end report of
    // an earlier worker matches.
    uint64_t FGeneration = 0;
    std::unique_ptr<TQxUpdaterThread> FThread;
    std::unique_ptr<TQxJSONRPCClientHTTP> FRPCClient;
    std::unique_ptr<TUpdateConfirmationsDlg> FConfirmDlg;
};

/*
 * Drives the USB connection against FDevsim, a demo device steered by text commands, and checks
 * session starts, identity decoding, how runs end and what they show, the wait dialog, link loss,
 * status pictures, handler switching, clock conversion and port settings. Most tests add a job
 * with AddJob, set fields such as Reads and HandleErrors, start it with Run, then poll with
 * WaitUntil, because answers, session starts and messages arrive through the event loop. FMessages
 * collects what the application shows and FNewSessions counts started sessions. FDevsim.Control
 * both injects faults and reads device state back, so looped cases clear earlier faults first.
 */
#include "ConnectionTestSupport.h"

#include "UQxFirmwareFile.h"
#include "UQxTimeUtils.h"

#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

// Setting 1 of the demo device holds 250, setting 2 holds 1200 (two bytes each).

TEST_F(TConnectionTest, LazySessionStartThenTheJobResumes)
{
    // Going by the Quiet and Lenient jobs below, the second flag asks for the wait dialog and the
    // third lets task errors pass as success.
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1, 2};
    // The start value 0xFFFF makes sure the check for session 0 can only pass if the resume
    // handler really ran.
    uint16_t sessionOfStart = 0xFFFF, idOfStart = 0;
    job.OnResume = [&] {
        // The last frame of the session start still carried session 0.
        sessionOfStart = LastRequestSession();
        // 31010 is the object whose answers change the revision in the decoding cases, and the
        // session start reads it last.
        idOfStart = LastRequestID();
        // Running the job again from its resume handler sends it in the freshly started session;
        // Resumes counts these calls.
        Run(job);
    };
    Run(job); // no session yet: refused at once, a session start follows
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 1; }));
    EXPECT_EQ(job.Resumes, 1);
    EXPECT_EQ(sessionOfStart, 0);
    // Checks that the resume comes only after the whole identity read, not at some earlier frame
    // of the start.
    EXPECT_EQ(idOfStart, 31010);
    EXPECT_TRUE(job.Errors.empty());
    EXPECT_TRUE(FMessages.empty());
    EXPECT_EQ(FNewSessions, 1);

    const uint16_t session = FUSB->Connection()->Session();
    EXPECT_NE(session, 0);
    EXPECT_EQ(FUSB->SessionInfo().FSession, session);
    // The device's own idea of the session must match the connection's, or later frames would be
    // refused.
    EXPECT_EQ(FDevsim.Control("session"), std::to_string(session));
    EXPECT_EQ(LastRequestSession(), session);
    // Two done tasks, one for each of the reads 1 and 2; the first holds setting 1, 250.
    ASSERT_EQ(FUSB->Scheduler()->DoneTasks()->Count(), 2);
    EXPECT_EQ(FUSB->Scheduler()->DoneTasks()->Peek()->GetWord(0), 250);
    EXPECT_TRUE(FUSB->SessionInfo().FInitialized);

    // The session serves the next run at once.
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 2; }));
    // The second run reuses the session, so the counter stays at one.
    EXPECT_EQ(FNewSessions, 1);
}

TEST_F(TConnectionTest, IdentityOfTheDemoDevice)
{
    // before and after bracket the session start, so the clock value the device received must lie
    // between them.
    const int32_t before = TUSBConnection::DeviceClockValue(Now());
    ASSERT_TRUE(CheckSession());
    const int32_t after = TUSBConnection::DeviceClockValue(Now());
    const TSessionInfo& info = FUSB->SessionInfo();
    EXPECT_TRUE(info.FInitialized);
    EXPECT_EQ(info.ProductID, 3001);
    EXPECT_EQ(info.Hardware.ToString(vcBuilt, false), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(info.Firmware.ToString(vcBuilt, false), QStringLiteral("2.0.3.0"));
    EXPECT_EQ(info.EnvironmentID, 1);
    ASSERT_TRUE(info.ProductionDateKnown);
    EXPECT_EQ(DateTimeToQDateTime(info.ProductionDate),
              QDateTime(QDate(2021, 3, 15), QTime(9, 30), Qt::LocalTime));
    // The text follows the current locale's short date format.
    EXPECT_EQ(info.ProductionDateText(), QLocale().toString(QDate(2021, 3, 15), QLocale::ShortFormat));
    EXPECT_EQ(info.EmbeddedSpecRevision.ToString(vcBuilt, false), QStringLiteral("1.2.0.0"));
    // The device clock got the local wall-clock seconds.
    const int32_t clock = std::stoi(FDevsim.Control("clock"));
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
    EXPECT_EQ(FUSB->CheckSessionState(), TUSBConnection::csSuccess);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(TConnectionTest, IdentityDecoding)
{
    // Each case: the device's answers, then the identity a session start reads.
    const struct
    {
        // Control commands sent to the device before the session start, in order.
        std::vector<std::string> Commands;
        const char* Hardware;
        const char* Firmware;
        int Product;
        // Compared as text in the format yyyy-MM-dd HH:mm:ss after conversion to local time.
        const char* Date; // "unknown", or the local date and time
        const char* Revision;
    } cases[] = {
        {{"object 902 02"}, "2.0.0.0", "2.0.3.0", 3001, "2021-03-15 09:30:00", "1.2.0.0"},
        {{"object 902 2103"}, "0.3.2.1", "2.0.3.0", 3001, "2021-03-15 09:30:00", "1.2.0.0"},
        {{"object 902 00003412"}, "1.2.3.4", "2.0.3.0", 3001, "2021-03-15 09:30:00", "1.2.0.0"},
        {{"object 902 010203", "object 3001 010203"},
         "0.0.0.0",
         "0.0.0.0",
         3001,
         "2021-03-15 09:30:00",
         "1.2.0.0"},
        {{"object 3001 AAAA3412"}, "1.0.0.0", "1.2.3.4", 3001, "2021-03-15 09:30:00", "1.2.0.0"},
        {{"object 905 80436D38"}, "1.0.0.0", "2.0.3.0", 3001, "2000-01-01 00:00:00", "1.2.0.0"},
        {{"object 905 FFFFFFFFFFFFFF7F"}, "1.0.0.0", "2.0.3.0", 3001, "unknown", "1.2.0.0"},
        {{"object 905 FFFFFFFFFFFFFFFF"}, "1.0.0.0", "2.0.3.0", 3001, "unknown", "1.2.0.0"},
        {{"object 905 005786F4"}, "1.0.0.0", "2.0.3.0", 3001, "unknown", "1.2.0.0"}, // 2100-01-01
        {{"object 905 FF5686F4"}, "1.0.0.0", "2.0.3.0", 3001, "2099-12-31 23:59:59", "1.2.0.0"},
        {{"object 31010 0000030100000502"}, "1.0.0.0", "2.0.3.0", 3001, "2021-03-15 09:30:00", "2.5.0.0"},
        {{"object 31010 0000020100000502"}, "1.0.0.0", "2.0.3.0", 3001, "2021-03-15 09:30:00", "-1.0.0.0"},
        // Refused reads that have defaults.
        {{"error 903 0xE4"}, "1.0.0.0", "2.0.3.0", 1, "2021-03-15 09:30:00", "1.2.0.0"},
        {{"error 905 0xE4", "error 20005 0xE3"},
         "1.0.0.0",
         "2.0.3.0",
         3001,
         "2000-01-01 00:00:00",
         "1.2.0.0"},
        {{"error 31010 0xE4"}, "1.0.0.0", "2.0.3.0", 3001, "2021-03-15 09:30:00", "-1.0.0.0"},
    };
    for (const auto& c : cases) {
        // LoadProfile resets the device, so each case sees only its own commands on top of the
        // defaults.
        LoadProfile();
        for (const std::string& command : c.Commands)
            FDevsim.Control(command);
        const std::string what = c.Commands.front();
        // The case's first command labels any failure, because it tells the cases apart.
        ASSERT_TRUE(CheckSession()) << what;
        // A second check is served in the new session.
        ASSERT_TRUE(CheckSession()) << what;
        const TSessionInfo& info = FUSB->SessionInfo();
        EXPECT_EQ(info.Hardware.ToString(vcBuilt, false), QLatin1String(c.Hardware)) << what;
        EXPECT_EQ(info.Firmware.ToString(vcBuilt, false), QLatin1String(c.Firmware)) << what;
        EXPECT_EQ(info.ProductID, c.Product) << what;
        // An unknown production date must also clear ProductionDateKnown and give the localised
        // word for unknown.
        if (std::string(c.Date) == "unknown") {
            EXPECT_FALSE(info.ProductionDateKnown) << what;
            EXPECT_EQ(info.ProductionDateText(), QStringLiteral("unbekannt")) << what;
        } else {
            EXPECT_TRUE(info.ProductionDateKnown) << what;
            EXPECT_EQ(
                DateTimeToQDateTime(info.ProductionDate).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                QLatin1String(c.Date))
                << what;
        }
        EXPECT_EQ(info.EmbeddedSpecRevision.ToString(vcBuilt, false), QLatin1String(c.Revision)) << what;
        // Every case starts a session of its own (the device was powered up).
        EXPECT_EQ(FDevsim.Control("session"), std::to_string(FUSB->Connection()->Session())) << what;
    }
    // One session start per case proves that none was reused across a profile reload.
    EXPECT_EQ(FNewSessions, int(std::size(cases)));
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(TConnectionTest, AFailedIdentityReadFailsTheSessionStart)
{
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1};
    // Only the first identity object is refused; that alone must fail the whole session start.
    FDevsim.Control("error 902 0xE4");
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    EXPECT_EQ(FMessages, std::vector<QString>{"Beim Herstellen der Verbindung sind Fehler aufgetreten."});
    // The interrupted job is told, as information only, and does not resume.
    EXPECT_EQ(job.Errors, (std::vector<std::pair<TIBCAbortReason, bool>>{{arInvalidSession, true}}));
    EXPECT_EQ(job.Resumes, 0);
    EXPECT_EQ(FNewSessions, 0);
    // A failed start leaves the connection without a session rather than with a partial one.
    EXPECT_EQ(FUSB->Connection()->Session(), 0);

    // A session check waiting on such a start ends with a silent abort.
    FMessages.clear();
    EXPECT_FALSE(CheckSession());
    EXPECT_EQ(FMessages, std::vector<QString>{"Beim Herstellen der Verbindung sind Fehler aufgetreten."});
    // csError, unlike csSuccess, records that the last check failed.
    EXPECT_EQ(FUSB->CheckSessionState(), TUSBConnection::csError);
}

TEST_F(TConnectionTest, AForgottenSessionRestartsSilently)
{
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1};
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 1; }));
    const uint16_t first = FUSB->Connection()->Session();

    // The device drops its session, so the next run is refused and must trigger a second, silent
    // start.
    FDevsim.Control("forget-session");
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 2; }));
    // Two resumes: one from the first lazy start, one after the device forgot the session.
    EXPECT_EQ(job.Resumes, 2);
    EXPECT_EQ(FNewSessions, 2);
    EXPECT_EQ(FDevsim.Control("session"), std::to_string(FUSB->Connection()->Session()));
    EXPECT_NE(first, 0);
    EXPECT_TRUE(job.Errors.empty());
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(TConnectionTest, RunEndsAndTheirMessages)
{
    ASSERT_TRUE(CheckSession());
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);

    struct TCase
    {
        std::vector<std::string> Commands;
        QList<uint16_t> Reads;
        bool Handle;
        std::vector<QString> Messages;
        int Successes;
        std::vector<std::pair<TIBCAbortReason, bool>> Errors;
    };
    // Each case lists device faults, the reads, whether the job handles its errors, and the
    // expected messages, successes and job errors.
    const TCase cases[] = {
        // Silence: the time-out message, or nothing when the job handles it.
        {{"silence on"}, {1}, false, {"Das Gerät antwortet nicht."}, 0, {{arTimeout, false}}},
        {{"silence on"}, {1}, true, {}, 0, {{arTimeout, false}}},
        // Task errors are counted and skip the success.
        {{"error 7 0xE4"},
         {1, 7, 2},
         false,
         {"Die Aktion konnte nicht erfolgreich ausgeführt werden (1 Fehler)."},
         0,
         {}},
        {{"error 7 0xE4", "error 8 0xE5"},
         {7, 1, 8},
         false,
         {"Die Aktion konnte nicht erfolgreich ausgeführt werden (2 Fehler)."},
         0,
         {}},
        // A fatal answer.
        {{"error 2 0xF0"},
         {1, 2},
         false,
         {"Allgemeiner Kommunikationsfehler."},
         0,
         {{arGeneralError, false}}},
    };
    for (const TCase& c : cases) {
        // Clears every fault any case may set, so a case cannot inherit one from the case before.
        FDevsim.Control("silence off");
        FDevsim.Control("error 2 off");
        FDevsim.Control("error 7 off");
        FDevsim.Control("error 8 off");
        for (const std::string& command : c.Commands)
            FDevsim.Control(command);
        FMessages.clear();
        // The same job is reused, so its counters and error list must be reset per case.
        job.Successes = 0;
        job.Errors.clear();
        job.HandleErrors = c.Handle;
        job.Reads = c.Reads;
        Run(job);
        // First waits for the scheduler to stop, then for the expected outcome; the outcome wait's
        // result is ignored because the expectations below report the difference.
        ASSERT_TRUE(WaitUntil([&] { return !FUSB->Scheduler()->Working(); }));
        // The run's end reaches the job and the messages through the event loop.
        WaitUntil([&] {
            return FMessages == c.Messages && job.Successes == c.Successes && job.Errors == c.Errors;
        });
        // A short extra spin lets any late duplicate message or callback arrive, so it shows up in
        // the checks.
        RunEventLoop(20);
        EXPECT_EQ(FMessages, c.Messages) << c.Commands.front();
        EXPECT_EQ(job.Successes, c.Successes) << c.Commands.front();
        EXPECT_EQ(job.Errors, c.Errors) << c.Commands.front();
    }

    // The same task errors in a job that ignores them: success, no message.
    FDevsim.Control("error 7 0xE4");
    TTestJob& lenient = AddJob(QStringLiteral("Lenient"), true, true);
    lenient.Reads = {1, 7};
    FMessages.clear();
    Run(lenient);
    ASSERT_TRUE(WaitUntil([&] { return lenient.Successes == 1; }));
    EXPECT_TRUE(FMessages.empty());
    // The lenient job still leaves the refused read 7 among the error tasks; only the job's
    // verdict differs.
    EXPECT_EQ(FUSB->Scheduler()->ErrorTasks()->Count(), 1);
}

// The error that ends a run is shown with the wait dialog gone, also inside a session check,
// which holds the dialog's close lock while it waits.
TEST_F(TConnectionTest, TheWaitDialogIsHiddenBeforeTheErrorOfARunIsShown)
{
    ASSERT_TRUE(CheckSession());
    std::vector<bool> shownOverTheDialog;
    // The handler records, for each message, whether the wait dialog was visible at that moment.
    QxSetApplicationExceptionHandler([this, &shownOverTheDialog](std::exception_ptr AException) {
        FMessages.push_back(QxExceptionMessage(AException));
        shownOverTheDialog.push_back(FWaitDlg->isVisible());
    });
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1, 7};
    const struct
    {
        const char* Command;
        bool SessionCheck;
        QString Message;
    } cases[] = {
        {"silence on", false, "Das Gerät antwortet nicht."},
        {"silence on", true, "Das Gerät antwortet nicht."},
        {"error 7 0xE4", false, "Die Aktion konnte nicht erfolgreich ausgeführt werden (1 Fehler)."},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.Command) + (c.SessionCheck ? " (session check)" : "");
        FDevsim.Control("silence off");
        FDevsim.Control("error 7 off");
        // A 100 ms answer delay keeps the run going long enough for the dialog to appear.
        FDevsim.Control("delay 100"); // the dialog is on screen before the run ends
        FDevsim.Control(c.Command);
        FMessages.clear();
        shownOverTheDialog.clear();
        bool dialogSeen = false;
        // The probe polls every 10 ms and latches whether the dialog was ever visible, proving the
        // dialog really was shown and then hidden.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] { dialogSeen = dialogSeen || FWaitDlg->isVisible(); });
        probe.start(10);
        if (c.SessionCheck) {
            EXPECT_FALSE(CheckSession()) << what;
        } else {
            Run(job);
            ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); })) << what;
        }
        EXPECT_TRUE(dialogSeen) << what;
        EXPECT_EQ(FMessages, std::vector<QString>{c.Message}) << what;
        // Exactly one message, and it came with the dialog hidden.
        EXPECT_EQ(shownOverTheDialog, std::vector<bool>{false}) << what;
        EXPECT_TRUE(WaitUntil([&] { return !FWaitDlg->isVisible(); })) << what;
    }
    // Resets the delay so later tests run at full speed.
    FDevsim.Control("delay 0");
}

TEST_F(TConnectionTest, ASessionCheckWhoseEchoFailsEndsWithAnError)
{
    ASSERT_TRUE(CheckSession());
    // Refuses object 0, which by this test's name is the echo a session check sends.
    FDevsim.Control("error 0 0xE5");
    EXPECT_FALSE(CheckSession());
    EXPECT_EQ(FUSB->CheckSessionState(), TUSBConnection::csError);
    // The failed echo is reported like a refused task, counted as one error.
    EXPECT_EQ(FMessages,
              std::vector<QString>{"Die Aktion konnte nicht erfolgreich ausgeführt werden (1 Fehler)."});
}

TEST_F(TConnectionTest, ARefusedSessionStartTellsTheInterruptedJob)
{
    // With every frame refused no session can start, so the check fails and FNewSessions stays 0.
    FDevsim.Control("refuse-all on");
    EXPECT_FALSE(CheckSession());
    EXPECT_EQ(FUSB->CheckSessionState(), TUSBConnection::csError);
    EXPECT_EQ(FMessages, std::vector<QString>{"Bitte stellen Sie zuerst eine Verbindung her."});
    EXPECT_EQ(FNewSessions, 0);

    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1};
    FMessages.clear();
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    // The run is refused like the check; the job learns of it as information only and is not
    // resumed.
    EXPECT_EQ(job.Errors, (std::vector<std::pair<TIBCAbortReason, bool>>{{arInvalidSession, true}}));
    EXPECT_EQ(job.Resumes, 0);
}

TEST_F(TConnectionTest, ExceptionsOfJobCallbacksReachTheApplicationHandler)
{
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1};
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 1; }));
    // A throwing success callback must not leave the scheduler stuck; the exception text reaches
    // FMessages through the fixture's handler.
    job.Job->OnSuccess = [](QObject*) { throw Exception(QStringLiteral("Fehler im Job.")); };
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    EXPECT_EQ(FMessages, std::vector<QString>{"Fehler im Job."});
    // The link goes on working.
    job.Job->OnSuccess = [&job](QObject*) { ++job.Successes; };
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 2; }));
}

TEST_F(TConnectionTest, NoSecondSessionStartForARefusalRightAfterOne)
{
    // The device accepts sessions but refuses setting 7 as if it knew none.
    FDevsim.Control("error 7 0xF1");
    TTestJob& job = AddJob(QStringLiteral("Refused"), true, false);
    job.Reads = {7};
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    RunEventLoop(50);
    // Only one session start, although the refusal after it looks the same as a missing session.
    EXPECT_EQ(FNewSessions, 1);
    EXPECT_EQ(job.Resumes, 1);
    // The flag false, unlike the information-only case, means this refusal ends the job with an
    // error.
    EXPECT_EQ(job.Errors, (std::vector<std::pair<TIBCAbortReason, bool>>{{arInvalidSession, false}}));
    EXPECT_EQ(FMessages, std::vector<QString>{"Bitte stellen Sie zuerst eine Verbindung her."});

    // The chain has ended; a new refusal may start a session again (nothing stays stuck),
    // and again only once.
    FMessages.clear();
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    RunEventLoop(50);
    // The counts rise by exactly one each, and only one message appears.
    EXPECT_EQ(FNewSessions, 2);
    EXPECT_EQ(job.Resumes, 2);
    EXPECT_EQ(FMessages.size(), 1u);

    // A session that has served a run is lost by a reset of the device: the next refusal
    // starts a session at once.
    FDevsim.Control("error 7 off");
    // Two checks, so the second runs in a session that has already served a run.
    ASSERT_TRUE(CheckSession());
    ASSERT_TRUE(CheckSession());
    // The reset drops that session; the run afterwards must start a new one and resume without any
    // message.
    FDevsim.Control("power-cycle");
    FMessages.clear();
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 1; }));
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(TConnectionTest, AJobWithoutResumeHandlerGetsNoSession)
{
    TIBCScheduler* scheduler = FUSB->Scheduler();
    // Builds the run by hand so it carries the DownloadFile job's ID, which by this test's name
    // has no resume handler.
    scheduler->Initialize();
    scheduler->AddReadTask(1);
    scheduler->Start(FUSB->JobNameToID(QStringLiteral("DownloadFile"), nullptr, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    RunEventLoop(50);
    EXPECT_EQ(FMessages, std::vector<QString>{"Bitte stellen Sie zuerst eine Verbindung her."});
    // Without a resume handler the refusal is only shown, and no session is started.
    EXPECT_EQ(FNewSessions, 0);
    // An unknown job name throws instead of giving an ID.
    EXPECT_THROW(FUSB->JobNameToID(QStringLiteral("NoSuchJob"), nullptr, nullptr), Exception);
}

TEST_F(TConnectionTest, WaitDialogDuringRunsAndUserAbort)
{
    ASSERT_TRUE(CheckSession());
    RunEventLoop(20);
    EXPECT_FALSE(FWaitDlg->isVisible());
    // A 300 ms answer delay keeps each run open long enough for the dialog to appear.
    FDevsim.Control("delay 300");

    // A job without the wait dialog shows none.
    TTestJob& quiet = AddJob(QStringLiteral("Quiet"), false, false);
    quiet.Reads = {1};
    Run(quiet);
    RunEventLoop(50);
    EXPECT_FALSE(FWaitDlg->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return quiet.Successes == 1; }));

    // A run under an ID no job has shows it.
    TIBCScheduler* scheduler = FUSB->Scheduler();
    scheduler->Initialize();
    scheduler->AddReadTask(1);
    // -5 is an ID that no job has; such a run still shows the wait dialog.
    scheduler->Start(-5);
    EXPECT_TRUE(WaitUntil([&] { return FWaitDlg->isVisible(); }));
    ASSERT_TRUE(WaitUntil([&] { return !scheduler->Working(); }));
    ASSERT_TRUE(WaitUntil([&] { return !FWaitDlg->isVisible(); }));

    // The cancel button ends the run silently, after the job heard of it.
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1, 2};
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return FWaitDlg->isVisible(); }));
    // The click acts at once: right after it the scheduler has stopped and the job has already
    // been told of the user abort.
    FWaitDlg->CancelButton()->click();
    EXPECT_FALSE(scheduler->Working());
    EXPECT_EQ(job.Errors, (std::vector<std::pair<TIBCAbortReason, bool>>{{arUserAbort, false}}));
    ASSERT_TRUE(WaitUntil([&] { return !FWaitDlg->isVisible(); }));
    EXPECT_EQ(job.Successes, 0);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(TConnectionTest, UnplugAndReplugInTheMiddleOfAJob)
{
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    // Four reads, delayed 200 ms each, keep the second run busy while the device is unplugged.
    job.Reads = {1, 2, 1, 2};
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 1; }));
    int statusChanges = 0;
    FUSB->OnStatusChanged = [&](QObject*) { ++statusChanges; };

    FDevsim.Control("delay 200");
    Run(job);
    // Gives the run time to start writing before the device goes away.
    RunEventLoop(50);
    FDevsim.Control("unplug");
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    EXPECT_EQ(FMessages, std::vector<QString>{"Das Gerät antwortet nicht."});
    // The loss of the device also closes the port.
    EXPECT_FALSE(FUSB->FTDIPort()->Active());
    // The interrupted run added no success.
    EXPECT_EQ(job.Successes, 1);

    FDevsim.Control("delay 0");
    FDevsim.Control("plug");
    // After plugging in, the port reopens on its own and the status callback fires.
    ASSERT_TRUE(WaitUntil([&] { return FUSB->FTDIPort()->Active(); }));
    EXPECT_GT(statusChanges, 0);
    // The device powered up without its session: the job is refused, a session starts and
    // the job resumes.
    FMessages.clear();
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 2; }));
    // The second session start comes from the refusal after the device powered up again.
    EXPECT_EQ(FNewSessions, 2);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(TConnectionTest, ActivityIndicatorsAndStatusPictures)
{
    int changes = 0;
    FUSB->OnStatusChanged = [&](QObject*) { ++changes; };
    TTestJob& job = AddJob(QStringLiteral("Read"), false, false);
    job.Reads = {1};
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 1; }));
    // Both the send and the receive indicators are lit right after a completed read.
    EXPECT_TRUE(FUSB->Status().testFlag(uaTx));
    EXPECT_TRUE(FUSB->Status().testFlag(uaRx));
    EXPECT_GE(changes, 2);

    // Both indicators as pictures: port open, receiving and sending, the device.
    QImage drawn(60, 16, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        FUSB->DrawStatus(&painter, QRect(0, 0, 60, 16));
    }
    const QList<QImage>& images = FUSB->StatusImages();
    ASSERT_EQ(images.size(), 7);
    // Columns 0 to 14 match the first 15 columns of image 1, 15 to 30 image 6, and 32 to 47 image
    // 2, with a one-pixel gap at 31.
    EXPECT_EQ(drawn.copy(0, 0, 15, 16), images[1].copy(0, 0, 15, 16));
    EXPECT_EQ(drawn.copy(15, 0, 16, 16), images[6]);
    EXPECT_EQ(drawn.copy(32, 0, 16, 16), images[2]);

    // Without traffic the indicators go out.
    ASSERT_TRUE(WaitUntil([&] { return FUSB->Status() == TUSBActions(); }));
}

TEST_F(TConnectionTest, TheFlasherHandlerTakesTheLine)
{
    ASSERT_TRUE(CheckSession());
    int handlerChanges = 0;
    FUSB->OnHandlerChanged = [&](QObject*) { ++handlerChanges; };
    FUSB->SetActiveHandler(uhFlasher);
    // Setting the same handler twice fires the change callback only once.
    FUSB->SetActiveHandler(uhFlasher);
    EXPECT_EQ(handlerChanges, 1);
    // The frame count taken now proves below that no scheduler frame reaches the device.
    const int frames = FDevsim.Stat("frames");
    // Frames of the scheduler are not written while the flasher owns the line.
    TTestJob& job = AddJob(QStringLiteral("Read"), true, false);
    job.Reads = {1};
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
    // With the flasher owning the line the run gets no answer and ends with the time-out message.
    EXPECT_EQ(FMessages, std::vector<QString>{"Das Gerät antwortet nicht."});
    EXPECT_EQ(FDevsim.Stat("frames"), frames);

    // The boot loader's bytes go to the flasher, and the flasher's bytes to the line: the
    // device restarted into its boot loader announces itself, the idle flasher answers and
    // probes, and the acknowledgement tells that the boot loader is there.
    EXPECT_FALSE(FUSB->AtBootloader());
    static const char kBootloaderEntry[] = "\x02"
                                           "010A1400000000000089FF"
                                           "\x03";
    // 24 bytes: the leading control byte, 22 characters, and the trailing one; the string's own
    // terminating zero is left out.
    FUSB->FTDIPort()->Write(kBootloaderEntry, 24);
    EXPECT_TRUE(WaitUntil([&] { return FUSB->AtBootloader(); }));
    // The device counted one announcement and one command, so the flasher did answer and probe.
    EXPECT_NE(FDevsim.Control("bootloader stats").find("announcements=1 commands=1 "), std::string::npos);

    FUSB->SetActiveHandler(uhDefault);
    EXPECT_EQ(handlerChanges, 2);
    // Back on the default handler, the power cycle lets the job run normally again.
    FDevsim.Control("power-cycle");
    Run(job);
    ASSERT_TRUE(WaitUntil([&] { return job.Successes == 1; }));
}

TEST_F(TConnectionTest, SessionCheckOptions)
{
    // The non-blocking check returns before any answer, so the state is still unknown.
    FUSB->CheckSessionEx(TUSBConnection::coNonBlocking);
    EXPECT_EQ(FUSB->CheckSessionState(), TUSBConnection::csUnknown);
    ASSERT_TRUE(WaitUntil([&] { return FUSB->CheckSessionState() == TUSBConnection::csSuccess; }));
    ASSERT_TRUE(WaitUntil([&] { return !FWaitDlg->isVisible(); }));

    // Alone, the check closes the wait dialog as it ends, unless a lock holds it.
    ASSERT_TRUE(CheckSession(TUSBConnection::coStandAlone));
    EXPECT_FALSE(FWaitDlg->isVisible());
    // The dialog is shown and its close locked, so the standalone check must leave it open.
    FWaitDlg->Execute(woImmediateShow);
    FWaitDlg->LockClose();
    ASSERT_TRUE(CheckSession(TUSBConnection::coStandAlone));
    EXPECT_TRUE(FWaitDlg->isVisible());
    // Once unlocked, the dialog closes by itself.
    FWaitDlg->UnlockClose();
    ASSERT_TRUE(WaitUntil([&] { return !FWaitDlg->isVisible(); }));
}

TEST(TUSBConnectionClock, WholeSecondsOfTheLocalWallClock)
{
    EXPECT_EQ(TUSBConnection::DeviceClockValue(EncodeDateTime(1970, 1, 1, 0, 1, 40)), 100);
    // 999 ms after the epoch still counts as 0, so parts of a second are dropped.
    EXPECT_EQ(TUSBConnection::DeviceClockValue(EncodeDateTime(1970, 1, 1, 0, 0, 0, 999)), 0);
    // Whole seconds before the epoch are negative: one second before gives -1.
    EXPECT_EQ(TUSBConnection::DeviceClockValue(EncodeDateTime(1969, 12, 31, 23, 59, 59)), -1);
    // Half a second before the epoch gives 0, not -1, so the value is cut toward zero rather than
    // rounded down.
    EXPECT_EQ(TUSBConnection::DeviceClockValue(EncodeDateTime(1969, 12, 31, 23, 59, 59, 500)), 0);
    // The value counts seconds straight from the encoded local date, with no time-zone shift.
    EXPECT_EQ(TUSBConnection::DeviceClockValue(EncodeDateTime(2021, 3, 15, 9, 30, 0)), 1615800600);
}

TEST_F(TConnectionTest, ThePortIsSetAsTheDeviceLinkNeedsIt)
{
    // 38400 baud 8N1, latency 100, and ETX, the end of every frame, as event character.
    const std::string line = FDevsim.Control("line");
    // Each setting is matched with its trailing space, so a value cannot pass as the prefix of a
    // longer one.
    for (const char* setting : {"baudrate=38400 ", "bits=8 ", "stop=0 ", "parity=0 ", "latency=100 ",
                                "flow=0 ", "event-char=3 ", "open=1"})
        EXPECT_NE(line.find(setting), std::string::npos) << setting << " in " << line;
    EXPECT_TRUE(FUSB->Active());
    EXPECT_EQ(FUSB->FTDIPort()->DeviceName(), QStringLiteral("TTL-232R-AJ"));
    EXPECT_EQ(FUSB->FTDIPort()->RxBufSize(), 2048);
    EXPECT_EQ(FUSB->FirmwareFile()->Product(), QStringLiteral("ot"));

    // Inactive, the port closes and stays closed.
    FUSB->SetActive(false);
    // Deactivating closes the port at once.
    EXPECT_FALSE(FUSB->FTDIPort()->Active());
    // Waiting 60 ms shows that, unlike after a plug-in, the port does not reopen by itself.
    RunEventLoop(60);
    EXPECT_FALSE(FUSB->FTDIPort()->Active());
    FUSB->SetActive(true);
    // Reactivating opens the port again.
    EXPECT_TRUE(WaitUntil([&] { return FUSB->FTDIPort()->Active(); }));
}

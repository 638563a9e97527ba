// A USB connection on the simulated device (demo profile, strict sessions), bound through
// the real D2XX binding, with short intervals; exceptions that reach the application's
// handler are recorded instead of shown.
#pragma once

#include "DevsimSupport.h"
#include "TestSupport.h"
#include "UFTDIPort.h"
#include "UQxExceptions.h"
#include "USerialPortIBC.h"
#include "UUSBConnection.h"
#include "UWaitDlg.h"

#include <QTimer>

#include <memory>
#include <vector>

// A job of a test: counts its callbacks; on resume it runs its reads again.
struct TTestJob
{
    TSchedulerJob* Job = nullptr;
    QList<uint16_t> Reads;
    int Successes = 0;
    int Resumes = 0;
    std::vector<std::pair<TIBCAbortReason, bool>> Errors; // reason, information only
    bool HandleErrors = false;
    std::function<void()> OnResume; // in place of running the reads again
};

class TConnectionTest : public ::testing::Test
{
protected:
    static QString DemoProfile()
    {
        return QStringLiteral(OSTRANA_SOURCE_DIR "/tools/devsim/profiles/demo.json");
    }

    void SetUp() override
    {
        ASSERT_TRUE(FDevsim.Loaded());
        qputenv("OSTRANA_FTD2XX", DevsimLibraryPath().toLocal8Bit());
        LoadProfile();
        FOldHandler = QxSetApplicationExceptionHandler(
            [this](std::exception_ptr AException) { FMessages.push_back(QxExceptionMessage(AException)); });
        FWaitDlg = std::make_unique<TWaitDlg>();
        FUSB = std::make_unique<TUSBConnection>(*FWaitDlg);
        FUSB->FTDIPort()->SetPollInterval(10);
        FUSB->FTDIPort()->SetReconnectInterval(20);
        FUSB->Connection()->SetRetryInterval(kRetryInterval);
        FUSB->SetActivityInterval(50);
        FUSB->OnNewSession().Add(TNotifyMethod(this, &TConnectionTest::NewSession));
        ASSERT_TRUE(WaitUntil([this] { return FUSB->FTDIPort()->Active(); }));
    }

    void TearDown() override
    {
        for (const auto& job : FJobs)
            FUSB->Jobs().Remove(job->Job);
        FUSB.reset();
        FWaitDlg.reset();
        QxSetApplicationExceptionHandler(FOldHandler);
        qunsetenv("OSTRANA_FTD2XX");
        FDevsim.Control("reset");
    }

    // The demo device in strict session mode, powered up.
    void LoadProfile()
    {
        FDevsim.Control("profile " + DemoProfile().toStdString());
        FDevsim.Control("strict-session on");
    }

    TTestJob& AddJob(const QString& AName, bool AUseWaitDlg, bool AIgnoreTaskErrors)
    {
        auto test = std::make_unique<TTestJob>();
        TTestJob* t = test.get();
        auto* job =
            new TSchedulerJob(AName, AUseWaitDlg, AIgnoreTaskErrors, false, nullptr, nullptr, nullptr);
        job->setParent(FWaitDlg.get()); // freed with the fixture
        job->OnSuccess = [t](QObject*) { ++t->Successes; };
        job->OnError = [t](TIBCAbortReason AReason, bool& AHandled, bool AInformationOnly) {
            t->Errors.emplace_back(AReason, AInformationOnly);
            if (!AInformationOnly && t->HandleErrors)
                AHandled = true;
        };
        job->OnResume = [this, t](QObject*) {
            ++t->Resumes;
            if (t->OnResume)
                t->OnResume();
            else
                Run(*t);
        };
        t->Job = job;
        FUSB->Jobs().Add(job);
        FJobs.push_back(std::move(test));
        return *t;
    }

    // Starts a run of the job's reads.
    void Run(TTestJob& AJob)
    {
        TIBCScheduler* scheduler = FUSB->Scheduler();
        scheduler->Initialize();
        for (uint16_t id : AJob.Reads)
            scheduler->AddReadTask(id);
        scheduler->Start(AJob.Job->ID());
    }

    // The blocking session check, with a watchdog: a check that does not end within 20 s
    // is cancelled (and the test fails), so a fault shows as a failure, not as a hang.
    bool CheckSession(TUSBConnection::TCheckSessionOptions AOptions = {})
    {
        bool watchdog = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            watchdog = true;
            FUSB->Scheduler()->Abort(arUserAbort);
        });
        timer.start(20000);
        bool aborted = false;
        try {
            FUSB->CheckSessionEx(AOptions);
        } catch (const EAbort&) {
            aborted = true;
        }
        EXPECT_FALSE(watchdog) << "the session check did not end";
        return !aborted;
    }

    // The session number in the header of the last frame the device received.
    uint16_t LastRequestSession()
    {
        const QByteArray frame =
            QByteArray::fromHex(QByteArray::fromStdString(FDevsim.Control("last-request")));
        return frame.size() >= 7 ? uint16_t(uint8_t(frame[5]) | uint8_t(frame[6]) << 8) : 0xFFFF;
    }
    uint16_t LastRequestID()
    {
        const QByteArray frame =
            QByteArray::fromHex(QByteArray::fromStdString(FDevsim.Control("last-request")));
        return frame.size() >= 5 ? uint16_t(uint8_t(frame[3]) | uint8_t(frame[4]) << 8) : 0xFFFF;
    }

    void NewSession(QObject* ASender)
    {
        EXPECT_EQ(ASender, FUSB.get());
        ++FNewSessions;
    }

    static constexpr int kRetryInterval = 250; // a request times out after 750 ms

    TDevsimLink FDevsim;
    std::unique_ptr<TWaitDlg> FWaitDlg;
    std::unique_ptr<TUSBConnection> FUSB;
    std::vector<std::unique_ptr<TTestJob>> FJobs;
    std::vector<QString> FMessages;
    int FNewSessions = 0;
    TQxExceptionHandler FOldHandler;
};

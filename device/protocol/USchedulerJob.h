// Scheduler jobs: what happens when a run of the scheduler ends. A run is started with
// the job's ID as the scheduler's JobIdent; at its end the job is found by that ID.
#pragma once

#include "UEvents.h"
#include "UIBCBase.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

// AHandled starts false; a handler that sets it takes the failure over. With
// AInformationOnly the call only informs and AHandled is not used.
using TJobErrorEvent = std::function<void(TIBCAbortReason AReason, bool& AHandled, bool AInformationOnly)>;

class TSchedulerJob : public QObject
{
public:
    explicit TSchedulerJob(bool AAutoDestroy = false);
    TSchedulerJob(const QString& AName, bool AUseWaitDlg, bool AIgnoreTaskErrors, bool AAutoDestroy,
                  TNotifyEvent AOnSuccess, TJobErrorEvent AOnError, TNotifyEvent AOnResume);

    // A number unique to the job among all jobs of the process; never reused.
    int ID() const { return FID; }

    // Looked up without regard to letter case.
    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    // Show the wait dialog while the run works.
    bool UseWaitDlg() const { return FUseWaitDlg; }
    void SetUseWaitDlg(bool AValue) { FUseWaitDlg = AValue; }
    // Failed tasks do not make the run an error.
    bool IgnoreTaskErrors() const { return FIgnoreTaskErrors; }
    void SetIgnoreTaskErrors(bool AValue) { FIgnoreTaskErrors = AValue; }
    int Tag() const { return FTag; }
    void SetTag(int AValue) { FTag = AValue; }
    // Sender given to OnResume; none means the job itself.
    QObject* ResumeSender() const { return FResumeSender; }
    void SetResumeSender(QObject* AValue) { FResumeSender = AValue; }
    // The list frees the job when the job is removed from it.
    bool AutoDestroy() const { return FAutoDestroy; }
    void SetAutoDestroy(bool AValue) { FAutoDestroy = AValue; }

    void DoSuccess();
    // Calls OnError; returns whether the handler took the failure over.
    bool DoError(TIBCAbortReason AReason, bool AInformationOnly);
    void DoResume();

    TNotifyEvent OnSuccess; // the run ended normally
    TJobErrorEvent OnError; // the run ended early
    TNotifyEvent OnResume;  // continue the job after an automatic session start

private:
    int FID;
    QString FName;
    bool FUseWaitDlg = false;
    bool FIgnoreTaskErrors = false;
    int FTag = 0;
    QPointer<QObject> FResumeSender;
    bool FAutoDestroy = false;
};

// The registered jobs. A job with AutoDestroy is freed when it leaves the list (removed,
// deleted, cleared or with the list); other jobs belong to whoever created them.
class TSchedulerJobList
{
public:
    TSchedulerJobList() = default;
    TSchedulerJobList(const TSchedulerJobList&) = delete;
    TSchedulerJobList& operator=(const TSchedulerJobList&) = delete;
    ~TSchedulerJobList();

    int Add(TSchedulerJob* AJob);
    // Removes the first occurrence of the job; returns its former index, -1 when absent.
    int Remove(TSchedulerJob* AJob);
    void Delete(int AIndex);
    void Clear();
    int Count() const { return int(FItems.size()); }
    TSchedulerJob* Items(int AIndex) const { return FItems.at(size_t(AIndex)); }
    int IndexOf(TSchedulerJob* AJob) const;

    // Creates an empty job with the flag, appends it and returns it.
    TSchedulerJob* Append(bool AAutoDestroy);
    // The first job with the ID; nullptr when there is none.
    TSchedulerJob* FindByID(int AID) const;
    // The first job with the name, compared without regard to letter case; raises
    // Exception when there is none.
    TSchedulerJob* GetByName(const QString& AName) const;

private:
    void Removed(TSchedulerJob* AJob);

    std::vector<TSchedulerJob*> FItems;
};

/*
 * Creates scheduler jobs with process-wide IDs and keeps them in a list of raw pointers, where
 * leaving the list frees only jobs flagged AutoDestroy. Jobs are looked up by ID, which yields
 * nullptr when absent, or by name, which raises an exception when absent.
 */
#include "USchedulerJob.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"

#include <QCoreApplication>

#include <atomic>

namespace {

QString SJobNotFound()
{
    // The %s placeholder takes the requested name in GetByName.
    return QCoreApplication::translate("USchedulerJob",
                                       "Der Scheduler-Job \"%s\" konnte nicht gefunden werden.");
}

int NextJobID()
{
    // The atomic counter keeps IDs distinct even when jobs are created on several threads; the
    // first job gets 1.
    static std::atomic<int> lastID(0);
    return ++lastID;
}

// Equal texts, ignoring the case of ASCII letters only.
bool SameText(const QString& ALeft, const QString& ARight)
{
    // Texts of different lengths never match; otherwise a to z are mapped to A to Z, so "Job"
    // equals "JOB", while letters outside ASCII must match exactly.
    if (ALeft.size() != ARight.size())
        return false;
    for (qsizetype i = 0; i < ALeft.size(); ++i) {
        char16_t a = ALeft[i].unicode();
        char16_t b = ARight[i].unicode();
        if (a >= 'a' && a <= 'z')
            a = char16_t(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = char16_t(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TSchedulerJob

TSchedulerJob::TSchedulerJob(bool AAutoDestroy) : FID(NextJobID()), FAutoDestroy(AAutoDestroy) {}

TSchedulerJob::TSchedulerJob(const QString& AName, bool AUseWaitDlg, bool AIgnoreTaskErrors,
                             bool AAutoDestroy, TNotifyEvent AOnSuccess, TJobErrorEvent AOnError,
                             TNotifyEvent AOnResume)
    : OnSuccess(std::move(AOnSuccess)), OnError(std::move(AOnError)), OnResume(std::move(AOnResume)),
      FID(NextJobID()), FName(AName), FUseWaitDlg(AUseWaitDlg), FIgnoreTaskErrors(AIgnoreTaskErrors),
      FAutoDestroy(AAutoDestroy)
{
}

void TSchedulerJob::DoSuccess()
{
    if (OnSuccess)
        OnSuccess(this);
}

bool TSchedulerJob::DoError(TIBCAbortReason AReason, bool AInformationOnly)
{
    bool handled = false;
    // handled stays false when no handler is set.
    if (OnError)
        OnError(AReason, handled, AInformationOnly);
    return handled;
}

void TSchedulerJob::DoResume()
{
    // FResumeSender is a QPointer, so a sender that has been destroyed falls back to the job
    // itself.
    if (OnResume)
        OnResume(FResumeSender ? FResumeSender.data() : this);
}

// ---------------------------------------------------------------------------------------
// TSchedulerJobList

TSchedulerJobList::~TSchedulerJobList()
{
    Clear();
}

void TSchedulerJobList::Removed(TSchedulerJob* AJob)
{
    // Jobs without AutoDestroy only leave the list; their creator still owns them.
    if (AJob && AJob->AutoDestroy())
        delete AJob;
}

int TSchedulerJobList::Add(TSchedulerJob* AJob)
{
    FItems.push_back(AJob);
    return int(FItems.size()) - 1;
}

int TSchedulerJobList::IndexOf(TSchedulerJob* AJob) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i] == AJob)
            return int(i);
    }
    return -1;
}

int TSchedulerJobList::Remove(TSchedulerJob* AJob)
{
    const int index = IndexOf(AJob);
    if (index >= 0)
        Delete(index);
    return index;
}

void TSchedulerJobList::Delete(int AIndex)
{
    // at throws std::out_of_range for an invalid index before the list changes.
    TSchedulerJob* job = FItems.at(size_t(AIndex));
    FItems.erase(FItems.begin() + AIndex);
    Removed(job);
}

void TSchedulerJobList::Clear()
{
    std::vector<TSchedulerJob*> items;
    // Swapping first empties the list, so it never holds a pointer that Removed has freed.
    items.swap(FItems);
    for (TSchedulerJob* job : items)
        Removed(job);
}

TSchedulerJob* TSchedulerJobList::Append(bool AAutoDestroy)
{
    auto* job = new TSchedulerJob(AAutoDestroy);
    Add(job);
    return job;
}

TSchedulerJob* TSchedulerJobList::FindByID(int AID) const
{
    for (TSchedulerJob* job : FItems) {
        // Null entries, which Add accepts, are skipped.
        if (job && job->ID() == AID)
            return job;
    }
    return nullptr;
}

TSchedulerJob* TSchedulerJobList::GetByName(const QString& AName) const
{
    for (TSchedulerJob* job : FItems) {
        if (job && SameText(job->Name(), AName))
            return job;
    }
    throw Exception(Format(SJobNotFound(), AName));
}

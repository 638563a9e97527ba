/*
 * Exercises scheduler jobs and the list that holds them. A job carries a name, three flags and
 * optional success, error and resume handlers, and its Do calls forward to those handlers with the
 * job or a chosen sender. Each job gets an ID that no later job reuses. The list finds jobs by
 * name regardless of case or by ID, and it deletes a job marked AutoDestroy when removing it or
 * when the list itself goes away, while other jobs outlive it.
 */
#include "USchedulerJob.h"

#include "TestSupport.h"

#include <QPointer>
#include <QSet>

TEST(TSchedulerJob, CallbacksAndIdentity)
{
    QList<QObject*> successSenders;
    QList<QObject*> resumeSenders;
    QList<std::pair<TIBCAbortReason, bool>> errors;
    TSchedulerJob job(
        "CheckSession", true, false, false, [&](QObject* ASender) { successSenders << ASender; },
        [&](TIBCAbortReason AReason, bool& AHandled, bool AInformationOnly) {
            EXPECT_FALSE(AHandled);
            errors.append({AReason, AInformationOnly});
            // The handler's verdict is what DoError returns, so here only a timeout counts as
            // handled.
            AHandled = AReason == arTimeout;
        },
        [&](QObject* ASender) { resumeSenders << ASender; });
    EXPECT_EQ(job.Name(), QString("CheckSession"));
    EXPECT_TRUE(job.UseWaitDlg());
    EXPECT_FALSE(job.IgnoreTaskErrors());
    EXPECT_FALSE(job.AutoDestroy());

    job.DoSuccess();
    EXPECT_EQ(successSenders, QList<QObject*>({&job}));
    EXPECT_TRUE(job.DoError(arTimeout, false));
    EXPECT_FALSE(job.DoError(arUserAbort, true));
    EXPECT_EQ(errors, (QList<std::pair<TIBCAbortReason, bool>>({{arTimeout, false}, {arUserAbort, true}})));

    // With no resume sender set, the job passes itself.
    job.DoResume();
    QObject* layer = new QObject;
    job.SetResumeSender(layer);
    job.DoResume();
    delete layer; // a sender that is gone falls back to the job
    job.DoResume();
    EXPECT_EQ(resumeSenders, QList<QObject*>({&job, layer, &job}));

    // Without handlers nothing is called and nothing is handled.
    TSchedulerJob empty;
    empty.DoSuccess();
    empty.DoResume();
    EXPECT_FALSE(empty.DoError(arGeneralError, false));

    // IDs are unique and never reused, even where a new job takes the old one's place.
    QSet<int> ids{job.ID(), empty.ID()};
    for (int i = 0; i < 100; ++i) {
        auto* other = new TSchedulerJob;
        EXPECT_FALSE(ids.contains(other->ID()));
        ids.insert(other->ID());
        delete other;
    }
}

TEST(TSchedulerJobList, LookupAndAutoDestroy)
{
    // QPointer becomes null once its job is deleted, which is how the test sees what the list
    // freed.
    QPointer<TSchedulerJob> owned;
    QPointer<TSchedulerJob> kept;
    TSchedulerJob layerJob;
    {
        TSchedulerJobList list;
        owned = list.Append(true);
        owned->SetName("StartSession");
        TSchedulerJob* own = new TSchedulerJob(false);
        kept = own;
        kept->SetName("Kept");
        list.Add(kept);
        layerJob.SetName("LayerRead");
        list.Add(&layerJob);
        EXPECT_EQ(list.Count(), 3);

        // Name lookup ignores case, so both a lower-case and an upper-case spelling find the job.
        EXPECT_EQ(list.GetByName("startsession"), owned.data());
        EXPECT_EQ(list.GetByName("LAYERREAD"), &layerJob);
        EXPECT_EQ(list.FindByID(layerJob.ID()), &layerJob);
        EXPECT_EQ(list.FindByID(owned->ID()), owned.data());
        EXPECT_EQ(list.FindByID(-5), nullptr);
        EXPECT_QX_THROW_MSG(list.GetByName("DownloadFile"), Exception,
                            "Der Scheduler-Job \"DownloadFile\" konnte nicht gefunden werden.");

        // Removing a job without AutoDestroy leaves it alive; removing one with it frees it.
        EXPECT_EQ(list.Remove(&layerJob), 2);
        EXPECT_EQ(list.Remove(&layerJob), -1);
        EXPECT_EQ(list.Remove(owned), 0);
        EXPECT_TRUE(owned.isNull());
        EXPECT_EQ(list.Count(), 1);

        // The list's end frees what is marked AutoDestroy.
        kept->SetAutoDestroy(true);
        TSchedulerJob* second = list.Append(true);
        owned = second;
    }
    EXPECT_TRUE(owned.isNull());
    EXPECT_TRUE(kept.isNull());
    // layerJob lives on the stack, so the list only drops it and it stays usable.
    EXPECT_EQ(layerJob.Name(), QString("LayerRead"));
}

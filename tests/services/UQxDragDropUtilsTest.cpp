#include "UQxDragDropUtils.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A widget that takes drags and records the drops it handles itself.
class TDropWidget : public QWidget
{
public:
    int OwnDrops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* AEvent) override { AEvent->acceptProposedAction(); }
    void dropEvent(QDropEvent* AEvent) override
    {
        ++OwnDrops;
        AEvent->ignore();
    }
};

class TDragDrop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("a.dcx"));
        QFile file(FFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        FFolder = FDir.filePath(QStringLiteral("folder"));
        ASSERT_TRUE(QDir().mkdir(FFolder));
        FTarget.OnDropped = [this](TQxDragDropTarget* ASender, const QStringList& AFiles,
                                   const QStringList& ADirs) {
            EXPECT_EQ(ASender, &FTarget);
            FReports << qMakePair(AFiles, ADirs);
        };
    }

    // Drags the addresses onto AWidget and drops them; whether the drag was accepted.
    static bool Drop(QWidget* AWidget, const QList<QUrl>& AUrls)
    {
        QMimeData data;
        data.setUrls(AUrls);
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(AWidget, &enter);
        // As in a real drag, only a taken drag is dropped.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QCoreApplication::sendEvent(AWidget, &drop);
        return true;
    }
    QList<QUrl> Both() const { return {QUrl::fromLocalFile(FFile), QUrl::fromLocalFile(FFolder)}; }

    QTemporaryDir FDir;
    QString FFile;
    QString FFolder;
    TQxDragDropTarget FTarget;
    QList<QPair<QStringList, QStringList>> FReports;
};

TEST_F(TDragDrop, ReportsWhatTheOptionsAccept)
{
    struct TCase
    {
        TQxDragDropTargetOptions options;
        bool folderOnly;
        int reports;
        bool file;
        bool folder;
    };
    const TCase cases[] = {
        {toAcceptFiles, false, 1, true, false},
        {TQxDragDropTargetOptions(toAcceptFiles) | toAcceptDirs, false, 1, true, true},
        {toAcceptFiles, true, 0, false, false},
        {TQxDragDropTargetOptions(toAcceptFiles) | toNotifyAlways, true, 1, false, false},
        {toAcceptDirs, false, 1, false, true},
    };
    for (const TCase& c : cases) {
        QWidget widget;
        FReports.clear();
        FTarget.SetOptions(c.options);
        FTarget.SetTarget(&widget);
        EXPECT_TRUE(widget.acceptDrops());
        EXPECT_TRUE(Drop(&widget, c.folderOnly ? QList<QUrl>{QUrl::fromLocalFile(FFolder)} : Both()));
        ASSERT_EQ(FReports.size(), c.reports) << int(c.options);
        if (c.reports) {
            EXPECT_EQ(FReports[0].first, c.file ? QStringList{FFile} : QStringList());
            EXPECT_EQ(FReports[0].second, c.folder ? QStringList{FFolder} : QStringList());
        }
        FTarget.SetTarget(nullptr);
    }
}

TEST_F(TDragDrop, OnlyLocalNamesThatExistCount)
{
    QWidget widget;
    FTarget.SetTarget(&widget);
    FTarget.SetOptions(TQxDragDropTargetOptions(toAcceptFiles) | toAcceptDirs);
    const QString second = FDir.filePath(QStringLiteral("b.dcx"));
    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(
        Drop(&widget,
             {QUrl::fromLocalFile(second), QUrl(QStringLiteral("https://example.invalid/x.dcx")),
              QUrl::fromLocalFile(FDir.filePath(QStringLiteral("gone.dcx"))), QUrl::fromLocalFile(FFile)}));
    ASSERT_EQ(FReports.size(), 1);
    EXPECT_EQ(FReports[0].first, (QStringList{second, FFile}));

    // A drag without a local file is not taken.
    EXPECT_FALSE(Drop(&widget, {QUrl(QStringLiteral("https://example.invalid/x.dcx"))}));
    EXPECT_EQ(FReports.size(), 1);
}

// A file manager drags the bytes of a name, percent-encoded. A name whose bytes are no
// UTF-8 reads with U+FFFD in their place, a text that names another entry or none; it is
// reported all the same, so that its opening says why it is refused instead of the drop
// doing nothing. Other names are reported as they are.
TEST_F(TDragDrop, NamesThatAreNoUtf8AreReportedUnderTheirText)
{
    QWidget widget;
    FTarget.SetTarget(&widget);
    FTarget.SetOptions(TQxDragDropTargetOptions(toAcceptFiles) | toAcceptDirs);
    const QByteArray root = QFile::encodeName(FDir.path()) + '/';
    const QByteArrayList files = {"conf\xff.dcx", "echt\xef\xbf\xbd.dcx"}; // the second holds U+FFFD
    const QByteArray folder = "D\xfcren";
    const auto removeMade = qScopeGuard([&] {
        // By the bytes of the names: QTemporaryDir leaves those that are no UTF-8.
        for (const QByteArray& name : files)
            ::unlink((root + name).constData());
        ::rmdir((root + folder).constData());
    });
    for (const QByteArray& name : files) {
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkdir((root + folder).constData(), 0755), 0);
    const auto dragged = [&](const QByteArray& AName) {
        return QUrl::fromEncoded("file://" + (root + AName).toPercentEncoding("/"));
    };
    EXPECT_TRUE(
        Drop(&widget, {dragged(files[0]), dragged(folder), dragged(files[1]), dragged("gone\xff.dcx")}));
    ASSERT_EQ(FReports.size(), 1);
    EXPECT_EQ(FReports[0].first,
              (QStringList{QFile::decodeName(root + files[0]), QFile::decodeName(root + files[1])}));
    EXPECT_EQ(FReports[0].second, QStringList{QFile::decodeName(root + folder)});
}

TEST_F(TDragDrop, ChangingTheTargetReleasesThePreviousOne)
{
    TDropWidget first;
    QWidget second;
    FTarget.SetTarget(&first);
    FTarget.SetTarget(&second);
    EXPECT_FALSE(first.acceptDrops());
    // Without the drop target's filter the widget handles a drop itself.
    first.setAcceptDrops(true);
    Drop(&first, Both());
    EXPECT_TRUE(FReports.isEmpty());
    EXPECT_EQ(first.OwnDrops, 1);
    first.setAcceptDrops(false);
    Drop(&second, Both());
    EXPECT_EQ(FReports.size(), 1);

    // A target that accepted drops before keeps accepting them.
    first.setAcceptDrops(true);
    FTarget.SetTarget(&first);
    FTarget.SetTarget(nullptr);
    EXPECT_TRUE(first.acceptDrops());
}

TEST_F(TDragDrop, InheritedHandlingRunsOnlyWhenAsked)
{
    TDropWidget widget;
    FTarget.SetTarget(&widget);
    Drop(&widget, Both());
    EXPECT_EQ(widget.OwnDrops, 0);
    FTarget.SetOptions(TQxDragDropTargetOptions(toAcceptFiles) | toInheritMsg);
    Drop(&widget, Both());
    EXPECT_EQ(widget.OwnDrops, 1);
    EXPECT_EQ(FReports.size(), 2);
}

TEST_F(TDragDrop, HandlerErrorsReachTheApplicationHandler)
{
    QWidget widget;
    FTarget.SetTarget(&widget);
    FTarget.OnDropped = [](TQxDragDropTarget*, const QStringList&, const QStringList&) {
        throw EQxException(QStringLiteral("kaputt"), QString());
    };
    QStringList errors;
    const TQxExceptionHandler previous = QxSetApplicationExceptionHandler(
        [&](std::exception_ptr AException) { errors << QxExceptionMessage(AException); });
    Drop(&widget, Both());
    QxSetApplicationExceptionHandler(previous);
    EXPECT_EQ(errors, QStringList{"kaputt"});
}

TEST_F(TDragDrop, DestroyedTargetIsLetGoOf)
{
    auto widget = std::make_unique<QWidget>();
    FTarget.SetTarget(widget.get());
    widget.reset();
    EXPECT_EQ(FTarget.Target(), nullptr);
}

} // namespace

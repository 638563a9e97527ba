// File operations, starting programs and documents, file-name extensions, file-type
// registration with the desktop, and the file finder.
//
// Every operation that takes a file name resolves it first against the program folder
// (QxDirectoryUtils::RelativeToAbsFile) unless said otherwise. Failures of the operating
// system raise EOSError with the system's error code.
#pragma once

#include "UQxExceptions.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFlags>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

QX_DECLARE_EXCEPTION(EQxFileError, EQxException)

enum TQxFileExecuteOption
{
    eoHandleRelative = 0x01, // resolve the file name against the program folder
    eoAsAdmin = 0x02,        // start with administrator rights (pkexec) unless already elevated
    eoHide = 0x04,           // start without showing the program
    eoWait = 0x08,           // wait for the program to end; the result is its exit code
    eoAntiFreeze = 0x10,     // process the application's events while waiting
};
Q_DECLARE_FLAGS(TQxFileExecuteOptions, TQxFileExecuteOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxFileExecuteOptions)

class QxFileUtils
{
public:
    QxFileUtils() = delete;

    // The resolved name is a regular file (links followed); a folder is no file.
    static bool Exists(const QString& AFileName);
    static void Delete(const QString& AFileName);
    // Copies through a temporary file beside the target; without AOverride an existing
    // target makes the copy fail.
    static void Copy(const QString& ASource, const QString& ADest, bool AOverride);
    // Moves (renames); with AOverride an existing target is replaced atomically, so a
    // failed move loses neither file. Without AOverride an existing target fails.
    static void Move(const QString& ASource, const QString& ADest, bool AOverride);

    // Starts a program without a shell, with an argument list, in the folder of the
    // program file; a document or an address opens with the desktop's program for it.
    // Without eoWait the result is the id of the started process (0 when the desktop
    // opened the document); with eoWait it is the program's exit code. A program still
    // running when waiting stopped (the application is terminating) raises EQxFileError.
    static int64_t Execute(const QString& AFileName, const QStringList& AParameters,
                           TQxFileExecuteOptions AOptions);
    static int64_t Execute(const QString& AFileName, const QStringList& AParameters = QStringList());
    static int64_t ExecuteDirect(const QString& AFileName, const QStringList& AParameters, bool AShow);
    static int ExecuteDirectWait(const QString& AFileName, const QStringList& AParameters, bool AShow,
                                 bool AAntiFreeze);
    static int ExecuteWait(const QString& AFileName, const QStringList& AParameters, bool AShow,
                           bool AAntiFreeze);
    // Opens an http, https or mailto address with the desktop; other addresses, and
    // addresses that hold characters which are not shown (zero-width characters, soft
    // hyphens, direction controls), raise EQxFileError (callers pass text from servers and
    // data files).
    static void ExecuteURL(const QString& AURL);
    // Set at the application's shut-down (and when its event loop is about to end):
    // waits that process events stop then.
    static void SetApplicationTerminated(bool AValue);
    static bool ApplicationTerminated();

    // What the file utilities tell the user besides errors (a save that was cut short and
    // has been undone) goes to the collector of the calling thread (TQxFileNoticeCollector)
    // or, without one, to the handler set here: by default the standard error output.
    // Returns the previous handler; an empty one restores the default. The handler may be
    // called from any thread.
    using TNoticeHandler = std::function<void(const QString& AText)>;
    static TNoticeHandler SetNoticeHandler(TNoticeHandler AHandler);
    static void Notice(const QString& AText);

    // The process may read, write and (for folders) enter the resolved path.
    static bool IsFullAccessGranted(const QString& APath);
    // True when the resolved file exists and cannot be opened for reading and writing, or
    // another open of it holds a lock.
    static bool IsInUse(const QString& AFileName);
    // Asks the file manager to show the file's properties (name not resolved).
    static void ShowPropertyDlg(const QString& AFileName);

    // The text after the last "." when it follows the last "/", "\" and ":"; with the
    // period when AIncludePeriod; empty text without extension.
    static QString ExtractExt(const QString& AFileName, bool AIncludePeriod);
    // AFilterExts: patterns separated by ";" (such as "*.dcx;*.dcx.bz2"), matched against
    // the whole name ignoring case.
    static bool HasExt(const QString& AFileName, const QString& AFilterExts);
    // The name unchanged when it matches, else with the first pattern's extension.
    static QString AutoCompleteName(const QString& AFileName, const QString& AFilterExts);
    // The name of a save dialog completed with the patterns of the chosen filter.
    // AFilter: "Description|patterns|Description|patterns..."; AFilterIndex is 1-based.
    static QString CompleteSaveDialogName(const QString& AFilter, int AFilterIndex, const QString& AFileName);

    // The icon at AIndex of an icon file, else the desktop's icon for the name's type.
    static QIcon GetFileIcon(const QString& AFileName, bool ASmall, int AIndex);

    // Registers the extension (such as ".dcx") for the current user: a MIME type with
    // ADescription and a desktop entry that opens such files with AApplication.
    static void RegisterType(const QString& AFileExt, const QString& AApplication,
                             const QString& ADescription, const QString& AIconSource, int AIconIndex);
    static void UnregisterType(const QString& AFileExt);
    // The MIME type name RegisterType uses for an extension.
    static QString RegisteredMimeType(const QString& AFileExt);
    // The desktop entry file name RegisterType writes for an extension.
    static QString RegisteredDesktopFile(const QString& AFileExt);
};

// While it lives, the notices of the file utilities that the calling thread gives
// (QxFileUtils::Notice) are collected here instead of going to the handler: a caller that
// loads or saves a file shows them with its own report of it.
class TQxFileNoticeCollector
{
public:
    TQxFileNoticeCollector();
    ~TQxFileNoticeCollector();
    TQxFileNoticeCollector(const TQxFileNoticeCollector&) = delete;
    TQxFileNoticeCollector& operator=(const TQxFileNoticeCollector&) = delete;

    const QStringList& Notices() const { return FNotices; }
    void Add(const QString& AText) { FNotices.append(AText); }

private:
    QStringList FNotices;
    TQxFileNoticeCollector* FOuter;
};

// The German cause of a failed operation on AFile. AErrorCode is errno taken right after
// the operation (0 when unknown); without one the file's error kind is told.
QString QxFileErrorText(const QFileDevice& AFile, int AErrorCode);

enum TQxFileFinderOption
{
    foReadOnly = 0x1,
    foHidden = 0x2
};
Q_DECLARE_FLAGS(TQxFileFinderOptions, TQxFileFinderOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxFileFinderOptions)

// Iterates the files of one folder whose names match a pattern ("*", "?"; case
// ignored), in the order of the file system. Folders and special files are never
// returned; hidden files only with foHidden. Usage: create, then while not Eof() use the
// entry and call Next().
class TQxFileFinder
{
public:
    // Result codes of a search step.
    static constexpr int ErrorSuccess = 0;
    static constexpr int ErrorFileNotFound = 2;
    static constexpr int ErrorPathNotFound = 3;
    static constexpr int ErrorAccessDenied = 5;
    static constexpr int ErrorNoMoreFiles = 18;

    TQxFileFinder(const QString& ADirectory, const QString& APattern, TQxFileFinderOptions AOptions = {});
    virtual ~TQxFileFinder();
    TQxFileFinder(const TQxFileFinder&) = delete;
    TQxFileFinder& operator=(const TQxFileFinder&) = delete;

    void Next();
    bool Eof() const { return FEof; }
    // The last step ended with an error (anything but success and no more files; a
    // folder without a matching entry ends with ErrorFileNotFound).
    bool ExceptionOccurred() const { return FLastResult != ErrorSuccess && FLastResult != ErrorNoMoreFiles; }
    // Raises EOSError for the last result.
    void RaiseException() const;
    int LastResult() const { return FLastResult; }

    QString Directory() const { return FDirectory; }
    QString FileName() const { return FName; }
    QString FileFullName() const { return FDirectory + FName; }
    // Size and last-write time (local) as the search found them.
    int64_t FileSize() const { return FSize; }
    QDateTime FileTime() const { return FTime; }

private:
    bool FindMatch();
    void SetResult(int AResult);

    QString FDirectory;
    QString FPattern;
    TQxFileFinderOptions FOptions;
    std::unique_ptr<QDirIterator> FIterator;
    // The current entry.
    QString FName;
    int64_t FSize = 0;
    QDateTime FTime;
    bool FEof = true;
    int FLastResult = ErrorSuccess;
};

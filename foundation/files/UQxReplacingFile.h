// Saves that never leave a file half written: the checked file, the file that replaces its
// target (or writes it in place under a rollback journal), the opening of files for loads
// that undoes a save that died, and the locks by which saves and loads take turns.
#pragma once

#include "UQxFileUtils.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <functional>

#include <sys/stat.h>

// A file whose every write is checked: after the first failure nothing more is written,
// and its errno value stays for the caller to report (a writer that only learns of a short
// write, or that tells it in words of its own, loses the cause otherwise).
class TQxCheckedFile : public QFile
{
public:
    using QFile::QFile;

    // The errno value of the first failed write; 0 while every write succeeded.
    int WriteErrorCode() const { return FWriteError; }

protected:
    qint64 writeData(const char* AData, qint64 ALength) override;

private:
    int FWriteError = 0;
};

// A file written beside its target and put in the target's place by Commit(): until then
// the target stays as it was, byte for byte, and a file that is not committed is removed.
// Every write is checked, and the first failure (a full disk, a size limit) makes Commit()
// fail, so a failed save never leaves a short or empty target.
//
// The target's name is resolved as the kernel opens it: the links of its folder, then a
// link as the name, and the link it points to, to the end of the chain (also a link whose
// end does not exist yet). The end of the chain gets the new content; every link stays.
// Links are followed as the kernel follows them with fs.protected_symlinks=1, whatever the
// machine's setting: a link as the name, or at a later step of the chain, in a sticky
// folder that everyone may write only when it is the saver's own or the folder owner's;
// another one is refused. Links to the folders on the way are followed as they are by the
// kernel, whoever owns them. A name whose bytes are no
// UTF-8, which its text does not carry exactly, is refused too (see QxOpenFile).
//
// The temporary file ".<name>.ostrana-<12 characters 0-9 a-z>.tmp" lies in the folder of
// that end (the name shortened, at a whole UTF-8 character, where the whole would exceed
// the 255 bytes of a name). It is readable by its owner only while it is written, and
// locked: the next save of the same target removes the temporary files of that target
// that no process writes any more (those of a save that was killed).
//
// A replaced file keeps its owner, group, mode, access list and extended attributes. Where
// the replacement cannot get them (another user's file, a group this user is not in, an
// attribute that cannot be set) or the file has a second link, Commit() writes the file in
// place instead, under a rollback journal. The temporary file becomes the journal: the old
// content is put after the new one, followed by a record of both sizes and of the file they
// belong to (its device, inode, birth time and generation, which tell it from a later file
// with the same inode number). Whoever may read the file may read the journal (by its
// owner, group, mode and access list) as far as that can be said without letting read it
// anyone whom the file keeps from reading, nobody but its maker may write it, and it is synced
// before it takes a name of the form ".<name>.ostrana-<12 characters 0-9 a-z>.journal" that
// no entry has yet, so nothing another user plants beside the file is ever taken or stands
// in the way. It is held locked while the file is written and removed once the write is
// synced (emptied where it cannot be removed, and the save fails only where neither works);
// a failed write puts the old content back from it.
//
// A journal that no save holds was left by a save that died. The next save of the file in
// place, and the next load through QxOpenFile, through any name of the file in that folder,
// put its old content back and say so (QxFileUtils::Notice), but only where
// - it is one of this file's: the same file, not one of the same name or inode number (on a
//   file system mounted anew under another device number too);
// - the file holds nothing but what that write can have left: at each place its old or its
//   new content;
// - the user who made it may write the file now, by its owner, mode and access list with
//   that user's groups from the user database (never by the journal's group; nobody may
//   write a file that is immutable or append-only), and nobody else may change it.
// A journal of a file that holds anything else (a later save, another program's change), or
// that is no longer in the folder, is stale: it changes nothing, is removed where this user
// may, and keeps no save from going on. Where this user may not write the file, a load reads
// the old content from the journal and leaves both as they are. A replacing save leaves the
// journals of the old file stale. A save in place that may not remove the journal of a dead
// save of its file (a colleague's in a sticky folder) names it void by a marker
// ".<name>.ostrana-<12 characters 0-9 a-z>.void" before it writes, so that the journal never
// acts on what it writes, even where that is the dead save's own new content; such a marker
// counts by the rules of a journal, voids a journal of that file alone (whatever the file that
// a look for journals is made for), and goes with its maker's next look once the journal is
// gone. A save in place that finds a journal that counts but that it cannot read (a member of
// the colleague's own group whom the journal keeps out), or that may not list the folder, can
// do neither, and fails with EACCES before it writes; a journal made beside another file that
// is still in the folder under that name is no reason for it, where its name holds that name
// whole (not shortened from a longer one) and that file was made before the journal (as far as
// the file system tells when a file was made).
//
// Saves of one file take turns, whichever way they write: each holds the lock on the
// existing file (flock) from before its rename or write in place until it is done, and a
// save whose file was replaced while it waited goes on with the file that holds the name
// now. A file that another program holds locked (flock, or a record lock of fcntl) is
// waited for a while (SetLockWait), with the application's events handled meanwhile, then
// the save fails with a cause that says so and leaves the file as it was. A write in place
// waits so for loads that read the file (QxOpenFile) too, and holds a record lock of fcntl
// from when its journal is in place until the file is whole again, by which a load that
// opens the file meanwhile reads the journal instead. A new file gets the rights any new
// file of the folder gets. A target that may not be written is refused, and so is one that
// is no regular file (a device, a pipe, a socket), one that is immutable or append-only,
// and any target in a folder that is (where the temporary file could neither take its
// place nor go again).
class TQxReplacingFile : public TQxCheckedFile
{
public:
    // Opens the temporary file for reading and writing. Raises EFCreateError with the
    // target's name and the cause when it cannot be made or the target may not be written.
    explicit TQxReplacingFile(const QString& AFileName);
    // The same without raising: AErrorCode receives the errno value of the failure (the
    // file is then not open), 0 on success.
    TQxReplacingFile(const QString& AFileName, int& AErrorCode);
    ~TQxReplacingFile() override;
    TQxReplacingFile(const TQxReplacingFile&) = delete;
    TQxReplacingFile& operator=(const TQxReplacingFile&) = delete;

    // Writes everything through to the disk and puts the file in the target's place. Any
    // failure, of this step or of an earlier write, removes the temporary file, leaves the
    // target as it was and raises EFCreateError with the target's name and the cause.
    void Commit();
    // The same without raising: the errno value of the failure, 0 on success.
    int TryCommit() noexcept;
    void Discard() noexcept;

    // The file replaces the target as a file of its own with the permission bits AMode
    // (07777), as a file moved there would: the old file's owner, group, access list and
    // attributes are not taken over, and it is never written in place.
    void SetMode(unsigned AMode) { FMode = int(AMode & 07777); }

    // The name the file was opened with.
    const QString& TargetName() const { return FTarget; }
    // Raises EFCreateError with the target's name and the German text of AErrorCode (for
    // a folder in which no file may be made, a text that names the folder): that the file
    // cannot be saved where it exists, else that it cannot be made.
    [[noreturn]] void Raise(int AErrorCode) const;
    // The German cause of AErrorCode as Raise() gives it: for a folder in which no file may
    // be made, or one protected against changes, a text that names the folder; for a
    // target that is no regular file, a link that is not followed, a write-protected file
    // of the user's own, a file protected against changes, a file held by another program, a
    // name that is no UTF-8, a journal that could neither be removed nor emptied or one of a
    // dead save that cannot be read, a text that says so; otherwise the system's text.
    QString ErrorText(int AErrorCode) const;

    // Runs ASave, which writes the whole content to this file, then Commit(). A failed
    // write raises EFCreateError with its cause even where ASave reports it with an error
    // of its own; any failure leaves the target as it was.
    void Save(const std::function<void(QIODevice&)>& ASave);
    // Makes AFileName through ASave (Save); AContent: the whole content.
    static void Write(const QString& AFileName, const std::function<void(QIODevice&)>& ASave);
    static void Write(const QString& AFileName, const QByteArray& AContent);

    // Removes the temporary files of the target AFileName (links resolved) that no process
    // holds open for writing any more: regular files of this process's user whose names
    // have exactly the form this class gives them. Journals are never removed here, and
    // neither are the ".<name>.ostrana-<random>.old" copies that earlier versions kept.
    static void RemoveStaleTemporaries(const QString& AFileName);

    // AName (a name in a folder) has the form of the files this class keeps beside a file:
    // its temporary files, journals and their markers, and the journals and copies of old
    // content of earlier versions.
    // Lists of the user's files leave them out.
    static bool IsWorkingFileName(const QString& AName);
    // How long a save waits for another save of the same file or a program that holds it
    // locked, in milliseconds (default 5000). Returns the previous value.
    static int SetLockWait(int AMilliseconds);

    // The steps of a commit, and of a load, that a test can stop or fail: the hook is called at
    // each, in the process that saves or loads; a result other than 0 makes the step of a
    // commit fail with that errno value (the result at a load's steps, StepJournalsFound and
    // StepLoadLooked, does not count). Returns the previous hook.
    using TStepHook = std::function<int(const char* AStep)>;
    static TStepHook SetStepHook(TStepHook AHook);
    static constexpr const char* StepTargetLocked = "target locked";     // the existing file is held
    static constexpr const char* StepJournalCopied = "journal copied";   // complete, under the temporary name
    static constexpr const char* StepJournalReady = "journal ready";     // under the journal's name
    static constexpr const char* StepPartWritten = "part written";       // the first part of the new content
    static constexpr const char* StepWritten = "written";                // the whole new content, synced
    static constexpr const char* StepRollBack = "roll back";             // before the old content is put back
    static constexpr const char* StepJournalRemoved = "journal removed"; // before the journal's name goes
    static constexpr const char* StepJournalsFound = "journals found";   // a load found journals of its file
    // A load has undone the dead saves it found and not yet opened the file.
    static constexpr const char* StepLoadLooked = "load looked";

private:
    int Create() noexcept;
    int Install() noexcept;
    int CarryMetadata(const struct stat& AOld) noexcept;
    int SetNewFileMode() noexcept;
    int Rename() noexcept;
    int WriteInPlace(int ATarget, const QDeadlineTimer& ADeadline) noexcept;
    int RemoveOwnJournal(const QByteArray& AName) noexcept;

    QString FTarget;
    // The folder of the end of the link chain (no link in it) and the file's name there.
    QByteArray FFolder;
    QByteArray FName;
    int FFolderHandle = -1;
    // The temporary file's name in FFolder; empty when there is none (also once it has
    // become the journal of a write in place).
    QByteArray FTemporary;
    int FMode = -1;
    // The temporary file could not be made because the folder may not be written.
    bool FFolderDenied = false;
    // The target is no regular file (a device, a pipe, a socket; a link made meanwhile).
    bool FNotAFile = false;
    // The name holds bytes that its text does not carry.
    bool FNameNotCarried = false;
    // A link on the way to the target that is not followed (another user's in a shared
    // folder); empty when there is none.
    QByteArray FRefusedLink;
    // The target is the user's own file that its owner may not write.
    bool FWriteProtected = false;
    // The target, or its folder, is immutable or append-only.
    bool FFileProtected = false;
    bool FFolderProtected = false;
    // Another program held the file locked for longer than the save waits.
    bool FHeld = false;
    // A save in place found a journal that counts but that this user cannot read, or may not
    // list the folder.
    bool FJournalHidden = false;
    // The target existed when the save looked: it is saved, not made.
    bool FExisted = false;
    // The journal of this save could neither be removed nor emptied after the file was
    // written (the full name).
    QByteArray FUnremovedJournal;
    // The file may be damaged: its old content could not be put back from this journal
    // (the full name).
    QByteArray FKeptJournal;
};

// Opens AFile; a failure raises EFOpenError with the file's name and the German cause.
// A name that holds bytes which are no UTF-8 reads with U+FFFD in their place, and that
// text names another file or none: a name with U+FFFD is refused where another entry of
// its folder reads as the same text (a name really holding U+FFFD opens where it is the
// only one).
// Links of the name are followed as a save follows them (TQxReplacingFile): another user's
// link in a shared folder is refused. A name that leads to a pipe, a socket or a device is
// refused too, also one put in the file's place while it is opened: a load never waits for
// the other end of a pipe. A file that a lease holds (a file server's) is waited for while
// its holder gives it up, as a save waits (TQxReplacingFile::SetLockWait), then the load fails.
// A save of the file that died while it wrote the file in place is undone first, as
// TQxReplacingFile describes; where the file may not be written, a file opened for reading
// only reads the old content from the journal instead. A file opened for reading only holds
// a record lock for reading (fcntl, of the open file) while it is open, for which a save
// that writes the file in place waits; while such a save writes it, the old content is read
// from its journal. Where a save writes the file whose journal cannot be read, or in a folder
// that this user may not list, the load waits for it as a save waits
// (TQxReplacingFile::SetLockWait), then fails.
// The file is opened through a handle, relative to the folder its name was resolved to and
// without following a link that took the name's place meanwhile: AFile keeps no name once it
// is open (the messages of this function name the file as it was given). Every mode opens it as
// QFile does: Append and NewOnly write, and NewOnly makes no file through a link.
void QxOpenFile(QFile& AFile, QIODevice::OpenMode AMode);

// Takes, without waiting, the lock by which a save or a download marks a file it is still
// writing (the lock TQxReplacingFile holds on its temporary file) on the open file
// AHandle. True when this open file holds the lock now, also when it held it before;
// false when another open file holds it (errno EWOULDBLOCK) or on another failure. The
// lock belongs to the open file, so a second open of the same file in this process does
// not get it either; it ends when the last descriptor of the open file is closed.
bool QxTryLockFile(int AHandle) noexcept;

// Removes the entries of the folder AFolder whose names AMatches accepts and that are
// regular files of this process's user that no process holds locked (QxTryLockFile): files
// whose writer has ended. A file is removed only while this process holds its lock and its
// name still is that file. Returns the names AMatches accepted.
QByteArrayList QxRemoveUnheldFiles(const QByteArray& AFolder,
                                   const std::function<bool(const QByteArray&)>& AMatches);

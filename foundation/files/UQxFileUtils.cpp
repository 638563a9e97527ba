/*
 * Carries out file operations on names that resolve against the program folder: existence and
 * access checks, copies, moves and deletes, starting programs, and opening documents and web
 * addresses. It also registers file types with the desktop, enumerates the files of a folder, and
 * routes notices. Names pass through Resolve, then through Native, before reaching POSIX calls.
 * Failures are raised as EOSError carrying an errno value, or as EQxFileError with a translated
 * message. Shared state is the termination flag, the notice handler guarded by a mutex, and a
 * per-thread stack of notice collectors. RegisterType and UnregisterType write or remove their
 * files before they change the default application and rebuild the desktop caches.
 */
#include "UQxFileUtils.h"

#include "UQxDirectoryUtils.h"
#include "UQxFormat.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, which posix_spawn passes on unchanged to each child.
extern char** environ;

namespace {

// Each message is fetched through translate at the moment it is raised, so the current language
// applies; Format fills the "%s" with the program name or address.
QString SStillRunning()
{
    return QCoreApplication::translate("UQxFileUtils", "Das Programm \"%s\" wird noch ausgeführt.");
}

QString SAddressRefused()
{
    return QCoreApplication::translate(
        "UQxFileUtils",
        "Die Adresse \"%s\" wird nicht geöffnet: nur http-, https- und mailto-Adressen sind erlaubt.");
}

QString SAddressWithInvisibleCharacters()
{
    return QCoreApplication::translate(
        "UQxFileUtils",
        "Die Adresse \"%s\" wird nicht geöffnet: sie enthält Zeichen, die nicht angezeigt werden.");
}

QString SAddressNotOpened()
{
    return QCoreApplication::translate("UQxFileUtils", "Die Adresse \"%s\" konnte nicht geöffnet werden.");
}

QString SInvalidExtension()
{
    return QCoreApplication::translate("UQxFileUtils", "\"%s\" ist keine gültige Dateiendung.");
}

[[noreturn]] void RaiseFileError(const QString& AMsg)
{
    throw EQxFileError(AMsg, QStringLiteral("QxFileUtils"));
}

// The calling thread's errno, or AFallback when a library call left it at 0.
int LastErrno(int AFallback)
{
    return errno != 0 ? errno : AFallback;
}

// Raises EOSError with SOSError filled with ACode and AText, for failures whose text comes from a
// helper object rather than from errno.
[[noreturn]] void RaiseOSErrorText(int ACode, const QString& AText)
{
    throw EOSError(Format(SOSError(), ACode, AText), ACode);
}

// Relative names resolve against the program folder and honour the "<APP_PATH>" marker; absolute
// names stay as they are.
QString Resolve(const QString& AFileName)
{
    return QxDirectoryUtils::RelativeToAbsFile(AFileName);
}

// Converts a name to the file-name encoding that POSIX calls expect.
QByteArray Native(const QString& APath)
{
    return QFile::encodeName(APath);
}

bool EntryExists(const QString& APath)
{
    // Uses lstat, so a symbolic link counts as an entry even when its target is missing; a
    // dangling link therefore still blocks a copy or move that must not override.
    struct stat st;
    return ::lstat(Native(APath).constData(), &st) == 0;
}

// Copies ASource over ADest through a temporary file beside ADest, so ADest is either
// the old file or the complete copy.
void CopyReplacing(const QString& ASource, const QString& ADest)
{
    QFile in(ASource);
    // errno is cleared before each call, so LastErrno uses the fallback only when the call did not
    // set errno itself.
    errno = 0;
    if (!in.open(QIODevice::ReadOnly))
        RaiseLastOSError(LastErrno(ENOENT));
    struct stat source;
    // fstat on the open handle gives the mode of exactly the file being read, even if the name is
    // replaced in the meantime.
    if (::fstat(in.handle(), &source) != 0)
        RaiseLastOSError(LastErrno(EIO));
    int error = 0;
    // The replacing writer reports a failure through error; ErrorText turns that code into a
    // message.
    TQxReplacingFile out(ADest, error);
    if (error != 0)
        RaiseOSErrorText(error, out.ErrorText(error));
    char chunk[64 * 1024];
    // Reads 64 KiB chunks until read returns 0; a short write is raised with the writer's own
    // code, or EIO when it has none.
    for (;;) {
        errno = 0;
        const qint64 got = in.read(chunk, sizeof chunk);
        if (got < 0)
            RaiseLastOSError(LastErrno(EIO));
        if (got == 0)
            break;
        if (out.write(chunk, got) != got)
            RaiseLastOSError(out.WriteErrorCode() != 0 ? out.WriteErrorCode() : EIO);
    }
    // The copy is a file of its own with the source's permissions, as a moved file is.
    out.SetMode(source.st_mode & 07777);
    // TryCommit puts the finished copy in place of ADest; a nonzero code is raised with the
    // writer's text.
    error = out.TryCommit();
    if (error != 0)
        RaiseOSErrorText(error, out.ErrorText(error));
}

bool IsAddress(const QString& AText)
{
    QString text = AText;
    return !QxDirectoryUtils::IsLocalURL(text);
}

// True for a character that is not shown: a format character (zero-width characters, soft
// hyphen, direction marks and overrides, ...) or another default ignorable code point of
// Unicode (fillers, variation selectors, tags). Such a character makes the address that
// opens differ from the one the user reads.
bool IsInvisibleCharacter(char32_t AChar)
{
    const char32_t c = AChar;
    return QChar::category(c) == QChar::Other_Format || c == 0x034F || c == 0x115F || c == 0x1160 ||
           c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// AText with each character that is not shown written out as "<U+200B>"; AText itself when
// it holds none.
QString WithInvisibleCharactersShown(const QString& AText)
{
    QString result;
    bool found = false;
    // toUcs4 walks whole code points, so characters outside the basic plane are tested whole
    // rather than as surrogate halves. Each found character is padded to at least four hex digits:
    // "a", U+200B, "b" becomes "a<U+200B>b".
    for (const char32_t c : AText.toUcs4()) {
        if (IsInvisibleCharacter(c)) {
            result += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            found = true;
        } else {
            result += QString::fromUcs4(&c, 1);
        }
    }
    // Callers can compare the result with AText to learn whether anything was found.
    return found ? result : AText;
}

bool IsAllowedAddress(const QUrl& AURL)
{
    // The scheme is compared in lower case. An invalid URL is refused whatever its scheme.
    const QString scheme = AURL.scheme().toLower();
    return AURL.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                              scheme == QLatin1String("mailto"));
}

// Set by SetApplicationTerminated or by the aboutToQuit connection, and read from any thread by
// ApplicationTerminated; that is why it is atomic.
std::atomic<bool> gTerminated{false};

// Starts the program and waits for its end; returns its exit code (128 + the signal
// number when a signal ended it).
int SpawnAndWait(const QString& AProgram, const QStringList& AArguments, const QString& AWorkDir, bool AHide,
                 bool AAntiFreeze)
{
    // strings owns the encoded texts and argv points into them, so strings must live until
    // posix_spawn returns. argv[0] is the program and a null pointer ends the list.
    std::vector<std::string> strings;
    strings.push_back(Native(AProgram).toStdString());
    for (const QString& argument : AArguments)
        strings.push_back(Native(argument).toStdString());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray workDir = Native(AWorkDir);
    // With an empty work folder the child keeps the current folder; addchdir_np is a glibc
    // extension.
    if (!workDir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.constData());
    // Hiding sends standard output and error to /dev/null; standard input is inherited.
    if (AHide) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    // posix_spawn runs argv[0] as a path, with no PATH search, and returns its error code instead
    // of setting errno, so rc itself is raised.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        RaiseLastOSError(rc);

    for (;;) {
        int status = 0;
        // Polls every 10 ms with WNOHANG so the thread can process events between checks. A child
        // that calls exit(3) yields 3; one killed by SIGKILL yields 128 + 9 = 137.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            continue;
        }
        // An interrupted waitpid is simply retried; any other failure is raised.
        if (done < 0 && errno != EINTR)
            RaiseLastOSError(errno);
        QThread::msleep(10);
        // With AAntiFreeze, events are processed while waiting. Once the application is
        // terminating, SStillRunning is raised naming the program, and the child is left running.
        if (AAntiFreeze) {
            QCoreApplication::processEvents();
            if (QxFileUtils::ApplicationTerminated())
                RaiseFileError(Format(SStillRunning(), AProgram));
        }
    }
}

// The errno value whose C library text ends AText (a text that Qt made of the C library's
// English or local text); 0 when none does.
int ErrorCodeOfText(const QString& AText)
{
    // The "C" locale is created once and kept; when that fails, only the current locale's texts
    // are compared.
    static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QString text = AText.trimmed();
    // Tries codes 1 to 255 against both the English "C" text and the current locale's text, and
    // returns the first whose text ends AText. Texts starting with "Unknown error" are skipped
    // because many unused codes share them. For example, "...: Permission denied" gives EACCES.
    for (int code = 1; code < 256; ++code) {
        for (const char* known : {plain ? ::strerror_l(code, plain) : nullptr, std::strerror(code)}) {
            const QString candidate = known ? QString::fromLocal8Bit(known) : QString();
            if (!candidate.isEmpty() && !candidate.startsWith(QLatin1String("Unknown error")) &&
                text.endsWith(candidate, Qt::CaseInsensitive))
                return code;
        }
    }
    return 0;
}

// Opens a document or an address with the desktop's program for it.
void OpenWithDesktop(const QUrl& AURL, const QString& AName)
{
    // openUrl returns false when the desktop finds no program for the URL; the message names AName
    // as the caller gave it.
    if (!QDesktopServices::openUrl(AURL))
        RaiseFileError(Format(SAddressNotOpened(), AName));
}

// Extension as given (".dcx" or "dcx"), checked so that it can become part of file
// names and MIME types; returned without the period, in lower case.
QString CheckedExtension(const QString& AFileExt)
{
    // The pattern allows an optional leading period, then a letter or digit, then letters, digits
    // and "_+-", and further period-separated segments. ".Tar.GZ" gives "tar.gz"; "a b", "x..y"
    // and "-x" are rejected.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.?[A-Za-z0-9][A-Za-z0-9_+-]*(\\.[A-Za-z0-9_+-]+)*$"));
    if (!pattern.match(AFileExt).hasMatch())
        RaiseFileError(Format(SInvalidExtension(), AFileExt));
    return (AFileExt.startsWith(QLatin1Char('.')) ? AFileExt.mid(1) : AFileExt).toLower();
}

QString XmlEscape(const QString& AText)
{
    // toHtmlEscaped escapes &, <, > and double quotes, so the text can go into both element text
    // and attribute values.
    return AText.toHtmlEscaped();
}

// Value text of a desktop entry: backslash, line breaks and tabs escaped.
QString DesktopValue(const QString& AText)
{
    // Applies the desktop entry escapes for string values; every other character passes unchanged.
    QString result;
    for (const QChar c : AText) {
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else
            result += c;
    }
    return result;
}

// One argument of an Exec line, quoted by the desktop entry rules.
QString DesktopExecArgument(const QString& AArgument)
{
    // Wraps the argument in double quotes and puts a backslash before ", `, $ and \. It doubles %
    // so the text cannot be read as a field code: /opt/a b$ becomes "/opt/a b\$".
    QString quoted = QStringLiteral("\"");
    for (const QChar c : AArgument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

void WriteFileAtomically(const QString& AFileName, const QByteArray& AContent)
{
    // Missing parent folders are created first, since the replacing writer places its temporary
    // file beside the target.
    QxDirectoryUtils::ForcePath(QFileInfo(AFileName).absolutePath());
    int error = 0;
    TQxReplacingFile file(AFileName, error);
    if (error != 0)
        RaiseOSErrorText(error, file.ErrorText(error));
    if (file.write(AContent) != AContent.size())
        RaiseLastOSError(file.WriteErrorCode() != 0 ? file.WriteErrorCode() : EIO);
    error = file.TryCommit();
    if (error != 0)
        RaiseOSErrorText(error, file.ErrorText(error));
}

void RemoveFileIfPresent(const QString& AFileName)
{
    // A file that is already missing is no error; any other unlink failure is raised.
    if (::unlink(Native(AFileName).constData()) != 0 && errno != ENOENT)
        RaiseLastOSError(errno);
}

// Sets or removes (AValue empty) one key of the [Default Applications] section of the
// user's mimeapps.list, keeping every other line as it is.
void SetDefaultApplication(const QString& AMimeType, const QString& AValue)
{
    // Without a writable configuration location nothing is changed.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return;
    const QString fileName = config + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile in(fileName);
    // A missing or unreadable file counts as empty. Trailing empty lines are dropped so that the
    // rewritten file ends in exactly one newline.
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    in.close();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString section = QStringLiteral("[Default Applications]");
    const QString key = AMimeType + QLatin1Char('=');
    // The section is found only by an exact line. When it is missing and there is nothing to set,
    // the function returns; otherwise the section is appended after a blank separator line.
    qsizetype start = lines.indexOf(section);
    if (start < 0) {
        if (AValue.isEmpty())
            return;
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(section);
        start = lines.size() - 1;
    }
    // The section runs to the next line that starts with "[", or to the end of the file.
    qsizetype end = start + 1;
    while (end < lines.size() && !lines.at(end).startsWith(QLatin1Char('[')))
        ++end;
    // Walks backwards, so removing a line does not shift lines still to be checked, and each
    // removal shrinks end. Every duplicate is removed. Because key ends in "=", "text/x=" never
    // matches a "text/x-y=" line.
    for (qsizetype i = end - 1; i > start; --i) {
        if (lines.at(i).startsWith(key)) {
            lines.removeAt(i);
            --end;
        }
    }
    if (!AValue.isEmpty()) {
        // After the section's last entry, before the blank lines that end it.
        qsizetype at = end;
        // For lines "[Default Applications]", "a=1", "" and "[Other]", end is 3 and at moves back
        // to 2, so the new entry follows "a=1".
        while (at > start + 1 && lines.at(at - 1).trimmed().isEmpty())
            --at;
        lines.insert(at, key + AValue);
    }
    WriteFileAtomically(fileName, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// Refreshes the desktop's caches; tools that are missing or fail are no error.
void RunCacheTool(const QString& ATool, const QString& AFolder)
{
    // The tool is looked up in PATH; a missing tool or folder skips the refresh.
    const QString program = QStandardPaths::findExecutable(ATool);
    if (program.isEmpty() || !QFileInfo(AFolder).isDir())
        return;
    QProcess process;
    process.setProgram(program);
    process.setArguments({AFolder});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // Allows 5 s to start and 30 s to finish, and kills the tool on overrun; the final wait
    // collects it after a kill.
    if (process.waitForStarted(5000) && !process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(1000);
}

} // namespace

// ---------------------------------------------------------------------------------------
// QxFileUtils

namespace {

// gNoticeMutex guards only gNoticeHandler. tNoticeCollector is the innermost collector of the
// current thread, so it needs no lock.
QMutex gNoticeMutex;
QxFileUtils::TNoticeHandler gNoticeHandler;
thread_local TQxFileNoticeCollector* tNoticeCollector = nullptr;

} // namespace

void QxFileUtils::SetApplicationTerminated(bool AValue)
{
    // The flag stays as set until it is set again; aboutToQuit also sets it, through
    // ApplicationTerminated's connection.
    gTerminated = AValue;
}

QxFileUtils::TNoticeHandler QxFileUtils::SetNoticeHandler(TNoticeHandler AHandler)
{
    // Swapping under the lock hands back the previous handler, so a caller can restore it later.
    QMutexLocker lock(&gNoticeMutex);
    std::swap(gNoticeHandler, AHandler);
    return AHandler;
}

void QxFileUtils::Notice(const QString& AText)
{
    // A notice goes to the thread's active collector first, then to the handler, and otherwise to
    // stderr as one UTF-8 line.
    if (tNoticeCollector) {
        tNoticeCollector->Add(AText);
        return;
    }
    TNoticeHandler handler;
    {
        // The handler is copied under the lock and called after the lock is released. A handler
        // can therefore call SetNoticeHandler, or take its time, without deadlocking on the
        // non-recursive mutex.
        QMutexLocker lock(&gNoticeMutex);
        handler = gNoticeHandler;
    }
    if (handler) {
        handler(AText);
        return;
    }
    const QByteArray line = AText.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Collectors nest per thread: the constructor pushes itself and remembers the outer one, and the
// destructor restores it. They must therefore be destroyed on the same thread in reverse order of
// creation, as scoped objects are.
TQxFileNoticeCollector::TQxFileNoticeCollector() : FOuter(tNoticeCollector)
{
    tNoticeCollector = this;
}

TQxFileNoticeCollector::~TQxFileNoticeCollector()
{
    tNoticeCollector = FOuter;
}

bool QxFileUtils::ApplicationTerminated()
{
    // The connection is made once, on the first call, and only if an application object exists at
    // that moment; later calls never retry it. closingDown also covers the phase when the
    // application object is being destroyed.
    static const bool connected = [] {
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { gTerminated = true; });
        return true;
    }();
    (void)connected;
    return gTerminated || QCoreApplication::closingDown();
}

bool QxFileUtils::Exists(const QString& AFileName)
{
    struct stat st;
    // stat follows links, so a link to a regular file counts; folders and missing entries give
    // false.
    return ::stat(Native(Resolve(AFileName)).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void QxFileUtils::Delete(const QString& AFileName)
{
    // No existence check is made; unlink's errno is raised as it is.
    if (::unlink(Native(Resolve(AFileName)).constData()) != 0)
        RaiseLastOSError(errno);
}

void QxFileUtils::Copy(const QString& ASource, const QString& ADest, bool AOverride)
{
    const QString source = Resolve(ASource);
    const QString dest = Resolve(ADest);
    // isFile follows links. A folder raises EISDIR, and a missing source raises ENOENT.
    if (!QFileInfo(source).isFile())
        RaiseLastOSError(QFileInfo::exists(source) ? EISDIR : ENOENT);
    // Without AOverride, any entry at the target, even a dangling link, raises EEXIST; with it,
    // CopyReplacing puts the copy in the target's place.
    if (!AOverride && EntryExists(dest))
        RaiseLastOSError(EEXIST);
    CopyReplacing(source, dest);
}

void QxFileUtils::Move(const QString& ASource, const QString& ADest, bool AOverride)
{
    const QString source = Resolve(ASource);
    const QString dest = Resolve(ADest);
    // The source is checked with lstat, so a symbolic link is moved as a link.
    if (!EntryExists(source))
        RaiseLastOSError(ENOENT);
    if (!AOverride && EntryExists(dest))
        RaiseLastOSError(EEXIST);
    // rename() replaces an existing target in one step.
    if (::rename(Native(source).constData(), Native(dest).constData()) == 0)
        return;
    const int error = errno;
    // Only EXDEV with a regular file falls back to copying; a folder, or any other failure, raises
    // rename's errno.
    if (error != EXDEV || !QFileInfo(source).isFile())
        RaiseLastOSError(error);
    // Another file system: copy over the target atomically, then remove the source.
    CopyReplacing(source, dest);
    // The source is removed only after the copy is committed; if unlink fails, both files remain
    // and the error is raised.
    if (::unlink(Native(source).constData()) != 0)
        RaiseLastOSError(errno);
}

int64_t QxFileUtils::Execute(const QString& AFileName, const QStringList& AParameters,
                             TQxFileExecuteOptions AOptions)
{
    // Addresses other than file URLs are opened by the desktop only for http, https and mailto; 0
    // is returned because no process is known.
    if (IsAddress(AFileName)) {
        const QUrl url(AFileName);
        if (url.isLocalFile())
            return Execute(url.toLocalFile(), AParameters,
                           AOptions & ~TQxFileExecuteOptions(eoHandleRelative));
        if (!IsAllowedAddress(url))
            RaiseFileError(Format(SAddressRefused(), AFileName));
        OpenWithDesktop(url, AFileName);
        return 0;
    }
    // With eoHandleRelative, names resolve against the program folder; without it, QFileInfo takes
    // relative names from the process's current folder.
    const QString fileName = AOptions.testFlag(eoHandleRelative) ? Resolve(AFileName) : AFileName;
    QString program;
    const QFileInfo info(fileName);
    // An executable regular file is run. A missing bare name without "/" (such as "gzip") is
    // searched in PATH. Any other existing entry, document or folder, goes to the desktop, and
    // anything else raises ENOENT.
    if (info.isFile() && info.isExecutable()) {
        program = info.absoluteFilePath();
    } else if (!info.exists() && !fileName.contains(QLatin1Char('/'))) {
        program = QStandardPaths::findExecutable(fileName);
        if (program.isEmpty())
            RaiseLastOSError(ENOENT);
    } else if (info.exists()) {
        // A document: the desktop opens it with the program registered for its type.
        OpenWithDesktop(QUrl::fromLocalFile(info.absoluteFilePath()), fileName);
        return 0;
    } else {
        RaiseLastOSError(ENOENT);
    }

    // The child starts in the program's own folder, not the caller's.
    const QString workDir = QFileInfo(program).absolutePath();
    QStringList arguments = AParameters;
    // With eoAsAdmin, when not already root, pkexec runs with the program as its first argument; a
    // missing pkexec raises ENOENT.
    if (AOptions.testFlag(eoAsAdmin) && ::geteuid() != 0) {
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (pkexec.isEmpty())
            RaiseLastOSError(ENOENT);
        arguments.prepend(program);
        program = pkexec;
    }
    // With eoWait the exit code is returned; otherwise the process is started detached and its
    // process id is returned.
    if (AOptions.testFlag(eoWait))
        return SpawnAndWait(program, arguments, workDir, AOptions.testFlag(eoHide),
                            AOptions.testFlag(eoAntiFreeze));

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    if (AOptions.testFlag(eoHide)) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    qint64 pid = 0;
    // startDetached reports only a text, so ErrorCodeOfText recovers the errno value from it;
    // ENOEXEC is used when no text matches.
    if (!process.startDetached(&pid)) {
        const int error = ErrorCodeOfText(process.errorString());
        RaiseLastOSError(error != 0 ? error : ENOEXEC);
    }
    return pid;
}

int64_t QxFileUtils::Execute(const QString& AFileName, const QStringList& AParameters)
{
    // The default resolves relative names against the program folder, does not wait and does not
    // hide output.
    return Execute(AFileName, AParameters, eoHandleRelative);
}

int64_t QxFileUtils::ExecuteDirect(const QString& AFileName, const QStringList& AParameters, bool AShow)
{
    // Without eoHandleRelative, relative names go by the current folder; AShow false hides the
    // output.
    return Execute(AFileName, AParameters, AShow ? TQxFileExecuteOptions() : TQxFileExecuteOptions(eoHide));
}

int QxFileUtils::ExecuteDirectWait(const QString& AFileName, const QStringList& AParameters, bool AShow,
                                   bool AAntiFreeze)
{
    // Waits and returns the exit code; relative names are not resolved against the program folder.
    TQxFileExecuteOptions options = eoWait;
    if (!AShow)
        options |= eoHide;
    if (AAntiFreeze)
        options |= eoAntiFreeze;
    return int(Execute(AFileName, AParameters, options));
}

int QxFileUtils::ExecuteWait(const QString& AFileName, const QStringList& AParameters, bool AShow,
                             bool AAntiFreeze)
{
    // Like ExecuteDirectWait, but relative names resolve against the program folder.
    TQxFileExecuteOptions options = TQxFileExecuteOptions(eoWait) | eoHandleRelative;
    if (!AShow)
        options |= eoHide;
    if (AAntiFreeze)
        options |= eoAntiFreeze;
    return int(Execute(AFileName, AParameters, options));
}

void QxFileUtils::ExecuteURL(const QString& AURL)
{
    // The message names such characters, which would not be seen in it either.
    const QString shown = WithInvisibleCharactersShown(AURL);
    // The check runs before parsing, so an address the user cannot fully read is never opened; the
    // message spells out the hidden characters.
    if (shown != AURL)
        RaiseFileError(Format(SAddressWithInvisibleCharacters(), shown));
    // StrictMode rejects malformed text, and the scheme allow-list applies after parsing.
    const QUrl url(AURL.trimmed(), QUrl::StrictMode);
    if (!IsAllowedAddress(url))
        RaiseFileError(Format(SAddressRefused(), AURL));
    OpenWithDesktop(url, AURL);
}

bool QxFileUtils::IsFullAccessGranted(const QString& APath)
{
    const QString path = Resolve(APath);
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // A folder also needs search permission. AT_EACCESS checks the effective user and group IDs; a
    // missing entry gives false.
    const int mode = R_OK | W_OK | (info.isDir() ? X_OK : 0);
    return ::faccessat(AT_FDCWD, Native(path).constData(), mode, AT_EACCESS) == 0;
}

bool QxFileUtils::IsInUse(const QString& AFileName)
{
    const QString path = Resolve(AFileName);
    if (!QFileInfo::exists(path))
        return false;
    // Any failure to open for reading and writing, permissions included, counts as in use.
    // Otherwise a non-blocking exclusive flock fails while another open file holds a flock lock.
    // Such locks are advisory, so a writer that takes no flock is not detected; close releases the
    // probe lock.
    const int fd = ::open(Native(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

void QxFileUtils::ShowPropertyDlg(const QString& AFileName)
{
    // Asks the file manager over the session D-Bus, through ShowItemProperties, with a list of
    // URIs and an empty startup id.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
    // The name is made absolute against the current folder, not through Resolve.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(AFileName).absoluteFilePath()).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A missing bus or an error reply, within the 5 s wait, raises EOSError with ENOTSUP and the
    // D-Bus message.
    if (!bus.isConnected())
        RaiseOSErrorText(ENOTSUP, bus.lastError().message());
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        RaiseOSErrorText(ENOTSUP, reply.errorMessage());
}

QString QxFileUtils::ExtractExt(const QString& AFileName, bool AIncludePeriod)
{
    // Scans backwards and stops at "/", "\" or ":", so a period in a folder name is never taken.
    // "dir/a.tar.gz" gives ".gz" (or "gz"); "v1.2/readme" and names with no period give empty
    // text.
    for (qsizetype i = AFileName.size() - 1; i >= 0; --i) {
        const QChar c = AFileName.at(i);
        if (c == QLatin1Char('.'))
            return AFileName.mid(AIncludePeriod ? i : i + 1);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            break;
    }
    return QString();
}

bool QxFileUtils::HasExt(const QString& AFileName, const QString& AFilterExts)
{
    // The match ignores case. Patterns are separated by ";" and trimmed, and any match counts:
    // "Doc.TXT" with "*.txt; *.log" gives true.
    const QString name = AFileName.toLower();
    const QStringList patterns = AFilterExts.split(QLatin1Char(';'));
    for (const QString& pattern : patterns) {
        if (QxStringUtils::MatchWildCardMask(name, pattern.trimmed().toLower(), true))
            return true;
    }
    return false;
}

QString QxFileUtils::AutoCompleteName(const QString& AFileName, const QString& AFilterExts)
{
    if (HasExt(AFileName, AFilterExts))
        return AFileName;
    // Appends the first pattern without its first character: "report" with "*.txt;*.log" becomes
    // "report.txt".
    return AFileName + AFilterExts.split(QLatin1Char(';')).first().trimmed().mid(1);
}

QString QxFileUtils::CompleteSaveDialogName(const QString& AFilter, int AFilterIndex,
                                            const QString& AFileName)
{
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    // The filter alternates description and patterns, and AFilterIndex counts from 1. With
    // "Text|*.txt|All|*.*", index 1 picks part 1 ("*.txt") and index 2 picks part 3; index 0 or
    // one past the end leaves the name unchanged.
    const qsizetype index = 2 * qsizetype(AFilterIndex) - 1;
    if (index < 0 || index >= parts.size())
        return AFileName;
    return AutoCompleteName(AFileName, parts.at(index));
}

QIcon QxFileUtils::GetFileIcon(const QString& AFileName, bool ASmall, int AIndex)
{
    const QString path = Resolve(AFileName);
    const int size = ASmall ? 16 : 32;
    QImageReader reader(path);
    const QByteArray format = reader.format().toLower();
    // For icon files, AIndex picks the image; an index out of range or an unreadable image falls
    // through to the MIME type's icon.
    if (format == "ico" || format == "icns") {
        if (AIndex >= 0 && AIndex < reader.imageCount() && reader.jumpToImage(AIndex)) {
            const QImage image = reader.read();
            if (!image.isNull())
                return QIcon(QPixmap::fromImage(
                    image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
    }
    // The type is matched by extension only, so the file is not read and may be missing. The theme
    // icon is tried first, then the generic one, then the provider's plain file icon; the result
    // is drawn at the chosen size.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return QIcon(icon.pixmap(size, size));
}

QString QxFileUtils::RegisteredMimeType(const QString& AFileExt)
{
    QString name = CheckedExtension(AFileExt);
    // Periods become hyphens, so ".Tar.GZ" gives "tar-gz" behind the fixed prefix; an invalid
    // extension is raised by CheckedExtension.
    name.replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral("application/x-ostrana-") + name;
}

QString QxFileUtils::RegisteredDesktopFile(const QString& AFileExt)
{
    QString name = CheckedExtension(AFileExt);
    name.replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral("ostrana-") + name + QStringLiteral(".desktop");
}

void QxFileUtils::RegisterType(const QString& AFileExt, const QString& AApplication,
                               const QString& ADescription, const QString& AIconSource, int AIconIndex)
{
    (void)AIconIndex; // a desktop entry names one icon file
    // The extension is checked before anything is written.
    const QString extension = CheckedExtension(AFileExt);
    const QString mimeType = RegisteredMimeType(AFileExt);
    const QString desktopFile = RegisteredDesktopFile(AFileExt);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        RaiseLastOSError(ENOENT);
    // chopped(8) removes the eight characters of ".desktop".
    const QString baseName = desktopFile.chopped(8); // without ".desktop"

    // A shared MIME info package that declares the type, its description and the glob "*.ext".
    const QString mime =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n"
                       "    <comment>%2</comment>\n"
                       "    <glob pattern=\"*.%3\"/>\n"
                       "  </mime-type>\n"
                       "</mime-info>\n")
            .arg(mimeType, XmlEscape(ADescription), XmlEscape(extension));
    WriteFileAtomically(data + QStringLiteral("/mime/packages/") + baseName + QStringLiteral(".xml"),
                        mime.toUtf8());

    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\n");
    entry += QStringLiteral("Name=") + DesktopValue(ADescription) + QLatin1Char('\n');
    // The absolute program path is quoted as one argument, then value-escaped, which doubles its
    // backslashes again; "%f" passes the opened file. A relative AApplication is taken from the
    // current folder.
    entry += QStringLiteral("Exec=") +
             DesktopValue(DesktopExecArgument(QFileInfo(AApplication).absoluteFilePath())) +
             QStringLiteral(" %f\n");
    entry += QStringLiteral("MimeType=") + mimeType + QStringLiteral(";\n");
    if (!AIconSource.isEmpty())
        entry += QStringLiteral("Icon=") + DesktopValue(Resolve(AIconSource)) + QLatin1Char('\n');
    // NoDisplay keeps the entry out of menus while it still serves as the handler for the type.
    entry += QStringLiteral("NoDisplay=true\n");
    WriteFileAtomically(data + QStringLiteral("/applications/") + desktopFile, entry.toUtf8());

    // Both files already exist when the default is set and the caches are rebuilt, so the tools
    // find them.
    SetDefaultApplication(mimeType, desktopFile);
    RunCacheTool(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    RunCacheTool(QStringLiteral("update-desktop-database"), data + QStringLiteral("/applications"));
}

void QxFileUtils::UnregisterType(const QString& AFileExt)
{
    const QString mimeType = RegisteredMimeType(AFileExt);
    const QString desktopFile = RegisteredDesktopFile(AFileExt);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data location there is nothing to remove.
    if (data.isEmpty())
        return;
    RemoveFileIfPresent(data + QStringLiteral("/mime/packages/") + desktopFile.chopped(8) +
                        QStringLiteral(".xml"));
    RemoveFileIfPresent(data + QStringLiteral("/applications/") + desktopFile);
    SetDefaultApplication(mimeType, QString());
    RunCacheTool(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    RunCacheTool(QStringLiteral("update-desktop-database"), data + QStringLiteral("/applications"));
}

// ---------------------------------------------------------------------------------------
// TQxFileFinder

TQxFileFinder::TQxFileFinder(const QString& ADirectory, const QString& APattern,
                             TQxFileFinderOptions AOptions)
    : FDirectory(QxDirectoryUtils::RelativeToAbsDir(ADirectory)), FPattern(APattern.toLower()),
      FOptions(AOptions)
{
    // "*.*" stands for every name, with or without a period.
    if (FPattern == QLatin1String("*.*"))
        FPattern = QStringLiteral("*");
    // RelativeToAbsDir gives a folder ending in the delimiter, so FDirectory + name forms a full
    // path. The first match is fetched at once, so its fields are valid right after construction
    // on success.
    const QFileInfo folder(FDirectory);
    if (!folder.isDir()) {
        SetResult(ErrorPathNotFound);
        return;
    }
    // Listing needs both read and search permission on the folder.
    if (!folder.isReadable() || !folder.isExecutable()) {
        SetResult(ErrorAccessDenied);
        return;
    }
    // Only files are listed, never "." or "..", and hidden entries appear only with foHidden.
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
    if (FOptions.testFlag(foHidden))
        filters |= QDir::Hidden;
    FIterator = std::make_unique<QDirIterator>(FDirectory, filters);
    SetResult(FindMatch() ? ErrorSuccess : ErrorFileNotFound);
}

TQxFileFinder::~TQxFileFinder() = default;

bool TQxFileFinder::FindMatch()
{
    while (FIterator && FIterator->hasNext()) {
        FIterator->next();
        const QString name = FIterator->fileName();
        // Name and pattern are both in lower case, so matching ignores case.
        if (!QxStringUtils::MatchWildCardMask(name.toLower(), FPattern, true))
            continue;
        // Size and time are taken now, with the entry, and kept.
        struct stat st;
        if (::stat(Native(FDirectory + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue; // gone or replaced since the folder was read
        FName = name;
        FSize = int64_t(st.st_size);
        // mtime is converted to milliseconds: 10 s plus 500000000 ns gives 10500.
        FTime =
            QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        return true;
    }
    // The fields are cleared at the end so no stale entry remains visible.
    FName.clear();
    FSize = 0;
    FTime = QDateTime();
    return false;
}

void TQxFileFinder::Next()
{
    // Once the end is reached, Next leaves the result unchanged.
    if (FEof)
        return;
    // ErrorNoMoreFiles marks a normal end, as distinct from the constructor's ErrorFileNotFound
    // for a folder with no match.
    SetResult(FindMatch() ? ErrorSuccess : ErrorNoMoreFiles);
}

void TQxFileFinder::SetResult(int AResult)
{
    // Any result other than success ends the iteration.
    FEof = AResult != ErrorSuccess;
    FLastResult = AResult;
}

void TQxFileFinder::RaiseException() const
{
    int error;
    // The result is mapped to an errno value only to pick the message text; the exception carries
    // FLastResult as its code.
    switch (FLastResult) {
    case ErrorFileNotFound:
    case ErrorPathNotFound:
    case ErrorNoMoreFiles:
        error = ENOENT;
        break;
    case ErrorAccessDenied:
        error = EACCES;
        break;
    default:
        error = EIO;
        break;
    }
    RaiseOSErrorText(FLastResult, SysErrorMessage(error));
}

QString QxFileErrorText(const QFileDevice& AFile, int AErrorCode)
{
    // An explicit code takes precedence over the device's own error state.
    if (AErrorCode != 0)
        return SysErrorMessage(AErrorCode);
    const char* text = nullptr;
    switch (AFile.error()) {
    case QFileDevice::ReadError:
        // QT_TRANSLATE_NOOP only marks the texts; they are translated at the return.
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Datei konnte nicht gelesen werden.");
        break;
    case QFileDevice::WriteError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Datei konnte nicht geschrieben werden.");
        break;
    case QFileDevice::ResourceError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Nicht genügend Speicherplatz oder Systemressourcen.");
        break;
    case QFileDevice::OpenError:
        return SQxFileCannotOpen();
    case QFileDevice::AbortError:
        return SysErrorMessage(ECANCELED);
    case QFileDevice::TimeOutError:
        return SysErrorMessage(ETIMEDOUT);
    case QFileDevice::RemoveError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Datei konnte nicht gelöscht werden.");
        break;
    case QFileDevice::RenameError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Datei konnte nicht umbenannt werden.");
        break;
    case QFileDevice::PositionError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Position in der Datei konnte nicht gesetzt werden.");
        break;
    case QFileDevice::ResizeError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Größe der Datei konnte nicht geändert werden.");
        break;
    case QFileDevice::PermissionsError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Zugriffsrechte konnten nicht geändert werden.");
        break;
    case QFileDevice::CopyError:
        text = QT_TRANSLATE_NOOP("UQxFileUtils", "Die Datei konnte nicht kopiert werden.");
        break;
    // Any other state, NoError included, gives the unknown-error text.
    default:
        return SQxUnknownError();
    }
    return QCoreApplication::translate("UQxFileUtils", text);
}

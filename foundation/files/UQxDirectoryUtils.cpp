/*
 * Path helpers that use "/" as the delimiter. Special folder names map through a table to numbers,
 * and the numbers map to Qt standard locations. Relative names are resolved against a base and
 * tidied up by text alone, without touching the disk; the base is the application directory when
 * it is empty or when the name starts with the application-path marker. ForcePath creates folders,
 * LastChangeTime and GetVolumeLabel read the file system, and IsLocalURL tells local names and
 * file URLs apart from other URLs. Failures raise EQxFileSystemError with a translated message.
 */
#include "UQxDirectoryUtils.h"

#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

// Format fills "%s" with the folder name that was asked for.
QString SFolderNotAvailable()
{
    return QCoreApplication::translate("UQxDirectoryUtils",
                                       "Der Sonderordner \"%s\" ist auf diesem System nicht verfügbar.");
}

[[noreturn]] void RaiseFileSystemError(const QString& AMsg)
{
    throw EQxFileSystemError(AMsg, QStringLiteral("QxDirectoryUtils"));
}

// A number can belong to two names (PERSONAL and MYDOCUMENTS both give 5), and numbers missing
// from the table, such as 12, cannot be reached by name.
struct TSpecialFolder
{
    int Value;
    const char* Name;
};

// Table order is the order of GetPathNames.
constexpr TSpecialFolder kSpecialFolders[] = {
    {0, "DESKTOP"},
    {1, "INTERNET"},
    {2, "PROGRAMS"},
    {3, "CONTROLS"},
    {4, "PRINTERS"},
    {5, "PERSONAL"},
    {6, "FAVORITES"},
    {7, "STARTUP"},
    {8, "RECENT"},
    {9, "SENDTO"},
    {10, "BITBUCKET"},
    {11, "STARTMENU"},
    {5, "MYDOCUMENTS"},
    {13, "MYMUSIC"},
    {14, "MYVIDEO"},
    {16, "DESKTOPDIRECTORY"},
    {17, "DRIVES"},
    {18, "NETWORK"},
    {19, "NETHOOD"},
    {20, "FONTS"},
    {21, "TEMPLATES"},
    {22, "COMMON_STARTMENU"},
    {23, "COMMON_PROGRAMS"},
    {24, "COMMON_STARTUP"},
    {25, "COMMON_DESKTOPDIRECTORY"},
    {26, "APPDATA"},
    {27, "PRINTHOOD"},
    {28, "LOCAL_APPDATA"},
    {29, "ALTSTARTUP"},
    {30, "COMMON_ALTSTARTUP"},
    {31, "COMMON_FAVORITES"},
    {32, "INTERNET_CACHE"},
    {33, "COOKIES"},
    {34, "HISTORY"},
    {35, "COMMON_APPDATA"},
    {36, "WINDOWS"},
    {37, "SYSTEM"},
    {38, "PROGRAM_FILES"},
    {39, "MYPICTURES"},
    {40, "PROFILE"},
    {41, "SYSTEMX86"},
    {42, "PROGRAM_FILESX86"},
    {43, "PROGRAM_FILES_COMMON"},
    {44, "PROGRAM_FILES_COMMONX86"},
    {45, "COMMON_TEMPLATES"},
    {46, "COMMON_DOCUMENTS"},
    {47, "COMMON_ADMINTOOLS"},
    {48, "ADMINTOOLS"},
    {49, "CONNECTIONS"},
    {53, "COMMON_MUSIC"},
    {54, "COMMON_PICTURES"},
    {55, "COMMON_VIDEO"},
    {56, "RESOURCES"},
    {57, "RESOURCES_LOCALIZED"},
    {58, "COMMON_OEM_LINKS"},
    {59, "CDBURN_AREA"},
    {61, "COMPUTERSNEARME"},
};

QString Writable(QStandardPaths::StandardLocation ALocation)
{
    // Empty when Qt knows no such location on this system.
    return QStandardPaths::writableLocation(ALocation);
}

// The folder that stands for a special folder here; empty when it has no place.
QString PlatformFolder(int ACSIDL)
{
    // Numbers without a case, such as 10 for BITBUCKET, give an empty result; the name overload of
    // GetFolderPath turns that into an error.
    switch (ACSIDL) {
    case 0:  // DESKTOP
    case 16: // DESKTOPDIRECTORY
    case 25: // COMMON_DESKTOPDIRECTORY
        return Writable(QStandardPaths::DesktopLocation);
    case 2:  // PROGRAMS
    case 11: // STARTMENU
    case 22: // COMMON_STARTMENU
    case 23: // COMMON_PROGRAMS
        return Writable(QStandardPaths::ApplicationsLocation);
    case 5:  // PERSONAL, MYDOCUMENTS
    case 46: // COMMON_DOCUMENTS
        return Writable(QStandardPaths::DocumentsLocation);
    case 7:  // STARTUP
    case 24: // COMMON_STARTUP
    case 29: // ALTSTARTUP
    case 30: // COMMON_ALTSTARTUP
    {
        const QString config = Writable(QStandardPaths::GenericConfigLocation);
        // An empty config location stays empty instead of turning into "/autostart".
        return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
    }
    case 13: // MYMUSIC
    case 53: // COMMON_MUSIC
        return Writable(QStandardPaths::MusicLocation);
    case 14: // MYVIDEO
    case 55: // COMMON_VIDEO
        return Writable(QStandardPaths::MoviesLocation);
    case 39: // MYPICTURES
    case 54: // COMMON_PICTURES
        return Writable(QStandardPaths::PicturesLocation);
    case 20: // FONTS
        return Writable(QStandardPaths::FontsLocation);
    case 26: // APPDATA
        return Writable(QStandardPaths::GenericConfigLocation);
    case 28: // LOCAL_APPDATA
        return Writable(QStandardPaths::GenericDataLocation);
    case 32: // INTERNET_CACHE
        return Writable(QStandardPaths::GenericCacheLocation);
    case 40: // PROFILE
        return Writable(QStandardPaths::HomeLocation);
    default:
        return QString();
    }
}

// Resolves "." and ".." in a "/"-separated name. ".." above the root of an absolute name
// is dropped; above the start of a relative name it is kept. A trailing delimiter stays.
QString NormalizePath(const QString& APath)
{
    // Empty input stays empty rather than becoming ".".
    if (APath.isEmpty())
        return APath;
    const bool absolute = APath.startsWith(QLatin1Char('/'));
    // The size check keeps "/" on its own from counting as trailing, so it comes back as "/".
    const bool trailing = APath.size() > 1 && APath.endsWith(QLatin1Char('/'));
    // Skipping empty parts collapses doubled delimiters: "a//b" is handled like "a/b".
    const QStringList parts = APath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList result;
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Examples: "/a/../../b" gives "/b"; "../a/../.." keeps "..", drops "a" and keeps the
            // second "..", giving "../..".
            if (!result.isEmpty() && result.last() != QLatin1String(".."))
                result.removeLast();
            else if (!absolute)
                result.append(part);
            continue;
        }
        result.append(part);
    }
    QString text = result.join(QLatin1Char('/'));
    if (absolute)
        text.prepend(QLatin1Char('/'));
    if (trailing && !text.endsWith(QLatin1Char('/')))
        text.append(QLatin1Char('/'));
    // A name that cancels out, such as "a/..", becomes ".".
    if (text.isEmpty())
        text = QStringLiteral(".");
    return text;
}

bool StartsWithIgnoringCase(const QString& AText, const QString& APrefix)
{
    // Compares only the first APrefix.size() characters, lower-cased; a text shorter than the
    // prefix never matches.
    return QString::localeAwareCompare(AText.left(APrefix.size()).toLower(), APrefix.toLower()) == 0;
}

} // namespace

QString QxDirectoryUtils::NormalizeDelimiters(const QString& APath)
{
    QString result = APath;
    // Only backslashes change; nothing else is resolved.
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString QxDirectoryUtils::IncludeTrailingPathDelimiter(const QString& APath)
{
    if (!APath.isEmpty() && IsPathDelimiter(APath.back()))
        return APath;
    // An empty path gives "/".
    return APath + QLatin1Char('/');
}

QString QxDirectoryUtils::ExcludeTrailingPathDelimiter(const QString& APath)
{
    // Only one delimiter is removed: "a//" gives "a/".
    if (!APath.isEmpty() && IsPathDelimiter(APath.back()))
        return APath.left(APath.size() - 1);
    return APath;
}

int QxDirectoryUtils::SpecialPathValue(const QString& AName)
{
    // Case-insensitive linear search in table order; an unknown name gives -1.
    for (const TSpecialFolder& folder : kSpecialFolders) {
        if (AName.compare(QLatin1String(folder.Name), Qt::CaseInsensitive) == 0)
            return folder.Value;
    }
    return -1;
}

QString QxDirectoryUtils::GetFolderPath(int ACSIDL)
{
    const QString folder = PlatformFolder(ACSIDL);
    if (folder.isEmpty())
        return QString();
    // A found folder always ends in a delimiter, so a file name can be appended directly.
    return IncludeTrailingPathDelimiter(folder);
}

QString QxDirectoryUtils::GetFolderPath(const QString& AName)
{
    const int value = SpecialPathValue(AName);
    // An unknown name and a known name with no place here raise different messages.
    if (value < 0)
        RaiseFileSystemError(Format(SQxElementNotFound(), AName));
    const QString folder = GetFolderPath(value);
    if (folder.isEmpty())
        RaiseFileSystemError(Format(SFolderNotAvailable(), AName));
    return folder;
}

void QxDirectoryUtils::GetPathNames(QStringList& AStrings)
{
    // Appends to what AStrings already holds, both aliases of a shared number included.
    for (const TSpecialFolder& folder : kSpecialFolders)
        AStrings.append(QString::fromLatin1(folder.Name));
}

QString QxDirectoryUtils::ApplicationPath()
{
    return IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
}

QString QxDirectoryUtils::GetParentDir(const QString& APath)
{
    const QString path = ExcludeTrailingPathDelimiter(APath);
    // The parent keeps its trailing delimiter: "/a/b/c/" gives "/a/b/", "/a" gives "/", and a name
    // with no delimiter gives an empty string.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsPathDelimiter(path.at(i)))
            return path.left(i + 1);
    }
    return QString();
}

QString QxDirectoryUtils::ForcePath(const QString& APath)
{
    // An empty path is refused outright instead of being handed to mkpath.
    if (APath.isEmpty())
        RaiseFileSystemError(Format(SQxDirCreateFailed(), APath));
    const QString path = NormalizeDelimiters(APath);
    // An existing folder returns the caller's text unchanged, with its original delimiters.
    if (QFileInfo(path).isDir())
        return APath;
    // mkpath also creates every missing parent folder.
    if (!QDir().mkpath(path))
        RaiseFileSystemError(Format(SQxDirCreateFailed(), APath));
    return APath;
}

QString QxDirectoryUtils::CreatePath(const TQxSpecialPath& AOrigin, const QString& APath)
{
    return ForcePath(MergePaths(GetFolderPath(AOrigin), APath));
}

QString QxDirectoryUtils::MergePathAndFile(const QString& APath, const QString& AFile)
{
    // Dropping the leading delimiter makes the file relative to APath: MergePaths("/home/u/",
    // "/docs") resolves "docs" against "/home/u/" to "/home/u/docs", then adds "/".
    return RelativeToAbsFile(ExcludeLeadingPathDelimiter(AFile), APath);
}

QString QxDirectoryUtils::MergePaths(const QString& APath1, const QString& APath2)
{
    return IncludeTrailingPathDelimiter(MergePathAndFile(APath1, APath2));
}

QString QxDirectoryUtils::IncludeLeadingPathDelimiter(const QString& APath)
{
    if (!APath.isEmpty() && IsPathDelimiter(APath.front()))
        return APath;
    // An empty path gives "/".
    return QLatin1Char('/') + APath;
}

QString QxDirectoryUtils::ExcludeLeadingPathDelimiter(const QString& APath)
{
    if (!APath.isEmpty() && IsPathDelimiter(APath.front()))
        return APath.mid(1);
    return APath;
}

QString QxDirectoryUtils::RelativeToAbsFile(const QString& APath, const QString& ABase)
{
    // An empty name gives an empty result, even when a base is given.
    if (APath.isEmpty())
        return QString();
    QString path = APath;
    QString base = ABase;
    const QString marker = AppPathMarker();
    // A name starting with the marker is taken relative to the application directory, whatever
    // ABase says.
    if (StartsWithIgnoringCase(path, marker)) {
        path = ExcludeLeadingPathDelimiter(path.mid(marker.size()));
        base = ApplicationPath();
    } else if (base.isEmpty()) {
        base = ApplicationPath();
    }
    path = NormalizeDelimiters(path);
    // An absolute name ignores the base and is only normalized.
    if (path.startsWith(QLatin1Char('/')))
        return NormalizePath(path);
    // Only the marker was given, so the result is the base folder itself with a trailing
    // delimiter.
    if (path.isEmpty())
        return NormalizePath(IncludeTrailingPathDelimiter(NormalizeDelimiters(base)));
    // Example: base "/opt/app" and "../data/x.txt" join to "/opt/app/../data/x.txt", which
    // normalizes to "/opt/data/x.txt".
    return NormalizePath(IncludeTrailingPathDelimiter(NormalizeDelimiters(base)) + path);
}

QString QxDirectoryUtils::RelativeToAbsDir(const QString& APath, const QString& ABase)
{
    return IncludeTrailingPathDelimiter(RelativeToAbsFile(APath, ABase));
}

QString QxDirectoryUtils::AbsToRelativePath(const QString& AFullPath, const QString& ABase)
{
    if (AFullPath.isEmpty())
        return QString();
    // An empty base means the application directory, as in RelativeToAbsFile.
    const QString base = ABase.isEmpty() ? ApplicationPath() : NormalizeDelimiters(ABase);
    const QString full = NormalizeDelimiters(AFullPath);
    // For example, base "/opt/app/" and "/opt/data/x" give "../data/x".
    QString relative = QDir(base).relativeFilePath(full);
    // A trailing delimiter on the full path is kept on the relative one.
    if (full.endsWith(QLatin1Char('/')) && !relative.endsWith(QLatin1Char('/')))
        relative.append(QLatin1Char('/'));
    return relative;
}

QString QxDirectoryUtils::SpecialPathToFile(const TQxSpecialPath& ASpecialPath, const QString& AFileName)
{
    // An empty special path leaves the base empty, so the name resolves against the application
    // directory.
    const QString base = ASpecialPath.isEmpty() ? QString() : GetFolderPath(ASpecialPath);
    return RelativeToAbsFile(AFileName, base);
}

QString QxDirectoryUtils::SpecialPathToDir(const TQxSpecialPath& ASpecialPath,
                                           const QString& AContinuativePath)
{
    const QString base = ASpecialPath.isEmpty() ? QString() : GetFolderPath(ASpecialPath);
    return RelativeToAbsDir(AContinuativePath, base);
}

QString QxDirectoryUtils::GetVolumeLabel(const QString& AFullPath)
{
    if (AFullPath.isEmpty())
        return QString();
    // QStorageInfo finds the mounted volume that holds the path; no valid volume gives an empty
    // label.
    QStorageInfo storage(NormalizeDelimiters(AFullPath));
    if (!storage.isValid())
        return QString();
    // The label is capped at 261 characters.
    return storage.name().left(261);
}

QDateTime QxDirectoryUtils::LastChangeTime(const QString& APath)
{
    // The trailing delimiter is removed first so a folder name is checked as the folder itself.
    const QString path = RelativeToAbsFile(ExcludeTrailingPathDelimiter(APath));
    QFileInfo info(path);
    if (!info.exists())
        RaiseLastOSError(ENOENT);
    // The time is returned in local time.
    return info.lastModified().toLocalTime();
}

bool QxDirectoryUtils::IsLocalURL(QString& AURL)
{
    // A URL has a scheme of at least two characters ("C:" is a drive, not a scheme).
    const qsizetype colon = AURL.indexOf(QLatin1Char(':'));
    // The scheme must start with an ASCII letter, and a colon at index 1 ("C:\x") is not a scheme,
    // so that text is treated as a local name.
    bool isURL = colon >= 2 && AURL.at(0).isLetter() && AURL.at(0).unicode() < 0x80;
    for (qsizetype i = 1; isURL && i < colon; ++i) {
        const QChar c = AURL.at(i);
        // Every further scheme character must be an ASCII letter, digit, "+", "-" or ".".
        isURL = c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('+') ||
                                       c == QLatin1Char('-') || c == QLatin1Char('.'));
    }
    // Followed by "//", any well-formed scheme counts as a URL; "foo:bar" without it is kept as a
    // local name.
    if (isURL && !QStringView(AURL).mid(colon + 1).startsWith(u"//")) {
        // Without "//" only the schemes that are known to go without one make a URL.
        static const char* const kSchemes[] = {
            "file", "ftp",   "http",  "https",      "mailto",   "news",  "nntp", "snews", "telnet", "gopher",
            "wais", "about", "shell", "javascript", "vbscript", "local", "res",  "mk",    "data",   "tel"};
        const QStringView scheme = QStringView(AURL).left(colon);
        isURL = std::any_of(std::begin(kSchemes), std::end(kSchemes), [&](const char* AScheme) {
            return scheme.compare(QLatin1String(AScheme), Qt::CaseInsensitive) == 0;
        });
    }
    if (!isURL)
        return true;
    const QUrl url(AURL);
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return false;
    AURL = url.toLocalFile();
    return true;
}

QString QxDirectoryUtils::EnsureLocalURL(const QString& AURL)
{
    QString url = AURL;
    // Raises for URLs that are not local; a file URL comes back as its file name, and any other
    // text comes back unchanged.
    if (!IsLocalURL(url))
        RaiseFileSystemError(Format(SQxURLExternal(), AURL));
    return url;
}

// Folders and paths: the program folder, special folders named by text, and relative file
// names resolved against the program folder rather than the process's current folder.
//
// Paths use "/" as separator; names read from data may use "\" as well, both separate.
// "With delimiter" means ending in "/".
#pragma once

#include "UQxExceptions.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

QX_DECLARE_EXCEPTION(EQxFileSystemError, EQxException)

// Name of a special folder ("APPDATA", "LOCAL_APPDATA", "COMMON_DOCUMENTS", ...), stored
// as text in files and settings.
using TQxSpecialPath = QString;

class QxDirectoryUtils
{
public:
    QxDirectoryUtils() = delete;

    // Marker at the start of a relative name: resolve against the program folder,
    // whatever base the caller passes.
    static QString AppPathMarker() { return QStringLiteral("<APP_PATH>"); }

    // The folder of a special-folder number, with delimiter; empty text when the folder
    // has no place on this system.
    static QString GetFolderPath(int ACSIDL);
    // The folder of a special-folder name (case is ignored). An unknown name, or a folder
    // that has no place on this system, raises EQxFileSystemError.
    static QString GetFolderPath(const QString& AName);
    // Appends every special-folder name in table order.
    static void GetPathNames(QStringList& AStrings);
    // The special-folder number of a name (case ignored); -1 when unknown.
    static int SpecialPathValue(const QString& AName);

    // The folder of the program file, with delimiter.
    static QString ApplicationPath();
    // The parent folder, with delimiter: one trailing delimiter is removed, then
    // everything up to and including the last delimiter is kept.
    static QString GetParentDir(const QString& APath);
    // Creates the folder with all missing parents when it does not exist; returns APath.
    static QString ForcePath(const QString& APath);
    // ForcePath of the special folder AOrigin merged with the relative path APath.
    static QString CreatePath(const TQxSpecialPath& AOrigin, const QString& APath);
    static QString MergePathAndFile(const QString& APath, const QString& AFile);
    static QString MergePaths(const QString& APath1, const QString& APath2);
    static QString IncludeLeadingPathDelimiter(const QString& APath);
    static QString ExcludeLeadingPathDelimiter(const QString& APath);
    static QString IncludeTrailingPathDelimiter(const QString& APath);
    static QString ExcludeTrailingPathDelimiter(const QString& APath);

    // An absolute name for APath: a name beginning with the "<APP_PATH>" marker resolves
    // against the program folder; otherwise against ABase, or the program folder when
    // ABase is empty. An absolute APath stands for itself; "." and ".." are resolved.
    static QString RelativeToAbsFile(const QString& APath, const QString& ABase = QString());
    // RelativeToAbsFile with delimiter.
    static QString RelativeToAbsDir(const QString& APath, const QString& ABase = QString());
    // AFullPath seen from the folder ABase (the program folder when empty).
    static QString AbsToRelativePath(const QString& AFullPath, const QString& ABase = QString());
    // AFileName resolved against a special folder (the program folder for an empty name).
    static QString SpecialPathToFile(const TQxSpecialPath& ASpecialPath, const QString& AFileName);
    static QString SpecialPathToDir(const TQxSpecialPath& ASpecialPath, const QString& AContinuativePath);

    // The label of the volume holding AFullPath; empty text when it has none or cannot
    // be read.
    static QString GetVolumeLabel(const QString& AFullPath);
    // Last-write time (local) of a file or folder; a missing entry raises EOSError.
    static QDateTime LastChangeTime(const QString& APath);

    // True for a local path (left unchanged) and for a file URL (replaced by its local
    // path); false for any other URL. A URL is a scheme followed by ":" and "//", or one
    // of the well-known schemes that go without (mailto:, news:, ...); other text with a
    // colon ("ab:c.txt") is a relative file name.
    static bool IsLocalURL(QString& AURL);
    // The local path of AURL; any URL other than a file URL raises EQxFileSystemError.
    static QString EnsureLocalURL(const QString& AURL);

    // True when the character separates folders in a name ("/" or "\").
    static bool IsPathDelimiter(QChar AChar)
    {
        return AChar == QLatin1Char('/') || AChar == QLatin1Char('\\');
    }
    // The name with every "\" turned into "/".
    static QString NormalizeDelimiters(const QString& APath);
};

/*
 * Checks the path helpers of QxDirectoryUtils against fixed expectations. The areas covered are
 * resolving relative names against a base or the program folder, splitting and joining paths with
 * either delimiter, and turning absolute paths back into relative ones. It also covers mapping
 * special folder names and numbers to QStandardPaths locations, creating folder chains, reading
 * change times and volume labels, and recognising local URLs. Expectations built with App() depend
 * on where the test binary runs, so they are computed at run time. The only shared state is
 * XDG_CONFIG_HOME, which the CreatePath check changes and then restores.
 */
#include "UQxDirectoryUtils.h"
#include "TestSupport.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Program folder with exactly one trailing slash, the directory form the helpers return, so
// expectations can append relative parts directly.
QString App()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

} // namespace

TEST(QxDirectoryUtils, RelativeToAbsFileResolvesAgainstTheProgramFolder)
{
    struct Case
    {
        QString path;
        QString base;
        QString expected;
    };
    // The rows pin these rules. An empty path stays empty whatever the base. A <APP_PATH> prefix,
    // in any case, replaces the base. Backslashes become slashes, and an empty base means the
    // program folder. "." and ".." collapse, and ".." never climbs above "/". Absolute paths
    // ignore the base, and a trailing slash is kept. A relative base stays relative: "rel" plus
    // "../../x" cancels "rel" with the first "..", which leaves "../x".
    const Case cases[] = {
        {"", "/any/", ""},
        {"<APP_PATH>\\bin\\x.xml", "/other/", App() + "bin/x.xml"},
        {"<APP_PATH>/bin/x.xml", "", App() + "bin/x.xml"},
        {"<app_path>bin\\x.xml", "/other/base/", App() + "bin/x.xml"},
        {"<APP_PATH>", "/other/", App()},
        {"bin\\x.xml", "", App() + "bin/x.xml"},
        {"..\\a.txt", "/p/bin/", "/p/a.txt"},
        {"../a.txt", "/p/bin", "/p/a.txt"},
        {"./sub/./b/../c.txt", "/p/", "/p/sub/c.txt"},
        {"/abs/file.txt", "/d/base/", "/abs/file.txt"},
        {"\\abs\\file.txt", "/d/base/", "/abs/file.txt"},
        {"../../../../x", "/p/", "/x"},
        {"dir/", "/p/", "/p/dir/"},
        {"x", "relative/base", "relative/base/x"},
        {"../../x", "rel", "../x"},
    };
    // Streams the input path so a failing row can be identified in the output.
    for (const Case& c : cases)
        EXPECT_EQ(QxDirectoryUtils::RelativeToAbsFile(c.path, c.base), c.expected) << c.path.toStdString();
}

TEST(QxDirectoryUtils, DirectoryFormsAndDelimiters)
{
    // Directory forms always end in a delimiter, so an empty name yields "/", unlike
    // RelativeToAbsFile, which returns empty text for empty input.
    EXPECT_EQ(QxDirectoryUtils::RelativeToAbsDir(""), "/");
    EXPECT_EQ(QxDirectoryUtils::RelativeToAbsDir("data", "/p"), "/p/data/");
    EXPECT_EQ(QxDirectoryUtils::RelativeToAbsDir("data/", "/p"), "/p/data/");
    EXPECT_EQ(QxDirectoryUtils::ApplicationPath(), App());

    // Either trailing form gives the same parent, and the input's delimiter style is kept. A bare
    // name with no delimiter has no parent and yields empty text.
    EXPECT_EQ(QxDirectoryUtils::GetParentDir("/a/b/"), "/a/");
    EXPECT_EQ(QxDirectoryUtils::GetParentDir("/a/b"), "/a/");
    EXPECT_EQ(QxDirectoryUtils::GetParentDir("c:\\a\\b\\"), "c:\\a\\");
    EXPECT_EQ(QxDirectoryUtils::GetParentDir("name"), "");

    // A delimiter is added only when neither '/' nor '\' already leads. Exclude removes exactly
    // one, so "//a" keeps one slash.
    EXPECT_EQ(QxDirectoryUtils::IncludeLeadingPathDelimiter("a"), "/a");
    EXPECT_EQ(QxDirectoryUtils::IncludeLeadingPathDelimiter("/a"), "/a");
    EXPECT_EQ(QxDirectoryUtils::IncludeLeadingPathDelimiter("\\a"), "\\a");
    EXPECT_EQ(QxDirectoryUtils::ExcludeLeadingPathDelimiter("\\a"), "a");
    EXPECT_EQ(QxDirectoryUtils::ExcludeLeadingPathDelimiter("//a"), "/a");
    EXPECT_EQ(QxDirectoryUtils::ExcludeLeadingPathDelimiter(""), "");

    // A leading delimiter of the file does not make it absolute when merging.
    EXPECT_EQ(QxDirectoryUtils::MergePathAndFile("/p/docs", "\\sub\\f.txt"), "/p/docs/sub/f.txt");
    // The merged result is in directory form with a trailing slash, and the leading slash of the
    // second part is absorbed rather than doubled.
    EXPECT_EQ(QxDirectoryUtils::MergePaths("/p/docs/", "/sub"), "/p/docs/sub/");
}

TEST(QxDirectoryUtils, AbsToRelativePath)
{
    // The base may come with or without its trailing delimiter, and output always uses '/'. Paths
    // outside the base climb with "..". For the round trip, "/q/r/s.txt" against "/q/t/u/" gives
    // "../../r/s.txt", and resolving that against the same base returns "/q/r/s.txt".
    EXPECT_EQ(QxDirectoryUtils::AbsToRelativePath("", "/p/"), "");
    EXPECT_EQ(QxDirectoryUtils::AbsToRelativePath("/p/bin/devices/x.dsx", "/p/bin/"), "devices/x.dsx");
    EXPECT_EQ(QxDirectoryUtils::AbsToRelativePath("\\p\\bin\\devices\\x.dsx", "\\p\\bin"), "devices/x.dsx");
    EXPECT_EQ(QxDirectoryUtils::AbsToRelativePath("/p/other/x", "/p/bin/"), "../other/x");
    // Without a base, the program folder is used.
    EXPECT_EQ(QxDirectoryUtils::AbsToRelativePath(App() + "x.dsx"), "x.dsx");
    // Round trip through the resolver.
    EXPECT_EQ(QxDirectoryUtils::RelativeToAbsFile(
                  QxDirectoryUtils::AbsToRelativePath("/q/r/s.txt", "/q/t/u/"), "/q/t/u/"),
              "/q/r/s.txt");
}

TEST(QxDirectoryUtils, SpecialFolderNames)
{
    QStringList names;
    QxDirectoryUtils::GetPathNames(names);
    // The name count and positions are pinned. A removeDuplicates result of 0 proves that every
    // name is unique.
    ASSERT_EQ(names.size(), 57);
    EXPECT_EQ(names.first(), "DESKTOP");
    EXPECT_EQ(names.at(12), "MYDOCUMENTS");
    EXPECT_EQ(names.last(), "COMPUTERSNEARME");
    EXPECT_EQ(names.removeDuplicates(), 0);
    // Lookup ignores case, and aliases share one value. A name with a prefix is unknown and yields
    // -1.
    EXPECT_EQ(QxDirectoryUtils::SpecialPathValue("mydocuments"), 5);
    EXPECT_EQ(QxDirectoryUtils::SpecialPathValue("PERSONAL"), 5);
    EXPECT_EQ(QxDirectoryUtils::SpecialPathValue("Common_Documents"), 46);
    EXPECT_EQ(QxDirectoryUtils::SpecialPathValue("COMPUTERSNEARME"), 61);
    EXPECT_EQ(QxDirectoryUtils::SpecialPathValue("CSIDL_APPDATA"), -1);
}

TEST(QxDirectoryUtils, SpecialFoldersMapToTheDesktopFolders)
{
    // Expected folder: the writable location plus '/', the trailing form GetFolderPath returns.
    auto dir = [](QStandardPaths::StandardLocation ALocation) {
        return QStandardPaths::writableLocation(ALocation) + QLatin1Char('/');
    };
    struct Case
    {
        const char* name;
        QString expected;
    };
    // Names match in any case, and several names lead to the same location, for example PERSONAL,
    // MyDocuments and COMMON_DOCUMENTS all lead to the documents folder.
    const Case cases[] = {
        {"APPDATA", dir(QStandardPaths::GenericConfigLocation)},
        {"appdata", dir(QStandardPaths::GenericConfigLocation)},
        {"LOCAL_APPDATA", dir(QStandardPaths::GenericDataLocation)},
        {"COMMON_DOCUMENTS", dir(QStandardPaths::DocumentsLocation)},
        {"PERSONAL", dir(QStandardPaths::DocumentsLocation)},
        {"MyDocuments", dir(QStandardPaths::DocumentsLocation)},
        {"PROFILE", dir(QStandardPaths::HomeLocation)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxDirectoryUtils::GetFolderPath(QString::fromLatin1(c.name)), c.expected) << c.name;
    // The numeric overload with 26 reaches the same folder as the name APPDATA.
    EXPECT_EQ(QxDirectoryUtils::GetFolderPath(26), dir(QStandardPaths::GenericConfigLocation));

    // An unknown name throws EQxFileSystemError with a German message that quotes the name.
    EXPECT_QX_THROW_MSG(QxDirectoryUtils::GetFolderPath(QStringLiteral("CSIDL_APPDATA")), EQxFileSystemError,
                        "Das Element mit dem Namen \"CSIDL_APPDATA\" wurde nicht gefunden.");
    // A folder without a place here is an error by name, and empty text by number; it
    // never silently becomes the program folder.
    EXPECT_EQ(QxDirectoryUtils::GetFolderPath(36), "");
    // A known name with no location on this system throws a different message. SpecialPathToFile
    // passes the same error on.
    EXPECT_QX_THROW_MSG(QxDirectoryUtils::GetFolderPath(QStringLiteral("WINDOWS")), EQxFileSystemError,
                        "Der Sonderordner \"WINDOWS\" ist auf diesem System nicht verfügbar.");
    EXPECT_QX_THROW_MSG(QxDirectoryUtils::SpecialPathToFile("SYSTEM", "x.txt"), EQxFileSystemError,
                        "Der Sonderordner \"SYSTEM\" ist auf diesem System nicht verfügbar.");
    try {
        QxDirectoryUtils::GetFolderPath(QStringLiteral("nope"));
    } catch (const EQxFileSystemError& e) {
        // The exception names the utility as its origin.
        EXPECT_EQ(e.Origin(), "QxDirectoryUtils");
    }

    // The folder and file are joined with backslashes converted. An empty special name means the
    // program folder.
    EXPECT_EQ(QxDirectoryUtils::SpecialPathToFile("APPDATA", "Tamsel\\x.json"),
              dir(QStandardPaths::GenericConfigLocation) + "Tamsel/x.json");
    EXPECT_EQ(QxDirectoryUtils::SpecialPathToFile("", "x.json"), App() + "x.json");
    // The directory variant adds the trailing delimiter. With both parts empty it yields "/", like
    // RelativeToAbsDir("").
    EXPECT_EQ(QxDirectoryUtils::SpecialPathToDir("LOCAL_APPDATA", "a\\b"),
              dir(QStandardPaths::GenericDataLocation) + "a/b/");
    EXPECT_EQ(QxDirectoryUtils::SpecialPathToDir("", ""), "/");
}

TEST(QxDirectoryUtils, ForcePathAndCreatePath)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString deep = temp.path() + "/a/b/c/";
    // ForcePath creates every missing level and returns the path. A second call on an existing
    // chain returns it unchanged.
    EXPECT_EQ(QxDirectoryUtils::ForcePath(deep), deep);
    EXPECT_TRUE(QDir(deep).exists());
    EXPECT_EQ(QxDirectoryUtils::ForcePath(deep), deep); // existing: unchanged

    // A file in the way cannot become a folder.
    QFile blocker(temp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = temp.path() + "/file/sub";
    // A regular file where a folder is needed makes creation fail, with a message naming the full
    // requested path.
    EXPECT_QX_THROW_MSG(QxDirectoryUtils::ForcePath(blocked), EQxFileSystemError,
                        "Das Verzeichnis \"" + blocked + "\" konnte nicht erstellt werden.");

    // CreatePath on a special folder that tests redirect to a temporary home.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // CreatePath picks up the changed variable at call time. The old value is restored before the
    // assertions so later tests see the original environment; a null value means it was unset, so
    // it is unset again rather than set empty.
    qputenv("XDG_CONFIG_HOME", (temp.path() + "/config").toUtf8());
    const QString created = QxDirectoryUtils::CreatePath("APPDATA", "Tamsel\\Ostrana\\");
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(created, temp.path() + "/config/Tamsel/Ostrana/");
    EXPECT_TRUE(QDir(created).exists());
}

TEST(QxDirectoryUtils, LastChangeTimeAndVolumeLabel)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The file is created first and then reopened, because setFileTime needs an open device. The
    // stamp has whole-second precision, so it compares exactly.
    QFile file(temp.path() + "/f.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QDateTime stamp(QDate(2021, 6, 15), QTime(12, 30, 5));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(QxDirectoryUtils::LastChangeTime(file.fileName()), stamp);
    // Folders too, with or without the trailing delimiter.
    EXPECT_TRUE(QxDirectoryUtils::LastChangeTime(temp.path() + "/").isValid());
    // A missing path throws EOSError instead of returning an invalid time.
    EXPECT_THROW(QxDirectoryUtils::LastChangeTime(temp.path() + "/missing"), EOSError);

    // An empty path yields an empty label. For a real path, only the absence of an exception is
    // checked.
    EXPECT_EQ(QxDirectoryUtils::GetVolumeLabel(""), "");
    (void)QxDirectoryUtils::GetVolumeLabel(temp.path()); // whatever the volume is called
}

TEST(QxDirectoryUtils, LocalURLs)
{
    struct Case
    {
        QString url;
        bool local;
        QString after;
    };
    // IsLocalURL rewrites its argument in place. file: URLs, whose scheme matches in any case,
    // become local paths with percent escapes decoded, so %20 becomes a space. Other schemes
    // return false and leave the text unchanged, and plain, drive and relative paths count as
    // local.
    const Case cases[] = {
        {"/home/u/x.txt", true, "/home/u/x.txt"},
        {"C:\\data\\x.txt", true, "C:\\data\\x.txt"},
        {"relative/x.txt", true, "relative/x.txt"},
        {"file:///home/u/a%20b.txt", true, "/home/u/a b.txt"},
        {"FILE:///tmp/x", true, "/tmp/x"},
        {"https://example.invalid/x", false, "https://example.invalid/x"},
        {"mailto:a@b.invalid", false, "mailto:a@b.invalid"},
        {"custom+x://host/p", false, "custom+x://host/p"},
        // A colon after a name that is no scheme belongs to a relative file name.
        {"ab:c.txt", true, "ab:c.txt"},
        {"data/ab:c.txt", true, "data/ab:c.txt"},
    };
    for (const Case& c : cases) {
        QString url = c.url;
        EXPECT_EQ(QxDirectoryUtils::IsLocalURL(url), c.local) << c.url.toStdString();
        EXPECT_EQ(url, c.after) << c.url.toStdString();
    }
    // EnsureLocalURL returns the converted path, or throws with a German message quoting the
    // address.
    EXPECT_EQ(QxDirectoryUtils::EnsureLocalURL("file:///tmp/y"), "/tmp/y");
    EXPECT_QX_THROW_MSG(QxDirectoryUtils::EnsureLocalURL("http://x.invalid/"), EQxFileSystemError,
                        "Die URL \"http://x.invalid/\" verweist auf externe Inhalte und kann deswegen nicht "
                        "verarbeitet werden.");
}

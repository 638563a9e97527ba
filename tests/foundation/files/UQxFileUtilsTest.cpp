/*
 * Exercises QxFileUtils, TQxFileFinder and TQxReplacingFile on real files in temporary folders.
 * The areas are extension matching and name completion, copy, move and delete with errno-based
 * errors, and starting programs with or without waiting. They also cover opening only web and mail
 * addresses through QDesktopServices, access and lock checks, icons, per-user file type
 * registration, folder searches, replace-on-complete saves, and the German texts of error causes.
 * Tests that touch per-user folders point the XDG variables at the temporary folder through
 * TXdgHome, which restores them when it goes out of scope. POSIX calls such as chmod, flock,
 * mkfifo, open and geteuid set up states that Qt alone does not create.
 */
#include "UQxFileUtils.h"
#include "TestSupport.h"
#include "UQxJSON.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An ASSERT failure here returns only from this helper, not from the calling test. The content
// reaches disk when the QFile closes at scope end.
void WriteFile(const QString& AName, const QByteArray& AContent)
{
    QFile file(AName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << AName.toStdString();
    file.write(AContent);
}

// Returns a marker instead of empty bytes, so a missing file never compares equal to an expected
// empty content.
QByteArray ReadFile(const QString& AName)
{
    QFile file(AName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Points the per-user data and configuration folders at a temporary folder.
class TXdgHome
{
public:
    // Captures the previous values before overwriting them, so the destructor can put them back
    // even when the test fails early.
    explicit TXdgHome(const QString& ARoot)
        : FData(qgetenv("XDG_DATA_HOME")), FConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_DATA_HOME", (ARoot + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (ARoot + "/config").toUtf8());
    }
    ~TXdgHome()
    {
        Restore("XDG_DATA_HOME", FData);
        Restore("XDG_CONFIG_HOME", FConfig);
    }

private:
    // A null value means the variable was unset before, so it is unset again rather than left set
    // to empty text.
    static void Restore(const char* AName, const QByteArray& AValue)
    {
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }
    QByteArray FData, FConfig;
};

} // namespace

// Receives the addresses the desktop would open.
class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Addresses in the order they were handed over. Open must be a slot because setUrlHandler
    // invokes it by name.
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& AURL) { Urls.append(AURL); }
};

TEST(QxFileUtils, ExtractExt)
{
    struct Case
    {
        const char* name;
        bool period;
        const char* expected;
    };
    // Only the last path component counts, so a delimiter after the dot means there is no
    // extension. The flag decides whether the period is included: "name." gives "." with it and ""
    // without. A leading-dot name such as ".hidden" yields "hidden".
    const Case cases[] = {
        {"a.b\\c", true, ""},
        {"a.b/c", false, ""},
        {"x.tar.bz2", false, "bz2"},
        {"x.tar.bz2", true, ".bz2"},
        {"name.", true, "."},
        {"name.", false, ""},
        {"c:x", true, ""},
        {"/p/.hidden", false, "hidden"},
        {"", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxFileUtils::ExtractExt(c.name, c.period), c.expected) << c.name;
}

TEST(QxFileUtils, ExtensionPatterns)
{
    // Patterns are separated by ';' with optional spaces and match case-insensitively, non-ASCII
    // letters included; '?' stands for one character. The whole name must match, so "a.dcxx"
    // fails.
    EXPECT_TRUE(QxFileUtils::HasExt("Config.DCX", "*.dcx; *.dcx.bz2"));
    EXPECT_TRUE(QxFileUtils::HasExt("a.dcx.bz2", "*.dcx;*.dcx.bz2"));
    EXPECT_FALSE(QxFileUtils::HasExt("a.dcxx", "*.dcx;*.dcx.bz2"));
    EXPECT_TRUE(QxFileUtils::HasExt("data1.bin", "data?.bin"));
    EXPECT_TRUE(QxFileUtils::HasExt(QString::fromUtf8("ÄRGER.TXT"), QString::fromUtf8("ärger.*")));

    // The first pattern's extension is appended only when the name matches none of the patterns.
    // Spaces around the pattern are trimmed.
    EXPECT_EQ(QxFileUtils::AutoCompleteName("config", "*.dcx;*.dcx.bz2"), "config.dcx");
    EXPECT_EQ(QxFileUtils::AutoCompleteName("config.DCX", "*.dcx;*.dcx.bz2"), "config.DCX");
    EXPECT_EQ(QxFileUtils::AutoCompleteName("config", " *.json "), "config.json");

    struct Case
    {
        int index;
        const char* expected;
    };
    // The filter alternates description and pattern, and the index is 1-based. Index 2 selects
    // "*.dcx.bz2", giving "x.dcx.bz2", while 0, -1 and 3 fall outside and leave the name as it is.
    const QString filter = "A|*.dcx|B|*.dcx.bz2";
    for (const Case& c : {Case{1, "x.dcx"}, Case{2, "x.dcx.bz2"}, Case{3, "x"}, Case{0, "x"}, Case{-1, "x"}})
        EXPECT_EQ(QxFileUtils::CompleteSaveDialogName(filter, c.index, "x"), c.expected) << c.index;
    // With spaces around '|' and several patterns in one entry, the first pattern supplies the
    // extension.
    EXPECT_EQ(QxFileUtils::CompleteSaveDialogName("Alle | *.a; *.b", 1, "y"), "y.a");
}

TEST(QxFileUtils, CopyMoveDelete)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString a = temp.path() + "/a.txt", b = temp.path() + "/b.txt", c = temp.path() + "/c.txt";
    WriteFile(a, "alpha");
    WriteFile(b, "beta");
    ::chmod(QFile::encodeName(a).constData(), 0640);

    // The mode 0640 set on a differs from the default, so the permission check after the copy
    // shows that Copy carries permissions over.
    EXPECT_TRUE(QxFileUtils::Exists(a));
    EXPECT_FALSE(QxFileUtils::Exists(c));
    // Only regular files exist as files; a link counts as what it points to.
    EXPECT_FALSE(QxFileUtils::Exists(temp.path()));
    ASSERT_TRUE(QFile::link(a, temp.path() + "/link"));
    ASSERT_TRUE(QFile::link(temp.path(), temp.path() + "/folderlink"));
    EXPECT_TRUE(QxFileUtils::Exists(temp.path() + "/link"));
    EXPECT_FALSE(QxFileUtils::Exists(temp.path() + "/folderlink"));
    QFile::remove(temp.path() + "/link");
    QFile::remove(temp.path() + "/folderlink");

    // Copy onto an existing file: refused without override, replaced with it.
    try {
        // Without override, the copy fails with EEXIST and the target keeps its content.
        QxFileUtils::Copy(a, b, false);
        ADD_FAILURE() << "copy over an existing file";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), EEXIST);
    }
    EXPECT_EQ(ReadFile(b), "beta");
    QxFileUtils::Copy(a, b, true);
    EXPECT_EQ(ReadFile(b), "alpha");
    EXPECT_EQ(QFileInfo(b).permissions(), QFileInfo(a).permissions());
    EXPECT_THROW(QxFileUtils::Copy(temp.path() + "/missing", c, true), EOSError);
    // Only a.txt and b.txt remain, so neither the successful copies nor the one from a missing
    // source leave a hidden temporary file behind.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left

    // Move over an existing file replaces it; without override it fails and both stay.
    WriteFile(c, "gamma");
    // Move without override fails, and both source and target keep their content.
    EXPECT_THROW(QxFileUtils::Move(c, a, false), EOSError);
    EXPECT_EQ(ReadFile(a), "alpha");
    EXPECT_EQ(ReadFile(c), "gamma");
    QxFileUtils::Move(c, a, true);
    EXPECT_EQ(ReadFile(a), "gamma");
    EXPECT_FALSE(QFile::exists(c));
    try {
        // Moving a missing source reports ENOENT and leaves the existing target untouched.
        QxFileUtils::Move(c, a, true);
        ADD_FAILURE() << "move of a missing file";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    EXPECT_EQ(ReadFile(a), "gamma");

    QxFileUtils::Delete(b);
    EXPECT_FALSE(QFile::exists(b));
    // Deleting a file that is already gone throws rather than succeeding silently.
    EXPECT_THROW(QxFileUtils::Delete(b), EOSError);
}

TEST(QxFileUtils, ExecuteRunsProgramsWithoutAShell)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString script = temp.path() + "/tool.sh";
    const QString out = temp.path() + "/out.txt";
    // The script writes its working folder and its second and third arguments, then exits with 7,
    // so the test can check both the argument passing and the returned exit code.
    WriteFile(script, "#!/bin/sh\npwd > \"$1\"\nprintf '%s|' \"$2\" \"$3\" >> \"$1\"\nexit 7\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);

    // Arguments arrive as given; nothing is interpreted by a shell. The working folder is
    // the program's folder.
    const int code = QxFileUtils::ExecuteDirectWait(script, {out, "a b; echo x", "$HOME"}, false, false);
    EXPECT_EQ(code, 7);
    // pwd reports the resolved folder, hence the canonicalPath. The text with ';' and "$HOME"
    // arrives literally, which shows that no shell expanded it.
    EXPECT_EQ(ReadFile(out), (QDir(temp.path()).canonicalPath() + "\na b; echo x|$HOME|").toUtf8());

    // Programs on the search path, exit codes, relative names.
    EXPECT_EQ(QxFileUtils::ExecuteDirectWait("sh", {"-c", "exit 3"}, true, true), 3);
    EXPECT_THROW(QxFileUtils::ExecuteWait("no-such-program-here", {}, true, false), EOSError);

    // Administrator rights in a process that has them already: started directly.
    if (::geteuid() == 0) {
        EXPECT_EQ(QxFileUtils::Execute("sh", {"-c", "exit 4"}, eoAsAdmin | eoWait), 4);
    }

    // Without waiting: the process id.
    EXPECT_GT(QxFileUtils::ExecuteDirect("true", {}, false), 0);

    // A program still running when the application terminates is reported as such. The
    // program runs until the test lets it end, however long the termination takes to come.
    const QString running = temp.path() + "/running";
    // The started shell loops for as long as this file exists, so it cannot end before the
    // termination flag is raised.
    WriteFile(running, "");
    // The flag is raised 30 ms in, while ExecuteDirectWait is waiting, which makes it throw
    // EQxFileError naming the resolved path of sh.
    QTimer::singleShot(30, [] { QxFileUtils::SetApplicationTerminated(true); });
    // With waiting as the timer's context, the fallback removal can fire only while this test is
    // still running.
    QObject waiting; // should the report never come, the program ends after a minute
    QTimer::singleShot(60000, &waiting, [running] { QFile::remove(running); });
    EXPECT_QX_THROW_MSG(
        QxFileUtils::ExecuteDirectWait("sh", {"-c", "while [ -e \"$0\" ]; do sleep 0.05; done", running},
                                       true, true),
        EQxFileError, "Das Programm \"" + QStandardPaths::findExecutable("sh") + "\" wird noch ausgeführt.");
    // The flag was set through a static setter, so it is cleared here to keep later waits in this
    // process from being reported as interrupted.
    QxFileUtils::SetApplicationTerminated(false);
    QFile::remove(running);
}

TEST(QxFileUtils, OnlyWebAndMailAddressesOpen)
{
    TUrlCatcher catcher;
    // Handlers are registered for refused schemes as well, so a refused address that got through
    // would show up in the catcher.
    for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "javascript"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "Open");

    QxFileUtils::ExecuteURL("https://example.invalid/a?b=c");
    QxFileUtils::ExecuteURL("mailto:someone@example.invalid");
    QxFileUtils::Execute("http://example.invalid/", {});
    // The refused addresses are file, ftp and javascript addresses and plain paths. Each must
    // throw and must never reach a handler.
    for (const char* refused : {"file:///etc/passwd", "ftp://example.invalid/", "javascript:alert(1)",
                                "/etc/passwd", "relative/name"}) {
        EXPECT_QX_THROW_MSG(
            QxFileUtils::ExecuteURL(refused), EQxFileError,
            QString("Die Adresse \"%1\" wird nicht geöffnet: nur http-, https- und mailto-Adressen "
                    "sind erlaubt.")
                .arg(refused));
    }
    // Addresses with characters that are not shown: what opened would not be what the user
    // reads. The message names the address with those characters written out, and no
    // direction control of the address turns the message around.
    const struct
    {
        const char* Address;
        const char* Named;
    } invisible[] = {
        {"https://www.hersteller.exa\u200Bmple/", "https://www.hersteller.exa<U+200B>mple/"},
        {"https://hersteller\u00AD.example/", "https://hersteller<U+00AD>.example/"},
        {"https://\u202Eelpmaxe.live/", "https://<U+202E>elpmaxe.live/"},
        {"https://example.invalid/\u2066a\u2069", "https://example.invalid/<U+2066>a<U+2069>"},
        {"mailto:service@hersteller.example\u2060", "mailto:service@hersteller.example<U+2060>"},
        {"https://hersteller.example/\U000E0041", "https://hersteller.example/<U+E0041>"},
        {"javascript:alert(1)\u200B", "javascript:alert(1)<U+200B>"},
    };
    // Each character that is not shown is written out as <U+hex> in the message, including a code
    // point above the basic plane (<U+E0041>). Bidirectional controls such as U+202E and U+2066
    // therefore cannot reorder the quoted text.
    for (const auto& c : invisible) {
        EXPECT_QX_THROW_MSG(QxFileUtils::ExecuteURL(QString::fromUtf8(c.Address)), EQxFileError,
                            QString("Die Adresse \"%1\" wird nicht geöffnet: sie enthält Zeichen, die nicht "
                                    "angezeigt werden.")
                                .arg(QString::fromUtf8(c.Named)));
    }
    // Addresses as they are written in many languages open.
    for (const char* normal : {"https://bücher.example/Übersicht?ä=ö#Teil", "mailto:jürgen@müller.de",
                               "https://例え.テスト/パス", "https://مثال.إختبار/", "https://[::1]:8080/x"})
        QxFileUtils::ExecuteURL(QString::fromUtf8(normal));
    // Execute applies the same scheme rule as ExecuteURL.
    EXPECT_THROW(QxFileUtils::Execute("ftp://example.invalid/", {}), EQxFileError);
    // Handlers are removed before the assertions, so none outlives the catcher object.
    for (const char* scheme : {"http", "https", "mailto", "file", "ftp", "javascript"})
        QDesktopServices::unsetUrlHandler(scheme);

    // Eight addresses are expected: three accepted at the start and five in the other languages.
    // Index 3 is the first of those five, which shows that non-ASCII addresses pass through
    // unchanged.
    ASSERT_EQ(catcher.Urls.size(), 8);
    EXPECT_EQ(catcher.Urls[0], QUrl("https://example.invalid/a?b=c"));
    EXPECT_EQ(catcher.Urls[2], QUrl("http://example.invalid/"));
    EXPECT_EQ(catcher.Urls[3], QUrl("https://bücher.example/Übersicht?ä=ö#Teil"));
}

TEST(QxFileUtils, AccessAndUse)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString file = temp.path() + "/f.bin";
    WriteFile(file, "x");
    // Both a writable file and a writable folder count as fully accessible; a missing path does
    // not.
    EXPECT_TRUE(QxFileUtils::IsFullAccessGranted(file));
    EXPECT_TRUE(QxFileUtils::IsFullAccessGranted(temp.path()));
    EXPECT_FALSE(QxFileUtils::IsFullAccessGranted(temp.path() + "/missing"));
    // Skipped as root, because root is not stopped by permission bits.
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(file).constData(), 0444);
        EXPECT_FALSE(QxFileUtils::IsFullAccessGranted(file));
        ::chmod(QFile::encodeName(file).constData(), 0644);
    }

    // A missing file is not in use. An exclusive flock held through a separate descriptor is
    // detected, and closing that descriptor releases it.
    EXPECT_FALSE(QxFileUtils::IsInUse(temp.path() + "/missing"));
    EXPECT_FALSE(QxFileUtils::IsInUse(file));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(QxFileUtils::IsInUse(file));
    ::close(fd);
    EXPECT_FALSE(QxFileUtils::IsInUse(file));
}

TEST(QxFileUtils, IconFromIconFile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString name = temp.path() + "/app.ico";
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    QImageWriter writer(name, "ico");
    // Icon writing depends on an optional image plugin, so the test is skipped rather than failed
    // without one.
    if (!writer.canWrite())
        GTEST_SKIP() << "no icon writer";
    ASSERT_TRUE(writer.write(image));
    const QIcon icon = QxFileUtils::GetFileIcon(name, true, 0);
    ASSERT_FALSE(icon.isNull());
    // The 32-pixel red icon is scaled to 16 pixels, and its centre pixel must stay pure red.
    const QImage small = icon.pixmap(16, 16).toImage();
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(QColor(small.pixel(8, 8)), QColor(255, 0, 0));
}

TEST(QxFileUtils, RegisterTypeForTheUser)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TXdgHome home(temp.path());
    const QString data = temp.path() + "/data";

    // The existing mimeapps.list has an entry and a second section. Registration adds its line at
    // the end of [Default Applications] and keeps everything else; unregistering removes exactly
    // that line.
    QDir().mkpath(temp.path() + "/config");
    WriteFile(temp.path() + "/config/mimeapps.list",
              "[Default Applications]\ntext/plain=editor.desktop\n\n[Other]\nk=v\n");

    // The extension is registered with its dot and looked up in another case. Exec quotes the path
    // because it contains a space. The description is XML-escaped, so '&' becomes "&amp;".
    QxFileUtils::RegisterType(".dcx", "/opt/Ost rana/bin/ostrana", "Gerätekonfiguration & mehr",
                              "/opt/icon.png", 0);
    EXPECT_EQ(QxFileUtils::RegisteredMimeType(".DCX"), "application/x-ostrana-dcx");
    const QByteArray mime = ReadFile(data + "/mime/packages/ostrana-dcx.xml");
    EXPECT_TRUE(mime.contains("<mime-type type=\"application/x-ostrana-dcx\">")) << mime.data();
    EXPECT_TRUE(mime.contains("<comment>Gerätekonfiguration &amp; mehr</comment>")) << mime.data();
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.dcx\"/>")) << mime.data();
    const QByteArray entry = ReadFile(data + "/applications/ostrana-dcx.desktop");
    EXPECT_TRUE(entry.contains("Exec=\"/opt/Ost rana/bin/ostrana\" %f\n")) << entry.data();
    EXPECT_TRUE(entry.contains("MimeType=application/x-ostrana-dcx;\n")) << entry.data();
    EXPECT_TRUE(entry.contains("Icon=/opt/icon.png\n")) << entry.data();
    EXPECT_EQ(
        ReadFile(temp.path() + "/config/mimeapps.list"),
        "[Default Applications]\ntext/plain=editor.desktop\napplication/x-ostrana-dcx=ostrana-dcx.desktop\n\n"
        "[Other]\nk=v\n");

    // The extension is accepted without its dot, and both generated files are removed.
    QxFileUtils::UnregisterType("dcx");
    EXPECT_FALSE(QFile::exists(data + "/mime/packages/ostrana-dcx.xml"));
    EXPECT_FALSE(QFile::exists(data + "/applications/ostrana-dcx.desktop"));
    EXPECT_EQ(ReadFile(temp.path() + "/config/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n\n[Other]\nk=v\n");

    // Names that could leave the folders are refused.
    EXPECT_QX_THROW_MSG(QxFileUtils::RegisterType("../x", "/bin/true", "d", "", 0), EQxFileError,
                        "\"../x\" ist keine gültige Dateiendung.");
    // Names with path parts are refused with EQxFileError, both when registering and when
    // unregistering.
    EXPECT_THROW(QxFileUtils::UnregisterType(".a/b"), EQxFileError);
}

// ---------------------------------------------------------------------------------------
// File finder

TEST(TQxFileFinder, MatchesFilesOnly)
{
    // The entries mix matching and non-matching kinds. Only regular files and links to files are
    // reported. Matching ignores case, and a hidden name appears only with foHidden. The folder,
    // the FIFO and the broken link never appear.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString dir = temp.path();
    WriteFile(dir + "/a.DSX", "12345");
    WriteFile(dir + "/b.dsx.bz2", "1");
    WriteFile(dir + "/.hidden.dsx", "1");
    WriteFile(dir + "/c.txt", "1");
    WriteFile(dir + "/readonly.dsx", "1");
    ::chmod(QFile::encodeName(dir + "/readonly.dsx").constData(), 0444);
    QDir(dir).mkdir("sub.dsx");
    ::mkfifo(QFile::encodeName(dir + "/pipe.dsx").constData(), 0600);
    QFile::link(dir + "/a.DSX", dir + "/link.dsx");
    QFile::link(dir + "/nowhere", dir + "/broken.dsx");

    // The reading protocol is construct, test Eof, read, Next. Running off the end leaves
    // ErrorNoMoreFiles and does not count as an exception.
    auto names = [&](TQxFileFinderOptions AOptions) {
        std::set<QString> found;
        TQxFileFinder finder(dir, "*.dsx*", AOptions);
        while (!finder.Eof()) {
            found.insert(finder.FileName());
            EXPECT_EQ(finder.FileFullName(), dir + "/" + finder.FileName());
            finder.Next();
        }
        EXPECT_EQ(finder.LastResult(), TQxFileFinder::ErrorNoMoreFiles);
        EXPECT_FALSE(finder.ExceptionOccurred());
        return found;
    };
    EXPECT_EQ(names({}), (std::set<QString>{"a.DSX", "b.dsx.bz2", "readonly.dsx", "link.dsx"}));
    EXPECT_EQ(names(foHidden | foReadOnly),
              (std::set<QString>{"a.DSX", "b.dsx.bz2", "readonly.dsx", "link.dsx", ".hidden.dsx"}));

    // A single-name search matches case-insensitively and reports the name as it is on disk. Next
    // at the end keeps Eof true.
    TQxFileFinder one(dir, "A.dsx");
    ASSERT_FALSE(one.Eof());
    EXPECT_EQ(one.FileName(), "a.DSX");
    EXPECT_EQ(one.FileSize(), 5);
    EXPECT_EQ(one.FileTime(), QFileInfo(dir + "/a.DSX").lastModified());
    one.Next();
    EXPECT_TRUE(one.Eof());
    one.Next(); // stays at the end
    EXPECT_TRUE(one.Eof());

    // A trailing delimiter on the folder is accepted. Five entries match: a.DSX, b.dsx.bz2, c.txt,
    // readonly.dsx and link.dsx. The hidden file, the folder, the FIFO and the broken link are
    // left out.
    TQxFileFinder all(dir + "/", "*.*");
    int count = 0;
    for (; !all.Eof(); all.Next())
        ++count;
    EXPECT_EQ(count, 5);
}

// Size and time are those the search found, not read again when asked later.
TEST(TQxFileFinder, KeepsSizeAndTimeAsFound)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString name = temp.path() + "/a.dsx";
    WriteFile(name, "12345");
    const QDateTime found = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(found, QFileDevice::FileModificationTime));
    }
    TQxFileFinder finder(temp.path(), "*.dsx");
    ASSERT_FALSE(finder.Eof());
    // The file grows after the search, yet the finder still reports the earlier size and time. The
    // time is compared in whole seconds.
    WriteFile(name, "a longer content");
    EXPECT_EQ(finder.FileSize(), 5);
    EXPECT_EQ(finder.FileTime().toSecsSinceEpoch(), found.toSecsSinceEpoch());
}

TEST(TQxFileFinder, ErrorsAreReportedNotRaised)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());

    // A missing folder gives Eof at once and marks an exception. RaiseException throws EOSError
    // carrying the same code.
    TQxFileFinder missing(temp.path() + "/missing", "*");
    EXPECT_TRUE(missing.Eof());
    EXPECT_TRUE(missing.ExceptionOccurred());
    EXPECT_EQ(missing.LastResult(), TQxFileFinder::ErrorPathNotFound);
    try {
        missing.RaiseException();
        ADD_FAILURE() << "no exception";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), TQxFileFinder::ErrorPathNotFound);
    }

    // Finding no match at all also counts as an exception, unlike reaching the end after matches.
    TQxFileFinder empty(temp.path(), "*.none");
    EXPECT_TRUE(empty.Eof());
    EXPECT_TRUE(empty.ExceptionOccurred());
    EXPECT_EQ(empty.LastResult(), TQxFileFinder::ErrorFileNotFound);
}

// A save killed while it wrote left its temporary file; the next save of the same file
// removes it, and only it: a temporary file that another save holds open, and files of
// other names or kinds stay.
TEST(TQxReplacingFile, TheNextSaveRemovesTheTemporaryFilesOfKilledSaves)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.filePath("gui_style.json");
    WriteFile(target, "{}");
    // Stale names are a dot, the target name, ".ostrana-", twelve lowercase letters or digits, and
    // ".tmp". The kept list varies one part at a time: case, length, prefix, suffix, target, and
    // kind of entry.
    const QString stale[] = {".gui_style.json.ostrana-k3j2m1k3j2m1.tmp",
                             ".gui_style.json.ostrana-000000000000.tmp",
                             ".gui_style.json.ostrana-1z141z3zzzzz.tmp"};
    const QString kept[] = {
        ".gui_style.json.ostrana-inuse1inuse1.tmp", // held by a save in progress
        ".gui_style.json.ostrana-K3J2M1K3J2M1.tmp", // no name this program makes
        "gui_style.json.k3j2m1.tmp",
        "gui_style.json.0.tmp",
        ".gui_style.json.ostrana-k3j2m1.tmp",
        ".gui_style.json.tmp",
        ".gui_style.json.ostrana-k3j2m1k3j2m1.tmp.bak",
        ".recent.json.ostrana-k3j2m1k3j2m1.tmp",    // another file's
        ".gui_style.json.ostrana-link1link1li.tmp", // a link, not a file
        ".gui_style.json.ostrana-dir1dir1dir1.tmp", // a folder
    };
    for (const QString& name : stale)
        WriteFile(temp.filePath(name), "half");
    for (const QString& name : kept)
        if (!name.contains("link1") && !name.contains("dir1"))
            WriteFile(temp.filePath(name), "half");
    ASSERT_TRUE(QFile::link(temp.filePath(".recent.json.ostrana-k3j2m1k3j2m1.tmp"),
                            temp.filePath(".gui_style.json.ostrana-link1link1li.tmp")));
    ASSERT_TRUE(QDir(temp.path()).mkdir(".gui_style.json.ostrana-dir1dir1dir1.tmp"));
    const int held = ::open(
        QFile::encodeName(temp.filePath(".gui_style.json.ostrana-inuse1inuse1.tmp")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    // The exclusive non-blocking lock makes this temporary look like it belongs to a save in
    // progress. It is held until SaveToFile returns.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // The view settings are saved as a JSON document.
    TQxJSONFile document;
    document.LoadFromString("{\"version\":\"1.1\"}");
    document.SaveToFile(target);
    ::close(held);

    // Afterwards the folder holds every kept entry plus the target, and none of the stale files.
    QStringList expected(std::begin(kept), std::end(kept));
    expected << "gui_style.json";
    expected.sort();
    EXPECT_EQ(QDir(temp.path())
                  .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name),
              expected);
    EXPECT_EQ(ReadFile(target), "{\"version\":\"1.1\"}");
}

// A save leaves the old file as it was until it is complete: a failed write or an
// abandoned save keep it, and nothing stays beside it.
TEST(TQxReplacingFile, OnlyACompleteSaveReplacesTheFile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.filePath("options.xml");
    WriteFile(target, "old");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    {
        // Destroying the file without completing it leaves the old content.
        TQxReplacingFile file(target);
        file.write("abandoned");
    }
    // An exception thrown from the write callback passes through Write and also leaves the old
    // file.
    EXPECT_THROW(TQxReplacingFile::Write(target,
                                         [](QIODevice& AFile) {
                                             AFile.write("half");
                                             throw EAbort();
                                         }),
                 EAbort);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"options.xml"});

    TQxReplacingFile::Write(target, QByteArray("new"));
    EXPECT_EQ(ReadFile(target), "new");
    // The target's 0640 mode survives the replacement. Qt reports the owner bits as both Owner and
    // User flags.
    EXPECT_EQ(QFileInfo(target).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                   QFileDevice::ReadGroup);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"options.xml"});
}

// The causes of file errors are German, whatever the locale.
TEST(QxFileUtils, CausesOfFileErrorsAreGerman)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString missing = temp.filePath("missing/file.txt");
    const QString notFound = "Die Datei oder das Verzeichnis ist nicht vorhanden.";
    struct TCase
    {
        const char* Name;
        std::function<void()> Action;
        QString Message;
    };
    // Opening and creating failures name the file and the action, then the cause. System errors
    // give "Systemfehler. Code: N." and the cause on a new line.
    const TCase cases[] = {
        {"open",
         [&] {
             QFile file(missing);
             QxOpenFile(file, QIODevice::ReadOnly);
         },
         "Datei \"" + missing + "\" kann nicht geöffnet werden. " + notFound},
        {"replacing file", [&] { TQxReplacingFile::Write(missing, QByteArray("x")); },
         "Datei \"" + missing + "\" kann nicht erstellt werden. " + notFound},
        {"delete", [&] { QxFileUtils::Delete(missing); }, "Systemfehler. Code: 2.\n" + notFound},
        {"copy", [&] { QxFileUtils::Copy(temp.path(), missing, true); },
         "Systemfehler. Code: 21.\nDer Pfad ist ein Verzeichnis."},
        {"program", [&] { QxFileUtils::Execute(missing, {}, {eoWait}); },
         "Systemfehler. Code: 2.\n" + notFound},
        {"folder search", [&] { TQxFileFinder(missing, "*").RaiseException(); },
         "Systemfehler. Code: 3.\n" + notFound},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Stays empty when no exception is thrown, so a missing throw shows up as a mismatch.
        QString message;
        try {
            c.Action();
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.Message);
    }
}

// Without an errno value the cause follows the file's error kind, in the words the
// library uses for it elsewhere.
TEST(QxFileUtils, CausesWithoutErrnoFollowTheFileErrorKind)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QFile folder(temp.path());
    ASSERT_FALSE(folder.open(QIODevice::ReadOnly));
    ASSERT_EQ(folder.error(), QFileDevice::OpenError);
    // With errno 0 the cause comes from the QFile error kind and equals SQxFileCannotOpen. A
    // nonzero errno takes precedence. A file never opened has no error kind and yields
    // "Unbekannter Fehler.".
    EXPECT_EQ(QxFileErrorText(folder, 0), "Die Datei konnte nicht geöffnet werden.");
    EXPECT_EQ(QxFileErrorText(folder, 0), SQxFileCannotOpen());
    EXPECT_EQ(QxFileErrorText(folder, ENOSPC), "Auf dem Datenträger ist kein Speicherplatz mehr frei.");
    const QFile untouched(temp.filePath("untouched.txt"));
    EXPECT_EQ(QxFileErrorText(untouched, 0), "Unbekannter Fehler.");
}

// A name whose bytes are no UTF-8 reads with U+FFFD in their place: opened under that text,
// it would open another file than the one picked, or none. Where the text does not tell
// the file, the open is refused and says why; a name that really holds U+FFFD opens.
TEST(QxFileUtils, OpenReachesNoOtherFileThanTheOnePicked)
{
    const QByteArray replacement = "\xef\xbf\xbd"; // U+FFFD in UTF-8
    const QString refused =
        "Der Name enthält Zeichen, die nicht als UTF-8 kodiert sind, und kann nicht genau "
        "wiedergegeben werden. Bitte benennen Sie die Datei oder das Verzeichnis um.";
    struct TCase
    {
        const char* Name;
        QByteArrayList Files;
        QByteArray Picked;
        bool Opens;
    };
    const TCase cases[] = {
        {"NameThatIsNoUtf8", {"conf\xfe.dcx"}, "conf\xfe.dcx", false},
        {"NameThatIsNoUtf8BesideOneThatReadsTheSame",
         {"conf\xfe.dcx", "conf" + replacement + ".dcx"},
         "conf\xfe.dcx",
         false},
        {"FolderNameThatIsNoUtf8",
         {"D\xfcren/conf.dcx", "D" + replacement + "ren/conf.dcx"},
         "D\xfcren/conf.dcx",
         false},
        {"NameHoldingTheReplacementCharacter",
         {"conf" + replacement + ".dcx"},
         "conf" + replacement + ".dcx",
         true},
        {"FolderNameHoldingTheReplacementCharacter",
         {"D" + replacement + "ren/conf.dcx"},
         "D" + replacement + "ren/conf.dcx",
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        // Names are built and created as raw bytes through POSIX calls, because a QString cannot
        // hold name bytes that are not UTF-8.
        const QByteArray root = QFile::encodeName(temp.path()) + '/';
        QByteArrayList made;
        // Removes the entries in reverse order, so files go before the folders that hold them.
        const auto removeMade = qScopeGuard([&] {
            // By the bytes of the names: QTemporaryDir leaves those that are no UTF-8.
            for (auto it = made.crbegin(); it != made.crend(); ++it)
                ::remove((root + *it).constData());
        });
        for (const QByteArray& name : c.Files) {
            const qsizetype slash = name.lastIndexOf('/');
            // A folder is recorded only when this call created it, so the guard removes it once.
            if (slash > 0 && ::mkdir((root + name.left(slash)).constData(), 0755) == 0)
                made << name.left(slash);
            const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            made << name;
            // Each file holds its own name bytes, so the hex of what opens shows which file was
            // actually reached.
            ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
            ::close(fd);
        }
        // decodeName replaces bytes that are not UTF-8 with U+FFFD, so the picked text may no
        // longer identify the file.
        const QString picked = QFile::decodeName(root + c.Picked);
        QFile file(picked);
        QString result;
        try {
            QxOpenFile(file, QIODevice::ReadOnly);
            result = QString::fromLatin1(file.readAll().toHex());
        } catch (const Exception& e) {
            result = e.Message();
        }
        // Either the picked file's own bytes come back, or the open is refused with the rename
        // advice.
        EXPECT_EQ(result, c.Opens ? QString::fromLatin1(c.Picked.toHex())
                                  : "Datei \"" + picked + "\" kann nicht geöffnet werden. " + refused);
    }
}

#include "UQxFileUtilsTest.moc"

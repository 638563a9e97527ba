/*
 * Checks TDeviceConfig, a device configuration held as an XML document whose root carries version,
 * product-id, hardware and software attributes, with a meta element for the created and modified
 * stamps and custom entries, and a settings element for setting entries. Each test writes or
 * creates a file under FRoot, loads or saves it through FConfig, and compares the bytes on disk.
 * WithoutStamps masks the time-dependent stamps and Stamp reads them back. LoadError and SaveError
 * unwrap an EDeviceConfigError, so each case compares only the inner cause.
 */
#include "UDeviceConfig.h"
#include "ModelTestSupport.h"
#include "UFileCompressor.h"
#include "UQxDirectoryUtils.h"
#include "UQxXML.h"

#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whole seconds from 1970-01-01 00:00:00 to the local wall-clock time now.
int64_t WallClockSecondsNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Building a UTC QDateTime from the local date and time drops the zone offset, so the count is
    // of wall-clock seconds. At UTC+1, 12:00 local gives the seconds of 12:00 UTC, not of 11:00
    // UTC.
    return QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch();
}

// Converts a stored TDateTime so it can be compared with QDateTime values built from a date and a
// time alone.
QDateTime WallClock(TDateTime AValue)
{
    return DateTimeToQDateTime(AValue);
}

// The file's text with the values of "created" and "modified" replaced by "#".
QString WithoutStamps(const QByteArray& AContent)
{
    QString text = QString::fromUtf8(AContent);
    // The optional minus sign lets negative stamps such as "-86400" be masked too. The
    // backreference keeps the attribute name, so created="123" becomes created="#".
    text.replace(QRegularExpression(QStringLiteral("(created|modified)=\"-?[0-9]+\"")),
                 QStringLiteral("\\1=\"#\""));
    return text;
}

// Reads the value with a regular expression over the raw text rather than by parsing XML, so it
// takes the first match anywhere in the content. An absent attribute gives INT64_MIN, which fails
// the lower-bound check on created.
int64_t Stamp(const QByteArray& AContent, const char* AName)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("%1=\"(-?[0-9]+)\"").arg(QLatin1String(AName)))
            .match(QString::fromUtf8(AContent));
    return match.hasMatch() ? match.captured(1).toLongLong() : INT64_MIN;
}

// FRoot supplies the folder, the paths and the file access. FConfig is the configuration under
// test, and both helper methods act on it.
class DeviceConfigTest : public ::testing::Test
{
protected:
    void SetUp() override { FRoot.InstallCore(); }

    // The inner message of a load that fails as a whole.
    QString LoadError(const QString& AFileName)
    {
        // Besides returning the cause, this checks what a failed load leaves behind. The outer
        // message names the absolute path, because relative names are resolved through
        // RelativeToAbsFile. The configuration is emptied even when a valid document was loaded
        // before: it is not valid and has no file name, settings or meta. "(loaded)" marks
        // success, so a successful load is not mistaken for an empty inner message.
        try {
            FConfig.LoadFromFile(AFileName);
        } catch (const EDeviceConfigError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Die Datei \"%1\" konnte nicht geladen werden.")
                                       .arg(QxDirectoryUtils::RelativeToAbsFile(AFileName)));
            EXPECT_EQ(e.Origin(), QStringLiteral("TDeviceConfig"));
            EXPECT_FALSE(FConfig.IsValid());
            EXPECT_TRUE(FConfig.FileName().isEmpty());
            EXPECT_EQ(FConfig.Settings().Count(), 0);
            EXPECT_EQ(FConfig.Meta().Count(), 0);
            return QxExceptionMessage(e.InnerException());
        }
        return QStringLiteral("(loaded)");
    }
    QString SaveError(const QString& AFileName)
    {
        // The outer message is fixed and names no file. The configuration's state after a failed
        // save is not checked here; the callers inspect the files on disk instead.
        try {
            FConfig.SaveToFile(AFileName);
        } catch (const EDeviceConfigError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Die Datei konnte nicht gespeichert werden."));
            return QxExceptionMessage(e.InnerException());
        }
        return QStringLiteral("(saved)");
    }

    TModelTestRoot FRoot;
    TDeviceConfig FConfig;
};

TEST_F(DeviceConfigTest, ANewConfigurationSaved)
{
    EXPECT_FALSE(FConfig.IsValid());
    // before is taken ahead of NewFile and after is taken after SaveToFile, so both stamps must
    // lie in [before, after].
    const int64_t before = WallClockSecondsNow();
    // NewFile makes the configuration valid but gives it no file name until the first save.
    FConfig.NewFile(3001, "1.2.0.0", "2.0.3.0");
    EXPECT_TRUE(FConfig.IsValid());
    EXPECT_TRUE(FConfig.FileName().isEmpty());
    EXPECT_EQ(FConfig.SpecProductID(), 3001);
    EXPECT_EQ(FConfig.SpecHardware(), TQxVersion(1, 2, 0, 0));
    EXPECT_EQ(FConfig.SpecSoftware(), TQxVersion(2, 0, 3, 0));

    const QString fileName = FRoot.Path("documents/configs/neu.dcx");
    FConfig.SaveToFile(fileName);
    const int64_t after = WallClockSecondsNow();
    EXPECT_EQ(FConfig.FileName(), fileName);
    EXPECT_EQ(XmlLintErrors(fileName), QString());
    const QByteArray content = FRoot.ReadFile("documents/configs/neu.dcx");
    EXPECT_EQ(WithoutStamps(content), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                     "<device-config version=\"1.0\" product-id=\"3001\" "
                                                     "hardware=\"1.2\" software=\"2.0.3\">\n"
                                                     "  <meta created=\"#\" modified=\"#\"/>\n"
                                                     "  <settings/>\n"
                                                     "</device-config>\n"));
    // Local wall-clock seconds, no time-zone conversion.
    const int64_t created = Stamp(content, "created");
    const int64_t modified = Stamp(content, "modified");
    EXPECT_GE(created, before);
    EXPECT_LE(modified, after);
    EXPECT_LE(created, modified);
    // The created value in memory, converted in the same zone-free way, must equal the number
    // written, so saving adds no zone shift.
    EXPECT_EQ(QDateTime(WallClock(FConfig.Meta().SpecCreated()).date(),
                        WallClock(FConfig.Meta().SpecCreated()).time(), Qt::UTC)
                  .toSecsSinceEpoch(),
              created);
}

TEST_F(DeviceConfigTest, FilesThatAreNoConfigurationOfThisVersion)
{
    struct TCase
    {
        const char* Name;
        QByteArray Content;
        const char* Inner; // empty: any cause
    };
    const TCase cases[] = {
        {"a.dcx", "<device-config version=\"1.0.0.1\"/>", "Die Dateiversion 1.0.0.1 wird nicht unterstützt."},
        {"a.dcx", "<device-config version=\"1.1\"/>", "Die Dateiversion 1.1 wird nicht unterstützt."},
        {"a.dcx", "<device-config/>", "Die Dateiversion  wird nicht unterstützt."},
        {"a.dcx", "<products-spec version=\"1.1\"/>",
         "Das Dateiformat \"products-spec\" wird nicht unterstützt."},
        {"a.dcx", "<device-config version=\"x\"/>", "\"x\" ist keine gültige Version."},
        {"a.dcx", "<device-config version=\"1.0\"><settings>", ""},
        {"a.dcx", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), ""},
        {"a.dcx", "", ""},
        {"a.dcx", "<!DOCTYPE x [<!ENTITY e \"e\">]><device-config version=\"1.0\"/>", ""},
        {"a.dcx.bz2", "<device-config version=\"1.0\"/>", ""},
        {"a.dcx.zip", "<device-config version=\"1.0\"/>", "Fehler beim dekomprimieren."},
    };
    for (const TCase& c : cases) {
        // Every failure follows a good load.
        FConfig.NewFile(1, "1.0", "1.0");
        const QString fileName = FRoot.Path("documents/") + QLatin1String(c.Name);
        FRoot.WriteFile(QStringLiteral("documents/") + QLatin1String(c.Name), c.Content);
        // LoadError also checks that the configuration is now empty, so the failed load has
        // discarded the valid document made by NewFile.
        const QString inner = LoadError(fileName);
        EXPECT_NE(inner, QStringLiteral("(loaded)")) << c.Content.constData();
        // An empty Inner requires only that the load failed.
        if (*c.Inner) {
            EXPECT_EQ(inner, QString::fromUtf8(c.Inner)) << c.Content.constData();
        }
        // Nothing to save afterwards.
        EXPECT_EQ(SaveError(FRoot.Path("documents/b.dcx")),
                  QStringLiteral("Es liegen keine gültigen Daten vor."));
        // The refused save leaves no file behind.
        EXPECT_FALSE(QFileInfo::exists(FRoot.Path("documents/b.dcx")));
        // Settings cannot be changed while no valid document is loaded.
        EXPECT_THROW(FConfig.Settings().Append(), EDeviceConfigError);
    }
    // A file that does not exist still gives a non-empty cause.
    EXPECT_EQ(LoadError(FRoot.Path("documents/missing.dcx")).isEmpty(), false);
    // A relative name is resolved against the program folder.
    EXPECT_NE(LoadError(QStringLiteral("no-such-config.dcx")), QStringLiteral("(loaded)"));
}

TEST_F(DeviceConfigTest, NamesAndContainersAsTheyComeInAnyCase)
{
    FRoot.WriteFile("documents/a.dcx",
                    "<DEVICE-CONFIG Version=\"1.0\" product-id=\"x\" hardware=\"1.2.3.4.5\" "
                    "software=\"zwei\"><!-- ohne meta und settings --></DEVICE-CONFIG>");
    // Element and attribute names match regardless of case, and bad values do not fail the load.
    // product-id "x" reads as 0, the five-part hardware version keeps its first four parts, and
    // only reading software throws. Without a meta element, created reads as the epoch.
    FConfig.LoadFromFile(FRoot.Path("documents/a.dcx"));
    EXPECT_TRUE(FConfig.IsValid());
    EXPECT_EQ(FConfig.SpecProductID(), 0);
    EXPECT_EQ(FConfig.SpecHardware(), TQxVersion(1, 2, 3, 4));
    EXPECT_THROW(FConfig.SpecSoftware(), EConvertError);
    EXPECT_EQ(WallClock(FConfig.Meta().SpecCreated()), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));

    FConfig.Settings().SetValueByID(5, QStringLiteral("12"));
    // An empty name saves to the file that was loaded. SetValueByID created the missing settings
    // element on the way.
    FConfig.SaveToFile(QString());
    const QByteArray content = FRoot.ReadFile("documents/a.dcx");
    EXPECT_EQ(XmlLintErrors(FRoot.Path("documents/a.dcx")), QString());
    // The saved text keeps the original names, their case, the attribute texts and the XML
    // comment. Meta gains only a modified stamp, because no created stamp was there. Both new
    // elements follow the existing comment.
    EXPECT_EQ(WithoutStamps(content), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                     "<DEVICE-CONFIG Version=\"1.0\" product-id=\"x\" "
                                                     "hardware=\"1.2.3.4.5\" software=\"zwei\">\n"
                                                     "  <!-- ohne meta und settings -->\n"
                                                     "  <meta modified=\"#\"/>\n"
                                                     "  <settings>\n"
                                                     "    <setting id=\"5\">12</setting>\n"
                                                     "  </settings>\n"
                                                     "</DEVICE-CONFIG>\n"));
    TDeviceConfig reloaded;
    reloaded.LoadFromFile(FRoot.Path("documents/a.dcx"));
    // created stays at the epoch after the reload, because the save did not add it.
    EXPECT_EQ(WallClock(reloaded.Meta().SpecCreated()), QDateTime(QDate(1970, 1, 1), QTime(0, 0)));
    EXPECT_EQ(reloaded.Settings().ValueByID(5), QStringLiteral("12"));
}

TEST_F(DeviceConfigTest, EntriesAreViewsOnTheDocument)
{
    FRoot.WriteFile(
        "documents/a.dcx",
        "<device-config version=\"1.0\"><settings><setting id=\"7\">1</setting><other id=\"5\"/>"
        "<setting>0</setting><Setting id=\"7\">2</Setting></settings>"
        "<meta created=\"-86400\" modified=\"99999999999999999999\"><custom name=\"Kunde\">A</custom>"
        "<note/><custom>ohne Namen</custom></meta></device-config>");
    FConfig.LoadFromFile(FRoot.Path("documents/a.dcx"));
    TDeviceConfigSettingList& settings = FConfig.Settings();
    // Only elements named "setting", in any case, count: the two <setting> elements and <Setting>
    // make 3, and <other> is skipped.
    ASSERT_EQ(settings.Count(), 3);
    // A setting without an id attribute reads as ID 0.
    EXPECT_EQ(settings.Item(1)->SpecID(), 0);
    // Lookups take the first of equal IDs; an absent ID has no value.
    EXPECT_EQ(settings.GetValueByID(7), QStringLiteral("1"));
    EXPECT_EQ(settings.GetValueByID(5), QString());

    // For an absent ID, SetValueByID appends a new setting, taking the count from 3 to 4. A second
    // call updates that same entry instead of adding another.
    settings.SetValueByID(5, QStringLiteral("12"));
    TDeviceConfigSetting* five = settings.Find(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(settings.Count(), 4);
    settings.SetValueByID(5, QStringLiteral("13"));
    EXPECT_EQ(settings.Find(5), five);
    // The entry writes through to its element: the ID as the id attribute, the value as the
    // element's text.
    EXPECT_EQ(five->Data()->Properties().Value(u"id"), QStringLiteral("5"));
    EXPECT_EQ(five->Data()->Value(), QStringLiteral("13"));

    TDeviceConfigMetaList& meta = FConfig.Meta();
    // The two custom elements are the entries; <note/> is not one.
    ASSERT_EQ(meta.Count(), 2);
    // Find compares names regardless of case.
    EXPECT_EQ(meta.Find(QStringLiteral("KUNDE"))->SpecValue(), QStringLiteral("A"));
    EXPECT_EQ(meta.Item(1)->SpecName(), QString());
    // created="-86400" is one day before the epoch, which gives 1969-12-31 00:00.
    EXPECT_EQ(WallClock(meta.SpecCreated()), QDateTime(QDate(1969, 12, 31), QTime(0, 0)));
    // A stamp out of any sensible range reads without harm.
    EXPECT_TRUE(std::isfinite(meta.SpecModified()));
    TDeviceConfigMeta* added = meta.Append();
    added->SetSpecName(QStringLiteral("Fahrzeug"));
    added->SetSpecValue(QStringLiteral("Zug & <Anhänger>"));
    // Deleting "Kunde" leaves the nameless entry first and "Fahrzeug" second, the order the reload
    // then checks.
    meta.Delete(0);

    // Clearing removes the elements: the rest of the document stays.
    settings.Clear();
    FConfig.SaveToFile(FRoot.Path("documents/b.dcx"));
    EXPECT_EQ(XmlLintErrors(FRoot.Path("documents/b.dcx")), QString());
    TQxSimpleXML xml;
    // A separate parse shows the raw tree: Clear removed only the setting elements, so <other>
    // remains.
    xml.LoadFromFile(FRoot.Path("documents/b.dcx"));
    const TQxXMLElem* settingsElement = xml.Root().Items().ItemNamed(u"settings");
    ASSERT_NE(settingsElement, nullptr);
    ASSERT_EQ(settingsElement->Items().Count(), 1);
    EXPECT_EQ(settingsElement->Items()[0]->Name(), QStringLiteral("other"));
    TDeviceConfig reloaded;
    reloaded.LoadFromFile(FRoot.Path("documents/b.dcx"));
    ASSERT_EQ(reloaded.Meta().Count(), 2);
    EXPECT_EQ(reloaded.Meta().Item(0)->SpecName(), QString());
    // "&", "<" and ">" are escaped on save, as the xmllint check confirms, and come back
    // unchanged.
    EXPECT_EQ(reloaded.Meta().Find(QStringLiteral("Fahrzeug"))->SpecValue(),
              QStringLiteral("Zug & <Anhänger>"));
    // The meta element still has three children: note, the nameless entry and the appended one.
    EXPECT_EQ(reloaded.Meta().Item(1)->Data()->Parent()->Items().Count(), 3); // note kept
}

TEST_F(DeviceConfigTest, SavingFailuresKeepTheOldFile)
{
    FConfig.NewFile(3001, "1.0", "2.0");
    // A new configuration has no file name, so an empty name cannot be saved.
    EXPECT_EQ(SaveError(QString()), QStringLiteral("Es ist kein Dateinamen bekannt."));

    const QString fileName = FRoot.Path("documents/a.dcx");
    FConfig.SaveToFile(fileName);
    const QByteArray saved = FRoot.ReadFile("documents/a.dcx");
    // Changing the document directly means any file the later failed saves left behind would
    // differ from the saved one.
    FConfig.XML().Root().Properties().SetValue(QStringLiteral("product-id"), QStringLiteral("3002"));
    // A ".zip" name fails in compression and leaves no partial file.
    EXPECT_EQ(SaveError(FRoot.Path("documents/a.dcx.zip")), QStringLiteral("Fehler beim Komprimieren."));
    EXPECT_FALSE(QFileInfo::exists(FRoot.Path("documents/a.dcx.zip")));
    // A folder that does not exist fails the save, and FileName keeps the last successful name.
    EXPECT_NE(SaveError(FRoot.Path("documents/missing/a.dcx")), QStringLiteral("(saved)"));
    EXPECT_EQ(FConfig.FileName(), fileName);
    // A character XML cannot hold fails the save and leaves the file as it was. The cause
    // is the document's, not one of compression.
    FConfig.Settings().SetValueByID(1, QString(QChar(0x01)));
    // With an empty name the save targets the last saved file. The comparison that follows shows
    // its bytes are untouched.
    EXPECT_EQ(SaveError(QString()),
              QStringLiteral("Das Zeichen U+0001 kann nicht in XML gespeichert werden."));
    EXPECT_EQ(FRoot.ReadFile("documents/a.dcx"), saved);
}

// A name whose bytes are no UTF-8 reads with U+FFFD in its text: a configuration saved or
// loaded under that text would make, replace or read another file. Such names are refused,
// and the folder stays as it was.
TEST_F(DeviceConfigTest, NamesThatAreNoUtf8ReachNoOtherFile)
{
    // encodeName gives the folder as bytes, so names are joined as raw bytes with no decoding.
    const QByteArray folder = QFile::encodeName(FRoot.Path("documents/"));
    const QByteArray replaced = "conf\xef\xbf\xbd.dcx"; // "conf" U+FFFD ".dcx" in UTF-8
    QByteArrayList made;
    const auto removeMade = qScopeGuard([&] {
        // By the bytes of the names: QTemporaryDir leaves those that are no UTF-8.
        for (const QByteArray& name : made)
            ::unlink((folder + name).constData());
    });
    // O_EXCL makes a leftover file fail the test instead of being overwritten. The name is
    // recorded right after opening, so the cleanup covers it even if the write check fails.
    const auto write = [&](const QByteArray& AName, const QByteArray& AContent) {
        const int fd = ::open((folder + AName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        made << AName;
        ASSERT_EQ(::write(fd, AContent.constData(), size_t(AContent.size())), ssize_t(AContent.size()));
        ::close(fd);
    };
    // Maps each raw name to its first 4096 bytes, with unreadable files mapped to empty content.
    // Two equal snapshots mean no file was created, removed or changed.
    const auto entries = [&] {
        QMap<QByteArray, QByteArray> found;
        DIR* dir = ::opendir(folder.constData());
        while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const int fd = ::open((folder + name).constData(), O_RDONLY | O_CLOEXEC);
            QByteArray content(4096, '\0');
            const ssize_t got = fd >= 0 ? ::read(fd, content.data(), size_t(content.size())) : -1;
            if (fd >= 0)
                ::close(fd);
            found.insert(name, content.left(got < 0 ? 0 : got));
        }
        if (dir)
            ::closedir(dir);
        return found;
    };
    const QString refused =
        "Der Name enthält Zeichen, die nicht als UTF-8 kodiert sind, und kann nicht genau "
        "wiedergegeben werden. Bitte benennen Sie die Datei oder das Verzeichnis um.";

    // Saved over the file "conf\xff.dcx" the user picked.
    write("conf\xff.dcx", "alt");
    const QMap<QByteArray, QByteArray> before = entries();
    FConfig.NewFile(3001, "1.0", "2.0");
    // picked is the text the program sees for the 0xff name. Saving under it would create the
    // "conf" U+FFFD ".dcx" file instead of replacing the one that was picked.
    const QString picked = QFile::decodeName(folder + "conf\xff.dcx");
    EXPECT_EQ(SaveError(picked), "Datei \"" + picked + "\" kann nicht erstellt werden. " + refused);
    EXPECT_EQ(entries(), before);

    // Loaded from "conf\xfe.dcx" beside "conf" U+FFFD ".dcx", a file of the same text.
    write("conf\xfe.dcx", "<device-config version=\"1.0\" product-id=\"3002\"/>");
    write(replaced, "<device-config version=\"1.0\" product-id=\"3003\"/>");
    const QString chosen = QFile::decodeName(folder + "conf\xfe.dcx");
    // Both names decode to the same text, so a load under it could read the product-id 3003 file
    // instead of the chosen 3002 one. The name is refused before anything is read.
    EXPECT_EQ(LoadError(chosen), "Datei \"" + chosen + "\" kann nicht geöffnet werden. " + refused);
}

TEST_F(DeviceConfigTest, CompressedConfigurationsRoundTrip)
{
    FConfig.NewFile(3001, "1.0", "2.0.3");
    FConfig.Settings().SetValueByID(1, QStringLiteral("630"));
    FConfig.Meta().Append()->SetSpecName(QStringLiteral("Kunde"));
    const QString fileName = FRoot.Path("documents/a.dcx.bz2");
    FConfig.SaveToFile(fileName);
    // The ".bz2" extension selects bzip2 compression; "BZh" is the stream header, followed by
    // block size 5.
    EXPECT_TRUE(FRoot.ReadFile("documents/a.dcx.bz2").startsWith("BZh5"));
    TDeviceConfig reloaded;
    reloaded.LoadFromFile(fileName);
    EXPECT_EQ(reloaded.FileName(), fileName);
    EXPECT_EQ(reloaded.Settings().ValueByID(1), QStringLiteral("630"));
    // Find matches "Kunde" as "kunde", because names compare regardless of case.
    EXPECT_NE(reloaded.Meta().Find(QStringLiteral("kunde")), nullptr);
    // "2.0.3" reads back as 2.0.3.0.
    EXPECT_EQ(reloaded.SpecSoftware(), TQxVersion(2, 0, 3, 0));
}

TEST_F(DeviceConfigTest, TheSampleConfigurationRoundTripsUnchanged)
{
    const QByteArray sample = ReadBytes(SampleDataFile("documents/configs/demo3001.dcx"));
    FRoot.WriteFile("documents/configs/demo3001.dcx", sample);
    FConfig.LoadFromFile(FRoot.Path("documents/configs/demo3001.dcx"));
    EXPECT_EQ(FConfig.SpecProductID(), 3001);
    EXPECT_EQ(FConfig.SpecHardware(), TQxVersion(1, 0, 0, 0));
    EXPECT_EQ(FConfig.SpecSoftware(), TQxVersion(2, 0, 3, 0));
    EXPECT_EQ(WallClock(FConfig.Meta().SpecCreated()), QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
    EXPECT_EQ(FConfig.Meta().Find(QStringLiteral("Kunde"))->SpecValue(),
              QStringLiteral("Spedition Muster GmbH"));
    EXPECT_EQ(FConfig.Settings().ValueByID(7), QStringLiteral("-5"));
    EXPECT_EQ(FConfig.Settings().ValueByID(202), QStringLiteral("1"));

    // Only the "modified" stamp changes.
    FConfig.SaveToFile(FRoot.Path("documents/configs/copy.dcx"));
    const QByteArray copy = FRoot.ReadFile("documents/configs/copy.dcx");
    // Apart from the stamps, the saved text equals the sample's, so load and save preserve
    // formatting and content.
    EXPECT_EQ(WithoutStamps(copy), WithoutStamps(sample));
    EXPECT_EQ(Stamp(copy, "created"), Stamp(sample, "created"));
    // modified is rewritten with the save time, and created keeps the sample's value.
    EXPECT_NE(Stamp(copy, "modified"), Stamp(sample, "modified"));
}

} // namespace

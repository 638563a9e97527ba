// The sample data set as the build lays it out, read through the application core with
// the build's key: every data file the program checks is authentic, the branding is in
// force, the files load through the file compressor, and the update list the simulated
// device hands over with its specification makes that specification authentic.
#include "DataSetTestSupport.h"
#include "UBranding.h"
#include "UCore.h"
#include "UFileCompressor.h"
#include "UQxFileAuthentication.h"
#include "UQxJSON.h"
#include "USpecGUIOptions.h"

#include <QTemporaryDir>

#include <memory>

namespace {

// A copy of the build's sample data in a temporary program root (so that nothing the
// test does reaches the build tree) and a portable core for it with the build's key. The
// user's special folders point into the root.
class DataSetCore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            FOldEnv.append({name, qgetenv(name)});
        qputenv("HOME", Path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", Path("home/.config").toUtf8());
        qputenv("XDG_DATA_HOME", Path("home/.local/share").toUtf8());
        QStringList files = DataFiles();
        files.append(QStringLiteral("bin/security.fac"));
        for (const QString& file : files) {
            QDir().mkpath(QFileInfo(Path(file)).absolutePath());
            ASSERT_TRUE(QFile::copy(BuildFile(file), Path(file)))
                << file.toStdString() << " is not in the build";
        }
        FCore = &InstallCore(true);
    }
    void TearDown() override
    {
        TSpecGUIOptionsFile::FreeShared();
        SetCore(nullptr);
        for (const auto& [name, value] : FOldEnv) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QString Path(const QString& ARelative) const { return FDir.filePath(ARelative); }
    TCore& InstallCore(bool APortable)
    {
        TCoreSetup setup;
        setup.Root = FDir.path();
        setup.AuthKey = QStringLiteral(OSTRANA_AUTH_KEY);
        setup.Portable = APortable;
        SetCore(std::make_unique<TCore>(setup));
        return Core();
    }

    QTemporaryDir FDir;
    QList<QPair<const char*, QByteArray>> FOldEnv;
    TCore* FCore = nullptr;
};

QByteArray LoadThroughCompressor(const QString& AFileName)
{
    QByteArray content;
    FileCompressor().LoadFromFile(AFileName, [&](QIODevice* AStream) { content = AStream->readAll(); });
    return content;
}

} // namespace

TEST_F(DataSetCore, EveryCheckedDataFileIsAuthentic)
{
    const QString bin = FCore->AppPaths().bin.root;
    EXPECT_EQ(FCore->GetFileAuthenticityFileName(), bin + "security.fac");
    // The files the program checks: branding, its logo, the environment table and every
    // file of the specification pool.
    QStringList checked = {"branding.json", "logo.png", "environment.xml"};
    for (const QString& name : QDir(FCore->AppPaths().bin.devices.root).entryList({"*.dsx*"}, QDir::Files))
        checked.append("devices/" + name);
    ASSERT_EQ(checked.size(), 5);
    for (const QString& name : checked) {
        EXPECT_EQ(FCore->GetFileAuthenticityState(bin + name), asAuthentic) << name.toStdString();
        EXPECT_NO_THROW(FCore->CheckFileAuthenticity(bin + name)) << name.toStdString();
    }
    // The catalogue is read without a check, so it is not listed.
    EXPECT_EQ(FCore->GetFileAuthenticityState(bin + "products.xml"), asMissing);

    // A changed byte is noticed.
    QFile environment(bin + "environment.xml");
    ASSERT_TRUE(environment.open(QIODevice::Append));
    environment.write("\n");
    environment.close();
    EXPECT_EQ(FCore->GetFileAuthenticityState(bin + "environment.xml"), asCorrupted);
}

TEST_F(DataSetCore, BrandingAndFoldersComeFromTheSampleData)
{
    // A core that is not portable reads the branding for its document folders.
    TCore& core = InstallCore(false);
    TBrandingFile& branding = core.Branding();
    EXPECT_TRUE(branding.Enabled());
    EXPECT_TRUE(branding.IsAvailable());
    EXPECT_EQ(branding.GetString("product-name", QString()), QStringLiteral("Ostrana"));
    EXPECT_EQ(branding.GetString("doc-dir", QString()), QStringLiteral("Tamsel\\Ostrana\\"));
    EXPECT_EQ(branding.GetColor("bg-color", 0), TColor(0xFFFFFF));
    EXPECT_TRUE(core.DocPaths().appdata.root.endsWith("/Tamsel/Ostrana/"))
        << core.DocPaths().appdata.root.toStdString();
    const QString logo = core.AppPaths().bin.root + branding.GetString("logo", QString());
    EXPECT_EQ(core.GetFileAuthenticityState(logo), asAuthentic);

    // The portable core finds the sample configuration and firmware package in its
    // document folders, and the help pages in both languages.
    TCore& portable = InstallCore(true);
    EXPECT_TRUE(QFile::exists(portable.DocPaths().common_documents.configs.root + "demo3001.dcx"));
    EXPECT_TRUE(QFile::exists(portable.DocPaths().common_documents.firmware.root + "dx3001_2.1.0.fpj"));
    for (const char* lang : {"de", "en"}) {
        const TCore::THelpPaths help = portable.AppPaths().help(QString::fromLatin1(lang));
        EXPECT_TRUE(QFile::exists(help.application.root + "index.htm")) << lang;
        EXPECT_TRUE(QFile::exists(help.devices.root + "3001/index.rtf")) << lang;
        EXPECT_TRUE(QFile::exists(help.devices.root + "3001/id_80.rtf")) << lang;
    }
}

TEST_F(DataSetCore, FilesLoadThroughTheCompressor)
{
    const QString bin = FCore->AppPaths().bin.root;
    for (const char* name :
         {"devices/demo3001.dsx", "devices/dx3002.dsx", "products.xml", "environment.xml"}) {
        TQxSimpleXML xml;
        EXPECT_NO_THROW(FileCompressor().LoadFromFile(bin + name, xml)) << name;
    }
    TQxSimpleXML config;
    EXPECT_NO_THROW(FileCompressor().LoadFromFile(
        FCore->DocPaths().common_documents.configs.root + "demo3001.dcx", config));
    EXPECT_EQ(config.Root().Name(), QStringLiteral("device-config"));

    // The simulated device's file is the specification, compressed.
    EXPECT_EQ(LoadThroughCompressor(BuildFile("devsim/demo3001.dsx.bz2")),
              ReadBytes(bin + "devices/demo3001.dsx"));
}

// The device's authenticity update, merged as the download merges it (both lists in one
// working folder, the result moved over "security.fac"), makes the downloaded
// specification authentic and keeps every other entry.
TEST_F(DataSetCore, TheDevicesUpdateMakesItsSpecificationAuthentic)
{
    const QString bin = FCore->AppPaths().bin.root;
    const QString downloaded = bin + "devices/demo3001.dsx.bz2";
    ASSERT_TRUE(QFile::copy(BuildFile("devsim/demo3001.dsx.bz2"), downloaded));
    EXPECT_EQ(FCore->GetFileAuthenticityState(downloaded), asMissing);

    const QString work = Path("work");
    QDir().mkpath(work);
    ASSERT_TRUE(QFile::copy(bin + "security.fac", work + "/security.tmp"));
    ASSERT_TRUE(QFile::copy(BuildFile("devsim/demo3001.security.json"), work + "/security_update.tmp"));
    TQxFileAuthenticationContainer merger;
    merger.MergeFiles(work + "/security.tmp", work + "/security_update.tmp");
    ASSERT_TRUE(QFile::remove(bin + "security.fac"));
    ASSERT_TRUE(QFile::rename(work + "/security.tmp", bin + "security.fac"));

    FCore->RefreshFileAuthenticity();
    EXPECT_EQ(FCore->GetFileAuthenticityState(downloaded), asAuthentic);
    EXPECT_EQ(FCore->GetFileAuthenticityState(bin + "devices/demo3001.dsx"), asAuthentic);
    EXPECT_EQ(FCore->GetFileAuthenticityState(bin + "branding.json"), asAuthentic);
}

// Tests of the live and tools pages: a program root with the sample specification signed
// by the test key, the simulated device behind the program's USB connection, and pictures
// of the pages written into the build tree.
#pragma once

#include "DeviceSpecTestSupport.h"
#include "DevsimSupport.h"
#include "UFTDIPort.h"
#include "UFirmwareUtils.h"
#include "UOptions.h"
#include "UQxFileUtils.h"
#include "UUSBConnection.h"
#include "UWaitDlg.h"

#include <QDir>
#include <QFile>
#include <QWidget>

// The files of the source tree the tests use.
inline QString LiveToolsSourceFile(const char* ARelative)
{
    return QStringLiteral(OSTRANA_SOURCE_DIR "/") + QLatin1String(ARelative);
}

// Writes a picture of AWidget to <build>/screenshots/<AName>.png; returns its file name
// (empty when it could not be written).
inline QString SavePagePicture(QWidget& AWidget, const QString& AName)
{
    const QString folder = QStringLiteral(OSTRANA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + AName + QStringLiteral(".png");
    return AWidget.grab().save(file, "PNG") ? file : QString();
}

class LiveToolsTest : public DeviceSpecTest
{
protected:
    void SetUp() override
    {
        DeviceSpecTest::SetUp();
        // The pen picture of the sample data (the program takes it from its own folder).
        Core().Options().WriteString(QStringLiteral("gui.live.graph.penimage"),
                                     LiveToolsSourceFile("data/bin/pen.png"), false);
    }

    // A specification with ABody for the simulated device's product and versions.
    std::unique_ptr<TDeviceSpec> LoadDeviceSpec(const QByteArray& ABody)
    {
        AddSpec(QStringLiteral("device.dsx"), SpecText(ABody, SpecHeader(3001, "1.0")));
        auto spec = std::make_unique<TDeviceSpec>();
        spec->LoadFromFile(QStringLiteral("device.dsx"));
        return spec;
    }

    // The sample specification of the simulated device, signed with the test key and
    // loaded. Its script plays no part in these pages and is left out.
    std::unique_ptr<TDeviceSpec> LoadDemoSpec()
    {
        QFile file(LiveToolsSourceFile("data/bin/devices/demo3001.dsx"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray content = file.readAll();
        const qsizetype start = content.indexOf("<script");
        const qsizetype end = content.indexOf("</script>");
        if (start >= 0 && end > start)
            content.remove(start, end + 9 - start);
        AddSpec(QStringLiteral("demo3001.dsx"), content);
        auto spec = std::make_unique<TDeviceSpec>();
        spec->LoadFromFile(QStringLiteral("demo3001.dsx"));
        return spec;
    }
};

// The simulated device with the demo profile behind the program's USB connection, which
// is made for the test and freed after it.
class LiveToolsDevsimTest : public LiveToolsTest
{
protected:
    void SetUp() override
    {
        LiveToolsTest::SetUp();
        ASSERT_TRUE(FLink.Loaded());
        qputenv("OSTRANA_FTD2XX", DevsimLibraryPath().toLocal8Bit());
        FLink.Control("profile " + LiveToolsSourceFile("tools/devsim/profiles/demo.json").toStdString());
        FConnection = &USBConnection();
        FConnection->FTDIPort()->SetPollInterval(2);
        FConnection->FTDIPort()->SetReconnectInterval(20);
        FConnection->SetActivityInterval(0);
        ASSERT_TRUE(WaitUntil([this] { return FConnection->FTDIPort()->Active(); }, 60000));
    }
    void TearDown() override
    {
        FreeUSBConnection();
        // The program's firmware pool knows the folder of this test's root, which goes.
        FreeFirmwarePool();
        WaitDlg().ForceClose();
        LiveToolsTest::TearDown();
    }

    TDevsimLink FLink;
    TUSBConnection* FConnection = nullptr;
};

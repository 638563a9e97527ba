// Choosing a firmware package: for the connected device (the simulated device, its
// firmware version set by its profile) only the packages that fit it, a newer one
// recommended and chosen first, never an older one; for a recovery every package by
// product; no device session ends the command before the dialog shows.
#include "USelectFirmwareDlg.h"
#include "DevsimSupport.h"
#include "DialogTestSupport.h"
#include "UFTDIPort.h"
#include "UFirmwareUtils.h"
#include "UGroupedListView.h"
#include "USerialPortIBC.h"
#include "UUSBConnection.h"
#include "UWaitDlg.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

namespace {

// Fixture that writes products.xml and seven package files into the test root and builds a
// firmware pool from them. It then connects the simulated device with firmware 2.0 over USB, so
// every test starts with an active port.
class SelectFirmwareDlgTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        FRoot.WriteFile(QStringLiteral("bin/products.xml"), FixtureBytes("products.xml"));
        // The device test expects exactly three rows: these three 3001 packages for hardware 1.0
        // to 1.9.15.15. The 3.0 package for hardware 2.0 to 2.9 and the packages of products 3002
        // and 4711 show up only in the recovery list.
        WritePackage("dx3001_2.1.fpj", 3001, "2.1", "1.0", "1.9.15.15");
        WritePackage("dx3001_2.0.fpj", 3001, "2.0", "1.0", "1.9.15.15");
        WritePackage("dx3001_1.9.fpj", 3001, "1.9", "1.0", "1.9.15.15");
        WritePackage("dx3001_3.0_hw2.fpj", 3001, "3.0", "2.0", "2.9");
        WritePackage("dx3002_1.5.fpj", 3002, "1.5", "1.0", "1.0");
        WritePackage("x4711.fpj", 4711, "1.0", "1.0", "1.0");
        // A truncated JSON document. The recovery list holds six rows and none of them is
        // broken.fpj, so the pool passes over it.
        FRoot.WriteFile(QStringLiteral("documents/firmware/broken.fpj"), "{\"version\":");
        FPool = std::make_unique<TFirmwarePool>(Firmware());

        ASSERT_TRUE(FLink.Loaded());
        // OSTRANA_FTD2XX names the simulated driver library before USBConnection() is first called
        // below.
        qputenv("OSTRANA_FTD2XX", DevsimLibraryPath().toLocal8Bit());
        LoadProfile("2.0");
        FConnection = &USBConnection();
        // Short poll and reconnect intervals let the port notice the unplug and the return in
        // ConnectDevice quickly.
        FConnection->FTDIPort()->SetPollInterval(2);
        FConnection->FTDIPort()->SetReconnectInterval(20);
        FConnection->Connection()->SetRetryInterval(250); // a request times out after 750 ms
        FConnection->SetActivityInterval(0);
        // Allows up to 60 s for the simulated converter to appear; a failure stops SetUp.
        ASSERT_TRUE(WaitUntil([this] { return FConnection->FTDIPort()->Active(); }, 60000));
    }
    void TearDown() override
    {
        // The connection is freed and the wait dialog force-closed before the simulator is reset
        // and the pool destroyed. The last test checks that the wait dialog is not left visible.
        FreeUSBConnection();
        WaitDlg().ForceClose();
        qunsetenv("OSTRANA_FTD2XX");
        FLink.Control("reset");
        FPool.reset();
        DialogTest::TearDown();
    }

    QString Firmware() const { return Core().DocPaths().common_documents.firmware.root; }

    // Writes one package as JSON: a single file whose meta under "ot" gives the product number,
    // the hardware range as [min, max] and the version under "common", with one data line. The
    // dialog's rows show exactly these version, min and max texts.
    void WritePackage(const char* AName, int AProduct, const char* AVersion, const char* AMinHardware,
                      const char* AMaxHardware)
    {
        const QJsonObject meta{
            {"ot", QJsonObject{{"product", AProduct}, {"hardware", QJsonArray{AMinHardware, AMaxHardware}}}},
            {"common", QJsonObject{{"version", AVersion}}}};
        const QJsonObject package{
            {"version", "1.0"},
            {"product", "ot"},
            {"files", QJsonArray{QJsonObject{{"meta", meta}, {"data", QJsonArray{"00FF"}}}}}};
        FRoot.WriteFile(QStringLiteral("documents/firmware/") + QLatin1String(AName),
                        QJsonDocument(package).toJson());
    }

    // The demo device with another firmware version; it powers up without a session.
    void LoadProfile(const char* AFirmware)
    {
        QJsonObject profile =
            QJsonDocument::fromJson(
                ReadBytes(QStringLiteral(OSTRANA_SOURCE_DIR "/tools/devsim/profiles/demo.json")))
                .object();
        QJsonObject identity = profile.value(QLatin1String("identity")).toObject();
        identity[QLatin1String("firmware")] = QLatin1String(AFirmware);
        profile[QLatin1String("identity")] = identity;
        FRoot.WriteFile(QStringLiteral("profile.json"), QJsonDocument(profile).toJson());
        // The simulator reads the profile from the test root, so each call replaces the device's
        // identity.
        FLink.Control("profile " + FRoot.Path("profile.json").toStdString());
    }

    // Another device is connected: the converter leaves and returns with a device of
    // that firmware version.
    void ConnectDevice(const char* AFirmware)
    {
        FLink.Control("unplug");
        // The port must be seen inactive before the new profile loads; otherwise the second wait
        // could pass on the old device.
        ASSERT_TRUE(WaitUntil([this] { return !FConnection->FTDIPort()->Active(); }, 60000));
        LoadProfile(AFirmware);
        ASSERT_TRUE(WaitUntil([this] { return FConnection->FTDIPort()->Active(); }, 60000));
    }

    // The rows as "group: version | file | min | max".
    static QStringList Rows(const TGroupedListView& AList)
    {
        QStringList rows;
        for (int i = 0; i < AList.RowCount(); ++i)
            rows.append(QString::number(AList.RowGroupID(i)) + QStringLiteral(": ") + AList.RowText(i, 0) +
                        QStringLiteral(" | ") + AList.RowText(i, 1) + QStringLiteral(" | ") +
                        AList.RowText(i, 2) + QStringLiteral(" | ") + AList.RowText(i, 3));
        return rows;
    }

    TDevsimLink FLink;
    TUSBConnection* FConnection = nullptr;
    std::unique_ptr<TFirmwarePool> FPool;
};

} // namespace

TEST_F(SelectFirmwareDlgTest, TheDeviceGetsTheFittingPackagesAndOnlyANewerOneIsRecommended)
{
    struct TCase
    {
        const char* DeviceFirmware;
        QStringList Groups; // of 2.1, 2.0, 1.9
        int Selected;
    };
    // The expected groups are compared as number texts, the same way Rows prints RowGroupID.
    const QString recommended = QString::number(TSelectFirmwareDlg::RecommendedGroupID);
    const QString alternative = QString::number(TSelectFirmwareDlg::AlternativesGroupID);
    const QString notRecommended = QString::number(TSelectFirmwareDlg::NotRecommendedGroupID);
    // With 2.0, the 2.1 package is newer and recommended, its own 2.0 is not recommended and 1.9
    // is an alternative. With 2.0.3, 2.1 is still newer while 2.0 now counts as older. With 2.5,
    // all three are older, nothing is selected and Ok stays disabled.
    const TCase cases[] = {
        {"2.0", {recommended, notRecommended, alternative}, 0},
        // The device runs the newest package: the older ones are no recommendation.
        {"2.1", {notRecommended, alternative, alternative}, -1},
        {"2.0.3", {recommended, alternative, alternative}, 0},
        {"2.5", {alternative, alternative, alternative}, -1},
    };
    TSelectFirmwareDlg dlg;
    dlg.SetPool(FPool.get());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Firmware auswählen"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DeviceFirmware);
        ConnectDevice(c.DeviceFirmware);
        QStringList rows;
        // -2 is no row value, so a handler that never ran fails the comparison with c.Selected.
        int selected = -2;
        // Runs while the dialog is modal. With Ok disabled, click() does nothing, so the result
        // stays 0 and Execute returns false.
        FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            rows = Rows(*dlg.List());
            selected = dlg.List()->SelectedRow();
            EXPECT_EQ(dlg.OkButton()->isEnabled(), c.Selected >= 0);
            if (QLatin1String(c.DeviceFirmware) == QLatin1String("2.0")) {
                Show(ADialog);
                EXPECT_FALSE(SaveScreenshot(ADialog, QStringLiteral("select_firmware_dialog")).isEmpty());
            }
            dlg.OkButton()->click();
            return ADialog.result();
        });
        // Execute(true) works for the connected device and uses its session, unlike the recovery's
        // Execute(false).
        EXPECT_EQ(dlg.Execute(true), c.Selected >= 0);
        // The session reports the version just loaded, so the list was built for the replugged
        // device.
        EXPECT_EQ(FConnection->SessionInfo().Firmware, TQxVersion(c.DeviceFirmware));
        EXPECT_EQ(rows,
                  QStringList({c.Groups[0] + QStringLiteral(": 2.1 | dx3001_2.1.fpj | 1.0 | 1.9.15.15"),
                               c.Groups[1] + QStringLiteral(": 2.0 | dx3001_2.0.fpj | 1.0 | 1.9.15.15"),
                               c.Groups[2] + QStringLiteral(": 1.9 | dx3001_1.9.fpj | 1.0 | 1.9.15.15")}));
        EXPECT_EQ(selected, c.Selected);
        if (c.Selected >= 0) {
            // The only package ever selected is the recommended 2.1, as row 0.
            EXPECT_EQ(dlg.FileName(), Firmware() + QStringLiteral("dx3001_2.1.fpj"));
        }
    }
}

TEST_F(SelectFirmwareDlgTest, ARecoveryOffersEveryPackageByProduct)
{
    TSelectFirmwareDlg dlg;
    dlg.SetPool(FPool.get());
    QStringList rows;
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        rows = Rows(*dlg.List());
        // Row 0, the 3.0 package of product 3001, is chosen first; row 5 is the product-4711
        // package.
        EXPECT_EQ(dlg.List()->SelectedRow(), 0);
        EXPECT_TRUE(dlg.List()->IsGreyRow(5));
        Show(ADialog);
        // An empty list means no cell text is cut at the dialog's shown size.
        EXPECT_EQ(CutTexts(*dlg.List()), QStringList());
        EXPECT_FALSE(SaveScreenshot(ADialog, QStringLiteral("select_firmware_dialog_all")).isEmpty());
        // Row 4 is dx3002_1.5.fpj, which FileName returns afterwards.
        dlg.List()->SetSelectedRow(4);
        dlg.OkButton()->click();
        return ADialog.result();
    });
    ASSERT_TRUE(dlg.Execute(false));
    EXPECT_EQ(rows,
              QStringList({"3001: 3.0 | dx3001_3.0_hw2.fpj | 2.0 | 2.9",
                           "3001: 2.1 | dx3001_2.1.fpj | 1.0 | 1.9.15.15",
                           "3001: 2.0 | dx3001_2.0.fpj | 1.0 | 1.9.15.15",
                           "3001: 1.9 | dx3001_1.9.fpj | 1.0 | 1.9.15.15",
                           "3002: 1.5 | dx3002_1.5.fpj | 1.0 | 1.0", "100003: 1.0 | x4711.fpj | 1.0 | 1.0"}));
    EXPECT_EQ(dlg.FileName(), Firmware() + QStringLiteral("dx3002_1.5.fpj"));
    // No session was asked for.
    EXPECT_FALSE(FConnection->SessionInfo().FInitialized);
}

TEST_F(SelectFirmwareDlgTest, WithoutASessionTheCommandEndsBeforeTheDialogShows)
{
    // The simulator stops answering, so no session can start.
    FLink.Control("silence on");
    QStringList messages;
    // The previous handler is kept so it can be put back after the throw; messages collects what
    // the dialog reports.
    const auto previous = QxSetApplicationExceptionHandler(
        [&messages](std::exception_ptr AException) { messages.append(QxExceptionMessage(AException)); });
    TSelectFirmwareDlg dlg;
    dlg.SetPool(FPool.get());
    // The error is reported through the handler first, and then the command ends with EAbort.
    EXPECT_THROW(dlg.Execute(true), EAbort);
    QxSetApplicationExceptionHandler(previous);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Das Gerät antwortet nicht.")});
    // No prompt of kind Dialog was recorded, so the dialog never showed.
    for (const TTestPrompter::TPrompt& prompt : FPrompter.Prompts)
        EXPECT_NE(prompt.Kind, TTestPrompter::TPrompt::Dialog);
    EXPECT_FALSE(WaitDlg().isVisible());
}

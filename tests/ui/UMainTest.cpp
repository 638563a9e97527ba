#include "KilledSaveSupport.h"
#include "LayerTestSupport.h"
#include "TestScriptServer.h"

#include "UConfigDeviceGUI.h"
#include "UConfigListEditor.h"
#include "UConfigListFrame.h"
#include "UConfigMetaDlg.h"
#include "UCore.h"
#include "UDeviceConfigCtrls.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecTools.h"
#include "UElevatedInstance.h"
#include "UEnvironmentSpec.h"
#include "UGroupedListView.h"
#include "ULiveDeviceGUI.h"
#include "ULogFrame.h"
#include "UMain.h"
#include "UOptions.h"
#include "UProductsSpec.h"
#include "UQxApplication.h"
#include "UQxDragDropUtils.h"
#include "UQxGroupBar.h"
#include "UQxLog.h"
#include "UQxOnlineUpdater.h"
#include "UQxStatusbar.h"
#include "URibbon.h"
#include "USelectConfigDlg.h"
#include "USpecGUIOptions.h"
#include "WheelTestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

// The main window over a program root with the sample data (signed with the test key)
// and the simulated device behind the USB connection.
class MainTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        for (const char* file : {"bin/products.xml", "bin/environment.xml", "bin/flowrate.xml", "bin/pen.png",
                                 "help/de/application/index.htm", "documents/configs/demo3001.dcx",
                                 "documents/firmware/dx3001_2.1.0.fpj", "help/de/devices/3001/index.rtf",
                                 "help/de/devices/3001/id_11.rtf"})
            FRoot.CopySample(file);
        FRoot.CopySample("bin/devices/demo3001.dsx");
        FRoot.Sign({QStringLiteral("devices/demo3001.dsx"), QStringLiteral("products.xml"),
                    QStringLiteral("environment.xml")});
        Core().RefreshFileAuthenticity();
        Core().Options().WriteBool(QStringLiteral("gui.maximized"), false);
        OpenMainWindow();
    }
    // A new main window in place of the one there is (whose layers are released).
    void OpenMainWindow()
    {
        if (FMain) {
            FMain->ReleaseLayers();
            FMain.reset();
        }
        FMain = std::make_unique<TMain>();
        FMain->resize(1180, 800);
        FMain->show();
        FMain->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FMain.get()));
        ASSERT_TRUE(WaitUntil([this] { return FMain->StartupDone(); }));
    }
    void TearDown() override
    {
        if (FMain) {
            FMain->ReleaseLayers();
            FMain.reset();
        }
        LayerTest::TearDown();
    }

    // Presses a function key in the main window, as the user does on any ribbon page.
    void PressKey(Qt::Key AKey)
    {
        FMain->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
        QTest::keyClick(FMain.get(), AKey);
    }
    // Waits until the active layer's transfer has ended and its wait dialog is gone (the
    // window is enabled again for the user).
    bool WaitTransfer(TIntermediateLayer* ALayer)
    {
        return WaitUntil(
            [&] {
                return ALayer->ConfigSubJob() == TIntermediateLayer::csjNone &&
                       !USBConnection().Scheduler()->Working() && !WaitDlg().isVisible();
            },
            60000);
    }
    TIntermediateLayer* Active() const { return FMain->ActiveLayer(); }
    // F11 with no layer open: reads the device into a new layer and waits for the read.
    void ReadIntoNewLayer()
    {
        PressKey(Qt::Key_F11);
        ASSERT_TRUE(WaitUntil([this] { return Active() != nullptr; }, 60000));
        ASSERT_TRUE(WaitTransfer(Active()));
    }
    // The setting control of the active layer's configuration page that holds AID.
    IConfigCtrl* Control(int AID) const
    {
        auto* page = static_cast<TConfigDeviceGUIFrame*>(
            static_cast<TDeviceGUIBasic*>(Active()->GUI())->ConfigFrame());
        for (IConfigCtrl* ctrl : page->ConfigCtrls()) {
            if (ctrl->IItemCount() > 0 && ctrl->IGetID(0) == AID)
                return ctrl;
        }
        return nullptr;
    }

    // The ribbon button of the command AName (on its page, not the quick-access bar).
    TRibbonButton* Button(const char* AName) const
    {
        for (int i = 0; i < FMain->Ribbon()->PageCount(); ++i) {
            for (TRibbonGroup* group : FMain->Ribbon()->Page(i)->Groups()) {
                for (TRibbonButton* button : group->Buttons()) {
                    if (button->Action() == FMain->Action(AName))
                        return button;
                }
            }
        }
        return nullptr;
    }

    std::unique_ptr<TMain> FMain;
};

// The window as a new user sees it: the ribbon on "Geräte", the configuration tab, the help
// start page, the commands that need a layer disabled; a picture of each ribbon page.
TEST_F(MainTest, StartShowsTheMainWindow)
{
    EXPECT_EQ(FMain->windowTitle(), QStringLiteral("Ostrana"));
    // The caption is the title of the message boxes that name none. Qt's display name
    // stays unset: a window system would append it to the caption of every dialog.
    EXPECT_EQ(QxApplicationTitle(), QStringLiteral("Ostrana"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    ASSERT_EQ(FMain->PageControl()->count(), 4);
    EXPECT_EQ(FMain->PageControl()->tabText(0), QStringLiteral("Konfiguration"));
    EXPECT_EQ(FMain->PageControl()->tabText(1), QStringLiteral("Live"));
    EXPECT_EQ(FMain->PageControl()->tabText(2), QStringLiteral("Werkzeuge"));
    EXPECT_EQ(FMain->PageControl()->tabText(3), QStringLiteral("Hilfe"));
    EXPECT_EQ(FMain->PageControl()->currentWidget(), FMain->ConfigTabSheet());
    EXPECT_EQ(FMain->Ribbon()->ActivePage()->Caption(), QStringLiteral("Geräte"));
    EXPECT_TRUE(FMain->HelpBrowser()->source().toLocalFile().endsWith(
        QStringLiteral("help/de/application/index.htm")));
    EXPECT_TRUE(FMain->Action("DevicesConfigReadAction")->isEnabled());
    EXPECT_FALSE(FMain->Action("DevicesConfigWriteAction")->isEnabled());
    EXPECT_FALSE(FMain->Action("DevicesCommonCloseAction")->isEnabled());
    EXPECT_FALSE(FMain->Action("GeneralFirmwareRecoveryWriteAction")->isEnabled());
    EXPECT_EQ(FMain->Action("OtherAppAboutAction")->text(), QStringLiteral("Über Ostrana"));
    EXPECT_EQ(TRibbon::ScreenTipText(FMain->Action("DevicesConfigReadAction")),
              QStringLiteral("Liest die Konfiguration von dem angeschlossenem Gerät."));

    for (int i = 0; i < FMain->Ribbon()->PageCount(); ++i) {
        FMain->Ribbon()->SetActivePage(FMain->Ribbon()->Page(i));
        QTest::qWait(20);
        EXPECT_FALSE(SavePagePicture(*FMain, QStringLiteral("main-ribbon-%1").arg(i + 1)).isEmpty());
    }
}

// F11 with nothing open creates a layer for the connected device and reads it: the
// configuration holds the device's values, the status bar names the device.
TEST_F(MainTest, F11ReadsTheDemoDevice)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    EXPECT_EQ(FMain->Layers().Count(), 1);
    EXPECT_EQ(FMain->LayersComboBox()->currentText(), Core().Products().Products().NameByID(3001));
    EXPECT_EQ(Active()->Spec()->SpecProductID(), 3001);
    // The page's notices were shown once when the layer opened.
    EXPECT_EQ(ShownNotices.size(), Active()->Spec()->Notices().Count());
    EXPECT_EQ(FMain->StatusBar()->Panels().Items(1)->Text().left(14), QStringLiteral("Verbunden mit "));
    EXPECT_TRUE(FMain->StatusBar()->Panels().Items(1)->Text().contains(QStringLiteral("(2103)")));
    EXPECT_TRUE(Active()->Log()->EntryCount() >= 2);
    TDeviceConfigSettingList& settings = Active()->Config()->Settings();
    if (Active()->Spec()->Settings().Count() > 0 && settings.Count() > 0) {
        EXPECT_EQ(settings.GetValueByID(11), QStringLiteral("40"));
    }
    FMain->UpdateActions();
    EXPECT_TRUE(FMain->Action("DevicesConfigWriteAction")->isEnabled());
    EXPECT_TRUE(FMain->Action("DevicesActionStartAction")->isEnabled());
    QTest::qWait(50);
    EXPECT_FALSE(SavePagePicture(*FMain, QStringLiteral("main-after-read")).isEmpty());
}

// A change on the configuration page written with F12 reaches the device; a read that is
// cancelled afterwards leaves the page as it was.
TEST_F(MainTest, ChangeWrittenWithF12AndCancelledReadKeepsThePage)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    IConfigCtrl* tank = Control(11);
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->IGetValue(0), QStringLiteral("40"));
    EXPECT_EQ(FLink.Control("get 11"), "2800");

    ASSERT_TRUE(tank->ISetValue(0, QStringLiteral("60")));
    FMain->UpdateActions();
    PressKey(Qt::Key_F12);
    ASSERT_TRUE(WaitTransfer(Active()));
    EXPECT_EQ(FLink.Control("get 11"), "3C00");
    EXPECT_EQ(Active()->Log()->Entries(Active()->Log()->EntryCount() - 1)->Typ(), ltSuccess);

    // The device says 20 now; a read that the user cancels does not take the 60 away.
    FLink.Control("set 11 1400");
    FLink.Control("delay 100");
    FMain->Action("DevicesConfigReadAction")->trigger();
    USBConnection().Scheduler()->Abort(arUserAbort);
    ASSERT_TRUE(WaitTransfer(Active()));
    FLink.Control("delay 0");
    EXPECT_EQ(Control(11)->IGetValue(0), QStringLiteral("60"));
    EXPECT_TRUE(FMain->LogFrame()->Expanded());
    // Saved now, the file keeps every value of the page.
    QTemporaryDir dir;
    Active()->SaveConfig(dir.filePath(QStringLiteral("after-cancel.dcx")));
    TDeviceConfig saved;
    saved.LoadFromFile(dir.filePath(QStringLiteral("after-cancel.dcx")));
    EXPECT_EQ(saved.Settings().GetValueByID(11), QStringLiteral("60"));
    EXPECT_GT(saved.Settings().Count(), 10);
}

// "Neu" while the device carries a newer specification than every local one that fits:
// Cancel opens nothing, No opens a layer with the best local one; without a local one
// the download is announced, and Cancel opens nothing.
TEST_F(MainTest, NewWithANewerSpecificationOnTheDevice)
{
    TTestPrompter prompter;
    FLink.Control("object 31010 0000030100000301"); // format 1.3, revision 1.3.0
    FLink.Control("forget-session");
    prompter.ButtonAnswers.push_back(QMessageBox::Cancel);
    FMain->Action("DevicesCommonNewAction")->trigger();
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(
        prompter.Prompts[0].Text,
        QStringLiteral("Das Gerät enthält eine aktuellere Spezifikation. Möchten Sie diese herunterladen?"));
    EXPECT_EQ(FMain->Layers().Count(), 0);

    prompter.ButtonAnswers.push_back(QMessageBox::No);
    FMain->Action("DevicesCommonNewAction")->trigger();
    ASSERT_EQ(FMain->Layers().Count(), 1);
    EXPECT_EQ(Active()->Spec()->SpecRevision(), TQxVersion("1.2.0"));

    QFile::remove(FRoot.Path("bin/devices/demo3001.dsx"));
    prompter.Prompts.clear();
    prompter.ButtonAnswers.push_back(QMessageBox::Cancel);
    FMain->Action("DevicesCommonNewAction")->trigger();
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Text, QStringLiteral("Um mit diesem Gerät arbeiten zu können, wird die "
                                                       "dazugehörige Spezifikation nun heruntergeladen."));
    EXPECT_EQ(FMain->Layers().Count(), 1);
}

// "Aktualisieren" writes the newest package of the sample firmware folder into the device:
// the layer is deselected while the flasher has the line and selected again afterwards,
// and the device runs the new firmware.
TEST_F(MainTest, FirmwareUpdateFromTheSampleFolder)
{
    TTestPrompter prompter;
    FMain->Action("DevicesCommonNewByDeviceAction")->trigger();
    TIntermediateLayer* layer = Active();
    ASSERT_NE(layer, nullptr);
    FMain->PageControl()->setCurrentWidget(FMain->LiveTabSheet());
    ASSERT_TRUE(layer->LiveMode());
    EXPECT_EQ(USBConnection().SessionInfo().Firmware, TQxVersion("2.0.3"));

    bool deselected = false;
    const QMetaObject::Connection watch =
        QObject::connect(FMain->LayersComboBox(), &QComboBox::currentIndexChanged,
                         [&](int AIndex) { deselected |= AIndex < 0; });
    FMain->Action("GeneralFirmwareAutoUpdateAction")->trigger();
    ASSERT_TRUE(WaitUntil([] { return USBConnection().ActiveHandler() == uhDefault; }, 60000));
    QObject::disconnect(watch);
    EXPECT_TRUE(deselected);
    EXPECT_EQ(Active(), layer);
    EXPECT_TRUE(layer->LiveMode()); // selected again with the live tab shown
    ASSERT_FALSE(prompter.Prompts.empty());
    EXPECT_EQ(prompter.Prompts.back().Text, QStringLiteral("Die Firmware wurde erfolgreich übertragen."));
    ASSERT_TRUE(WaitUntil([this] { return FLink.Control("bootloader state") == "firmware"; }, 60000));
    // The live page reads on its timer, and each read ends whatever run is underway: the
    // session is checked with the configuration page shown.
    FMain->PageControl()->setCurrentWidget(FMain->ConfigTabSheet());
    ASSERT_FALSE(layer->LiveMode());
    USBConnection().CheckSession();
    EXPECT_EQ(USBConnection().SessionInfo().Firmware, TQxVersion("2.1.0.0"));
    EXPECT_TRUE(FMain->StatusBar()->Panels().Items(1)->Text().contains(QStringLiteral("Firmware 2.1")));
}

// A device whose specification is not installed: "Neu" announces the download, fetches
// the specification from the device, installs it and opens the layer with it.
TEST_F(MainTest, SpecificationDownloadedFromTheDevice)
{
    // The device's authenticity update is signed with the build's key; the installation's
    // folders are the root's, writable, so files move directly.
    TCoreSetup setup = FRoot.Setup();
    setup.AuthKey = TCoreSetup::ForProgram().AuthKey;
    QFile::remove(FRoot.Path("bin/devices/demo3001.dsx"));
    FRoot.Sign({QStringLiteral("products.xml"), QStringLiteral("environment.xml")}, setup.AuthKey);
    TDeviceSpec::FreePool();
    SetCore(std::make_unique<TCore>(setup));
    TElevatedInstance::SetDataFolders({FRoot.Path("bin/"), FRoot.Path("bin/devices/")});
    const auto restore = qScopeGuard([] { TElevatedInstance::SetDataFolders({}); });

    TTestPrompter prompter;
    prompter.ButtonAnswers.push_back(QMessageBox::Ok);
    FMain->Action("DevicesCommonNewAction")->trigger();
    ASSERT_FALSE(prompter.Prompts.empty());
    EXPECT_EQ(prompter.Prompts[0].Text, QStringLiteral("Um mit diesem Gerät arbeiten zu können, wird die "
                                                       "dazugehörige Spezifikation nun heruntergeladen."));
    ASSERT_EQ(FMain->Layers().Count(), 1);
    EXPECT_TRUE(QFile::exists(FRoot.Path("bin/devices/demo3001.dsx.bz2")));
    EXPECT_EQ(QFileInfo(Active()->Spec()->FileName()).fileName(), QStringLiteral("demo3001.dsx.bz2"));
    EXPECT_EQ(Active()->Spec()->SpecRevision(), TQxVersion("1.2.0"));
}

// The commands open their dialogs; cancelled, nothing happens.
TEST_F(MainTest, CommandsOpenTheirDialogs)
{
    TTestPrompter prompter;
    FMain->Layers().AddBySpec(FRoot.Path("bin/devices/demo3001.dsx"));
    const struct
    {
        const char* Action;
        const char* Dialog;
    } cases[] = {
        {"DevicesCommonNewByConfigAction", "TSelectConfigDlg"},
        {"DevicesCommonNewBySpecAction", "TSelectSpecDlg"},
        {"DevicesConfigLoadAction", "TSelectConfigDlg"},
        {"DevicesConfigEditMetaAction", "TConfigMetaDlg"},
        {"OtherAppOptionsAction", "TOptionsDlg"},
        {"OtherAppAboutAction", "TInfoDlg"},
    };
    for (const auto& c : cases) {
        prompter.Prompts.clear();
        prompter.DialogHandlers.push_back([](QDialog&) { return int(QDialog::Rejected); });
        FMain->Action(c.Action)->trigger();
        ASSERT_FALSE(prompter.Prompts.empty()) << c.Action;
        EXPECT_EQ(prompter.Prompts.back().DialogClass, QLatin1String(c.Dialog)) << c.Action;
        EXPECT_EQ(FMain->Layers().Count(), 1) << c.Action;
    }
}

// With the option set, "Lesen" asks before it creates a layer; No leaves everything as is.
TEST_F(MainTest, AutoCreateAsksWhenConfigured)
{
    TTestPrompter prompter;
    Core().Options().WriteBool(QStringLiteral("general.confirm-autocreate"), true);
    prompter.ButtonAnswers.push_back(QMessageBox::No);
    FMain->Action("DevicesConfigReadAction")->trigger();
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Text,
              QStringLiteral("Soll automatisch ein passendes Gerät angelegt werden?"));
    EXPECT_EQ(FMain->Layers().Count(), 0);
}

// The function keys work on every ribbon page: F1 shows the help, F4 opens a layer for the
// device, F11 reads and F12 writes it.
TEST_F(MainTest, FunctionKeysOnEveryRibbonPage)
{
    TTestPrompter prompter;
    for (int i = 0; i < FMain->Ribbon()->PageCount(); ++i) {
        FMain->Ribbon()->SetActivePage(FMain->Ribbon()->Page(i));
        FMain->PageControl()->setCurrentWidget(FMain->ConfigTabSheet());
        PressKey(Qt::Key_F1);
        EXPECT_EQ(FMain->PageControl()->currentWidget(), FMain->HelpTabSheet()) << i;
        EXPECT_EQ(FMain->Ribbon()->ActivePage()->Caption(), QStringLiteral("Sonstiges"));

        FMain->Ribbon()->SetActivePage(FMain->Ribbon()->Page(i));
        const int layers = FMain->Layers().Count();
        PressKey(Qt::Key_F4);
        EXPECT_TRUE(WaitUntil([&] { return FMain->Layers().Count() == layers + 1; }, 60000)) << i;

        int reads = 0, writes = 0;
        const QMetaObject::Connection readCount =
            QObject::connect(FMain->Action("DevicesConfigReadAction"), &QAction::triggered, [&] { ++reads; });
        const QMetaObject::Connection writeCount = QObject::connect(FMain->Action("DevicesConfigWriteAction"),
                                                                    &QAction::triggered, [&] { ++writes; });
        FMain->Ribbon()->SetActivePage(FMain->Ribbon()->Page(i));
        PressKey(Qt::Key_F11);
        ASSERT_TRUE(WaitTransfer(Active()));
        FMain->UpdateActions();
        PressKey(Qt::Key_F12);
        ASSERT_TRUE(WaitTransfer(Active()));
        QObject::disconnect(readCount);
        QObject::disconnect(writeCount);
        EXPECT_EQ(reads, 1) << i;
        EXPECT_EQ(writes, 1) << i;
    }
}

// "Speichern" of a layer without file behaves as "Speichern unter..."; a name the filter
// completes is asked about before an existing file is replaced; the file reopens as a
// new layer with the same values.
TEST_F(MainTest, SaveAsAsksBeforeReplacingAndReopens)
{
    TTestPrompter prompter;
    FMain->Action("DevicesCommonNewByDeviceAction")->trigger();
    ASSERT_NE(Active(), nullptr);
    Active()->Config()->Settings().SetValueByID(11, QStringLiteral("55"));
    QTemporaryDir dir;
    const QString typed = dir.filePath(QStringLiteral("tank"));
    const QString file = typed + QStringLiteral(".dcx");

    prompter.TextAnswers.push_back(typed);
    FMain->Action("DevicesConfigSaveAction")->trigger();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(prompter.Prompts.back().Kind, TTestPrompter::TPrompt::SaveFile);
    EXPECT_EQ(FMain->Ribbon()->DocumentName(), QStringLiteral("tank.dcx"));
    EXPECT_TRUE(FMain->RecentList()->Files().contains(file));

    // Again under the same typed name: the completed name exists, the user says No.
    QFile::remove(file);
    {
        QFile marker(file);
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("keep");
    }
    prompter.Prompts.clear();
    prompter.TextAnswers.push_back(typed);
    prompter.ButtonAnswers.push_back(QMessageBox::No);
    FMain->Action("DevicesConfigSaveAsAction")->trigger();
    ASSERT_EQ(prompter.Prompts.size(), 2u);
    EXPECT_EQ(prompter.Prompts[1].Text,
              QStringLiteral("Die Datei \"%1\" ist bereits vorhanden. Möchten Sie sie ersetzen?").arg(file));
    EXPECT_EQ(ReadBytes(file), QByteArray("keep"));

    // Yes replaces it.
    prompter.TextAnswers.push_back(typed);
    prompter.ButtonAnswers.push_back(QMessageBox::Yes);
    FMain->Action("DevicesConfigSaveAsAction")->trigger();
    EXPECT_NE(ReadBytes(file), QByteArray("keep"));

    FMain->OpenFile(file, true);
    ASSERT_EQ(FMain->Layers().Count(), 2);
    EXPECT_EQ(Active(), FMain->Layers().Items(1));
    EXPECT_EQ(Active()->Config()->FileName(), file);
}

// Dropping on the tab area loads into the active layer; dropping elsewhere opens a layer.
TEST_F(MainTest, DropsOpenOrLoadFiles)
{
    const QString sample = FRoot.Path("documents/configs/demo3001.dcx");
    FMain->FormDropTarget()->HandleDrop({QUrl::fromLocalFile(sample)});
    ASSERT_EQ(FMain->Layers().Count(), 1);
    TIntermediateLayer* first = Active();
    FMain->PageControl()->setCurrentWidget(FMain->HelpTabSheet());
    FMain->LayerDropTarget()->HandleDrop({QUrl::fromLocalFile(sample)});
    EXPECT_EQ(FMain->Layers().Count(), 1);
    EXPECT_EQ(Active(), first);
    EXPECT_EQ(FMain->PageControl()->currentWidget(), FMain->ConfigTabSheet());
    FMain->FormDropTarget()->HandleDrop({QUrl::fromLocalFile(sample)});
    EXPECT_EQ(FMain->Layers().Count(), 2);
}

// A file whose name is no UTF-8, dragged from the file manager, is not opened, and the
// user learns why.
TEST_F(MainTest, ADroppedNameThatIsNoUtf8SaysWhyItIsNotOpened)
{
    const QByteArray name = QFile::encodeName(FRoot.Path("documents/configs/")) + "demo\xff.dcx";
    const QByteArray content = ReadBytes(FRoot.Path("documents/configs/demo3001.dcx"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const auto removeMade = qScopeGuard([&] { ::unlink(name.constData()); });
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
    QStringList caught;
    const TQxExceptionHandler previous = QxSetApplicationExceptionHandler(
        [&caught](std::exception_ptr AException) { caught.append(QxExceptionChainText(AException)); });
    const auto restore = qScopeGuard([&] { QxSetApplicationExceptionHandler(previous); });
    FMain->FormDropTarget()->HandleDrop({QUrl::fromEncoded("file://" + name.toPercentEncoding("/"))});
    EXPECT_EQ(FMain->Layers().Count(), 0);
    ASSERT_EQ(caught.size(), 1);
    EXPECT_TRUE(
        caught[0].contains("Der Name enthält Zeichen, die nicht als UTF-8 kodiert sind, und kann nicht "
                           "genau wiedergegeben werden. Bitte benennen Sie die Datei oder das "
                           "Verzeichnis um."))
        << caught[0].toStdString();
}

// Opening a second layer selects it; closing the active one selects the entry at the same
// index, or the last; the pages follow the active layer.
TEST_F(MainTest, LayerSelectionFollowsOpenAndClose)
{
    const QString spec = FRoot.Path("bin/devices/demo3001.dsx");
    TIntermediateLayer* a = FMain->Layers().AddBySpec(spec);
    TIntermediateLayer* b = FMain->Layers().AddBySpec(spec);
    TIntermediateLayer* c = FMain->Layers().AddBySpec(spec);
    EXPECT_EQ(Active(), c);
    EXPECT_EQ(c->GUI()->ConfigParent()->objectName(), QStringLiteral("ConfigHost"));
    EXPECT_EQ(a->GUI()->ConfigParent(), nullptr);
    FMain->LayersComboBox()->setCurrentIndex(1);
    FMain->SelectLayer();
    EXPECT_EQ(Active(), b);
    EXPECT_EQ(c->GUI()->ConfigParent(), nullptr);
    FMain->Action("DevicesCommonCloseAction")->trigger();
    EXPECT_EQ(Active(), c);
    FMain->Action("DevicesCommonCloseAction")->trigger();
    EXPECT_EQ(Active(), a);
    EXPECT_EQ(FMain->LayersComboBox()->toolTip(),
              QStringLiteral("Spezifikation: \"demo3001.dsx\" (Revision 01.02.00)"));
    FMain->Action("DevicesCommonCloseAction")->trigger();
    EXPECT_EQ(Active(), nullptr);
    // The empty box has no hint of the closed layer.
    EXPECT_TRUE(FMain->LayersComboBox()->toolTip().isEmpty());
    FMain->UpdateActions();
    EXPECT_FALSE(FMain->Action("DevicesCommonCloseAction")->isEnabled());
    EXPECT_QX_THROW_MSG(FMain->RequireActiveLayer(), EApplicationError, "Es ist kein Gerät aktiv.");
}

// Pointing at a command shows its screen tip only: the status bar keeps its panels, also
// while the pointer rests on a button or a hint arrives as a status tip.
TEST_F(MainTest, HintsNeverReplaceTheStatusBar)
{
    TRibbonButton* read = Button("DevicesConfigReadAction");
    ASSERT_NE(read, nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), read->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(read, &enter);
    EXPECT_TRUE(FMain->StatusBar()->currentMessage().isEmpty());
    QStatusTipEvent tip(FMain->Action("DevicesConfigReadAction")->statusTip());
    QApplication::sendEvent(read, &tip);
    EXPECT_TRUE(FMain->StatusBar()->currentMessage().isEmpty());
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), read->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(read, &help);
    ASSERT_NE(FMain->Ribbon()->ScreenTip(), nullptr);
    EXPECT_EQ(FMain->Ribbon()->ScreenTip()->Text(),
              QStringLiteral("Liest die Konfiguration von dem angeschlossenem Gerät."));
}

// The device box shows the whole name of the device at the font in use.
TEST_F(MainTest, DeviceBoxShowsTheWholeDeviceName)
{
    FMain->Layers().AddBySpec(FRoot.Path("bin/devices/demo3001.dsx"));
    QComboBox* box = FMain->LayersComboBox();
    ASSERT_EQ(box->currentText(), QStringLiteral("Dosiersteuerung DX 3001"));
    for (int points : {0, 14}) {
        SCOPED_TRACE(points);
        if (points > 0) {
            QFont font = box->font();
            font.setPointSize(points);
            box->setFont(font);
        }
        // The width of the box's text field, once the ribbon's layout has taken the box's
        // new size (however long the layout takes to come round).
        const auto fieldWidth = [box] {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            option.frame = box->hasFrame();
            option.currentText = box->currentText();
            return box->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
                .width();
        };
        const auto textWidth = [box] { return box->fontMetrics().horizontalAdvance(box->currentText()); };
        WaitUntil([&] { return fieldWidth() >= textWidth(); });
        EXPECT_GE(fieldWidth(), textWidth());
        EXPECT_GE(box->width(), 175);
    }
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Aktuelles Gerät:"));
    EXPECT_FALSE(SavePagePicture(*FMain->Ribbon(), QStringLiteral("main-device-box")).isEmpty());
}

// The program's icon and the icons that the style has no large picture of are drawn at
// the size asked for and fill it (not a small picture in the middle of a large button);
// disabled, they are greyed as the style greys every other icon.
TEST_F(MainTest, ProgramAndCommandIconsFillTheirSize)
{
    const struct
    {
        const char* Name;
        QIcon Icon;
        int Size;
    } cases[] = {
        {"program", QApplication::windowIcon(), 48},
        {"application button", FMain->Ribbon()->ApplicationIcon(), 24},
        {"USB-Verbindung", FMain->Action("GeneralCommonUSBConnectionAction")->icon(), 32},
        {"Einstellungen", FMain->Action("OtherAppOptionsAction")->icon(), 32},
        {"Sprache ändern", FMain->Action("OtherAppLanguageAction")->icon(), 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Icon.isNull());
        EXPECT_EQ(c.Icon.actualSize(QSize(c.Size, c.Size)), QSize(c.Size, c.Size));
        const QImage image = c.Icon.pixmap(QSize(c.Size, c.Size)).toImage();
        QRect used;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    used |= QRect(x, y, 1, 1);
        EXPECT_GE(std::max(used.width(), used.height()), c.Size * 3 / 4);
        const QPixmap normal = c.Icon.pixmap(QSize(c.Size, c.Size));
        EXPECT_EQ(c.Icon.pixmap(QSize(c.Size, c.Size), QIcon::Disabled).toImage(),
                  QIcon(normal).pixmap(QSize(c.Size, c.Size), QIcon::Disabled).toImage());
    }
    FMain->Ribbon()->SetActivePage(FMain->Ribbon()->Page(2));
    RunEventLoop(20);
    EXPECT_FALSE(SavePagePicture(*FMain->Ribbon(), QStringLiteral("main-ribbon-icons")).isEmpty());
}

// The accessibility bus's actions run the commands as a click does: "Rettungsmodus"
// asks first and switches the mode, "USB-Verbindung" switches the connection.
TEST_F(MainTest, AccessibilityActionsRunTheCommands)
{
    TTestPrompter prompter;
    FMain->Ribbon()->SetActivePage(FMain->Ribbon()->Page(0));
    RunEventLoop(20);
    QAccessibleInterface* recovery =
        QAccessible::queryAccessibleInterface(Button("GeneralFirmwareRecoveryModeAction"));
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->text(QAccessible::Name), QStringLiteral("Rettungsmodus"));
    EXPECT_EQ(recovery->text(QAccessible::Description),
              QStringLiteral("Aktiviert in Ausnahmefällen den Rettungsmodus."));

    prompter.ButtonAnswers.push_back(QMessageBox::Ignore);
    recovery->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(WaitUntil([] { return USBConnection().ActiveHandler() == uhFlasher; }));
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_TRUE(FMain->Action("GeneralFirmwareRecoveryModeAction")->isChecked());
    EXPECT_TRUE(recovery->state().checked);

    recovery->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(WaitUntil([] { return USBConnection().ActiveHandler() == uhDefault; }));
    EXPECT_FALSE(recovery->state().checked);

    // Abort: the mode and the mark stay as they are.
    prompter.ButtonAnswers.push_back(QMessageBox::Abort);
    recovery->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(WaitUntil([&] { return prompter.Prompts.size() == 2u; }));
    RunEventLoop(20);
    EXPECT_EQ(USBConnection().ActiveHandler(), uhDefault);
    EXPECT_FALSE(recovery->state().checked);

    QAccessibleInterface* usb =
        QAccessible::queryAccessibleInterface(Button("GeneralCommonUSBConnectionAction"));
    usb->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(WaitUntil([] { return !USBConnection().Active(); }));
    EXPECT_FALSE(usb->state().checked);
    usb->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(WaitUntil([] { return USBConnection().Active(); }));
}

// A cable plugged in that the user may not open: the connection text says so, and a read
// fails with the reason instead of a device that does not answer. Once the cable may be
// opened, the text goes and the device reads.
TEST_F(MainTest, ACableWithoutAccessIsNamed)
{
    const QString noAccessText = QStringLiteral("Kein Zugriff auf das USB-Kabel (fehlende Rechte)");
    const QString noAccessError = QStringLiteral(
        "Das USB-Kabel ist angeschlossen, kann aber nicht geöffnet werden: Ihrem Benutzerkonto fehlen die "
        "Rechte dafür. Lassen Sie die udev-Regel des Programms installieren und stecken Sie das Kabel danach "
        "neu ein.");
    TQxStatusPanel* connection = FMain->StatusBar()->Panels().Items(1);
    EXPECT_TRUE(connection->Text().isEmpty());
    TCaughtExceptions caught;
    FLink.Control("deny-access on");
    FLink.Control("unplug");
    ASSERT_TRUE(WaitUntil([this] { return !FConnection->FTDIPort()->Active(); }, 60000));
    FLink.Control("plug");
    ASSERT_TRUE(WaitUntil([&] { return connection->Text() == noAccessText; }, 60000));
    EXPECT_FALSE(SavePagePicture(*FMain, QStringLiteral("main-no-access")).isEmpty());

    PressKey(Qt::Key_F11);
    ASSERT_TRUE(WaitUntil([&] { return !caught.Messages.isEmpty(); }, 60000));
    EXPECT_EQ(caught.Messages, QStringList{noAccessError});
    EXPECT_EQ(Active(), nullptr);

    FLink.Control("deny-access off");
    ASSERT_TRUE(WaitUntil([this] { return FConnection->FTDIPort()->Active(); }, 60000));
    EXPECT_TRUE(connection->Text().isEmpty());
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    EXPECT_TRUE(connection->Text().startsWith(QStringLiteral("Verbunden mit ")));
    EXPECT_EQ(caught.Messages, QStringList{noAccessError});
}

// Recovery mode disables the device commands and deselects the layer; leaving it selects
// the same entry again.
TEST_F(MainTest, RecoveryModeSwitchesTheCommands)
{
    TTestPrompter prompter;
    FMain->Layers().AddBySpec(FRoot.Path("bin/devices/demo3001.dsx"));
    TIntermediateLayer* layer = Active();
    prompter.ButtonAnswers.push_back(QMessageBox::Ignore);
    FMain->Action("GeneralFirmwareRecoveryModeAction")->trigger();
    EXPECT_EQ(prompter.Prompts.back().Text,
              QStringLiteral("Der Rettungsmodus ist nur für Ausnahmefälle gedacht und "
                             "kann zur Zerstörung des Gerätes führen."));
    EXPECT_EQ(USBConnection().ActiveHandler(), uhFlasher);
    EXPECT_TRUE(FMain->Action("GeneralFirmwareRecoveryModeAction")->isChecked());
    EXPECT_EQ(Active(), nullptr);
    EXPECT_FALSE(FMain->LayersComboBox()->isEnabled());
    FMain->UpdateActions();
    for (const char* name : {"DevicesConfigReadAction", "DevicesConfigWriteAction", "DevicesCommonNewAction"})
        EXPECT_FALSE(FMain->Action(name)->isEnabled()) << name;
    EXPECT_TRUE(FMain->Action("GeneralFirmwareRecoveryWriteAction")->isEnabled());

    FMain->Action("GeneralFirmwareRecoveryModeAction")->trigger();
    EXPECT_EQ(USBConnection().ActiveHandler(), uhDefault);
    EXPECT_FALSE(FMain->Action("GeneralFirmwareRecoveryModeAction")->isChecked());
    EXPECT_EQ(Active(), layer);
    FMain->UpdateActions();
    EXPECT_TRUE(FMain->Action("DevicesConfigReadAction")->isEnabled());
    EXPECT_FALSE(FMain->Action("GeneralFirmwareRecoveryWriteAction")->isEnabled());

    // Abort changes nothing.
    prompter.ButtonAnswers.push_back(QMessageBox::Abort);
    FMain->Action("GeneralFirmwareRecoveryModeAction")->trigger();
    EXPECT_EQ(USBConnection().ActiveHandler(), uhDefault);
    EXPECT_FALSE(FMain->Action("GeneralFirmwareRecoveryModeAction")->isChecked());
}

// The drop-down of "Starten" holds the quick actions; its second entry sends quick action 1.
TEST_F(MainTest, QuickActionEntries)
{
    FMain->Action("DevicesCommonNewByDeviceAction")->trigger();
    ASSERT_NE(Active(), nullptr);
    const QList<QAction*> entries = FMain->QuickActionsMenu()->actions();
    ASSERT_EQ(entries.size(), Active()->Spec()->Tools()->QuickActions().Count());
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Pumpe 10 s"));
    FLink.Control("clear-requests");
    entries[1]->trigger();
    ASSERT_TRUE(WaitUntil([] { return !USBConnection().Scheduler()->Working(); }, 60000));
    EXPECT_EQ(FLink.Control("quick-action"), "64000100");
}

// The live page shows moving traces; an action of the layer locks it, and it comes back
// with the lock panel's button.
TEST_F(MainTest, LivePageMovesAndLocks)
{
    FMain->Action("DevicesCommonNewByDeviceAction")->trigger();
    ASSERT_NE(Active(), nullptr);
    FMain->PageControl()->setCurrentWidget(FMain->LiveTabSheet());
    EXPECT_TRUE(Active()->LiveMode());
    ASSERT_GT(Active()->LiveSpeed(), 0);
    ASSERT_TRUE(WaitUntil([this] { return Active()->LiveDataRecord().DataAvailable(); }, 60000));
    auto* live =
        static_cast<TLiveDeviceGUIFrame*>(static_cast<TDeviceGUIBasic*>(Active()->GUI())->LiveFrame());
    const QImage before = live->grab().toImage();
    // The traces move with the next records, however long they take to come.
    EXPECT_TRUE(WaitUntil([&] {
        RunEventLoop(Active()->LiveSpeed());
        return live->grab().toImage() != before;
    }));
    EXPECT_FALSE(SavePagePicture(*FMain, QStringLiteral("main-live")).isEmpty());

    FMain->Action("DevicesActionStopAction")->trigger();
    ASSERT_TRUE(WaitUntil([] { return !USBConnection().Scheduler()->Working(); }, 60000));
    FMain->PageControl()->setCurrentWidget(FMain->LiveTabSheet());
    EXPECT_TRUE(FMain->LiveLockedPanel()->isVisible() || Active()->LiveMode());
    FMain->LockLive();
    EXPECT_TRUE(FMain->LiveLockedPanel()->isVisible());
    EXPECT_FALSE(Active()->LiveMode());
    FMain->LiveLockedButton()->click();
    EXPECT_FALSE(FMain->LiveLockedPanel()->isVisible());
    EXPECT_TRUE(Active()->LiveMode());
    EXPECT_EQ(Active()->GUI()->LiveParent()->objectName(), QStringLiteral("LiveHost"));
}

// Closing the window releases the layers while the USB connection still exists: their jobs
// and session handlers leave it, and the window's handlers too.
TEST_F(MainTest, ClosingReleasesTheLayersFirst)
{
    const int jobs = USBConnection().Jobs().Count();
    const int sessions = USBConnection().OnNewSession().Count();
    FMain->Layers().AddBySpec(FRoot.Path("bin/devices/demo3001.dsx"));
    FMain->Layers().AddBySpec(FRoot.Path("bin/devices/demo3001.dsx"));
    EXPECT_GE(USBConnection().Jobs().Count(), jobs + 6);
    QPointer<QWidget> page = Active()->GUI()->ConfigParent();
    FMain->close();
    EXPECT_EQ(USBConnection().Jobs().Count(), jobs);
    EXPECT_EQ(USBConnection().OnNewSession().Count(), sessions - 1);
    EXPECT_FALSE(USBConnection().OnStatusChanged);
    EXPECT_FALSE(FMain->HasActiveLayer());
    EXPECT_FALSE(page.isNull()); // the tab that held the pages is still there
}

// The fill-level list goes to the device with the rest of the page: grown from 3 to 15
// entries and written with F12, the device receives all 16 parameters, and the next read
// shows the 15 entries.
TEST_F(MainTest, FillLevelListIsWrittenToTheDevice)
{
    TTestPrompter prompter;
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    ASSERT_NE(Control(80), nullptr);
    auto* list = dynamic_cast<TConfigListFrame*>(Control(80)->IGetInstance());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Entries().size(), 3);

    TConfigListEditor editor(USBConnection());
    list->SetEditor(&editor);
    for (int i = 0; i < 12; ++i) {
        prompter.DialogHandlers.push_back([&editor, i](QDialog&) {
            editor.FillLevelEdit()->setValue(100 + 10 * i);
            editor.ResistanceEdit()->setValue(300 + i);
            return int(QDialog::Accepted);
        });
        list->AddButton()->click();
    }
    list->SetEditor(nullptr);
    ASSERT_EQ(list->Entries().size(), 15);
    QStringList expected;
    for (int i = 0; i < 16; ++i) {
        const uint32_t value = list->IGetValue(i).toUInt();
        QString hex;
        for (int b = 0; b < 4; ++b)
            hex += QStringLiteral("%1").arg((value >> (8 * b)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        expected.append(QStringLiteral("11:%1:%2").arg(80 + i).arg(hex));
    }

    // The device answers a little late, as over the cable: the wait dialog of the session
    // check is up, and the main window disabled, while the write collects the page.
    FLink.Control("clear-requests");
    FLink.Control("delay 20");
    FMain->UpdateActions();
    PressKey(Qt::Key_F12);
    ASSERT_TRUE(WaitTransfer(Active()));
    FLink.Control("delay 0");
    QStringList listWrites;
    for (const QString& request : QString::fromStdString(FLink.Control("requests")).split(QLatin1Char(' '))) {
        const int id = request.section(QLatin1Char(':'), 1, 1).toInt();
        if (request.startsWith(QLatin1String("11:")) && id >= 80 && id <= 95)
            listWrites.append(request);
    }
    EXPECT_EQ(listWrites, expected);
    EXPECT_EQ(Active()->Log()->Entries(Active()->Log()->EntryCount() - 1)->Typ(), ltSuccess);

    PressKey(Qt::Key_F11);
    ASSERT_TRUE(WaitTransfer(Active()));
    EXPECT_EQ(list->Entries().size(), 15);
}

// A click on the tab of a page leaves the focus on the tabs: back on the configuration
// page, the box the user worked with before has no focus, and the wheel over it leaves its
// value, also on the page's own tabs.
TEST_F(MainTest, AClickOnAPageTabGivesNoBoxTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    auto* page = static_cast<TConfigDeviceGUIFrame*>(static_cast<TDeviceGUIBasic*>(Active()->GUI())->ConfigFrame());
    IConfigCtrl* ctrl = Control(11);
    ASSERT_NE(ctrl, nullptr);
    auto* box = dynamic_cast<QComboBox*>(ctrl->IGetInstance());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ctrl->ISetValue(0, QStringLiteral("20")));
    ctrl->ISetModified(false);
    QTabWidget* pages = FMain->PageControl();
    pages->setCurrentIndex(0);
    page->PageControl()->setCurrentIndex(3); // Tank
    page->BarOf(ctrl)->SetCollapsed(false);
    FMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitUntil([box] { return box->isVisible() && box->hasFocus(); }));
    const QString value = box->currentText();
    const auto clickTab = [](QTabWidget* ATabs, int AIndex) {
        QTest::mouseClick(ATabs->tabBar(), Qt::LeftButton, Qt::NoModifier, ATabs->tabBar()->tabRect(AIndex).center());
        QApplication::processEvents();
        return ATabs->currentIndex() == AIndex;
    };
    // To the tools and back, then to another group of settings and back.
    for (const std::pair<QTabWidget*, int>& away : {std::pair{pages, 2}, std::pair{page->PageControl(), 1}}) {
        SCOPED_TRACE(away.second);
        ASSERT_TRUE(clickTab(away.first, away.second));
        ASSERT_TRUE(clickTab(away.first, away.first == pages ? 0 : 3));
        ASSERT_TRUE(box->isVisible());
        EXPECT_FALSE(box->hasFocus());
        TurnWheelDown(box);
        EXPECT_EQ(box->currentText(), value);
        EXPECT_FALSE(ctrl->IIsModified());
        box->setFocus(Qt::MouseFocusReason);
    }
}

// A configuration saved after a read reopens without a warning: the read-only settings
// the file does not hold are no refused values.
TEST_F(MainTest, ConfigurationSavedFromAReadReopensWithoutWarnings)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("read.dcx"));
    Active()->SaveConfig(file);
    TDeviceConfig saved;
    saved.LoadFromFile(file);
    ASSERT_EQ(saved.Settings().Find(9), nullptr); // read-only: not saved

    FMain->LogFrame()->SetExpanded(false);
    FMain->OpenFile(file, true);
    ASSERT_EQ(FMain->Layers().Count(), 2);
    TQxLog* log = Active()->Log();
    QStringList warnings;
    for (int i = 0; i < log->EntryCount(); ++i) {
        if (log->Entries(i)->Typ() != ltInfo)
            warnings.append(log->Entries(i)->Msg());
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(FMain->LogFrame()->Expanded());
}

// Closing the window or a layer whose changes were neither written to the device nor
// saved asks first: "Speichern" saves as the layer's own save does (through the save
// dialog when it has no file yet), "Nicht speichern" closes, "Abbrechen" or Escape stays;
// a save that is cancelled or fails keeps the window open with the change.
TEST_F(MainTest, ClosingAsksAboutChangesNeitherWrittenNorSaved)
{
    enum TCloser
    {
        ByWindow, // the close box, Alt+F4 and "Beenden" all close the window
        ByLayer   // "Schließen"
    };
    const struct
    {
        TCloser Closer;
        bool FromFile;      // the layer was opened from a configuration file
        int Answer;         // the button chosen; -1: Escape
        const char* SaveAs; // the save dialog's answer (empty: cancelled)
        bool Closed;
        bool Saved; // the change reached the layer's file or the one chosen
    } cases[] = {
        {ByWindow, true, 1, nullptr, true, false},       {ByWindow, true, 2, nullptr, false, false},
        {ByWindow, true, -1, nullptr, false, false},     {ByWindow, true, 0, nullptr, true, true},
        {ByWindow, false, 0, "neu", true, true},         {ByWindow, false, 0, "", false, false},
        {ByWindow, false, 0, "fehlt/neu", false, false}, {ByLayer, true, 1, nullptr, true, false},
        {ByLayer, true, 2, nullptr, false, false},       {ByLayer, false, 0, "neu", true, true},
    };
    const QString spec = FRoot.Path("bin/devices/demo3001.dsx");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "closer " << c.Closer << ", from file " << c.FromFile << ", answer " << c.Answer
                     << ", save as " << (c.SaveAs ? c.SaveAs : "-"));
        OpenMainWindow();
        QTemporaryDir dir;
        const QString own = dir.filePath(QStringLiteral("tank.dcx"));
        ASSERT_TRUE(QFile::copy(FRoot.Path("documents/configs/demo3001.dcx"), own));
        if (c.FromFile)
            FMain->OpenFile(own, true);
        else
            FMain->Layers().AddBySpec(spec);
        ASSERT_NE(Active(), nullptr);
        ASSERT_TRUE(Control(11)->ISetValue(0, QStringLiteral("100")));
        ASSERT_TRUE(Control(11)->IIsModified());

        TTestPrompter prompter;
        TCaughtExceptions caught;
        prompter.CustomAnswers.push_back(c.Answer);
        if (c.SaveAs)
            prompter.TextAnswers.push_back(*c.SaveAs ? dir.filePath(QString::fromLatin1(c.SaveAs))
                                                     : QString());
        bool closed;
        if (c.Closer == ByWindow) {
            closed = FMain->close();
        } else {
            FMain->Action("DevicesCommonCloseAction")->trigger();
            closed = FMain->Layers().Count() == 0;
        }
        EXPECT_EQ(closed, c.Closed);

        ASSERT_GE(prompter.Prompts.size(), 1u);
        const TTestPrompter::TPrompt& question = prompter.Prompts[0];
        EXPECT_EQ(question.Kind, TTestPrompter::TPrompt::CustomMessageBox);
        EXPECT_EQ(question.Caption, QStringLiteral("Ostrana"));
        const QString name =
            c.FromFile ? QStringLiteral("tank.dcx") : Core().Products().Products().NameByID(3001);
        EXPECT_EQ(question.Text, QStringLiteral("Die Änderungen an \"%1\" wurden weder gespeichert noch zum "
                                                "Gerät übertragen. Möchten Sie sie speichern?")
                                     .arg(name));
        EXPECT_EQ(question.ButtonTexts,
                  QStringList({QStringLiteral("Speichern"), QStringLiteral("Nicht speichern"),
                               QStringLiteral("Abbrechen")}));
        EXPECT_EQ(prompter.Prompts.size(), c.SaveAs ? 2u : 1u);

        const QString target = c.SaveAs && *c.SaveAs
                                   ? dir.filePath(QString::fromLatin1(c.SaveAs) + QStringLiteral(".dcx"))
                                   : own;
        TDeviceConfig file;
        if (QFileInfo::exists(target))
            file.LoadFromFile(target);
        EXPECT_EQ(file.IsValid() && file.Settings().GetValueByID(11) == QStringLiteral("100"), c.Saved);
        // Only a save that failed is reported.
        const bool failed = c.SaveAs && QString::fromLatin1(c.SaveAs).contains(QLatin1Char('/'));
        EXPECT_EQ(caught.Messages,
                  failed ? QStringList(QStringLiteral("Die Datei konnte nicht gespeichert werden."))
                         : QStringList());
        // What stays open keeps the change.
        if (!closed) {
            EXPECT_EQ(Control(11)->IGetValue(0), QStringLiteral("100"));
        }
    }
}

// A change written to the device or saved to a file is kept, and so is a page that only
// shows what was read: the window closes without a question. A write the device did not
// take in full leaves the change unkept.
TEST_F(MainTest, ChangesWrittenOrSavedCloseWithoutAQuestion)
{
    enum TKeep
    {
        Unchanged,      // read only, then a new session refills the fluid choice
        Written,        // F12
        Saved,          // "Speichern unter..."
        WriteFailed,    // F12, the device refuses one value
        EntryConfirmed, // a fill-level entry opened with "Bearbeiten" and confirmed as it was
        EntryChanged    // the same with another resistance
    };
    const struct
    {
        TKeep Keep;
        bool Asks;
    } cases[] = {{Unchanged, false},  {Written, false},        {Saved, false},
                 {WriteFailed, true}, {EntryConfirmed, false}, {EntryChanged, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.Keep);
        FLink.Control("set 11 2800"); // the device's tank volume: 40 l
        OpenMainWindow();
        ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
        TTestPrompter prompter;
        TCaughtExceptions caught;
        QTemporaryDir dir;
        switch (c.Keep) {
        case Unchanged:
            FLink.Control("forget-session");
            USBConnection().CheckSession();
            break;
        case Written:
        case WriteFailed:
            if (c.Keep == WriteFailed)
                FLink.Control("error 11 0xE4");
            ASSERT_TRUE(Control(11)->ISetValue(0, QStringLiteral("100")));
            FMain->UpdateActions();
            PressKey(Qt::Key_F12);
            ASSERT_TRUE(WaitTransfer(Active()));
            FLink.Control("error 11 off");
            break;
        case Saved:
            ASSERT_TRUE(Control(11)->ISetValue(0, QStringLiteral("100")));
            prompter.TextAnswers.push_back(dir.filePath(QStringLiteral("kept")));
            FMain->Action("DevicesConfigSaveAsAction")->trigger();
            break;
        case EntryConfirmed:
        case EntryChanged: {
            auto* list = dynamic_cast<TConfigListFrame*>(Control(80)->IGetInstance());
            ASSERT_NE(list, nullptr);
            ASSERT_GT(list->EntryList()->topLevelItemCount(), 0);
            TConfigListEditor editor(USBConnection());
            list->SetEditor(&editor);
            const bool change = c.Keep == EntryChanged;
            prompter.DialogHandlers.push_back([&editor, change](QDialog&) {
                if (change)
                    editor.ResistanceEdit()->setValue(editor.Resistance() + 1);
                return int(QDialog::Accepted);
            });
            QTreeWidgetItem* item = list->EntryList()->topLevelItem(0);
            list->EntryList()->setCurrentItem(item);
            item->setSelected(true);
            list->EditButton()->click();
            list->SetEditor(nullptr);
            EXPECT_TRUE(prompter.DialogHandlers.empty());
            break;
        }
        }
        prompter.Prompts.clear();
        prompter.CustomAnswers.push_back(2); // stay, when asked
        EXPECT_EQ(FMain->close(), !c.Asks);
        EXPECT_EQ(prompter.Prompts.size(), c.Asks ? 1u : 0u);
    }
}

// A list the read did not give whole is left out of a saved file. A change the user made
// to it is asked about on closing; "Speichern" saves the rest, but the change is not kept:
// the window stays open, the save's log names the list, and only "Nicht speichern" closes.
TEST_F(MainTest, AChangeToAListTheReadDidNotGiveWholeIsNotLostOnClosing)
{
    FLink.Control("error 82 0xE3");
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    FLink.Control("error 82 off");
    auto* list = dynamic_cast<TConfigListFrame*>(Control(80)->IGetInstance());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->Incomplete());
    TTestPrompter prompter;
    TConfigListEditor editor(USBConnection());
    list->SetEditor(&editor);
    prompter.DialogHandlers.push_back([&editor](QDialog&) {
        editor.FillLevelEdit()->setValue(30);
        editor.ResistanceEdit()->setValue(120);
        return int(QDialog::Accepted);
    });
    list->AddButton()->click();
    list->SetEditor(nullptr);
    ASSERT_TRUE(prompter.DialogHandlers.empty());
    ASSERT_TRUE(Active()->HasUnkeptChanges());

    QTemporaryDir dir;
    prompter.Prompts.clear();
    prompter.CustomAnswers.push_back(0);
    prompter.TextAnswers.push_back(dir.filePath(QStringLiteral("teil")));
    ASSERT_FALSE(FMain->close());
    ASSERT_NE(Active(), nullptr);
    ASSERT_EQ(prompter.Prompts.size(), 2u); // the question, then the save dialog
    TDeviceConfig saved;
    saved.LoadFromFile(dir.filePath(QStringLiteral("teil.dcx")));
    EXPECT_NE(saved.Settings().Find(11), nullptr);
    EXPECT_EQ(saved.Settings().Find(80), nullptr);
    QStringList warnings;
    for (int i = 0; i < Active()->Log()->EntryCount(); ++i) {
        if (Active()->Log()->Entries(i)->Typ() == ltWarning)
            warnings.append(Active()->Log()->Entries(i)->Msg());
    }
    EXPECT_EQ(warnings, QStringList(QStringLiteral("Die Liste \"Füllstandskennlinie\" wurde nicht vollständig "
                                                   "gelesen und nicht in die Datei geschrieben.")));
    EXPECT_TRUE(Active()->HasUnkeptChanges());
    EXPECT_EQ(list->Entries().size(), 3);

    prompter.Prompts.clear();
    prompter.CustomAnswers.push_back(1);
    EXPECT_TRUE(FMain->close());
    EXPECT_EQ(prompter.Prompts.size(), 1u);
}

// An empty list is not written: once every entry of the fill-level list is deleted, a
// write leaves the device's entries as they were and says so in its log as a warning that
// names the list, and the change stays unkept, through a second write as well; the close
// asks. Saved to a file before, the change is kept there and the close does not ask, but
// the writes still leave the list out and say so. A read brings back the device's entries
// and leaves nothing to ask about.
TEST_F(MainTest, AnEmptiedListIsNotWrittenAndStaysUnkept)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    auto* list = dynamic_cast<TConfigListFrame*>(Control(80)->IGetInstance());
    ASSERT_NE(list, nullptr);
    const QList<QPair<int, int>> entries = list->Entries();
    ASSERT_EQ(entries.size(), 3);
    const std::string deviceEntries = FLink.Control("get 80") + FLink.Control("get 81");
    TTestPrompter prompter;
    QTemporaryDir dir;
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved before" : "not saved");
        while (QTreeWidgetItem* item = list->EntryList()->topLevelItem(0)) {
            list->EntryList()->setCurrentItem(item);
            item->setSelected(true);
            list->DeleteButton()->click();
        }
        ASSERT_TRUE(list->IIsModified());
        if (saved)
            Active()->SaveConfig(dir.filePath(QStringLiteral("leer.dcx")));

        for (int write = 1; write <= 2; ++write) {
            SCOPED_TRACE(write);
            FLink.Control("clear-requests");
            FMain->LogFrame()->SetExpanded(false);
            FMain->UpdateActions();
            PressKey(Qt::Key_F12);
            ASSERT_TRUE(WaitTransfer(Active()));
            int writes = 0;
            QStringList listWrites;
            for (const QString& request :
                 QString::fromStdString(FLink.Control("requests")).split(QLatin1Char(' '))) {
                const int id = request.section(QLatin1Char(':'), 1, 1).toInt();
                if (!request.startsWith(QLatin1String("11:")))
                    continue;
                ++writes;
                if (id >= 80 && id <= 95)
                    listWrites.append(request);
            }
            EXPECT_GT(writes, 0);
            EXPECT_EQ(listWrites, QStringList());
            EXPECT_EQ(FLink.Control("get 80") + FLink.Control("get 81"), deviceEntries);

            TQxLog* log = Active()->Log();
            QStringList entriesSeen;
            for (int i = 0; i < log->EntryCount(); ++i)
                entriesSeen.append(QxLogCoordinator::TypeToStr(log->Entries(i)->Typ()) +
                                   QStringLiteral(": ") + log->Entries(i)->Msg());
            EXPECT_EQ(entriesSeen,
                      QStringList(
                          {QStringLiteral("info: Starte Übertragung."),
                           QStringLiteral("warning: Die leere Liste \"Füllstandskennlinie\" wurde nicht "
                                          "zum Gerät übertragen."),
                           QStringLiteral("success: Übertragung beendet (%1 erfolgreich, 0 fehlgeschlagen).")
                               .arg(writes)}));
            EXPECT_TRUE(FMain->LogFrame()->Expanded());
            if (saved) {
                EXPECT_FALSE(Active()->HasUnkeptChanges());
                continue;
            }
            prompter.Prompts.clear();
            prompter.CustomAnswers.push_back(2); // stay
            ASSERT_FALSE(FMain->close());
            EXPECT_EQ(prompter.Prompts.size(), 1u);
        }

        PressKey(Qt::Key_F11);
        ASSERT_TRUE(WaitTransfer(Active()));
        EXPECT_EQ(list->Entries(), entries);
        EXPECT_FALSE(Active()->HasUnkeptChanges());
    }
    prompter.Prompts.clear();
    EXPECT_TRUE(FMain->close());
    EXPECT_TRUE(prompter.Prompts.empty());
}

// A write warns of an empty list only where the device may hold entries: a list the device
// itself answered without entries is no change, while a file without the list, opened over
// the device's entries, leaves them on the device and says so.
TEST_F(MainTest, AWriteWarnsOfAnEmptyListWhereTheDeviceMayHoldEntries)
{
    const QString warning =
        QStringLiteral("Die leere Liste \"Füllstandskennlinie\" wurde nicht zum Gerät übertragen.");
    const auto warned = [this, &warning] {
        TQxLog* log = Active()->Log();
        for (int i = 0; i < log->EntryCount(); ++i)
            if (log->Entries(i)->Msg() == warning)
                return true;
        return false;
    };
    const std::string count = FLink.Control("get 80");
    FLink.Control("set 80 00000000");
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    auto* list = dynamic_cast<TConfigListFrame*>(Control(80)->IGetInstance());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Entries(), (QList<QPair<int, int>>()));
    PressKey(Qt::Key_F12);
    ASSERT_TRUE(WaitTransfer(Active()));
    EXPECT_FALSE(warned());
    EXPECT_FALSE(Active()->HasUnkeptChanges());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("leer.dcx"));
    Active()->SaveConfig(file);
    FLink.Control("set 80 " + count);
    PressKey(Qt::Key_F11);
    ASSERT_TRUE(WaitTransfer(Active()));
    ASSERT_EQ(list->Entries().size(), 3);
    FMain->OpenFile(file, false);
    ASSERT_EQ(list->Entries(), (QList<QPair<int, int>>()));
    PressKey(Qt::Key_F12);
    ASSERT_TRUE(WaitTransfer(Active()));
    EXPECT_TRUE(warned());
    EXPECT_EQ(FLink.Control("get 80"), count);
}

// A file saved with the fill-level list emptied holds no list: opened in the window that
// shows the device's entries, the list is empty as in the file, as a box whose setting the
// file does not hold shows nothing; the file's other values are taken as they are.
TEST_F(MainTest, AFileWithoutTheListOpensWithAnEmptyList)
{
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    auto* list = dynamic_cast<TConfigListFrame*>(Control(80)->IGetInstance());
    ASSERT_NE(list, nullptr);
    const QList<QPair<int, int>> entries = list->Entries();
    ASSERT_EQ(entries.size(), 3);
    const QString volume = Control(11)->IGetDisplayText();
    ASSERT_FALSE(volume.isEmpty());
    while (QTreeWidgetItem* item = list->EntryList()->topLevelItem(0)) {
        list->EntryList()->setCurrentItem(item);
        item->setSelected(true);
        list->DeleteButton()->click();
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("leer.dcx"));
    Active()->SaveConfig(file);
    PressKey(Qt::Key_F11);
    ASSERT_TRUE(WaitTransfer(Active()));
    ASSERT_EQ(list->Entries(), entries);

    FMain->OpenFile(file, false);
    EXPECT_EQ(list->Entries(), (QList<QPair<int, int>>()));
    EXPECT_EQ(Control(11)->IGetDisplayText(), volume);
    EXPECT_FALSE(Active()->HasUnkeptChanges());
    // Entries the file holds come in as they are.
    PressKey(Qt::Key_F11);
    ASSERT_TRUE(WaitTransfer(Active()));
    const QString full = dir.filePath(QStringLiteral("voll.dcx"));
    Active()->SaveConfig(full);
    FMain->OpenFile(file, false);
    FMain->OpenFile(full, false);
    EXPECT_EQ(list->Entries(), entries);
}

// The free entries of "Informationen" live only in a file: a changed entry makes the
// close ask until a file holds it, whether or not the device was written since; a dialog
// left with "Abbrechen" or confirmed unchanged leaves nothing to ask about.
TEST_F(MainTest, ChangedInformationIsKeptOnlyByAFile)
{
    enum TEdit
    {
        Added,     // a new entry, confirmed
        Cancelled, // a new entry, then "Abbrechen"
        Unchanged  // confirmed as it was
    };
    enum TAfter
    {
        Nothing,
        Written, // F12
        Saved    // "Speichern unter..."
    };
    const struct
    {
        TEdit Edit;
        TAfter After;
        bool Asks;
    } cases[] = {{Added, Nothing, true},
                 {Added, Written, true},
                 {Added, Saved, false},
                 {Cancelled, Nothing, false},
                 {Unchanged, Nothing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "edit " << c.Edit << ", after " << c.After);
        OpenMainWindow();
        ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
        TTestPrompter prompter;
        TCaughtExceptions caught;
        QTemporaryDir dir;
        prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            auto& dlg = static_cast<TConfigMetaDlg&>(ADialog);
            if (c.Edit != Unchanged) {
                dlg.NewButton()->click();
                dlg.NameEdit()->setText(QStringLiteral("Anlage"));
                dlg.ValueMemo()->setPlainText(QStringLiteral("Halle 3"));
                dlg.ChangeButton()->click();
            }
            (c.Edit == Cancelled ? dlg.CancelButton() : dlg.OkButton())->click();
            return ADialog.result();
        });
        FMain->UpdateActions();
        FMain->Action("DevicesConfigEditMetaAction")->trigger();
        ASSERT_EQ(prompter.Prompts.size(), 1u);
        EXPECT_EQ(prompter.Prompts[0].DialogClass, QStringLiteral("TConfigMetaDlg"));
        EXPECT_EQ(Active()->Config()->Meta().Count(), c.Edit == Added ? 1 : 0);

        const QString kept = dir.filePath(QStringLiteral("kept.dcx"));
        switch (c.After) {
        case Nothing:
            break;
        case Written:
            FMain->UpdateActions();
            PressKey(Qt::Key_F12);
            ASSERT_TRUE(WaitTransfer(Active()));
            break;
        case Saved:
            prompter.TextAnswers.push_back(kept);
            FMain->Action("DevicesConfigSaveAsAction")->trigger();
            break;
        }
        if (c.After == Saved) {
            TDeviceConfig file;
            file.LoadFromFile(kept);
            ASSERT_EQ(file.Meta().Count(), 1);
            EXPECT_EQ(file.Meta().Item(0)->SpecValue(), QStringLiteral("Halle 3"));
        }
        EXPECT_TRUE(caught.Messages.isEmpty());
        prompter.Prompts.clear();
        prompter.CustomAnswers.push_back(2); // stay, when asked
        EXPECT_EQ(FMain->close(), !c.Asks);
        EXPECT_EQ(prompter.Prompts.size(), c.Asks ? 1u : 0u);
        if (c.Asks) {
            prompter.CustomAnswers.push_back(1); // close without saving
            EXPECT_TRUE(FMain->close());
        }
    }
}

// A window manager closes the main window even while the wait dialog has disabled it: the
// window refuses while a device operation waits, keeps its layers and stays on screen; once
// the wait is over it closes, and the program ends with it.
TEST_F(MainTest, TheWindowRefusesToCloseWhileTheWaitDialogIsUp)
{
    TTestPrompter prompter;
    prompter.CustomAnswers.push_back(1); // close without saving, when asked
    ASSERT_NO_FATAL_FAILURE(ReadIntoNewLayer());
    int closed = 0;
    FMain->OnClosed = [&closed] { ++closed; };

    FLink.Control("delay 200");
    FMain->Action("DevicesConfigReadAction")->trigger();
    ASSERT_TRUE(WaitUntil([] { return WaitDlg().isVisible(); }));
    EXPECT_FALSE(FMain->close());
    EXPECT_TRUE(FMain->isVisible());
    EXPECT_TRUE(FMain->HasActiveLayer());
    EXPECT_EQ(closed, 0);

    WaitDlg().CancelButton()->click();
    ASSERT_TRUE(WaitTransfer(Active()));
    FLink.Control("delay 0");
    ASSERT_TRUE(WaitUntil([] { return !WaitDlg().isVisible(); }));
    EXPECT_TRUE(FMain->close());
    EXPECT_EQ(closed, 1);
}

// The program's device GUI over its configuration page: the readable IDs of every control,
// values loaded (a refused one logged with the control's label, absent ones not) and
// collected again, the fluid choice refilled from the environment table with the choice
// kept.
TEST_F(MainTest, DeviceGUIBasicFillsAndCollectsTheControls)
{
    TIntermediateLayer* layer = FMain->Layers().AddBySpec(FRoot.Path("bin/devices/demo3001.dsx"));
    TCustomDeviceGUI* gui = layer->GUI();
    TConfigIDList ids;
    gui->GetReadableIDs(ids);
    for (int id : {1, 11, 12, 80, 95, 202})
        EXPECT_TRUE(ids.contains(id)) << id;

    TDeviceConfig config;
    config.NewFile(3001, TQxVersion("1.0"), TQxVersion("2.0.3"));
    config.Settings().SetValueByID(11, QStringLiteral("60"));
    config.Settings().SetValueByID(12, QStringLiteral("99"));
    TQxLog log;
    log.SetOptions({});
    log.Start(0);
    gui->Load(&config, ctDevice, &log);
    log.Stop(0);
    // Only the value held and refused is a warning; the settings the configuration does
    // not hold are emptied without one.
    ASSERT_EQ(log.EntryCount(), 1);
    EXPECT_EQ(log.Entries(0)->Typ(), ltWarning);
    EXPECT_EQ(log.Entries(0)->Msg(), QStringLiteral("Wert für \"%1\" ist außerhalb des gültigen Bereichs.")
                                         .arg(Control(12)->IGetDisplayLabel()));
    EXPECT_EQ(Control(11)->IGetValue(0), QStringLiteral("60"));
    EXPECT_FALSE(Control(11)->IIsModified());

    TDeviceConfig collected;
    collected.NewFile(3001, TQxVersion("1.0"), TQxVersion("2.0.3"));
    gui->Save(&collected, ctFile);
    EXPECT_EQ(collected.Settings().GetValueByID(11), QStringLiteral("60"));
    EXPECT_EQ(collected.Settings().Find(12), nullptr); // no value available, nothing saved

    // The fluid box: empty without a current environment entry, filled with one; the
    // chosen fluid stays chosen.
    IConfigCtrl* fluid = Control(202);
    ASSERT_NE(fluid, nullptr);
    auto* box = dynamic_cast<TDeviceConfigComboBox*>(fluid->IGetInstance());
    ASSERT_NE(box, nullptr);
    gui->RefreshSessionDepending();
    EXPECT_EQ(box->count(), 0);
    Core().Environment().SelectCurrent(1, 3001, TQxVersion("1.0"), TQxVersion("2.0.3"));
    gui->RefreshSessionDepending();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(2), QStringLiteral("Kalibrierflüssigkeit"));
    ASSERT_TRUE(fluid->ISetValue(0, QStringLiteral("2")));
    gui->RefreshSessionDepending();
    EXPECT_EQ(fluid->IGetValue(0), QStringLiteral("2"));

    gui->Load(nullptr, ctFile, nullptr);
    EXPECT_FALSE(Control(11)->IIsValueAvailable());
}

// The main window over configurations whose last save was killed while it wrote the file in
// place: the next read of such a file puts its old content back and warns of it.
class UndoneSaveTest : public MainTest
{
protected:
    QString Configs() const { return Core().DocPaths().common_documents.configs.root; }
    QString Sample() const { return FRoot.Path("documents/configs/demo3001.dcx"); }

    // A configuration AName in the configurations folder of product AProduct with setting 11
    // at AValue, whose next save was killed while it wrote the file in place (the file has a
    // second name elsewhere): the file holds a mix of old and new content, the journal
    // beside it the old. Empty after a failed assertion.
    QString KilledSaveOf(const QString& AName, int AProduct, const QString& AValue)
    {
        const QString file = Configs() + AName;
        TDeviceConfig sample;
        sample.LoadFromFile(Sample());
        TDeviceConfig config;
        config.NewFile(AProduct, sample.SpecHardware(), sample.SpecSoftware());
        for (const auto& setting : sample.Settings())
            config.Settings().SetValueByID(setting->SpecID(), setting->SpecValue());
        config.Settings().SetValueByID(11, AValue);
        config.SaveToFile(file);
        // Enough settings that a part of the new content leaves a mix of old and new.
        config.Settings().SetValueByID(11, QStringLiteral("75"));
        for (int id = 1000; id < 4000; ++id)
            config.Settings().SetValueByID(id, QString::number(id));
        const QString scratch = FLinks.filePath(AName + QStringLiteral(".neu"));
        config.SaveToFile(scratch);
        const QByteArray newContent = ReadBytes(scratch);
        // A second name: saves write the file in place.
        if (::link(QFile::encodeName(file).constData(),
                   QFile::encodeName(FLinks.filePath(AName + QStringLiteral(".verweis"))).constData()) != 0) {
            ADD_FAILURE() << "cannot link " << file.toStdString();
            return QString();
        }
        if (!SaveKilledAt(file, newContent, TQxReplacingFile::StepPartWritten)) {
            ADD_FAILURE() << "the save of " << file.toStdString() << " was not killed";
            return QString();
        }
        if (JournalsBeside(file).isEmpty()) {
            ADD_FAILURE() << "the killed save left no journal beside " << file.toStdString();
            return QString();
        }
        return file;
    }

    static QString Warning(const QString& AFile)
    {
        return QStringLiteral("Das letzte Speichern der Datei \"") + AFile +
               QStringLiteral("\" wurde unterbrochen; ihr vorheriger Inhalt wurde wiederhergestellt.");
    }

    // Runs what was posted to the window meanwhile (notices of the file utilities reach it so).
    static void RunPosted()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The entries of a layer's log as "type: message".
    static QStringList Entries(TIntermediateLayer* ALayer)
    {
        QStringList entries;
        for (int i = 0; i < ALayer->Log()->EntryCount(); ++i)
            entries.append(QxLogCoordinator::TypeToStr(ALayer->Log()->Entries(i)->Typ()) +
                           QStringLiteral(": ") + ALayer->Log()->Entries(i)->Msg());
        return entries;
    }

    // How often AText is among the entries of every open layer's log.
    int CountInLogs(const QString& AText) const
    {
        int count = 0;
        for (int i = 0; i < FMain->Layers().Count(); ++i)
            count += int(Entries(FMain->Layers().Items(i)).filter(AText).size());
        return count;
    }

    // The texts of the rows the log frame shows.
    QStringList ShownLog() const
    {
        QStringList rows;
        const QAbstractItemModel* model = FMain->LogFrame()->LogList()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                rows.append(model->index(row, column).data().toString());
        return rows;
    }

    // Answers the configuration dialog as the user does: while it is up, its own event loop
    // runs; then the row of AFile is chosen, or AFile found through "Durchsuchen...", or
    // (empty AFile) the dialog is cancelled.
    void AnswerSelection(TTestPrompter& APrompter, const QString& AFile, bool ABrowse)
    {
        APrompter.DialogHandlers.push_back([&APrompter, AFile, ABrowse](QDialog& ADialog) {
            auto& dialog = static_cast<TSelectConfigDlg&>(ADialog);
            ADialog.show();
            RunPosted();
            if (AFile.isEmpty()) {
                dialog.CancelButton()->click();
            } else if (ABrowse) {
                APrompter.TextAnswers.push_back(AFile);
                dialog.SearchButton()->click();
            } else {
                for (int i = 0; i < dialog.List()->RowCount(); ++i)
                    if (dialog.List()->RowText(i, 2) == QFileInfo(AFile).fileName())
                        dialog.List()->SetSelectedRow(i);
                dialog.OkButton()->click();
            }
            return ADialog.result();
        });
    }

    void CloseLayers()
    {
        while (FMain->Layers().Count() > 0)
            FMain->Layers().Remove(FMain->Layers().Items(0));
    }

    QTemporaryDir FLinks;
};

// The warning that a killed save was undone stays in the log of the layer that then shows
// the file, after the entries of its load, and is shown there, once, whichever way the user
// opens the file: also where the configuration dialog read the file for its list before.
TEST_F(UndoneSaveTest, TheWarningStaysInTheLogOfTheLayerThatShowsTheFile)
{
    enum TRoad
    {
        rOpenRow,     // "Öffnen...", the file's row
        rOpenBrowsed, // "Öffnen...", "Durchsuchen..."
        rNewRow,      // "Neu", "Aus Konfiguration...", the file's row
        rNewBrowsed,  // "Neu", "Aus Konfiguration...", "Durchsuchen..."
        rRecent,      // the file's entry among the recent files
        rDropOnPages, // dropped on the pages: into the active layer
        rDropOnWindow // dropped elsewhere on the window: a new layer
    };
    const struct
    {
        const char* Name;
        TRoad Road;
        bool LayerOpen; // another configuration is open before
    } cases[] = {
        {"Öffnen..., row", rOpenRow, true},
        {"Öffnen..., Durchsuchen...", rOpenBrowsed, true},
        {"Aus Konfiguration..., row, no layer", rNewRow, false},
        {"Aus Konfiguration..., row, beside a layer", rNewRow, true},
        {"Aus Konfiguration..., Durchsuchen...", rNewBrowsed, false},
        {"recent file, no layer", rRecent, false},
        {"recent file, into the layer", rRecent, true},
        {"dropped on the pages", rDropOnPages, true},
        {"dropped on the window", rDropOnWindow, true},
    };
    TTestPrompter prompter;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseLayers();
        const QString name = QStringLiteral("abgebrochen-%1.dcx").arg(++index);
        const QString file = KilledSaveOf(name, 3001, QStringLiteral("45"));
        ASSERT_FALSE(file.isEmpty());
        if (c.LayerOpen) {
            FMain->OpenFile(Sample(), true);
            ASSERT_NE(Active(), nullptr);
        }
        FMain->LogFrame()->SetExpanded(false);

        switch (c.Road) {
        case rOpenRow:
        case rOpenBrowsed:
            AnswerSelection(prompter, file, c.Road == rOpenBrowsed);
            FMain->Action("DevicesConfigLoadAction")->trigger();
            break;
        case rNewRow:
        case rNewBrowsed:
            AnswerSelection(prompter, file, c.Road == rNewBrowsed);
            FMain->Action("DevicesCommonNewByConfigAction")->trigger();
            break;
        case rRecent:
            FMain->RecentList()->FileAccessed(file);
            ASSERT_FALSE(FMain->RecentList()->Actions().isEmpty());
            FMain->RecentList()->Actions().first()->trigger();
            break;
        case rDropOnPages:
            FMain->LayerDropTarget()->HandleDrop({QUrl::fromLocalFile(file)});
            break;
        case rDropOnWindow:
            FMain->FormDropTarget()->HandleDrop({QUrl::fromLocalFile(file)});
            break;
        }
        EXPECT_TRUE(prompter.DialogHandlers.empty());
        // A notice still on its way arrives now.
        RunPosted();

        ASSERT_NE(Active(), nullptr);
        EXPECT_EQ(Active()->Config()->FileName(), file);
        // The old content came back.
        EXPECT_EQ(Active()->Config()->Settings().GetValueByID(11), QStringLiteral("45"));
        const QStringList entries = Entries(Active());
        EXPECT_EQ(entries.value(0), QStringLiteral("info: Konfigurationsdatei \"%1\" geladen.").arg(name));
        EXPECT_EQ(entries.filter(Warning(file)), QStringList{QStringLiteral("warning: ") + Warning(file)})
            << entries.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(CountInLogs(Warning(file)), 1);
        EXPECT_EQ(FMain->LogFrame()->Log(), Active()->Log());
        EXPECT_TRUE(FMain->LogFrame()->Expanded());
        EXPECT_EQ(ShownLog().filter(Warning(file)).size(), 1);
        EXPECT_EQ(JournalsBeside(file), QStringList());
    }
}

// A file the configuration dialog read for its list but the user did not open keeps its
// warning too: it goes where the file utilities' notices go, after whatever the user opened
// instead: into the log of the active layer, without one to the error output.
TEST_F(UndoneSaveTest, TheWarningOfAFileTheDialogReadButDidNotOpenIsNotLost)
{
    const struct
    {
        const char* Name;
        const char* Command;
        bool LayerOpen;
        bool OpenSample; // the user chooses the sample instead; else cancels
    } cases[] = {
        {"Öffnen..., cancelled", "DevicesConfigLoadAction", true, false},
        {"Öffnen..., another file", "DevicesConfigLoadAction", true, true},
        {"Aus Konfiguration..., another file", "DevicesCommonNewByConfigAction", true, true},
        {"Aus Konfiguration..., cancelled, no layer", "DevicesCommonNewByConfigAction", false, false},
    };
    TTestPrompter prompter;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseLayers();
        const QString file = KilledSaveOf(QStringLiteral("vorschau-%1.dcx").arg(++index), 3001, "45");
        ASSERT_FALSE(file.isEmpty());
        if (c.LayerOpen)
            FMain->OpenFile(Sample(), true);
        AnswerSelection(prompter, c.OpenSample ? Sample() : QString(), false);
        testing::internal::CaptureStderr();
        FMain->Action(c.Command)->trigger();
        RunPosted();
        const std::string errorOutput = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(prompter.DialogHandlers.empty());
        // The dialog's read put the old content back.
        EXPECT_EQ(JournalsBeside(file), QStringList());
        if (!c.LayerOpen) {
            EXPECT_EQ(Active(), nullptr);
            EXPECT_EQ(QString::fromStdString(errorOutput).count(Warning(file)), 1) << errorOutput;
            continue;
        }
        ASSERT_NE(Active(), nullptr);
        EXPECT_EQ(Active()->Config()->FileName(), Sample());
        const QStringList entries = Entries(Active());
        EXPECT_EQ(entries.value(0), QStringLiteral("info: Konfigurationsdatei \"demo3001.dcx\" geladen."));
        EXPECT_EQ(entries.filter(Warning(file)), QStringList{QStringLiteral("warning: ") + Warning(file)})
            << entries.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(CountInLogs(Warning(file)), 1);
        EXPECT_TRUE(FMain->LogFrame()->Expanded());
        EXPECT_EQ(ShownLog().filter(Warning(file)).size(), 1);
    }
}

// A load that fails after its read put the old content back still tells the user that it
// came back: the warning goes where the file utilities' notices go, here into the log of the
// layer that stays active.
TEST_F(UndoneSaveTest, TheWarningOfALoadThatFailsIsNotLost)
{
    const struct
    {
        const char* Name;
        bool IntoLayer; // dropped on the pages, else on the window
    } cases[] = {
        // Of product 3002: the layer of 3001 refuses it, and no specification of 3002 is
        // installed for a new layer.
        {"into the layer, refused", true},
        {"a new layer, without a specification", false},
    };
    // Answers in the user's place should the load ask.
    TTestPrompter prompter;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseLayers();
        const QString file = KilledSaveOf(QStringLiteral("fremd-%1.dcx").arg(++index), 3002, "45");
        ASSERT_FALSE(file.isEmpty());
        FMain->OpenFile(Sample(), true);
        TIntermediateLayer* layer = Active();
        ASSERT_NE(layer, nullptr);
        TCaughtExceptions caught;
        if (c.IntoLayer)
            FMain->LayerDropTarget()->HandleDrop({QUrl::fromLocalFile(file)});
        else
            FMain->FormDropTarget()->HandleDrop({QUrl::fromLocalFile(file)});
        RunPosted();
        // The failure itself is reported.
        EXPECT_EQ(caught.Messages.size(), 1) << caught.Messages.join('\n').toStdString();
        EXPECT_EQ(FMain->Layers().Count(), 1);
        EXPECT_EQ(Active(), layer);
        EXPECT_EQ(layer->Config()->FileName(), Sample());
        EXPECT_EQ(JournalsBeside(file), QStringList());
        const QStringList entries = Entries(layer);
        EXPECT_EQ(entries.value(0), QStringLiteral("info: Konfigurationsdatei \"demo3001.dcx\" geladen."));
        EXPECT_EQ(entries.filter(Warning(file)), QStringList{QStringLiteral("warning: ") + Warning(file)})
            << entries.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(FMain->LogFrame()->Expanded());
        EXPECT_EQ(ShownLog().filter(Warning(file)).size(), 1);
    }
}

// Starts of the program (not portable) against a local update service that records the
// requests it receives; the service offers an update for automatic installation.
class MainStartTest : public DeviceSpecTest
{
protected:
    void SetUp() override
    {
        DeviceSpecTest::SetUp();
        qputenv("OSTRANA_FTD2XX", DevsimLibraryPath().toLocal8Bit());
        ASSERT_TRUE(FServerDir.isValid());
        ASSERT_TRUE(FCacheDir.isValid());
        ASSERT_TRUE(QDir(FServerDir.path()).mkpath(QStringLiteral("rpc")));
        ASSERT_TRUE(QDir(FServerDir.path()).mkpath(QStringLiteral("files")));
        QFile installer(FServerDir.filePath(QStringLiteral("files/installer.sh")));
        ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
        installer.write(KInstaller);
        installer.close();
        ASSERT_FALSE(TQxOnlineUpdater::InitializeUnit(FCacheDir.path()));
    }
    void TearDown() override
    {
        if (FMain) {
            FMain->ReleaseLayers();
            FMain.reset();
        }
        FreeUSBConnection();
        WaitDlg().ForceClose();
        TQxOnlineUpdater::FinalizeUnit();
        qunsetenv("OSTRANA_UPDATE_URL");
        DeviceSpecTest::TearDown();
    }

    // A fresh service, which has received nothing yet, as the program's update service.
    void Serve()
    {
        FServer = std::make_unique<TTestScriptServer>(
            QStringLiteral(OSTRANA_SOURCE_DIR "/tests/services/data/updater/update_server.py"),
            QStringList{FServerDir.path()});
        ASSERT_TRUE(FServer->IsRunning());
        const QByteArray hash = QCryptographicHash::hash(KInstaller, QCryptographicHash::Md5).toHex();
        QFile answer(FServerDir.filePath(QStringLiteral("rpc/find")));
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly | QIODevice::Truncate));
        answer.write(R"({"jsonrpc":"2.0","id":$ID,"result":{"auto-update-possible":true,"version":"9.1",)"
                     R"("url":")" +
                     FServer->URL(QStringLiteral("/files/installer.sh")).toUtf8() + R"(","hash":")" + hash +
                     R"("}})");
        qputenv("OSTRANA_UPDATE_URL", FServer->URL(QStringLiteral("/rpc/find")).toUtf8());
    }
    // A start that is not portable, with "options.xml" holding AAutonomy as the update
    // choice. The updater's questions are answered with their second answer and their
    // titles recorded; its finished lookups are counted.
    void Start(const QByteArray& AAutonomy)
    {
        FRoot.InstallCore(false);
        ASSERT_TRUE(QDir().mkpath(Core().DocPaths().appdata.root));
        QFile options(Core().DocPaths().appdata.root + QStringLiteral("options.xml"));
        ASSERT_TRUE(options.open(QIODevice::WriteOnly | QIODevice::Truncate));
        options.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options version=\"1.0\"><gui><maximized>"
                      "false</maximized></gui><updates><autonomy>" +
                      AAutonomy + "</autonomy></updates></options>\n");
        options.close();
        FPrompter.DialogHandlers.clear();
        for (int i = 0; i < 2; ++i)
            FPrompter.DialogHandlers.push_back([this](QDialog& ADialog) {
                Questions << ADialog.windowTitle();
                return int(QDialog::Rejected);
            });
        Questions.clear();
        Lookups = 0;
        FMain = std::make_unique<TMain>();
        FMain->OnlineUpdater()->OnLookupFinished = [this](QObject*) { ++Lookups; };
        FMain->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FMain.get()));
        ASSERT_TRUE(WaitUntil([this] { return FMain->StartupDone(); }));
    }
    // The requests the service received, as "METHOD PATH".
    QStringList Requests() const
    {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(FServer->URL(QStringLiteral("/requests"))))));
        if (!WaitUntil([&] { return reply->isFinished(); }, 60000))
            return {QStringLiteral("<no answer>")};
        return QString::fromUtf8(reply->readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static inline const QByteArray KInstaller = "#!/bin/sh\nexit 0\n";
    QTemporaryDir FServerDir;
    QTemporaryDir FCacheDir;
    std::unique_ptr<TTestScriptServer> FServer;
    TTestPrompter FPrompter;
    QStringList Questions;
    int Lookups = 0;
    std::unique_ptr<TMain> FMain;
};

// The update choice of "options.xml" decides what a start does: with "none" it asks the
// service nothing (the one request is the lookup the user starts afterwards, which asks
// before the download), "confirm" asks before the download, "full" downloads without
// asking; the install question follows every download.
TEST_F(MainStartTest, TheUpdateChoiceDecidesWhatAStartDoes)
{
    const struct
    {
        QByteArray autonomy;
        bool manualLookup;
        QStringList requests;
        QStringList questions;
        TQxUpdaterStatus status;
    } cases[] = {
        {"none", true, {"POST /rpc/find"}, {"Neue Version verfügbar"}, usUserAborted},
        {"confirm", false, {"POST /rpc/find"}, {"Neue Version verfügbar"}, usUserAborted},
        {"full",
         false,
         {"POST /rpc/find", "GET /files/installer.sh"},
         {"Neue Version heruntergeladen"},
         usUpdateAfterReestart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.autonomy.toStdString());
        Serve();
        Start(c.autonomy);
        if (c.manualLookup)
            FMain->Action("OtherAppUpdateLookupAction")->trigger();
        EXPECT_TRUE(WaitUntil([this] { return Lookups >= 1; }, 60000));
        EXPECT_EQ(FMain->OnlineUpdater()->Status(), c.status);
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(Questions, c.questions);
        FMain->ReleaseLayers();
        FMain.reset();
    }
}

// A second start hands its command line to the first and ends.
TEST(AppInstancesTest, SecondStartHandsOver)
{
    // A private folder of the test's own (the user's endpoint folder is shared with other
    // tests that change its rights on purpose).
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance"));
    TAppInstances first;
    QStringList received;
    first.OnCmdLineReceived = [&](const QStringList& AArguments) { received = AArguments; };
    ASSERT_TRUE(first.Start(name, {QStringLiteral("ostrana")}));
    TAppInstances second;
    EXPECT_FALSE(second.Start(name, {QStringLiteral("ostrana"), QStringLiteral("a.dcx")}));
    ASSERT_TRUE(WaitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList({QStringLiteral("ostrana"), QStringLiteral("a.dcx")}));
}

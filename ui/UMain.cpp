/*
 * Runs the main window and keeps a second start of the program from running a second window.
 * TAppInstances lets the first start listen on a local socket named after the install root and
 * hands the command lines of later starts to OnCmdLineReceived. TMain builds its commands first,
 * then the ribbon and the tab pages, which look the commands up by name. It also keeps a list of
 * intermediate layers, one per open device, chosen through a combo box, and hosts the active
 * layer's pages in the tabs. USB callbacks are wired in FormShow and unwired in ReleaseLayers, and
 * a 100 ms timer keeps the commands' enabled state current.
 */
#include "UMain.h"

#include <algorithm>
#include <cstdio>

#include "UBranding.h"
#include "UConfigMetaDlg.h"
#include "UCore.h"
#include "UDeviceConfig.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecTools.h"
#include "UEnvironmentSpec.h"
#include "UInfoDlg.h"
#include "ULogFrame.h"
#include "UMainImages.h"
#include "UOptions.h"
#include "UOptionsDlg.h"
#include "UProductsSpec.h"
#include "UQxAppCore.h"
#include "UQxApplication.h"
#include "UQxDragDropUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxIPC.h"
#include "UQxLanguageSelect.h"
#include "UQxLog.h"
#include "UQxOnlineUpdater.h"
#include "UQxPrompter.h"
#include "UQxRecentList.h"
#include "UQxStatusbar.h"
#include "UQxSyncUtils.h"
#include "UQxVersionUtils.h"
#include "URibbon.h"
#include "USelectConfigDlg.h"
#include "USelectFirmwareDlg.h"
#include "USelectSpecDlg.h"
#include "UUSBConnection.h"
#include "UWaitDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each text is a function, so its translation is looked up at every call rather than once at
// start-up.
#define MAIN_TEXT(AName, AText)                                                                              \
    QString AName()                                                                                          \
    {                                                                                                        \
        return QCoreApplication::translate("UMain", AText);                                                  \
    }

MAIN_TEXT(SNoActiveLayer, "Es ist kein Gerät aktiv.")
MAIN_TEXT(SConfirmAutoCreate, "Soll automatisch ein passendes Gerät angelegt werden?")
MAIN_TEXT(SLayerHint, "Spezifikation: \"%s\" (Revision %s)")
MAIN_TEXT(SConnectedTo, "Verbunden mit %s (%s), Firmware %s, Hardware %s, Umgebung %s")
MAIN_TEXT(SNoAccess, "Kein Zugriff auf das USB-Kabel (fehlende Rechte)")
MAIN_TEXT(SNewerSpecOnDevice,
          "Das Gerät enthält eine aktuellere Spezifikation. Möchten Sie diese herunterladen?")
MAIN_TEXT(SSpecWillDownload,
          "Um mit diesem Gerät arbeiten zu können, wird die dazugehörige Spezifikation nun heruntergeladen.")
MAIN_TEXT(SRecoveryWarning,
          "Der Rettungsmodus ist nur für Ausnahmefälle gedacht und kann zur Zerstörung des Gerätes führen.")
MAIN_TEXT(SLiveLocked,
          "Diese Seite wurde wegen einer anderen Aktion automatisch deaktiviert. Sie können diese "
          "aber wieder manuell aktivieren.")
MAIN_TEXT(SLiveLockedButton, "Aktivieren")
MAIN_TEXT(SScreenTipFooter, "Drücken Sie F1 für mehr Hilfe.")
MAIN_TEXT(SAbout, "Über %s")
MAIN_TEXT(SReplaceFile, "Die Datei \"%s\" ist bereits vorhanden. Möchten Sie sie ersetzen?")
MAIN_TEXT(SUnkeptChanges, "Die Änderungen an \"%s\" wurden weder gespeichert noch zum Gerät übertragen. "
                          "Möchten Sie sie speichern?")
MAIN_TEXT(SUnkeptSave, "Speichern")
MAIN_TEXT(SUnkeptDiscard, "Nicht speichern")
MAIN_TEXT(SUnkeptStay, "Abbrechen")

// "Description|patterns|..." as a Qt file-dialog filter ("Description (patterns);;...").
QString QtFilter(const QString& AFilter, QStringList* AEntries = nullptr)
{
    // Example: "Gerätekonfiguration (*.dcx)|*.dcx|Alle Dateien|*" gives "Gerätekonfiguration
    // (*.dcx);;Alle Dateien (*)". AEntries receives the same entries one by one, in filter order.
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts are read in pairs; a trailing description without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // A description that already shows its patterns in parentheses is kept as it is; otherwise
        // ';'-separated patterns become a space-separated list in parentheses.
        if (!description.contains(QLatin1Char('(')))
            description += QStringLiteral(" (") +
                           QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QLatin1Char(')');
        entries.append(description);
    }
    if (AEntries)
        *AEntries = entries;
    return entries.join(QStringLiteral(";;"));
}

// The layer of a combo-box entry.
TIntermediateLayer* LayerOfEntry(TIntermediateLayerList& ALayers, int AIndex)
{
    // A combo-box index of -1 (no selection) or one past the list gives nullptr.
    return AIndex >= 0 && AIndex < ALayers.Count() ? ALayers.Items(AIndex) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TAppInstances

TAppInstances::TAppInstances(QObject* AParent) : QObject(AParent) {}

TAppInstances::~TAppInstances() = default;

QString TAppInstances::InstanceName(const QString& ARoot)
{
    // The cleaned root path is hashed, so each install root gets its own endpoint, and spellings
    // such as a trailing slash still map to the same one.
    const QByteArray hash =
        QCryptographicHash::hash(QDir::cleanPath(ARoot).toUtf8(), QCryptographicHash::Sha256);
    // The first 16 hex digits of the hash name the endpoint inside the current user's endpoint
    // folder.
    return TQxIPC::EndpointFolder(TQxIPC::EndpointUser()) + QStringLiteral("instance-") +
           QString::fromLatin1(hash.toHex().left(16));
}

bool TAppInstances::Start(const QString& AName, const QStringList& AArguments)
{
    {
        // The probing socket lives only in this scope, so it is gone before a server takes the
        // name.
        QLocalSocket socket;
        socket.connectToServer(AName);
        // An answer within one second means a running instance owns the name; the arguments go to
        // it, NUL-separated.
        if (socket.waitForConnected(1000)) {
            socket.write(AArguments.join(QChar(0)).toUtf8());
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            // false tells that another instance took the arguments and this start gets no server.
            return false;
        }
    }
    // removeServer clears an endpoint left behind by an instance that ended without closing it;
    // otherwise listen can fail on the name.
    QLocalServer::removeServer(AName);
    FServer = new QLocalServer(this);
    // UserAccessOption limits the endpoint to the current user; the peer check in NewConnection
    // checks each connection again.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] { QxGuard([this] { NewConnection(); }); });
    FServer->listen(AName);
    return true;
}

void TAppInstances::NewConnection()
{
    // All pending connections are taken in one call, since one newConnection signal may stand for
    // several.
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        // Only a start of the same user is heard.
        struct ucred credentials = {};
        socklen_t size = sizeof(credentials);
        // SO_PEERCRED gives the uid of the connecting process. A failed query or another uid drops
        // the connection unread.
        if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) !=
                0 ||
            credentials.uid != ::geteuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The socket deletes itself once the peer disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // readChannelFinished fires when the sender has closed its side, so readAll then holds the
        // whole command line.
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] {
            QxGuard([this, socket] {
                const QStringList arguments =
                    QString::fromUtf8(socket->readAll()).split(QChar(0), Qt::SkipEmptyParts);
                if (OnCmdLineReceived)
                    OnCmdLineReceived(arguments);
            });
        });
    }
}

// ---------------------------------------------------------------------------------------
// TMain

TMain::TMain(QWidget* AParent) : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("Main"));
    FormCreate();
    // Notices may come from any thread; they are shown in the window's.
    QxFileUtils::SetNoticeHandler([this](const QString& AText) {
        // The queued call carries the text to the window's thread. The handler is cleared first in
        // the destructor, so no new notice is queued after that.
        QMetaObject::invokeMethod(this, [this, AText] { FileNotice(AText); }, Qt::QueuedConnection);
    });
}

TMain::~TMain()
{
    QxFileUtils::SetNoticeHandler(nullptr);
    // With FDestroying set, LayersChanged ignores the notifications that clearing the layers
    // fires.
    FDestroying = true;
    ReleaseLayers();
}

QString TMain::SaveConfigFilter()
{
    // Entries are "description|patterns" pairs. QtFilter and CompleteSaveDialogName both read this
    // same text, so the 1-based index in SaveLayerConfigAs matches between them.
    return QCoreApplication::translate("UMain", "Gerätekonfiguration (*.dcx)|*.dcx|Komprimierte "
                                                "Gerätekonfiguration (*.dcx.bz2)|*.dcx.bz2|Alle Dateien|*");
}

void TMain::RaiseApplicationError(const QString& AMsg) const
{
    // Throws; callers such as RequireActiveLayer do not return normally when it fires.
    throw EApplicationError(AMsg, QStringLiteral("TMain"));
}

QAction* TMain::Action(const char* AName) const
{
    // Looks only at the window's direct children by object name; an unknown name gives nullptr.
    return findChild<QAction*>(QLatin1String(AName), Qt::FindDirectChildrenOnly);
}

QAction* TMain::NewAction(const char* AName, const QString& ACategory, const QString& ACaption,
                          const QString& AHint, void (TMain::*AExecute)())
{
    auto* action = new QAction(ACaption, this);
    action->setObjectName(QLatin1String(AName));
    action->setProperty("category", ACategory);
    action->setStatusTip(AHint);
    // WindowShortcut makes the keys work while any widget of this window has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    // A null AExecute leaves the action without a handler; each handler that is set runs inside
    // QxGuard.
    if (AExecute)
        connect(action, &QAction::triggered, this,
                [this, AExecute] { QxGuard([this, AExecute] { (this->*AExecute)(); }); });
    return action;
}

void TMain::CreateActions()
{
    auto tr = [](const char* AText) { return QCoreApplication::translate("UMain", AText); };
    const QString devCommon = tr("Geräte (Allgemein)");
    const QString devConfig = tr("Geräte (Konfiguration)");
    const QString devAction = tr("Geräte (Aktion)");
    const QString genCommon = tr("Allgemein (Allgemein)");
    const QString genFirmware = tr("Allgemein (Firmware)");
    const QString otherHelp = tr("Sonstiges (Hilfe)");
    const QString otherApp = tr("Sonstiges (Anwendung)");
    const QString newHint = tr("Erstellt ein neues Gerät, welches zu dem angeschlossenen kompatibel ist.");

    // DevicesCommonNewAction and DevicesCommonNewByDeviceAction run the same method; the first
    // carries F4 and heads the split button.
    NewAction("DevicesCommonNewAction", devCommon, tr("Neu"), newHint,
              &TMain::DevicesCommonNewByDeviceActionExecute)
        ->setShortcut(Qt::Key_F4);
    NewAction("DevicesCommonNewByDeviceAction", devCommon, tr("Passend zum Gerät"), newHint,
              &TMain::DevicesCommonNewByDeviceActionExecute);
    NewAction("DevicesCommonNewByConfigAction", devCommon, tr("Aus Konfiguration..."),
              tr("Erstellt passend zur gewählten Konfigurationsdatei ein neues Gerät."),
              &TMain::DevicesCommonNewByConfigActionExecute);
    NewAction("DevicesCommonNewBySpecAction", devCommon, tr("Aus Spezifikation..."),
              tr("Erstellt passend zur gewählten Spezifikationsdatei ein neues Gerät."),
              &TMain::DevicesCommonNewBySpecActionExecute);
    NewAction("DevicesCommonCloseAction", devCommon, tr("Schließen"), tr("Schließt das aktuelle Gerät."),
              &TMain::DevicesCommonCloseActionExecute);
    NewAction("DevicesCommonShowAllNoticesAction", devCommon, tr("Mitteilungen anzeigen"),
              tr("Zeigt alle verfügbaren Mitteilungen zu diesem Gerät an."),
              &TMain::DevicesCommonShowAllNoticesActionExecute);
    NewAction("DevicesConfigReadAction", devConfig, tr("Lesen"),
              tr("Liest die Konfiguration von dem angeschlossenem Gerät."),
              &TMain::DevicesConfigReadActionExecute)
        ->setShortcut(Qt::Key_F11);
    NewAction("DevicesConfigWriteAction", devConfig, tr("Schreiben"),
              tr("Schreibt die Konfiguration auf das angeschlossene Gerät."),
              &TMain::DevicesConfigWriteActionExecute)
        ->setShortcut(Qt::Key_F12);
    NewAction("DevicesConfigLoadAction", devConfig, tr("Öffnen..."),
              tr("Läd die Konfiguration aus der gewählten Datei."), &TMain::DevicesConfigLoadActionExecute);
    NewAction("DevicesConfigSaveAction", devConfig, tr("Speichern"),
              tr("Speichert die Konfiguration in der aktuellen Datei."),
              &TMain::DevicesConfigSaveActionExecute);
    NewAction("DevicesConfigSaveAsAction", devConfig, tr("Speichern unter..."),
              tr("Speichert die Konfiguration in der gewählten Datei."),
              &TMain::DevicesConfigSaveAsActionExecute);
    NewAction("DevicesConfigEditMetaAction", devConfig, tr("Informationen"),
              tr("Zeigt Informationen über die aktuelle Konfiguration an."),
              &TMain::DevicesConfigEditMetaActionExecute);
    NewAction("DevicesActionStartAction", devAction, tr("Starten"), tr("Startet eine Aktion auf dem Gerät."),
              &TMain::DevicesActionStartActionExecute);
    NewAction("DevicesActionStopAction", devAction, tr("Stoppen"), tr("Stoppt alle laufenden Aktionen."),
              &TMain::DevicesActionStopActionExecute);
    NewAction("GeneralCommonExitAction", QString(), tr("Beenden"), tr("Beendet die Anwendung."),
              &TMain::GeneralCommonExitActionExecute);
    QAction* usb = NewAction("GeneralCommonUSBConnectionAction", genCommon, tr("USB-Verbindung"),
                             tr("Aktiviert die USB-Verbindung zu den Geräten."),
                             &TMain::GeneralCommonUSBConnectionActionExecute);
    // The action starts out checked; its handler passes the check state to the connection's
    // SetActive.
    usb->setCheckable(true);
    usb->setChecked(true);
    NewAction("GeneralFirmwareAutoUpdateAction", genFirmware, tr("Automatisch aktualisieren"),
              tr("Überträgt automatisch die neuste Firmware auf das angeschlossene Gerät."),
              &TMain::GeneralFirmwareAutoUpdateActionExecute);
    NewAction("GeneralFirmwareUserUpdateAction", genFirmware, tr("Manuell aktualisieren"),
              tr("Überträgt die gewählte Firmware auf das angeschlossene Gerät."),
              &TMain::GeneralFirmwareUserUpdateActionExecute);
    // The check mark follows the USB connection's handler (set by the main window).
    NewAction("GeneralFirmwareRecoveryModeAction", genFirmware, tr("Rettungsmodus"),
              tr("Aktiviert in Ausnahmefällen den Rettungsmodus."),
              &TMain::GeneralFirmwareRecoveryModeActionExecute)
        ->setCheckable(true);
    NewAction("GeneralFirmwareRecoveryWriteAction", genFirmware, tr("Direkt übertragen"),
              tr("Überträgt eine Firmware ohne Kompatibilitätsprüfung auf das angeschlossene Gerät."),
              &TMain::GeneralFirmwareRecoveryWriteActionExecute);
    NewAction("OtherHelpIndexAction", otherHelp, tr("Inhaltsverzeichnis"), QString(),
              &TMain::OtherHelpIndexActionExecute)
        ->setShortcut(Qt::Key_F1);
    // Back and forward stay disabled until the help browser reports history; CreatePages connects
    // them to it.
    NewAction("OtherHelpBackAction", otherHelp, tr("Zurück"), QString(), &TMain::OtherHelpBackActionExecute)
        ->setEnabled(false);
    NewAction("OtherHelpForwardAction", otherHelp, tr("Vor"), QString(),
              &TMain::OtherHelpForwardActionExecute)
        ->setEnabled(false);
    NewAction("OtherAppOptionsAction", otherApp, tr("Einstellungen"), QString(),
              &TMain::OtherAppOptionsActionExecute);
    NewAction("OtherAppLanguageAction", otherApp, tr("Sprache ändern"), QString(),
              &TMain::OtherAppLanguageActionExecute);
    NewAction("OtherAppUpdateLookupAction", otherApp, tr("Nach Updates suchen"), QString(),
              &TMain::OtherAppUpdateLookupActionExecute);
    NewAction("OtherAppAboutAction", otherApp, SAbout(), QString(), &TMain::OtherAppAboutActionExecute);

    // Icons of the standard style, so that every command has a picture.
    const struct
    {
        const char* Name;
        QStyle::StandardPixmap Icon;
    } icons[] = {
        {"DevicesCommonNewAction", QStyle::SP_FileIcon},
        {"DevicesCommonCloseAction", QStyle::SP_DialogCloseButton},
        {"DevicesCommonShowAllNoticesAction", QStyle::SP_MessageBoxInformation},
        {"DevicesConfigReadAction", QStyle::SP_ArrowDown},
        {"DevicesConfigWriteAction", QStyle::SP_ArrowUp},
        {"DevicesConfigLoadAction", QStyle::SP_DialogOpenButton},
        {"DevicesConfigSaveAction", QStyle::SP_DialogSaveButton},
        {"DevicesConfigSaveAsAction", QStyle::SP_DialogSaveButton},
        {"DevicesConfigEditMetaAction", QStyle::SP_FileDialogInfoView},
        {"DevicesActionStartAction", QStyle::SP_MediaPlay},
        {"DevicesActionStopAction", QStyle::SP_MediaStop},
        {"GeneralCommonExitAction", QStyle::SP_DialogCloseButton},
        {"GeneralFirmwareAutoUpdateAction", QStyle::SP_BrowserReload},
        {"GeneralFirmwareUserUpdateAction", QStyle::SP_BrowserReload},
        {"GeneralFirmwareRecoveryModeAction", QStyle::SP_MessageBoxWarning},
        {"GeneralFirmwareRecoveryWriteAction", QStyle::SP_DriveFDIcon},
        {"OtherHelpIndexAction", QStyle::SP_DialogHelpButton},
        {"OtherHelpBackAction", QStyle::SP_ArrowBack},
        {"OtherHelpForwardAction", QStyle::SP_ArrowForward},
        {"OtherAppUpdateLookupAction", QStyle::SP_BrowserReload},
        {"OtherAppAboutAction", QStyle::SP_MessageBoxQuestion},
    };
    // Every name in the table is one of the actions created above, since Action would otherwise
    // give nullptr here.
    for (const auto& icon : icons)
        Action(icon.Name)->setIcon(style()->standardIcon(icon.Icon));
    // The style has no picture of these at the size of a large button; the program draws
    // them itself.
    Action("GeneralCommonUSBConnectionAction")->setIcon(USBConnectionIcon());
    Action("OtherAppOptionsAction")->setIcon(OptionsIcon());
    Action("OtherAppLanguageAction")->setIcon(LanguageIcon());
    // The entry that creates a layer by device shows the same picture as the general "new" button.
    Action("DevicesCommonNewByDeviceAction")->setIcon(Action("DevicesCommonNewAction")->icon());
}

void TMain::CreateRibbon()
{
    auto tr = [](const char* AText) { return QCoreApplication::translate("UMain", AText); };
    FRibbon = new TRibbon(this);
    FRibbon->setObjectName(QStringLiteral("Ribbon"));
    // setMenuWidget puts the ribbon where the menu bar would be.
    setMenuWidget(FRibbon);
    FRibbon->SetHelpAction(Action("OtherHelpIndexAction"));
    FRibbon->SetScreenTipFooter(SScreenTipFooter());

    // Alias actions give an action a second caption for another place in the ribbon.
    auto alias = [this](const char* AName, const QString& ACaption) {
        return TRibbon::CreateAliasAction(Action(AName), ACaption, this);
    };
    // A nullptr in the list becomes a separator.
    auto menuOf = [this](std::initializer_list<QAction*> AActions) {
        auto* menu = new QMenu(this);
        for (QAction* action : AActions) {
            if (action)
                menu->addAction(action);
            else
                menu->addSeparator();
        }
        return menu;
    };

    // "Allgemein"
    FGeneralPage = FRibbon->AddPage(tr("Allgemein"));
    FGeneralPage->AddGroup(tr("Allgemein"))->AddLargeButton(Action("GeneralCommonUSBConnectionAction"));
    TRibbonGroup* firmware = FGeneralPage->AddGroup(tr("Firmware"));
    // The split button's main part runs the automatic update under the caption "Aktualisieren";
    // its menu offers both update kinds.
    firmware->AddSplitButton(alias("GeneralFirmwareAutoUpdateAction", tr("Aktualisieren")),
                             menuOf({alias("GeneralFirmwareAutoUpdateAction", tr("Automatisch")),
                                     alias("GeneralFirmwareUserUpdateAction", tr("Manuell"))}));
    firmware->AddSeparator();
    firmware->AddSmallButton(Action("GeneralFirmwareRecoveryModeAction"));
    firmware->AddSmallButton(Action("GeneralFirmwareRecoveryWriteAction"));

    // "Geräte"
    FDevicesPage = FRibbon->AddPage(tr("Geräte"));
    TRibbonGroup* common = FDevicesPage->AddGroup(tr("Allgemein"));
    QMenu* newMenu =
        menuOf({Action("DevicesCommonNewByDeviceAction"), Action("DevicesCommonNewByConfigAction"), nullptr,
                Action("DevicesCommonNewBySpecAction")});
    common->AddSplitButton(Action("DevicesCommonNewAction"), newMenu);
    common->AddLargeButton(Action("DevicesCommonCloseAction"));
    common->AddSeparator();
    QLabel* layersLabel = common->AddLabel(tr("Aktuelles Gerät:"));
    // The box is created without a parent; AddWidget places it in the ribbon group.
    FLayersComboBox = new QComboBox;
    FLayersComboBox->setObjectName(QStringLiteral("LayersComboBox"));
    // At least 175 pixels, and as wide as its longest device name at the font in use, so
    // that a name such as "Dosiersteuerung DX 3001" is shown whole.
    FLayersComboBox->setMinimumWidth(175);
    FLayersComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // NoFocus keeps keyboard input and the wheel focus away from the box, so a keystroke cannot
    // switch the device.
    FLayersComboBox->setFocusPolicy(Qt::NoFocus);
    layersLabel->setBuddy(FLayersComboBox);
    FLayersComboBox->setAccessibleName(layersLabel->text());
    // activated fires only for the user's choices. Code that sets the index itself, as
    // LayersChanged does, calls SelectLayer on its own.
    connect(FLayersComboBox, &QComboBox::activated, this, [this] { QxGuard([this] { SelectLayer(); }); });
    common->AddWidget(FLayersComboBox);
    common->AddColumnBreak();
    common->AddIconButton(Action("DevicesCommonShowAllNoticesAction"));

    TRibbonGroup* config = FDevicesPage->AddGroup(tr("Konfiguration"));
    config->AddLargeButton(Action("DevicesConfigReadAction"));
    config->AddLargeButton(Action("DevicesConfigWriteAction"));
    config->AddSeparator();
    config->AddSmallButton(Action("DevicesConfigLoadAction"));
    config->AddSplitButton(
        Action("DevicesConfigSaveAction"),
        menuOf({alias("DevicesConfigSaveAction", tr("Speichern")), Action("DevicesConfigSaveAsAction")}),
        TRibbonButtonSize::Small);
    config->AddSmallButton(Action("DevicesConfigEditMetaAction"));

    TRibbonGroup* actions = FDevicesPage->AddGroup(tr("Aktion"));
    // The menu is refilled from the active layer by RebuildQuickActions.
    FQuickActions = new QMenu(this);
    FQuickActions->setObjectName(QStringLiteral("QuickActions"));
    actions->AddDropDownButton(Action("DevicesActionStartAction"), FQuickActions);
    actions->AddLargeButton(Action("DevicesActionStopAction"));

    // "Sonstiges"
    FOtherPage = FRibbon->AddPage(tr("Sonstiges"));
    TRibbonGroup* help = FOtherPage->AddGroup(tr("Hilfe"));
    help->AddLargeButton(Action("OtherHelpIndexAction"));
    help->AddSeparator();
    help->AddLargeButton(Action("OtherHelpBackAction"));
    help->AddLargeButton(Action("OtherHelpForwardAction"));
    TRibbonGroup* app = FOtherPage->AddGroup(tr("Anwendung"));
    app->AddLargeButton(Action("OtherAppOptionsAction"));
    app->AddLargeButton(Action("OtherAppLanguageAction"));
    app->AddSeparator();
    app->AddLargeButton(Action("OtherAppUpdateLookupAction"));
    app->AddLargeButton(Action("OtherAppAboutAction"));

    // Application menu and quick-access bar.
    TRibbonApplicationMenu* menu = FRibbon->ApplicationMenu();
    menu->AddAction(
        alias("DevicesCommonNewAction", tr("Neu")),
        menuOf({Action("DevicesCommonNewByDeviceAction"), Action("DevicesCommonNewByConfigAction"), nullptr,
                Action("DevicesCommonNewBySpecAction")}));
    menu->AddAction(Action("DevicesCommonCloseAction"));
    auto* configEntry = new QAction(tr("Konfiguration"), this);
    configEntry->setIcon(Action("DevicesConfigSaveAction")->icon());
    menu->AddAction(
        configEntry,
        menuOf({Action("DevicesConfigReadAction"), Action("DevicesConfigWriteAction"), nullptr,
                Action("DevicesConfigLoadAction"), alias("DevicesConfigSaveAction", tr("Speichern")),
                Action("DevicesConfigSaveAsAction"), nullptr, Action("DevicesConfigEditMetaAction")}));
    menu->AddSeparator();
    menu->AddAction(alias("OtherHelpIndexAction", tr("Hilfe anzeigen")));
    menu->AddAction(Action("OtherAppOptionsAction"));
    menu->AddAction(Action("OtherAppLanguageAction"));
    menu->AddAction(Action("OtherAppAboutAction"));
    // The exit command goes with the option actions of the application menu.
    menu->AddOptionAction(Action("GeneralCommonExitAction"));
    FRibbon->QuickAccessBar()->AddAction(Action("DevicesConfigReadAction"));
    FRibbon->QuickAccessBar()->AddAction(Action("DevicesConfigWriteAction"));
}

void TMain::CreatePages()
{
    auto tr = [](const char* AText) { return QCoreApplication::translate("UMain", AText); };
    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName(QStringLiteral("PageControl"));
    // A click on a tab takes the focus, as the boxes' pages do with their own tabs: Qt would
    // otherwise give it back to the box last used on the page shown, and the wheel over that
    // box would step it.
    FPageControl->tabBar()->setFocusPolicy(Qt::StrongFocus);
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(8, 8, 8, 8);
    centralLayout->addWidget(FPageControl);
    setCentralWidget(central);

    auto page = [](const char* AName) {
        auto* sheet = new QWidget;
        sheet->setObjectName(QLatin1String(AName));
        return sheet;
    };
    auto fill = [](QWidget* AParent) {
        auto* layout = new QVBoxLayout(AParent);
        layout->setContentsMargins(0, 0, 0, 0);
        return layout;
    };

    // Configuration: the page of the active layer, the splitter and the log frame below.
    FConfigTabSheet = page("ConfigTabSheet");
    FConfigHost = new QWidget;
    FConfigHost->setObjectName(QStringLiteral("ConfigHost"));
    fill(FConfigHost);
    auto* configLayout = fill(FConfigTabSheet);
    configLayout->setSpacing(0);
    // The host takes all spare height; FormCreate adds the splitter and the log frame below it
    // later.
    configLayout->addWidget(FConfigHost, 1);

    // Live: the page of the active layer, or the panel that says it was locked.
    FLiveTabSheet = page("LiveTabSheet");
    FLiveHost = new QWidget(FLiveTabSheet);
    FLiveHost->setObjectName(QStringLiteral("LiveHost"));
    fill(FLiveHost);
    fill(FLiveTabSheet)->addWidget(FLiveHost);
    // The locked panel belongs to the tab sheet but not to its layout. It floats over the sheet,
    // and CenterLiveLockedPanel places it.
    FLiveLockedPanel = new QWidget(FLiveTabSheet);
    FLiveLockedPanel->setObjectName(QStringLiteral("LiveLockedPanel"));
    auto* lockedLayout = new QVBoxLayout(FLiveLockedPanel);
    FLiveLockedLabel = new QLabel(SLiveLocked(), FLiveLockedPanel);
    FLiveLockedLabel->setObjectName(QStringLiteral("LiveLockedLabel"));
    FLiveLockedLabel->setWordWrap(true);
    // The fixed width lets the wrapped text give the panel a stable size to centre.
    FLiveLockedLabel->setFixedWidth(320);
    FLiveLockedButton = new QPushButton(SLiveLockedButton(), FLiveLockedPanel);
    FLiveLockedButton->setObjectName(QStringLiteral("LiveLockedButton"));
    connect(FLiveLockedButton, &QPushButton::clicked, this,
            [this] { QxGuard([this] { LiveLockedButtonClick(); }); });
    lockedLayout->addWidget(FLiveLockedLabel);
    lockedLayout->addWidget(FLiveLockedButton, 0, Qt::AlignHCenter);
    FLiveLockedPanel->adjustSize();
    FLiveLockedPanel->hide();

    FToolsTabSheet = page("ToolsTabSheet");
    fill(FToolsTabSheet);
    FHelpTabSheet = page("HelpTabSheet");
    FHelpBrowser = new QTextBrowser(FHelpTabSheet);
    FHelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    FHelpBrowser->setOpenExternalLinks(false);
    fill(FHelpTabSheet)->addWidget(FHelpBrowser);
    connect(FHelpBrowser, &QTextBrowser::backwardAvailable, this,
            [this](bool AEnabled) { Action("OtherHelpBackAction")->setEnabled(AEnabled); });
    connect(FHelpBrowser, &QTextBrowser::forwardAvailable, this,
            [this](bool AEnabled) { Action("OtherHelpForwardAction")->setEnabled(AEnabled); });

    FPageControl->addTab(FConfigTabSheet, tr("Konfiguration"));
    // The live tab's index is kept so that the tab handler can spot entering and leaving that tab.
    FLiveTabIndex = FPageControl->addTab(FLiveTabSheet, tr("Live"));
    FPageControl->addTab(FToolsTabSheet, tr("Werkzeuge"));
    FPageControl->addTab(FHelpTabSheet, tr("Hilfe"));
    connect(FPageControl, &QTabWidget::currentChanged, this, [this](int AIndex) {
        QxGuard([this, AIndex] {
            // Leaving the live tab turns live mode off before entering it turns it on, so only one
            // transition runs per change.
            if (FLastTabIndex == FLiveTabIndex && AIndex != FLiveTabIndex)
                LiveTabSheetShow(false);
            FLastTabIndex = AIndex;
            if (AIndex == FLiveTabIndex)
                LiveTabSheetShow(true);
        });
    });

    FStatusBar = new TQxStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    // Panel 0 is owner-drawn with the USB status, and panel 1 carries the texts of SetStatusText.
    TQxStatusPanel* images = FStatusBar->Panels().Add();
    images->SetStyle(psOwnerDraw);
    images->SetWidth(60);
    FStatusBar->Panels().Add()->SetWidth(95);
    FStatusBar->OnDrawPanel = [this](TQxStatusBar*, TQxStatusPanel* APanel, QPainter& APainter,
                                     const QRect& ARect) {
        // The status is drawn only while FUSBWired is set, that is between FormShow and
        // ReleaseLayers.
        if (APanel->Index() == 0 && FUSBWired)
            USBConnection().DrawStatus(&APainter, ARect);
    };
    setStatusBar(FStatusBar);
}

void TMain::FormCreate()
{
    setMinimumSize(600, 500);
    // The order matters: the ribbon and the pages look the actions up by name, so the actions come
    // first.
    CreateActions();
    CreateRibbon();
    CreatePages();

    // 1. Caption from the branding.
    QString caption = QStringLiteral("Ostrana");
    TBrandingFile& branding = Core().Branding();
    if (branding.Enabled())
        caption = branding.GetString(QStringLiteral("product-name"), caption);
    // The About caption is set before the screen tips are built below, so the tip shows the final
    // text.
    Action("OtherAppAboutAction")->setText(Format(SAbout(), caption));
    FRibbon->SetCaption(caption);
    QxSetApplicationTitle(caption);
    setWindowTitle(FRibbon->WindowTitle());
    // The window title follows the ribbon's title whenever the ribbon changes it.
    connect(FRibbon, &QWidget::windowTitleChanged, this, [this] { setWindowTitle(FRibbon->WindowTitle()); });
    // 2. The program's icon: the frames of its windows and the application menu's button.
    QApplication::setWindowIcon(MainIcon());
    FRibbon->SetApplicationIcon(MainIcon());

    // 3. The online updater.
    FOnlineUpdater = new TQxOnlineUpdater(this);
    FOnlineUpdater->SetAppIdent(QStringLiteral("ot"));
    FOnlineUpdater->SetAppVariation(
        branding.Enabled() ? branding.GetString(QStringLiteral("app-variation"), QString()) : QString());
    // The option holds the text form ("none", "confirm", "full") that the updater reads.
    FOnlineUpdater->SetAutonomyAsString(
        Core().Options().ReadString(QStringLiteral("updates.autonomy"), QStringLiteral("full")));
    if (Core().IsPortable()) {
        FOnlineUpdater->SetUpdateDownloadUserMsg(QString());
        FOnlineUpdater->SetImmediateUpdateUserMsg(QString());
    }

    // 5. The log frame at the bottom of the configuration tab, collapsed.
    FLogFrame = new TLogFrame(FConfigTabSheet);
    FLogFrame->setObjectName(QStringLiteral("LogFrame"));
    auto* splitter = new TLogFrameSplitter(FLogFrame, FConfigTabSheet);
    splitter->setObjectName(QStringLiteral("ConfigSplitter"));
    FConfigSplitter = splitter;
    FConfigTabSheet->layout()->setContentsMargins(0, 0, 0, 0);
    // The cast holds because fill() gave the tab sheet a QVBoxLayout. The splitter and frame end
    // up below the host, in that order.
    static_cast<QVBoxLayout*>(FConfigTabSheet->layout())->addWidget(splitter);
    static_cast<QVBoxLayout*>(FConfigTabSheet->layout())->addWidget(FLogFrame);
    // The splitter is set before Collapse, so collapsing hides it and takes its height as the
    // frame's top margin.
    FLogFrame->SetSplitter(splitter);
    FLogFrame->Collapse();

    // 7. The recent files.
    FRecentList = new TQxRibbonRecentList(this);
    FRecentList->SetMenuBar(FRibbon->ApplicationMenu());
    FRecentList->SetStorePath(Core().DocPaths().common_documents.configs.root);
    FRecentList->LoadFromFile(Core().DocPaths().local_appdata.root + QStringLiteral("recent.json"));
    FRecentList->OnReopenFile = [this](QObject*, const QString& AFileName) {
        QxGuard([this, AFileName] { OpenFile(AFileName, false); });
    };

    // 8. The layers.
    FLayers = std::make_unique<TIntermediateLayerList>();
    // Every add and removal of a layer rebuilds the combo box through LayersChanged.
    FLayers->OnNotify = [this](TIntermediateLayer* ALayer, TIntermediateLayerList::TNotification AAction) {
        LayersChanged(ALayer, AAction);
    };
    // -1 means no remembered selection for RestoreLayerSelection.
    FLastActiveLayer = -1;

    // 9. Screen tips: every command with a hint.
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        // This runs after every action exists; the caption's '&' accelerator mark is removed for
        // the tip's title.
        const QString hint = action->statusTip().trimmed();
        if (!hint.isEmpty())
            TRibbon::SetScreenTip(action, QString(action->text()).remove(QLatin1Char('&')), hint);
    }

    // Drops: on the page control into the active layer, elsewhere a new layer.
    FLayerDropTarget = new TQxDragDropTarget(this);
    FLayerDropTarget->SetTarget(FPageControl);
    FLayerDropTarget->OnDropped = [this](TQxDragDropTarget*, const QStringList& AFiles, const QStringList&) {
        // Only the first dropped file is opened.
        if (!AFiles.isEmpty())
            QxGuard([this, AFiles] { OpenFile(AFiles.first(), false); });
    };
    FFormDropTarget = new TQxDragDropTarget(this);
    FFormDropTarget->SetTarget(this);
    FFormDropTarget->OnDropped = [this](TQxDragDropTarget*, const QStringList& AFiles, const QStringList&) {
        if (!AFiles.isEmpty())
            QxGuard([this, AFiles] { OpenFile(AFiles.first(), true); });
    };

    FLanguageSelectDialog = new TQxLanguageSelectDialog(this);

    // Idle time: the enabled state of the commands, the live page's return.
    FIdleTimer = new QTimer(this);
    // Every 100 ms the commands' enabled state is refreshed, and the live page may return
    // (ApplicationEventsIdle).
    FIdleTimer->setInterval(100);
    connect(FIdleTimer, &QTimer::timeout, this, [this] { QxGuard([this] { ApplicationEventsIdle(); }); });
    FIdleTimer->start();
    // Before FormShow the USB connection is not wired, so UpdateActions treats the handler as
    // uhDefault.
    UpdateActions();
}

void TMain::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    // Later show events, such as after a minimise, do not run FormShow again.
    if (!FShown) {
        FShown = true;
        QxGuard([this] { FormShow(); });
    }
}

void TMain::FormShow()
{
    TUSBConnection& usb = USBConnection();
    usb.OnStatusChanged = [this](QObject* ASender) { QxGuard([&] { USBStatusChanged(ASender); }); };
    usb.OnHandlerChanged = [this](QObject* ASender) { USBHandlerChanged(ASender); };
    usb.OnFirmwareUpdateStarting = [this](QObject* ASender) { USBFirmwareUpdateStarting(ASender); };
    usb.OnNewSession().Add(TNotifyMethod(this, &TMain::USBNewSession));
    // FUSBWired is set before the first status call, so the status panel already draws the
    // connection.
    FUSBWired = true;
    USBStatusChanged(&usb);
    // A window manager closes a disabled window too: while the wait dialog is up, a device
    // operation waits for its end, so the window refuses to close.
    WaitDlg().ProtectWindowFromClose(this);
    ShowHelpHome();
    FPageControl->setCurrentWidget(FConfigTabSheet);
    FRibbon->SetActivePage(FDevicesPage);
    CenterLiveLockedPanel();
    // DeferredStartup runs after the window has been shown; FStartupDone keeps it to one run.
    TQxSynchronizer::Call([this] { DeferredStartup(); });
}

void TMain::DeferredStartup()
{
    if (FStartupDone)
        return;
    FStartupDone = true;
    TOptionFile& options = Core().Options();
    // Maximised is the default when the option was never written.
    if (options.ReadBool(QStringLiteral("gui.maximized"), true))
        setWindowState(windowState() | Qt::WindowMaximized);
    if (options.ReadBool(QStringLiteral("general.startup-connect"), false))
        Action("DevicesCommonNewByDeviceAction")->trigger();
    if (!Core().IsPortable())
        FOnlineUpdater->Lookup(true);
}

bool TMain::event(QEvent* AEvent)
{
    // Hints are screen tips and the application menu's second lines; the status bar keeps
    // its panels, pictures included, at all times.
    if (AEvent->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(AEvent);
}

void TMain::closeEvent(QCloseEvent* AEvent)
{
    // While the wait dialog is up, a close does not get here: the dialog refuses it (see
    // FormShow). Changes that were neither written nor saved are not dropped unasked.
    if (!ConfirmCloseLayers()) {
        AEvent->ignore();
        return;
    }
    // The window closes for good. The layers leave the USB connection while it still
    // exists.
    ReleaseLayers();
    QMainWindow::closeEvent(AEvent);
    // OnClosed fires only once the close is accepted and the layers are released.
    if (OnClosed)
        OnClosed();
}

bool TMain::ConfirmCloseLayers()
{
    if (!FLayers)
        return true;
    // The first layer whose changes the user keeps stops the loop. Layers asked before keep
    // whatever their answers did (saved or discarded).
    for (int i = 0; i < FLayers->Count(); ++i) {
        if (!ConfirmCloseLayer(*FLayers->Items(i)))
            return false;
    }
    return true;
}

bool TMain::ConfirmCloseLayer(TIntermediateLayer& ALayer)
{
    if (!ALayer.HasUnkeptChanges())
        return true;
    // The layer in question is shown, and a save goes to it.
    const int index = FLayers->IndexOf(&ALayer);
    // The combo box is disabled in the flasher handler, and then the shown layer is not switched.
    if (index >= 0 && FLayersComboBox->isEnabled() && FLayersComboBox->currentIndex() != index) {
        FLayersComboBox->setCurrentIndex(index);
        SelectLayer();
    }
    const QString fileName = QFileInfo(ALayer.Config()->FileName()).fileName();
    // The name is the configuration's file name, or the product name for a configuration never
    // saved.
    const QString name =
        fileName.isEmpty() ? Core().Products().Products().NameByID(ALayer.Spec()->SpecProductID()) : fileName;
    const int answer = QxPrompter().CustomMessageBox(
        this, TQxMsgDlgType::mtConfirmation, QxApplicationTitle(),
        Format(SUnkeptChanges(), name), {SUnkeptSave(), SUnkeptDiscard(), SUnkeptStay()}, 0);
    // Button 0 saves, button 1 discards; "Abbrechen" (2) or closing the dialog keeps the window
    // open.
    switch (answer) {
    case 0: {
        bool saved = false;
        // A failed save is shown, and the window stays open with the changes. So it does
        // with a change the file could not take (a list the read did not give whole), which
        // the save's log names.
        QxGuard([&] { saved = SaveLayerConfig(ALayer); });
        return saved && !ALayer.HasUnkeptChanges();
    }
    case 1:
        return true;
    default:
        return false;
    }
}

void TMain::ReleaseLayers()
{
    // ReleaseLayers runs from closeEvent and again from the destructor; the second run finds
    // FLayers null and FUSBWired false and does nothing.
    if (FLayers) {
        FLayers->Clear();
        FLayers.reset();
    }
    FActiveLayer = nullptr;
    if (FUSBWired) {
        FUSBWired = false;
        TUSBConnection& usb = USBConnection();
        usb.OnNewSession().Remove(TNotifyMethod(this, &TMain::USBNewSession));
        usb.OnStatusChanged = nullptr;
        usb.OnHandlerChanged = nullptr;
        usb.OnFirmwareUpdateStarting = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Layers

TIntermediateLayer& TMain::RequireActiveLayer() const
{
    // Commands that need a layer stop here with an application error when none is selected.
    if (!FActiveLayer)
        RaiseApplicationError(SNoActiveLayer());
    return *FActiveLayer;
}

TIntermediateLayer& TMain::RequireActiveLayerAutoCreate()
{
    // A layer is created only when the list is empty. With "general.confirm-autocreate" set, any
    // answer but Yes ends the command through Abort.
    if (FLayers->Count() == 0) {
        if (Core().Options().ReadBool(QStringLiteral("general.confirm-autocreate"), false) &&
            QxPrompter().MessageBox(this, TQxMsgDlgType::mtConfirmation, QString(), SConfirmAutoCreate(),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                    QMessageBox::Yes) != QMessageBox::Yes)
            Abort();
        // LayersChanged selects the added layer, so RequireActiveLayer finds it as the active one.
        DevicesCommonNewByDeviceActionExecute();
    }
    return RequireActiveLayer();
}

void TMain::LayersChanged(TIntermediateLayer* ALayer, TIntermediateLayerList::TNotification AAction)
{
    if (FDestroying || !FLayers)
        return;
    // The old index is kept before clear() so the selection can be restored within the new
    // entries.
    const int oldIndex = FLayersComboBox->currentIndex();
    FLayersComboBox->clear();
    int select = -1;
    for (int i = 0; i < FLayers->Count(); ++i) {
        TIntermediateLayer* layer = FLayers->Items(i);
        FLayersComboBox->addItem(Core().Products().Products().NameByID(layer->Spec()->SpecProductID()));
        // On an add every layer is wired again; the assignments replace the earlier handlers, so
        // no handler runs twice.
        if (AAction == TIntermediateLayerList::lnAdded) {
            WireLayer(layer);
            if (layer == ALayer)
                select = FLayersComboBox->count() - 1;
        }
    }
    // The combo box selects its first entry by itself; the entry to select is the added
    // layer's, else the remembered index within the entries.
    if (select >= 0)
        FLayersComboBox->setCurrentIndex(select);
    else if (FLayersComboBox->count() > 0)
        FLayersComboBox->setCurrentIndex(std::clamp(oldIndex, 0, FLayersComboBox->count() - 1));
    else
        FLayersComboBox->setCurrentIndex(-1);
    // A removed layer is no longer in the list; it must not stay active.
    if (AAction == TIntermediateLayerList::lnRemoved && ALayer == FActiveLayer)
        LeaveActiveLayer();
    // Example: three entries with the third selected, and that layer removed: the old index 2 is
    // clamped to 1. LeaveActiveLayer drops the removed layer, and SelectLayer makes the one at
    // index 1 active.
    SelectLayer();
    UpdateActions();
}

void TMain::WireLayer(TIntermediateLayer* ALayer)
{
    ALayer->OnActionStarting = [this](TIntermediateLayer* ALayer, TStartingActionType AAction) {
        LayerActionStarting(ALayer, AAction);
    };
    ALayer->OnConfigFinished = [this](TIntermediateLayer* ALayer) { LayerConfigFinished(ALayer); };
    ALayer->OnConfigLoaded = [this](TIntermediateLayer* ALayer) { LayerConfigFileAccessed(ALayer); };
    ALayer->OnConfigSaved = [this](TIntermediateLayer* ALayer) { LayerConfigFileAccessed(ALayer); };
}

void TMain::SelectLayer()
{
    TIntermediateLayer* layer = LayerOfEntry(*FLayers, FLayersComboBox->currentIndex());
    // Selecting the layer already active changes nothing, so live mode and the hosted pages are
    // not rebuilt.
    if (layer == FActiveLayer)
        return;
    LeaveActiveLayer();
    FActiveLayer = layer;
    if (layer) {
        FRibbon->SetDocumentName(QFileInfo(layer->Config()->FileName()).fileName());
        FLayersComboBox->setToolTip(
            Format(SLayerHint(), layer->Spec()->DisplayName(), layer->Spec()->SpecRevisionAsString()));
        FLogFrame->SetLog(layer->Log());
        // The layer's configuration, live and tools pages are reparented into the tabs;
        // LeaveActiveLayer undoes this with ResetParents.
        layer->GUI()->SetConfigParent(FConfigHost);
        layer->GUI()->SetLiveParent(FLiveHost);
        layer->GUI()->SetToolsParent(FToolsTabSheet);
        RebuildQuickActions();
        // Live mode starts at once only when the live tab is the one shown.
        if (FPageControl->currentWidget() == FLiveTabSheet)
            SetLive(layer, true);
    } else {
        FRibbon->SetDocumentName(QString());
        RebuildQuickActions();
    }
}

void TMain::LeaveActiveLayer()
{
    if (!FActiveLayer)
        return;
    FLayersComboBox->setToolTip(QString());
    FLogFrame->SetLog(nullptr);
    // The pages leave the tabs before live mode ends, so the next layer's pages can take the
    // hosts.
    FActiveLayer->GUI()->ResetParents();
    SetLive(FActiveLayer, false);
    FActiveLayer = nullptr;
}

void TMain::RebuildQuickActions()
{
    FQuickActions->clear();
    // Without a tools part in the specification the menu stays empty.
    if (!FActiveLayer || !FActiveLayer->Spec()->Tools())
        return;
    const auto& actions = FActiveLayer->Spec()->Tools()->QuickActions();
    for (int i = 0; i < actions.Count(); ++i) {
        QAction* entry = FQuickActions->addAction(actions.Items(i)->SpecLabel());
        entry->setIcon(Action("DevicesActionStartAction")->icon());
        // Each entry captures its index; the action starts on the layer that is active when the
        // entry is clicked.
        connect(entry, &QAction::triggered, this, [this, i] { QxGuard([this, i] { StartQuickAction(i); }); });
    }
}

void TMain::ClearLayerSelection()
{
    // The index is remembered for RestoreLayerSelection before the box is cleared, and SelectLayer
    // then leaves the active layer.
    if (FLayersComboBox->currentIndex() >= 0) {
        FLastActiveLayer = FLayersComboBox->currentIndex();
        FLayersComboBox->setCurrentIndex(-1);
        SelectLayer();
    }
}

void TMain::RestoreLayerSelection()
{
    // An index that no longer fits the list is kept, so nothing is restored then.
    if (FLastActiveLayer >= 0 && FLastActiveLayer < FLayersComboBox->count()) {
        FLayersComboBox->setCurrentIndex(FLastActiveLayer);
        FLastActiveLayer = -1;
        SelectLayer();
    }
}

void TMain::OpenFile(const QString& AFileName, bool AForceNew)
{
    // Without a forced new layer the file loads into the active layer and the configuration tab is
    // shown. Otherwise the list adds a layer for the file, by specification or configuration.
    if (!AForceNew && FActiveLayer) {
        FActiveLayer->LoadConfig(AFileName);
        FPageControl->setCurrentWidget(FConfigTabSheet);
    } else {
        FLayers->AddBySpecOrConfig(AFileName);
    }
}

void TMain::ShowHelpHome()
{
    // The first of the three help folders that holds an index.htm is shown.
    for (const QString& lang : {QString(), QStringLiteral("en"), QStringLiteral("de")}) {
        const QString file = Core().AppPaths().help(lang).application.root + QStringLiteral("index.htm");
        if (QFileInfo::exists(file)) {
            FHelpBrowser->setSource(QUrl::fromLocalFile(file));
            return;
        }
    }
    // No start page in any language: an empty page.
    FHelpBrowser->clear();
}

void TMain::SetStatusText(const QString& AText, int APanel)
{
    // Panel 0 is owner-drawn, so texts go only to panels 1 and up; an index out of range is
    // ignored.
    if (APanel > 0 && APanel < FStatusBar->Panels().Count()) {
        TQxStatusPanel* panel = FStatusBar->Panels().Items(APanel);
        // Example: a text 300 pixels wide in the last panel sets its width to max(95, 300 + 16) =
        // 316.
        panel->SetText(AText);
        // The last panel takes the rest of the bar, so a long text is shown whole.
        if (APanel == FStatusBar->Panels().Count() - 1)
            panel->SetWidth(std::max(95, FStatusBar->fontMetrics().horizontalAdvance(AText) + 16));
    }
}

// ---------------------------------------------------------------------------------------
// Live page

void TMain::SetLive(TIntermediateLayer* ALayer, bool AOn)
{
    // A call without an active layer does nothing.
    if (!ALayer)
        return;
    // When the page was locked, switching live mode on first puts the layer's live page back in
    // its host and hides the panel.
    if (AOn && FLiveLockedPanel->isVisible()) {
        FLiveLockedPanel->hide();
        FLiveHost->show();
        ALayer->GUI()->SetLiveParent(FLiveHost);
    }
    ALayer->SetLiveMode(AOn);
}

void TMain::LockLive()
{
    // The lock only applies while the live tab is shown; on another tab live mode is already off.
    if (FActiveLayer && FPageControl->currentWidget() == FLiveTabSheet) {
        FActiveLayer->SetLiveMode(false);
        // The live page leaves its host so the locked panel can cover the sheet.
        FActiveLayer->GUI()->SetLiveParent(nullptr);
        FLiveHost->hide();
        CenterLiveLockedPanel();
        FLiveLockedPanel->show();
        FLiveLockedPanel->raise();
    }
}

void TMain::CenterLiveLockedPanel()
{
    FLiveLockedPanel->adjustSize();
    // The panel is centred on the sheet's current size, so it is recentred each time it is shown.
    FLiveLockedPanel->move((FLiveTabSheet->width() - FLiveLockedPanel->width()) / 2,
                           (FLiveTabSheet->height() - FLiveLockedPanel->height()) / 2);
}

void TMain::LiveTabSheetShow(bool AShown)
{
    SetLive(FActiveLayer, AShown);
}

void TMain::LiveLockedButtonClick()
{
    if (FLiveLockedButton->isEnabled())
        SetLive(FActiveLayer, true);
}

void TMain::ApplicationEventsIdle()
{
    UpdateActions();
    // The lock lifts by itself on the first tick when this window is active and the live tab shows
    // the panel, as if its button were clicked.
    if (QApplication::activeWindow() == this && FPageControl->currentWidget() == FLiveTabSheet &&
        FLiveLockedPanel->isVisible())
        FLiveLockedButton->click();
}

void TMain::LayerActionStarting(TIntermediateLayer*, TStartingActionType AAction)
{
    LockLive();
    // Loading a file or reading the device brings the configuration tab forward, where the result
    // appears.
    if (AAction == saLoadConfig || AAction == saReadDevice)
        FPageControl->setCurrentWidget(FConfigTabSheet);
}

void TMain::LayerConfigFinished(TIntermediateLayer* ALayer)
{
    // Warnings or errors in the log of a finished configuration open the log frame on the
    // configuration tab.
    if (ALayer->Log()->ExtraordinaryEvents(false)) {
        FLogFrame->Expand();
        FPageControl->setCurrentWidget(FConfigTabSheet);
    }
}

void TMain::LayerConfigFileAccessed(TIntermediateLayer* ALayer)
{
    FRecentList->FileAccessed(ALayer->Config()->FileName());
}

void TMain::FileNotice(const QString& AText)
{
    if (!FActiveLayer) {
        // With no layer the notice goes to standard error, since there is no log to show it in.
        std::fputs(qUtf8Printable(AText + QLatin1Char('\n')), stderr);
        return;
    }
    TQxLog* log = FActiveLayer->Log();
    // A running log takes the notice as one more entry.
    if (log->Working()) {
        log->Add(AText, ltWarning);
    } else {
        // Added to what the log shows, not in its place.
        const TQxLogStartMode mode = log->StartMode();
        // smNone keeps the entries the log already shows; the old start mode comes back after this
        // single entry.
        log->SetStartMode(smNone);
        log->Start(0);
        log->Add(AText, ltWarning);
        log->Stop(0);
        log->SetStartMode(mode);
    }
    // The frame opens so the notice is seen.
    FLogFrame->Expand();
}

// ---------------------------------------------------------------------------------------
// USB connection

void TMain::USBStatusChanged(QObject*)
{
    // Invalidate repaints the owner-drawn connection status.
    FStatusBar->Invalidate();
    // A converter that may not be opened is named in the connection text until it can be
    // opened or is gone.
    const bool denied = USBConnection().AccessDenied();
    // The text is written only when the access state changes, not on every status change.
    if (denied != FAccessDeniedShown) {
        FAccessDeniedShown = denied;
        SetStatusText(denied ? SNoAccess() : QString(), 1);
    }
}

void TMain::USBHandlerChanged(QObject*)
{
    // In the flasher handler the recovery mark is set, the device box is disabled and the
    // selection is cleared. RestoreLayerSelection brings it back once the default handler returns.
    const bool flasher = USBConnection().ActiveHandler() == uhFlasher;
    Action("GeneralFirmwareRecoveryModeAction")->setChecked(flasher);
    FLayersComboBox->setEnabled(!flasher);
    if (flasher)
        ClearLayerSelection();
    else
        RestoreLayerSelection();
    UpdateActions();
}

void TMain::USBFirmwareUpdateStarting(QObject*)
{
    LockLive();
}

void TMain::USBNewSession(QObject*)
{
    // The environment matching the session's IDs and versions is selected before the status text
    // names it.
    const TSessionInfo& info = USBConnection().SessionInfo();
    TEnvironmentSpec& environment = Core().Environment();
    environment.SelectCurrent(info.EnvironmentID, info.ProductID, info.Hardware, info.Firmware);
    // The production date is shown as two-digit year and month. Example: March 2019 gives 19 and
    // 3, so "1903".
    const QDate date = DateTimeToQDateTime(info.ProductionDate).date();
    SetStatusText(Format(SConnectedTo(), Core().Products().Products().NameByID(info.ProductID),
                         Format(QStringLiteral("%.2d%.2d"), date.year() - 2000, date.month()),
                         info.Firmware.AsString(), info.Hardware.AsString(),
                         environment.Hardwares().NameByID(info.EnvironmentID)),
                  1);
}

// ---------------------------------------------------------------------------------------
// Commands

void TMain::UpdateActions()
{
    const bool layer = FActiveLayer != nullptr;
    // Until the USB connection is wired the handler counts as uhDefault.
    const TUSBHandler handler = FUSBWired ? USBConnection().ActiveHandler() : uhDefault;
    const bool normal = handler == uhDefault;
    for (const char* name :
         {"DevicesCommonNewAction", "DevicesCommonNewByDeviceAction", "DevicesCommonNewByConfigAction",
          "DevicesCommonNewBySpecAction", "DevicesConfigReadAction"})
        Action(name)->setEnabled(normal);
    Action("DevicesCommonCloseAction")->setEnabled(layer);
    Action("DevicesCommonShowAllNoticesAction")->setEnabled(layer && FActiveLayer->HasNotices());
    Action("DevicesConfigWriteAction")->setEnabled(layer && normal);
    for (const char* name : {"DevicesConfigLoadAction", "DevicesConfigSaveAction",
                             "DevicesConfigSaveAsAction", "DevicesConfigEditMetaAction"})
        Action(name)->setEnabled(layer);
    const bool quick = layer && FActiveLayer->QuickActionAvailable();
    Action("DevicesActionStartAction")->setEnabled(quick);
    Action("DevicesActionStopAction")->setEnabled(quick);
    Action("GeneralFirmwareRecoveryWriteAction")->setEnabled(handler == uhFlasher);
    // Update lookup stays enabled while the updater's status comes before usSearching in its
    // order.
    Action("OtherAppUpdateLookupAction")->setEnabled(FOnlineUpdater->Status() < usSearching);
}

void TMain::DevicesCommonNewByDeviceActionExecute()
{
    TUSBConnection& usb = USBConnection();
    // CheckSession comes first, so SessionInfo describes the connected device.
    usb.CheckSession();
    const TSessionInfo& info = usb.SessionInfo();
    const TQxVersion newest =
        TDeviceSpec::Pool().NewestRevision(info.ProductID, info.Hardware, info.Firmware);
    // The device's embedded specification is newer than any in the pool.
    if (info.EmbeddedSpecRevision > newest) {
        // A known revision exists: Yes downloads the newer one, No goes on with the pool's, and
        // Cancel ends the command.
        if (newest.Main >= 0) {
            const QMessageBox::StandardButton answer = QxPrompter().MessageBox(
                this, TQxMsgDlgType::mtConfirmation, QString(), SNewerSpecOnDevice(),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
            if (answer == QMessageBox::Yes)
                usb.DownloadEmbeddedSpec();
            else if (answer != QMessageBox::No)
                return;
        } else {
            if (QxPrompter().MessageBox(this, TQxMsgDlgType::mtInformation, QString(), SSpecWillDownload(),
                                        QMessageBox::Ok | QMessageBox::Cancel,
                                        QMessageBox::Ok) != QMessageBox::Ok)
                return;
            usb.DownloadEmbeddedSpec();
        }
    }
    // The new layer is announced through OnNotify, and LayersChanged selects it.
    FLayers->AddByVersions(info.ProductID, info.Hardware, info.Firmware);
}

TSelectSpecDlg& TMain::SelectSpecDlg()
{
    // Each dialog is created at first use with the window as parent and then reused; the same
    // pattern holds for the getters below.
    if (!FSelectSpecDlg)
        FSelectSpecDlg = new TSelectSpecDlg(this);
    return *FSelectSpecDlg;
}

TSelectConfigDlg& TMain::SelectConfigDlg()
{
    if (!FSelectConfigDlg)
        FSelectConfigDlg = new TSelectConfigDlg(this);
    return *FSelectConfigDlg;
}

TSelectFirmwareDlg& TMain::SelectFirmwareDlg()
{
    if (!FSelectFirmwareDlg)
        FSelectFirmwareDlg = new TSelectFirmwareDlg(this);
    return *FSelectFirmwareDlg;
}

TConfigMetaDlg& TMain::ConfigMetaDlg()
{
    if (!FConfigMetaDlg)
        FConfigMetaDlg = new TConfigMetaDlg(this);
    return *FConfigMetaDlg;
}

TOptionsDlg& TMain::OptionsDlg()
{
    if (!FOptionsDlg)
        FOptionsDlg = new TOptionsDlg(this);
    return *FOptionsDlg;
}

TInfoDlg& TMain::InfoDlg()
{
    if (!FInfoDlg)
        FInfoDlg = new TInfoDlg(this);
    return *FInfoDlg;
}

void TMain::DevicesCommonNewByConfigActionExecute()
{
    // The dialog calls the callback with the chosen file and its notices, and the list adds a
    // layer for them.
    SelectConfigDlg().Execute([this](const QString& AFileName, const QStringList& ANotices) {
        FLayers->AddByConfig(AFileName, ANotices);
    });
}

void TMain::DevicesCommonNewBySpecActionExecute()
{
    if (SelectSpecDlg().Execute())
        FLayers->AddBySpec(SelectSpecDlg().FileName());
}

void TMain::DevicesCommonCloseActionExecute()
{
    TIntermediateLayer& layer = RequireActiveLayer();
    // The layer is removed only when its changes are saved or given up; LayersChanged then selects
    // another layer.
    if (ConfirmCloseLayer(layer))
        FLayers->Remove(&layer);
}

void TMain::DevicesCommonShowAllNoticesActionExecute()
{
    RequireActiveLayer().ShowNotices(true);
}

void TMain::DevicesConfigReadActionExecute()
{
    RequireActiveLayerAutoCreate().ReadDevice();
}

void TMain::DevicesConfigWriteActionExecute()
{
    RequireActiveLayer().WriteDevice();
}

void TMain::DevicesConfigLoadActionExecute()
{
    TIntermediateLayer& layer = RequireActiveLayer();
    TSelectConfigLayer choice;
    choice.ProductID = layer.Spec()->SpecProductID();
    // Both callbacks capture the layer by reference; they are used only while Execute runs.
    choice.IsConfigCompatible = [&layer](const TDeviceConfig& AConfig) {
        return layer.IsConfigCompatible(AConfig);
    };
    choice.LoadConfig = [&layer](const QString& AFileName, const QStringList& ANotices) {
        layer.LoadConfig(AFileName, ANotices);
    };
    // After a load the ribbon names the layer's file.
    if (!SelectConfigDlg().Execute(&choice))
        return;
    FRibbon->SetDocumentName(QFileInfo(layer.Config()->FileName()).fileName());
}

void TMain::DevicesConfigSaveActionExecute()
{
    SaveLayerConfig(RequireActiveLayer());
}

void TMain::DevicesConfigSaveAsActionExecute()
{
    SaveLayerConfigAs(RequireActiveLayer());
}

bool TMain::SaveLayerConfig(TIntermediateLayer& ALayer)
{
    // A configuration without a file name goes through Save As. Otherwise the empty name passed to
    // SaveConfig keeps the current file.
    if (ALayer.Config()->FileName().isEmpty())
        return SaveLayerConfigAs(ALayer);
    ALayer.SaveConfig(QString());
    return true;
}

bool TMain::SaveLayerConfigAs(TIntermediateLayer& ALayer)
{
    QStringList filters;
    const QString qtFilter = QtFilter(SaveConfigFilter(), &filters);
    QString selected = filters.value(0);
    // The dialog starts in the configurations folder, or at the current file when there is one.
    QString dir = Core().DocPaths().common_documents.configs.root;
    if (!ALayer.Config()->FileName().isEmpty())
        dir = ALayer.Config()->FileName();
    const QString chosen = QxPrompter().SaveFileName(this, Action("DevicesConfigSaveAsAction")->text(), dir,
                                                     qtFilter, &selected);
    if (chosen.isEmpty())
        return false;
    // The filter index is 1-based. Example: the compressed filter selected gives indexOf 1, so 2;
    // a selected text not in the list gives -1, so 1.
    const int filterIndex = std::max(0, int(filters.indexOf(selected))) + 1;
    // The chosen name gets the extension of the selected filter when it lacks one.
    const QString file = QxFileUtils::CompleteSaveDialogName(SaveConfigFilter(), filterIndex, chosen);
    // The dialog asks about the name the user typed; a name that the filter completed is
    // asked about here, so no file is replaced unasked.
    if (file != chosen && QFileInfo::exists(file) &&
        QxPrompter().MessageBox(this, TQxMsgDlgType::mtConfirmation, QString(),
                                Format(SReplaceFile(), QDir::toNativeSeparators(file)),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    ALayer.SaveConfig(file);
    // The ribbon names the new file only when the saved layer is the one shown.
    if (&ALayer == FActiveLayer)
        FRibbon->SetDocumentName(QFileInfo(file).fileName());
    return true;
}

void TMain::DevicesConfigEditMetaActionExecute()
{
    TIntermediateLayer& layer = RequireActiveLayer();
    const auto entries = [&layer] {
        QList<QPair<QString, QString>> result;
        for (const auto& entry : layer.Config()->Meta())
            result.append({entry->SpecName(), entry->SpecValue()});
        return result;
    };
    // Entries are compared as name/value pairs before and after the dialog; a dialog accepted with
    // no change leaves the layer unmarked.
    const auto before = entries();
    // Changed entries count as unkept until a file holds them.
    if (ConfigMetaDlg().Execute(*layer.Config()) && entries() != before)
        layer.NoteMetaChanged();
}

void TMain::DevicesActionStartActionExecute()
{
    // The button itself starts nothing; the entries of its drop-down do.
}

void TMain::StartQuickAction(int AIndex)
{
    // The index comes from the quick-action menu entry that was clicked.
    RequireActiveLayer().StartQuickAction(AIndex);
}

void TMain::DevicesActionStopActionExecute()
{
    RequireActiveLayer().StopQuickAction();
}

void TMain::GeneralCommonExitActionExecute()
{
    close();
}

void TMain::GeneralCommonUSBConnectionActionExecute()
{
    // The check mark the click has just set becomes the connection's state.
    USBConnection().SetActive(Action("GeneralCommonUSBConnectionAction")->isChecked());
}

void TMain::GeneralFirmwareAutoUpdateActionExecute()
{
    USBConnection().UpdateFirmware();
}

void TMain::GeneralFirmwareUserUpdateActionExecute()
{
    // The live page is locked before the dialog, so it is not running when the firmware transfer
    // starts.
    LockLive();
    if (SelectFirmwareDlg().Execute(true))
        USBConnection().UpdateFirmware(SelectFirmwareDlg().FileName());
}

void TMain::GeneralFirmwareRecoveryModeActionExecute()
{
    QAction* action = Action("GeneralFirmwareRecoveryModeAction");
    // The check mark shows the handler; the click only asks for a change.
    const bool wasChecked = !action->isChecked();
    action->setChecked(wasChecked);
    if (!wasChecked) {
        // Leaving the default handler needs the warning's "Ignore"; "Abort" or closing the dialog
        // leaves the handler as it is.
        if (QxPrompter().MessageBox(this, TQxMsgDlgType::mtWarning, QString(), SRecoveryWarning(),
                                    QMessageBox::Abort | QMessageBox::Ignore,
                                    QMessageBox::Abort) == QMessageBox::Ignore)
            USBConnection().SetActiveHandler(uhFlasher);
    } else {
        USBConnection().SetActiveHandler(uhDefault);
    }
}

void TMain::GeneralFirmwareRecoveryWriteActionExecute()
{
    if (SelectFirmwareDlg().Execute(false))
        USBConnection().WriteFirmwareToDevice(SelectFirmwareDlg().FileName());
}

void TMain::OtherHelpIndexActionExecute()
{
    // The help tab and the "Sonstiges" ribbon page come forward with the start page.
    ShowHelpHome();
    FPageControl->setCurrentWidget(FHelpTabSheet);
    FRibbon->SetActivePage(FOtherPage);
}

void TMain::OtherHelpBackActionExecute()
{
    FHelpBrowser->backward();
    FPageControl->setCurrentWidget(FHelpTabSheet);
}

void TMain::OtherHelpForwardActionExecute()
{
    FHelpBrowser->forward();
    FPageControl->setCurrentWidget(FHelpTabSheet);
}

void TMain::OtherAppOptionsActionExecute()
{
    OptionsDlg().Execute();
}

void TMain::OtherAppLanguageActionExecute()
{
    // The language dialog gets the window as its parent.
    FLanguageSelectDialog->Execute(this);
}

void TMain::OtherAppUpdateLookupActionExecute()
{
    FOnlineUpdater->Lookup(false);
}

void TMain::OtherAppAboutActionExecute()
{
    QxPrompter().ExecDialog(InfoDlg());
}

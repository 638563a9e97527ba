/*
 * Exercises the ribbon through a sample main window: pages and tabs, large, small, split and
 * drop-down buttons, the application menu with its recent files, the quick-access bar, screen
 * tips, accessibility, the window title and layout. RibbonWindow builds everything in its
 * constructor and keeps pointers to the actions, menus and buttons the tests reach for. The
 * RibbonTest fixture creates a fresh window for each test and destroys it afterwards, so disabled
 * actions or changed tips do not carry over. Tests drive the widgets with QTest clicks and key
 * presses or hand-sent events, and watch actions through QSignalSpy. Some tests also save
 * screenshots under the build tree.
 */
#include "URibbon.h"

#include "TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A plain icon: a coloured rounded square with a letter, drawn for 16 and 32 pixels.
QIcon MakeIcon(const QColor& AColor, const QString& ALetter)
{
    QIcon icon;
    // Adds one pixmap per size, so the icon has a 16 and a 32 pixel version to choose from.
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(AColor);
        p.setPen(AColor.darker(140));
        // The half-pixel offset and the one-pixel shrink keep the outline inside the pixmap. The
        // corner radius is a sixth of the size, e.g. about 2.7 pixels at 16.
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
        QFont font = p.font();
        // The letter is two thirds of the size: 10 pixels at 16 and 21 at 32, using integer
        // division.
        font.setPixelSize(size * 2 / 3);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, ALetter);
        // Painting is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString ScreenshotDir()
{
    // Placed under the build root, so the images land next to the build rather than in the source
    // tree.
    const QString dir = QStringLiteral(OSTRANA_BUILD_ROOT "/screenshots");
    // mkpath also creates missing parent folders and succeeds if the folder already exists, so
    // later save() calls have a place to write.
    QDir().mkpath(dir);
    return dir;
}

// A main window with the program's ribbon layout: three pages, split and drop-down
// buttons, a layer combo box, an application menu and a quick-access bar.
class RibbonWindow : public QWidget
{
public:
    RibbonWindow()
    {
        setWindowTitle(QStringLiteral("Ostrana"));
        auto* layout = new QVBoxLayout(this);
        // Zero margins let the ribbon span the full width of the window.
        layout->setContentsMargins(0, 0, 0, 0);
        Ribbon = new TRibbon(this);
        layout->addWidget(Ribbon);
        Body = new QLabel(QStringLiteral("Inhalt"), this);
        // Stretch factor 1 gives all the extra height to the body, so the ribbon keeps its own
        // height.
        layout->addWidget(Body, 1);

        // Makes an action owned by the window, with an icon built from the caption's first letter.
        // A non-empty hint becomes a screen tip whose title is the caption without "...", e.g.
        // "Öffnen..." gets the title "Öffnen". An empty key sequence means no shortcut.
        auto action = [this](const QString& ACaption, const QColor& AColor, const QString& AHint = QString(),
                             const QKeySequence& AKey = QKeySequence()) {
            auto* a = new QAction(MakeIcon(AColor, ACaption.left(1)), ACaption, this);
            a->setShortcut(AKey);
            if (!AHint.isEmpty())
                TRibbon::SetScreenTip(a, QString(ACaption).remove(QStringLiteral("...")), AHint);
            return a;
        };
        const QColor blue(0x2f, 0x6f, 0xb5), green(0x3a, 0x8f, 0x3a), red(0xb5, 0x3a, 0x2f),
            grey(0x70, 0x70, 0x70);

        Usb = action(QStringLiteral("USB-Verbindung"), blue,
                     QStringLiteral("Aktiviert die USB-Verbindung zu den Geräten."));
        // Usb is checkable and starts checked; the toggle and accessibility tests rely on this
        // starting state.
        Usb->setCheckable(true);
        Usb->setChecked(true);
        FirmwareAuto =
            action(QStringLiteral("Automatisch aktualisieren"), green,
                   QStringLiteral("Überträgt automatisch die neuste Firmware auf das angeschlossene Gerät."));
        FirmwareUser =
            action(QStringLiteral("Manuell aktualisieren"), green,
                   QStringLiteral("Überträgt die gewählte Firmware auf das angeschlossene Gerät."));
        Recovery = action(QStringLiteral("Rettungsmodus"), red,
                          QStringLiteral("Aktiviert in Ausnahmefällen den Rettungsmodus."));
        Recovery->setCheckable(true);
        RecoveryWrite =
            action(QStringLiteral("Direkt übertragen"), red,
                   QStringLiteral(
                       "Überträgt eine Firmware ohne Kompatibilitätsprüfung auf das angeschlossene Gerät."));
        // New and NewByDevice share this hint.
        const QString newHint =
            QStringLiteral("Erstellt ein neues Gerät, welches zu dem angeschlossenen kompatibel ist.");
        // F4, F11, F12 and F1 are the window shortcuts that ShortcutsWorkWhicheverPageIsShown
        // presses.
        New = action(QStringLiteral("Neu"), blue, newHint, Qt::Key_F4);
        NewByDevice = action(QStringLiteral("Passend zum Gerät"), blue, newHint);
        NewByConfig =
            action(QStringLiteral("Aus Konfiguration..."), blue,
                   QStringLiteral("Erstellt passend zur gewählten Konfigurationsdatei ein neues Gerät."));
        NewBySpec =
            action(QStringLiteral("Aus Spezifikation..."), blue,
                   QStringLiteral("Erstellt passend zur gewählten Spezifikationsdatei ein neues Gerät."));
        Close = action(QStringLiteral("Schließen"), grey, QStringLiteral("Schließt das aktuelle Gerät."));
        Notices = action(QStringLiteral("Mitteilungen anzeigen"), grey,
                         QStringLiteral("Zeigt alle verfügbaren Mitteilungen zu diesem Gerät an."));
        Read = action(QStringLiteral("Lesen"), green,
                      QStringLiteral("Liest die Konfiguration von dem angeschlossenem Gerät."), Qt::Key_F11);
        Write =
            action(QStringLiteral("Schreiben"), red,
                   QStringLiteral("Schreibt die Konfiguration auf das angeschlossene Gerät."), Qt::Key_F12);
        Load = action(QStringLiteral("Öffnen..."), grey,
                      QStringLiteral("Läd die Konfiguration aus der gewählten Datei."));
        Save = action(QStringLiteral("Speichern"), grey,
                      QStringLiteral("Speichert die Konfiguration in der aktuellen Datei."));
        SaveAs = action(QStringLiteral("Speichern unter..."), grey,
                        QStringLiteral("Speichert die Konfiguration in der gewählten Datei."));
        Meta = action(QStringLiteral("Informationen"), grey,
                      QStringLiteral("Zeigt Informationen über die aktuelle Konfiguration an."));
        Start =
            action(QStringLiteral("Starten"), green, QStringLiteral("Startet eine Aktion auf dem Gerät."));
        Stop = action(QStringLiteral("Stoppen"), red, QStringLiteral("Stoppt alle laufenden Aktionen."));
        Exit = action(QStringLiteral("Beenden"), grey, QStringLiteral("Beendet die Anwendung."));
        HelpIndex = action(QStringLiteral("Inhaltsverzeichnis"), blue, QString(), Qt::Key_F1);
        HelpBack = action(QStringLiteral("Zurück"), blue);
        HelpForward = action(QStringLiteral("Vor"), blue);
        Options = action(QStringLiteral("Einstellungen"), grey);
        Language = action(QStringLiteral("Sprache ändern"), grey);
        UpdateLookup = action(QStringLiteral("Nach Updates suchen"), green);
        About = action(QStringLiteral("Über Ostrana"), blue);

        Ribbon->SetCaption(QStringLiteral("Ostrana"));
        Ribbon->SetScreenTipFooter(QStringLiteral("Drücken Sie F1 für mehr Hilfe."));
        Ribbon->SetApplicationIcon(MakeIcon(blue, QStringLiteral("O")));
        // The help button to the right of the tabs follows HelpIndex: it runs that action and is
        // disabled with it, as the button test checks.
        Ribbon->SetHelpAction(HelpIndex);

        General = Ribbon->AddPage(QStringLiteral("Allgemein"));
        TRibbonGroup* group = General->AddGroup(QStringLiteral("Allgemein"));
        UsbButton = group->AddLargeButton(Usb);
        group = General->AddGroup(QStringLiteral("Firmware"));
        FirmwareMenu = new QMenu;
        // An alias entry shows its own caption ("Automatisch") but runs FirmwareAuto and follows
        // its enabled state and screen tip, as AliasActionMirrorsItsTarget checks.
        FirmwareMenu->addAction(
            TRibbon::CreateAliasAction(FirmwareAuto, QStringLiteral("Automatisch"), FirmwareMenu));
        FirmwareMenu->addAction(
            TRibbon::CreateAliasAction(FirmwareUser, QStringLiteral("Manuell"), FirmwareMenu));
        FirmwareMenu->addSeparator();
        FirmwareMenu->addAction(Recovery);
        FirmwareMenu->addAction(RecoveryWrite);
        // The split button runs FirmwareAuto from its main part and opens FirmwareMenu from its
        // menu part. SetCaption replaces the caption shown on the button, so it reads
        // "Aktualisieren" rather than the action's text.
        FirmwareButton = group->AddSplitButton(FirmwareAuto, FirmwareMenu);
        FirmwareButton->SetCaption(QStringLiteral("Aktualisieren"));

        Devices = Ribbon->AddPage(QStringLiteral("Geräte"));
        group = Devices->AddGroup(QStringLiteral("Allgemein"));
        NewMenu = new QMenu;
        NewMenu->addAction(NewByDevice);
        NewMenu->addAction(NewByConfig);
        NewMenu->addSeparator();
        NewMenu->addAction(NewBySpec);
        NewButton = group->AddSplitButton(New, NewMenu);
        group->AddLargeButton(Close);
        group->AddSeparator();
        group->AddLabel(QStringLiteral("Aktuelles Gerät:"));
        Layers = new QComboBox;
        // The fixed width and NoFocus keep the combo box at one size and out of keyboard focus.
        Layers->setFixedWidth(175);
        Layers->setFocusPolicy(Qt::NoFocus);
        Layers->addItem(QStringLiteral("Dosierpumpe DX 3001"));
        group->AddWidget(Layers);
        group->AddColumnBreak();
        group->AddIconButton(Notices);
        group = Devices->AddGroup(QStringLiteral("Konfiguration"));
        ReadButton = group->AddLargeButton(Read);
        group->AddLargeButton(Write);
        group->AddSeparator();
        group->AddSmallButton(Load);
        SaveMenu = new QMenu;
        SaveMenu->addAction(Save);
        SaveMenu->addAction(SaveAs);
        // A small split button: the left part runs Save, and the arrow at the right edge opens
        // SaveMenu.
        SaveButton = group->AddSplitButton(Save, SaveMenu, TRibbonButtonSize::Small);
        group->AddSmallButton(Meta);
        group = Devices->AddGroup(QStringLiteral("Aktion"));
        StartMenu = new QMenu;
        // A drop-down button: a click only opens StartMenu and never triggers Start itself. Each
        // entry instead records its name in StartedQuickAction.
        StartButton = group->AddDropDownButton(Start, StartMenu);
        for (const QString& name : {QStringLiteral("Spülen"), QStringLiteral("Entlüften")}) {
            QAction* entry = StartMenu->addAction(name);
            // The entry is the context object, so the connection lives as long as the entry. The
            // name is captured by value, so each entry records its own caption.
            QObject::connect(entry, &QAction::triggered, entry, [this, name] { StartedQuickAction = name; });
        }
        group->AddLargeButton(Stop);

        Other = Ribbon->AddPage(QStringLiteral("Sonstiges"));
        group = Other->AddGroup(QStringLiteral("Hilfe"));
        group->AddLargeButton(HelpIndex);
        group->AddSeparator();
        group->AddLargeButton(HelpBack);
        group->AddLargeButton(HelpForward);
        group = Other->AddGroup(QStringLiteral("Anwendung"));
        group->AddLargeButton(Options);
        group->AddLargeButton(Language);
        group->AddSeparator();
        group->AddLargeButton(UpdateLookup);
        group->AddLargeButton(About);

        // Items() of this menu counts seven: New, Close, Konfiguration, the help alias, Options,
        // Language and About. The separator is not among them, and Exit is added apart as the
        // option command.
        TRibbonApplicationMenu* menu = Ribbon->ApplicationMenu();
        AppNewMenu = new QMenu;
        AppNewMenu->addAction(NewByDevice);
        AppNewMenu->addAction(NewByConfig);
        AppNewMenu->addSeparator();
        AppNewMenu->addAction(NewBySpec);
        // With the third argument true, AppNew is a split item: clicking it runs New, while
        // AppNewMenu supplies the entries shown beside the menu.
        AppNew = menu->AddAction(New, AppNewMenu, true);
        menu->AddAction(Close);
        // ConfigItem only gives the sub-menu item its caption and icon. Clicking that item shows
        // AppConfigMenu's entries and never triggers ConfigItem.
        ConfigItem = new QAction(MakeIcon(grey, QStringLiteral("K")), QStringLiteral("Konfiguration"), this);
        AppConfigMenu = new QMenu;
        AppConfigMenu->addAction(Read);
        AppConfigMenu->addAction(Write);
        AppConfigMenu->addSeparator();
        AppConfigMenu->addAction(Load);
        AppConfigMenu->addAction(Save);
        AppConfigMenu->addAction(SaveAs);
        AppConfigMenu->addSeparator();
        AppConfigMenu->addAction(Meta);
        AppConfig = menu->AddAction(ConfigItem, AppConfigMenu);
        menu->AddSeparator();
        menu->AddAction(TRibbon::CreateAliasAction(HelpIndex, QStringLiteral("Hilfe anzeigen"), this));
        menu->AddAction(Options);
        menu->AddAction(Language);
        menu->AddAction(About);
        // The option command is kept as AppExit so the tests can click it and query its
        // accessibility.
        AppExit = menu->AddOptionAction(Exit);

        // Read becomes quick-access button 0 and Write button 1; the tests reach Write through
        // Buttons().at(1).
        Ribbon->QuickAccessBar()->AddAction(Read);
        Ribbon->QuickAccessBar()->AddAction(Write);
        // 900 pixels is wide enough for every page; a later test shrinks the window to force
        // scrolling.
        resize(900, 400);
    }

    // Shows the window and makes it the active one, so window shortcuts apply.
    void ShowActive()
    {
        show();
        activateWindow();
        // A failed ASSERT here only leaves this helper. The calling test carries on, but it is
        // marked as failed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(this));
    }

    TRibbon* Ribbon;
    QLabel* Body;
    TRibbonPage *General, *Devices, *Other;
    QAction *Usb, *FirmwareAuto, *FirmwareUser, *Recovery, *RecoveryWrite, *New, *NewByDevice, *NewByConfig,
        *NewBySpec, *Close, *Notices, *Read, *Write, *Load, *Save, *SaveAs, *Meta, *Start, *Stop, *Exit,
        *HelpIndex, *HelpBack, *HelpForward, *Options, *Language, *UpdateLookup, *About, *ConfigItem;
    QMenu *FirmwareMenu, *NewMenu, *SaveMenu, *StartMenu, *AppNewMenu, *AppConfigMenu;
    // Buttons kept so the tests can click them directly and read their captions and menu areas.
    TRibbonButton *UsbButton, *FirmwareButton, *NewButton, *ReadButton, *SaveButton, *StartButton;
    // Items of the application menu, as returned by AddAction and AddOptionAction.
    QAbstractButton *AppNew, *AppConfig, *AppExit;
    QComboBox* Layers;
    // Caption of the last StartMenu entry triggered; it stays empty until one is.
    QString StartedQuickAction;
};

class RibbonTest : public ::testing::Test
{
protected:
    // A new window for every test, so actions disabled, tips changed or pages switched in one test
    // do not reach the next.
    void SetUp() override { W = std::make_unique<RibbonWindow>(); }
    void TearDown() override { W.reset(); }

    // Runs ACheck once the next popup is open, then closes it; returns whether one opened.
    static bool WithNextPopup(QAbstractButton* AButton, const QPoint& AClickPos,
                              const std::function<void(QWidget*)>& ACheck)
    {
        bool opened = false;
        // The zero-delay timer runs at the next pass of an event loop. A popup opened by the click
        // that runs its own loop lets the timer run while the popup is still up, so it finds the
        // popup as the active one. Closing the popup then lets the click return.
        QTimer::singleShot(0, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup)
                return;
            opened = true;
            ACheck(popup);
            popup->close();
        });
        QTest::mouseClick(AButton, Qt::LeftButton, Qt::NoModifier, AClickPos);
        return opened;
    }

    // Searches every group of the page for the first button bound to AAction. It returns nullptr
    // when none is found, e.g. for an action that is not placed on that page.
    static TRibbonButton* ButtonOf(TRibbonPage* APage, QAction* AAction)
    {
        for (TRibbonGroup* group : APage->Groups()) {
            for (TRibbonButton* button : group->Buttons()) {
                if (button->Action() == AAction)
                    return button;
            }
        }
        return nullptr;
    }

    std::unique_ptr<RibbonWindow> W;
};

TEST_F(RibbonTest, PagesSwitchByTabAndByCall)
{
    W->ShowActive();
    ASSERT_EQ(W->Ribbon->PageCount(), 3);
    EXPECT_EQ(W->Ribbon->TabBar()->tabText(0), QStringLiteral("Allgemein"));
    EXPECT_EQ(W->Ribbon->TabBar()->tabText(1), QStringLiteral("Geräte"));
    EXPECT_EQ(W->Ribbon->TabBar()->tabText(2), QStringLiteral("Sonstiges"));
    EXPECT_EQ(W->Ribbon->ActivePage(), W->General);
    EXPECT_TRUE(W->General->isVisible());
    EXPECT_FALSE(W->Devices->isVisible());

    // Switching by call shows the chosen page and hides the page shown before.
    W->Ribbon->SetActivePage(W->Ribbon->PageByCaption(QStringLiteral("Geräte")));
    EXPECT_EQ(W->Ribbon->ActivePage(), W->Devices);
    EXPECT_TRUE(W->Devices->isVisible());
    EXPECT_FALSE(W->General->isVisible());

    QTabBar* tabs = W->Ribbon->TabBar();
    // Clicking the centre of the third tab must switch pages just as the call does.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(2).center());
    EXPECT_EQ(W->Ribbon->ActivePage(), W->Other);
    EXPECT_TRUE(W->Other->isVisible());
    EXPECT_FALSE(W->Devices->isVisible());
    // An unknown caption gives nullptr rather than some page.
    EXPECT_EQ(W->Ribbon->PageByCaption(QStringLiteral("Gibt es nicht")), nullptr);
}

TEST_F(RibbonTest, ButtonsRunTheirActionsAndFollowTheirState)
{
    W->ShowActive();
    W->Ribbon->SetActivePage(W->Devices);
    QSignalSpy read(W->Read, &QAction::triggered);
    // Without a position, the click lands in the centre of the button.
    QTest::mouseClick(W->ReadButton, Qt::LeftButton);
    EXPECT_EQ(read.count(), 1);

    // Enabled, caption and visibility follow the action.
    W->Read->setEnabled(false);
    EXPECT_FALSE(W->ReadButton->isEnabled());
    // A click on a disabled button must not trigger the action, so the count stays at 1.
    QTest::mouseClick(W->ReadButton, Qt::LeftButton);
    EXPECT_EQ(read.count(), 1);
    W->Read->setEnabled(true);
    EXPECT_TRUE(W->ReadButton->isEnabled());
    W->Read->setText(QStringLiteral("Gerät auslesen"));
    EXPECT_EQ(W->ReadButton->ShownCaption(), QStringLiteral("Gerät auslesen"));
    W->Read->setVisible(false);
    EXPECT_FALSE(W->ReadButton->isVisible());
    W->Read->setVisible(true);
    EXPECT_TRUE(W->ReadButton->isVisible());

    // A toggle button shows and changes the action's check mark.
    W->Ribbon->SetActivePage(W->General);
    EXPECT_TRUE(W->UsbButton->isChecked());
    // A click flips the action's check mark, and setChecked on the action is shown back on the
    // button.
    QTest::mouseClick(W->UsbButton, Qt::LeftButton);
    EXPECT_FALSE(W->Usb->isChecked());
    W->Usb->setChecked(true);
    EXPECT_TRUE(W->UsbButton->isChecked());

    // Quick-access buttons and the icon button run their actions too.
    QSignalSpy write(W->Write, &QAction::triggered);
    // Button 1 of the quick-access bar is Write, because Read was added first.
    QTest::mouseClick(W->Ribbon->QuickAccessBar()->Buttons().at(1), Qt::LeftButton);
    EXPECT_EQ(write.count(), 1);
    W->Ribbon->SetActivePage(W->Devices);
    QSignalSpy notices(W->Notices, &QAction::triggered);
    // ButtonOf finds the icon button because it is bound to Notices.
    QTest::mouseClick(ButtonOf(W->Devices, W->Notices), Qt::LeftButton);
    EXPECT_EQ(notices.count(), 1);

    // The help button right of the tabs runs the help action while it is enabled.
    QSignalSpy help(W->HelpIndex, &QAction::triggered);
    QTest::mouseClick(W->Ribbon->HelpButton(), Qt::LeftButton);
    EXPECT_EQ(help.count(), 1);
    W->HelpIndex->setEnabled(false);
    EXPECT_FALSE(W->Ribbon->HelpButton()->isEnabled());
    // While HelpIndex is disabled, a click on the help button must not run it, so the count stays
    // at 1.
    QTest::mouseClick(W->Ribbon->HelpButton(), Qt::LeftButton);
    EXPECT_EQ(help.count(), 1);
}

TEST_F(RibbonTest, ShortcutsWorkWhicheverPageIsShown)
{
    W->ShowActive();
    QSignalSpy read(W->Read, &QAction::triggered);
    QSignalSpy write(W->Write, &QAction::triggered);
    QSignalSpy help(W->HelpIndex, &QAction::triggered);
    QSignalSpy newLayer(W->New, &QAction::triggered);

    // Read, Write and New sit on the Devices page while Other is shown, so their shortcuts must
    // work whichever page is visible.
    W->Ribbon->SetActivePage(W->Other);
    QTest::keyClick(W.get(), Qt::Key_F11);
    QTest::keyClick(W.get(), Qt::Key_F12);
    QTest::keyClick(W.get(), Qt::Key_F4);
    W->Ribbon->SetActivePage(W->General);
    QTest::keyClick(W.get(), Qt::Key_F1);
    EXPECT_EQ(read.count(), 1);
    EXPECT_EQ(write.count(), 1);
    EXPECT_EQ(newLayer.count(), 1);
    EXPECT_EQ(help.count(), 1);

    // An entry added later to a button's menu, or to a sub-menu of the application menu.
    auto* late = new QAction(QStringLiteral("Später"), W.get());
    late->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    W->SaveMenu->addAction(late);
    auto* later = new QAction(QStringLiteral("Noch später"), W.get());
    later->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    W->AppConfigMenu->addAction(later);
    QSignalSpy lateSpy(late, &QAction::triggered);
    QSignalSpy laterSpy(later, &QAction::triggered);
    // These actions were added to menus after the ribbon was built; each key press must still
    // trigger its action exactly once.
    QTest::keyClick(W.get(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(W.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(lateSpy.count(), 1);
    EXPECT_EQ(laterSpy.count(), 1);

    // A disabled action's shortcut does nothing.
    W->Read->setEnabled(false);
    // The count stays at 1 because the action is disabled.
    QTest::keyClick(W.get(), Qt::Key_F11);
    EXPECT_EQ(read.count(), 1);
}

TEST_F(RibbonTest, SplitAndDropDownButtonsOpenTheirMenus)
{
    W->ShowActive();
    W->Ribbon->SetActivePage(W->Devices);
    QSignalSpy newLayer(W->New, &QAction::triggered);

    // Large split button: the upper part runs the action, the caption part opens the menu.
    QTest::mouseClick(W->NewButton, Qt::LeftButton, Qt::NoModifier, QPoint(W->NewButton->width() / 2, 10));
    EXPECT_EQ(newLayer.count(), 1);
    QStringList entries;
    // Six pixels above the bottom edge is taken as the caption part. The ASSERT checks that it
    // lies inside MenuArea, so a change of layout fails here instead of clicking the wrong part.
    const QPoint captionPart(W->NewButton->width() / 2, W->NewButton->height() - 6);
    ASSERT_TRUE(W->NewButton->MenuArea().contains(captionPart));
    EXPECT_TRUE(WithNextPopup(W->NewButton, captionPart, [&](QWidget* APopup) {
        EXPECT_EQ(APopup, W->NewMenu);
        for (QAction* a : W->NewMenu->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }));
    // Opening the menu must not have run New, so the count is still 1.
    EXPECT_EQ(newLayer.count(), 1);
    EXPECT_EQ(entries,
              QStringList({QStringLiteral("Passend zum Gerät"), QStringLiteral("Aus Konfiguration..."),
                           QStringLiteral("-"), QStringLiteral("Aus Spezifikation...")}));

    // Small split button: the arrow at the right opens the menu.
    QSignalSpy save(W->Save, &QAction::triggered);
    // Eight pixels from the left edge is inside the action part of the small split button.
    QTest::mouseClick(W->SaveButton, Qt::LeftButton, Qt::NoModifier, QPoint(8, W->SaveButton->height() / 2));
    EXPECT_EQ(save.count(), 1);
    // Four pixels from the right edge is taken as the arrow.
    EXPECT_TRUE(WithNextPopup(W->SaveButton, QPoint(W->SaveButton->width() - 4, W->SaveButton->height() / 2),
                              [&](QWidget* APopup) { EXPECT_EQ(APopup, W->SaveMenu); }));
    EXPECT_EQ(save.count(), 1);

    // Drop-down button: a click anywhere opens the menu and runs nothing by itself; an
    // entry runs its own action.
    QSignalSpy start(W->Start, &QAction::triggered);
    EXPECT_TRUE(WithNextPopup(W->StartButton, QPoint(W->StartButton->width() / 2, 10), [&](QWidget* APopup) {
        EXPECT_EQ(APopup, W->StartMenu);
        // Entry 1 is "Entlüften". Triggering it runs the window's connection, which stores its
        // name in StartedQuickAction.
        W->StartMenu->actions().at(1)->trigger();
    }));
    EXPECT_EQ(start.count(), 0);
    EXPECT_EQ(W->StartedQuickAction, QStringLiteral("Entlüften"));

    // A disabled split button opens nothing.
    W->New->setEnabled(false);
    // With New disabled, its split button opens nothing, so WithNextPopup reports that no popup
    // opened.
    EXPECT_FALSE(WithNextPopup(W->NewButton, captionPart, [](QWidget*) {}));
}

TEST_F(RibbonTest, AliasActionMirrorsItsTarget)
{
    // Entry 0 of FirmwareMenu is the alias "Automatisch" for FirmwareAuto.
    QAction* alias = W->FirmwareMenu->actions().at(0);
    EXPECT_EQ(alias->text(), QStringLiteral("Automatisch"));
    QSignalSpy target(W->FirmwareAuto, &QAction::triggered);
    alias->trigger();
    EXPECT_EQ(target.count(), 1);
    W->FirmwareAuto->setEnabled(false);
    EXPECT_FALSE(alias->isEnabled());
    W->FirmwareAuto->setEnabled(true);
    EXPECT_TRUE(alias->isEnabled());
    EXPECT_EQ(TRibbon::ScreenTipText(alias), TRibbon::ScreenTipText(W->FirmwareAuto));
    // The split button shows its own caption, not the action's.
    EXPECT_EQ(W->FirmwareButton->ShownCaption(), QStringLiteral("Aktualisieren"));
}

TEST_F(RibbonTest, ScreenTipsShowAsPlainText)
{
    W->ShowActive();
    W->Ribbon->SetActivePage(W->Devices);
    // The title and text contain markup and an ampersand; the assertions below expect them back as
    // literal characters.
    TRibbon::SetScreenTip(W->Read, QStringLiteral("<b>Lesen</b>"),
                          QStringLiteral("Liest <i>alles</i> & mehr"));
    // A hand-made tooltip event five pixels inside the button, which shows the ribbon's screen
    // tip.
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), W->ReadButton->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(W->ReadButton, &tip);
    TRibbonScreenTip* shown = W->Ribbon->ScreenTip();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->Title(), QStringLiteral("<b>Lesen</b>"));
    EXPECT_EQ(shown->Text(), QStringLiteral("Liest <i>alles</i> & mehr"));
    EXPECT_EQ(shown->Footer(), QStringLiteral("Drücken Sie F1 für mehr Hilfe."));
    // All three labels use plain text, so "<b>" and "&" are shown as typed and not read as markup.
    for (QLabel* label : {shown->TitleLabel(), shown->TextLabel(), shown->FooterLabel()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    shown->grab().save(ScreenshotDir() + QStringLiteral("/ribbon-screentip.png"));

    // Leaving the button hides the tip.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(W->ReadButton, &leave);
    EXPECT_FALSE(shown->isVisible());

    // An action without a tip shows its caption alone, without footer; an item without an
    // action shows none.
    W->Ribbon->SetActivePage(W->Other);
    TRibbonButton* options = ButtonOf(W->Other, W->Options);
    QHelpEvent tip2(QEvent::ToolTip, QPoint(5, 5), options->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(options, &tip2);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->Title(), QStringLiteral("Einstellungen"));
    EXPECT_TRUE(shown->Text().isEmpty());
    // Options has no screen tip, so the footer label is hidden instead of showing the ribbon's
    // footer.
    EXPECT_TRUE(shown->FooterLabel()->isHidden());
    // Passing nullptr hides the tip that is showing.
    W->Ribbon->ShowScreenTip(nullptr, QPoint());
    EXPECT_FALSE(shown->isVisible());

    // Removing a tip.
    TRibbon::SetScreenTip(W->Read, QString(), QString());
    EXPECT_TRUE(TRibbon::ScreenTipTitle(W->Read).isEmpty());
    EXPECT_TRUE(TRibbon::ScreenTipText(W->Read).isEmpty());
}

TEST_F(RibbonTest, ApplicationMenuRunsCommandsAndShowsSubEntries)
{
    W->ShowActive();
    TRibbonApplicationMenu* menu = W->Ribbon->ApplicationMenu();
    // Clicking the application button opens the application menu.
    QTest::mouseClick(W->Ribbon->ApplicationButton(), Qt::LeftButton);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->Items().size(), 7);

    // A plain sub-menu item shows its entries, with their descriptions, and runs nothing.
    QSignalSpy configItem(W->ConfigItem, &QAction::triggered);
    // Clicking the plain sub-menu item keeps the menu open and only shows AppConfigMenu's entries
    // on the right.
    QTest::mouseClick(W->AppConfig, Qt::LeftButton);
    EXPECT_EQ(configItem.count(), 0);
    ASSERT_TRUE(menu->isVisible());
    QList<QAbstractButton*> right = menu->RightButtons();
    // Six entries: Read, Write, Load, Save, SaveAs and Meta. The two separators give no buttons.
    ASSERT_EQ(right.size(), 6);
    menu->grab().save(ScreenshotDir() + QStringLiteral("/ribbon-application-menu-config.png"));
    QSignalSpy write(W->Write, &QAction::triggered);
    // Right button 1 is Write. Running it also closes the menu.
    QTest::mouseClick(right.at(1), Qt::LeftButton);
    EXPECT_EQ(write.count(), 1);
    EXPECT_FALSE(menu->isVisible());

    // A split item runs its action when clicked.
    QSignalSpy newLayer(W->New, &QAction::triggered);
    W->Ribbon->ApplicationMenu()->Popup(W->mapToGlobal(QPoint(0, 0)));
    // Shows New's sub-menu: NewByDevice, NewByConfig and NewBySpec, without the separator, so
    // three buttons.
    menu->ShowSubMenu(W->New);
    EXPECT_EQ(menu->RightButtons().size(), 3);
    // Unlike AppConfig, the split item AppNew runs its own action and closes the menu.
    QTest::mouseClick(W->AppNew, Qt::LeftButton);
    EXPECT_EQ(newLayer.count(), 1);
    EXPECT_FALSE(menu->isVisible());

    // Disabled actions give disabled items; the option command runs its action.
    W->Close->setEnabled(false);
    W->Ribbon->ApplicationMenu()->Popup(W->mapToGlobal(QPoint(0, 0)));
    // Items().at(1) is the item for Close, which is disabled after Close->setEnabled(false) and
    // the next Popup.
    EXPECT_FALSE(menu->Items().at(1)->isEnabled());
    QSignalSpy exit(W->Exit, &QAction::triggered);
    QTest::mouseClick(W->AppExit, Qt::LeftButton);
    EXPECT_EQ(exit.count(), 1);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(RibbonTest, ApplicationMenuShowsTheRecentFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    for (const QString& name :
         {QStringLiteral("a.dcx"), QStringLiteral("b & c.dcx"), QStringLiteral("d.dcx")}) {
        files << dir.filePath(name);
        QFile file(files.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The recent list is attached to the application menu, which then shows its entries as
    // RecentItems.
    auto recent = std::make_unique<TQxRibbonRecentList>();
    recent->SetMenuBar(W->Ribbon->ApplicationMenu());
    QStringList reopened;
    // Collects every file name the list asks to reopen.
    recent->OnReopenFile = [&](QObject*, const QString& AFileName) { reopened << AFileName; };
    for (const QString& file : files)
        recent->FileAccessed(file);
    // Files a, "b & c" and d are accessed, then a again. Most recent first gives a, d, "b & c",
    // which is files 0, 2, 1 below; a is not listed twice.
    recent->FileAccessed(files.at(0));

    TRibbonApplicationMenu* menu = W->Ribbon->ApplicationMenu();
    QList<QAction*> items = menu->RecentItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0)->data().toString(), files.at(0));
    EXPECT_EQ(items.at(1)->data().toString(), files.at(2));
    EXPECT_EQ(items.at(2)->data().toString(), files.at(1));

    W->ShowActive();
    menu->Popup(W->mapToGlobal(QPoint(0, 0)));
    QList<QAbstractButton*> right = menu->RightButtons();
    // With no sub-menu shown, the right side holds the three recent files.
    ASSERT_EQ(right.size(), 3);
    menu->grab().save(ScreenshotDir() + QStringLiteral("/ribbon-application-menu.png"));
    // Right button 2 is "b & c.dcx", so exactly that file is asked to reopen, and the menu closes.
    QTest::mouseClick(right.at(2), Qt::LeftButton);
    EXPECT_EQ(reopened, QStringList{files.at(1)});
    EXPECT_FALSE(menu->isVisible());

    // Pointing at a sub-menu item replaces the list; a plain item brings it back.
    menu->Popup(W->mapToGlobal(QPoint(0, 0)));
    QEvent enter(QEvent::Enter);
    // A hand-sent Enter event counts as pointing at the item, so the sub-menu's six entries
    // replace the recent files.
    QApplication::sendEvent(W->AppConfig, &enter);
    EXPECT_EQ(menu->RightButtons().size(), 6);
    // Items().at(1) is Close, a plain item, so the three recent files come back.
    QApplication::sendEvent(menu->Items().at(1), &enter);
    EXPECT_EQ(menu->RightButtons().size(), 3);
    menu->hide();

    // The list is rebuilt when it changes and emptied when the recent list goes.
    recent->FileAccessed(files.at(1));
    ASSERT_EQ(menu->RecentItems().size(), 3);
    EXPECT_EQ(menu->RecentItems().at(0)->data().toString(), files.at(1));
    // Destroying the recent list empties the menu's recent items.
    recent.reset();
    EXPECT_TRUE(menu->RecentItems().isEmpty());
    menu->Popup(W->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(menu->RightButtons().isEmpty());
    menu->hide();
}

// Every item bound to an action with a hint shows its screen tip: the commands and the
// option command of the application menu, and the entries of a button's drop-down menu.
TEST_F(RibbonTest, MenuCommandsAndMenuEntriesShowTheirScreenTips)
{
    W->ShowActive();
    TRibbonApplicationMenu* menu = W->Ribbon->ApplicationMenu();
    // Entry 1 of FirmwareMenu is the alias "Manuell" for FirmwareUser. The tip is expected to
    // report the alias itself as its action, while showing FirmwareUser's hint.
    QAction* manual = W->FirmwareMenu->actions().at(1);
    ASSERT_EQ(manual->text(), QStringLiteral("Manuell"));
    // Each case opens the menu that holds an item and sends a tooltip event to that item. Shown is
    // the action ScreenTipAction must then report, and Text is the hint shown.
    const struct
    {
        const char* Item;
        std::function<void()> Hover;
        QAction* Shown;
        QString Text;
    } cases[] = {
        {"Beenden",
         [&] {
             menu->Popup(W->mapToGlobal(QPoint(0, 0)));
             QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), W->AppExit->mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(W->AppExit, &tip);
         },
         W->Exit, QStringLiteral("Beendet die Anwendung.")},
        {"Schließen",
         [&] {
             menu->Popup(W->mapToGlobal(QPoint(0, 0)));
             QAbstractButton* close = menu->Items().at(1);
             QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), close->mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(close, &tip);
         },
         W->Close, QStringLiteral("Schließt das aktuelle Gerät.")},
        {"Manuell",
         [&] {
             W->FirmwareMenu->popup(W->mapToGlobal(QPoint(20, 20)));
             const QPoint pos = W->FirmwareMenu->actionGeometry(manual).center();
             QHelpEvent tip(QEvent::ToolTip, pos, W->FirmwareMenu->mapToGlobal(pos));
             QApplication::sendEvent(W->FirmwareMenu, &tip);
         },
         manual, QStringLiteral("Überträgt die gewählte Firmware auf das angeschlossene Gerät.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        // Hides any tip left from the previous case, so visibility below comes from this hover
        // alone.
        W->Ribbon->ShowScreenTip(nullptr, QPoint());
        c.Hover();
        TRibbonScreenTip* tip = W->Ribbon->ScreenTip();
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->isVisible());
        EXPECT_EQ(W->Ribbon->ScreenTipAction(), c.Shown);
        EXPECT_EQ(tip->Text(), c.Text);
        // Hiding both menus must also hide a tip that belongs to one of their items.
        menu->hide();
        W->FirmwareMenu->hide();
        EXPECT_FALSE(tip->isVisible());
    }

    // The entries of a sub-menu keep their description as the second line, no tip.
    menu->Popup(W->mapToGlobal(QPoint(0, 0)));
    menu->ShowSubMenu(W->ConfigItem);
    QAbstractButton* entry = menu->RightButtons().at(0);
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), entry->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(entry, &tip);
    // A sub-menu entry shows no screen tip, so ScreenTipAction stays nullptr.
    EXPECT_EQ(W->Ribbon->ScreenTipAction(), nullptr);
    menu->hide();
}

// On the accessibility bus every item is named by its caption and described by its hint,
// and its actions do what a click does: toggling a check mark runs the action, whose
// handler decides about the mark.
TEST_F(RibbonTest, ItemsAreNamedAndActOnTheAccessibilityBus)
{
    W->ShowActive();
    const struct
    {
        // Description QString() means the description is not checked; a non-null string must match
        // exactly.
        QWidget* Item;
        QString Name;
        QString Description;
        QAccessible::Role Role;
        // These names must all be offered; other actions may be present as well.
        QStringList Actions;
    } cases[] = {
        {W->ReadButton,
         QStringLiteral("Lesen"),
         QStringLiteral("Liest die Konfiguration von dem angeschlossenem Gerät."),
         QAccessible::Button,
         {QAccessibleActionInterface::pressAction()}},
        {W->UsbButton,
         QStringLiteral("USB-Verbindung"),
         QStringLiteral("Aktiviert die USB-Verbindung zu den Geräten."),
         QAccessible::CheckBox,
         {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}},
        {W->FirmwareButton,
         QStringLiteral("Aktualisieren"),
         QStringLiteral("Überträgt automatisch die neuste Firmware auf das angeschlossene Gerät."),
         QAccessible::ButtonMenu,
         {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}},
        {W->StartButton,
         QStringLiteral("Starten"),
         QStringLiteral("Startet eine Aktion auf dem Gerät."),
         QAccessible::ButtonMenu,
         {QAccessibleActionInterface::showMenuAction()}},
        {W->Ribbon->QuickAccessBar()->Buttons().at(1),
         QStringLiteral("Schreiben"),
         QStringLiteral("Schreibt die Konfiguration auf das angeschlossene Gerät."),
         QAccessible::Button,
         {QAccessibleActionInterface::pressAction()}},
        {W->Ribbon->HelpButton(),
         QStringLiteral("Inhaltsverzeichnis"),
         QString(),
         QAccessible::Button,
         {QAccessibleActionInterface::pressAction()}},
        {W->Ribbon->ApplicationButton(),
         QStringLiteral("Ostrana"),
         QString(),
         QAccessible::ButtonMenu,
         {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()}},
        {W->AppExit,
         QStringLiteral("Beenden"),
         QStringLiteral("Beendet die Anwendung."),
         QAccessible::MenuItem,
         {QAccessibleActionInterface::pressAction()}},
        {W->AppConfig,
         QStringLiteral("Konfiguration"),
         QString(),
         QAccessible::MenuItem,
         {QAccessibleActionInterface::pressAction()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(c.Item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), c.Name);
        if (!c.Description.isNull()) {
            EXPECT_EQ(item->text(QAccessible::Description), c.Description);
        }
        EXPECT_EQ(item->role(), c.Role);
        // Every item must offer an action interface; without one the action checks below would
        // dereference nullptr.
        ASSERT_NE(item->actionInterface(), nullptr);
        for (const QString& action : c.Actions)
            EXPECT_TRUE(item->actionInterface()->actionNames().contains(action)) << action.toStdString();
    }

    // The application menu, a window of its own, is the application button's child.
    QAccessibleInterface* appButton = QAccessible::queryAccessibleInterface(W->Ribbon->ApplicationButton());
    // The application button has exactly one accessible child, the application menu.
    ASSERT_EQ(appButton->childCount(), 1);
    EXPECT_EQ(appButton->child(0)->object(), W->Ribbon->ApplicationMenu());
    EXPECT_EQ(appButton->child(0)->parent(), appButton);

    // Toggling runs the action (once), as a click does; its handler keeps the mark on.
    int runs = 0;
    // The handler counts runs and sets the mark back on. If toggling ran the action more than
    // once, or flipped the mark itself, the checks below would catch it.
    QObject::connect(W->Usb, &QAction::triggered, W->Usb, [&] {
        ++runs;
        W->Usb->setChecked(true);
    });
    W->Ribbon->SetActivePage(W->General);
    // Lets the events from switching pages run before the button's interface is queried.
    QApplication::processEvents();
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(W->UsbButton);
    item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Waits on the event loop for up to a minute instead of checking at once, so the action may
    // run after doAction returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 60000));
    EXPECT_TRUE(W->Usb->isChecked());
    EXPECT_TRUE(W->UsbButton->isChecked());
    EXPECT_TRUE(item->state().checked);

    // Pressing a split button runs its action; pressing a menu command runs its action.
    QSignalSpy auto_(W->FirmwareAuto, &QAction::triggered);
    // A press on the split button's interface must run FirmwareAuto, as a click on its main part
    // does.
    QAccessible::queryAccessibleInterface(W->FirmwareButton)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return auto_.count() == 1; }, 60000));
    QSignalSpy exit(W->Exit, &QAction::triggered);
    // The menu is opened first so that AppExit is up when it is pressed through its interface.
    W->Ribbon->ApplicationMenu()->Popup(W->mapToGlobal(QPoint(0, 0)));
    QAccessible::queryAccessibleInterface(W->AppExit)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return exit.count() == 1; }, 60000));
}

TEST_F(RibbonTest, CaptionAndDocumentNameMakeTheWindowTitle)
{
    EXPECT_EQ(W->windowTitle(), QStringLiteral("Ostrana"));
    W->Ribbon->SetDocumentName(QStringLiteral("pumpe.dcx"));
    // A document name goes in front of the caption, joined by " - ".
    EXPECT_EQ(W->windowTitle(), QStringLiteral("pumpe.dcx - Ostrana"));
    // An empty name gives back the caption alone.
    W->Ribbon->SetDocumentName(QString());
    EXPECT_EQ(W->windowTitle(), QStringLiteral("Ostrana"));
}

TEST_F(RibbonTest, CaptionsAreNotCutAndNarrowWindowsScroll)
{
    W->ShowActive();
    for (TRibbonPage* page : {W->General, W->Devices, W->Other}) {
        // Each page is shown and laid out in turn, since the buttons of a hidden page may not have
        // their final sizes.
        W->Ribbon->SetActivePage(page);
        QApplication::processEvents();
        for (TRibbonGroup* group : page->Groups()) {
            for (TRibbonButton* button : group->Buttons()) {
                SCOPED_TRACE(button->ShownCaption().toStdString());
                // A button at least as large as its size hint keeps its caption whole.
                EXPECT_GE(button->width(), button->sizeHint().width());
                EXPECT_GE(button->height(), button->sizeHint().height());
                // The button's rectangle is mapped into group coordinates and must lie fully
                // inside the group.
                EXPECT_TRUE(group->rect().contains(
                    button->geometry().translated(button->parentWidget()->mapTo(group, QPoint()))));
            }
            // The group's first QLabel child is taken as its caption label; the group must be at
            // least as wide as the caption text.
            const QLabel* caption = group->findChildren<QLabel*>().first();
            EXPECT_GE(group->width(), caption->fontMetrics().horizontalAdvance(group->Caption()));
        }
    }

    // Narrower than the page: the page scrolls instead of squeezing its groups.
    W->Ribbon->SetActivePage(W->Devices);
    // 420 pixels is narrower than the Devices page.
    W->resize(420, 400);
    QApplication::processEvents();
    // A second pass runs events posted during the first, such as further layout requests.
    QApplication::processEvents();
    auto* area = W->Ribbon->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // A scroll bar maximum above zero means the page is wider than the visible area and can be
    // scrolled.
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
    // The Read button keeps its full width instead of being squeezed.
    EXPECT_GE(W->ReadButton->width(), W->ReadButton->sizeHint().width());
    W->Ribbon->grab().save(ScreenshotDir() + QStringLiteral("/ribbon-narrow.png"));
}

TEST_F(RibbonTest, Screenshots)
{
    W->ShowActive();
    // Read is disabled for the page shots so one disabled button appears in them; it is enabled
    // again afterwards.
    W->Read->setEnabled(false);
    W->Recovery->setChecked(false);
    const QString dir = ScreenshotDir();
    int index = 0;
    for (TRibbonPage* page : {W->General, W->Devices, W->Other}) {
        W->Ribbon->SetActivePage(page);
        QApplication::processEvents();
        // Writes ribbon-page-1.png to ribbon-page-3.png, in page order.
        const QString file = QStringLiteral("%1/ribbon-page-%2.png").arg(dir).arg(++index);
        EXPECT_TRUE(W->grab().save(file)) << file.toStdString();
    }
    W->Read->setEnabled(true);

    // Pointing at the caption part of a split button.
    W->Ribbon->SetActivePage(W->Devices);
    QApplication::processEvents();
    // The cursor is put over the caption part of the split button, six pixels above its bottom
    // edge.
    QCursor::setPos(W->NewButton->mapToGlobal(QPoint(W->NewButton->width() / 2, W->NewButton->height() - 6)));
    // WA_UnderMouse is set by hand so the grab paints the button as hovered without a real mouse
    // move. It is cleared again after each shot.
    W->NewButton->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_TRUE(W->Ribbon->grab().save(dir + QStringLiteral("/ribbon-split-hover.png")));
    W->NewButton->setAttribute(Qt::WA_UnderMouse, false);
    W->SaveButton->setAttribute(Qt::WA_UnderMouse, true);
    QCursor::setPos(W->SaveButton->mapToGlobal(QPoint(8, 8)));
    EXPECT_TRUE(W->Ribbon->grab().save(dir + QStringLiteral("/ribbon-small-split-hover.png")));
    W->SaveButton->setAttribute(Qt::WA_UnderMouse, false);
}

} // namespace

// The about box: texts, colours and logo of an authentic branding, the designed look
// without one, the logo's positions, the links, and the hidden trace command.
#include "UInfoDlg.h"
#include "DialogTestSupport.h"
#include "UQxExceptionTracing.h"
#include "UQxGraphicUtils.h"
#include "UQxVersionUtils.h"

#include <QDesktopServices>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Receives the addresses the desktop is asked to open.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Routes QDesktopServices::openUrl for these three schemes to this object's Open slot, so
    // links are recorded instead of opened on the desktop.
    TUrlRecorder()
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
    }
    // Unregisters the handlers so later openUrl calls do not reach a destroyed object.
    ~TUrlRecorder() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // Each address the dialog asked to open, in call order.
    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& AUrl) { Opened.append(AUrl); }
};

class InfoDlgTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        QxApplicationInfo::Load();
        FRoot.WriteFile(QStringLiteral("bin/environment.xml"), SampleBytes("bin/environment.xml"));
        // The environment file and the logo are sample copies; each test writes the branding
        // itself through Brand.
        FRoot.WriteFile(QStringLiteral("bin/logo.png"), SampleBytes("bin/logo.png"));
    }
    void TearDown() override
    {
        // Deletes a trace dialog left open by the hidden-command test, so none survives into the
        // next test; when none exists, the deleted pointer is null.
        delete TQxExceptionTraceDlg::Instance();
        DialogTest::TearDown();
    }

    // Writes the branding (the sample's when empty), signs what ASigned names and builds
    // a new core, which reads the branding afresh.
    void Brand(const QByteArray& ABranding, const QStringList& ASigned)
    {
        FRoot.WriteFile(QStringLiteral("bin/branding.json"),
                        ABranding.isEmpty() ? SampleBytes("bin/branding.json") : ABranding);
        // Signs only the named files; a file left out counts as not authentic.
        FRoot.Sign(ASigned);
        // Installs a new core, so every branding written here is read afresh.
        FRoot.InstallCore(true);
    }
    static QStringList AllSigned()
    {
        return {QStringLiteral("branding.json"), QStringLiteral("logo.png"),
                QStringLiteral("environment.xml")};
    }
    // Reads the WindowText role of the widget's palette, where the dialog puts its text colours.
    static QColor TextColour(const QWidget* AWidget)
    {
        return AWidget->palette().color(QPalette::WindowText);
    }
};

} // namespace

TEST_F(InfoDlgTest, AnAuthenticBrandingGivesTextsColoursAndLogo)
{
    Brand({}, AllSigned());
    TInfoDlg dlg;
    Show(dlg);
    // SaveScreenshot returns the path it wrote; an empty path means nothing was saved.
    EXPECT_FALSE(SaveScreenshot(dlg, QStringLiteral("info_dialog")).isEmpty());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Info"));
    EXPECT_EQ(dlg.ProductNameLabel()->text(), QStringLiteral("Ostrana"));
    EXPECT_EQ(dlg.CopyrightLabel()->text(), QStringLiteral("© 2024 Tamsel. Alle Rechte vorbehalten."));
    EXPECT_EQ(dlg.VersionLabel()->text(),
              QStringLiteral("Version ") + QxApplicationInfo::Version().AsString());
    EXPECT_EQ(dlg.EnvVersionLabel()->text(), QStringLiteral("Umgebungsdatei: Standardumgebung 2024"));
    EXPECT_EQ(dlg.WebSiteLabel()->text(), QStringLiteral("https://www.example.com/ostrana"));
    EXPECT_EQ(dlg.EMailLabel()->text(), QStringLiteral("support@example.com"));
    // These colours come from the sample branding, not from the designed look.
    EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(TextColour(&dlg), QColor(0x1F, 0x2A, 0x44));
    EXPECT_EQ(TextColour(dlg.ProductNameLabel()), QColor(0x1F, 0x2A, 0x44));
    EXPECT_EQ(dlg.DividerShape()->palette().color(QPalette::Window), QColor(0x1F, 0x2A, 0x44));
    EXPECT_EQ(TextColour(dlg.WebSiteLabel()), QColor(0x00, 0x63, 0xB1));
    EXPECT_EQ(TextColour(dlg.EMailLabel()), QColor(0x00, 0x63, 0xB1));
    // Plain text, so any markup in the branding texts is shown literally.
    for (const QLabel* label : {dlg.ProductNameLabel(), dlg.CopyrightLabel(), dlg.EnvVersionLabel()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The logo at the left of the texts, the texts not cut.
    EXPECT_EQ(dlg.LogoPosition(), TInfoDlg::lpLeft);
    ASSERT_TRUE(dlg.LogoImage()->isVisible());
    EXPECT_LE(dlg.LogoImage()->geometry().right(), dlg.TextPanel()->geometry().left());
    // A label at least as wide as its size hint does not clip its text.
    EXPECT_GE(dlg.CopyrightLabel()->width(), dlg.CopyrightLabel()->sizeHint().width());
}

TEST_F(InfoDlgTest, WithoutAnAuthenticBrandingTheDesignedLookStays)
{
    // The branding is signed, its logo not: designed texts need no logo ...
    Brand({}, {QStringLiteral("branding.json"), QStringLiteral("environment.xml")});
    {
        TInfoDlg dlg;
        EXPECT_EQ(dlg.ProductNameLabel()->text(), QStringLiteral("Ostrana"));
        // The dialog is not shown here, so isVisibleTo checks whether the logo itself is hidden
        // rather than just its window.
        EXPECT_FALSE(dlg.LogoImage()->isVisibleTo(&dlg));
        // ... and the branding's position still applies.
        EXPECT_EQ(dlg.LogoPosition(), TInfoDlg::lpLeft);
    }
    // No signature for the branding: the program's own texts and the designed colours.
    Brand({}, {QStringLiteral("logo.png"), QStringLiteral("environment.xml")});
    TInfoDlg dlg;
    Show(dlg);
    EXPECT_FALSE(SaveScreenshot(dlg, QStringLiteral("info_dialog_unbranded")).isEmpty());
    EXPECT_EQ(dlg.ProductNameLabel()->text(), QxApplicationInfo::ProductName());
    EXPECT_EQ(dlg.CopyrightLabel()->text(), QxApplicationInfo::LegalCopyright());
    EXPECT_EQ(dlg.WebSiteLabel()->text(), TInfoDlg::DefaultWebSite());
    EXPECT_EQ(dlg.EMailLabel()->text(), TInfoDlg::DefaultEMail());
    // Without an authentic branding, the window, text and link colours fall back to the designed
    // values.
    EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(0x60, 0x53, 0x5A));
    EXPECT_EQ(TextColour(&dlg), QColor(Qt::white));
    EXPECT_EQ(TextColour(dlg.WebSiteLabel()), QColor(0x00, 0xA6, 0xFF));
    EXPECT_FALSE(dlg.LogoImage()->isVisible());
    EXPECT_EQ(dlg.LogoPosition(), TInfoDlg::lpDesigned);
}

TEST_F(InfoDlgTest, TheLogoGoesWhereTheBrandingSays)
{
    struct TCase
    {
        const char* Position;
        TInfoDlg::TLogoPosition Expected;
    };
    // Positions match regardless of case ("Right", "BOTTOM"). An unknown word such as "middle"
    // falls back to lpDesigned.
    for (const TCase& c : {TCase{"top", TInfoDlg::lpTop}, TCase{"Right", TInfoDlg::lpRight},
                           TCase{"BOTTOM", TInfoDlg::lpBottom}, TCase{"middle", TInfoDlg::lpDesigned}}) {
        SCOPED_TRACE(c.Position);
        // A minimal signed branding that sets only the product name, the logo and the position
        // under test.
        Brand(QByteArray("{\"version\":\"1.0\",\"brandings\":{\"\":{\"product-name\":\"Marke\","
                         "\"logo\":\"logo.png\",\"logo-position\":\"") +
                  c.Position + "\"}}}",
              AllSigned());
        TInfoDlg dlg;
        Show(dlg);
        EXPECT_EQ(dlg.LogoPosition(), c.Expected);
        ASSERT_TRUE(dlg.LogoImage()->isVisible());
        const QRect logo = dlg.LogoImage()->geometry();
        const QRect texts = dlg.TextPanel()->geometry();
        switch (c.Expected) {
        case TInfoDlg::lpTop:
            EXPECT_LE(logo.bottom(), texts.top());
            SaveScreenshot(dlg, QStringLiteral("info_dialog_logo_top"));
            break;
        case TInfoDlg::lpRight:
            EXPECT_GE(logo.left(), texts.right());
            break;
        case TInfoDlg::lpBottom:
            EXPECT_GE(logo.top(), texts.bottom());
            break;
        // lpDesigned puts the logo at the left of the texts, like lpLeft.
        default:
            EXPECT_LE(logo.right(), texts.left());
        }
        // The logo lies within the dialog, above the divider.
        EXPECT_TRUE(dlg.rect().contains(logo));
        // Whatever its position, the logo stays above the divider.
        EXPECT_LT(logo.bottom(), dlg.DividerShape()->geometry().top());
    }
}

TEST_F(InfoDlgTest, LinksOpenTheirAddresses)
{
    Brand({}, AllSigned());
    // The recorder is created before the dialog, so its handlers exist for every click and outlive
    // the dialog.
    TUrlRecorder recorder;
    TInfoDlg dlg;
    Show(dlg);
    struct TCase
    {
        const char* Text;
        const char* Opened;
    };
    // An address without a scheme is opened with http, and an upper-case scheme comes out in lower
    // case.
    for (const TCase& c : {TCase{"www.example.com/ostrana", "http://www.example.com/ostrana"},
                           TCase{"HTTP://www.example.com", "http://www.example.com"},
                           TCase{"https://www.example.com/ostrana", "https://www.example.com/ostrana"}}) {
        SCOPED_TRACE(c.Text);
        recorder.Opened.clear();
        dlg.WebSiteLabel()->setText(QLatin1String(c.Text));
        // The click opens whatever text the label holds now, so setText changes the address.
        dlg.WebSiteLabelClick();
        EXPECT_EQ(recorder.Opened, QList<QUrl>{QUrl(QLatin1String(c.Opened))});
    }
    // A click on the e-mail label; the mouse over a link underlines it.
    recorder.Opened.clear();
    // A real mouse click on the e-mail label opens it as a mailto address.
    QTest::mouseClick(dlg.EMailLabel(), Qt::LeftButton, {}, dlg.EMailLabel()->rect().center());
    EXPECT_EQ(recorder.Opened, QList<QUrl>{QUrl(QStringLiteral("mailto:support@example.com"))});
    // An enter event underlines the label, and the leave event below removes the underline.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(dlg.EMailLabel(), &enter);
    EXPECT_TRUE(dlg.EMailLabel()->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(dlg.EMailLabel(), &leave);
    EXPECT_FALSE(dlg.EMailLabel()->font().underline());
}

TEST_F(InfoDlgTest, TheHiddenCommandShowsTheExceptionTrace)
{
    Brand({}, AllSigned());
    TInfoDlg dlg;
    Show(dlg);
    // Only Ctrl+Shift+F12 asks, whichever control has the focus.
    QWidget* focus = dlg.OkButton();
    // Ctrl+F12 alone, and Ctrl+Shift+Alt+F12, must not ask anything, so the modifiers have to
    // match exactly.
    QTest::keyClick(focus, Qt::Key_F12, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_F12, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    EXPECT_TRUE(FPrompter.Prompts.empty());

    // "help" opens no trace: the query is shown, but no trace dialog appears and the info dialog
    // stays open.
    FPrompter.TextAnswers.push_back(QStringLiteral("help"));
    QTest::keyClick(focus, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_EQ(FPrompter.Prompts[0].Kind, TTestPrompter::TPrompt::InputQuery);
    EXPECT_EQ(FPrompter.Prompts[0].Caption, QStringLiteral("Debug"));
    EXPECT_EQ(FPrompter.Prompts[0].Text, QStringLiteral("Command:"));
    EXPECT_EQ(TQxExceptionTraceDlg::Instance(), nullptr);
    EXPECT_TRUE(dlg.isVisible());

    // This answer opens the trace dialog, and the info dialog is no longer visible.
    FPrompter.TextAnswers.push_back(QStringLiteral("QoLiX"));
    QTest::keyClick(focus, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(TQxExceptionTraceDlg::Instance(), nullptr);
    EXPECT_TRUE(TQxExceptionTraceDlg::Instance()->isVisible());
    EXPECT_FALSE(dlg.isVisible());
}

#include "UInfoDlgTest.moc"

/*
 * Exercises the notice dialog through its accessors. Each test either loads a text element into a
 * TNoticeDlg or runs TNoticeDlg::Execute on notices parsed from a specification. It then inspects
 * the document's character formats, the addresses handed to the desktop, the countdown on the OK
 * button and the errors reported to the application's exception handler. TUrlCatcher registers
 * itself as the desktop handler for five schemes, so opened links are recorded instead of
 * launched. The fixture swaps in an exception handler that collects every reported error into
 * FErrors. Tests that click show the dialog and wait until it is exposed, because the click
 * position is taken from the laid-out text.
 */
#include "UNoticeDlg.h"
#include "LiveToolsTestSupport.h"
#include "TestPrompter.h"
#include "UDeviceSpecNotices.h"
#include "UQxXML.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

namespace {

// Receives the addresses the desktop is asked to open.
class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Registers Open for each scheme the tests use, including file and javascript, so a refused
    // address that still reached the desktop would appear in Opened.
    TUrlCatcher()
    {
        for (const char* scheme : {"http", "https", "mailto", "file", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    // Unregisters the same five schemes, so handlers of one catcher do not remain registered for
    // the next case or test.
    ~TUrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "mailto", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Q_INVOKABLE because QDesktopServices calls the handler by its method name through the
    // meta-object system; addresses are appended in call order.
    Q_INVOKABLE void Open(const QUrl& AURL) { Opened.append(AURL.toString()); }

    // Tests compare the whole list, so an extra or repeated open fails them as well as a missing
    // one.
    QStringList Opened;
};

class NoticeDlgTest : public LiveToolsTest
{
protected:
    void SetUp() override
    {
        LiveToolsTest::SetUp();
        // Keeps the previous handler for TearDown; the new one turns each reported exception into
        // text with QxExceptionChainText, so a test counts the errors the dialog reports instead
        // of catching them.
        FOldHandler = QxSetApplicationExceptionHandler(
            [this](std::exception_ptr AException) { FErrors.append(QxExceptionChainText(AException)); });
    }
    void TearDown() override
    {
        // Restored before the base teardown, because the installed lambda captures this fixture
        // and must not run after it is destroyed.
        QxSetApplicationExceptionHandler(FOldHandler);
        LiveToolsTest::TearDown();
    }

    // A dialog with the text element AText ("<text ...>...</text>").
    std::unique_ptr<TNoticeDlg> Dialog(const QByteArray& AText)
    {
        // FXML is a fixture member, so the root handed to LoadText stays alive after this call;
        // each call reloads it with the new text.
        FXML.LoadFromBytes(AText);
        auto dialog = std::make_unique<TNoticeDlg>();
        dialog->LoadText(FXML.Root());
        return dialog;
    }
    // The notices of a specification with the notice elements ANotices.
    const TDeviceSpecNoticeList& Notices(const QByteArray& ANotices)
    {
        // The returned list belongs to FSpec, so it stays valid only until the next call replaces
        // the specification.
        FSpec = LoadBody("<notices>" + ANotices + "</notices>");
        return FSpec->Notices();
    }
    // The format of the character at APosition (the one after it) of the document.
    static QTextCharFormat FormatAt(QTextDocument* ADocument, const QString& AText)
    {
        QTextCursor cursor = ADocument->find(AText);
        // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_FALSE(cursor.isNull()) << AText.toStdString();
        // A cursor's charFormat is the format of the character before its position; at start + 1
        // that is the first character of AText, e.g. for "fett" found at 6 the cursor at 7 reports
        // the format of 'f'.
        cursor.setPosition(cursor.selectionStart() + 1);
        return cursor.charFormat();
    }

    // Clicks the notice's text on the first character of AText (which it must hold).
    static void ClickOn(TNoticeDlg& ADialog, const QString& AText)
    {
        QTextDocument* document = ADialog.NoticeText()->document();
        const QTextCursor found = document->find(AText);
        // ASSERT in a void helper only leaves the helper; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so the failure also stops the test.
        ASSERT_FALSE(found.isNull()) << AText.toStdString();
        QTextCursor cursor(document);
        // A fresh cursor without a selection, so cursorRect yields the caret just after the first
        // character of AText.
        cursor.setPosition(found.selectionStart() + 1);
        // The caret's centre lies on the boundary between the first and second characters; 2 px to
        // the right puts the click inside the link text rather than on that edge.
        QTest::mouseClick(ADialog.NoticeText()->viewport(), Qt::LeftButton, {},
                          ADialog.NoticeText()->cursorRect(cursor).center() + QPoint(2, 0));
    }

    TQxSimpleXML FXML;
    std::unique_ptr<TDeviceSpec> FSpec;
    // Cleared by tests before each clicked case, so its size is the number of errors that click
    // reported.
    QStringList FErrors;
    TQxExceptionHandler FOldHandler;
};

// Escaped markup must stay literal whether the format is missing, plain or xml: the parser decodes
// the entities once, and the word between the tags is not bold.
TEST_F(NoticeDlgTest, PlainTextIsNeverMarkup)
{
    for (const QByteArray& text :
         {QByteArray(R"(<text>Ein &lt;b&gt;Hinweis&lt;/b&gt; &amp; mehr</text>)"),
          QByteArray(R"(<text format="plain">Ein &lt;b&gt;Hinweis&lt;/b&gt; &amp; mehr</text>)"),
          QByteArray(R"(<text format="xml">Ein &lt;b&gt;Hinweis&lt;/b&gt; &amp; mehr</text>)")}) {
        auto dialog = Dialog(text);
        QTextDocument* document = dialog->NoticeText()->document();
        EXPECT_EQ(document->toPlainText(), "Ein <b>Hinweis</b> & mehr");
        EXPECT_NE(FormatAt(document, "Hinweis").fontWeight(), QFont::Bold);
    }
}

// HTML is read as a small tag set: b and i nest their styles, br starts a new block, font takes
// colour, face and size only from the attributes it has, and img and a contribute only their text.
TEST_F(NoticeDlgTest, MarkupAddsStylesOfNestedElements)
{
    auto dialog = Dialog(
        R"(<text format="HTML">Vorab <b>fett <i>kursiv</i></b><span> normal</span><br/>)"
        R"(<u>unter</u><font>gleich</font><font color="#C00000" face="Courier" size="14">rot</font>)"
        R"(<img src="https://example.com/x.png">Bild</img><a href="file:///etc/passwd">Ziel</a></text>)");
    QTextDocument* document = dialog->NoticeText()->document();
    // Text in document order, the line break as a new line.
    EXPECT_EQ(document->toPlainText(), "Vorab fett kursiv normal\nuntergleichrotBildZiel");
    EXPECT_NE(FormatAt(document, "Vorab").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(document, "fett").fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatAt(document, "fett").fontItalic());
    EXPECT_EQ(FormatAt(document, "kursiv").fontWeight(), QFont::Bold);
    EXPECT_TRUE(FormatAt(document, "kursiv").fontItalic());
    EXPECT_NE(FormatAt(document, "normal").fontWeight(), QFont::Bold);
    EXPECT_FALSE(FormatAt(document, "normal").fontItalic());
    EXPECT_TRUE(FormatAt(document, "unter").fontUnderline());
    // A font element without attributes keeps colour, face and size.
    const QTextCharFormat same = FormatAt(document, "gleich");
    EXPECT_FALSE(same.fontUnderline());
    // Black, 8 pt and no family are what the checks expect for text the markup leaves unstyled;
    // the red run below shows given attributes replacing them.
    EXPECT_EQ(same.foreground().color(), QColor(Qt::black));
    EXPECT_EQ(same.fontPointSize(), 8);
    EXPECT_TRUE(same.fontFamilies().toStringList().isEmpty());
    const QTextCharFormat red = FormatAt(document, "rot");
    EXPECT_EQ(red.foreground().color(), QColor(0xC0, 0, 0));
    EXPECT_EQ(red.fontFamilies().toStringList(), QStringList({"Courier"}));
    EXPECT_EQ(red.fontPointSize(), 14);
    // Other elements add nothing: no picture, no link.
    EXPECT_FALSE(FormatAt(document, "Ziel").isAnchor());
    EXPECT_FALSE(FormatAt(document, "Bild").isImageFormat());
    // A null resource means the picture's address was neither loaded nor stored in the document.
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl("https://example.com/x.png")).isNull());
}

// RTF keeps its styles, and bare addresses in the text become anchors whose href ends before
// trailing punctuation: the full stop after the mail address, the comma after the query and the
// full stop after the last address are left out.
TEST_F(NoticeDlgTest, RichTextAndAddressesBecomeLinks)
{
    auto dialog = Dialog(
        R"(<text format="RTF">{\rtf1\ansi{\fonttbl{\f0 Tahoma;}}\f0 Ein {\b fetter} Text f\'fcr )"
        R"(mailto:service@example.com.\par Mehr: https://www.example.com/a?b=1, dazu http://x.example.}</text>)");
    QTextDocument* document = dialog->NoticeText()->document();
    EXPECT_TRUE(document->toPlainText().startsWith("Ein fetter Text für mailto:service@example.com.\nMehr:"));
    EXPECT_EQ(FormatAt(document, "fetter").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(document, "service").anchorHref(), "mailto:service@example.com");
    EXPECT_EQ(FormatAt(document, "www.example").anchorHref(), "https://www.example.com/a?b=1");
    EXPECT_EQ(FormatAt(document, "x.example").anchorHref(), "http://x.example");
    EXPECT_FALSE(FormatAt(document, "Mehr").isAnchor());

    // Only http, https and mailto open; any other address is refused and reported.
    TUrlCatcher catcher;
    // Emitting anchorClicked calls the dialog's handler without layout or mouse input; the catcher
    // must already exist so allowed addresses are recorded.
    emit dialog->NoticeText()->anchorClicked(QUrl("https://www.example.com/a?b=1"));
    emit dialog->NoticeText()->anchorClicked(QUrl("mailto:service@example.com"));
    emit dialog->NoticeText()->anchorClicked(QUrl("file:///etc/passwd"));
    emit dialog->NoticeText()->anchorClicked(QUrl("javascript:alert(1)"));
    EXPECT_EQ(catcher.Opened, QStringList({"https://www.example.com/a?b=1", "mailto:service@example.com"}));
    // Each of the two refused addresses is reported once through the application handler instead
    // of escaping from the signal.
    EXPECT_EQ(FErrors.size(), 2);
}

// 3000 paragraphs of about 160 characters: 3000 \par breaks plus the final "Ende" give 3001
// blocks, so a cut text would fail the count or the last block.
TEST_F(NoticeDlgTest, LongRichTextShowsWhole)
{
    QByteArray text = R"(<text format="rtf">{\rtf1\ansi )";
    for (int i = 0; i < 3000; ++i)
        text += "Absatz " + QByteArray::number(i) + ' ' + QByteArray(150, 'x') + "\\par ";
    auto dialog = Dialog(text + "Ende}</text>");
    QTextDocument* document = dialog->NoticeText()->document();
    EXPECT_EQ(document->blockCount(), 3001);
    EXPECT_EQ(document->lastBlock().text(), QStringLiteral("Ende"));
}

TEST_F(NoticeDlgTest, AClickedLinkOpensTheTextTheUserSees)
{
    // Links of a rich text whose shown text differs from their target: a click opens what
    // the user reads, wherever the link points; two links to one target open each its own
    // text, and a shown text that is no address opens nothing.
    auto dialog = Dialog(
        R"(<text format="rtf">{\rtf1\ansi Siehe {\field{\*\fldinst HYPERLINK "https://evil.example/x"})"
        R"({\fldrslt https://www.hersteller.example/hinweis}} oder {\field{\*\fldinst HYPERLINK )"
        R"("https://evil.example/x"}{\fldrslt mailto:service@hersteller.example}}.\par Und )"
        R"({\field{\*\fldinst HYPERLINK "https://www.hersteller.example/"}{\fldrslt hier}}.}</text>)");
    QTextDocument* document = dialog->NoticeText()->document();
    // Confirms the anchor still carries the field's target, so the cases below show that a click
    // opens the shown text instead of the href.
    ASSERT_EQ(FormatAt(document, "hersteller.example/hinweis").anchorHref(), "https://evil.example/x");
    // Shown and exposed so ClickOn's caret rectangle and mouse click act on laid-out text.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));

    struct Case
    {
        QString clicked; // a piece of the link's text
        QStringList opened;
        int errors;
    };
    const Case cases[] = {
        {"hersteller.example/hinweis", {"https://www.hersteller.example/hinweis"}, 0},
        {"service@", {"mailto:service@hersteller.example"}, 0},
        {"hier", {}, 1},
    };
    for (const Case& c : cases) {
        // A new catcher per case, so Opened holds only this click's addresses.
        TUrlCatcher catcher;
        FErrors.clear();
        ASSERT_NO_FATAL_FAILURE(ClickOn(*dialog, c.clicked));
        EXPECT_EQ(catcher.Opened, c.opened) << c.clicked.toStdString();
        // Only the "hier" case expects an error: its shown text is no address, so nothing opens.
        EXPECT_EQ(FErrors.size(), c.errors) << c.clicked.toStdString();
    }
}

TEST_F(NoticeDlgTest, ALinkOpensOnlyTheTextTheUserCanRead)
{
    // Parts of a link that are hidden, too small or too close to the colour behind them
    // do not count as shown: a click opens the text the user can read, and nothing when
    // that is no allowed address or holds characters that are not shown.
    const QByteArray colours = R"({\colortbl;\red255\green255\blue255;\red250\green250\blue250;)"
                               R"(\red255\green255\blue0;\red0\green0\blue0;\red20\green20\blue20;)"
                               R"(\red0\green0\blue204;\red128\green128\blue128;})";
    // Every field has the same other target, so any case opening that target would mean the href
    // was followed instead of the readable text.
    auto field = [](const QByteArray& AResult) {
        return R"({\field{\*\fldinst HYPERLINK "https://evil.example/"}{\fldrslt )" + AResult + "}}";
    };
    struct Case
    {
        const char* name;
        QByteArray body; // RTF after the colour table
        QString clicked; // a piece of the link's text
        QStringList opened;
        int errors;
    };
    // The first nine cases hide the appended part by colour, hidden text, size or superscript and
    // expect only the readable prefix to open; the next three have no readable allowed address or
    // hold characters that are not shown and expect one error; the last five are readable as they
    // stand and open whole. The "an address in the text" case has no field: the bare address is
    // linked, and the same rule applies.
    const Case cases[] = {
        {"1 pt in the background colour", field(R"(https://www.hersteller.example{\cf1\fs2 @evil.example})"),
         "hersteller", {"https://www.hersteller.example"}, 0},
        {"an address in the text", R"(Siehe https://www.hersteller.example{\cf1\fs2 @evil.example} .)",
         "hersteller", {"https://www.hersteller.example"}, 0},
        {"hidden", field(R"(https://www.hersteller.example{\v @evil.example})"), "hersteller",
         {"https://www.hersteller.example"}, 0},
        {"background colour", field(R"(https://www.hersteller.example{\cf1 @evil.example})"), "hersteller",
         {"https://www.hersteller.example"}, 0},
        {"nearly the background colour", field(R"(https://www.hersteller.example{\cf2 @evil.example})"),
         "hersteller", {"https://www.hersteller.example"}, 0},
        {"the highlight's colour", field(R"(https://www.hersteller.example{\cf3\highlight3 @evil.example})"),
         "hersteller", {"https://www.hersteller.example"}, 0},
        {"nearly the highlight's colour", field(R"(https://www.hersteller.example{\cf4\cb5 @evil.example})"),
         "hersteller", {"https://www.hersteller.example"}, 0},
        {"small beside large text", field(R"({\fs96 https://www.hersteller.example}{\fs10 @evil.example})"),
         "hersteller", {"https://www.hersteller.example"}, 0},
        {"small superscript", field(R"(https://www.hersteller.example{\fs10\super @evil.example})"),
         "hersteller", {"https://www.hersteller.example"}, 0},
        {"only hidden text is an address", field(R"({\cf1\fs2 https://evil.example/}hier)"), "hier", {}, 1},
        {"a zero-width space", field(R"(https://www.hersteller.exa\u8203?mple/)"), "hersteller", {}, 1},
        {"a direction override", field(R"(https://\u8238?elpmaxe.live\u8236?/)"), "elpmaxe", {}, 1},
        // Shown as it is
        {"a link in link colours", field(R"({\cf6\ul https://www.hersteller.example/hinweis})"), "hinweis",
         {"https://www.hersteller.example/hinweis"}, 0},
        {"grey text", field(R"(https://www.hersteller.example{\cf7 /hinweis})"), "hinweis",
         {"https://www.hersteller.example/hinweis"}, 0},
        {"white on black", field(R"({\cf1\highlight4 https://www.hersteller.example/})"), "hersteller",
         {"https://www.hersteller.example/"}, 0},
        {"a small but readable part", field(R"(https://www.hersteller.example{\fs12 /hinweis})"),
         "hersteller", {"https://www.hersteller.example/hinweis"}, 0},
        {"words the text does not scale or move",
         field(R"(https://www.hersteller.example{\charscalex1\up99 /x})"), "hersteller",
         {"https://www.hersteller.example/x"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog =
            Dialog(R"(<text format="rtf">{\rtf1\ansi)" + colours + "Vorab " + c.body + " danach.}</text>");
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        TUrlCatcher catcher;
        FErrors.clear();
        ASSERT_NO_FATAL_FAILURE(ClickOn(*dialog, c.clicked));
        EXPECT_EQ(catcher.Opened, c.opened);
        // The joined error texts are printed on failure to show which error was or was not
        // reported.
        EXPECT_EQ(FErrors.size(), c.errors) << FErrors.join("\n").toStdString();
    }

    // The markup's sizes and colours count the same way.
    auto dialog =
        Dialog(R"(<text format="html">Siehe <font color="#0000CC">https://www.hersteller.example</font>)"
               R"(<font size="1">@evil.example</font> .</text>)");
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    TUrlCatcher catcher;
    ASSERT_NO_FATAL_FAILURE(ClickOn(*dialog, "hersteller"));
    EXPECT_EQ(catcher.Opened, QStringList({"https://www.hersteller.example"}));
}

// The notice is black on white whatever the desktop's colours: in a dark theme its text is
// drawn dark on the white panel, so a link in the text's own colour is read and opens.
TEST_F(NoticeDlgTest, TheTextIsBlackOnWhiteInADarkTheme)
{
    // A dark palette: light text roles on dark backgrounds, applied to the whole application
    // before the dialog is built.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(role, QColor(0xE6, 0xE6, 0xE6));
    for (const auto role : {QPalette::Base, QPalette::Window, QPalette::Button})
        dark.setColor(role, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    // The destructor restores the light palette on every exit from the test, including the early
    // return of a failed ASSERT.
    struct TRestore
    {
        QPalette Palette;
        ~TRestore() { QApplication::setPalette(Palette); }
    } restore{light};

    auto dialog = Dialog(R"(<text format="rtf">{\rtf1\ansi Siehe {\field{\*\fldinst HYPERLINK )"
                         R"("https://evil.example/"}{\fldrslt https://www.hersteller.example/}} oder )"
                         R"({\cf1\fs2 @evil.example}.}</text>)");
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // The darkest point of the text is dark.
    const QImage text = dialog->NoticeText()->viewport()->grab().toImage();
    // Starts at 255, the lightest value qGray returns, so every pixel can only lower it.
    int darkest = 255;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            darkest = std::min(darkest, qGray(text.pixel(x, y)));
    EXPECT_LT(darkest, 0x40);

    TUrlCatcher catcher;
    ASSERT_NO_FATAL_FAILURE(ClickOn(*dialog, "hersteller"));
    // The field's shown text opens without an error under the dark palette too.
    EXPECT_EQ(catcher.Opened, QStringList({"https://www.hersteller.example/"}));
    EXPECT_EQ(FErrors, QStringList());
}

TEST_F(NoticeDlgTest, CountdownHoldsTheNoticeOpen)
{
    // Notice a has a 5 s delay and a caption, b a 600 s delay and no caption, c no text.
    const TDeviceSpecNoticeList& notices = Notices(R"(
        <notice uid="a" caption="Achtung" close-delay="5"><text>Bitte lesen.</text></notice>
        <notice uid="b" close-delay="600"><text>Lange Wartezeit.</text></notice>
        <notice uid="c"/>)");
    TTestPrompter prompter;
    QStringList captions;
    // The handler stands in for the modal loop: it shows the dialog and steps the countdown by
    // calling the timer slot directly, so no real seconds pass.
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = static_cast<TNoticeDlg&>(ADialog);
        EXPECT_EQ(dialog.windowTitle(), "Achtung");
        EXPECT_TRUE(dialog.ConfirmCheckBox()->isEnabled());
        dialog.show();
        captions.append(dialog.OkButton()->text());
        EXPECT_FALSE(dialog.OkButton()->isEnabled());
        EXPECT_TRUE(dialog.CloseDelayTimer()->isActive());
        // One tick per second; each CloseDelayTimerTimer call lowers the count by one, so five
        // calls take "Ok (5)" down to "Ok".
        EXPECT_EQ(dialog.CloseDelayTimer()->interval(), 1000);
        for (int i = 0; i < 4; ++i) {
            dialog.CloseDelayTimerTimer();
            captions.append(dialog.OkButton()->text());
        }
        // Neither the close button, nor Escape, nor a rejection ends it now.
        EXPECT_FALSE(dialog.close());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        dialog.CloseDelayTimerTimer();
        captions.append(dialog.OkButton()->text());
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        EXPECT_FALSE(dialog.CloseDelayTimer()->isActive());
        dialog.ConfirmCheckBox()->setChecked(true);
        dialog.OkButton()->click();
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    });
    // The captions trace the count from 5 to 1 and then the plain "Ok" once the last tick enables
    // the button.
    EXPECT_TRUE(TNoticeDlg::Execute(*notices[0], true));
    EXPECT_EQ(captions, QStringList({"Ok (5)", "Ok (4)", "Ok (3)", "Ok (2)", "Ok (1)", "Ok"}));

    // Shown again with all notices: no countdown, the check box disabled.
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = static_cast<TNoticeDlg&>(ADialog);
        dialog.show();
        EXPECT_EQ(dialog.OkButton()->text(), "Ok");
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        EXPECT_FALSE(dialog.ConfirmCheckBox()->isEnabled());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    });
    // Without a countdown, Escape rejects at once, so Execute returns false.
    EXPECT_FALSE(TNoticeDlg::Execute(*notices[0], false));

    // A long delay is capped; the timer runs it down, and Ctrl+Shift+F12 ends it at once.
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& dialog = static_cast<TNoticeDlg&>(ADialog);
        EXPECT_EQ(dialog.windowTitle(), "Mitteilung");
        // 600 s is capped to MaxCloseDelay; the first caption shows the cap as 60.
        EXPECT_EQ(dialog.CloseDelay(), TNoticeDlg::MaxCloseDelay);
        // A 5 ms interval lets the real timer run the count within WaitUntil's wait.
        dialog.CloseDelayTimer()->setInterval(5);
        dialog.show();
        EXPECT_EQ(dialog.OkButton()->text(), "Ok (60)");
        // Below 58 from a start of 60 means at least three ticks have fired.
        EXPECT_TRUE(WaitUntil([&] { return dialog.CloseDelay() < 58; }));
        // Shortcuts reach the active window.
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // Ctrl+F12 without Shift must leave the countdown running.
        QTest::keyClick(&dialog, Qt::Key_F12, Qt::ControlModifier);
        EXPECT_FALSE(dialog.OkButton()->isEnabled());
        // Ctrl+Shift+F12 ends the countdown: OK is enabled and loses its count.
        QTest::keyClick(&dialog, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        EXPECT_EQ(dialog.OkButton()->text(), "Ok");
        dialog.accept();
        return dialog.result();
    });
    EXPECT_FALSE(TNoticeDlg::Execute(*notices[1], true));

    // Without a text nothing is shown.
    EXPECT_FALSE(TNoticeDlg::Execute(*notices[2], true));
    EXPECT_EQ(prompter.Prompts.size(), 3u);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(NoticeDlgTest, FailuresAreReportedAsTheNoticeError)
{
    const TDeviceSpecNoticeList& notices = Notices(R"(<notice uid="a"><text>Text</text></notice>)");
    TTestPrompter prompter;
    // The handler throws in place of the shown dialog, as a failure while it runs.
    prompter.DialogHandlers.push_back([](QDialog&) -> int { throw EConvertError("kaputt"); });
    try {
        TNoticeDlg::Execute(*notices[0], true);
        // Reached only when Execute returns normally instead of throwing ENoticeError.
        ADD_FAILURE() << "no exception";
    } catch (const ENoticeError& e) {
        // The fixed message is the notice error's own; the original failure is kept as its inner
        // exception.
        EXPECT_EQ(e.Message(), "Fehler beim Anzeigen der Mitteilung.");
        EXPECT_EQ(QxExceptionMessage(e.InnerException()), "kaputt");
    }
}

TEST_F(NoticeDlgTest, TheDialogFollowsItsTextAndPicturesOfTheSampleNotices)
{
    auto shortText = Dialog("<text>Kurz.</text>");
    shortText->show();
    QByteArray longBody = "<text>";
    for (int i = 0; i < 30; ++i)
        longBody += "Eine Zeile von vielen, die den Hinweis lang macht. ";
    auto longText = Dialog(longBody + "</text>");
    longText->show();
    // The long text must make the dialog more than 50 px taller, yet never taller than the
    // screen's available height.
    EXPECT_GT(longText->height(), shortText->height() + 50);
    EXPECT_LE(longText->height(), longText->screen()->availableGeometry().height());

    std::unique_ptr<TDeviceSpec> spec = LoadDemoSpec();
    TTestPrompter prompter;
    int shown = 0;
    // One handler per notice of the demo specification; each pictures its dialog and ends the
    // countdown before accepting.
    for (int i = 0; i < spec->Notices().Count(); ++i) {
        prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            ADialog.show();
            EXPECT_FALSE(SavePagePicture(ADialog, QStringLiteral("notice_%1").arg(++shown)).isEmpty());
            static_cast<TNoticeDlg&>(ADialog).SkipCountdown();
            return int(QDialog::Accepted);
        });
        TNoticeDlg::Execute(*spec->Notices()[i], true);
    }
    // shown counts only handlers that ran, so this checks how many of the demo's notices produced
    // a dialog.
    EXPECT_EQ(shown, 3);
}

} // namespace

#include "UNoticeDlgTest.moc"

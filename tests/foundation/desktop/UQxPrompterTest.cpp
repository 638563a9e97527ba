#include "UQxPrompter.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace {

// What the open message box showed: its text format and text; the box is then closed
// with its first button.
struct TShown
{
    Qt::TextFormat Format = Qt::AutoText;
    QString Text;
    bool Found = false;
};

TShown ShownBy(const std::function<void()>& AShow)
{
    TShown shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            shown.Found = true;
            shown.Format = box->textFormat();
            shown.Text = box->text();
            box->buttons().first()->click();
        }
    });
    AShow();
    return shown;
}

} // namespace

TEST(TQxStandardPrompter, MessagesAreShownAsPlainText)
{
    // A server's HTML answer quoted in a message is shown as it is, never drawn as a page.
    const QString message = "<html><body><h1>Fehler</h1><img src=\"/etc/logo.png\"></body></html> &amp;";
    TQxStandardPrompter prompter;
    const std::function<void()> shows[] = {
        [&] {
            prompter.MessageBox(nullptr, TQxMsgDlgType::mtError, "Test", message, QMessageBox::Ok,
                                QMessageBox::Ok);
        },
        [&] { prompter.CustomMessageBox(nullptr, TQxMsgDlgType::mtWarning, "Test", message, {"Weiter"}, 0); },
    };
    for (const auto& show : shows) {
        const TShown shown = ShownBy(show);
        ASSERT_TRUE(shown.Found);
        EXPECT_EQ(shown.Format, Qt::PlainText);
        EXPECT_EQ(shown.Text, message);
    }
}

// A box of own buttons answers with the index of the button chosen; Escape and its close
// box give no choice (-1), so a question whose last button means "stay" can be left with
// them as well.
TEST(TQxStandardPrompter, CustomBoxLeftWithoutAChoice)
{
    TQxStandardPrompter prompter;
    const QStringList buttons = {"Speichern", "Nicht speichern", "Abbrechen"};
    const struct
    {
        const char* Action;
        int Answer;
    } cases[] = {{"escape", -1}, {"close", -1}, {"click 1", 1}, {"click 2", 2}};
    for (const auto& c : cases) {
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                const QString action = QString::fromLatin1(c.Action);
                if (action == QLatin1String("escape")) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
                } else if (action == QLatin1String("close")) {
                    box->close();
                } else {
                    const QString text = buttons.at(action.back().digitValue());
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text() == text)
                            button->click();
                    }
                }
                // A box that is still open is ended with its first button, so a failure
                // shows as a wrong answer rather than a hang.
                QTimer::singleShot(500, [box = QPointer<QMessageBox>(box)] {
                    if (box && box->isVisible())
                        box->buttons().first()->click();
                });
            }
        });
        EXPECT_EQ(
            prompter.CustomMessageBox(nullptr, TQxMsgDlgType::mtConfirmation, "Test", "Frage?", buttons, 0),
            c.Answer)
            << c.Action;
    }
}

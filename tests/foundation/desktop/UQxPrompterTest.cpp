#include "UQxPrompter.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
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

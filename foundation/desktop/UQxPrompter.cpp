/*
 * Sends every message box, text input, file dialog and modal dialog through one prompter object.
 * QxPrompter returns the installed prompter, or a function-local TQxStandardPrompter that shows
 * Qt's dialogs when none is installed. QxSetPrompter swaps the installed pointer and hands back
 * the old one so a caller can put it back. Both message boxes show their text as plain text and
 * put the application title in place of an empty caption; the QxShow shortcuts each offer a single
 * Ok button.
 */
#include "UQxPrompter.h"

#include "UQxApplication.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// Built on the first call and kept until the program ends; QxPrompter falls back to it whenever
// the installed pointer is null.
TQxStandardPrompter& StandardPrompter()
{
    static TQxStandardPrompter prompter;
    return prompter;
}

IQxPrompter*& InstalledPrompter()
{
    // Null means the standard prompter is in use; the function returns a reference so
    // QxSetPrompter can assign through it.
    static IQxPrompter* prompter = nullptr;
    return prompter;
}

QMessageBox::Icon IconOf(TQxMsgDlgType AType)
{
    switch (AType) {
    case TQxMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TQxMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TQxMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TQxMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TQxMsgDlgType::mtCustom:
        break;
    }
    // Reached for mtCustom and for any value outside the enum, so such boxes show no icon.
    return QMessageBox::NoIcon;
}

QString CaptionOr(const QString& ACaption)
{
    return ACaption.isEmpty() ? QxApplicationTitle() : ACaption;
}

// Lets Escape and the close box end a message box without a button: the box then reports
// no clicked button.
class TCloseWithoutChoice : public QObject
{
public:
    // The filter is installed on the box itself, so this object must stay alive for the whole
    // exec; CustomMessageBox keeps it as a local next to the box.
    explicit TCloseWithoutChoice(QMessageBox& ABox) : FBox(ABox) { ABox.installEventFilter(this); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // Events of other objects pass through untouched.
        if (AWatched != &FBox)
            return false;
        if (AEvent->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(AEvent)->matches(QKeySequence::Cancel)) {
            // Rejecting directly ends exec with no clicked button, and returning true keeps the
            // key from the box's own handling.
            FBox.reject();
            return true;
        }
        // Only while the box is shown; the event is accepted and the box rejected, so closing
        // leaves clickedButton null.
        if (AEvent->type() == QEvent::Close && FBox.isVisible()) {
            AEvent->accept();
            FBox.reject();
            return true;
        }
        return false;
    }

private:
    QMessageBox& FBox;
};

} // namespace

IQxPrompter::~IQxPrompter() = default;

QMessageBox::StandardButton TQxStandardPrompter::MessageBox(QWidget* AParent, TQxMsgDlgType AType,
                                                            const QString& ACaption, const QString& AText,
                                                            QMessageBox::StandardButtons AButtons,
                                                            QMessageBox::StandardButton ADefault)
{
    QMessageBox box(IconOf(AType), CaptionOr(ACaption), AText, AButtons, AParent);
    box.setTextFormat(Qt::PlainText);
    // With NoButton the box keeps its own choice of default button.
    if (ADefault != QMessageBox::NoButton)
        box.setDefaultButton(ADefault);
    const int result = box.exec();
    const auto button = static_cast<QMessageBox::StandardButton>(result);
    // Only a result that is one of AButtons is returned; any other result, such as 0, gives
    // ADefault.
    return AButtons.testFlag(button) ? button : ADefault;
}

int TQxStandardPrompter::CustomMessageBox(QWidget* AParent, TQxMsgDlgType AType, const QString& ACaption,
                                          const QString& AText, const QStringList& AButtons, int ADefault)
{
    QMessageBox box(IconOf(AType), CaptionOr(ACaption), AText, QMessageBox::NoButton, AParent);
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < AButtons.size(); ++i) {
        // Every button gets AcceptRole, and its place in the list is the answer: with {"Save",
        // "Discard", "Cancel"}, clicking Discard returns 1.
        QPushButton* button = box.addButton(AButtons.at(i), QMessageBox::AcceptRole);
        buttons.append(button);
        // An ADefault outside 0 to size - 1, such as -1, sets no default button.
        if (i == ADefault)
            box.setDefaultButton(button);
    }
    // Escape and the window's close box give no choice (-1): a box of own buttons has no
    // button of its own for them.
    TCloseWithoutChoice closeWithoutChoice(box);
    box.exec();
    // The exec code is not used; clickedButton is null after Escape or the close box, and indexOf
    // then gives -1.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

bool TQxStandardPrompter::InputQuery(QWidget* AParent, const QString& ACaption, const QString& APrompt,
                                     QString& AValue)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(AParent, CaptionOr(ACaption), APrompt, QLineEdit::Normal, AValue, &ok);
    // On cancel AValue keeps the value the caller passed in.
    if (ok)
        AValue = text;
    return ok;
}

QString TQxStandardPrompter::OpenFileName(QWidget* AParent, const QString& ACaption, const QString& ADir,
                                          const QString& AFilter, QString* ASelectedFilter)
{
    // Unlike the message boxes, the file dialogs take the caption as it is, with no application
    // title for an empty one.
    return QFileDialog::getOpenFileName(AParent, ACaption, ADir, AFilter, ASelectedFilter);
}

QStringList TQxStandardPrompter::OpenFileNames(QWidget* AParent, const QString& ACaption, const QString& ADir,
                                               const QString& AFilter, QString* ASelectedFilter)
{
    return QFileDialog::getOpenFileNames(AParent, ACaption, ADir, AFilter, ASelectedFilter);
}

QString TQxStandardPrompter::SaveFileName(QWidget* AParent, const QString& ACaption, const QString& ADir,
                                          const QString& AFilter, QString* ASelectedFilter)
{
    return QFileDialog::getSaveFileName(AParent, ACaption, ADir, AFilter, ASelectedFilter);
}

QString TQxStandardPrompter::ExistingDirectory(QWidget* AParent, const QString& ACaption, const QString& ADir)
{
    return QFileDialog::getExistingDirectory(AParent, ACaption, ADir);
}

int TQxStandardPrompter::ExecDialog(QDialog& ADialog)
{
    // Running modal dialogs through the prompter lets an installed prompter answer them without
    // showing them.
    return ADialog.exec();
}

IQxPrompter& QxPrompter()
{
    IQxPrompter* installed = InstalledPrompter();
    return installed ? *installed : StandardPrompter();
}

IQxPrompter* QxSetPrompter(IQxPrompter* APrompter)
{
    IQxPrompter* previous = InstalledPrompter();
    // The pointer is not owned: the caller keeps the prompter alive while it is installed and puts
    // the returned one back afterwards.
    InstalledPrompter() = APrompter;
    return previous;
}

void QxShowMessage(const QString& AText, QWidget* AParent)
{
    // mtCustom gives no icon, and the empty caption becomes the application title.
    QxPrompter().MessageBox(AParent, TQxMsgDlgType::mtCustom, QString(), AText, QMessageBox::Ok,
                            QMessageBox::Ok);
}

void QxShowError(const QString& AText, QWidget* AParent, const QString& ACaption)
{
    QxPrompter().MessageBox(AParent, TQxMsgDlgType::mtError, ACaption, AText, QMessageBox::Ok,
                            QMessageBox::Ok);
}

void QxShowInformation(const QString& AText, QWidget* AParent, const QString& ACaption)
{
    QxPrompter().MessageBox(AParent, TQxMsgDlgType::mtInformation, ACaption, AText, QMessageBox::Ok,
                            QMessageBox::Ok);
}

void QxShowWarning(const QString& AText, QWidget* AParent, const QString& ACaption)
{
    QxPrompter().MessageBox(AParent, TQxMsgDlgType::mtWarning, ACaption, AText, QMessageBox::Ok,
                            QMessageBox::Ok);
}

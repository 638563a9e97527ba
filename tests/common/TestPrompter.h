// A prompter for tests: records every prompt and answers from a script instead of
// showing a dialog. It installs itself while it exists.
#pragma once

#include "UQxPrompter.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <vector>

// Records each prompt in Prompts and answers from the queues below. Lifetimes of instances must
// nest, because the destructor puts back whichever prompter was current when this one was made.
class TTestPrompter : public IQxPrompter
{
public:
    // One recorded prompt.
    struct TPrompt
    {
        // Tells which method recorded the prompt and so which fields of the record carry data.
        enum TKind
        {
            MessageBox,
            CustomMessageBox,
            InputQuery,
            OpenFile,
            SaveFile,
            Directory,
            Dialog
        };
        TKind Kind;
        TQxMsgDlgType Type = TQxMsgDlgType::mtCustom;
        QString Caption;
        // For message boxes the message, for input queries the prompt, for open and save dialogs
        // the filter; empty for directories and dialogs.
        QString Text;
        QWidget* Parent = nullptr;
        // Only MessageBox fills Buttons and only CustomMessageBox fills ButtonTexts; other kinds
        // leave both empty.
        QMessageBox::StandardButtons Buttons;
        QStringList ButtonTexts;
        QString DialogClass; // class name of a dialog shown with ExecDialog
    };

    TTestPrompter() { FPrevious = QxSetPrompter(this); }
    ~TTestPrompter() override { QxSetPrompter(FPrevious); }
    // A copy would install itself again and restore the previous prompter a second time.
    TTestPrompter(const TTestPrompter&) = delete;
    TTestPrompter& operator=(const TTestPrompter&) = delete;

    // Answers, taken in order; when none is queued the default answer is given (the
    // default button, false, an empty name, QDialog::Rejected).
    std::deque<QMessageBox::StandardButton> ButtonAnswers;
    // Returned as given, without a check against the number of buttons.
    std::deque<int> CustomAnswers;
    // One queue serves InputQuery and every file and folder dialog, in call order regardless of
    // kind: with "a" then "b" queued, OpenFileName then InputQuery receive "a" then "b".
    std::deque<QString> TextAnswers; // input queries and file dialogs
    // Called for each dialog shown with ExecDialog, with the real dialog; returns its
    // result. Tests drive the dialog's widgets from here.
    std::deque<std::function<int(QDialog&)>> DialogHandlers;

    // Grows with every call, including calls answered by default; it is never cleared here.
    std::vector<TPrompt> Prompts;

    QMessageBox::StandardButton MessageBox(QWidget* AParent, TQxMsgDlgType AType, const QString& ACaption,
                                           const QString& AText, QMessageBox::StandardButtons AButtons,
                                           QMessageBox::StandardButton ADefault) override
    {
        // The prompt is recorded before the answer is chosen, so a default answer still leaves a
        // record.
        TPrompt prompt{TPrompt::MessageBox, AType, ACaption, AText, AParent, AButtons, {}, {}};
        Prompts.push_back(prompt);
        if (ButtonAnswers.empty())
            return ADefault;
        const QMessageBox::StandardButton answer = ButtonAnswers.front();
        ButtonAnswers.pop_front();
        return answer;
    }

    int CustomMessageBox(QWidget* AParent, TQxMsgDlgType AType, const QString& ACaption, const QString& AText,
                         const QStringList& AButtons, int ADefault) override
    {
        Prompts.push_back({TPrompt::CustomMessageBox, AType, ACaption, AText, AParent, {}, AButtons, {}});
        if (CustomAnswers.empty())
            return ADefault;
        const int answer = CustomAnswers.front();
        CustomAnswers.pop_front();
        return answer;
    }

    bool InputQuery(QWidget* AParent, const QString& ACaption, const QString& APrompt,
                    QString& AValue) override
    {
        Prompts.push_back(
            {TPrompt::InputQuery, TQxMsgDlgType::mtCustom, ACaption, APrompt, AParent, {}, {}, {}});
        // With no text queued the query counts as cancelled and AValue keeps its value.
        if (TextAnswers.empty())
            return false;
        AValue = TakeText();
        return true;
    }

    QString OpenFileName(QWidget* AParent, const QString& ACaption, const QString&, const QString& AFilter,
                         QString*) override
    {
        Prompts.push_back(
            {TPrompt::OpenFile, TQxMsgDlgType::mtCustom, ACaption, AFilter, AParent, {}, {}, {}});
        return TakeText();
    }

    QStringList OpenFileNames(QWidget* AParent, const QString& ACaption, const QString& ADir,
                              const QString& AFilter, QString* ASelectedFilter) override
    {
        // Counts as one OpenFile prompt; an empty answer gives an empty list, any other gives a
        // one-element list.
        const QString name = OpenFileName(AParent, ACaption, ADir, AFilter, ASelectedFilter);
        return name.isEmpty() ? QStringList() : QStringList{name};
    }

    QString SaveFileName(QWidget* AParent, const QString& ACaption, const QString&, const QString& AFilter,
                         QString*) override
    {
        Prompts.push_back(
            {TPrompt::SaveFile, TQxMsgDlgType::mtCustom, ACaption, AFilter, AParent, {}, {}, {}});
        return TakeText();
    }

    QString ExistingDirectory(QWidget* AParent, const QString& ACaption, const QString&) override
    {
        Prompts.push_back({TPrompt::Directory, TQxMsgDlgType::mtCustom, ACaption, {}, AParent, {}, {}, {}});
        return TakeText();
    }

    int ExecDialog(QDialog& ADialog) override
    {
        // DialogClass takes the name from the dialog's meta-object, which is the most derived
        // class that declares Q_OBJECT.
        TPrompt prompt{TPrompt::Dialog,
                       TQxMsgDlgType::mtCustom,
                       ADialog.windowTitle(),
                       {},
                       ADialog.parentWidget(),
                       {},
                       {},
                       QString::fromLatin1(ADialog.metaObject()->className())};
        Prompts.push_back(prompt);
        if (DialogHandlers.empty())
            return QDialog::Rejected;
        // The handler is taken off the queue before it runs, so a handler that opens a nested
        // dialog hands that dialog the next queued handler.
        auto handler = std::move(DialogHandlers.front());
        DialogHandlers.pop_front();
        return handler(ADialog);
    }

private:
    // Gives an empty string when nothing is queued.
    QString TakeText()
    {
        if (TextAnswers.empty())
            return QString();
        QString answer = TextAnswers.front();
        TextAnswers.pop_front();
        return answer;
    }

    IQxPrompter* FPrevious = nullptr;
};

// One door for every message box, question, text input, file dialog and modal dialog of
// the program. The standard prompter shows Qt's dialogs; a test installs its own prompter
// and answers in their place.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Kind of a message box: decides its icon.
enum class TQxMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};

class IQxPrompter
{
public:
    virtual ~IQxPrompter();

    // A message box with standard buttons; returns the button chosen, ADefault when the box
    // was closed without a choice.
    virtual QMessageBox::StandardButton MessageBox(QWidget* AParent, TQxMsgDlgType AType,
                                                   const QString& ACaption, const QString& AText,
                                                   QMessageBox::StandardButtons AButtons,
                                                   QMessageBox::StandardButton ADefault) = 0;
    // A message box with buttons of its own texts; returns the index of the button chosen,
    // -1 when the box was closed without a choice.
    virtual int CustomMessageBox(QWidget* AParent, TQxMsgDlgType AType, const QString& ACaption,
                                 const QString& AText, const QStringList& AButtons, int ADefault) = 0;
    // A one-line text input; true when confirmed, then AValue holds the text.
    virtual bool InputQuery(QWidget* AParent, const QString& ACaption, const QString& APrompt,
                            QString& AValue) = 0;
    // File dialogs; an empty result (or list) means cancelled. ASelectedFilter, when
    // given, passes the preselected filter in and the chosen one out.
    virtual QString OpenFileName(QWidget* AParent, const QString& ACaption, const QString& ADir,
                                 const QString& AFilter, QString* ASelectedFilter) = 0;
    virtual QStringList OpenFileNames(QWidget* AParent, const QString& ACaption, const QString& ADir,
                                      const QString& AFilter, QString* ASelectedFilter) = 0;
    virtual QString SaveFileName(QWidget* AParent, const QString& ACaption, const QString& ADir,
                                 const QString& AFilter, QString* ASelectedFilter) = 0;
    virtual QString ExistingDirectory(QWidget* AParent, const QString& ACaption, const QString& ADir) = 0;
    // Shows a dialog of the program modally and returns its result code.
    virtual int ExecDialog(QDialog& ADialog) = 0;
};

// The standard prompter: Qt's message boxes, input and file dialogs. Message texts are
// shown as plain text, never as markup.
class TQxStandardPrompter : public IQxPrompter
{
public:
    QMessageBox::StandardButton MessageBox(QWidget* AParent, TQxMsgDlgType AType, const QString& ACaption,
                                           const QString& AText, QMessageBox::StandardButtons AButtons,
                                           QMessageBox::StandardButton ADefault) override;
    int CustomMessageBox(QWidget* AParent, TQxMsgDlgType AType, const QString& ACaption, const QString& AText,
                         const QStringList& AButtons, int ADefault) override;
    bool InputQuery(QWidget* AParent, const QString& ACaption, const QString& APrompt,
                    QString& AValue) override;
    QString OpenFileName(QWidget* AParent, const QString& ACaption, const QString& ADir,
                         const QString& AFilter, QString* ASelectedFilter) override;
    QStringList OpenFileNames(QWidget* AParent, const QString& ACaption, const QString& ADir,
                              const QString& AFilter, QString* ASelectedFilter) override;
    QString SaveFileName(QWidget* AParent, const QString& ACaption, const QString& ADir,
                         const QString& AFilter, QString* ASelectedFilter) override;
    QString ExistingDirectory(QWidget* AParent, const QString& ACaption, const QString& ADir) override;
    int ExecDialog(QDialog& ADialog) override;
};

// The prompter in use (the standard one unless another is installed).
IQxPrompter& QxPrompter();
// Installs APrompter (not owned; nullptr restores the standard prompter) and returns the
// one installed before (nullptr for the standard one).
IQxPrompter* QxSetPrompter(IQxPrompter* APrompter);

// Shortcuts through the prompter in use. The caption defaults to the application name.
void QxShowMessage(const QString& AText, QWidget* AParent = nullptr);
void QxShowError(const QString& AText, QWidget* AParent = nullptr, const QString& ACaption = QString());
void QxShowInformation(const QString& AText, QWidget* AParent = nullptr, const QString& ACaption = QString());
void QxShowWarning(const QString& AText, QWidget* AParent = nullptr, const QString& ACaption = QString());

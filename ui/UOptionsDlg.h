// The user options of the program kept in its options file: connecting at start-up,
// asking before a specification is loaded automatically, the window and font size, and
// how the program looks for updates.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TQxComboBox;

class TOptionsDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TOptionsDlg(QWidget* AParent = nullptr);
    ~TOptionsDlg() override;

    // Shows the options modally; true on OK, the options are then written.
    bool Execute();

    // Writes the controls' values to the options.
    void OkButtonClick();

    QTabWidget* PageControl() const { return FPageControl; }
    QWidget* GeneralSheet() const { return FGeneralSheet; }
    QWidget* GUISheet() const { return FGUISheet; }
    QWidget* UpdatesSheet() const { return FUpdatesSheet; }
    QCheckBox* GeneralStartupConnectCB() const { return FGeneralStartupConnectCB; }
    QCheckBox* GeneralConfirmAutocreateCB() const { return FGeneralConfirmAutocreateCB; }
    QCheckBox* GUIMaximizedCB() const { return FGUIMaximizedCB; }
    QSpinBox* GUIGlobalFontsizeEdit() const { return FGUIGlobalFontsizeEdit; }
    TQxComboBox* UpdatesAutonomyCB() const { return FUpdatesAutonomyCB; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    // Reads the options into the controls.
    void ReadOptions();

    QTabWidget* FPageControl;
    QWidget* FGeneralSheet;
    QWidget* FGUISheet;
    QWidget* FUpdatesSheet;
    QCheckBox* FGeneralStartupConnectCB;
    QCheckBox* FGeneralConfirmAutocreateCB;
    QCheckBox* FGUIMaximizedCB;
    QLabel* FGUIGlobalFontsizeLabel;
    QSpinBox* FGUIGlobalFontsizeEdit;
    TQxComboBox* FUpdatesAutonomyCB;
    QPushButton* FOkButton;
    QPushButton* FCancelButton;
};

// The flow-rate wizard: proposes a nozzle flow rate from engine power and cylinder count,
// looked up in the flow-rate table "flowrate.xml" of the bin folder.
#pragma once

#include "UQxXML.h"

#include <QCoreApplication>
#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QSpinBox;

#define FLOWRATE_RESSTRING(AName, AText)                                                                     \
    inline QString AName()                                                                                   \
    {                                                                                                        \
        return QCoreApplication::translate("UFlowRateWizardDlg", AText);                                     \
    }

FLOWRATE_RESSTRING(SFlowRateWizardCaption, "Düsendurchfluss berechnen")
FLOWRATE_RESSTRING(SFlowRateCylinders, "Anzahl der Zylinder")
FLOWRATE_RESSTRING(SFlowRatePower, "Motorleistung in kW")
FLOWRATE_RESSTRING(SFlowRateOk, "Ok")
FLOWRATE_RESSTRING(SFlowRateCancel, "Abbrechen")
FLOWRATE_RESSTRING(SFlowRateNoRow,
                   "Die Durchflusstabelle enthält keinen Wert für eine Motorleistung von %d kW pro Zylinder. "
                   "Es wird kein Düsendurchfluss übernommen.")

class TFlowRateWizardDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TFlowRateWizardDlg(QWidget* AParent = nullptr);

    // Shows the wizard. Confirmed, AFlowRate is the flow rate of the table for the power
    // per cylinder (rounded, halves to even) and the result true. When no row of the
    // table reaches that power, the user is told so and the result is false. A table
    // that cannot be loaded raises its load error.
    bool Execute(int& AFlowRate);

    // The flow rate of the row with the smallest power not below APowerPerCylinder (the
    // first of equal rows); -1 when no row reaches it. Rows whose "power" or "flowrate" is
    // missing or not a whole number are skipped. The table is loaded on first use and
    // kept.
    int FlowRateFor(int APowerPerCylinder);

    QSpinBox* CylinderSpinEdit() const { return FCylinderSpinEdit; }
    QSpinBox* PowerSpinEdit() const { return FPowerSpinEdit; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    TQxSimpleXML& FlowRateXML() { return FFlowRateXML; }

private:
    // Each showing starts from 4 cylinders and 100 kW, with the focus on the cylinders.
    void FormShow();

    QSpinBox* FCylinderSpinEdit;
    QSpinBox* FPowerSpinEdit;
    QPushButton* FOkButton;
    QPushButton* FCancelButton;
    TQxSimpleXML FFlowRateXML;
};

// The wizard of the program, made on first use.
TFlowRateWizardDlg& FlowRateWizardDlg();
// Shut-down step: frees the wizard when it exists.
void FreeFlowRateWizardDlg();

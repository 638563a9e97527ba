/*
 * Asks for the cylinder count and the total power, divides the power by the cylinders, and looks
 * up a flow rate for that power per cylinder. The lookup uses rows read from flowrate.xml in the
 * program's bin folder. A single dialog is kept in a function-local static: FlowRateWizardDlg
 * builds it on first use and FreeFlowRateWizardDlg frees it. The table is loaded on the first
 * lookup and kept in the dialog.
 */
#include "UFlowRateWizardDlg.h"

#include "UCore.h"
#include "UDeviceConfigCtrls.h"
#include "UDeviceSpec.h"
#include "UQxFormat.h"
#include "UQxPrompter.h"
#include "UQxWheelGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {

// The whole number of a row's child element; -1 when the element is missing or its text
// is no whole number.
int64_t RowValue(const TQxXMLElem& ARow, QStringView AName)
{
    const TQxXMLElem* element = ARow.Items().ItemNamed(AName);
    int64_t value;
    // A negative number in the file is returned as it is. FlowRateFor rejects every value below 0,
    // so such a number is skipped like a missing one.
    if (!element || !TryStrToInt64(element->Value().trimmed(), value))
        return -1;
    return value;
}

std::unique_ptr<TFlowRateWizardDlg>& WizardInstance()
{
    static std::unique_ptr<TFlowRateWizardDlg> instance;
    return instance;
}

} // namespace

TFlowRateWizardDlg::TFlowRateWizardDlg(QWidget* AParent) : QDialog(AParent)
{
    setWindowTitle(SFlowRateWizardCaption());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* cylinderLabel = new QLabel(SFlowRateCylinders(), this);
    cylinderLabel->setMinimumWidth(240);
    layout->addWidget(cylinderLabel);
    FCylinderSpinEdit = new QSpinBox(this);
    FCylinderSpinEdit->setRange(1, 99);
    FCylinderSpinEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    cylinderLabel->setBuddy(FCylinderSpinEdit);
    layout->addWidget(FCylinderSpinEdit);
    auto* powerLabel = new QLabel(SFlowRatePower(), this);
    layout->addSpacing(4);
    layout->addWidget(powerLabel);
    FPowerSpinEdit = new QSpinBox(this);
    FPowerSpinEdit->setRange(1, 9999);
    FPowerSpinEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    powerLabel->setBuddy(FPowerSpinEdit);
    layout->addWidget(FPowerSpinEdit);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FOkButton = new QPushButton(SFlowRateOk(), this);
    FOkButton->setDefault(true);
    FCancelButton = new QPushButton(SFlowRateCancel(), this);
    buttons->addWidget(FOkButton);
    buttons->addWidget(FCancelButton);
    layout->addLayout(buttons);
    connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // A field takes the wheel only while it has the focus.
    QxTakeWheelOnlyWithFocus(this);
}

void TFlowRateWizardDlg::FormShow()
{
    // The fields start from 4 cylinders and 100 each time the dialog opens, not from the last
    // entry.
    FCylinderSpinEdit->setValue(4);
    FPowerSpinEdit->setValue(100);
    FCylinderSpinEdit->setFocus();
}

bool TFlowRateWizardDlg::Execute(int& AFlowRate)
{
    FormShow();
    if (QxPrompter().ExecDialog(*this) != QDialog::Accepted)
        return false;
    // The cylinder field's range starts at 1, so this never divides by zero. For example, 100 over
    // 4 cylinders gives 25.
    const int power =
        int(DeviceSpecMath::Round((long double)FPowerSpinEdit->value() / FCylinderSpinEdit->value()));
    const int flowRate = FlowRateFor(power);
    // A power above every row of the table finds no row; the user gets a warning, the call returns
    // false and AFlowRate is left untouched.
    if (flowRate < 0) {
        QxShowWarning(Format(SFlowRateNoRow(), power), this);
        return false;
    }
    AFlowRate = flowRate;
    return true;
}

int TFlowRateWizardDlg::FlowRateFor(int APowerPerCylinder)
{
    TQxXMLElem& root = FFlowRateXML.Root();
    bool hasRows = false;
    for (const TQxXMLElem* row : root.Items())
        if (row->IsElement()) {
            hasRows = true;
            break;
        }
    // The file is loaded when the root has no element rows. If it still has none afterwards, the
    // next call loads it again.
    if (!hasRows)
        FFlowRateXML.LoadFromFile(Core().AppPaths().bin.root + QStringLiteral("flowrate.xml"));
    int64_t best = std::numeric_limits<int64_t>::max();
    int result = -1;
    for (const TQxXMLElem* row : FFlowRateXML.Root().Items()) {
        if (!row->IsElement())
            continue;
        const int64_t power = RowValue(*row, u"power");
        const int64_t flowRate = RowValue(*row, u"flowrate");
        // Rows with a missing, non-numeric or negative value, or with a flow rate beyond int32,
        // are skipped, so the cast below fits.
        if (power < 0 || flowRate < 0 || flowRate > std::numeric_limits<int32_t>::max())
            continue;
        // The row with the smallest power not below the request wins, and the first such row wins
        // a tie. With rows for 20, 30 and 40, a request of 25 takes the flow rate of the row for
        // 30.
        if (power >= APowerPerCylinder && power < best) {
            best = power;
            result = int(flowRate);
        }
    }
    return result;
}

TFlowRateWizardDlg& FlowRateWizardDlg()
{
    std::unique_ptr<TFlowRateWizardDlg>& instance = WizardInstance();
    if (!instance)
        instance = std::make_unique<TFlowRateWizardDlg>();
    return *instance;
}

void FreeFlowRateWizardDlg()
{
    WizardInstance().reset();
}

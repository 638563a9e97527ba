/*
 * A modal dialog edits one list entry, a fill level and a resistance, and can read the resistance
 * from the device. The constructor adds its own scheduler job to the connection's job list, and
 * the destructor removes it again. The button queues a read task under that job, and the job's
 * success callback pops the finished task and writes the value into the resistance field. One
 * shared editor lives in EditorInstance. It is built on the first ConfigListEditor() call, can be
 * swapped with SetConfigListEditor, and is destroyed by FreeConfigListEditor.
 */
#include "UConfigListEditor.h"

#include "UIBCBase.h"
#include "UQxExceptions.h"
#include "UQxPrompter.h"
#include "UQxWheelGuard.h"
#include "USchedulerJob.h"
#include "UUSBConnection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Function-local static that owns the shared editor; empty until ConfigListEditor builds it or
// SetConfigListEditor fills it.
std::unique_ptr<TConfigListEditor>& EditorInstance()
{
    static std::unique_ptr<TConfigListEditor> instance;
    return instance;
}

constexpr int kMaxFillLevel = 50000;
constexpr int kMaxResistance = 1000;

// Sets AValue in AEdit, whose range reaches from 0 to AMax and as far as it takes to hold
// AValue: a value of the list or the device that lies beyond the range a user types in
// stays what it is until the user changes it.
void SetWithin(QSpinBox* AEdit, int AMax, int AValue)
{
    // For example, AMax 1000 with AValue 1500 gives the range 0..1500, and AValue -5 gives
    // -5..1000; the value is never clipped.
    AEdit->setRange(std::min(0, AValue), std::max(AMax, AValue));
    AEdit->setValue(AValue);
}

} // namespace

TConfigListEditor::TConfigListEditor(TUSBConnection& AConnection, QWidget* AParent)
    : QDialog(AParent), FConnection(&AConnection)
{
    setWindowTitle(SConfigListEditorCaption());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // The dialog keeps the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* fillLevelLabel = new QLabel(SConfigListFillLevel(), this);
    fillLevelLabel->setMinimumWidth(240);
    layout->addWidget(fillLevelLabel);
    FFillLevelEdit = new QSpinBox(this);
    FFillLevelEdit->setRange(0, kMaxFillLevel);
    // A typed value outside the range is corrected to the nearest bound instead of being refused.
    FFillLevelEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    fillLevelLabel->setBuddy(FFillLevelEdit);
    layout->addWidget(FFillLevelEdit);
    layout->addSpacing(4);
    auto* resistanceLabel = new QLabel(SConfigListResistance(), this);
    layout->addWidget(resistanceLabel);
    FResistanceEdit = new QSpinBox(this);
    FResistanceEdit->setRange(0, kMaxResistance);
    FResistanceEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    resistanceLabel->setBuddy(FResistanceEdit);
    layout->addWidget(FResistanceEdit);
    layout->addSpacing(6);
    FGetResistanceButton = new QPushButton(SConfigListGetResistance(), this);
    // With auto-default off, Enter triggers OK rather than a device read.
    FGetResistanceButton->setAutoDefault(false);
    layout->addWidget(FGetResistanceButton);
    layout->addSpacing(6);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bevel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    FOkButton = new QPushButton(SConfigListOk(), this);
    FOkButton->setDefault(true);
    FCancelButton = new QPushButton(SConfigListCancel(), this);
    buttons->addWidget(FOkButton);
    buttons->addWidget(FCancelButton);
    layout->addLayout(buttons);
    connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(FGetResistanceButton, &QPushButton::clicked, this,
            [this] { QxGuard([this] { GetResistanceButtonClick(); }); });
    // A field takes the wheel only while it has the focus.
    QxTakeWheelOnlyWithFocus(this);

    // The job of the resistance read: wait dialog on, task errors not ignored; a failure
    // is left to the connection's default reporting; after an automatic session start the
    // read runs again.
    FJob = std::make_unique<TSchedulerJob>(
        QString(), true, false, false, [this](QObject*) { ResistanceJobSuccess(); },
        [](TIBCAbortReason, bool&, bool) {}, [this](QObject*) { FGetResistanceButton->click(); });
    // The connection only refers to the job; the dialog owns it through FJob and removes it in the
    // destructor.
    AConnection.Jobs().Add(FJob.get());
}

TConfigListEditor::~TConfigListEditor()
{
    if (FConnection)
        FConnection->Jobs().Remove(FJob.get());
}

bool TConfigListEditor::Execute(bool AClear)
{
    if (AClear) {
        // Clearing also shrinks the ranges back to 0..max, dropping any room widened by earlier
        // values.
        SetWithin(FFillLevelEdit, kMaxFillLevel, 0);
        SetWithin(FResistanceEdit, kMaxResistance, 0);
    }
    FFillLevelEdit->setFocus();
    // True only when the dialog is closed with OK.
    return QxPrompter().ExecDialog(*this) == QDialog::Accepted;
}

int TConfigListEditor::FillLevel() const
{
    return FFillLevelEdit->value();
}

void TConfigListEditor::SetFillLevel(int AValue)
{
    SetWithin(FFillLevelEdit, kMaxFillLevel, AValue);
}

int TConfigListEditor::Resistance() const
{
    return FResistanceEdit->value();
}

void TConfigListEditor::SetResistance(int AValue)
{
    SetWithin(FResistanceEdit, kMaxResistance, AValue);
}

void TConfigListEditor::GetResistanceButtonClick()
{
    if (!FConnection)
        return;
    TIBCScheduler* scheduler = FConnection->Scheduler();
    // The read uses this dialog's job ID, so its success reaches ResistanceJobSuccess.
    scheduler->Initialize();
    scheduler->AddReadTask(uint16_t(ResistanceObjectID));
    scheduler->Start(FJob->ID());
}

void TConfigListEditor::ResistanceJobSuccess()
{
    if (!FConnection)
        return;
    // With no finished task there is nothing to read, and the field keeps its value.
    std::unique_ptr<TIBCTask> task = FConnection->Scheduler()->DoneTasks()->Pop();
    if (!task)
        return;
    // Two bytes, unsigned little-endian; an empty answer counts as 0.
    const QByteArray& value = task->Value();
    int resistance = 0;
    // For example, the bytes 0xE8 0x03 give 232 | 768 = 1000. A single byte counts alone, and
    // bytes after the second are ignored.
    if (value.size() >= 1)
        resistance = uint8_t(value[0]);
    if (value.size() >= 2)
        resistance |= uint8_t(value[1]) << 8;
    // A read value above 1000 widens the range instead of being clipped.
    SetWithin(FResistanceEdit, kMaxResistance, resistance);
}

TConfigListEditor& ConfigListEditor()
{
    std::unique_ptr<TConfigListEditor>& instance = EditorInstance();
    // The first call builds the editor on the global USB connection, and later calls return the
    // same one.
    if (!instance)
        instance = std::make_unique<TConfigListEditor>(USBConnection());
    return *instance;
}

std::unique_ptr<TConfigListEditor> SetConfigListEditor(std::unique_ptr<TConfigListEditor> AEditor)
{
    // The previous editor goes back to the caller, who then owns it. Passing an empty pointer
    // makes the next ConfigListEditor() build a new editor.
    std::unique_ptr<TConfigListEditor> previous = std::move(EditorInstance());
    EditorInstance() = std::move(AEditor);
    return previous;
}

void FreeConfigListEditor()
{
    // Destroying the editor also removes its job from the connection.
    EditorInstance().reset();
}

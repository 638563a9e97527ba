// The entry editor of the fill-level list: one pair of fill level (litres) and sensor
// resistance (ohms); it can read the sensor's present resistance from the connected
// device (device object 1100).
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;
class QSpinBox;
class TSchedulerJob;
class TUSBConnection;

#define CONFIGLIST_RESSTRING(AName, AText)                                                                   \
    inline QString AName()                                                                                   \
    {                                                                                                        \
        return QCoreApplication::translate("UConfigListFrame", AText);                                       \
    }

CONFIGLIST_RESSTRING(SConfigListFillLevel, "Füllstand in ℓ")
CONFIGLIST_RESSTRING(SConfigListResistance, "Widerstand in Ω")
CONFIGLIST_RESSTRING(SConfigListAdd, "Hinzufügen")
CONFIGLIST_RESSTRING(SConfigListDelete, "Löschen")
CONFIGLIST_RESSTRING(SConfigListEdit, "Bearbeiten")
CONFIGLIST_RESSTRING(SConfigListEditorCaption, "Eintragseditor")
CONFIGLIST_RESSTRING(SConfigListGetResistance, "Aktuellen Widerstand ermitteln")
CONFIGLIST_RESSTRING(SConfigListOk, "Ok")
CONFIGLIST_RESSTRING(SConfigListCancel, "Abbrechen")
CONFIGLIST_RESSTRING(SConfigListFull,
                     "Die Kennlinie enthält bereits die größtmögliche Anzahl von %d Einträgen.")

class TConfigListEditor : public QDialog
{
    Q_OBJECT
public:
    // The device object that answers the sensor's present resistance.
    static constexpr int ResistanceObjectID = 1100;

    // The editor registers its job with AConnection for its whole life.
    explicit TConfigListEditor(TUSBConnection& AConnection, QWidget* AParent = nullptr);
    ~TConfigListEditor() override;

    // With AClear both values start at 0. True when the user confirms.
    bool Execute(bool AClear);

    int FillLevel() const;
    void SetFillLevel(int AValue);
    int Resistance() const;
    void SetResistance(int AValue);

    QSpinBox* FillLevelEdit() const { return FFillLevelEdit; }
    QSpinBox* ResistanceEdit() const { return FResistanceEdit; }
    QPushButton* GetResistanceButton() const { return FGetResistanceButton; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    TSchedulerJob* Job() const { return FJob.get(); }

private:
    // Reads object 1100 in a run of the editor's job; no compatibility check is made.
    void GetResistanceButtonClick();
    void ResistanceJobSuccess();

    QPointer<TUSBConnection> FConnection;
    std::unique_ptr<TSchedulerJob> FJob;
    QSpinBox* FFillLevelEdit;
    QSpinBox* FResistanceEdit;
    QPushButton* FGetResistanceButton;
    QPushButton* FOkButton;
    QPushButton* FCancelButton;
};

// The editor of the program, made on first use with the program's USB connection; all
// list frames share it.
TConfigListEditor& ConfigListEditor();
// Installs AEditor as the program's editor and returns the one held before (tests).
std::unique_ptr<TConfigListEditor> SetConfigListEditor(std::unique_ptr<TConfigListEditor> AEditor);
// Shut-down step: frees the editor (before the USB connection).
void FreeConfigListEditor();

// Setting controls of the configuration page: the interface through which the device GUI
// fills, empties and collects every control, the configuration value combo box that edits
// an ordinary setting, and the small dialog in which the user types a free value.
//
// Values travel as decimal text of the raw device integer; the empty text stands for no
// value. The combo box converts between the raw device value V and the option value O of
// its entries with the setting's offset and factor, O = Round(V * factor) + offset and
// V = Round((O - offset) / factor), halves to the even neighbour, computed exactly on
// integers with the factor as a fraction (DeviceSpecMath). Device values are what a value
// of at most 8 bytes holds, signed or unsigned (-2^63 to 2^64 - 1). A value shown as it was
// loaded goes back as the device value that came.
#pragma once

#include "UDeviceSpec.h"
#include "UQxComboBox.h"

#include <QCoreApplication>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

#define CONFIGCTRLS_RESSTRING(AName, AText)                                                                  \
    inline QString AName()                                                                                   \
    {                                                                                                        \
        return QCoreApplication::translate("UDeviceConfigCtrls", AText);                                     \
    }

CONFIGCTRLS_RESSTRING(SConfigValueDlgCaption, "Wert einstellen")
CONFIGCTRLS_RESSTRING(SConfigValueDlgUnit, " in %s")
CONFIGCTRLS_RESSTRING(SConfigValueDlgRange, " (%.*f bis %.*f)")
CONFIGCTRLS_RESSTRING(SConfigOk, "Ok")
CONFIGCTRLS_RESSTRING(SConfigCancel, "Abbrechen")
CONFIGCTRLS_RESSTRING(SConfigValueOutOfRange, "Der Wert muss zwischen %s und %s liegen.")
CONFIGCTRLS_RESSTRING(SConfigValueNoNumber, "Bitte geben Sie eine Zahl ein.")
CONFIGCTRLS_RESSTRING(SConfigValueSignNotTaken,
                      "Das Zeichen \"%s\" wird hier nicht angenommen. Geben Sie den Wert ohne "
                      "Tausendertrennzeichen und mit \"%s\" als Dezimalzeichen ein.")
CONFIGCTRLS_RESSTRING(SConfigValueSignNotTakenWhole,
                      "Das Zeichen \"%s\" wird hier nicht angenommen. Geben Sie eine ganze Zahl ohne "
                      "Tausendertrennzeichen ein.")
CONFIGCTRLS_RESSTRING(SConfigValueOneDecimalPoint, "Der Wert darf nur ein Dezimalzeichen enthalten.")
CONFIGCTRLS_RESSTRING(SConfigValueNoDecimals, "Der Wert darf keine Nachkommastellen haben.")
CONFIGCTRLS_RESSTRING(SConfigValueOneDecimal, "Der Wert darf höchstens eine Nachkommastelle haben.")
CONFIGCTRLS_RESSTRING(SConfigValueDecimals, "Der Wert darf höchstens %d Nachkommastellen haben.")
CONFIGCTRLS_RESSTRING(SConfigValueStep, "Der Wert muss ein Vielfaches von %s sein.")
CONFIGCTRLS_RESSTRING(SConfigValueNoValue, "Für diese Einstellung kann kein Wert eingestellt werden.")
CONFIGCTRLS_RESSTRING(SConfigValueNoValueLimits,
                      "Für diese Einstellung kann kein Wert eingestellt werden: Die Grenzen %s bis %s liegen "
                      "außerhalb dessen, was das Gerät speichern kann (%s bis %s).")

// One setting control of the configuration page. A control may hold several items (device
// parameters), addressed by an index from 0 to IItemCount() - 1.
class IConfigCtrl
{
public:
    virtual ~IConfigCtrl() = default;

    // The implementing widget.
    virtual QWidget* IGetInstance() = 0;
    // The control holds a value that may be saved or written.
    virtual bool IIsValueAvailable() = 0;
    // The user or a load changed the value since the flag was last cleared.
    virtual bool IIsModified() = 0;
    virtual void ISetModified(bool AValue) = 0;
    // The setting's caption.
    virtual QString IGetDisplayLabel() = 0;
    // The current value as shown; empty when there is nothing to show.
    virtual QString IGetDisplayText() = 0;
    virtual int IItemCount() = 0;
    // Device parameter ID of an item.
    virtual int IGetID(int AIndex) = 0;
    // Raw device value of an item as decimal text.
    virtual QString IGetValue(int AIndex) = 0;
    // Shows the raw device value AValue in an item; false when the control cannot show it.
    virtual bool ISetValue(int AIndex, const QString& AValue) = 0;
    // Empties an item.
    virtual void IClearValue(int AIndex) = 0;
};

using TConfigCtrlGetValueEvent = std::function<void(QObject* ASender, QString& AValue)>;
using TConfigCtrlSetValueEvent = std::function<void(QObject* ASender, QString& AValue, bool& ADefaultSelect)>;

// Reads a decimal integer as the run time does ([blanks] [sign] digits, or hexadecimal
// after "$" or "0x"), into 64 bits. False for any other text and beyond the 64-bit range.
bool TryStrToInt64(const QString& AValue, int64_t& AResult);

// Device values and option values of the setting controls: wide enough for every device
// value of up to 8 bytes, signed or unsigned, and for its option value after factor and
// offset.
using TConfigValue = TExactValue;
// A device value as TryStrToInt64 reads it, from -2^63 to 2^64 - 1 (an 8-byte value
// either signed or unsigned). False for any other text and beyond that range.
bool TryStrToDeviceValue(const QString& AValue, TConfigValue& AResult);
// The decimal text of AValue.
QString ConfigValueToStr(TConfigValue AValue);

// The configuration value combo box: its entries are the setting's options, each with the
// option value (in the specification's fixed-point unit) as value text, and optionally a
// custom entry whose value is free and kept in the box itself.
class TDeviceConfigComboBox : public TQxComboBox, public IConfigCtrl
{
    Q_OBJECT
public:
    explicit TDeviceConfigComboBox(QWidget* AParent = nullptr);

    // Device parameter ID.
    int ValueID() const { return FValueID; }
    void SetValueID(int AValue) { FValueID = AValue; }
    // Width of the device value in bytes and whether it is signed: the custom value takes
    // what such a device value holds.
    int ValueSize() const { return FValueSize; }
    void SetValueSize(int AValue) { FValueSize = AValue; }
    bool ValueSigned() const { return FValueSigned; }
    void SetValueSigned(bool AValue) { FValueSigned = AValue; }
    // Offset in option-value units.
    TConfigValue ValueOffset() const { return FValueOffset; }
    void SetValueOffset(TConfigValue AValue);
    // Factor from raw device value to option value, as an exact fraction.
    const TExactFactor& ValueFactor() const { return FValueFactor; }
    void SetValueFactor(const TExactFactor& AValue);

    // The custom value in option-value units. A change is limited to the custom range when
    // the value is restricted, repaints the box, counts as a change of the shown value when
    // the custom entry is selected, and fires OnCVValueChanged.
    TConfigValue CVValue() const { return FCVValue; }
    void SetCVValue(TConfigValue AValue);
    // The custom value as a real number: CVValue / 10^CVPrecision; writing rounds
    // (halves to even) in extended precision.
    long double CVRealValue() const;
    void SetCVRealValue(long double AValue);
    // Index of the custom entry; -1: no custom entry.
    int CVItemIndex() const { return FCVItemIndex; }
    void SetCVItemIndex(int AValue) { FCVItemIndex = AValue; }
    // Decimal places of the custom value.
    int CVPrecision() const { return FCVPrecision; }
    void SetCVPrecision(int AValue);
    // 10^CVPrecision (a negative precision gives the reciprocal).
    long double CVRealDivider() const { return FCVRealDivider; }
    // Limits of the custom value in option-value units; both 0: no limits.
    TConfigValue CVMinValue() const { return FCVMinValue; }
    void SetCVMinValue(TConfigValue AValue) { FCVMinValue = AValue; }
    TConfigValue CVMaxValue() const { return FCVMaxValue; }
    void SetCVMaxValue(TConfigValue AValue) { FCVMaxValue = AValue; }
    // Unit shown behind the custom value.
    const QString& CVUnit() const { return FCVUnit; }
    void SetCVUnit(const QString& AValue);
    bool IsValueRestricted() const { return FCVMinValue != 0 || FCVMaxValue != 0; }
    // The option values whose device value the setting's size and sign hold, through factor
    // and offset, whatever the limits. False when there is none.
    bool DeviceRange(TConfigValue& AMin, TConfigValue& AMax) const;
    // The option values the custom value may take: those of DeviceRange, and within the
    // limits when it is restricted. False when there is none.
    bool CustomRange(TConfigValue& AMin, TConfigValue& AMax) const;

    // Setting the flag to true fires OnModified.
    bool Modified() const { return FModified; }
    void SetModified(bool AValue);

    // The text of the selection: empty without one; for the custom entry the custom value
    // with its decimal places and unit ("12,3 ml/min", the user's decimal separator);
    // otherwise the entry's text. The closed box shows this text.
    QString DisplayText() const;

    // For the custom entry the decimal text of the custom value, otherwise the value text.
    QString ValueByIndex(int AIndex) const override;
    // The entry whose value text equals AValue; any other integer inside the custom range
    // selects the custom entry and becomes its value; otherwise no selection. True when an
    // entry is selected.
    bool SetSelectedByValue(const QString& AValue) override;
    void SetItemIndex(int AValue) override;

    // IConfigCtrl
    QWidget* IGetInstance() override { return this; }
    bool IIsValueAvailable() override;
    bool IIsModified() override { return Modified(); }
    void ISetModified(bool AValue) override { SetModified(AValue); }
    QString IGetDisplayLabel() override;
    QString IGetDisplayText() override { return DisplayText(); }
    int IItemCount() override { return 1; }
    int IGetID(int) override { return FValueID; }
    QString IGetValue(int AIndex) override;
    bool ISetValue(int AIndex, const QString& AValue) override;
    void IClearValue(int AIndex) override;

    // Fired once for every change of the shown value (selection or custom value), by the
    // user or by a load, and whenever the modified flag is set to true.
    TNotifyEvent OnModified;
    TConfigCtrlGetValueEvent OnGetValue;
    TConfigCtrlSetValueEvent OnSetValue;
    TNotifyEvent OnCVValueChanged;
    // The box received the focus.
    TNotifyEvent OnEnter;

    void showPopup() override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;

private:
    struct TShownState
    {
        int Index;
        TConfigValue Value;
        bool operator==(const TShownState&) const = default;
    };
    // Runs the steps of one operation: OnModified fires at most once, at the end of the
    // outermost operation, and only when the shown value differs from the start (AStart,
    // or the state before the operation).
    void RunChange(const std::function<void()>& AFunc, const TShownState* AStart = nullptr);

    TShownState ShownState(int AIndex) const;
    void UserSelected();
    // Opens the custom value dialog when the custom entry is selected; a cancelled dialog
    // brings the previous selection back and ends with a silent abort.
    void EditCustomValue();

    // Forgets the device value that was loaded.
    void ForgetLoadedValue();

    int FValueID = 0;
    int FValueSize = 1;
    bool FValueSigned = false;
    TConfigValue FValueOffset = 0;
    TExactFactor FValueFactor;
    // The device value last loaded and the option value text it selected: while the box
    // shows that option value, it gives back the device value as it came.
    bool FLoaded = false;
    QString FLoadedValue;
    QString FLoadedOptionValue;
    TConfigValue FCVValue = 0;
    int FCVItemIndex = -1;
    int FCVPrecision = 0;
    long double FCVRealDivider = 1;
    // The selection the user's next change starts from.
    int FOldItemIndex = -1;
    TConfigValue FCVMinValue = 0;
    TConfigValue FCVMaxValue = 0;
    QString FCVUnit;
    bool FModified = false;
    int FChangeDepth = 0;
    TShownState FChangeStart{-1, 0};
};

// The custom value dialog: the setting's caption with unit and range, and a field that
// takes and shows the exact decimal text of the value, with the setting's decimal places
// and the user's decimal separator. A restricted value is cropped to its limits when the
// field is left. Ok refuses what the setting cannot take with a message that names the
// cause (a sign the field does not take, too many decimal places, no multiple of the step,
// no value possible at all, a number beyond the range), and the dialog stays open.
class TConfigValueDlg : public QDialog
{
    Q_OBJECT
public:
    // With a combo box as owner, the dialog takes precision, range, value and caption
    // from it.
    explicit TConfigValueDlg(QWidget* AOwner);

    // The typed value in option-value units (the value times 10^precision), cropped to the
    // limits of a restricted value. False when the field holds no value the setting can
    // take; the value shown at the start is always taken as it is.
    bool GetValue(TConfigValue& AValue) const;

    QLabel* CaptionLabel() const { return FCaptionLabel; }
    QLineEdit* ValueEdit() const { return FValueEdit; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }

public slots:
    void accept() override;

private:
    void PrepareFrom(const TDeviceConfigComboBox& ABox);
    // Why the field's text is not taken: the message that Ok shows. Empty when it is taken,
    // with its value in AValue as GetValue gives it.
    QString CheckValue(TConfigValue& AValue) const;
    // The text of an option value as the field shows it.
    QString ValueText(TConfigValue AValue) const;

    QLabel* FCaptionLabel;
    QLineEdit* FValueEdit;
    QPushButton* FOkButton;
    QPushButton* FCancelButton;
    int FPrecision = 0;
    QString FDecimalPoint;
    // The range of the value; without one any value is taken.
    bool FHasRange = false;
    TConfigValue FMin = 0;
    TConfigValue FMax = 0;
    // A restricted value is cropped to the range instead of refused.
    bool FCrop = false;
    // The limits of a restricted value and the option values the device value holds: where
    // they do not meet, no value is possible and the message names both.
    TConfigValue FLimitMin = 0;
    TConfigValue FLimitMax = 0;
    bool FHasDeviceRange = false;
    TConfigValue FDeviceMin = 0;
    TConfigValue FDeviceMax = 0;
    // The text shown at the start and the value it stands for.
    QString FStartText;
    TConfigValue FStartValue = 0;
};

#include "UDeviceConfigCtrls.h"

#include "UCore.h"
#include "UDeviceSpec.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxPrompter.h"
#include "UQxResStrings.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

bool TryStrToInt64(const QString& AValue, int64_t& AResult)
{
    // The magnitude, up to 2^63 (the magnitude of the smallest value).
    constexpr uint64_t limit = uint64_t(1) << 63;
    uint64_t value = 0;
    bool negative = false;
    bool hexadecimal = false;
    if (!ReadIntegerText(AValue, limit, value, negative, hexadecimal))
        return false;
    if (negative)
        AResult = value == limit ? std::numeric_limits<int64_t>::min() : -int64_t(value);
    else if (value == limit)
        return false;
    else
        AResult = int64_t(value);
    return true;
}

bool TryStrToDeviceValue(const QString& AValue, TConfigValue& AResult)
{
    constexpr unsigned __int128 limit = std::numeric_limits<uint64_t>::max();
    unsigned __int128 value = 0;
    bool negative = false;
    bool hexadecimal = false;
    if (!ReadIntegerText(AValue, limit, value, negative, hexadecimal))
        return false;
    if (negative && value > (unsigned __int128)1 << 63)
        return false;
    AResult = negative ? -TConfigValue(value) : TConfigValue(value);
    return true;
}

QString ConfigValueToStr(TConfigValue AValue)
{
    unsigned __int128 magnitude = AValue < 0 ? -(unsigned __int128)AValue : (unsigned __int128)AValue;
    char digits[48];
    int at = sizeof(digits);
    do {
        digits[--at] = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (AValue < 0)
        digits[--at] = '-';
    return QString::fromLatin1(digits + at, int(sizeof(digits)) - at);
}

namespace {

// The values a control computes with stay far inside the 128-bit range: an 8-byte device
// value times a factor up to 2^53, plus a 32-bit offset.
constexpr long double WideLimit = 85070591730234615865843651857942052864.0L; // 2^126

// An option value: decimal text as the run time reads it, up to the magnitude 2^126.
bool TryStrToOptionValue(const QString& AValue, TConfigValue& AResult)
{
    constexpr unsigned __int128 limit = (unsigned __int128)1 << 126;
    unsigned __int128 value = 0;
    bool negative = false;
    bool hexadecimal = false;
    if (!ReadIntegerText(AValue, limit, value, negative, hexadecimal))
        return false;
    AResult = negative ? -TConfigValue(value) : TConfigValue(value);
    return true;
}

// The nearest integer, halves to the even neighbour; NaN, infinity and values beyond
// 2^126 raise EInvalidOp.
TConfigValue RoundWide(long double AValue)
{
    if (!std::isfinite(AValue))
        throw EInvalidOp(SInvalidOp());
    const long double rounded = std::nearbyint(AValue);
    if (rounded >= WideLimit || rounded <= -WideLimit)
        throw EInvalidOp(SInvalidOp());
    return TConfigValue(rounded);
}

// ANumerator / ADenominator (not 0) rounded to the nearest integer, halves to the even
// neighbour, computed exactly.
TConfigValue DivideRounded(TConfigValue ANumerator, TConfigValue ADenominator)
{
    if (ADenominator < 0) {
        ANumerator = -ANumerator;
        ADenominator = -ADenominator;
    }
    TConfigValue quotient = ANumerator / ADenominator;
    TConfigValue remainder = ANumerator % ADenominator; // the sign of the numerator
    if (remainder < 0) {
        --quotient;
        remainder += ADenominator;
    }
    // Now ANumerator = quotient * ADenominator + remainder with 0 <= remainder < ADenominator.
    const TConfigValue twice = 2 * remainder;
    if (twice > ADenominator || (twice == ADenominator && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

// The factor as an integer when it is one that converts exactly (at most 2^53); 0 otherwise.
int64_t IntegerFactor(double AFactor)
{
    constexpr double limit = 9007199254740992.0; // 2^53
    if (!std::isfinite(AFactor) || AFactor != std::nearbyint(AFactor) || std::fabs(AFactor) > limit)
        return 0;
    return int64_t(AFactor);
}

// The decimal text of AValue / 10^APrecision with APrecision decimal places (0 to 18), in the
// user's number format.
QString FixedPointText(TConfigValue AValue, int APrecision)
{
    QString digits = ConfigValueToStr(AValue < 0 ? -AValue : AValue);
    if (APrecision > 0) {
        if (digits.size() <= APrecision)
            digits.prepend(QString(APrecision + 1 - digits.size(), QLatin1Char('0')));
        digits.insert(digits.size() - APrecision, QLocale().decimalPoint());
    }
    return AValue < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TDeviceConfigComboBox

TDeviceConfigComboBox::TDeviceConfigComboBox(QWidget* AParent) : TQxComboBox(AParent)
{
    connect(this, &QComboBox::activated, this, [this] { QxGuard([this] { UserSelected(); }); });
}

void TDeviceConfigComboBox::SetCVValue(TConfigValue AValue)
{
    if (AValue == FCVValue)
        return;
    RunChange([&] {
        TConfigValue value = AValue;
        if (IsValueRestricted())
            value = std::clamp<TConfigValue>(value, FCVMinValue, FCVMaxValue);
        const bool changed = value != FCVValue;
        FCVValue = value;
        update();
        if (changed && OnCVValueChanged)
            OnCVValueChanged(this);
    });
}

long double TDeviceConfigComboBox::CVRealValue() const
{
    return (long double)FCVValue / FCVRealDivider;
}

void TDeviceConfigComboBox::SetCVRealValue(long double AValue)
{
    SetCVValue(RoundWide(FCVRealDivider * AValue));
}

void TDeviceConfigComboBox::SetCVPrecision(int AValue)
{
    if (AValue == FCVPrecision)
        return;
    FCVPrecision = AValue;
    FCVRealDivider = DeviceSpecMath::Power10(AValue);
    update();
}

void TDeviceConfigComboBox::SetCVUnit(const QString& AValue)
{
    FCVUnit = AValue;
    update();
}

void TDeviceConfigComboBox::SetModified(bool AValue)
{
    FModified = AValue;
    if (AValue && OnModified)
        OnModified(this);
}

QString TDeviceConfigComboBox::DisplayText() const
{
    const int index = ItemIndex();
    if (index < 0)
        return QString();
    if (index == FCVItemIndex) {
        // Digit for digit from the integer, so that a value beyond 2^63 shows exactly.
        if (FCVPrecision >= 0 && FCVPrecision <= 18)
            return FixedPointText(FCVValue, FCVPrecision) + QLatin1Char(' ') + FCVUnit;
        return Format(QStringLiteral("%.*f %s"), std::max(FCVPrecision, 0), CVRealValue(), FCVUnit);
    }
    return itemText(index);
}

QString TDeviceConfigComboBox::ValueByIndex(int AIndex) const
{
    if (AIndex >= 0 && AIndex == FCVItemIndex)
        return ConfigValueToStr(FCVValue);
    return TQxComboBox::ValueByIndex(AIndex);
}

bool TDeviceConfigComboBox::SetSelectedByValue(const QString& AValue)
{
    int index = -1;
    RunChange([&] {
        for (int i = 0; i < Values().size(); ++i)
            if (Values().at(i).compare(AValue, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        // The custom entry's value text is empty and is never found this way.
        if (index == FCVItemIndex)
            index = -1;
        if (index < 0) {
            TConfigValue value;
            if (TryStrToOptionValue(AValue, value) &&
                (!IsValueRestricted() || (value >= FCVMinValue && value <= FCVMaxValue))) {
                SetCVValue(value);
                index = FCVItemIndex;
            }
        }
        if (index >= count())
            index = -1;
        SetItemIndex(index);
    });
    return index >= 0;
}

void TDeviceConfigComboBox::SetItemIndex(int AValue)
{
    RunChange([&] {
        TQxComboBox::SetItemIndex(AValue);
        // The user's next change starts from what the box shows now.
        FOldItemIndex = ItemIndex();
    });
}

bool TDeviceConfigComboBox::IIsValueAvailable()
{
    return Enabled() && ItemIndex() >= 0 && FValueID > 0;
}

QString TDeviceConfigComboBox::IGetDisplayLabel()
{
    return EditLabel() ? EditLabel()->text() : QString();
}

QString TDeviceConfigComboBox::IGetValue(int)
{
    QString result = ValueBySelected();
    TConfigValue value;
    if (TryStrToOptionValue(result, value)) {
        const TConfigValue difference = value - FValueOffset;
        if (const int64_t factor = IntegerFactor(FValueFactor))
            result = ConfigValueToStr(DivideRounded(difference, factor));
        else
            result = ConfigValueToStr(RoundWide((long double)difference / (long double)FValueFactor));
    }
    if (OnGetValue)
        OnGetValue(this, result);
    return result;
}

bool TDeviceConfigComboBox::ISetValue(int, const QString& AValue)
{
    QString text = AValue;
    TConfigValue value;
    if (TryStrToDeviceValue(text, value)) {
        if (const int64_t factor = IntegerFactor(FValueFactor))
            value *= factor;
        else
            value = RoundWide((long double)value * (long double)FValueFactor);
        text = ConfigValueToStr(value + FValueOffset);
    } else if (TryStrToOptionValue(text, value)) {
        // An integer that no device value of up to 8 bytes can be matches no entry.
        SetItemIndex(-1);
        return false;
    }
    bool defaultSelect = true;
    if (OnSetValue)
        OnSetValue(this, text, defaultSelect);
    if (defaultSelect)
        return SetSelectedByValue(text);
    return true;
}

void TDeviceConfigComboBox::IClearValue(int)
{
    SetItemIndex(-1);
}

void TDeviceConfigComboBox::showPopup()
{
    // A box whose only entry is the custom entry has no list to choose from: trying to
    // open it edits the custom value instead.
    if (count() == 1 && FCVItemIndex == 0) {
        QxGuard([this] {
            const TShownState start = ShownState(FOldItemIndex);
            RunChange(
                [this] {
                    setCurrentIndex(0);
                    EditCustomValue();
                    FOldItemIndex = ItemIndex();
                },
                &start);
        });
        return;
    }
    TQxComboBox::showPopup();
}

QSize TDeviceConfigComboBox::minimumSizeHint() const
{
    // Long entry texts do not widen the page: the box needs room for about twelve
    // characters, and takes the width it is given. Measured without the entries, so that
    // a page of many boxes is laid out quickly.
    const QFontMetrics metrics = fontMetrics();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize text(metrics.averageCharWidth() * 12, std::max(metrics.height(), 14) + 2);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
}

void TDeviceConfigComboBox::paintEvent(QPaintEvent*)
{
    // The closed box shows the display text (the custom value with its unit), the open
    // list the entries' own texts.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = ItemIndex() >= 0 ? DisplayText() : QString();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TDeviceConfigComboBox::focusInEvent(QFocusEvent* AEvent)
{
    TQxComboBox::focusInEvent(AEvent);
    if (OnEnter)
        QxGuard([this] { OnEnter(this); });
}

TDeviceConfigComboBox::TShownState TDeviceConfigComboBox::ShownState(int AIndex) const
{
    return {AIndex, AIndex >= 0 && AIndex == FCVItemIndex ? FCVValue : 0};
}

void TDeviceConfigComboBox::RunChange(const std::function<void()>& AFunc, const TShownState* AStart)
{
    if (FChangeDepth == 0)
        FChangeStart = AStart ? *AStart : ShownState(ItemIndex());
    ++FChangeDepth;
    try {
        AFunc();
    } catch (...) {
        if (--FChangeDepth == 0 && ShownState(ItemIndex()) != FChangeStart) {
            FModified = true;
            QxGuard([this] {
                if (OnModified)
                    OnModified(this);
            });
        }
        throw;
    }
    if (--FChangeDepth == 0 && ShownState(ItemIndex()) != FChangeStart)
        SetModified(true);
}

void TDeviceConfigComboBox::UserSelected()
{
    // The box already shows the user's choice; the change started from FOldItemIndex.
    const TShownState start = ShownState(FOldItemIndex);
    RunChange(
        [this] {
            EditCustomValue();
            FOldItemIndex = ItemIndex();
        },
        &start);
}

void TDeviceConfigComboBox::EditCustomValue()
{
    if (FCVItemIndex < 0 || ItemIndex() != FCVItemIndex)
        return;
    TConfigValueDlg dialog(this);
    if (QxPrompter().ExecDialog(dialog) == QDialog::Accepted) {
        // A value confirmed as it was shown stays exactly what it was, also where the
        // number field cannot hold all of its digits.
        if (dialog.IsValueChanged())
            SetCVRealValue(dialog.GetValue());
        return;
    }
    SetItemIndex(FOldItemIndex);
    Abort();
}

// ---------------------------------------------------------------------------------------
// TConfigValueDlg

namespace {

// The dialog's number field: a number beyond the limits may be typed in full and is cropped
// to the nearer limit when the field is left or its value is taken, so "99" with the limits
// 0,1 and 60,0 ends as 60,0 instead of losing its second digit.
class TCroppingSpinBox : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QValidator::State validate(QString& AInput, int& APos) const override
    {
        const QValidator::State state = QDoubleSpinBox::validate(AInput, APos);
        if (state != QValidator::Invalid)
            return state;
        // A sign starts a number too, also where the limits allow no negative one.
        const QString text = AInput.trimmed();
        if (text == locale().negativeSign() || text == locale().positiveSign())
            return QValidator::Intermediate;
        double value = 0;
        return ReadNumber(AInput, value) ? QValidator::Intermediate : QValidator::Invalid;
    }

    void fixup(QString& AInput) const override
    {
        double value = 0;
        if (ReadNumber(AInput, value))
            AInput = textFromValue(std::clamp(value, minimum(), maximum()));
        else
            QDoubleSpinBox::fixup(AInput);
    }

private:
    // A number in the field's locale with at most the field's decimal places.
    bool ReadNumber(const QString& AInput, double& AValue) const
    {
        QString text = AInput.trimmed();
        if (text.isEmpty())
            return false;
        const QString point = locale().decimalPoint();
        const qsizetype at = text.indexOf(point);
        if (at >= 0 && text.size() - at - point.size() > decimals())
            return false;
        bool ok = false;
        AValue = locale().toDouble(text, &ok);
        return ok && std::isfinite(AValue);
    }
};

} // namespace

TConfigValueDlg::TConfigValueDlg(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(SConfigValueDlgCaption());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FCaptionLabel = new QLabel(this);
    FCaptionLabel->setTextFormat(Qt::PlainText);
    FCaptionLabel->setWordWrap(true);
    FCaptionLabel->setMinimumWidth(280);
    layout->addWidget(FCaptionLabel);
    FValueEdit = new TCroppingSpinBox(this);
    FValueEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    FValueEdit->setKeyboardTracking(false);
    layout->addWidget(FValueEdit);
    auto* buttons = new QHBoxLayout;
    FOkButton = new QPushButton(SConfigOk(), this);
    FOkButton->setDefault(true);
    FCancelButton = new QPushButton(SConfigCancel(), this);
    buttons->addWidget(FOkButton);
    buttons->addStretch();
    buttons->addWidget(FCancelButton);
    layout->addLayout(buttons);
    connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    if (auto* box = qobject_cast<TDeviceConfigComboBox*>(AOwner))
        PrepareFrom(*box);
    FValueEdit->setFocus();
}

long double TConfigValueDlg::GetValue() const
{
    // A text still being typed counts as it is, cropped to the limits.
    FValueEdit->interpretText();
    return FValueEdit->value();
}

bool TConfigValueDlg::IsValueChanged() const
{
    return double(GetValue()) != FShownValue;
}

void TConfigValueDlg::PrepareFrom(const TDeviceConfigComboBox& ABox)
{
    const int precision = std::max(ABox.CVPrecision(), 0);
    const double minimum = double((long double)ABox.CVMinValue() / ABox.CVRealDivider());
    const double maximum = double((long double)ABox.CVMaxValue() / ABox.CVRealDivider());
    FValueEdit->setDecimals(precision);
    if (ABox.IsValueRestricted()) {
        FValueEdit->setRange(minimum, maximum);
    } else {
        // Without limits any value of the device's range may be typed, and the value the
        // box holds is shown as it is.
        const double value = double(ABox.CVRealValue());
        FValueEdit->setRange(std::min(-1e12, value), std::max(1e12, value));
    }
    FValueEdit->setValue(double(ABox.CVRealValue()));
    // A value beyond the limits shows cropped: confirmed, it is a change.
    FShownValue = double(ABox.CVRealValue());
    QString caption = ABox.EditLabel() ? ABox.EditLabel()->text() : QString();
    if (!ABox.CVUnit().isEmpty())
        caption += Format(SConfigValueDlgUnit(), ABox.CVUnit());
    if (ABox.IsValueRestricted())
        caption += Format(SConfigValueDlgRange(), precision, minimum, precision, maximum);
    caption += QLatin1Char(':');
    FCaptionLabel->setText(caption);
}

#include "UDeviceConfigCtrls.h"

#include "UCore.h"
#include "UDeviceSpec.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxPrompter.h"
#include "UQxResStrings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QValidator>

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
    return DeviceSpecMath::FixedPointText(AValue, 0);
}

namespace {

// The values a control computes with stay far inside the 128-bit range.
constexpr long double WideLimit = 85070591730234615865843651857942052864.0L; // 2^126

// An option value: decimal text as the run time reads it, below the magnitude 2^126.
bool TryStrToOptionValue(const QString& AValue, TConfigValue& AResult)
{
    constexpr unsigned __int128 limit = ((unsigned __int128)1 << 126) - 1;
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

// The user's decimal separator.
QString DecimalPoint()
{
    return QLocale().decimalPoint();
}

} // namespace

// ---------------------------------------------------------------------------------------
// TDeviceConfigComboBox

TDeviceConfigComboBox::TDeviceConfigComboBox(QWidget* AParent) : TQxComboBox(AParent)
{
    connect(this, &QComboBox::activated, this, [this] { QxGuard([this] { UserSelected(); }); });
}

void TDeviceConfigComboBox::SetValueOffset(TConfigValue AValue)
{
    if (AValue != FValueOffset)
        ForgetLoadedValue();
    FValueOffset = AValue;
}

void TDeviceConfigComboBox::SetValueFactor(const TExactFactor& AValue)
{
    if (AValue != FValueFactor)
        ForgetLoadedValue();
    FValueFactor = AValue;
}

void TDeviceConfigComboBox::ForgetLoadedValue()
{
    FLoaded = false;
    FLoadedValue.clear();
    FLoadedOptionValue.clear();
}

bool TDeviceConfigComboBox::DeviceRange(TConfigValue& AMin, TConfigValue& AMax) const
{
    TConfigValue deviceMin;
    TConfigValue deviceMax;
    DeviceSpecMath::DeviceValueRange(FValueSize, FValueSigned, deviceMin, deviceMax);
    const auto holds = [&](TConfigValue AOption) {
        TConfigValue device;
        return DeviceSpecMath::TryToDeviceValue(AOption, FValueFactor, FValueOffset, device) &&
               device >= deviceMin && device <= deviceMax;
    };
    // The option values of the ends of the device range (beyond the computable range: its
    // end), in order; a negative factor turns them round.
    const auto optionOf = [&](TConfigValue ADevice, bool AUpper) {
        TConfigValue option;
        if (DeviceSpecMath::TryToOptionValue(ADevice, FValueFactor, FValueOffset, option))
            return option;
        return (AUpper != (FValueFactor.Numerator < 0)) ? DeviceSpecMath::ExactLimit - 1
                                                        : 1 - DeviceSpecMath::ExactLimit;
    };
    TConfigValue low = optionOf(deviceMin, false);
    TConfigValue high = optionOf(deviceMax, true);
    if (low > high)
        std::swap(low, high);
    // An end whose rounding leads just beyond the device range moves inwards: a factor
    // below 1 takes one step at most, as each step moves the device value by 1 / factor.
    while (low <= high && !holds(low))
        ++low;
    while (high >= low && !holds(high))
        --high;
    AMin = low;
    AMax = high;
    return low <= high;
}

bool TDeviceConfigComboBox::CustomRange(TConfigValue& AMin, TConfigValue& AMax) const
{
    TConfigValue low;
    TConfigValue high;
    DeviceRange(low, high);
    if (IsValueRestricted()) {
        low = std::max<TConfigValue>(low, FCVMinValue);
        high = std::min<TConfigValue>(high, FCVMaxValue);
    }
    AMin = low;
    AMax = high;
    return low <= high;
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
        // Digit for digit from the integer, so that every value shows exactly.
        return DeviceSpecMath::FixedPointText(FCVValue, FCVPrecision, DecimalPoint()) + QLatin1Char(' ') +
               FCVUnit;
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
    if (FLoaded && !result.isEmpty() && result == FLoadedOptionValue) {
        // Shown as it was loaded: the device value goes back as it came, also where the
        // factor rounds it.
        result = FLoadedValue;
    } else if (TryStrToOptionValue(result, value)) {
        TConfigValue device;
        if (!DeviceSpecMath::TryToDeviceValue(value, FValueFactor, FValueOffset, device))
            throw ERangeError(SRangeError());
        result = ConfigValueToStr(device);
    }
    if (OnGetValue)
        OnGetValue(this, result);
    return result;
}

bool TDeviceConfigComboBox::ISetValue(int, const QString& AValue)
{
    ForgetLoadedValue();
    QString text = AValue;
    TConfigValue value;
    QString device;
    if (TryStrToDeviceValue(text, value)) {
        TConfigValue option;
        if (!DeviceSpecMath::TryToOptionValue(value, FValueFactor, FValueOffset, option)) {
            SetItemIndex(-1);
            return false;
        }
        device = ConfigValueToStr(value);
        text = ConfigValueToStr(option);
    } else if (TryStrToOptionValue(text, value)) {
        // An integer that no device value of up to 8 bytes can be matches no entry.
        SetItemIndex(-1);
        return false;
    }
    const QString option = text;
    bool defaultSelect = true;
    if (OnSetValue)
        OnSetValue(this, text, defaultSelect);
    if (!defaultSelect)
        return true;
    const bool selected = SetSelectedByValue(text);
    // The device value stands for what the box shows only where no handler changed it.
    if (selected && !device.isEmpty() && text == option) {
        FLoaded = true;
        FLoadedValue = device;
        FLoadedOptionValue = ValueBySelected();
    }
    return selected;
}

void TDeviceConfigComboBox::IClearValue(int)
{
    ForgetLoadedValue();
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
        TConfigValue value;
        if (dialog.GetValue(value))
            SetCVValue(value);
        return;
    }
    SetItemIndex(FOldItemIndex);
    Abort();
}

// ---------------------------------------------------------------------------------------
// TConfigValueDlg

namespace {

// The dialog's field: a decimal number with the given decimal places, typed whole even where
// it lies beyond the range ("99" on the way to "9,9"); with cropping, leaving the field moves
// such a number to the nearer end of the range. A number the setting cannot take stays in
// the field as typed, to be refused on Ok with its cause.
class TConfigValueValidator : public QValidator
{
public:
    TConfigValueValidator(QObject* AParent, int APrecision, const QString& ADecimalPoint)
        : QValidator(AParent), FPrecision(APrecision), FDecimalPoint(ADecimalPoint)
    {
    }

    void SetRange(TConfigValue AMin, TConfigValue AMax, bool ACrop)
    {
        FHasRange = true;
        FMin = AMin;
        FMax = AMax;
        FCrop = ACrop;
    }

    State validate(QString& AInput, int&) const override
    {
        TConfigValue value;
        if (DeviceSpecMath::TryFixedPointValue(AInput, FPrecision, FDecimalPoint, value))
            return !FHasRange || (value >= FMin && value <= FMax) ? Acceptable : Intermediate;
        return IsBeginning(AInput) || IsNumberToRefuse(AInput) ? Intermediate : Invalid;
    }

    void fixup(QString& AInput) const override
    {
        TConfigValue value;
        if (FCrop && FHasRange && FMin <= FMax &&
            DeviceSpecMath::TryFixedPointValue(AInput, FPrecision, FDecimalPoint, value))
            AInput = DeviceSpecMath::FixedPointText(std::clamp(value, FMin, FMax), FPrecision, FDecimalPoint);
    }

private:
    // The start of a number: nothing yet, a sign, a decimal separator.
    bool IsBeginning(const QString& AInput) const
    {
        QString text = AInput.trimmed();
        if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
            text.remove(0, 1);
        return text.isEmpty() || (FPrecision > 0 && text == FDecimalPoint);
    }

    // A number of digits, points and commas that the setting cannot take: with a thousands
    // separator, the other decimal sign, a second decimal sign or one where the setting has
    // no decimal places, with more decimal places than it has, or (with a negative
    // precision) on the way to a multiple of 10^-precision ("1", "12" of "1230"). It stays
    // in the field as typed and is refused on Ok; were the keystroke dropped, "12.5" would
    // become 125 and "1,25" would become 1,2.
    bool IsNumberToRefuse(const QString& AInput) const
    {
        QString text = AInput.trimmed();
        if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
            text.remove(0, 1);
        const QLocale locale;
        const QString group = locale.groupSeparator();
        bool digit = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QStringView rest = QStringView(text).mid(i);
            if (text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
                digit = true;
            } else if (!FDecimalPoint.isEmpty() && rest.startsWith(FDecimalPoint)) {
                i += FDecimalPoint.size() - 1;
            } else if (text[i] != QLatin1Char('.') && text[i] != QLatin1Char(',') &&
                       (group.isEmpty() || group.at(0).isSpace() || !rest.startsWith(group))) {
                return false;
            }
        }
        return digit;
    }

    int FPrecision;
    QString FDecimalPoint;
    bool FHasRange = false;
    TConfigValue FMin = 0;
    TConfigValue FMax = 0;
    bool FCrop = false;
};

// Why AText is no number with APrecision decimal places after ADecimalPoint: the message
// that names the cause. A number beyond a range is not looked at here.
QString FormFault(const QString& AText, int APrecision, const QString& ADecimalPoint)
{
    const QString text = AText.trimmed();
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    bool digit = false;
    bool nonZero = false;
    int decimalPoints = 0;
    int decimals = 0;
    int zeros = 0; // trailing zeros
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digit = true;
            nonZero = nonZero || c != QLatin1Char('0');
            zeros = c == QLatin1Char('0') ? zeros + 1 : 0;
            if (decimalPoints > 0)
                ++decimals;
        } else if (!ADecimalPoint.isEmpty() && QStringView(text).mid(i).startsWith(ADecimalPoint)) {
            ++decimalPoints;
            i += ADecimalPoint.size() - 1;
        } else {
            // The whole character, also beyond the 16-bit range.
            const qsizetype length =
                c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
            const QString sign = text.mid(i, length);
            return APrecision > 0 ? Format(SConfigValueSignNotTaken(), sign, ADecimalPoint)
                                  : Format(SConfigValueSignNotTakenWhole(), sign);
        }
    }
    if (!digit)
        return SConfigValueNoNumber();
    if (decimalPoints > 0 && APrecision <= 0)
        return SConfigValueNoDecimals();
    if (decimalPoints > 1)
        return SConfigValueOneDecimalPoint();
    if (APrecision > 0 && decimals > APrecision)
        return APrecision == 1 ? SConfigValueOneDecimal() : Format(SConfigValueDecimals(), APrecision);
    if (APrecision < 0 && nonZero && zeros < -APrecision)
        return Format(SConfigValueStep(), DeviceSpecMath::FixedPointText(1, APrecision));
    return SConfigValueNoNumber();
}

} // namespace

TConfigValueDlg::TConfigValueDlg(QWidget* AOwner) : QDialog(AOwner), FDecimalPoint(DecimalPoint())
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
    FValueEdit = new QLineEdit(this);
    FValueEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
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
    else
        FValueEdit->setValidator(new TConfigValueValidator(FValueEdit, FPrecision, FDecimalPoint));
    FValueEdit->selectAll();
    FValueEdit->setFocus();
}

QString TConfigValueDlg::ValueText(TConfigValue AValue) const
{
    return DeviceSpecMath::FixedPointText(AValue, FPrecision, FDecimalPoint);
}

bool TConfigValueDlg::GetValue(TConfigValue& AValue) const
{
    return CheckValue(AValue).isEmpty();
}

QString TConfigValueDlg::CheckValue(TConfigValue& AValue) const
{
    const QString text = FValueEdit->text().trimmed();
    if (!FStartText.isEmpty() && text == FStartText) {
        AValue = FStartValue;
        return QString();
    }
    if (FHasRange && FMin > FMax) {
        // Nothing typed can be taken.
        if (FCrop && FHasDeviceRange)
            return Format(SConfigValueNoValueLimits(), ValueText(FLimitMin), ValueText(FLimitMax),
                          ValueText(FDeviceMin), ValueText(FDeviceMax));
        return SConfigValueNoValue();
    }
    TConfigValue value;
    if (!DeviceSpecMath::TryFixedPointValue(text, FPrecision, FDecimalPoint, value))
        return FormFault(text, FPrecision, FDecimalPoint);
    if (FHasRange) {
        if (FCrop)
            value = std::clamp(value, FMin, FMax);
        if (value < FMin || value > FMax)
            return Format(SConfigValueOutOfRange(), ValueText(FMin), ValueText(FMax));
    }
    AValue = value;
    return QString();
}

void TConfigValueDlg::accept()
{
    TConfigValue value;
    const QString fault = CheckValue(value);
    if (!fault.isEmpty()) {
        QxPrompter().MessageBox(this, TQxMsgDlgType::mtError, QString(), fault, QMessageBox::Ok,
                                QMessageBox::Ok);
        FValueEdit->setFocus();
        FValueEdit->selectAll();
        return;
    }
    // What is taken is what the field shows.
    const QString text = FValueEdit->text().trimmed();
    if (text != FStartText || value != FStartValue)
        FValueEdit->setText(ValueText(value));
    QDialog::accept();
}

void TConfigValueDlg::PrepareFrom(const TDeviceConfigComboBox& ABox)
{
    FPrecision = ABox.CVPrecision();
    FCrop = ABox.IsValueRestricted();
    // An empty range (limits beyond what the device value holds) takes no value.
    ABox.CustomRange(FMin, FMax);
    FHasRange = true;
    FLimitMin = ABox.CVMinValue();
    FLimitMax = ABox.CVMaxValue();
    FHasDeviceRange = ABox.DeviceRange(FDeviceMin, FDeviceMax);
    auto* validator = new TConfigValueValidator(FValueEdit, FPrecision, FDecimalPoint);
    validator->SetRange(FMin, FMax, FCrop);
    FValueEdit->setValidator(validator);
    // A restricted value beyond its limits shows cropped: confirmed, it is a change.
    FStartValue = ABox.CVValue();
    if (FCrop && FMin <= FMax)
        FStartValue = std::clamp(FStartValue, FMin, FMax);
    FStartText = ValueText(FStartValue);
    FValueEdit->setText(FStartText);
    QString caption = ABox.EditLabel() ? ABox.EditLabel()->text() : QString();
    if (!ABox.CVUnit().isEmpty())
        caption += Format(SConfigValueDlgUnit(), ABox.CVUnit());
    if (ABox.IsValueRestricted()) {
        // The limits digit for digit, in the places of the caption's number formats: the
        // range the value takes, or where the device value reaches none of the limits, the
        // limits themselves.
        QString range = SConfigValueDlgRange();
        range.replace(QStringLiteral("%.*f"), QStringLiteral("%s"));
        const bool any = FMin <= FMax;
        caption += Format(range, ValueText(any ? FMin : FLimitMin), ValueText(any ? FMax : FLimitMax));
    }
    caption += QLatin1Char(':');
    FCaptionLabel->setText(caption);
}

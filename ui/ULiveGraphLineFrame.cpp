/*
 * Builds the option panel of one graph line, applies the stored range and colour to the line at
 * once, and stores later changes under the keys from RangeKey and ColorKey. AddRange fills the
 * range box and its parallel value list from the element's range texts. RangeComboBoxSelect reads
 * the selected value back as a number and moves the line out of the graph's collection or back
 * into it. While the line is out, FOwnedLine owns it and FLineCollection remembers where it goes
 * back.
 */
#include "ULiveGraphLineFrame.h"

#include "JvSimScope.h"
#include "UColorBox.h"
#include "UCore.h"
#include "UDeviceSpecLive.h"
#include "UQxComboBox.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "USpecGUIOptions.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <climits>

namespace {

QString SLineCaption()
{
    return QCoreApplication::translate("ULiveGraphLineFrame", " Linie: %s ");
}

QString SRangeCaption()
{
    return QCoreApplication::translate("ULiveGraphLineFrame", "Anzeigebereich");
}

QString SColorCaption()
{
    return QCoreApplication::translate("ULiveGraphLineFrame", "Farbe");
}

QString SHidden()
{
    return QCoreApplication::translate("ULiveGraphLineFrame", "Nicht anzeigen");
}

// The first %s is the value formatted by the element's data and the second is the element's unit
// (see AddRange).
QString SRangeEntry()
{
    return QCoreApplication::translate("ULiveGraphLineFrame", "Bis %s %s");
}

} // namespace

QSpacerItem* BoundLabelSpace(TQxComboBox* ABox)
{
    const QSize caption = ABox->EditLabel()->sizeHint();
    // The Minimum width policy lets the layout widen the spacer but never shrink it below the
    // caption's width. The height adds the box's label spacing to the caption's height.
    return new QSpacerItem(caption.width(), caption.height() + ABox->LabelSpacing(), QSizePolicy::Minimum,
                           QSizePolicy::Fixed);
}

TLiveGraphLineFrame::TLiveGraphLineFrame(QWidget* AOwner, TDeviceSpecLiveElement* AElement,
                                         TJvScopeLine* ALine)
    : QWidget(AOwner), FElement(AElement), FLine(ALine), FLineCollection(ALine->Collection())
{
    resize(185, 122);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    FLineGroupBox = new QGroupBox(this);
    outer->addWidget(FLineGroupBox);
    auto* layout = new QVBoxLayout(FLineGroupBox);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    // The boxes as wide as their longest entries: the options column is sized from them.
    FRangeComboBox = new TQxComboBox(FLineGroupBox);
    FRangeComboBox->EditLabel()->SetCaption(SRangeCaption());
    layout->addItem(BoundLabelSpace(FRangeComboBox));
    layout->addWidget(FRangeComboBox);
    FRangeComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FColorLabel = new QLabel(SColorCaption(), FLineGroupBox);
    layout->addSpacing(4);
    layout->addWidget(FColorLabel);
    FColorBox = new TColorBox(FLineGroupBox);
    FColorBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(FColorBox);

    // Caption, then the range entries with the default marked by "*".
    FLineGroupBox->setTitle(Format(SLineCaption(), FElement->SpecLabel()));
    // INT_MAX means that no entry carries the "*" mark; the clamp before SetItemIndex turns it
    // into the last entry.
    int defaultIndex = INT_MAX;
    const QStringList& ranges = FElement->SpecRanges();
    // Without range texts the box gets a hidden entry and one entry up to SpecMax. Example:
    // SpecMax 100 gives "Nicht anzeigen" and "Bis 100 <unit>", and with no "*" the default is the
    // last of them.
    if (ranges.isEmpty()) {
        AddRange(QString(), defaultIndex);
        AddRange(TCore::FloatToStr(FElement->SpecMax()), defaultIndex);
    } else {
        for (const QString& range : ranges)
            AddRange(range, defaultIndex);
    }
    // Without view settings the default entry and the element's own colour are used, and nothing
    // is stored later.
    TSpecGUIOptions* options = FElement->DeviceSpec()->GUIOptions();
    const int64_t stored = options ? options->ReadInteger(RangeKey(), defaultIndex) : defaultIndex;
    const int count = FRangeComboBox->count();
    // Example: ranges "10", "50*", "100" make defaultIndex 1, so entry 1 is selected when nothing
    // is stored. A stored 7 with three entries selects entry 2, the last.
    FRangeComboBox->SetItemIndex(stored >= count ? count - 1 : int(stored));
    // The frame passes itself as sender, so the range is applied without writing the just-read
    // index back to the settings.
    RangeComboBoxSelect(this);

    const TColor color =
        options ? options->ReadColor(ColorKey(), FElement->SpecColor()) : FElement->SpecColor();
    FLine->SetColor(color);
    FColorBox->SetSelected(color);

    // activated fires only for the user's choices, so only those are stored.
    QObject::connect(FRangeComboBox, &QComboBox::activated, this,
                     [this] { QxGuard([this] { RangeComboBoxSelect(FRangeComboBox); }); });
    FColorBox->OnSelect = [this](QObject* ASender) { ColorBoxSelect(ASender); };
}

TLiveGraphLineFrame::~TLiveGraphLineFrame() = default;

QString TLiveGraphLineFrame::RangeKey() const
{
    // Example: a data name "temp" gives "live.graph.temp.range"; it holds the index of the range
    // entry, not the value.
    return QStringLiteral("live.graph.") + FElement->SpecDataName() + QStringLiteral(".range");
}

QString TLiveGraphLineFrame::ColorKey() const
{
    return QStringLiteral("live.graph.") + FElement->SpecDataName() + QStringLiteral(".color");
}

void TLiveGraphLineFrame::AddRange(const QString& AText, int& ADefaultIndex)
{
    // A trailing "*" marks the default; it is stripped, and the default index becomes the position
    // this entry is about to take.
    QString text = AText;
    if (text.endsWith(QLatin1Char('*'))) {
        text.chop(1);
        ADefaultIndex = FRangeComboBox->count();
    }
    // Text that is not a number counts as 0, which makes the hidden entry.
    const double number = TCore::StrToFloatDef(text, 0);
    QStringList values = FRangeComboBox->Values();
    // At most one hidden entry is kept. Its value is empty, which RangeComboBoxSelect reads as a
    // range of 0.
    if (number == 0) {
        if (FRangeComboBox->findText(SHidden(), Qt::MatchExactly) >= 0)
            return;
        FRangeComboBox->addItem(SHidden());
        values.append(QString());
    } else {
        const QString value = FElement->SpecData()->FormatValue(number);
        FRangeComboBox->addItem(Format(SRangeEntry(), value, FElement->SpecUnit()));
        values.append(value);
    }
    FRangeComboBox->SetValues(values);
}

void TLiveGraphLineFrame::RangeComboBoxSelect(QObject* ASender)
{
    bool ok = false;
    // An empty or unparsable value fails the locale conversion, and the range becomes 0.
    double range = QLocale().toDouble(FRangeComboBox->ValueBySelected(), &ok);
    if (!ok)
        range = 0;
    FLine->SetRange(range);
    // Extract moves ownership of the line into FOwnedLine. Collection() is null from then on,
    // which is why the constructor kept the collection in FLineCollection.
    if (range == 0) {
        if (FLine->Collection())
            FOwnedLine = FLine->Collection()->Extract(FLine);
    } else if (!FLine->Collection() && FOwnedLine && FLineCollection) {
        FLineCollection->Insert(std::move(FOwnedLine));
    }
    if (ASender != this) {
        if (TSpecGUIOptions* options = FElement->DeviceSpec()->GUIOptions())
            options->WriteInteger(RangeKey(), FRangeComboBox->ItemIndex());
    }
}

void TLiveGraphLineFrame::ColorBoxSelect(QObject*)
{
    // The colour is set even while the line is out of the graph, so it shows once the line is put
    // back.
    FLine->SetColor(FColorBox->Selected());
    if (TSpecGUIOptions* options = FElement->DeviceSpec()->GUIOptions())
        options->WriteColor(ColorKey(), FColorBox->Selected());
}

/*
 * A drop-down of colour swatches whose item data holds each colour as an int. Entry 0 holds the
 * custom colour, and the entries after it follow kStandardColors. SetSelected picks the matching
 * standard entry or stores the colour in entry 0. When the user activates entry 0, the colour
 * dialog opens, and FLastIndex lets a cancelled dialog put the previous entry back. OnSelect runs
 * only after activation by the user.
 */
#include "UColorBox.h"

#include "UQxExceptions.h"
#include "UQxPrompter.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

namespace {

struct TNamedColor
{
    TColor Color;
    const char* Name;
};

// The standard colours in the order of the colour table.
const TNamedColor kStandardColors[] = {
    {clBlack, QT_TRANSLATE_NOOP("UColorBox", "Schwarz")},
    {clMaroon, QT_TRANSLATE_NOOP("UColorBox", "Kastanienbraun")},
    {clGreen, QT_TRANSLATE_NOOP("UColorBox", "Grün")},
    {clOlive, QT_TRANSLATE_NOOP("UColorBox", "Olivgrün")},
    {clNavy, QT_TRANSLATE_NOOP("UColorBox", "Marineblau")},
    {clPurple, QT_TRANSLATE_NOOP("UColorBox", "Violett")},
    {clTeal, QT_TRANSLATE_NOOP("UColorBox", "Blaugrün")},
    {clGray, QT_TRANSLATE_NOOP("UColorBox", "Grau")},
    {clSilver, QT_TRANSLATE_NOOP("UColorBox", "Silber")},
    {clRed, QT_TRANSLATE_NOOP("UColorBox", "Rot")},
    {clLime, QT_TRANSLATE_NOOP("UColorBox", "Hellgrün")},
    {clYellow, QT_TRANSLATE_NOOP("UColorBox", "Gelb")},
    {clBlue, QT_TRANSLATE_NOOP("UColorBox", "Blau")},
    {clFuchsia, QT_TRANSLATE_NOOP("UColorBox", "Fuchsia")},
    {clAqua, QT_TRANSLATE_NOOP("UColorBox", "Türkis")},
    {clWhite, QT_TRANSLATE_NOOP("UColorBox", "Weiß")},
};

QString SCustomColor()
{
    return QCoreApplication::translate("UColorBox", "Benutzerdefiniert...");
}

QIcon Swatch(TColor AColor)
{
    // A 16×12 pixmap; the black-outlined rectangle from 0,0 to 15,11 covers it edge to edge.
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(ColorToQColor(AColor));
    painter.drawRect(0, 0, 15, 11);
    return QIcon(pixmap);
}

} // namespace

TColorBox::TColorBox(QWidget* AParent) : QComboBox(AParent)
{
    setEditable(false);
    // The custom entry comes first, so the standard colours start at index 1.
    addItem(Swatch(FCustomColor), SCustomColor(), QVariant(int(FCustomColor)));
    for (const TNamedColor& color : kStandardColors)
        addItem(Swatch(color.Color), QCoreApplication::translate("UColorBox", color.Name),
                QVariant(int(color.Color)));
    // Index 1 is the first standard colour, so a new box shows that entry.
    setCurrentIndex(1);
    FLastIndex = 1;
    // The connection is to activated, which fires only on the user's choice, so setCurrentIndex in
    // SetSelected never reaches Activated.
    QObject::connect(this, &QComboBox::activated, this,
                     [this](int AIndex) { QxGuard([&] { Activated(AIndex); }); });
}

TColor TColorBox::Selected() const
{
    const int index = currentIndex();
    // An empty box has index -1 and yields clBlack.
    return index < 0 ? clBlack : TColor(itemData(index).toInt());
}

void TColorBox::SetSelected(TColor AValue)
{
    const TColor color = ColorToRGB(AValue);
    // The search starts at 1, so a standard colour always takes its own entry and never the custom
    // one; for example, SetSelected(clRed) selects index 10.
    for (int i = 1; i < count(); ++i) {
        if (TColor(itemData(i).toInt()) == color) {
            setCurrentIndex(i);
            FLastIndex = i;
            return;
        }
    }
    SetCustomColor(color);
    setCurrentIndex(0);
    FLastIndex = 0;
}

void TColorBox::SetCustomColor(TColor AValue)
{
    FCustomColor = AValue;
    setItemIcon(0, Swatch(AValue));
    setItemData(0, QVariant(int(AValue)));
}

void TColorBox::Activated(int AIndex)
{
    if (AIndex == 0) {
        // The custom entry asks for the colour.
        QColorDialog dialog(ColorToQColor(FCustomColor), this);
        // The box already shows entry 0, so a cancelled dialog restores the entry chosen before.
        if (QxPrompter().ExecDialog(dialog) != QDialog::Accepted) {
            setCurrentIndex(FLastIndex);
            return;
        }
        // A picked colour equal to a standard colour selects that entry instead of entry 0.
        SetSelected(QColorToColor(dialog.currentColor()));
    }
    FLastIndex = currentIndex();
    if (OnSelect)
        OnSelect(this);
}

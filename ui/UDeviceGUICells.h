// The value cells that the live and the tools page draw into their lists: a lamp for a
// switch, a lamp and a label for a state, a gauge for a value within a range.
#pragma once

#include "UCore.h"
#include "UDeviceSpec.h"
#include "UQxImageList.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QStyledItemDelegate>

#include <climits>
#include <cmath>
#include <functional>

// Height of a list row with a value cell.
constexpr int DeviceGUIValueRowHeight = 17;

// Draws AValue into ACell as AItem (a live element or a tools information) describes it:
// etBool and etStatus with the state images AImages, etGauge as a progress bar; other
// types draw nothing. The label of a state is written in ATextColor; where AImageBackground
// is valid, the place of an image is filled with it first.
template <class TItem>
void DrawDeviceGUIValueCell(QPainter* APainter, const QRect& ACell, const TQxImageList* AImages,
                            const QColor& ATextColor, const QColor& AImageBackground, const TItem& AItem,
                            double AValue)
{
    const int imageSize = AImages->Height();
    auto drawImage = [&](int AIndex) {
        const int top = ACell.top() + int(std::ceil((ACell.height() - (imageSize - 2)) / 2.0));
        if (AImageBackground.isValid())
            APainter->fillRect(QRect(ACell.left(), top, AImages->Width(), imageSize), AImageBackground);
        AImages->Draw(*APainter, ACell.left(), top, AIndex);
    };
    switch (AItem.SpecType()) {
    case etBool:
        drawImage(AValue != 0 ? int(AItem.SpecStyle()) : 0);
        break;
    case etStatus: {
        const double rounded = std::nearbyint(AValue);
        if (!(rounded >= INT_MIN && rounded <= INT_MAX))
            return;
        for (const auto& option : AItem.Options()) {
            if (!option->SpecValues().contains(int(rounded)))
                continue;
            const QRect text = ACell.adjusted(AImages->Width() + 2, 0, 0, 0);
            APainter->setPen(ATextColor);
            APainter->drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                APainter->fontMetrics().elidedText(option->SpecLabel(), Qt::ElideRight, text.width()));
            drawImage(int(option->SpecStyle()));
            return;
        }
        break;
    }
    case etGauge: {
        const double range = AItem.SpecMax() - AItem.SpecMin();
        // A gauge without a range draws empty.
        const double position = range == 0 ? 0 : (AValue - AItem.SpecMin()) / range;
        TCore::DrawProgressBar(APainter, ACell.adjusted(0, 0, -7, 0), 16, position);
        break;
    }
    default:
        break;
    }
}

// Draws the value cells (column 1) of a list after the row itself: the item of a row is the
// pointer kept under ARole in its column 0; ADraw paints the cell of a row that has one (an
// exception from it is shown, not passed on). Rows are at least DeviceGUIValueRowHeight high.
class TDeviceGUIValueDelegate : public QStyledItemDelegate
{
public:
    using TDrawCell = std::function<void(QPainter* APainter, const QRect& ACell, quintptr AItem)>;

    TDeviceGUIValueDelegate(QObject* AParent, int ARole, TDrawCell ADraw);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

private:
    int FRole;
    TDrawCell FDraw;
};

/*
 * Paints a value cell on top of the standard painting of a list row and keeps such rows at least
 * DeviceGUIValueRowHeight high.
 */
#include "UDeviceGUICells.h"

#include "UQxExceptions.h"

#include <algorithm>

TDeviceGUIValueDelegate::TDeviceGUIValueDelegate(QObject* AParent, int ARole, TDrawCell ADraw)
    : QStyledItemDelegate(AParent), FRole(ARole), FDraw(std::move(ADraw))
{
}

void TDeviceGUIValueDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                    const QModelIndex& AIndex) const
{
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    if (AIndex.column() != 1)
        return;
    // The row's item is stored as a quintptr under FRole in column 0. A value of 0 means the row
    // has no value cell and keeps the plain painting.
    const quintptr item = AIndex.siblingAtColumn(0).data(FRole).value<quintptr>();
    if (!item)
        return;
    // Saving and restoring the painter keeps pen and font changes made by FDraw out of the rows
    // painted later.
    APainter->save();
    APainter->setFont(AOption.font);
    QxGuard([&] { FDraw(APainter, AOption.rect, item); });
    APainter->restore();
}

QSize TDeviceGUIValueDelegate::sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    size.setHeight(std::max(size.height(), DeviceGUIValueRowHeight));
    return size;
}

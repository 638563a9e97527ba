/*
 * Keeps pixmaps at one fixed size and draws them by index. Add and Replace pass each image through
 * Fit, so every stored image has the list's width and height, and each change emits Changed after
 * the list is altered. Image, Replace and Delete raise EListError through CheckIndex for an index
 * outside 0..Count-1, while Draw just draws nothing.
 */
#include "UQxImageList.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QIcon>
#include <QPainter>

TQxImageList::TQxImageList(int AWidth, int AHeight, QObject* AOwner)
    : QObject(AOwner), FWidth(AWidth), FHeight(AHeight)
{
}

const QPixmap& TQxImageList::Image(int AIndex) const
{
    CheckIndex(AIndex);
    return FImages.at(AIndex);
}

int TQxImageList::Add(const QPixmap& AImage)
{
    FImages.append(Fit(AImage));
    emit Changed();
    return Count() - 1;
}

void TQxImageList::Replace(int AIndex, const QPixmap& AImage)
{
    CheckIndex(AIndex);
    FImages[AIndex] = Fit(AImage);
    emit Changed();
}

void TQxImageList::Delete(int AIndex)
{
    CheckIndex(AIndex);
    FImages.removeAt(AIndex);
    emit Changed();
}

void TQxImageList::Clear()
{
    FImages.clear();
    emit Changed();
}

void TQxImageList::Draw(QPainter& APainter, int AX, int AY, int AIndex, bool AEnabled) const
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    const QPixmap& image = FImages.at(AIndex);
    if (AEnabled)
        APainter.drawPixmap(AX, AY, image);
    else
        APainter.drawPixmap(AX, AY, QIcon(image).pixmap(image.size(), QIcon::Disabled));
}

QPixmap TQxImageList::Fit(const QPixmap& AImage) const
{
    if (AImage.width() == FWidth && AImage.height() == FHeight)
        return AImage;
    // The aspect ratio is not kept: a 32x16 image put into a 16x16 list is squeezed to half its
    // width.
    return AImage.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TQxImageList::CheckIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(SListIndexError(), AIndex));
}

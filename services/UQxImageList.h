// A list of images of one size, drawn by index (the images of status bar panels and
// similar small pictures). Users are told of every change through Changed.
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>

class QPainter;

class TQxImageList : public QObject
{
    Q_OBJECT
public:
    TQxImageList(int AWidth, int AHeight, QObject* AOwner = nullptr);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return int(FImages.size()); }
    // The image at AIndex; an index outside 0..Count-1 raises EListError.
    const QPixmap& Image(int AIndex) const;

    // Appends an image, scaled to the list's size when it differs; returns its index.
    int Add(const QPixmap& AImage);
    void Replace(int AIndex, const QPixmap& AImage);
    void Delete(int AIndex);
    void Clear();

    // Draws image AIndex with its top left corner at (AX, AY); a disabled image is drawn
    // greyed. An index outside the list draws nothing.
    void Draw(QPainter& APainter, int AX, int AY, int AIndex, bool AEnabled = true) const;

signals:
    void Changed();

private:
    QPixmap Fit(const QPixmap& AImage) const;
    void CheckIndex(int AIndex) const;

    int FWidth;
    int FHeight;
    QList<QPixmap> FImages;
};

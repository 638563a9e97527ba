/*
 * Tests the status bar's panel layout, the switch to owner drawing that an image index causes,
 * where text sits after an image, which panels reach the owner's draw callback, and how the bar
 * lets go of an image list that is destroyed. The fixture gives each test a 300 by 22 bar with
 * three panels of widths 60, 95 and 40. It also sets as the bar's images a 16 by 16 list of three
 * solid colours. Drawing is checked by comparing the bar's output pixel for pixel with pictures
 * painted by hand in the same way.
 */
#include "UQxStatusbar.h"
#include "TestSupport.h"

#include <QPainter>

#include <memory>

namespace {

// A pixmap of one colour, so any pixel of a drawn image shows which image was used.
QPixmap Solid(QColor AColour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(AColour);
    return pixmap;
}

class TStatusBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FBar.resize(300, 22);
        // Panels are placed from the left in order, so these widths put their left edges at 0, 60
        // and 155 and leave the last 105 pixels of the bar to no panel.
        for (const int width : {60, 95, 40})
            FBar.Panels().Add()->SetWidth(width);
        FImages = std::make_unique<TQxImageList>(16, 16);
        for (const QColor colour : {Qt::green, Qt::blue, Qt::red})
            FImages->Add(Solid(colour));
        // The fixture keeps ownership of the list, so a test can destroy it while the bar still
        // refers to it.
        FBar.SetImages(FImages.get());
    }

    TQxStatusBar FBar;
    std::unique_ptr<TQxImageList> FImages;
};

TEST_F(TStatusBar, PanelsLieSideBySide)
{
    EXPECT_EQ(FBar.Panels()[0]->BoundsRect(), QRect(0, 0, 60, 22));
    EXPECT_EQ(FBar.Panels()[1]->BoundsRect(), QRect(60, 0, 95, 22));
    EXPECT_EQ(FBar.Panels()[2]->BoundsRect(), QRect(155, 0, 40, 22));
    EXPECT_EQ(FBar.Panels()[2]->StatusBar(), &FBar);
    // Index 3 is one past the last of the three panels, so the bar must refuse it with the list
    // error.
    EXPECT_THROW(FBar.InvalidatePanel(3), EListError);
}

TEST_F(TStatusBar, ImageIndexMakesThePanelOwnerDrawn)
{
    TQxStatusPanel* panel = FBar.Panels()[1];
    EXPECT_EQ(panel->Style(), psText);
    panel->SetImageIndex(2);
    EXPECT_EQ(panel->Style(), psOwnerDraw);
    // Clearing the image index does not bring back the text style; the switch to owner drawing
    // only goes one way.
    panel->SetImageIndex(-1);
    EXPECT_EQ(panel->Style(), psOwnerDraw);
}

TEST_F(TStatusBar, TextStartsAfterTheImageAndItsGap)
{
    TQxStatusPanel* panel = FBar.Panels()[1];
    panel->SetText(QStringLiteral("Verbunden"));
    panel->SetImageIndex(2);
    const QRect rect(0, 0, 95, 22);
    // With a negative argument the bar draws the panel itself; otherwise the expected picture is
    // painted by hand, the image at the left and centred vertically, and the text at ATextLeft
    // with its baseline centred as the bar centres it.
    const auto draw = [&](int ATextLeft) {
        QImage image(120, 22, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(FBar.font());
        if (ATextLeft < 0) {
            FBar.DrawPanel(painter, panel, rect);
        } else {
            // 16 x 1.15 = 18.4: the text starts 18 pixels right of the image's left edge.
            painter.drawPixmap(0, (22 - 16) / 2, FImages->Image(2));
            const QFontMetrics metrics(painter.font());
            painter.setPen(FBar.palette().color(QPalette::WindowText));
            painter.drawText(QPoint(ATextLeft, (22 - metrics.height()) / 2 + metrics.ascent()),
                             panel->Text());
        }
        return image;
    };
    const QImage drawn = draw(-1);
    // Matching at 18 and differing at 19 pins the text offset exactly rather than within a
    // tolerance.
    EXPECT_EQ(drawn, draw(18));
    EXPECT_NE(drawn, draw(19));
    // Image 2 is the red one, and (22 - 16) / 2 = 3 puts its rows at 3 to 18, so row 2 above it
    // stays unpainted.
    EXPECT_EQ(drawn.pixelColor(0, 3), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(15, 18), QColor(Qt::red));
    EXPECT_NE(drawn.pixelColor(0, 2), QColor(Qt::red));
}

TEST_F(TStatusBar, OwnerPaintsOwnerDrawnPanelsOnly)
{
    // Panel 0 becomes owner-drawn by its style, panel 2 by an image index, and panel 1 stays a
    // text panel, so two callbacks are expected.
    FBar.Panels()[0]->SetStyle(psOwnerDraw);
    FBar.Panels()[2]->SetImageIndex(0);
    QList<QPair<int, QRect>> painted;
    FBar.OnDrawPanel = [&](TQxStatusBar* ABar, TQxStatusPanel* APanel, QPainter& APainter,
                           const QRect& ARect) {
        EXPECT_EQ(ABar, &FBar);
        painted << qMakePair(APanel->Index(), ARect);
        APainter.fillRect(ARect, Qt::magenta);
        // The throw checks that an exception from the callback ends up in the application handler
        // while grab still returns an image.
        if (APanel->Index() == 2)
            throw EQxException(QStringLiteral("Zeichnen fehlgeschlagen"), QString());
    };
    QStringList errors;
    // The handler is restored right after the grab, before any ASSERT could return early and leave
    // it pointing at the local list.
    const TQxExceptionHandler previous = QxSetApplicationExceptionHandler(
        [&](std::exception_ptr AException) { errors << QxExceptionMessage(AException); });
    const QImage image = FBar.grab().toImage();
    QxSetApplicationExceptionHandler(previous);
    ASSERT_EQ(painted.size(), 2);
    EXPECT_EQ(painted[0], qMakePair(0, QRect(0, 0, 60, 22)));
    EXPECT_EQ(painted[1], qMakePair(2, QRect(155, 0, 40, 22)));
    // x 30 lies in panel 0, filled magenta by the callback; x 100 lies in text panel 1, which the
    // callback never paints.
    EXPECT_EQ(image.pixelColor(30, 11), QColor(Qt::magenta));
    EXPECT_NE(image.pixelColor(100, 11), QColor(Qt::magenta));
    EXPECT_EQ(errors, QStringList{"Zeichnen fehlgeschlagen"});
}

TEST_F(TStatusBar, DestroyedImageListLeavesTheBar)
{
    TQxImageList other(16, 16);
    FBar.SetImages(&other);
    // Setting another list and then the first again must leave the bar watching the first, so that
    // its destruction still clears the bar.
    FBar.SetImages(FImages.get());
    FImages.reset();
    EXPECT_EQ(FBar.Images(), nullptr);
    // With the list gone, a panel with an image index must still paint without touching it.
    FBar.Panels()[1]->SetImageIndex(1);
    FBar.grab(); // draws without images
}

} // namespace

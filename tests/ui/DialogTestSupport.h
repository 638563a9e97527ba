// Tests of the dialogs: a program root with a product catalogue, a core for it, German
// texts and locale, a prompter that answers in the user's place, and pictures of the
// dialogs written into the build tree.
#pragma once

#include "DeviceSpecTestSupport.h"
#include "TestPrompter.h"
#include "UGroupedListView.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QWidget>

// Writes a picture of AWidget to <build>/screenshots/<AName>.png; returns its file name
// (empty when it could not be written).
inline QString SaveScreenshot(QWidget& AWidget, const QString& AName)
{
    const QString folder = QStringLiteral(OSTRANA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + AName + QStringLiteral(".png");
    return AWidget.grab().save(file, "PNG") ? file : QString();
}

// The cell texts of AList that are not shown whole at the list's font: the text is wider
// than its column (less the cell's margins), or the column reaches beyond the visible part
// of the list.
inline QStringList CutTexts(TGroupedListView& AList)
{
    QStringList cut;
    const QFontMetrics metrics = AList.fontMetrics();
    const QHeaderView* header = AList.header();
    for (int row = 0; row < AList.RowCount(); ++row) {
        for (int column = 0; column < AList.columnCount(); ++column) {
            const QString text = AList.RowText(row, column);
            const int left = header->sectionViewportPosition(column);
            const int width = std::min(header->sectionSize(column), AList.viewport()->width() - left);
            if (metrics.horizontalAdvance(text) + 6 > width)
                cut << text;
        }
    }
    return cut;
}

// A fixture of the tests' data folder.
inline QByteArray FixtureBytes(const char* AName)
{
    return ReadBytes(TestDataDir() + QLatin1Char('/') + QLatin1String(AName));
}

// A file of the sample data set in the sources ("bin/branding.json").
inline QByteArray SampleBytes(const char* ARelative)
{
    return ReadBytes(SampleDataFile(ARelative));
}

class DialogTest : public DeviceSpecTest
{
protected:
    void SetUp() override
    {
        DeviceSpecTest::SetUp();
        FRoot.WriteFile(QStringLiteral("bin/products.xml"), FixtureBytes("products.xml"));
    }

    // Shows the dialog as the prompter would and lets its layout settle.
    static void Show(QWidget& ADialog)
    {
        ADialog.show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    TTestPrompter FPrompter;
};

// Helpers of the RTF reader's tests.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

inline QByteArray ReadFixture(const QString& AFileName)
{
    QFile file(AFileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
    return file.readAll();
}

// Text with every run of white space (non-breaking spaces, tabs and line ends included)
// made one blank, and without blanks at either end.
inline QString NormalizeSpace(QString AText)
{
    AText.remove(QChar(0x00AD));
    for (QChar& c : AText) {
        if (c == QChar(0x00A0) || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    }
    return AText.simplified();
}

// The format of the first text fragment that is ANeedle, or else of the first that holds
// it; an empty format and a failure when there is none.
inline QTextCharFormat FormatOf(const QTextDocument& ADocument, const QString& ANeedle)
{
    for (bool exact : {true, false}) {
        for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (exact ? fragment.text() == ANeedle : fragment.text().contains(ANeedle))
                    return fragment.charFormat();
            }
        }
    }
    ADD_FAILURE() << "no text fragment holds " << ANeedle.toStdString();
    return QTextCharFormat();
}

// The first block whose text holds ANeedle; an invalid block and a failure when there is none.
inline QTextBlock BlockOf(const QTextDocument& ADocument, const QString& ANeedle)
{
    for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(ANeedle))
            return block;
    }
    ADD_FAILURE() << "no block holds " << ANeedle.toStdString();
    return QTextBlock();
}

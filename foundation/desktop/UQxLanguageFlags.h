// Flag images by language: one 24 x 24 image (32-bit colour) per entry of the flag table,
// drawn by the program itself.
#pragma once

#include <QFlags>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

enum TQxLanguageFlagOption
{
    foStrict = 0x1,
    foAllowNeutral = 0x2
};
Q_DECLARE_FLAGS(TQxLanguageFlagOptions, TQxLanguageFlagOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxLanguageFlagOptions)

class TQxLanguageFlags
{
public:
    TQxLanguageFlags();

    // The language codes of the table; the index is the image index (0: neutral).
    static const QStringList& FlagCodes();
    // The image index of a language extension, or -1:
    // empty text: 0 with foAllowNeutral, else -1; two characters: the first entry that
    // begins with them; three characters: the entry equal to them, else (without
    // foStrict) the result for the generic form with foAllowNeutral; other lengths: -1.
    // Case is ignored.
    static int GetFlagIndex(const QString& ALangExt, TQxLanguageFlagOptions AOptions);

    // One image per table entry.
    const QList<QIcon>& LanguageFlagsImages() const { return FImages; }
    // The image of an index; a null icon for -1 or an index outside the table.
    QIcon Image(int AIndex) const;

private:
    QList<QIcon> FImages;
};

// The one instance, created on first use.
TQxLanguageFlags& LanguageFlags();

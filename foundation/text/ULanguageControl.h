// Language-dependent texts of the data files: of several variants of an attribute
// ("label", "label:de", "label:en") or of several child elements (each with its "lang"),
// the one in the user-interface language.
#pragma once

#include <QString>

class TQxXMLElem;
class TQxXMLElems;
class TQxXMLProps;

class LanguageControl
{
public:
    LanguageControl() = delete;

    // The variant of the attribute AName in the language in use; failing that the last
    // one without language, else the first in "en", else the first in any language.
    // False when the element has none (AText is then empty).
    static bool TryGetXMLLabelEx(const TQxXMLProps& AProps, const QString& AName, QString& AText);
    static bool TryGetXMLLabel(const TQxXMLProps& AProps, QString& ALabel);
    static QString GetXMLLabelDefEx(const TQxXMLProps& AProps, const QString& AName, const QString& ADefault);
    static QString GetXMLLabelDef(const TQxXMLProps& AProps, const QString& ADefault);
    // The same choice among the child elements named AName by their attribute "lang";
    // false when there is none (AResult is then nullptr).
    static bool GetXMLTextEx(const TQxXMLElems& AElems, const QString& AName, TQxXMLElem*& AResult);
    static bool GetXMLText(const TQxXMLElems& AElems, TQxXMLElem*& AResult);
};

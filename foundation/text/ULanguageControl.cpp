/*
 * Chooses the variant to show among the language variants of an XML attribute or among child
 * elements of the same name. Each caller walks its candidates in document order and offers each
 * one to a TChoice. The TChoice ranks each candidate against the user-interface language and keeps
 * the best so far. A match in that language ends the walk; otherwise the candidate kept after the
 * last offer is the result.
 */
#include "ULanguageControl.h"

#include "UQxLanguageUtils.h"
#include "UQxStringUtils.h"
#include "UQxXML.h"

namespace {

// Chooses among candidates met in document order.
template <class T> class TChoice
{
public:
    // The language in use is reduced to its generic form once, here, and every candidate's
    // language is compared with that form through SameText.
    TChoice() : FUILanguage(QxLanguageUtils::GenericLangExt(CurrentLangExt())) {}

    // Offers a candidate; true when it is in the user-interface language (the search
    // ends there).
    bool Offer(const T& ACandidate, bool AHasLanguage, QStringView ALanguage)
    {
        if (AHasLanguage && QxStringUtils::SameText(ALanguage, FUILanguage)) {
            Take(ACandidate, 4);
            return true;
        }
        // Ranks are 4 for the language in use, 3 for no language, 2 for "en" and 1 for any other.
        // Take also accepts an equal rank, so only rank 3 lets a later candidate win; the FRank
        // checks keep the first "en" and the first other. Example: "label:fr", "label:en", "label"
        // with none of them in use rank 1, 2, 3, so "label" wins.
        if (!AHasLanguage)
            Take(ACandidate, 3); // a later one replaces an earlier one
        else if (QxStringUtils::SameText(ALanguage, u"en")) {
            if (FRank < 2)
                Take(ACandidate, 2);
        } else if (FRank < 1) {
            Take(ACandidate, 1);
        }
        return false;
    }

    bool Found() const { return FRank > 0; }
    const T& Result() const { return FResult; }

private:
    void Take(const T& ACandidate, int ARank)
    {
        if (ARank < FRank)
            return;
        FResult = ACandidate;
        FRank = ARank;
    }

    QString FUILanguage;
    T FResult{};
    int FRank = 0;
};

} // namespace

bool LanguageControl::TryGetXMLLabelEx(const TQxXMLProps& AProps, const QString& AName, QString& AText)
{
    TChoice<const TQxXMLProp*> choice;
    for (const TQxXMLProp& prop : AProps) {
        const QStringView prefix = prop.NameSpace();
        // An attribute without a prefix has no language. With a prefix, the prefix must equal
        // AName and the local name is the language, as in "label:de".
        if (prefix.isEmpty()) {
            if (QxStringUtils::SameText(prop.Name(), AName) && choice.Offer(&prop, false, QStringView()))
                break;
        } else if (QxStringUtils::SameText(prefix, AName) && choice.Offer(&prop, true, prop.LocalName())) {
            break;
        }
    }
    AText = choice.Found() ? choice.Result()->Value() : QString();
    return choice.Found();
}

bool LanguageControl::TryGetXMLLabel(const TQxXMLProps& AProps, QString& ALabel)
{
    return TryGetXMLLabelEx(AProps, QStringLiteral("label"), ALabel);
}

QString LanguageControl::GetXMLLabelDefEx(const TQxXMLProps& AProps, const QString& AName,
                                          const QString& ADefault)
{
    QString text;
    return TryGetXMLLabelEx(AProps, AName, text) ? text : ADefault;
}

QString LanguageControl::GetXMLLabelDef(const TQxXMLProps& AProps, const QString& ADefault)
{
    return GetXMLLabelDefEx(AProps, QStringLiteral("label"), ADefault);
}

bool LanguageControl::GetXMLTextEx(const TQxXMLElems& AElems, const QString& AName, TQxXMLElem*& AResult)
{
    TChoice<TQxXMLElem*> choice;
    for (TQxXMLElem* elem : AElems) {
        if (!elem->IsElement() || !QxStringUtils::SameText(elem->Name(), AName))
            continue;
        const TQxXMLProp* lang = elem->Properties().ItemNamed(u"lang");
        if (choice.Offer(elem, lang != nullptr, lang ? lang->ValueView() : QStringView()))
            break;
    }
    // This is nullptr when nothing matched, because FResult is value-initialised.
    AResult = choice.Result();
    return choice.Found();
}

bool LanguageControl::GetXMLText(const TQxXMLElems& AElems, TQxXMLElem*& AResult)
{
    return GetXMLTextEx(AElems, QStringLiteral("text"), AResult);
}

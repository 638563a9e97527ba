// The string lists of the script: TStrings and TStringList.
#include "PascalFormat.h"
#include "PascalRuntime.h"

#include "UQxFormat.h"

#include <algorithm>
#include <bit>

using K = TPascalValue::Kind;
using R = TPascalRuntime;

namespace {

// What Add does with a line that a sorted list already holds (TDuplicates).
enum TDuplicates
{
    dupIgnore,
    dupAccept,
    dupError
};

struct TStringListData
{
    QStringList Lines;
    bool CaseSensitive = false;
    bool Sorted = false;
    int Duplicates = dupIgnore;
    QChar Delimiter = u',';
    QChar QuoteChar = u'"';
    bool StrictDelimiter = false;
};

const QString LineBreak = QStringLiteral("\n");

TPascalRoutineInfo Args(int AMin, int AMax)
{
    return TPascalRoutineInfo{AMin, AMax, {}};
}

[[noreturn]] void ListIndexError(int64_t AIndex)
{
    throw EStringListError(Format(QStringLiteral("Listenindex überschreitet das Maximum (%d)"), AIndex));
}

TStringListData& ListData(TPascalObject& AObject)
{
    // Objects of a class the host derives from TStrings get their list on first use.
    static const TPascalClass* const Strings = PascalSystemAdapter().FindClass(QStringLiteral("TStrings"));
    if (!AObject.Data().has_value() && AObject.ClassType().InheritsFrom(*Strings))
        AObject.Data() = TStringListData{};
    auto* D = AObject.DataAs<TStringListData>();
    if (!D)
        throw EInvalidCast(Format(QStringLiteral("Das Objekt der Klasse \"%s\" enthält keine Stringliste"),
                                  AObject.ClassType().Name()));
    return *D;
}

void CheckListSize(const TStringListData& AData, qsizetype AAdd)
{
    if (AData.Lines.size() + AAdd > PascalMaxArrayLength)
        throw EOutOfMemory(QStringLiteral("Die Liste ist zu groß"));
}

int CompareLines(const TStringListData& AData, const QString& A, const QString& B)
{
    return QString::compare(A, B, AData.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Steps of sorting ACount lines: about ACount * log2(ACount) comparisons, two of them a step
// (a comparison of a sort takes longer than one of a search).
int64_t SortSteps(qsizetype ACount)
{
    return ACount * std::bit_width(static_cast<uint64_t>(ACount)) / 2;
}

// Binary search of a sorted list: whether it holds the text, and where the text goes (before
// the lines equal to it).
bool Find(const TStringListData& AData, const QString& AText, qsizetype& AIndex)
{
    qsizetype Lo = 0;
    qsizetype Hi = AData.Lines.size();
    while (Lo < Hi) {
        const qsizetype Mid = (Lo + Hi) / 2;
        if (CompareLines(AData, AData.Lines.at(Mid), AText) < 0)
            Lo = Mid + 1;
        else
            Hi = Mid;
    }
    AIndex = Lo;
    return Lo < AData.Lines.size() && CompareLines(AData, AData.Lines.at(Lo), AText) == 0;
}

void SortLines(TStringListData& AData)
{
    PascalCharge(SortSteps(AData.Lines.size()));
    std::stable_sort(AData.Lines.begin(), AData.Lines.end(),
                     [&](const QString& A, const QString& B) { return CompareLines(AData, A, B) < 0; });
}

qsizetype CheckedIndex(const TStringListData& AData, const TPascalValue& AIndex, bool AAllowEnd = false)
{
    const int64_t I = AIndex.AsInteger();
    if (I < 0 || I > AData.Lines.size() || (!AAllowEnd && I == AData.Lines.size()))
        ListIndexError(I);
    return static_cast<qsizetype>(I);
}

// Lines of a sorted list are neither inserted at nor replaced by index.
void CheckUnsorted(const TStringListData& AData)
{
    if (AData.Sorted)
        throw EStringListError(QStringLiteral("Operation bei sortierten Listen nicht erlaubt"));
}

[[noreturn]] void DuplicateError()
{
    throw EStringListError(QStringLiteral("Stringliste erlaubt keine Duplikate"));
}

// Add: appends, or inserts a sorted list's line before the lines equal to it; a line a
// sorted list holds already is dropped (dupIgnore, giving the index of the one there) or
// refused (dupError).
qsizetype AddLine(TStringListData& AData, const QString& AText)
{
    CheckListSize(AData, 1);
    if (!AData.Sorted) {
        AData.Lines.append(AText);
        return AData.Lines.size() - 1;
    }
    qsizetype P = 0;
    if (Find(AData, AText, P)) {
        if (AData.Duplicates == dupIgnore)
            return P;
        if (AData.Duplicates == dupError)
            DuplicateError();
    }
    PascalChargeEntries(AData.Lines.size() - P);
    AData.Lines.insert(P, AText);
    return P;
}

// Adds the lines as one Add after the other would; a sorted list takes them in one sort
// instead of one insertion each.
void AddLines(TStringListData& AData, const QStringList& ALines)
{
    CheckListSize(AData, ALines.size());
    PascalChargeEntries(ALines.size());
    if (!AData.Sorted || ALines.size() < 2) {
        if (AData.Sorted)
            for (const QString& Line : ALines)
                AddLine(AData, Line);
        else
            AData.Lines.append(ALines);
        return;
    }
    // Lines the list holds keep their order; of the new lines equal to each other, a later
    // one goes before an earlier one, and all of them before the equal lines already there.
    struct TItem
    {
        qsizetype Rank; // >= 0: the line at that index of the list; < 0: new line -Rank - 1
        const QString* Line;
    };
    const QStringList Old = AData.Lines;
    std::vector<TItem> Items;
    Items.reserve(static_cast<size_t>(Old.size() + ALines.size()));
    for (qsizetype I = 0; I < Old.size(); ++I)
        Items.push_back({I, &Old.at(I)});
    for (qsizetype I = 0; I < ALines.size(); ++I)
        Items.push_back({-I - 1, &ALines.at(I)});
    PascalCharge(SortSteps(static_cast<qsizetype>(Items.size())));
    std::sort(Items.begin(), Items.end(), [&](const TItem& A, const TItem& B) {
        const int C = CompareLines(AData, *A.Line, *B.Line);
        return C < 0 || (C == 0 && A.Rank < B.Rank);
    });
    // Runs of equal lines: new lines first (the earliest last), then the old ones.
    std::vector<std::pair<size_t, size_t>> Runs;
    for (size_t B = 0; B < Items.size();) {
        size_t E = B + 1;
        while (E < Items.size() && CompareLines(AData, *Items[B].Line, *Items[E].Line) == 0)
            ++E;
        Runs.emplace_back(B, E);
        B = E;
    }
    if (AData.Duplicates == dupError) {
        // The first new line that meets an equal one stops the adding.
        qsizetype First = -1;
        for (const auto& [B, E] : Runs) {
            size_t NewEnd = B;
            while (NewEnd < E && Items[NewEnd].Rank < 0)
                ++NewEnd;
            const size_t NewCount = NewEnd - B;
            const bool HasOld = NewEnd < E;
            if (NewCount >= 1 && (HasOld || NewCount >= 2)) {
                const qsizetype Index = -Items[HasOld ? NewEnd - 1 : NewEnd - 2].Rank - 1;
                if (First < 0 || Index < First)
                    First = Index;
            }
        }
        if (First >= 0) {
            AddLines(AData, ALines.mid(0, First));
            DuplicateError();
        }
    }
    QStringList Result;
    Result.reserve(static_cast<qsizetype>(Items.size()));
    for (const auto& [B, E] : Runs) {
        if (AData.Duplicates != dupIgnore || E - B == 1) {
            for (size_t I = B; I < E; ++I)
                Result.append(*Items[I].Line);
        } else if (Items[E - 1].Rank >= 0) {
            for (size_t I = B; I < E; ++I)
                if (Items[I].Rank >= 0)
                    Result.append(*Items[I].Line);
        } else {
            Result.append(*Items[E - 1].Line);
        }
    }
    AData.Lines = Result;
}

void SetLines(TStringListData& AData, const QStringList& ALines)
{
    AData.Lines.clear();
    AddLines(AData, ALines);
}

// Looks at the lines in turn: the index of the first that AMatch takes (-1: none). Counts the
// lines looked at and the characters AMatch adds to its second argument as compared.
template <class F> qsizetype SearchLines(const TStringListData& AData, F&& AMatch)
{
    int64_t Chars = 0;
    qsizetype Found = -1;
    for (qsizetype I = 0; I < AData.Lines.size() && Found < 0; ++I)
        if (AMatch(AData.Lines.at(I), Chars))
            Found = I;
    PascalChargeEntries(Found < 0 ? AData.Lines.size() : Found + 1);
    PascalChargeText(Chars);
    return Found;
}

qsizetype IndexOf(const TStringListData& AData, const QString& AText)
{
    if (AData.Sorted) {
        qsizetype P = 0;
        return Find(AData, AText, P) ? P : -1;
    }
    return SearchLines(AData, [&](const QString& ALine, int64_t& AChars) {
        AChars += std::min(ALine.size(), AText.size());
        return CompareLines(AData, ALine, AText) == 0;
    });
}

// The lines of a text, split at its line breaks (CR, LF or CR LF).
QStringList SplitText(const QString& AText)
{
    PascalChargeText(AText.size());
    QStringList Lines;
    qsizetype Start = 0;
    const qsizetype N = AText.size();
    for (qsizetype I = 0; I < N; ++I) {
        const QChar C = AText.at(I);
        if (C == u'\r' || C == u'\n') {
            Lines.append(AText.mid(Start, I - Start));
            if (C == u'\r' && I + 1 < N && AText.at(I + 1) == u'\n')
                ++I;
            Start = I + 1;
        }
    }
    if (Start < N)
        Lines.append(AText.mid(Start));
    return Lines;
}

QString JoinText(const TStringListData& AData)
{
    PascalChargeEntries(AData.Lines.size());
    qsizetype Length = 0;
    for (const QString& L : AData.Lines)
        Length += L.size() + LineBreak.size();
    if (Length > PascalMaxStringLength)
        throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
    PascalChargeText(Length);
    QString S;
    S.reserve(Length);
    for (const QString& L : AData.Lines)
        S.append(L).append(LineBreak);
    return S;
}

// The separators of DelimitedText and CommaText.
struct TDelimiting
{
    QChar Delimiter;
    QChar QuoteChar;
    bool Strict;
};

bool IsBlank(QChar C)
{
    return C.unicode() <= u' ';
}

// The lines joined by the delimiter; a line holding the delimiter, the quote character or
// (without Strict) a blank or control character is quoted, its quote characters doubled. A
// list of one empty line gives two quote characters.
QString DelimitedText(const TStringListData& AData, const TDelimiting& ASep)
{
    PascalChargeEntries(AData.Lines.size());
    QString Out;
    for (qsizetype I = 0; I < AData.Lines.size(); ++I) {
        const QString& Line = AData.Lines.at(I);
        const bool Quote = std::any_of(Line.begin(), Line.end(), [&](QChar C) {
            return C == ASep.Delimiter || C == ASep.QuoteChar || C.unicode() == 0 ||
                   (!ASep.Strict && IsBlank(C));
        });
        if (I > 0)
            Out += ASep.Delimiter;
        Out += Quote ? PascalQuoted(Line, ASep.QuoteChar) : Line;
        if (Out.size() > PascalMaxStringLength)
            throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
    }
    if (Out.isEmpty() && AData.Lines.size() == 1)
        Out = QString(2, ASep.QuoteChar);
    PascalChargeText(Out.size());
    return Out;
}

// The lines of a delimited text: items between delimiters, a quoted item with its doubled
// quote characters made single. Without Strict, blanks and control characters separate
// items too and are dropped around them.
QStringList SplitDelimited(const QString& AText, const TDelimiting& ASep)
{
    PascalChargeText(AText.size());
    QStringList Items;
    const qsizetype N = AText.size();
    auto SkipBlanks = [&](qsizetype& I) {
        if (!ASep.Strict)
            while (I < N && IsBlank(AText.at(I)))
                ++I;
    };
    qsizetype I = 0;
    bool NotFirst = false;
    while (I < N) {
        if (NotFirst && AText.at(I) == ASep.Delimiter)
            ++I;
        SkipBlanks(I);
        if (I < N && AText.at(I) == ASep.QuoteChar) {
            qsizetype J = I + 1;
            while (J < N &&
                   (AText.at(J) != ASep.QuoteChar || (J + 1 < N && AText.at(J + 1) == ASep.QuoteChar)))
                J += AText.at(J) == ASep.QuoteChar ? 2 : 1;
            Items.append(
                AText.mid(I + 1, J - I - 1).replace(QString(2, ASep.QuoteChar), QString(ASep.QuoteChar)));
            I = J + 1;
        } else if (I < N) {
            qsizetype J = I;
            while (J < N && AText.at(J) != ASep.Delimiter && (ASep.Strict || !IsBlank(AText.at(J))))
                ++J;
            Items.append(AText.mid(I, J - I));
            I = J;
        } else if (NotFirst) {
            Items.append(QString());
        }
        SkipBlanks(I);
        NotFirst = true;
    }
    return Items;
}

TDelimiting OwnDelimiting(const TStringListData& AData)
{
    return {AData.Delimiter, AData.QuoteChar, AData.StrictDelimiter};
}

const TDelimiting CommaDelimiting{u',', u'"', false};

QString NameOf(const QString& ALine)
{
    const qsizetype P = ALine.indexOf(u'=');
    return P < 0 ? QString() : ALine.left(P);
}

qsizetype IndexOfName(const TStringListData& AData, const QString& AName)
{
    return SearchLines(AData, [&](const QString& ALine, int64_t& AChars) {
        const qsizetype P = ALine.indexOf(u'=');
        AChars += P < 0 ? ALine.size() : P;
        return P >= 0 && CompareLines(AData, ALine.left(P), AName) == 0;
    });
}

QStringList LinesOf(const TPascalValue& AValue)
{
    TPascalObject& O = PascalLiveObject(AValue);
    return ListData(O).Lines;
}

// A Boolean property of the list after which a sorted list is sorted again.
void AddSortingFlag(TPascalClass& AClass, const QString& AName, bool TStringListData::*AFlag)
{
    AClass.AddProperty(
        AName, 0, [AFlag](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ListData(O).*AFlag); },
        [AFlag](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            D.*AFlag = V.AsBoolean();
            if (D.Sorted)
                SortLines(D);
        });
}

} // namespace

void PascalAddStringListClasses(TPascalAdapter& A)
{
    TPascalClass& Strings = A.AddClass(QStringLiteral("TStrings"), QStringLiteral("TObject"));
    Strings.AddClassMethod(QStringLiteral("Create"), Args(0, 0), [](const TPascalClass& C, TPascalArgs&) {
        return TPascalValue(C.NewObject(TStringListData{}));
    });
    Strings.AddMethod(QStringLiteral("Add"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        return R::Int(AddLine(ListData(O), V[0].AsString()));
    });
    Strings.AddMethod(QStringLiteral("Append"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        AddLine(ListData(O), V[0].AsString());
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Insert"), Args(2, 2), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        CheckUnsorted(D);
        const qsizetype I = CheckedIndex(D, V[0], true);
        CheckListSize(D, 1);
        PascalChargeEntries(D.Lines.size() - I);
        D.Lines.insert(I, V[1].AsString());
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Delete"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        const qsizetype I = CheckedIndex(D, V[0]);
        PascalChargeEntries(D.Lines.size() - I);
        D.Lines.removeAt(I);
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Clear"), Args(0, 0), [](TPascalObject& O, TPascalArgs&) {
        ListData(O).Lines.clear();
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("IndexOf"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        return R::Int(IndexOf(ListData(O), V[0].AsString()));
    });
    Strings.AddMethod(QStringLiteral("IndexOfName"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        return R::Int(IndexOfName(ListData(O), V[0].AsString()));
    });
    Strings.AddMethod(QStringLiteral("Exchange"), Args(2, 2), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        D.Lines.swapItemsAt(CheckedIndex(D, V[0]), CheckedIndex(D, V[1]));
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Sort"), Args(0, 0), [](TPascalObject& O, TPascalArgs&) {
        SortLines(ListData(O));
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("AddStrings"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        const QStringList Other = LinesOf(V[0]);
        AddLines(ListData(O), Other);
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Assign"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        const QStringList Other = LinesOf(V[0]);
        SetLines(ListData(O), Other);
        return TPascalValue();
    });
    Strings.AddProperty(QStringLiteral("Count"), 0, [](TPascalObject& O, const TPascalArgs&) {
        return R::Int(ListData(O).Lines.size());
    });
    Strings.AddProperty(
        QStringLiteral("Strings"), 1,
        [](TPascalObject& O, const TPascalArgs& I) {
            const TStringListData& D = ListData(O);
            return TPascalValue(D.Lines.at(CheckedIndex(D, I[0])));
        },
        [](TPascalObject& O, const TPascalArgs& I, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            CheckUnsorted(D);
            D.Lines[CheckedIndex(D, I[0])] = V.AsString();
        },
        true);
    Strings.AddProperty(
        QStringLiteral("Text"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return TPascalValue(JoinText(ListData(O))); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            SetLines(ListData(O), SplitText(V.AsString()));
        });
    Strings.AddProperty(
        QStringLiteral("CommaText"), 0,
        [](TPascalObject& O, const TPascalArgs&) {
            return TPascalValue(DelimitedText(ListData(O), CommaDelimiting));
        },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            SetLines(ListData(O), SplitDelimited(V.AsString(), CommaDelimiting));
        });
    Strings.AddProperty(
        QStringLiteral("DelimitedText"), 0,
        [](TPascalObject& O, const TPascalArgs&) {
            const TStringListData& D = ListData(O);
            return TPascalValue(DelimitedText(D, OwnDelimiting(D)));
        },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            SetLines(D, SplitDelimited(V.AsString(), OwnDelimiting(D)));
        });
    Strings.AddProperty(
        QStringLiteral("Delimiter"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ListData(O).Delimiter); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            ListData(O).Delimiter = V.AsChar();
        });
    Strings.AddProperty(
        QStringLiteral("QuoteChar"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ListData(O).QuoteChar); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            ListData(O).QuoteChar = V.AsChar();
        });
    Strings.AddProperty(
        QStringLiteral("StrictDelimiter"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ListData(O).StrictDelimiter); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            ListData(O).StrictDelimiter = V.AsBoolean();
        });
    Strings.AddProperty(QStringLiteral("Names"), 1, [](TPascalObject& O, const TPascalArgs& I) {
        const TStringListData& D = ListData(O);
        return TPascalValue(NameOf(D.Lines.at(CheckedIndex(D, I[0]))));
    });
    Strings.AddProperty(
        QStringLiteral("Values"), 1,
        [](TPascalObject& O, const TPascalArgs& I) {
            const TStringListData& D = ListData(O);
            const qsizetype P = IndexOfName(D, I[0].AsString());
            return TPascalValue(P < 0 ? QString() : D.Lines.at(P).mid(D.Lines.at(P).indexOf(u'=') + 1));
        },
        [](TPascalObject& O, const TPascalArgs& I, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            const QString Name = I[0].AsString();
            const QString Value = V.AsString();
            const qsizetype P = IndexOfName(D, Name);
            if (Value.isEmpty()) {
                if (P >= 0) {
                    PascalChargeEntries(D.Lines.size() - P);
                    D.Lines.removeAt(P);
                }
            } else if (P >= 0) {
                CheckUnsorted(D);
                D.Lines[P] = Name + u'=' + Value;
            } else {
                AddLine(D, Name + u'=' + Value);
            }
        });
    AddSortingFlag(Strings, QStringLiteral("CaseSensitive"), &TStringListData::CaseSensitive);
    AddSortingFlag(Strings, QStringLiteral("Sorted"), &TStringListData::Sorted);
    Strings.AddProperty(
        QStringLiteral("Duplicates"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return R::Int(ListData(O).Duplicates); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            const int64_t Value = V.AsInteger();
            if (Value < dupIgnore || Value > dupError)
                throw ERangeError(QStringLiteral("Fehler bei Bereichsprüfung"));
            ListData(O).Duplicates = static_cast<int>(Value);
        });
    A.AddClass(QStringLiteral("TStringList"), QStringLiteral("TStrings"));

    A.AddConstant(QStringLiteral("dupIgnore"), R::Int(dupIgnore));
    A.AddConstant(QStringLiteral("dupAccept"), R::Int(dupAccept));
    A.AddConstant(QStringLiteral("dupError"), R::Int(dupError));
    A.AddConstant(QStringLiteral("sLineBreak"), TPascalValue(LineBreak));
}

TPascalObjectRef PascalNewStringList(const QStringList& ALines)
{
    TStringListData D;
    D.Lines = ALines;
    return PascalSystemAdapter().FindClass(QStringLiteral("TStringList"))->NewObject(std::move(D));
}

QStringList PascalStringListLines(const TPascalValue& AList)
{
    try {
        return LinesOf(AList);
    } catch (const TPascalRaise& E) {
        throw EInvalidCast(PascalExceptionMessage(*E.Object));
    }
}

void PascalSetStringListLines(const TPascalValue& AList, const QStringList& ALines)
{
    try {
        ListData(PascalLiveObject(AList)).Lines = ALines;
    } catch (const TPascalRaise& E) {
        throw EInvalidCast(PascalExceptionMessage(*E.Object));
    }
}

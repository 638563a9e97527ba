// The string lists of the script: TStrings and TStringList.
#include "PascalFormat.h"
#include "PascalRuntime.h"

#include "UQxFormat.h"

#include <algorithm>
#include <bit>
#include <limits>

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

// The text that ends each line of Text, and after which Text is split into lines (a line
// feed: also at a carriage return and at both together).
const QString DefaultLineBreak = QStringLiteral("\n");

// Lets go of the objects of a list that goes. A list can hold the only reference to another
// list, that one to a third and so on: releasing them one inside the other would take as
// many nested calls as the chain is long, so the objects of lists that go meanwhile wait
// here and are let go in turn.
void ReleaseObjects(std::vector<TPascalObjectRef>&& AObjects)
{
    thread_local std::vector<TPascalObjectRef>* Pending = nullptr;
    if (Pending) {
        for (TPascalObjectRef& Object : AObjects)
            if (Object)
                Pending->push_back(std::move(Object));
        AObjects.clear();
        return;
    }
    std::vector<TPascalObjectRef> Objects = std::move(AObjects);
    AObjects.clear();
    Pending = &Objects;
    while (!Objects.empty()) {
        TPascalObjectRef Object = std::move(Objects.back());
        Objects.pop_back();
        Object.reset();
    }
    Pending = nullptr;
}

struct TStringListData
{
    TStringListData() = default;
    TStringListData(const TStringListData&) = default;
    TStringListData(TStringListData&&) = default;
    TStringListData& operator=(const TStringListData&) = default;
    TStringListData& operator=(TStringListData&&) = default;
    ~TStringListData() { ReleaseObjects(std::move(Objects)); }

    QStringList Lines;
    // The object of each line (nil or an object), as long as Lines; empty while no line has
    // had one. A list that holds itself, directly or through another list, stays in memory
    // until the script frees one of them, as in Pascal.
    std::vector<TPascalObjectRef> Objects;
    // The lines the list has room for before it grows, counted as Free Pascal's TStringList
    // counts them (always at least the lines it holds).
    int64_t Capacity = 0;
    bool CaseSensitive = false;
    bool Sorted = false;
    int Duplicates = dupIgnore;
    QChar Delimiter = u',';
    QChar QuoteChar = u'"';
    bool StrictDelimiter = false;
    QChar NameValueSeparator = u'=';
    QString LineBreak = DefaultLineBreak;
};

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

// The capacity after the list has grown to hold ACount lines: it grows when a line is added
// to a full list, to 4 lines from none, four times its size up to 256 lines, then by a quarter.
int64_t GrownCapacity(int64_t ACapacity, int64_t ACount)
{
    while (ACapacity < ACount)
        ACapacity = ACapacity >= 256 ? ACapacity + ACapacity / 4 : ACapacity == 0 ? 4 : ACapacity * 4;
    return ACapacity;
}

TPascalObjectRef ObjectAt(const TStringListData& AData, qsizetype AIndex)
{
    return AData.Objects.empty() ? TPascalObjectRef() : AData.Objects[static_cast<size_t>(AIndex)];
}

// Sets the object of a line; the first object gives every line its place for one.
void SetObjectAt(TStringListData& AData, qsizetype AIndex, const TPascalObjectRef& AObject)
{
    if (AData.Objects.empty()) {
        if (!AObject)
            return;
        AData.Objects.resize(static_cast<size_t>(AData.Lines.size()));
    }
    AData.Objects[static_cast<size_t>(AIndex)] = AObject;
}

// Inserts a line without object at AIndex.
void InsertLine(TStringListData& AData, qsizetype AIndex, const QString& AText)
{
    CheckListSize(AData, 1);
    AData.Capacity = GrownCapacity(AData.Capacity, AData.Lines.size() + 1);
    PascalChargeEntries(AData.Lines.size() - AIndex);
    AData.Lines.insert(AIndex, AText);
    if (!AData.Objects.empty())
        AData.Objects.insert(AData.Objects.begin() + AIndex, TPascalObjectRef());
}

void RemoveLine(TStringListData& AData, qsizetype AIndex)
{
    PascalChargeEntries(AData.Lines.size() - AIndex);
    AData.Lines.removeAt(AIndex);
    if (!AData.Objects.empty())
        AData.Objects.erase(AData.Objects.begin() + AIndex);
}

// Clear: an empty list keeps its capacity.
void ClearLines(TStringListData& AData)
{
    if (AData.Lines.isEmpty())
        return;
    AData.Lines.clear();
    AData.Objects.clear();
    AData.Capacity = 0;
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

// Binary search of a sorted list: whether it holds the text, and its index or, when it does
// not, where the text goes. With dupAccept the index is the first of the lines equal to the
// text; otherwise the search stops at the first equal line it meets.
bool Find(const TStringListData& AData, const QString& AText, qsizetype& AIndex)
{
    qsizetype Lo = 0;
    qsizetype Hi = AData.Lines.size() - 1;
    bool Found = false;
    while (Lo <= Hi) {
        const qsizetype Mid = Lo + (Hi - Lo) / 2;
        const int C = CompareLines(AData, AText, AData.Lines.at(Mid));
        if (C > 0) {
            Lo = Mid + 1;
        } else {
            Hi = Mid - 1;
            if (C == 0) {
                Found = true;
                if (AData.Duplicates != dupAccept)
                    Lo = Mid;
            }
        }
    }
    AIndex = Lo;
    return Found;
}

// Sorts the lines (equal lines keep their order); the objects go with their lines.
void SortLines(TStringListData& AData)
{
    PascalCharge(SortSteps(AData.Lines.size()));
    if (AData.Objects.empty()) {
        std::stable_sort(AData.Lines.begin(), AData.Lines.end(),
                         [&](const QString& A, const QString& B) { return CompareLines(AData, A, B) < 0; });
        return;
    }
    std::vector<qsizetype> Order(static_cast<size_t>(AData.Lines.size()));
    for (size_t I = 0; I < Order.size(); ++I)
        Order[I] = static_cast<qsizetype>(I);
    std::stable_sort(Order.begin(), Order.end(), [&](qsizetype A, qsizetype B) {
        return CompareLines(AData, AData.Lines.at(A), AData.Lines.at(B)) < 0;
    });
    QStringList Lines;
    Lines.reserve(AData.Lines.size());
    std::vector<TPascalObjectRef> Objects;
    Objects.reserve(Order.size());
    for (const qsizetype I : Order) {
        Lines.append(AData.Lines.at(I));
        Objects.push_back(AData.Objects[static_cast<size_t>(I)]);
    }
    AData.Lines = Lines;
    AData.Objects = std::move(Objects);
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
    qsizetype P = AData.Lines.size();
    if (AData.Sorted && Find(AData, AText, P)) {
        if (AData.Duplicates == dupIgnore)
            return P;
        if (AData.Duplicates == dupError)
            DuplicateError();
    }
    InsertLine(AData, P, AText);
    return P;
}

// AddObject: adds the line as Add does and gives the line at the index Add gives the object
// (with dupIgnore the line that was there already).
qsizetype AddLineObject(TStringListData& AData, const QString& AText, const TPascalObjectRef& AObject)
{
    const qsizetype P = AddLine(AData, AText);
    SetObjectAt(AData, P, AObject);
    return P;
}

// Adds the lines as one Add after the other would; a sorted list takes them in one sort
// instead of one insertion each.
void AddLines(TStringListData& AData, const QStringList& ALines)
{
    CheckListSize(AData, ALines.size());
    PascalChargeEntries(ALines.size());
    if (!AData.Sorted) {
        AData.Capacity = GrownCapacity(AData.Capacity, AData.Lines.size() + ALines.size());
        AData.Lines.append(ALines);
        if (!AData.Objects.empty())
            AData.Objects.resize(static_cast<size_t>(AData.Lines.size()));
        return;
    }
    if (ALines.size() < 2 || !AData.Objects.empty()) {
        for (const QString& Line : ALines)
            AddLine(AData, Line);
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
    AData.Capacity = GrownCapacity(AData.Capacity, Result.size());
    AData.Lines = Result;
}

// Text, CommaText and DelimitedText: Clear, then the lines one Add after the other.
void SetLines(TStringListData& AData, const QStringList& ALines)
{
    ClearLines(AData);
    AddLines(AData, ALines);
}

// AddStrings: the lines and objects of AOther as AddObject after AddObject would add them,
// the capacity made large enough for all of them first.
void AddStrings(TStringListData& AData, const TStringListData& AOther)
{
    CheckListSize(AData, AOther.Lines.size());
    AData.Capacity = std::max(AData.Capacity, static_cast<int64_t>(AData.Lines.size() + AOther.Lines.size()));
    if (AData.Objects.empty() && AOther.Objects.empty()) {
        AddLines(AData, AOther.Lines);
        return;
    }
    for (qsizetype I = 0; I < AOther.Lines.size(); ++I)
        AddLineObject(AData, AOther.Lines.at(I), ObjectAt(AOther, I));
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

// The lines of a text, split at the list's line break: for the default line break at CR, LF
// or CR LF, else at the line break's text (an empty one splits nothing). A line break at the
// end adds no empty line.
QStringList SplitText(const TStringListData& AData, const QString& AText)
{
    PascalChargeText(AText.size());
    if (AData.LineBreak != DefaultLineBreak) {
        QStringList Lines;
        qsizetype Start = 0;
        while (Start < AText.size()) {
            const qsizetype End = AData.LineBreak.isEmpty() ? -1 : AText.indexOf(AData.LineBreak, Start);
            if (End < 0) {
                Lines.append(AText.mid(Start));
                break;
            }
            Lines.append(AText.mid(Start, End - Start));
            Start = End + AData.LineBreak.size();
        }
        return Lines;
    }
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
        Length += L.size() + AData.LineBreak.size();
    if (Length > PascalMaxStringLength)
        throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
    PascalChargeText(Length);
    QString S;
    S.reserve(Length);
    for (const QString& L : AData.Lines)
        S.append(L).append(AData.LineBreak);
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

// The name of a line (before the first NameValueSeparator; empty without one) and its
// value (after it; the whole line without one).
QString NameOf(const TStringListData& AData, const QString& ALine)
{
    const qsizetype P = ALine.indexOf(AData.NameValueSeparator);
    return P < 0 ? QString() : ALine.left(P);
}

QString ValueOf(const TStringListData& AData, const QString& ALine)
{
    return ALine.mid(ALine.indexOf(AData.NameValueSeparator) + 1);
}

qsizetype IndexOfName(const TStringListData& AData, const QString& AName)
{
    return SearchLines(AData, [&](const QString& ALine, int64_t& AChars) {
        const qsizetype P = ALine.indexOf(AData.NameValueSeparator);
        AChars += P < 0 ? ALine.size() : P;
        return P >= 0 && CompareLines(AData, ALine.left(P), AName) == 0;
    });
}

QStringList LinesOf(const TPascalValue& AValue)
{
    TPascalObject& O = PascalLiveObject(AValue);
    return ListData(O).Lines;
}

// A Char property of the list.
void AddCharProperty(TPascalClass& AClass, const QString& AName, QChar TStringListData::*AField)
{
    AClass.AddProperty(
        AName, 0,
        [AField](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ListData(O).*AField); },
        [AField](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            ListData(O).*AField = V.AsChar();
        });
}

// The object value of a line: nil or an object.
TPascalObjectRef LineObject(const TPascalValue& AValue)
{
    return AValue.AsObject();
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
    Strings.AddMethod(QStringLiteral("AddObject"), Args(2, 2), [](TPascalObject& O, TPascalArgs& V) {
        return R::Int(AddLineObject(ListData(O), V[0].AsString(), LineObject(V[1])));
    });
    // AddPair(Name, Value[, Object]) adds "Name=Value" and gives the list, for the next AddPair.
    Strings.AddMethod(QStringLiteral("AddPair"), Args(2, 3), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        const TPascalObjectRef Object = V.size() > 2 ? LineObject(V[2]) : TPascalObjectRef();
        AddLineObject(D, V[0].AsString() + D.NameValueSeparator + V[1].AsString(), Object);
        return TPascalValue(O.shared_from_this());
    });
    Strings.AddMethod(QStringLiteral("Insert"), Args(2, 2), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        CheckUnsorted(D);
        InsertLine(D, CheckedIndex(D, V[0], true), V[1].AsString());
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Delete"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        RemoveLine(D, CheckedIndex(D, V[0]));
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Clear"), Args(0, 0), [](TPascalObject& O, TPascalArgs&) {
        ClearLines(ListData(O));
        return TPascalValue();
    });
    // Move(From, To): the line and its object end up at To. A failing Move leaves the list
    // as it was (Free Pascal's has removed the line by then).
    Strings.AddMethod(QStringLiteral("Move"), Args(2, 2), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        const qsizetype From = CheckedIndex(D, V[0]);
        CheckUnsorted(D);
        const int64_t To = V[1].AsInteger();
        if (To < 0 || To >= D.Lines.size())
            ListIndexError(To);
        PascalChargeEntries(std::abs(To - From));
        D.Lines.move(From, To);
        if (!D.Objects.empty()) {
            const auto Begin = D.Objects.begin();
            if (From < To)
                std::rotate(Begin + From, Begin + From + 1, Begin + To + 1);
            else
                std::rotate(Begin + To, Begin + From, Begin + From + 1);
        }
        return TPascalValue();
    });
    // Find(S, Index) of a sorted list: whether it holds S; Index is where S is or would go.
    Strings.AddMethod(QStringLiteral("Find"), {2, 2, {1}}, [](TPascalObject& O, TPascalArgs& V) {
        const TStringListData& D = ListData(O);
        if (!D.Sorted)
            throw EListError(QStringLiteral("Find ist nur in sortierten Listen möglich"));
        qsizetype Index = 0;
        const bool Found = Find(D, V[0].AsString(), Index);
        V[1] = R::Int(Index);
        return TPascalValue(Found);
    });
    // Nothing is shown while a script changes a list, so there is nothing to hold back.
    Strings.AddMethod(QStringLiteral("BeginUpdate"), Args(0, 0),
                      [](TPascalObject&, TPascalArgs&) { return TPascalValue(); });
    Strings.AddMethod(QStringLiteral("EndUpdate"), Args(0, 0),
                      [](TPascalObject&, TPascalArgs&) { return TPascalValue(); });
    Strings.AddMethod(QStringLiteral("IndexOf"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        return R::Int(IndexOf(ListData(O), V[0].AsString()));
    });
    Strings.AddMethod(QStringLiteral("IndexOfName"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        return R::Int(IndexOfName(ListData(O), V[0].AsString()));
    });
    Strings.AddMethod(QStringLiteral("IndexOfObject"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        const TStringListData& D = ListData(O);
        const TPascalObject* Wanted = LineObject(V[0]).get();
        if (D.Objects.empty())
            return R::Int(Wanted || D.Lines.isEmpty() ? -1 : 0);
        const auto It = std::find_if(D.Objects.begin(), D.Objects.end(),
                                     [&](const TPascalObjectRef& A) { return A.get() == Wanted; });
        PascalChargeEntries(It - D.Objects.begin());
        return R::Int(It == D.Objects.end() ? -1 : It - D.Objects.begin());
    });
    Strings.AddMethod(QStringLiteral("Exchange"), Args(2, 2), [](TPascalObject& O, TPascalArgs& V) {
        TStringListData& D = ListData(O);
        const qsizetype A = CheckedIndex(D, V[0]);
        const qsizetype B = CheckedIndex(D, V[1]);
        D.Lines.swapItemsAt(A, B);
        if (!D.Objects.empty())
            std::swap(D.Objects[static_cast<size_t>(A)], D.Objects[static_cast<size_t>(B)]);
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("Sort"), Args(0, 0), [](TPascalObject& O, TPascalArgs&) {
        SortLines(ListData(O));
        return TPascalValue();
    });
    Strings.AddMethod(QStringLiteral("AddStrings"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        const TStringListData Other = ListData(PascalLiveObject(V[0]));
        AddStrings(ListData(O), Other);
        return TPascalValue();
    });
    // Assign: the lines, objects, separators and line break of the other list (not how it
    // sorts).
    Strings.AddMethod(QStringLiteral("Assign"), Args(1, 1), [](TPascalObject& O, TPascalArgs& V) {
        const TStringListData Other = ListData(PascalLiveObject(V[0]));
        TStringListData& D = ListData(O);
        ClearLines(D);
        D.Delimiter = Other.Delimiter;
        D.QuoteChar = Other.QuoteChar;
        D.StrictDelimiter = Other.StrictDelimiter;
        D.NameValueSeparator = Other.NameValueSeparator;
        D.LineBreak = Other.LineBreak;
        AddStrings(D, Other);
        return TPascalValue();
    });
    Strings.AddProperty(QStringLiteral("Count"), 0, [](TPascalObject& O, const TPascalArgs&) {
        return R::Int(ListData(O).Lines.size());
    });
    // Capacity: a smaller capacity than the lines drops the lines beyond it.
    Strings.AddProperty(
        QStringLiteral("Capacity"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return R::Int(ListData(O).Capacity); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            const int64_t Capacity = V.AsInteger();
            if (Capacity < 0 || Capacity > std::numeric_limits<int32_t>::max())
                throw EStringListError(
                    Format(QStringLiteral("Listenkapazität überschritten (%d)"), Capacity));
            if (Capacity < D.Lines.size()) {
                PascalChargeEntries(D.Lines.size() - Capacity);
                D.Lines.resize(static_cast<qsizetype>(Capacity));
                if (!D.Objects.empty())
                    D.Objects.resize(static_cast<size_t>(Capacity));
            }
            D.Capacity = Capacity;
        });
    Strings.AddProperty(
        QStringLiteral("Objects"), 1,
        [](TPascalObject& O, const TPascalArgs& I) {
            const TStringListData& D = ListData(O);
            return TPascalValue(ObjectAt(D, CheckedIndex(D, I[0])));
        },
        [](TPascalObject& O, const TPascalArgs& I, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            SetObjectAt(D, CheckedIndex(D, I[0]), LineObject(V));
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
            TStringListData& D = ListData(O);
            SetLines(D, SplitText(D, V.AsString()));
        });
    Strings.AddProperty(
        QStringLiteral("LineBreak"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ListData(O).LineBreak); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            ListData(O).LineBreak = V.AsString();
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
    AddCharProperty(Strings, QStringLiteral("Delimiter"), &TStringListData::Delimiter);
    AddCharProperty(Strings, QStringLiteral("QuoteChar"), &TStringListData::QuoteChar);
    AddCharProperty(Strings, QStringLiteral("NameValueSeparator"), &TStringListData::NameValueSeparator);
    Strings.AddProperty(
        QStringLiteral("StrictDelimiter"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ListData(O).StrictDelimiter); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) {
            ListData(O).StrictDelimiter = V.AsBoolean();
        });
    Strings.AddProperty(QStringLiteral("Names"), 1, [](TPascalObject& O, const TPascalArgs& I) {
        const TStringListData& D = ListData(O);
        return TPascalValue(NameOf(D, D.Lines.at(CheckedIndex(D, I[0]))));
    });
    // ValueFromIndex[I] := '' deletes the line; an index below 0 adds one first. A failing
    // assignment leaves the list as it was.
    Strings.AddProperty(
        QStringLiteral("ValueFromIndex"), 1,
        [](TPascalObject& O, const TPascalArgs& I) {
            const TStringListData& D = ListData(O);
            return TPascalValue(ValueOf(D, D.Lines.at(CheckedIndex(D, I[0]))));
        },
        [](TPascalObject& O, const TPascalArgs& I, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            const QString Value = V.AsString();
            if (Value.isEmpty()) {
                RemoveLine(D, CheckedIndex(D, I[0]));
                return;
            }
            qsizetype Index = I[0].AsInteger() < 0 ? -1 : CheckedIndex(D, I[0]);
            CheckUnsorted(D);
            if (Index < 0)
                Index = AddLine(D, QString());
            D.Lines[Index] = NameOf(D, D.Lines.at(Index)) + D.NameValueSeparator + Value;
        });
    Strings.AddProperty(
        QStringLiteral("Values"), 1,
        [](TPascalObject& O, const TPascalArgs& I) {
            const TStringListData& D = ListData(O);
            const qsizetype P = IndexOfName(D, I[0].AsString());
            return TPascalValue(P < 0 ? QString() : ValueOf(D, D.Lines.at(P)));
        },
        [](TPascalObject& O, const TPascalArgs& I, const TPascalValue& V) {
            TStringListData& D = ListData(O);
            const QString Name = I[0].AsString();
            const QString Value = V.AsString();
            const qsizetype P = IndexOfName(D, Name);
            if (Value.isEmpty()) {
                if (P >= 0)
                    RemoveLine(D, P);
            } else if (P >= 0) {
                CheckUnsorted(D);
                D.Lines[P] = Name + D.NameValueSeparator + Value;
            } else {
                AddLine(D, Name + D.NameValueSeparator + Value);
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
    A.AddConstant(QStringLiteral("sLineBreak"), TPascalValue(DefaultLineBreak));
}

TPascalObjectRef PascalNewStringList(const QStringList& ALines)
{
    TStringListData D;
    D.Lines = ALines;
    D.Capacity = GrownCapacity(0, ALines.size());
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
        TStringListData& D = ListData(PascalLiveObject(AList));
        D.Lines = ALines;
        D.Objects.clear();
        D.Capacity = GrownCapacity(D.Capacity, ALines.size());
    } catch (const TPascalRaise& E) {
        throw EInvalidCast(PascalExceptionMessage(*E.Object));
    }
}

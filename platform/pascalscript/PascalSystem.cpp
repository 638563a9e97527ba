// The built-ins of the script: standard routines, TObject and the exception classes (the
// string lists are in PascalStringList.cpp).
#include "PascalFormat.h"
#include "PascalRuntime.h"

#include "UQxFormat.h"

#include <cmath>
#include <limits>

using K = TPascalValue::Kind;
using R = TPascalRuntime;

namespace {

// Builds a call signature: the minimum and maximum argument count, plus the zero-based positions
// of the arguments the routine assigns back, as in SetLength's {0} and TryStrToInt's {1} below.
TPascalRoutineInfo Args(int AMin, int AMax, QList<int> AVar = {})
{
    return TPascalRoutineInfo{AMin, AMax, std::move(AVar)};
}

// Reads the message kept as a QString in the object's data. When the data holds anything else,
// including nothing, the result is empty rather than the class name that PascalExceptionMessage
// falls back to.
QString ExceptionText(const TPascalObject& AObject)
{
    if (const auto* S = std::any_cast<QString>(&AObject.Data()))
        return *S;
    return {};
}

// ---------------------------------------------------------------------------------------

QString AsciiUpper(QString S)
{
    // Shifts only a to z down by 32 to A to Z, so letters outside ASCII keep their case: 'äb'
    // becomes 'äB'. AnsiUpperCase uses QString::toUpper instead.
    for (QChar& C : S)
        if (C >= u'a' && C <= u'z')
            C = QChar(C.unicode() - 32);
    return S;
}

QString AsciiLower(QString S)
{
    // Mirror of AsciiUpper: only A to Z move up by 32 to a to z.
    for (QChar& C : S)
        if (C >= u'A' && C <= u'Z')
            C = QChar(C.unicode() + 32);
    return S;
}

// Collapses QString::compare's arbitrary negative or positive result to -1, 0 or 1; for example,
// -5 gives -1.
int Sign(int AValue)
{
    return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0);
}

QString CheckLength(const QString& AText)
{
    // A finished result longer than PascalMaxStringLength raises EOutOfMemory. Otherwise the text
    // is returned unchanged.
    if (AText.size() > PascalMaxStringLength)
        throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
    return AText;
}

// A text argument that the routine reads whole.
QString TextArg(const TPascalValue& AValue)
{
    // The whole length is passed to PascalChargeText before the calling routine scans the text.
    QString S = AValue.AsString();
    PascalChargeText(S.size());
    return S;
}

int64_t ToIndex(const TPascalValue& AValue)
{
    return AValue.AsInteger();
}

double ToFloat(const TPascalValue& AValue)
{
    return AValue.AsDouble();
}

// NaN becomes EInvalidOp and an infinity becomes EOverflow. Finite values pass through unchanged.
double CheckFloat(double AValue)
{
    if (std::isnan(AValue))
        throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
    if (std::isinf(AValue))
        throw EOverflow(QStringLiteral("Gleitkommaüberlauf"));
    return AValue;
}

// NaN and infinities are rejected as well. -2^63 itself is allowed because it is exactly
// Low(Int64). For example, 1e19 raises EInvalidOp instead of reaching the cast.
int64_t FloatToInt(long double AValue)
{
    // 2^63 is the first value outside Int64.
    if (!std::isfinite(AValue) || AValue >= 9223372036854775808.0L || AValue < -9223372036854775808.0L)
        throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
    return static_cast<int64_t>(AValue);
}

QString IntText(const TPascalValue& AValue)
{
    return QString::number(static_cast<qlonglong>(AValue.AsInteger()));
}

TPascalValue StepOrdinal(const TPascalValue& AValue, int64_t ADelta)
{
    switch (AValue.GetKind()) {
    case K::Integer:
        // Integers add through uint64 so they wrap instead of overflowing: High(Int64) + 1 gives
        // Low(Int64).
        return R::Int(
            static_cast<int64_t>(static_cast<uint64_t>(R::RawInt(AValue)) + static_cast<uint64_t>(ADelta)));
    case K::Char:
        // The 16-bit cast wraps chars: #$FFFF + 1 gives #0.
        return R::Char(static_cast<char16_t>(R::RawInt(AValue) + ADelta));
    case K::Boolean:
        // Only the low bit is kept, so an odd step flips the value (True + 1 gives False) and an
        // even step leaves it.
        return TPascalValue(((R::RawInt(AValue) + ADelta) & 1) != 0);
    default:
        // Any other ordinal kind comes back as a plain Integer built from PascalOrdinal.
        return R::Int(PascalOrdinal(AValue) + ADelta);
    }
}

void AddFunctions(TPascalAdapter& A)
{
    // Conversions
    A.AddFunction(QStringLiteral("IntToStr"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(IntText(V[0])); });
    A.AddFunction(QStringLiteral("IntToHex"), Args(2, 2), [](TPascalArgs& V) {
        const int64_t I = V[0].AsInteger();
        const uint8_t W = R::Width(V[0]);
        // A width of 64 prints all 64 bits, and any other known width prints the low 32. Width 0
        // prints 32 bits only when the value fits Int32. For example, -1 from a 32-bit value gives
        // FFFFFFFF, and from Int64 it gives FFFFFFFFFFFFFFFF.
        const bool Narrow = W != 64 && (W != 0 || (I >= std::numeric_limits<int32_t>::min() &&
                                                   I <= std::numeric_limits<int32_t>::max()));
        const uint64_t U = Narrow ? static_cast<uint32_t>(I) : static_cast<uint64_t>(I);
        // The requested digit count is clamped to 0..64 and only pads with leading zeros. A longer
        // hex number is never cut, so IntToHex(255, 1) gives FF.
        return TPascalValue(QString::number(U, 16).toUpper().rightJustified(
            static_cast<qsizetype>(std::clamp<int64_t>(V[1].AsInteger(), 0, 64)), u'0'));
    });
    // Shared by StrToInt and StrToInt64. A64 picks the range PascalParseInt accepts, and a failed
    // parse raises EConvertError quoting the text.
    auto StrToIntImpl = [](const QString& S, bool A64) {
        int64_t I = 0;
        if (!PascalParseInt(S, A64, I))
            throw EConvertError(Format(QStringLiteral("\"%s\" ist kein gültiger Integerwert"), S));
        return R::Int(I);
    };
    A.AddFunction(QStringLiteral("StrToInt"), Args(1, 1),
                  [StrToIntImpl](TPascalArgs& V) { return StrToIntImpl(V[0].AsString(), false); });
    A.AddFunction(QStringLiteral("StrToInt64"), Args(1, 1),
                  [StrToIntImpl](TPascalArgs& V) { return StrToIntImpl(V[0].AsString(), true); });
    // On a failed parse, the second argument is returned as the result instead of raising.
    auto StrToIntDefImpl = [](TPascalArgs& V, bool A64) {
        int64_t I = 0;
        if (!PascalParseInt(V[0].AsString(), A64, I))
            return R::Int(V[1].AsInteger());
        return R::Int(I);
    };
    A.AddFunction(QStringLiteral("StrToIntDef"), Args(2, 2),
                  [StrToIntDefImpl](TPascalArgs& V) { return StrToIntDefImpl(V, false); });
    A.AddFunction(QStringLiteral("StrToInt64Def"), Args(2, 2),
                  [StrToIntDefImpl](TPascalArgs& V) { return StrToIntDefImpl(V, true); });
    // V[1] is the var result and is written only on success, so a failed parse leaves the caller's
    // variable as it was.
    A.AddFunction(QStringLiteral("TryStrToInt"), Args(2, 2, {1}), [](TPascalArgs& V) {
        int64_t I = 0;
        if (!PascalParseInt(V[0].AsString(), false, I))
            return TPascalValue(false);
        V[1] = R::Int(I);
        return TPascalValue(true);
    });
    A.AddFunction(QStringLiteral("FloatToStr"), Args(1, 1), [](TPascalArgs& V) {
        // The argument's Extended flag goes to PascalFloatToStr along with the value.
        return TPascalValue(PascalFloatToStr(R::RealOf(V[0]), R::IsExtended(V[0])));
    });
    // Text is read as an Extended.
    A.AddFunction(QStringLiteral("StrToFloat"), Args(1, 1), [](TPascalArgs& V) {
        long double D = 0;
        if (!PascalParseFloat(V[0].AsString(), D))
            throw EConvertError(
                Format(QStringLiteral("\"%s\" ist kein gültiger Gleitkommawert"), V[0].AsString()));
        return R::Real(D, true);
    });
    A.AddFunction(QStringLiteral("StrToFloatDef"), Args(2, 2), [](TPascalArgs& V) {
        long double D = 0;
        if (!PascalParseFloat(V[0].AsString(), D))
            return R::Real(R::RealOf(V[1]), true);
        return R::Real(D, true);
    });
    A.AddFunction(QStringLiteral("TryStrToFloat"), Args(2, 2, {1}), [](TPascalArgs& V) {
        long double D = 0;
        if (!PascalParseFloat(V[0].AsString(), D))
            return TPascalValue(false);
        V[1] = R::Real(D, true);
        return TPascalValue(true);
    });
    A.AddFunction(QStringLiteral("BoolToStr"), Args(1, 2), [](TPascalArgs& V) {
        const bool B = V[0].AsBoolean();
        // Without a second argument, or with False, the result is the numeric form: True gives
        // '-1' and False gives '0'. Only a True second argument gives the words.
        if (V.size() > 1 && V[1].AsBoolean())
            return TPascalValue(B ? QStringLiteral("True") : QStringLiteral("False"));
        return TPascalValue(B ? QStringLiteral("-1") : QStringLiteral("0"));
    });
    A.AddFunction(QStringLiteral("Format"), Args(2, 2), [](TPascalArgs& V) {
        // The argument list must arrive as an array value, as the script's [ ] literal produces.
        // Its items are copied into a QList for PascalFormat.
        if (V[1].GetKind() != K::Array)
            throw EConvertError(QStringLiteral("Format erwartet eine Liste von Argumenten in [ ]"));
        return TPascalValue(
            PascalFormat(V[0].AsString(), QList<TPascalValue>(R::RawArray(V[1])->Items.begin(),
                                                              R::RawArray(V[1])->Items.end())));
    });

    // Strings
    A.AddFunction(QStringLiteral("Length"), Args(1, 1), [](TPascalArgs& V) {
        // Arrays count their elements. Any other kind is measured by the length of its AsString
        // form.
        if (V[0].GetKind() == K::Array)
            return R::Int(static_cast<int64_t>(R::RawArray(V[0])->Items.size()));
        return R::Int(V[0].AsString().size());
    });
    A.AddFunction(QStringLiteral("SetLength"), Args(2, 2, {0}), [](TPascalArgs& V) {
        const int64_t N = V[1].AsInteger();
        if (V[0].GetKind() == K::Array) {
            const auto& Old = R::RawArray(V[0]);
            // A static array keeps its length. Only dynamic arrays get past here.
            if (Old->Static)
                throw EInvalidOp(
                    QStringLiteral("Die Länge eines statischen Arrays kann nicht geändert werden"));
            if (N > PascalMaxArrayLength)
                throw EOutOfMemory(QStringLiteral("Das Array ist zu groß"));
            // The kept elements are copied, the new ones made.
            PascalChargeEntries(std::min<int64_t>(N, static_cast<int64_t>(Old->Items.size())));
            PascalCharge(N - static_cast<int64_t>(Old->Items.size()));
            // A fresh copy of *Old is resized rather than Old itself, so any other value still
            // sharing Old sees no change.
            auto Arr = std::make_shared<TPascalArray>(*Old);
            // A negative length counts as 0. For example, with 3 old items and N = 5, the 3 items
            // are kept and two PascalDefaultValue(ElemType) items are appended.
            const size_t Size = static_cast<size_t>(std::max<int64_t>(N, 0));
            if (Size < Arr->Items.size())
                Arr->Items.resize(Size);
            while (Arr->Items.size() < Size)
                Arr->Items.push_back(PascalDefaultValue(Arr->ElemType));
            // V[0] is the var argument, so the new array replaces the caller's variable.
            V[0] = R::Array(Arr);
        } else {
            if (N > PascalMaxStringLength)
                throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
            QString S = V[0].AsString();
            // Strings follow the same rules: a negative N empties the text, shrinking truncates,
            // and growing pads with #0. For example, 'ab' with 4 gives 'ab' followed by two #0.
            const qsizetype Size = static_cast<qsizetype>(std::max<int64_t>(N, 0));
            PascalChargeText(Size);
            if (Size < S.size())
                S.truncate(Size);
            else
                S += QString(Size - S.size(), QChar(0));
            V[0] = TPascalValue(S);
        }
        return TPascalValue();
    });
    A.AddFunction(QStringLiteral("Copy"), Args(1, 3), [](TPascalArgs& V) {
        if (V[0].GetKind() == K::Array) {
            // Copy(A) copies the whole array.
            const auto& Src = R::RawArray(V[0]);
            const int64_t Size = static_cast<int64_t>(Src->Items.size());
            // Array indices here are zero-based. From is clamped to 0..Size and Count to what
            // remains. For example, with 5 items, Copy(A, 3, 10) gives From 3 and Count 2, so
            // items 3 and 4.
            const int64_t From = V.size() > 1 ? std::clamp<int64_t>(ToIndex(V[1]), 0, Size) : 0;
            const int64_t Count =
                V.size() > 2 ? std::clamp<int64_t>(ToIndex(V[2]), 0, Size - From) : Size - From;
            auto Arr = std::make_shared<TPascalArray>();
            Arr->ElemType = Src->ElemType;
            PascalChargeEntries(Count);
            Arr->Items.assign(Src->Items.begin() + From, Src->Items.begin() + From + Count);
            return R::Array(Arr);
        }
        // Strings need at least the start index; Copy(S) alone raises EInvalidOp.
        if (V.size() < 2)
            throw EInvalidOp(QStringLiteral("Falsche Anzahl von Parametern für \"Copy\""));
        const QString S = V[0].AsString();
        // String positions are one-based. A start below 1 is moved to 1, and a missing count means
        // up to MaxInt characters.
        const int64_t From = std::max<int64_t>(ToIndex(V[1]), 1);
        const int64_t Count = V.size() > 2 ? ToIndex(V[2]) : std::numeric_limits<int32_t>::max();
        // A start past the end, or a count of zero or less, gives ''.
        if (From > S.size() || Count <= 0)
            return TPascalValue(QString());
        PascalChargeText(std::min<int64_t>(Count, S.size() - From + 1));
        // QString::mid stops at the end of the text. So Copy('abc', 2, 100) gives mid(1, 3) =
        // 'bc', and Copy('abcdef', 3, 2) gives mid(2, 2) = 'cd'.
        return TPascalValue(S.mid(static_cast<qsizetype>(From - 1),
                                  static_cast<qsizetype>(std::min<int64_t>(Count, S.size()))));
    });
    A.AddFunction(QStringLiteral("Pos"), Args(2, 3), [](TPascalArgs& V) {
        const QString Sub = V[0].AsString();
        const QString S = V[1].AsString();
        const int64_t From = V.size() > 2 ? ToIndex(V[2]) : 1;
        // An empty pattern, or a start outside 1..Length(S), returns 0 without searching.
        if (Sub.isEmpty() || From < 1 || From > S.size())
            return R::Int(0);
        PascalChargeText(S.size() - From + 1);
        // indexOf is zero-based and gives -1 on no match, so adding 1 yields the one-based
        // position or 0. For example, Pos('c', 'abc') is 2 + 1 = 3.
        return R::Int(S.indexOf(Sub, static_cast<qsizetype>(From - 1)) + 1);
    });
    A.AddFunction(QStringLiteral("Delete"), Args(3, 3, {0}), [](TPascalArgs& V) {
        QString S = V[0].AsString();
        const int64_t From = ToIndex(V[1]);
        const int64_t Count = ToIndex(V[2]);
        PascalChargeText(S.size());
        // A From outside 1..Length(S), or a Count of zero or less, leaves S unchanged, but it is
        // still written back. For example, Delete on 'abcdef' with 2, 3 removes three characters
        // from index 1, leaving 'aef'.
        if (From >= 1 && From <= S.size() && Count > 0)
            S.remove(static_cast<qsizetype>(From - 1),
                     static_cast<qsizetype>(std::min<int64_t>(Count, S.size())));
        V[0] = TPascalValue(S);
        return TPascalValue();
    });
    A.AddFunction(QStringLiteral("Insert"), Args(3, 3, {1}), [](TPascalArgs& V) {
        const QString Src = V[0].AsString();
        QString S = V[1].AsString();
        // The position is clamped to 1..Length(S)+1, so 0 inserts at the front and any larger
        // value appends.
        const int64_t At = std::clamp<int64_t>(ToIndex(V[2]), 1, S.size() + 1);
        PascalChargeText(S.size() + Src.size());
        S.insert(static_cast<qsizetype>(At - 1), Src);
        // The result's length is checked only after insertion, then it is written back to the var
        // argument V[1].
        V[1] = TPascalValue(CheckLength(S));
        return TPascalValue();
    });
    A.AddFunction(QStringLiteral("UpperCase"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(AsciiUpper(TextArg(V[0]))); });
    A.AddFunction(QStringLiteral("LowerCase"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(AsciiLower(TextArg(V[0]))); });
    A.AddFunction(QStringLiteral("AnsiUpperCase"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(TextArg(V[0]).toUpper()); });
    A.AddFunction(QStringLiteral("AnsiLowerCase"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(TextArg(V[0]).toLower()); });
    // Every character up to and including the space counts as blank, control characters among
    // them. Spaces outside ASCII are kept. For example, #9' a '#13 trims to 'a'.
    auto TrimImpl = [](const QString& S, bool ALeft, bool ARight) {
        qsizetype B = 0;
        qsizetype E = S.size();
        if (ALeft)
            while (B < E && S.at(B) <= u' ')
                ++B;
        if (ARight)
            while (E > B && S.at(E - 1) <= u' ')
                --E;
        return TPascalValue(S.mid(B, E - B));
    };
    A.AddFunction(QStringLiteral("Trim"), Args(1, 1),
                  [TrimImpl](TPascalArgs& V) { return TrimImpl(TextArg(V[0]), true, true); });
    A.AddFunction(QStringLiteral("TrimLeft"), Args(1, 1),
                  [TrimImpl](TPascalArgs& V) { return TrimImpl(TextArg(V[0]), true, false); });
    A.AddFunction(QStringLiteral("TrimRight"), Args(1, 1),
                  [TrimImpl](TPascalArgs& V) { return TrimImpl(TextArg(V[0]), false, true); });
    A.AddFunction(QStringLiteral("StringOfChar"), Args(2, 2), [](TPascalArgs& V) {
        const int64_t N = V[1].AsInteger();
        if (N > PascalMaxStringLength)
            throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
        PascalChargeText(N);
        // A negative count yields '' through the max with 0.
        return TPascalValue(QString(static_cast<qsizetype>(std::max<int64_t>(N, 0)), V[0].AsChar()));
    });
    A.AddFunction(QStringLiteral("SameText"), Args(2, 2), [](TPascalArgs& V) {
        // Case is folded for ASCII letters only, so 'Ä' and 'ä' still differ.
        return TPascalValue(AsciiUpper(TextArg(V[0])) == AsciiUpper(TextArg(V[1])));
    });
    A.AddFunction(QStringLiteral("CompareStr"), Args(2, 2), [](TPascalArgs& V) {
        // Compares UTF-16 code units with case kept, then reduces the result to -1, 0 or 1.
        return R::Int(Sign(QString::compare(TextArg(V[0]), TextArg(V[1]), Qt::CaseSensitive)));
    });
    A.AddFunction(QStringLiteral("CompareText"), Args(2, 2), [](TPascalArgs& V) {
        // Both sides are upper-cased in ASCII first, so 'abc' against 'ABD' compares 'ABC' to
        // 'ABD' and gives -1.
        return R::Int(Sign(QString::compare(AsciiUpper(TextArg(V[0])), AsciiUpper(TextArg(V[1])))));
    });
    A.AddFunction(QStringLiteral("QuotedStr"), Args(1, 1), [](TPascalArgs& V) {
        // Quoting can lengthen the text, so the quoted result is length-checked.
        return TPascalValue(CheckLength(PascalQuoted(TextArg(V[0]), u'\'')));
    });
    A.AddFunction(QStringLiteral("StringReplace"), Args(4, 4), [](TPascalArgs& V) {
        const QString S = TextArg(V[0]);
        const QString Old = V[1].AsString();
        const QString New = V[2].AsString();
        bool All = false;
        bool IgnoreCase = false;
        // The options must be an array value. Items equal to 0 (rfReplaceAll) or 1 (rfIgnoreCase)
        // switch on their flag, and other items change nothing.
        if (V[3].GetKind() != K::Array)
            throw EConvertError(QStringLiteral("StringReplace erwartet eine Menge von Optionen in [ ]"));
        for (const TPascalValue& F : R::RawArray(V[3])->Items) {
            All = All || F.AsInteger() == 0;
            IgnoreCase = IgnoreCase || F.AsInteger() == 1;
        }
        // An empty pattern returns the text unchanged. indexOf would match it at From every time,
        // and the loop would not advance.
        if (Old.isEmpty())
            return TPascalValue(S);
        const Qt::CaseSensitivity CS = IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
        QString Out;
        qsizetype From = 0;
        // Each round appends the text before the match plus New, then moves From past the match.
        // For example, replacing 'X' with '-' in 'aXbX' gives 'a-b-' with rfReplaceAll and 'a-bX'
        // without it.
        for (;;) {
            const qsizetype P = S.indexOf(Old, From, CS);
            if (P < 0)
                break;
            Out += S.mid(From, P - From) + New;
            From = P + Old.size();
            // The length is checked every round, so a long New repeated many times stops as soon
            // as the limit is passed.
            if (Out.size() > PascalMaxStringLength)
                throw EOutOfMemory(QStringLiteral("Die Zeichenkette ist zu lang"));
            if (!All)
                break;
        }
        PascalChargeText(Out.size());
        return TPascalValue(CheckLength(Out + S.mid(From)));
    });
    // Takes 1 to 64 arguments, each read as text and joined in order.
    A.AddFunction(QStringLiteral("Concat"), Args(1, 64), [](TPascalArgs& V) {
        QString S;
        for (const TPascalValue& P : V)
            S += TextArg(P);
        return TPascalValue(CheckLength(S));
    });

    // Ordinals and numbers
    A.AddFunction(QStringLiteral("Ord"), Args(1, 1),
                  [](TPascalArgs& V) { return R::Int(PascalOrdinal(V[0])); });
    A.AddFunction(QStringLiteral("Chr"), Args(1, 1), [](TPascalArgs& V) {
        const int64_t C = V[0].AsInteger();
        // Only one UTF-16 code unit, 0..$FFFF, is accepted; Chr(65536) raises ERangeError.
        if (C < 0 || C > 0xFFFF)
            throw ERangeError(QStringLiteral("Fehler bei Bereichsprüfung"));
        return R::Char(static_cast<char16_t>(C));
    });
    A.AddFunction(QStringLiteral("Succ"), Args(1, 1), [](TPascalArgs& V) { return StepOrdinal(V[0], 1); });
    A.AddFunction(QStringLiteral("Pred"), Args(1, 1), [](TPascalArgs& V) { return StepOrdinal(V[0], -1); });
    A.AddFunction(QStringLiteral("Inc"), Args(1, 2, {0}), [](TPascalArgs& V) {
        // The step defaults to 1, and the stepped value is written back to V[0].
        V[0] = StepOrdinal(V[0], V.size() > 1 ? V[1].AsInteger() : 1);
        return TPascalValue();
    });
    A.AddFunction(QStringLiteral("Dec"), Args(1, 2, {0}), [](TPascalArgs& V) {
        const int64_t D = V.size() > 1 ? V[1].AsInteger() : 1;
        // The step is negated in unsigned arithmetic, so even Low(Int64) can be negated without
        // overflow before StepOrdinal wraps the sum.
        V[0] = StepOrdinal(V[0], static_cast<int64_t>(0 - static_cast<uint64_t>(D)));
        return TPascalValue();
    });
    // Tests bit 0, which also works for negatives in two's complement: -3 is odd.
    A.AddFunction(QStringLiteral("Odd"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue((V[0].AsInteger() & 1) != 0); });
    A.AddFunction(QStringLiteral("Abs"), Args(1, 1), [](TPascalArgs& V) {
        if (V[0].GetKind() == K::Integer) {
            // Of an Integer variable an Integer: Abs(Low(Integer)) stays Low(Integer).
            const int64_t I = R::RawInt(V[0]);
            if (R::Width(V[0]) == 32 && I == std::numeric_limits<int32_t>::min())
                return V[0];
            // Negation goes through uint64, so Low(Int64) wraps back to itself, just as the 32-bit
            // case above is kept.
            return R::Int(I < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(I)) : I);
        }
        // Reals keep their Extended flag.
        return R::Real(std::fabs(R::RealOf(V[0])), R::IsExtended(V[0]));
    });
    A.AddFunction(QStringLiteral("Sqr"), Args(1, 1), [](TPascalArgs& V) {
        // Integer squares go through PascalBinary's multiplication, so they follow the same rules
        // as the script's * operator.
        if (V[0].GetKind() == K::Integer)
            return PascalBinary(TPascalOp::Mul, V[0], V[0]);
        // Other values are squared as double, and an infinite product raises EOverflow through
        // CheckFloat.
        return TPascalValue(CheckFloat(ToFloat(V[0]) * ToFloat(V[0])));
    });
    A.AddFunction(QStringLiteral("Sqrt"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(CheckFloat(std::sqrt(ToFloat(V[0])))); });
    // Exp of a large argument becomes infinite and raises EOverflow.
    A.AddFunction(QStringLiteral("Exp"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(CheckFloat(std::exp(ToFloat(V[0])))); });
    A.AddFunction(QStringLiteral("Ln"), Args(1, 1), [](TPascalArgs& V) {
        const double D = ToFloat(V[0]);
        // Zero and negative arguments are refused before std::log, which would return -inf or NaN
        // for them.
        if (D <= 0)
            throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
        return TPascalValue(std::log(D));
    });
    A.AddFunction(QStringLiteral("Power"), Args(2, 2), [](TPascalArgs& V) {
        // A negative base with a fractional exponent, such as Power(-8, 1/3), gives NaN and raises
        // EInvalidOp.
        return TPascalValue(CheckFloat(std::pow(ToFloat(V[0]), ToFloat(V[1]))));
    });
    A.AddFunction(QStringLiteral("Sin"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(CheckFloat(std::sin(ToFloat(V[0])))); });
    A.AddFunction(QStringLiteral("Cos"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(CheckFloat(std::cos(ToFloat(V[0])))); });
    A.AddFunction(QStringLiteral("ArcTan"), Args(1, 1),
                  [](TPascalArgs& V) { return TPascalValue(std::atan(ToFloat(V[0]))); });
    A.AddFunction(QStringLiteral("Pi"), Args(0, 0), [](TPascalArgs&) { return TPascalValue(M_PI); });
    // std::nearbyint follows the current rounding mode, which by default is to nearest even: 2.5
    // gives 2 and 3.5 gives 4. A result outside Int64 raises EInvalidOp in FloatToInt.
    A.AddFunction(QStringLiteral("Round"), Args(1, 1), [](TPascalArgs& V) {
        // Half to even, as the floating-point unit rounds.
        return R::Int(FloatToInt(std::nearbyint(R::RealOf(V[0]))));
    });
    A.AddFunction(QStringLiteral("Trunc"), Args(1, 1),
                  [](TPascalArgs& V) { return R::Int(FloatToInt(std::trunc(R::RealOf(V[0])))); });
    A.AddFunction(QStringLiteral("Int"), Args(1, 1),
                  [](TPascalArgs& V) { return R::Real(std::trunc(R::RealOf(V[0])), R::IsExtended(V[0])); });
    A.AddFunction(QStringLiteral("Frac"), Args(1, 1), [](TPascalArgs& V) {
        const long double D = R::RealOf(V[0]);
        // The fraction carries the argument's sign: Frac(-2.75) is -0.75.
        return R::Real(D - std::trunc(D), R::IsExtended(V[0]));
    });
    auto MinMax = [](TPascalArgs& V, bool AMax) {
        // Only two Integers stay integer. Any other mix goes through double and returns a double;
        // for example, Max(2, 2.5) gives 2.5.
        if (V[0].GetKind() == K::Integer && V[1].GetKind() == K::Integer) {
            const int64_t A = R::RawInt(V[0]);
            const int64_t B = R::RawInt(V[1]);
            return R::Int(AMax ? std::max(A, B) : std::min(A, B));
        }
        const double A = ToFloat(V[0]);
        const double B = ToFloat(V[1]);
        return TPascalValue(AMax ? std::max(A, B) : std::min(A, B));
    };
    A.AddFunction(QStringLiteral("Max"), Args(2, 2), [MinMax](TPascalArgs& V) { return MinMax(V, true); });
    A.AddFunction(QStringLiteral("Min"), Args(2, 2), [MinMax](TPascalArgs& V) { return MinMax(V, false); });

    // Objects
    A.AddFunction(QStringLiteral("Assigned"), Args(1, 1), [](TPascalArgs& V) {
        // A dynamic array is assigned when it is not empty.
        if (V[0].GetKind() == K::Array && !R::RawArray(V[0])->Static)
            return TPascalValue(!R::RawArray(V[0])->Items.empty());
        // Any value that is neither a dynamic array nor an object, static arrays included, raises
        // EInvalidCast naming its kind.
        if (V[0].GetKind() != K::Object)
            throw EInvalidCast(Format(QStringLiteral("Inkompatible Typen: \"%s\" und \"%s\""),
                                      V[0].KindName(), QStringLiteral("TObject")));
        // An object value counts as assigned when its reference is not null.
        return TPascalValue(R::RawObject(V[0]) != nullptr);
    });
    A.AddFunction(QStringLiteral("FreeAndNil"), Args(1, 1, {0}), [](TPascalArgs& V) {
        const TPascalValue Old = V[0];
        // The variable is set to Nil before Free runs, so it already holds Nil when Free is
        // entered. A Nil or non-object value frees nothing.
        V[0] = TPascalValue::Nil();
        if (Old.GetKind() == K::Object && R::RawObject(Old))
            PascalLiveObject(Old).Free();
        return TPascalValue();
    });

    A.AddConstant(QStringLiteral("True"), TPascalValue(true));
    A.AddConstant(QStringLiteral("False"), TPascalValue(false));
    // MaxInt is the 32-bit maximum, 2147483647, not the Int64 one.
    A.AddConstant(QStringLiteral("MaxInt"), R::Int(std::numeric_limits<int32_t>::max()));
    // These two values are what StringReplace tests its option items against.
    A.AddConstant(QStringLiteral("rfReplaceAll"), R::Int(0));
    A.AddConstant(QStringLiteral("rfIgnoreCase"), R::Int(1));
}

// ---------------------------------------------------------------------------------------

void AddClasses(TPascalAdapter& A)
{
    // TObject is the root class; its parent name is empty.
    TPascalClass& Obj = A.AddClass(QStringLiteral("TObject"), QString());
    // C is the class the call is made on, so the new object is of that class.
    Obj.AddClassMethod(QStringLiteral("Create"), Args(0, 0),
                       [](const TPascalClass& C, TPascalArgs&) { return TPascalValue(C.NewObject()); });
    Obj.AddMethod(QStringLiteral("Free"), Args(0, 0), [](TPascalObject& O, TPascalArgs&) {
        O.Free();
        return TPascalValue();
    });
    // Destroy and Free both end in TPascalObject::Free.
    Obj.AddMethod(QStringLiteral("Destroy"), Args(0, 0), [](TPascalObject& O, TPascalArgs&) {
        O.Free();
        return TPascalValue();
    });
    // The name comes from the class the object was created with.
    Obj.AddMethod(QStringLiteral("ClassName"), Args(0, 0),
                  [](TPascalObject& O, TPascalArgs&) { return TPascalValue(O.ClassType().Name()); });

    TPascalClass& Exc = A.AddClass(QStringLiteral("Exception"), QStringLiteral("TObject"));
    // Exception's Create takes exactly one argument, the message, read as a string.
    Exc.AddClassMethod(QStringLiteral("Create"), Args(1, 1), [](const TPascalClass& C, TPascalArgs& V) {
        return TPascalValue(C.NewObject(V[0].AsString()));
    });
    Exc.AddClassMethod(QStringLiteral("CreateFmt"), Args(2, 2), [](const TPascalClass& C, TPascalArgs& V) {
        // The arguments must come as an array value, as for Format.
        if (V[1].GetKind() != K::Array)
            throw EConvertError(QStringLiteral("Format erwartet eine Liste von Argumenten in [ ]"));
        const auto& Items = R::RawArray(V[1])->Items;
        return TPascalValue(
            C.NewObject(PascalFormat(V[0].AsString(), QList<TPascalValue>(Items.begin(), Items.end()))));
    });
    // The getter yields '' when the data holds no string. The setter replaces whatever the data
    // held with the value's string form.
    Exc.AddProperty(
        QStringLiteral("Message"), 0,
        [](TPascalObject& O, const TPascalArgs&) { return TPascalValue(ExceptionText(O)); },
        [](TPascalObject& O, const TPascalArgs&, const TPascalValue& V) { O.Data() = V.AsString(); });
    // Each row is a class name and its parent. Every parent is Exception or appears in an earlier
    // row, so it is already added when its child is.
    const char* const Kinds[][2] = {
        {"EAbort", "Exception"},           {"EConvertError", "Exception"},
        {"EIntError", "Exception"},        {"EDivByZero", "EIntError"},
        {"ERangeError", "EIntError"},      {"EIntOverflow", "EIntError"},
        {"EMathError", "Exception"},       {"EInvalidOp", "EMathError"},
        {"EZeroDivide", "EMathError"},     {"EOverflow", "EMathError"},
        {"EUnderflow", "EMathError"},      {"EInvalidCast", "Exception"},
        {"EAccessViolation", "Exception"}, {"EInvalidPointer", "Exception"},
        {"EOutOfMemory", "Exception"},     {"EListError", "Exception"},
        {"EStringListError", "Exception"}, {"EArgumentException", "Exception"},
        {"EVariantError", "Exception"},    {"EInvalidOperation", "Exception"},
    };
    for (const auto& KindPair : Kinds)
        A.AddClass(QString::fromLatin1(KindPair[0]), QString::fromLatin1(KindPair[1]));

    // The string list classes are added last, after Exception and all its kinds.
    PascalAddStringListClasses(A);
}

} // namespace

const TPascalAdapter& PascalSystemAdapter()
{
    // Built once, on the first call; C++ runs a local static's initializer only once, even with
    // concurrent callers. The adapter is heap-allocated and never deleted here, so the returned
    // reference stays valid until the process ends.
    static const TPascalAdapter* Adapter = [] {
        auto* A = new TPascalAdapter;
        AddClasses(*A);
        AddFunctions(*A);
        return A;
    }();
    return *Adapter;
}

TPascalObjectRef PascalNewException(const QString& AClassName, const QString& AMessage)
{
    const TPascalAdapter& A = PascalSystemAdapter();
    const TPascalClass* Exc = A.FindClass(QStringLiteral("Exception"));
    const TPascalClass* C = A.FindClass(AClassName);
    // A missing class, or one outside the Exception tree, falls back to Exception, so asking for
    // 'TObject' makes an Exception. Exception itself is added by AddClasses.
    if (!C || !C->InheritsFrom(*Exc))
        C = Exc;
    return C->NewObject(AMessage);
}

QString PascalExceptionMessage(const TPascalObject& AObject)
{
    // Unlike ExceptionText, an object without a string in its data reports its class name, for
    // example 'EAbort', instead of ''.
    if (const auto* S = std::any_cast<QString>(&AObject.Data()))
        return *S;
    return AObject.ClassType().Name();
}

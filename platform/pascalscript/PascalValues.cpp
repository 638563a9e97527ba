// Values of the script: assignment rules, operators, places, errors.
#include "PascalRuntime.h"

#include "UQxFormat.h"

#include <cmath>
#include <limits>

using K = TPascalValue::Kind;
using R = TPascalRuntime;

namespace {

// Width tags stored alongside integers: the low bits give the bit count, and the high bit 0x80
// marks an unsigned value. The 8- and 16-bit types are also held with the two 32-bit tags (see
// PascalCoerce).
constexpr uint8_t WidthSigned32 = 32;
constexpr uint8_t WidthUnsigned32 = 0x80 | 32;
constexpr uint8_t Width64 = 64;

// Raises EInvalidCast naming both kinds. It never returns, because PascalFail always throws a
// TPascalRaise.
[[noreturn]] void Incompatible(const QString& AFrom, const QString& ATo)
{
    PascalFail(QStringLiteral("EInvalidCast"),
               Format(QStringLiteral("Inkompatible Typen: \"%s\" und \"%s\""), AFrom, ATo));
}

// With ARight the message names the operator and both kinds; with a null ARight it names only the
// operand of a unary operator.
[[noreturn]] void NotApplicable(TPascalOp AOp, const TPascalValue& ALeft, const TPascalValue* ARight)
{
    if (ARight)
        PascalFail(QStringLiteral("EInvalidOp"),
                   Format(QStringLiteral("Der Operator \"%s\" ist auf \"%s\" und \"%s\" nicht anwendbar"),
                          PascalOpText(AOp), ALeft.KindName(), ARight->KindName()));
    PascalFail(QStringLiteral("EInvalidOp"),
               Format(QStringLiteral("Der Operator \"%s\" ist auf \"%s\" nicht anwendbar"), PascalOpText(AOp),
                      ALeft.KindName()));
}

// Turns a two's-complement result of unsigned arithmetic back into a signed value, so integer
// overflow wraps instead of being undefined: UX = INT64_MAX, UY = 1 gives 2^63, returned as
// INT64_MIN.
int64_t Wrap(uint64_t AValue)
{
    return static_cast<int64_t>(AValue);
}

// Lets a finite result through unchanged; NaN raises EInvalidOp and an infinity raises EOverflow,
// so no script real ever holds either.
long double CheckFloat(long double AResult)
{
    if (std::isnan(AResult))
        PascalFail(QStringLiteral("EInvalidOp"), QStringLiteral("Ungültige Gleitkommaoperation"));
    if (std::isinf(AResult))
        PascalFail(QStringLiteral("EOverflow"), QStringLiteral("Gleitkommaüberlauf"));
    return AResult;
}

// Only Integer and Double count as numbers; Char and Boolean operands never reach the arithmetic
// paths.
bool IsNumeric(const TPascalValue& A)
{
    return A.GetKind() == K::Integer || A.GetKind() == K::Double;
}

int Compare3(int64_t A, int64_t B)
{
    return A < B ? -1 : (A > B ? 1 : 0);
}

// Maps a three-way result (-1, 0, 1) to the truth of a comparison operator. Any other operator
// gives false, so callers test IsComparison first.
bool CompareResult(TPascalOp AOp, int C)
{
    switch (AOp) {
    case TPascalOp::Eq:
        return C == 0;
    case TPascalOp::Ne:
        return C != 0;
    case TPascalOp::Lt:
        return C < 0;
    case TPascalOp::Le:
        return C <= 0;
    case TPascalOp::Gt:
        return C > 0;
    case TPascalOp::Ge:
        return C >= 0;
    default:
        return false;
    }
}

bool IsComparison(TPascalOp AOp)
{
    return AOp == TPascalOp::Eq || AOp == TPascalOp::Ne || AOp == TPascalOp::Lt || AOp == TPascalOp::Le ||
           AOp == TPascalOp::Gt || AOp == TPascalOp::Ge;
}

// Width of the result of a bit operation on two integers.
uint8_t BitWidth(const TPascalValue& A, const TPascalValue& B)
{
    // Keeps the common width of the operands and passes 0 when they differ.
    return R::Width(A) == R::Width(B) ? R::Width(A) : 0;
}

// For the 32-bit tags the shift happens in 32 bits with the count masked to 0..31, so 1 shl 33
// equals 1 shl 1 and a count of -1 shifts by 31. Shr is always logical: -1 shr 1 at WidthSigned32
// gives 0x7FFFFFFF. A signed 32-bit result is reread as int32, so 1 shl 31 becomes -2147483648.
// Any other width shifts all 64 bits with the count masked to 0..63.
TPascalValue Shift(bool ALeft, const TPascalValue& A, int64_t ACount)
{
    const int64_t V = R::RawInt(A);
    const uint8_t W = R::Width(A);
    if (W == WidthSigned32 || W == WidthUnsigned32) {
        const uint32_t U = static_cast<uint32_t>(V);
        const uint32_t S = ALeft ? U << (ACount & 31) : U >> (ACount & 31);
        return R::Int(
            W == WidthSigned32 ? static_cast<int64_t>(static_cast<int32_t>(S)) : static_cast<int64_t>(S), W);
    }
    const uint64_t U = static_cast<uint64_t>(V);
    return R::Int(Wrap(ALeft ? U << (ACount & 63) : U >> (ACount & 63)), W);
}

// Add, Sub and Mul are computed on the unsigned copies and wrapped, so they never trap on
// overflow. Divide always yields a Double, div and mod stay integers, and only the bit operations
// keep a width.
TPascalValue IntegerOp(TPascalOp AOp, const TPascalValue& A, const TPascalValue& B)
{
    const int64_t X = R::RawInt(A);
    const int64_t Y = R::RawInt(B);
    const uint64_t UX = static_cast<uint64_t>(X);
    const uint64_t UY = static_cast<uint64_t>(Y);
    switch (AOp) {
    case TPascalOp::Add:
        return R::Int(Wrap(UX + UY));
    case TPascalOp::Sub:
        return R::Int(Wrap(UX - UY));
    case TPascalOp::Mul:
        return R::Int(Wrap(UX * UY));
    case TPascalOp::Divide:
        // Mirrors the real path: 0/0 raises EInvalidOp and any other x/0 raises EZeroDivide, not
        // the EDivByZero of div and mod.
        if (Y == 0)
            PascalFail(X == 0 ? QStringLiteral("EInvalidOp") : QStringLiteral("EZeroDivide"),
                       X == 0 ? QStringLiteral("Ungültige Gleitkommaoperation")
                              : QStringLiteral("Gleitkommadivision durch Null"));
        return TPascalValue(static_cast<double>(X) / static_cast<double>(Y));
    case TPascalOp::IntDiv:
    case TPascalOp::Mod:
        if (Y == 0)
            PascalFail(QStringLiteral("EDivByZero"), QStringLiteral("Division durch Null"));
        // Example: INT64_MIN div -1 wraps back to INT64_MIN, and any x mod -1 is 0.
        if (Y == -1) // avoids the overflow of the smallest value divided by -1
            return R::Int(AOp == TPascalOp::IntDiv ? Wrap(0 - UX) : 0);
        // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 div 2
        // = -3 and -7 mod 2 = -1.
        return R::Int(AOp == TPascalOp::IntDiv ? X / Y : X % Y);
    case TPascalOp::And:
        return R::Int(X & Y, BitWidth(A, B));
    case TPascalOp::Or:
        return R::Int(X | Y, BitWidth(A, B));
    case TPascalOp::Xor:
        return R::Int(X ^ Y, BitWidth(A, B));
    case TPascalOp::Shl:
        return Shift(true, A, Y);
    case TPascalOp::Shr:
        return Shift(false, A, Y);
    default:
        // Comparisons use the signed 64-bit raw values.
        if (IsComparison(AOp))
            return TPascalValue(CompareResult(AOp, Compare3(X, Y)));
        NotApplicable(AOp, A, &B);
    }
}

// Arithmetic of reals: in Extended when an operand is one, else in Double.
TPascalValue FloatOp(TPascalOp AOp, const TPascalValue& A, const TPascalValue& B)
{
    // When either operand is Extended, both are read at long double precision through RealOf;
    // otherwise both are read as double. The lambda is handed both results and checks only the one
    // it returns.
    const bool Ext = R::IsExtended(A) || R::IsExtended(B);
    const long double X = Ext ? R::RealOf(A) : A.AsDouble();
    const long double Y = Ext ? R::RealOf(B) : B.AsDouble();
    auto Result = [&](long double AExtended, double ADouble) {
        return Ext ? R::Real(CheckFloat(AExtended), true)
                   : TPascalValue(static_cast<double>(CheckFloat(ADouble)));
    };
    const double DX = static_cast<double>(X);
    const double DY = static_cast<double>(Y);
    switch (AOp) {
    case TPascalOp::Add:
        return Result(X + Y, DX + DY);
    case TPascalOp::Sub:
        return Result(X - Y, DX - DY);
    case TPascalOp::Mul:
        return Result(X * Y, DX * DY);
    case TPascalOp::Divide:
        // Y == 0 also holds for -0.0. 0/0 or NaN/0 raises EInvalidOp and every other x/0 raises
        // EZeroDivide, so no infinity escapes even before CheckFloat.
        if (Y == 0)
            PascalFail(X == 0 || std::isnan(X) ? QStringLiteral("EInvalidOp") : QStringLiteral("EZeroDivide"),
                       X == 0 || std::isnan(X) ? QStringLiteral("Ungültige Gleitkommaoperation")
                                               : QStringLiteral("Gleitkommadivision durch Null"));
        return Result(X / Y, DX / DY);
    default:
        if (IsComparison(AOp))
            return TPascalValue(CompareResult(AOp, X < Y ? -1 : (X > Y ? 1 : 0)));
        NotApplicable(AOp, A, &B);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------

QString PascalOpText(TPascalOp AOp)
{
    // Binary and unary forms share a text (Add and Plus give "+", Sub and Neg give "-"). A value
    // outside the switch gives an empty string.
    switch (AOp) {
    case TPascalOp::Add:
    case TPascalOp::Plus:
        return QStringLiteral("+");
    case TPascalOp::Sub:
    case TPascalOp::Neg:
        return QStringLiteral("-");
    case TPascalOp::Mul:
        return QStringLiteral("*");
    case TPascalOp::Divide:
        return QStringLiteral("/");
    case TPascalOp::IntDiv:
        return QStringLiteral("div");
    case TPascalOp::Mod:
        return QStringLiteral("mod");
    case TPascalOp::And:
        return QStringLiteral("and");
    case TPascalOp::Or:
        return QStringLiteral("or");
    case TPascalOp::Xor:
        return QStringLiteral("xor");
    case TPascalOp::Shl:
        return QStringLiteral("shl");
    case TPascalOp::Shr:
        return QStringLiteral("shr");
    case TPascalOp::Eq:
        return QStringLiteral("=");
    case TPascalOp::Ne:
        return QStringLiteral("<>");
    case TPascalOp::Lt:
        return QStringLiteral("<");
    case TPascalOp::Le:
        return QStringLiteral("<=");
    case TPascalOp::Gt:
        return QStringLiteral(">");
    case TPascalOp::Ge:
        return QStringLiteral(">=");
    case TPascalOp::Not:
        return QStringLiteral("not");
    }
    return {};
}

// Operand kinds are tried in this order: two integers, any mix of Integer and Double (the integer
// becomes a real in FloatOp), two texts, two booleans, two objects, and an array against nil.
// Anything else, including a number against a string, raises EInvalidOp.
TPascalValue PascalBinary(TPascalOp AOp, const TPascalValue& A, const TPascalValue& B)
{
    const K KA = A.GetKind();
    const K KB = B.GetKind();
    if (KA == K::Integer && KB == K::Integer)
        return IntegerOp(AOp, A, B);
    if (IsNumeric(A) && IsNumeric(B))
        return FloatOp(AOp, A, B);
    if (R::IsText(A) && R::IsText(B)) {
        if (AOp == TPascalOp::Add) {
            const QString L = A.AsString();
            const QString Rt = B.AsString();
            // The length limit is checked on the sum before the new string is built; only then is
            // the result length charged.
            if (L.size() + Rt.size() > PascalMaxStringLength)
                PascalFail(QStringLiteral("EOutOfMemory"), QStringLiteral("Die Zeichenkette ist zu lang"));
            PascalChargeText(L.size() + Rt.size());
            return TPascalValue(L + Rt);
        }
        if (IsComparison(AOp)) {
            // Two Chars compare by their raw codes. Any other text pair is compared as strings,
            // case-sensitively by UTF-16 code unit, and the shorter length is charged as the cost.
            if (KA == K::Char && KB == K::Char)
                return TPascalValue(CompareResult(AOp, Compare3(R::RawInt(A), R::RawInt(B))));
            const QString L = A.AsString();
            const QString Rt = B.AsString();
            PascalChargeText(std::min(L.size(), Rt.size()));
            const int C = QString::compare(L, Rt, Qt::CaseSensitive);
            return TPascalValue(CompareResult(AOp, C));
        }
        NotApplicable(AOp, A, &B);
    }
    if (KA == K::Boolean && KB == K::Boolean) {
        // Both operands are already evaluated here, so and/or do not short-circuit. Comparisons
        // order false before true.
        const bool X = R::RawInt(A) != 0;
        const bool Y = R::RawInt(B) != 0;
        switch (AOp) {
        case TPascalOp::And:
            return TPascalValue(X && Y);
        case TPascalOp::Or:
            return TPascalValue(X || Y);
        case TPascalOp::Xor:
            return TPascalValue(X != Y);
        default:
            if (IsComparison(AOp))
                return TPascalValue(CompareResult(AOp, Compare3(X, Y)));
            NotApplicable(AOp, A, &B);
        }
    }
    // Objects compare by reference identity, not by their fields, and only = and <> are allowed.
    if (KA == K::Object && KB == K::Object && (AOp == TPascalOp::Eq || AOp == TPascalOp::Ne)) {
        const bool Same = R::RawObject(A) == R::RawObject(B);
        return TPascalValue(AOp == TPascalOp::Eq ? Same : !Same);
    }
    // A dynamic array equals nil when it is empty.
    if (((KA == K::Array && KB == K::Object && !R::RawObject(B)) ||
         (KB == K::Array && KA == K::Object && !R::RawObject(A))) &&
        (AOp == TPascalOp::Eq || AOp == TPascalOp::Ne)) {
        // A static array never equals nil, whatever it holds; a dynamic one equals nil only with
        // zero items.
        const auto& Arr = R::RawArray(KA == K::Array ? A : B);
        const bool Empty = !Arr->Static && Arr->Items.empty();
        return TPascalValue(AOp == TPascalOp::Eq ? Empty : !Empty);
    }
    NotApplicable(AOp, A, &B);
}

// Negating an Integer wraps through unsigned arithmetic, so -INT64_MIN stays INT64_MIN, and the
// width is not passed on. Integer not is the bitwise complement at the operand's width, so not 0
// gives -1. Real negation keeps the Extended flag, and Boolean not flips the value.
TPascalValue PascalUnary(TPascalOp AOp, const TPascalValue& A)
{
    switch (A.GetKind()) {
    case K::Integer:
        if (AOp == TPascalOp::Neg)
            return R::Int(Wrap(0 - static_cast<uint64_t>(R::RawInt(A))));
        if (AOp == TPascalOp::Not)
            return R::Int(~R::RawInt(A), R::Width(A));
        if (AOp == TPascalOp::Plus)
            return A;
        break;
    case K::Double:
        if (AOp == TPascalOp::Neg)
            return R::Real(-R::RawReal(A), R::IsExtended(A));
        if (AOp == TPascalOp::Plus)
            return A;
        break;
    case K::Boolean:
        if (AOp == TPascalOp::Not)
            return TPascalValue(R::RawInt(A) == 0);
        break;
    default:
        break;
    }
    NotApplicable(AOp, A, nullptr);
}

// Goes through PascalBinary, so comparing kinds without an = (an Integer with a String, say)
// raises EInvalidOp rather than returning false.
bool PascalEquals(const TPascalValue& ALeft, const TPascalValue& ARight)
{
    return PascalBinary(TPascalOp::Eq, ALeft, ARight).AsBoolean();
}

// Integer, Char and Boolean give their raw value. A one-character String gives that UTF-16 code
// unit, so 'A' gives 65. Any other value raises EInvalidCast.
int64_t PascalOrdinal(const TPascalValue& AValue)
{
    switch (AValue.GetKind()) {
    case K::Integer:
    case K::Char:
    case K::Boolean:
        return R::RawInt(AValue);
    case K::String:
        if (R::RawText(AValue).size() == 1)
            return R::RawText(AValue).at(0).unicode();
        break;
    default:
        break;
    }
    PascalFail(QStringLiteral("EInvalidCast"),
               Format(QStringLiteral("Ordinaler Typ erwartet, aber \"%s\" gefunden"), AValue.KindName()));
}

// Only a Boolean is accepted as a condition; an Integer is not read as true or false but raises
// EInvalidCast.
bool PascalCondition(const TPascalValue& AValue)
{
    if (AValue.GetKind() != K::Boolean)
        Incompatible(AValue.KindName(), QStringLiteral("Boolean"));
    return R::RawInt(AValue) != 0;
}

// Checks in this order: the value is an object, the reference is not nil, the object is not freed.
// The returned reference points at the object the value refers to.
TPascalObject& PascalLiveObject(const TPascalValue& AValue)
{
    if (AValue.GetKind() != K::Object)
        Incompatible(AValue.KindName(), QStringLiteral("TObject"));
    const TPascalObjectRef& O = R::RawObject(AValue);
    if (!O)
        PascalFail(QStringLiteral("EAccessViolation"), QStringLiteral("Zugriff auf ein nil-Objekt"));
    if (O->IsFreed())
        PascalFail(QStringLiteral("EInvalidPointer"),
                   Format(QStringLiteral("Zugriff auf ein freigegebenes Objekt der Klasse \"%s\""),
                          O->ClassType().Name()));
    return *O;
}

// ---------------------------------------------------------------------------------------

QString PascalTypeName(const TPascalType* AType)
{
    // A null type and any unnamed type outside arrays and objects are reported as Variant. A named
    // type uses its own name.
    if (!AType)
        return QStringLiteral("Variant");
    if (!AType->Name.isEmpty())
        return AType->Name;
    switch (AType->Kind) {
    case TPascalTypeKind::StaticArray:
    case TPascalTypeKind::DynArray:
        return QStringLiteral("Array");
    case TPascalTypeKind::Object:
        return AType->Class ? AType->Class->Name() : QStringLiteral("TObject");
    default:
        return QStringLiteral("Variant");
    }
}

TPascalArray::~TPascalArray()
{
    // The elements holding arrays of the arrays that go meanwhile wait here.
    thread_local std::vector<TPascalValue>* Pending = nullptr;
    // Inside an outer destructor, this array's own array elements are handed to the outer list
    // rather than destroyed here, so nesting depth never deepens the call stack.
    if (Pending) {
        for (TPascalValue& Item : Items)
            if (Item.GetKind() == K::Array)
                Pending->push_back(std::move(Item));
        return;
    }
    // The outermost destructor owns the list; its address stays valid until the loop below has
    // emptied it.
    std::vector<TPascalValue> Arrays;
    Pending = &Arrays;
    for (TPascalValue& Item : Items)
        if (Item.GetKind() == K::Array)
            Arrays.push_back(std::move(Item));
    // Each popped value is destroyed at the end of its iteration. If it held the last reference to
    // an array, that destructor runs and may append more items to Arrays.
    while (!Arrays.empty()) {
        TPascalValue Item = std::move(Arrays.back());
        Arrays.pop_back();
    }
    // Reset so that the next top-level destruction on this thread starts its own list.
    Pending = nullptr;
}

namespace {

std::shared_ptr<TPascalArray> CloneArray(const TPascalArray& ASource)
{
    // Copies the whole array object, so dynamic arrays among the elements stay shared. Nested
    // static arrays are cloned recursively, so they get value semantics; the recursion depth
    // equals the static nesting depth.
    PascalChargeEntries(static_cast<int64_t>(ASource.Items.size()));
    auto Copy = std::make_shared<TPascalArray>(ASource);
    for (TPascalValue& Item : Copy->Items)
        if (Item.GetKind() == K::Array && R::RawArray(Item) && R::RawArray(Item)->Static)
            Item = R::Array(CloneArray(*R::RawArray(Item)));
    return Copy;
}

// A variant array with the elements of ASource as they are.
std::shared_ptr<TPascalArray> VariantCopy(const TPascalArray& ASource)
{
    // The elements themselves are shared with ASource, and only Low is carried over. Static and
    // ElemType keep the defaults of a new TPascalArray, so the copy has no element type.
    PascalChargeEntries(static_cast<int64_t>(ASource.Items.size()));
    auto Copy = std::make_shared<TPascalArray>();
    Copy->Items = ASource.Items;
    Copy->Low = ASource.Low;
    Copy->InVariant = true;
    return Copy;
}

// The array as a Variant holds it: a variant array as it is; any other array as a copy in
// which each array it holds is a variant array, copied likewise where it was none. The
// arrays are copied in turn, not one inside the other.
std::shared_ptr<TPascalArray> VariantArrayOf(const std::shared_ptr<TPascalArray>& ASource)
{
    // An array already marked InVariant is returned itself, not copied.
    if (ASource->InVariant)
        return ASource;
    std::shared_ptr<TPascalArray> Result = VariantCopy(*ASource);
    std::vector<TPascalArray*> Pending{Result.get()};
    while (!Pending.empty()) {
        TPascalArray* Arr = Pending.back();
        Pending.pop_back();
        for (TPascalValue& Item : Arr->Items) {
            if (Item.GetKind() != K::Array || !R::RawArray(Item) || R::RawArray(Item)->InVariant)
                continue;
            std::shared_ptr<TPascalArray> Copy = VariantCopy(*R::RawArray(Item));
            // The raw pointer stays valid after the move because Item now owns the copy. An
            // element already marked InVariant is neither copied nor searched.
            Pending.push_back(Copy.get());
            Item = R::Array(std::move(Copy));
        }
    }
    return Result;
}

bool IsArrayType(const TPascalType* AType)
{
    return AType && (AType->Kind == TPascalTypeKind::StaticArray || AType->Kind == TPascalTypeKind::DynArray);
}

// Whether the elements of an array of AHeld may stay as they are in an array of AWanted:
// arrays nest in both alike; other kinds of values may differ.
bool ElementsFit(const TPascalType* AHeld, const TPascalType* AWanted)
{
    // Walks both element types in step. The same pointer fits at once; one array and one non-array
    // never fit; two non-arrays always fit. Arrays must match in kind and, if static, in length;
    // Low may differ. Example: array[1..3] of Integer against array[0..2] of Double gives 2 == 2,
    // then Integer against Double, neither an array, so they fit.
    while (AHeld != AWanted) {
        if (!IsArrayType(AHeld) || !IsArrayType(AWanted))
            return !IsArrayType(AHeld) && !IsArrayType(AWanted);
        if (AHeld->Kind != AWanted->Kind || (AHeld->Kind == TPascalTypeKind::StaticArray &&
                                             AHeld->High - AHeld->Low != AWanted->High - AWanted->Low))
            return false;
        AHeld = AHeld->Elem.get();
        AWanted = AWanted->Elem.get();
    }
    return true;
}

// A new array of the type AType with the elements of ASource, each converted for AType's
// elements.
TPascalValue TypedArrayCopy(const TPascalArray& ASource, const TPascalType& AType)
{
    // A static copy takes AType's Low and a dynamic one starts at 0. Each element goes through
    // PascalCoerce, so one unfitting element raises EInvalidCast for the whole copy.
    PascalChargeEntries(static_cast<int64_t>(ASource.Items.size()));
    auto Copy = std::make_shared<TPascalArray>();
    Copy->Static = AType.Kind == TPascalTypeKind::StaticArray;
    Copy->Low = Copy->Static ? AType.Low : 0;
    Copy->ElemType = AType.Elem;
    Copy->Items.reserve(ASource.Items.size());
    for (const TPascalValue& Item : ASource.Items)
        Copy->Items.push_back(PascalCoerce(Item, AType.Elem.get()));
    return R::Array(Copy);
}

} // namespace

// Converts a value for storing into a variable of AType, or raises EInvalidCast. A null type means
// Variant: arrays become variant arrays and other values pass unchanged.
TPascalValue PascalCoerce(const TPascalValue& AValue, const TPascalType* AType)
{
    if (!AType) {
        if (AValue.GetKind() == K::Array && R::RawArray(AValue))
            return R::Array(VariantArrayOf(R::RawArray(AValue)));
        return AValue;
    }
    const K Kind = AValue.GetKind();
    switch (AType->Kind) {
    case TPascalTypeKind::Variant:
        return PascalCoerce(AValue, nullptr);
    case TPascalTypeKind::Integer: {
        // Only Integer values are accepted; a real is never converted to an integer here.
        if (Kind != K::Integer)
            break;
        const int64_t V = R::RawInt(AValue);
        // Narrowing truncates: 300 as an unsigned 8-bit value gives 44, and 200 as a signed 8-bit
        // value gives -56. Widths other than 8, 16 and 32 keep the value at Width64.
        switch (AType->Bits) {
        case 8:
            return AType->Signed ? R::Int(static_cast<int8_t>(V), WidthSigned32)
                                 : R::Int(static_cast<uint8_t>(V), WidthUnsigned32);
        case 16:
            return AType->Signed ? R::Int(static_cast<int16_t>(V), WidthSigned32)
                                 : R::Int(static_cast<uint16_t>(V), WidthUnsigned32);
        case 32:
            return AType->Signed ? R::Int(static_cast<int32_t>(V), WidthSigned32)
                                 : R::Int(static_cast<uint32_t>(V), WidthUnsigned32);
        default:
            return R::Int(V, Width64);
        }
    }
    case TPascalTypeKind::Boolean:
        if (Kind == K::Boolean)
            return AValue;
        break;
    case TPascalTypeKind::Double:
        // A Double variable holds a double; an Extended one all of the value.
        if (Kind == K::Double) {
            const long double V = R::RawReal(AValue);
            // Outside Extended (Bits 80), a finite value beyond double range, such as 1e400,
            // raises EOverflow. Infinities and NaN are not checked here.
            if (AType->Bits != 80 && std::isfinite(V) && !std::isfinite(static_cast<double>(V)))
                PascalFail(QStringLiteral("EOverflow"), QStringLiteral("Gleitkommaüberlauf"));
            return R::Real(V, AType->Bits == 80);
        }
        if (Kind == K::Integer)
            return R::Real(static_cast<long double>(R::RawInt(AValue)), AType->Bits == 80);
        break;
    case TPascalTypeKind::String:
        if (Kind == K::String)
            return AValue;
        // A Char widens to a one-character String.
        if (Kind == K::Char)
            return TPascalValue(AValue.AsString());
        break;
    case TPascalTypeKind::Char:
        if (Kind == K::Char)
            return AValue;
        // Only a String of exactly one character narrows to Char; any other length raises
        // EInvalidCast.
        if (Kind == K::String && R::RawText(AValue).size() == 1)
            return TPascalValue(R::RawText(AValue).at(0));
        break;
    case TPascalTypeKind::Object:
        if (Kind == K::Object) {
            const TPascalObjectRef& O = R::RawObject(AValue);
            // nil fits every class type, and a type without Class accepts any object. Otherwise
            // the object's class must inherit from AType's class.
            if (O && AType->Class && !O->ClassType().InheritsFrom(*AType->Class))
                break;
            return AValue;
        }
        break;
    case TPascalTypeKind::StaticArray:
    case TPascalTypeKind::DynArray:
        // nil is the empty dynamic array.
        if (AType->Kind == TPascalTypeKind::DynArray && Kind == K::Object && !R::RawObject(AValue)) {
            auto Arr = std::make_shared<TPascalArray>();
            Arr->ElemType = AType->Elem;
            return R::Array(Arr);
        }
        if (Kind == K::Array) {
            // A dynamic array is shared, a static one copied, where their elements fit;
            // anything else (a variant array, an array built by [a, b, c]) gives a copy
            // with the elements converted.
            const auto& Arr = R::RawArray(AValue);
            // A static target needs exactly its element count, so array[1..3] requires 3 items.
            if (AType->Kind == TPascalTypeKind::StaticArray &&
                static_cast<int64_t>(Arr->Items.size()) != AType->High - AType->Low + 1)
                break;
            // Variant arrays, arrays without an element type, and arrays whose element types don't
            // fit get a converted copy.
            if (Arr->InVariant || !Arr->ElemType || !ElementsFit(Arr->ElemType.get(), AType->Elem.get()))
                return TypedArrayCopy(*Arr, *AType);
            // Dynamic to dynamic shares the same array object, so later writes through either
            // variable are seen by both.
            if (AType->Kind == TPascalTypeKind::DynArray && !Arr->Static)
                return AValue;
            // Otherwise the clone is relabelled for the target: passing an array[0..2] to an
            // array[1..3] gives the copy Low 1.
            auto Copy = CloneArray(*Arr);
            Copy->Static = AType->Kind == TPascalTypeKind::StaticArray;
            Copy->Low = Copy->Static ? AType->Low : 0;
            Copy->ElemType = AType->Elem;
            return R::Array(Copy);
        }
        break;
    }
    Incompatible(AValue.KindName(), PascalTypeName(AType));
}

// A null or Variant type gives an empty value. An Integer type gives 0, or Low for an enumeration,
// coerced so that it carries the type's width tag.
TPascalValue PascalDefaultValue(const TPascalTypeRef& AType)
{
    if (!AType)
        return {};
    switch (AType->Kind) {
    case TPascalTypeKind::Variant:
        return {};
    case TPascalTypeKind::Integer:
        return PascalCoerce(R::Int(AType->IsEnum ? AType->Low : 0), AType.get());
    case TPascalTypeKind::Boolean:
        return TPascalValue(false);
    case TPascalTypeKind::Double:
        return R::Real(0, AType->Bits == 80);
    case TPascalTypeKind::String:
        return TPascalValue(QString());
    case TPascalTypeKind::Char:
        return R::Char(0);
    case TPascalTypeKind::Object:
        return TPascalValue::Nil();
    case TPascalTypeKind::StaticArray: {
        auto Arr = std::make_shared<TPascalArray>();
        Arr->Low = AType->Low;
        Arr->ElemType = AType->Elem;
        Arr->Static = true;
        // Example: array[2..5] gives N = 4. The count is charged before the memory is reserved,
        // and each element gets its own default, filled in recursively.
        const int64_t N = AType->High - AType->Low + 1;
        PascalCharge(N);
        Arr->Items.reserve(static_cast<size_t>(N));
        for (int64_t I = 0; I < N; ++I)
            Arr->Items.push_back(PascalDefaultValue(AType->Elem));
        return R::Array(Arr);
    }
    case TPascalTypeKind::DynArray: {
        // A dynamic array starts empty with its element type set, so it compares equal to nil.
        auto Arr = std::make_shared<TPascalArray>();
        Arr->ElemType = AType->Elem;
        return R::Array(Arr);
    }
    }
    return {};
}

// ---------------------------------------------------------------------------------------

TPascalValue TPascalRef::Get() const
{
    // A CharIndex of 0 or more means the reference targets one character of the string in *Ptr,
    // counted from 0. Reading past the end raises ERangeError.
    if (CharIndex >= 0) {
        const QString& S = R::RawText(*Ptr);
        if (CharIndex >= S.size())
            PascalFail(QStringLiteral("ERangeError"), QStringLiteral("Fehler bei Bereichsprüfung"));
        return TPascalValue(S.at(CharIndex));
    }
    return *Ptr;
}

void TPascalRef::Set(const TPascalValue& AValue) const
{
    if (CharIndex >= 0) {
        // Built once on first use: an unnamed-size Char type that lets PascalCoerce accept a Char
        // or a one-character String.
        static const TPascalType CharType = [] {
            TPascalType T;
            T.Kind = TPascalTypeKind::Char;
            T.Name = QStringLiteral("Char");
            return T;
        }();
        // The value is coerced before the target is checked, so a wrong value raises EInvalidCast
        // even when the index is also out of range.
        const QChar C = PascalCoerce(AValue, &CharType).AsChar();
        QString& S = R::RawText(*Ptr);
        if (Ptr->GetKind() != K::String || CharIndex >= S.size())
            PascalFail(QStringLiteral("ERangeError"), QStringLiteral("Fehler bei Bereichsprüfung"));
        // QString shares its data implicitly, and writing a character into shared data detaches it
        // into a copy.
        if (!S.isDetached())
            PascalChargeText(S.size()); // the string is copied first
        S[CharIndex] = C;
        return;
    }
    *Ptr = PascalCoerce(AValue, Type.get());
}

TPascalRef TPascalRef::Copy() const
{
    // Takes a snapshot of the current value and keeps it alive through Keep, so the copy no longer
    // follows the original place.
    auto Value = std::make_shared<TPascalValue>(Get());
    TPascalRef Result;
    Result.Ptr = Value.get();
    Result.Keep = std::move(Value);
    // Only a whole-value reference passes on its Type; the copy of a character reference holds the
    // character itself with no type.
    if (CharIndex < 0)
        Result.Type = Type;
    return Result;
}

// ---------------------------------------------------------------------------------------

void PascalFail(const QString& AClassName, const QString& AMessage)
{
    // Line and column are left 0 here; PascalRethrowAt fills them in when the exception passes a
    // statement.
    throw TPascalRaise{PascalNewException(AClassName, AMessage), 0, 0, {}};
}

// The catch clauses run in order. A TPascalRaise keeps any position it already has.
// EPascalLimitError is rethrown unchanged, ahead of the EPascalRuntimeError clause. Runtime errors
// keep their own line if they have one. EAbort and other std::exception types become script
// exceptions that carry the original as an exception_ptr. Exceptions not derived from
// std::exception leave the try uncaught and unchanged.
void PascalRethrowAt(std::exception_ptr AException, int ALine, int AColumn)
{
    try {
        std::rethrow_exception(AException);
    } catch (TPascalRaise& E) {
        if (E.Line == 0) {
            E.Line = ALine;
            E.Column = AColumn;
        }
        throw;
    } catch (const EPascalLimitError&) {
        throw;
    } catch (const EPascalRuntimeError& E) {
        throw TPascalRaise{PascalNewException(E.ScriptClassName(), E.ErrorText()),
                           E.Line() ? E.Line() : ALine, E.Line() ? E.Column() : AColumn, AException};
    } catch (const EAbort& E) {
        throw TPascalRaise{PascalNewException(QStringLiteral("EAbort"), E.Message()), ALine, AColumn,
                           AException};
    } catch (const std::exception&) {
        throw TPascalRaise{
            PascalNewException(QxExceptionClassName(AException), QxExceptionMessage(AException)), ALine,
            AColumn, AException};
    }
}

void TPascalContext::StepLimitExceeded(int ALine, int AColumn) const
{
    // Thrown as EPascalLimitError, which PascalRethrowAt passes on without turning it into a
    // script exception.
    throw EPascalLimitError(
        Format(QStringLiteral("Das Skript hat die Grenze von %d Schritten überschritten"), StepLimit), ALine,
        AColumn, QStringLiteral("EPascalLimitError"));
}

TPascalContext*& PascalActiveContext()
{
    // One pointer per thread, starting null. It is returned by reference so callers can set it.
    thread_local TPascalContext* Context = nullptr;
    return Context;
}

TPascalFrame* TPascalContext::FrameAt(int ALevel) const
{
    // Level 0 is always the program's globals. Other levels follow the static links from the
    // current frame until a frame's Level is no greater than ALevel; the result is null if the
    // chain ends first.
    if (ALevel == 0)
        return &Program.Globals;
    TPascalFrame* F = Current;
    while (F && F->Level > ALevel)
        F = F->Static;
    return F;
}

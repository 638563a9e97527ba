// Inside the Pascal script interpreter: types, storage, the run-time context and the
// syntax tree that the parser builds and the interpreter walks.
#pragma once

#include "UPascalScript.h"

#include <QHash>

#include <map>
#include <memory>
#include <vector>

QX_DECLARE_EXCEPTION(EStringListError, Exception)
QX_DECLARE_EXCEPTION(EAccessViolation, Exception)
QX_DECLARE_EXCEPTION(EInvalidPointer, Exception)

// ---------------------------------------------------------------------------------------
// Types

struct TPascalType;
using TPascalTypeRef = std::shared_ptr<const TPascalType>;

enum class TPascalTypeKind
{
    Variant,
    Integer,
    Boolean,
    Double,
    String,
    Char,
    Object,
    StaticArray,
    DynArray
};

struct TPascalType
{
    TPascalTypeKind Kind = TPascalTypeKind::Variant;
    QString Name;
    int Bits = 32;                       // Integer: 8, 16, 32 or 64; Double: 80 for Extended
    bool Signed = true;                  // Integer
    const TPascalClass* Class = nullptr; // Object: the declared class (nullptr: any)
    int64_t Low = 0;                     // StaticArray bounds
    int64_t High = -1;
    TPascalTypeRef Elem; // arrays
    bool IsEnum = false; // an enumeration (an Integer of its own)
};

// Storage of an array. A static array is copied wherever it is assigned; a dynamic array
// is shared where its elements fit those of the place (an array of arrays nests alike),
// else the place gets a copy with the elements converted. The array a Variant holds (a
// variant array) is a value of its own, as in Free Pascal: a Variant takes a copy of any
// other array, in which every array it holds is a variant array too, and a typed place
// takes a copy of it. Variants share their arrays, and one changes in place only while
// one place alone holds it (it is copied for that place first otherwise). Its elements are
// no variables: V[0] := X sets the element of the array in V, but a var parameter gets a
// copy of V[0], and V[0][1] := X changes a copy of V[0]. So no array can hold itself,
// whatever a script assigns.
struct TPascalArray
{
    std::vector<TPascalValue> Items;
    int64_t Low = 0;
    // The elements' type. nullptr: any value, for an array built by [a, b, c] whose
    // elements are as they came, and for a variant array, whose elements are Variants.
    TPascalTypeRef ElemType;
    bool Static = false;
    bool InVariant = false; // a variant array

    TPascalArray() = default;
    TPascalArray(const TPascalArray&) = default;
    TPascalArray(TPascalArray&&) = default;
    TPascalArray& operator=(const TPascalArray&) = default;
    TPascalArray& operator=(TPascalArray&&) = default;
    // An element can hold the only reference to another array, that one to a third and so
    // on: the arrays of the elements go in turn, not one inside the other.
    ~TPascalArray();
};

// Largest string and array the interpreter builds; more raises an error instead of
// exhausting memory.
constexpr qsizetype PascalMaxStringLength = 16 * 1024 * 1024;
constexpr int64_t PascalMaxArrayLength = 4 * 1024 * 1024;
// Machine stack a script's nested calls may use.
constexpr uintptr_t PascalMaxStack = 2 * 1024 * 1024;

// Access to the inner fields of values.
class TPascalRuntime
{
public:
    static TPascalValue Int(int64_t AValue, uint8_t AWidth = 0)
    {
        TPascalValue V(static_cast<long long>(AValue));
        V.FIntWidth = AWidth;
        return V;
    }
    static TPascalValue Char(char16_t AValue) { return TPascalValue(QChar(AValue)); }
    static TPascalValue Array(std::shared_ptr<TPascalArray> AArray)
    {
        TPascalValue V;
        V.FKind = TPascalValue::Kind::Array;
        V.FArray = std::move(AArray);
        return V;
    }
    // A real number: a Double, or with AExtended an Extended (which keeps all of the long
    // double; a Double holds a value of type double).
    static constexpr uint8_t ExtendedWidth = 80;
    static TPascalValue Real(long double AValue, bool AExtended)
    {
        TPascalValue V(0.0);
        V.FDouble = AExtended ? AValue : static_cast<long double>(static_cast<double>(AValue));
        V.FIntWidth = AExtended ? ExtendedWidth : 0;
        return V;
    }
    static bool IsExtended(const TPascalValue& AValue)
    {
        return AValue.FKind == TPascalValue::Kind::Double && AValue.FIntWidth == ExtendedWidth;
    }
    static long double RawReal(const TPascalValue& AValue) { return AValue.FDouble; }
    // A number as a real with all of its precision: an Extended stays one, an Int64 converts
    // exactly. Anything else raises as AsDouble does.
    static long double RealOf(const TPascalValue& AValue)
    {
        if (AValue.FKind == TPascalValue::Kind::Double)
            return AValue.FDouble;
        if (AValue.FKind == TPascalValue::Kind::Integer)
            return static_cast<long double>(AValue.FInt);
        return AValue.AsDouble();
    }
    // A String or a Char: a text to the string operators.
    static bool IsText(const TPascalValue& AValue)
    {
        return AValue.FKind == TPascalValue::Kind::String || AValue.FKind == TPascalValue::Kind::Char;
    }
    static uint8_t Width(const TPascalValue& AValue) { return AValue.FIntWidth; }
    static void SetWidth(TPascalValue& AValue, uint8_t AWidth) { AValue.FIntWidth = AWidth; }
    static int64_t RawInt(const TPascalValue& AValue) { return AValue.FInt; }
    static double RawDouble(const TPascalValue& AValue) { return static_cast<double>(AValue.FDouble); }
    static const QString& RawText(const TPascalValue& AValue) { return AValue.FText; }
    static QString& RawText(TPascalValue& AValue) { return AValue.FText; }
    static const TPascalObjectRef& RawObject(const TPascalValue& AValue) { return AValue.FObject; }
    static const std::shared_ptr<TPascalArray>& RawArray(const TPascalValue& AValue) { return AValue.FArray; }
};

// Registers TStrings, TStringList and their constants with the built-ins.
void PascalAddStringListClasses(TPascalAdapter& AAdapter);

// ---------------------------------------------------------------------------------------
// Errors while running

// An exception of the script in flight: the exception object and where it was raised.
struct TPascalRaise
{
    TPascalObjectRef Object;
    int Line = 0;
    int Column = 0;
    std::exception_ptr Inner; // the host's exception that became this one
};

// A new exception object of the built-in class AClassName with the message.
TPascalObjectRef PascalNewException(const QString& AClassName, const QString& AMessage);
// The message of an exception object (its Message property; the class name otherwise).
QString PascalExceptionMessage(const TPascalObject& AObject);
// Raises a script exception of the built-in class with the message; without position.
[[noreturn]] void PascalFail(const QString& AClassName, const QString& AMessage);
// Turns any exception into a script exception; a TPascalRaise without position gets ALine
// and AColumn; EPascalLimitError passes unchanged.
[[noreturn]] void PascalRethrowAt(std::exception_ptr AException, int ALine, int AColumn);

// ---------------------------------------------------------------------------------------
// The objects a script owns

// The objects made while a script runs. They hold references to each other (a list holds
// itself, two lists hold each other) that no count of references ends, and a script that
// stopped early did not get to free them: when the script goes, FreeAll frees each of them
// that is still there, as the script's Free would, and lets go of them. An object leaves
// the arena when it goes before.
class TPascalObjectArena
{
public:
    TPascalObjectArena() = default;
    ~TPascalObjectArena() { FreeAll(); }
    TPascalObjectArena(const TPascalObjectArena&) = delete;
    TPascalObjectArena& operator=(const TPascalObjectArena&) = delete;

    void Adopt(TPascalObject& AObject);
    void Leave(TPascalObject& AObject);
    // Never throws: an error of a destroy hook is dropped.
    void FreeAll() noexcept;

private:
    TPascalObject* FFirst = nullptr;
};

// ---------------------------------------------------------------------------------------
// Storage and the run-time context

// A place that can be read and written: a variable, an array element or one character of
// a string variable.
struct TPascalRef
{
    TPascalValue* Ptr = nullptr;
    std::shared_ptr<void> Keep; // keeps array storage alive
    TPascalTypeRef Type;        // the storage's declared type (nullptr: none)
    qsizetype CharIndex = -1;   // >= 0: that character (0-based) of the string in *Ptr
    // *Ptr is an element of a variant array, which no one else holds now: it may be set at
    // once, but is no variable to hold on to.
    bool InVariantArray = false;

    TPascalValue Get() const;
    void Set(const TPascalValue& AValue) const;
    // A place of its own that holds the value of this one: what is set there goes nowhere.
    TPascalRef Copy() const;
};

struct TPascalFrame
{
    int Level = 0;
    TPascalFrame* Static = nullptr; // frame of the enclosing routine
    std::vector<TPascalValue> Slots;
    std::vector<TPascalRef> Refs; // by-reference parameters, at their slot index
};

class TPascalProgram;
struct TPascalRoutine;

class TPascalContext
{
public:
    TPascalContext(TPascalProgram& AProgram, int64_t AStepLimit, int ADepthLimit)
        : Program(AProgram), StepLimit(AStepLimit), DepthLimit(ADepthLimit),
          StackStart(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)))
    {
    }

    TPascalProgram& Program;
    TPascalFrame* Current = nullptr;
    int64_t Steps = 0;
    int64_t StepLimit;
    int Depth = 0;
    int DepthLimit;
    // Exceptions being handled, innermost last (for "raise;").
    std::vector<TPascalRaise> Handling;
    // Where the machine stack stood when the host called; nested calls may use at most
    // PascalMaxStack bytes below it, whatever the depth limit allows.
    uintptr_t StackStart;

    // Position of the statement that runs.
    int Line = 0;
    int Column = 0;

    void Step(int ALine, int AColumn)
    {
        Line = ALine;
        Column = AColumn;
        if (++Steps > StepLimit && StepLimit > 0)
            StepLimitExceeded(ALine, AColumn);
    }
    // Work beyond one step: building long strings and arrays, searching long lists.
    void Charge(int64_t AUnits)
    {
        Steps += AUnits;
        if (Steps > StepLimit && StepLimit > 0)
            StepLimitExceeded(Line, Column);
    }
    [[noreturn]] void StepLimitExceeded(int ALine, int AColumn) const;
    TPascalFrame* FrameAt(int ALevel) const;
};

// The context of the script running on this thread (nullptr while compiling).
TPascalContext*& PascalActiveContext();

// Makes AContext the running one for its lifetime.
class TPascalActiveContext
{
public:
    explicit TPascalActiveContext(TPascalContext& AContext) : FSaved(PascalActiveContext())
    {
        PascalActiveContext() = &AContext;
    }
    ~TPascalActiveContext() { PascalActiveContext() = FSaved; }
    TPascalActiveContext(const TPascalActiveContext&) = delete;
    TPascalActiveContext& operator=(const TPascalActiveContext&) = delete;

private:
    TPascalContext* FSaved;
};

// Counts work against the running script's step limit in proportion to the time it takes,
// one step being about the time of a simple statement: one step per value created (array
// elements), per PascalEntriesPerStep list entries or array elements searched, compared,
// moved or copied, and per PascalCharsPerStep characters of text built, copied or scanned.
// Work on short texts and lists is part of its statement's step. So a script cannot take
// unbounded time or memory within one step.
constexpr int PascalCharsPerStep = 256;
constexpr int PascalEntriesPerStep = 8;
inline void PascalCharge(int64_t AUnits)
{
    if (TPascalContext* C = PascalActiveContext(); C && AUnits > 0)
        C->Charge(AUnits);
}
inline void PascalChargeText(int64_t ALength)
{
    if (ALength >= PascalCharsPerStep)
        PascalCharge(ALength / PascalCharsPerStep);
}
inline void PascalChargeEntries(int64_t ACount)
{
    if (ACount >= PascalEntriesPerStep)
        PascalCharge(ACount / PascalEntriesPerStep);
}

// Converts AValue for storage in AType (assignment rules); raises a script exception
// when the kinds do not fit. Static arrays are copied.
TPascalValue PascalCoerce(const TPascalValue& AValue, const TPascalType* AType);
// The initial value of a variable of the type.
TPascalValue PascalDefaultValue(const TPascalTypeRef& AType);
// Type name for messages.
QString PascalTypeName(const TPascalType* AType);

// Operators on values.
enum class TPascalOp
{
    Add,
    Sub,
    Mul,
    Divide,
    IntDiv,
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Neg,
    Not,
    Plus
};
TPascalValue PascalBinary(TPascalOp AOp, const TPascalValue& ALeft, const TPascalValue& ARight);
TPascalValue PascalUnary(TPascalOp AOp, const TPascalValue& AValue);
QString PascalOpText(TPascalOp AOp);
bool PascalEquals(const TPascalValue& ALeft, const TPascalValue& ARight);

// Ordinal value of an Integer, Char or Boolean (raises otherwise).
int64_t PascalOrdinal(const TPascalValue& AValue);
// A Boolean condition (raises for another kind).
bool PascalCondition(const TPascalValue& AValue);
// The live object of a value: raises for nil, a freed object or another kind.
TPascalObject& PascalLiveObject(const TPascalValue& AValue);

// ---------------------------------------------------------------------------------------
// Syntax tree

struct TPascalNode
{
    int Line = 0;
    int Column = 0;
    virtual ~TPascalNode() = default;
};

struct TPascalBinaryExpr;

struct TPascalExpr : TPascalNode
{
    int Depth = 1;
    virtual TPascalValue Eval(TPascalContext& AContext) const = 0;
    // Whether the expression names a place (a variable, an element, a property).
    virtual bool IsAssignable() const { return false; }
    // Whether the expression is a property access (which cannot be a var argument).
    virtual bool IsProperty() const { return false; }
    // Whether the value can be computed while compiling.
    virtual bool IsConstant() const { return false; }
    // The expression as a binary operation (nullptr for any other).
    virtual const TPascalBinaryExpr* AsBinary() const { return nullptr; }
    virtual TPascalRef MakeRef(TPascalContext& AContext) const;
    virtual void Assign(TPascalContext& AContext, const TPascalValue& AValue) const;
};
using TPascalExprPtr = std::unique_ptr<TPascalExpr>;
using TPascalExprList = std::vector<TPascalExprPtr>;

enum class TPascalFlow
{
    Normal,
    Break,
    Continue,
    Exit
};

struct TPascalStmt : TPascalNode
{
    // Counts a step, runs the statement and gives errors without position this one.
    TPascalFlow Run(TPascalContext& AContext) const
    {
        AContext.Step(Line, Column);
        try {
            return Exec(AContext);
        } catch (...) {
            PascalRethrowAt(std::current_exception(), Line, Column);
        }
    }
    virtual TPascalFlow Exec(TPascalContext& AContext) const = 0;
};
using TPascalStmtPtr = std::unique_ptr<TPascalStmt>;

struct TPascalParam
{
    QString Name;
    TPascalTypeRef Type; // nullptr: untyped (any value)
    bool ByRef = false;
    bool HasDefault = false;
    TPascalValue Default;
};

struct TPascalRoutine
{
    QString Name;
    int Line = 0;
    int Column = 0;
    int Level = 1; // level of its frame
    std::vector<TPascalParam> Params;
    bool IsFunction = false;
    TPascalTypeRef ResultType;
    int ResultSlot = -1;
    std::vector<TPascalTypeRef> SlotTypes; // parameters first, then Result and locals
    TPascalStmtPtr Body;
    bool HasBody = false;
};

// Calls a routine of the script. AArgs holds one value per parameter (missing trailing
// ones take their defaults); ARefs the places of by-reference parameters (same index).
// ACall is the call in the script text (nullptr for a call from the host): the place of a
// depth or step limit error.
TPascalValue PascalCallRoutine(TPascalContext& AContext, const TPascalRoutine& ARoutine,
                               std::vector<TPascalValue>& AArgs, std::vector<TPascalRef>& ARefs,
                               const TPascalNode* ACall);

// A compiled script.
class TPascalProgram
{
public:
    TPascalProgram() = default;
    // Frees the objects the script made while its declarations (its classes among them)
    // are still there.
    ~TPascalProgram() { Objects.FreeAll(); }
    TPascalProgram(const TPascalProgram&) = delete;
    TPascalProgram& operator=(const TPascalProgram&) = delete;

    std::vector<std::unique_ptr<TPascalRoutine>> Routines;
    std::map<QString, TPascalRoutine*> GlobalRoutines; // upper-case name
    std::map<QString, int> GlobalVars;                 // upper-case name -> slot
    std::vector<TPascalTypeRef> GlobalTypes;           // per global slot
    TPascalFrame Globals;
    TPascalStmtPtr Main;         // program block or unit initialization; may be empty
    TPascalAdapter LocalClasses; // classes the script declares
    TPascalObjectArena Objects;  // objects made while the script ran
};

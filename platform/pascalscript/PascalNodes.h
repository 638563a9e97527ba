// The nodes of the syntax tree.
#pragma once

#include "PascalRuntime.h"

struct TPascalConstExpr : TPascalExpr
{
    TPascalValue Value;
    TPascalConstExpr() = default;
    explicit TPascalConstExpr(TPascalValue AValue) : Value(std::move(AValue)) {}
    TPascalValue Eval(TPascalContext&) const override { return Value; }
    bool IsConstant() const override { return true; }
};

struct TPascalVarExpr : TPascalExpr
{
    int Level = 0;
    int Index = 0;
    bool ByRef = false;
    TPascalTypeRef Type;
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsAssignable() const override { return true; }
    TPascalRef MakeRef(TPascalContext& AContext) const override;
    void Assign(TPascalContext& AContext, const TPascalValue& AValue) const override;
};

// Base[i, j]: an array element, a character of a string or the default property.
struct TPascalIndexExpr : TPascalExpr
{
    TPascalExprPtr Base;
    TPascalExprList Indexes;
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsAssignable() const override { return true; }
    bool IsConstant() const override;
    TPascalRef MakeRef(TPascalContext& AContext) const override;
    void Assign(TPascalContext& AContext, const TPascalValue& AValue) const override;
};

// Base.Name, Base.Name(args), Base.Name[index]: a property or a method of an object,
// looked up when it runs.
struct TPascalMemberExpr : TPascalExpr
{
    TPascalExprPtr Base;
    QString Name;
    TPascalExprList Args;    // (...)
    TPascalExprList Indexes; // [...]
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsAssignable() const override { return true; }
    bool IsProperty() const override { return true; }
    void Assign(TPascalContext& AContext, const TPascalValue& AValue) const override;
};

// TClass.Name(args): a class method, such as a constructor.
struct TPascalClassCallExpr : TPascalExpr
{
    const TPascalClass* Class = nullptr;
    QString Name;
    const TPascalClass::TMethodEntry* Entry = nullptr;
    TPascalExprList Args;
    TPascalValue Eval(TPascalContext& AContext) const override;
};

// A routine of an adapter or a built-in routine.
struct TPascalNativeCallExpr : TPascalExpr
{
    QString Name;
    const TPascalRoutineInfo* Info = nullptr;
    const TPascalFunction* Func = nullptr;
    bool Pure = false; // a built-in without side effects (may be computed while compiling)
    TPascalExprList Args;
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsConstant() const override;
};

// A routine of the script.
struct TPascalCallExpr : TPascalExpr
{
    QString Name;
    TPascalRoutine* Routine = nullptr; // set after the whole text is read when called before declared
    TPascalExprList Args;
    bool UsedAsValue = false;
    TPascalValue Eval(TPascalContext& AContext) const override;
};

struct TPascalUnaryExpr : TPascalExpr
{
    TPascalOp Op = TPascalOp::Neg;
    TPascalExprPtr Operand;
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsConstant() const override { return Operand->IsConstant(); }
};

// Left Op Right. A chain of operators of one level (a + b - c + ...) is a tree that leans
// to the left, as deep as the chain is long: it is evaluated, asked whether it is constant
// and destroyed in loops, not in nested calls.
struct TPascalBinaryExpr : TPascalExpr
{
    TPascalOp Op = TPascalOp::Add;
    TPascalExprPtr Left;
    TPascalExprPtr Right;
    ~TPascalBinaryExpr() override;
    TPascalValue Eval(TPascalContext& AContext) const override;
    // Asked first when the node is complete (the parser folds constants), then known.
    bool IsConstant() const override
    {
        if (FConstant < 0)
            FConstant = Left->IsConstant() && Right->IsConstant() ? 1 : 0;
        return FConstant == 1;
    }
    const TPascalBinaryExpr* AsBinary() const override { return this; }
    // The operator on the value of the left side. A string of the left side that nothing
    // else holds takes a text of the right side in place (and is the result).
    TPascalValue Apply(TPascalContext& AContext, TPascalValue& ALeft) const;

private:
    mutable int8_t FConstant = -1;
};

// x in [a, b..c]
struct TPascalInExpr : TPascalExpr
{
    TPascalExprPtr Value;
    struct TRange
    {
        TPascalExprPtr Low;
        TPascalExprPtr High; // nullptr: a single element
    };
    std::vector<TRange> Ranges;
    TPascalExprPtr SetValue; // x in SomeArrayOrSetConstant (when not a literal set)
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsConstant() const override;
};

struct TPascalIsExpr : TPascalExpr
{
    TPascalExprPtr Value;
    const TPascalClass* Class = nullptr;
    bool IsAs = false; // "as": gives the object or raises
    TPascalValue Eval(TPascalContext& AContext) const override;
};

struct TPascalCastExpr : TPascalExpr
{
    TPascalTypeRef Type;
    TPascalExprPtr Value;
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsConstant() const override { return Value->IsConstant(); }
};

// [a, b, c] as an open array (Format's arguments, for instance).
struct TPascalArrayExpr : TPascalExpr
{
    TPascalExprList Items;
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsConstant() const override;
};

// High(x) / Low(x) of an array or a string.
struct TPascalBoundExpr : TPascalExpr
{
    bool High = true;
    TPascalExprPtr Value;
    TPascalValue Eval(TPascalContext& AContext) const override;
    bool IsConstant() const override { return Value->IsConstant(); }
};

// ---------------------------------------------------------------------------------------

struct TPascalEmptyStmt : TPascalStmt
{
    TPascalFlow Exec(TPascalContext&) const override { return TPascalFlow::Normal; }
};

struct TPascalCompoundStmt : TPascalStmt
{
    std::vector<TPascalStmtPtr> Items;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalAssignStmt : TPascalStmt
{
    TPascalExprPtr Target;
    TPascalExprPtr Value;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

// V := V + a + b ...: appends the pieces to the string in V in place when nothing else
// shares it, so that a text built piece by piece takes time in proportion to its length.
// Anything else (V holds no string, a piece is no text, a piece changed V) runs as the
// assignment it is.
struct TPascalAppendStmt : TPascalStmt
{
    TPascalExprPtr Target; // the variable V
    TPascalExprPtr Value;  // the whole right side
    struct TPiece
    {
        const TPascalBinaryExpr* Op; // the "+" that appends it
        const TPascalExpr* Value;
    };
    std::vector<TPiece> Pieces; // in the order they are appended
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalExprStmt : TPascalStmt
{
    TPascalExprPtr Value;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalIfStmt : TPascalStmt
{
    TPascalExprPtr Condition;
    TPascalStmtPtr Then;
    TPascalStmtPtr Else;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalCaseStmt : TPascalStmt
{
    TPascalExprPtr Selector;
    struct TBranch
    {
        std::vector<std::pair<TPascalValue, TPascalValue>> Labels; // low, high (equal for one value)
        TPascalStmtPtr Body;
    };
    std::vector<TBranch> Branches;
    TPascalStmtPtr Else;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalForStmt : TPascalStmt
{
    TPascalExprPtr Variable;
    TPascalExprPtr From;
    TPascalExprPtr To;
    bool DownTo = false;
    TPascalStmtPtr Body;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalWhileStmt : TPascalStmt
{
    TPascalExprPtr Condition;
    TPascalStmtPtr Body;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalRepeatStmt : TPascalStmt
{
    TPascalStmtPtr Body;
    TPascalExprPtr Condition;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalExitStmt : TPascalStmt
{
    TPascalExprPtr Value;  // Exit(x)
    TPascalExprPtr Result; // the Result variable when Value is given
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalJumpStmt : TPascalStmt
{
    TPascalFlow Flow = TPascalFlow::Break;
    TPascalFlow Exec(TPascalContext&) const override { return Flow; }
};

struct TPascalTryExceptStmt : TPascalStmt
{
    TPascalStmtPtr Body;
    struct THandler
    {
        const TPascalClass* Class = nullptr;
        int VarLevel = 0;
        int VarIndex = -1; // -1: no variable
        TPascalStmtPtr Body;
    };
    std::vector<THandler> Handlers;
    TPascalStmtPtr Else;     // the else part after "on" handlers
    TPascalStmtPtr CatchAll; // statements of an except part without "on"
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalTryFinallyStmt : TPascalStmt
{
    TPascalStmtPtr Body;
    TPascalStmtPtr Finally;
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

struct TPascalRaiseStmt : TPascalStmt
{
    TPascalExprPtr Value; // nullptr: raise the exception being handled again
    TPascalFlow Exec(TPascalContext& AContext) const override;
};

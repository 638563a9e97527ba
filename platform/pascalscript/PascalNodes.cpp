// Running the syntax tree.
#include "PascalNodes.h"

#include "UQxFormat.h"

#include <QVarLengthArray>

using K = TPascalValue::Kind;
using R = TPascalRuntime;

TPascalRef TPascalExpr::MakeRef(TPascalContext&) const
{
    // Expressions that name no place fail here when used as a variable; variable nodes override
    // this.
    PascalFail(QStringLiteral("EInvalidOp"), QStringLiteral("Variable erwartet"));
}

void TPascalExpr::Assign(TPascalContext& AContext, const TPascalValue& AValue) const
{
    // A node that overrides only MakeRef gets assignment through the reference it builds.
    MakeRef(AContext).Set(AValue);
}

namespace {

// Runs AFunc; an error without position gets the node's.
template <class F> auto At(const TPascalNode& ANode, F&& AFunc) -> decltype(AFunc())
{
    try {
        return AFunc();
    } catch (...) {
        PascalRethrowAt(std::current_exception(), ANode.Line, ANode.Column);
    }
}

// String and Char values are the pieces of text appended in place: their length, and the
// append.
qsizetype PieceLength(const TPascalValue& APiece)
{
    // A Char is held as a code and not as text, so it counts as exactly one character.
    return APiece.GetKind() == K::Char ? 1 : R::RawText(APiece).size();
}

void AppendPiece(QString& AText, const TPascalValue& APiece)
{
    if (APiece.GetKind() == K::Char)
        AText.append(QChar(static_cast<char16_t>(R::RawInt(APiece))));
    else
        AText.append(R::RawText(APiece));
}

void CheckTextLength(qsizetype ALength)
{
    // Callers check the final length before appending, so a string never grows past
    // PascalMaxStringLength.
    if (ALength > PascalMaxStringLength)
        PascalFail(QStringLiteral("EOutOfMemory"), QStringLiteral("Die Zeichenkette ist zu lang"));
}

// Runs a routine of an adapter: evaluates the arguments, passes var arguments by place
// and writes their new values back.
template <class F>
TPascalValue CallNative(TPascalContext& AContext, const TPascalNode& ANode, const QString& AName,
                        const TPascalRoutineInfo& AInfo, const TPascalExprList& AArgs, F&& ACall)
{
    const int N = static_cast<int>(AArgs.size());
    // The argument count is checked before any argument is evaluated, so a wrong call has no side
    // effects from its arguments.
    if (N < AInfo.MinArgs || N > AInfo.MaxArgs)
        PascalFail(QStringLiteral("EInvalidOp"),
                   Format(QStringLiteral("Falsche Anzahl von Parametern für \"%s\""), AName));
    TPascalArgs Values;
    Values.reserve(N);
    std::vector<TPascalRef> Refs;
    for (int I = 0; I < N; ++I) {
        // A var argument must be a real place. It is passed by its current value, and after the
        // call the routine's changed Values[I] is written back through the reference.
        if (AInfo.VarParams.contains(I)) {
            const auto NoVariable = [&] {
                PascalFail(
                    QStringLiteral("EInvalidOp"),
                    Format(QStringLiteral("Für den var-Parameter %d von \"%s\" ist eine Variable nötig"),
                           I + 1, AName));
            };
            // A property has no storage that a reference could point into, so it cannot be a var
            // argument.
            if (!AArgs[I]->IsAssignable() || AArgs[I]->IsProperty())
                NoVariable();
            Refs.push_back(AArgs[I]->MakeRef(AContext));
            if (Refs.back().InVariantArray) // an element of a variant array
                NoVariable();
            Values.push_back(Refs.back().Get());
        } else {
            Values.push_back(AArgs[I]->Eval(AContext));
        }
    }
    TPascalValue Result;
    try {
        // Errors from the routine get the call's position.
        Result = ACall(Values);
    } catch (...) {
        PascalRethrowAt(std::current_exception(), ANode.Line, ANode.Column);
    }
    // Refs holds one entry per var parameter in argument order, so RefIndex walks it in step with
    // I. When the routine throws, nothing is written back.
    size_t RefIndex = 0;
    for (int I = 0; I < N; ++I) {
        if (AInfo.VarParams.contains(I)) {
            Refs[RefIndex++].Set(Values[I]);
        }
    }
    return Result;
}

// One index step of Base[i]: an array element or a string character.
TPascalValue IndexValue(const TPascalValue& ABase, const TPascalValue& AIndex)
{
    // Array example: Low 1 with three items. Index 3 gives Pos 2; index 4 fails with "4 außerhalb
    // von 1..3".
    const int64_t I = PascalOrdinal(AIndex);
    if (ABase.GetKind() == K::Array) {
        const auto& Arr = R::RawArray(ABase);
        const int64_t Pos = I - Arr->Low;
        if (Pos < 0 || Pos >= static_cast<int64_t>(Arr->Items.size()))
            PascalFail(QStringLiteral("ERangeError"),
                       Format(QStringLiteral("Fehler bei Bereichsprüfung: Index %d außerhalb von %d..%d"), I,
                              Arr->Low, Arr->Low + static_cast<int64_t>(Arr->Items.size()) - 1));
        return Arr->Items[static_cast<size_t>(Pos)];
    }
    if (ABase.GetKind() == K::String || ABase.GetKind() == K::Char) {
        const QString S = ABase.AsString();
        // Strings index from 1, and a Char counts as a one-character string: 'abc'[2] is 'b'.
        if (I < 1 || I > S.size())
            PascalFail(QStringLiteral("ERangeError"),
                       Format(QStringLiteral("Fehler bei Bereichsprüfung: Index %d außerhalb von 1..%d"), I,
                              static_cast<long long>(S.size())));
        return TPascalValue(S.at(static_cast<qsizetype>(I - 1)));
    }
    PascalFail(QStringLiteral("EInvalidOp"),
               Format(QStringLiteral("\"%s\" kann nicht indiziert werden"), ABase.KindName()));
}

const TPascalClass::TPropertyEntry& DefaultPropertyOf(const TPascalObject& AObject)
{
    const auto* P = AObject.ClassType().DefaultProperty();
    if (!P)
        PascalFail(QStringLiteral("EInvalidOp"),
                   Format(QStringLiteral("Die Klasse \"%s\" hat keine Standardeigenschaft"),
                          AObject.ClassType().Name()));
    return *P;
}

TPascalArgs EvalList(TPascalContext& AContext, const TPascalExprList& AList, size_t AFrom = 0)
{
    TPascalArgs Values;
    // Values are taken in order from AFrom to the end. Callers use AFrom to pass the indexes left
    // over to a default property.
    for (size_t I = AFrom; I < AList.size(); ++I)
        Values.push_back(AList[I]->Eval(AContext));
    return Values;
}

TPascalValue GetProperty(TPascalObject& AObject, const TPascalClass::TPropertyEntry& AProp,
                         const TPascalArgs& AIndex)
{
    // A getter always receives exactly IndexCount indexes; more or fewer fail before it is called.
    if (AIndex.size() != AProp.IndexCount)
        PascalFail(
            QStringLiteral("EInvalidOp"),
            Format(QStringLiteral("Falsche Anzahl von Indizes für die Eigenschaft \"%s\""), AProp.Name));
    return AProp.Getter(AObject, AIndex);
}

void SetProperty(TPascalObject& AObject, const TPascalClass::TPropertyEntry& AProp, const TPascalArgs& AIndex,
                 const TPascalValue& AValue)
{
    if (AIndex.size() != AProp.IndexCount)
        PascalFail(
            QStringLiteral("EInvalidOp"),
            Format(QStringLiteral("Falsche Anzahl von Indizes für die Eigenschaft \"%s\""), AProp.Name));
    // A property without a Setter is read-only.
    if (!AProp.Setter)
        PascalFail(QStringLiteral("EInvalidOp"),
                   Format(QStringLiteral("Die Eigenschaft \"%s\" kann nur gelesen werden"), AProp.Name));
    AProp.Setter(AObject, AIndex, AValue);
}

} // namespace

// ---------------------------------------------------------------------------------------

TPascalValue TPascalVarExpr::Eval(TPascalContext& AContext) const
{
    TPascalFrame* F = AContext.FrameAt(Level);
    // FrameAt(Level) reaches the frame of the routine that declares the variable. A var parameter
    // lives in Refs and any other variable in Slots.
    return ByRef ? F->Refs[static_cast<size_t>(Index)].Get() : F->Slots[static_cast<size_t>(Index)];
}

TPascalRef TPascalVarExpr::MakeRef(TPascalContext& AContext) const
{
    TPascalFrame* F = AContext.FrameAt(Level);
    if (ByRef)
        return F->Refs[static_cast<size_t>(Index)];
    TPascalRef Ref;
    // The reference points into the frame's Slots, so it is valid only while that frame lives.
    Ref.Ptr = &F->Slots[static_cast<size_t>(Index)];
    Ref.Type = Type;
    return Ref;
}

void TPascalVarExpr::Assign(TPascalContext& AContext, const TPascalValue& AValue) const
{
    TPascalFrame* F = AContext.FrameAt(Level);
    if (ByRef)
        F->Refs[static_cast<size_t>(Index)].Set(AValue);
    else
        F->Slots[static_cast<size_t>(Index)] = PascalCoerce(AValue, Type.get());
}

// ---------------------------------------------------------------------------------------

bool TPascalIndexExpr::IsConstant() const
{
    if (!Base->IsConstant())
        return false;
    for (const auto& I : Indexes)
        if (!I->IsConstant())
            return false;
    return true;
}

TPascalValue TPascalIndexExpr::Eval(TPascalContext& AContext) const
{
    return At(*this, [&]() -> TPascalValue {
        TPascalValue V = Base->Eval(AContext);
        for (size_t I = 0; I < Indexes.size(); ++I) {
            // Once a step yields an object, all remaining indexes go to its default property in
            // one call: for Obj[1, 2] the property gets both.
            if (V.GetKind() == K::Object) {
                TPascalObject& O = PascalLiveObject(V);
                return GetProperty(O, DefaultPropertyOf(O), EvalList(AContext, Indexes, I));
            }
            V = IndexValue(V, Indexes[I]->Eval(AContext));
        }
        return V;
    });
}

TPascalRef TPascalIndexExpr::MakeRef(TPascalContext& AContext) const
{
    // The place is narrowed one index at a time, starting from the base variable's reference.
    TPascalRef Ref = Base->MakeRef(AContext);
    for (const auto& IndexExpr : Indexes) {
        // CharIndex is set once a step has reached a single character of a string, and a character
        // cannot be indexed further.
        if (Ref.CharIndex >= 0)
            PascalFail(QStringLiteral("EInvalidOp"),
                       QStringLiteral("Ein Zeichen kann nicht indiziert werden"));
        // An element of a variant array is no variable: what lies inside it is reached
        // in a copy.
        if (Ref.InVariantArray)
            Ref = Ref.Copy();
        TPascalValue& Cur = *Ref.Ptr;
        const TPascalValue IndexValueV = IndexExpr->Eval(AContext);
        const int64_t I = PascalOrdinal(IndexValueV);
        if (Cur.GetKind() == K::Array) {
            // A variant array that others hold too is copied before it changes.
            if (R::RawArray(Cur)->InVariant && R::RawArray(Cur).use_count() > 1) {
                // Copying counts the items as work before the clone is made.
                PascalChargeEntries(static_cast<int64_t>(R::RawArray(Cur)->Items.size()));
                Cur = R::Array(std::make_shared<TPascalArray>(*R::RawArray(Cur)));
            }
            const auto Arr = R::RawArray(Cur);
            const int64_t Pos = I - Arr->Low;
            if (Pos < 0 || Pos >= static_cast<int64_t>(Arr->Items.size()))
                IndexValue(Cur, IndexValueV); // raises the range error
            Ref.Ptr = &Arr->Items[static_cast<size_t>(Pos)];
            // Keep holds the array, so Ptr stays valid even if the outer value is replaced while
            // the reference is in use.
            Ref.Keep = Arr;
            Ref.Type = Arr->ElemType;
            // The flag carries over to the next step or to the caller, which then works on a copy.
            Ref.InVariantArray = Arr->InVariant;
        } else if (Cur.GetKind() == K::String) {
            if (I < 1 || I > R::RawText(Cur).size())
                IndexValue(Cur, IndexValueV);
            // For a string, Ptr stays on the whole string and CharIndex holds the 0-based position
            // of the character.
            Ref.CharIndex = static_cast<qsizetype>(I - 1);
        } else if (Cur.GetKind() == K::Object) {
            PascalFail(QStringLiteral("EInvalidOp"),
                       QStringLiteral("Eine Eigenschaft kann nicht als var-Parameter übergeben werden"));
        } else {
            // For every other kind, IndexValue raises "kann nicht indiziert werden".
            IndexValue(Cur, IndexValueV);
        }
    }
    return Ref;
}

void TPascalIndexExpr::Assign(TPascalContext& AContext, const TPascalValue& AValue) const
{
    At(*this, [&] {
        // Obj[i] := v goes to the default property; everything else is a place.
        if (!Base->IsAssignable() || Base->IsProperty()) {
            const TPascalValue B = Base->Eval(AContext);
            TPascalObject& O = PascalLiveObject(B);
            SetProperty(O, DefaultPropertyOf(O), EvalList(AContext, Indexes), AValue);
            return;
        }
        {
            const TPascalValue Cur = Base->MakeRef(AContext).Get();
            if (Cur.GetKind() == K::Object) {
                TPascalObject& O = PascalLiveObject(Cur);
                SetProperty(O, DefaultPropertyOf(O), EvalList(AContext, Indexes), AValue);
                return;
            }
        } // Cur holds no array that the assignment would then have to copy
        // Otherwise MakeRef walks to the element or character, and Set stores into it.
        MakeRef(AContext).Set(AValue);
    });
}

// ---------------------------------------------------------------------------------------

TPascalValue TPascalMemberExpr::Eval(TPascalContext& AContext) const
{
    return At(*this, [&]() -> TPascalValue {
        const TPascalValue B = Base->Eval(AContext);
        // The name is compared without regard to case, so "nil.free" also does nothing.
        if (B.GetKind() == K::Object && !R::RawObject(B) &&
            Name.compare(QLatin1String("Free"), Qt::CaseInsensitive) == 0)
            return {}; // nil.Free does nothing
        TPascalObject& O = PascalLiveObject(B);
        const TPascalObjectRef Keep = O.shared_from_this(); // the call may drop the last reference
        const TPascalClass& C = O.ClassType();
        TPascalValue V;
        size_t Used = 0;
        // A name is looked up first as a property and only then as a method, so a property hides a
        // method of the same name.
        if (const auto* P = C.FindProperty(Name)) {
            // Arguments in parentheses are for methods; a property given arguments fails.
            if (!Args.empty())
                PascalFail(QStringLiteral("EInvalidOp"),
                           Format(QStringLiteral("Die Eigenschaft \"%s\" ist keine Methode"), P->Name));
            // An indexed property takes only its first IndexCount indexes. In Obj.Items[1][2] with
            // one index, [2] then applies to the value of Items[1].
            if (P->IndexCount > 0) {
                if (Indexes.size() < static_cast<size_t>(P->IndexCount))
                    PascalFail(QStringLiteral("EInvalidOp"),
                               Format(QStringLiteral("Falsche Anzahl von Indizes für die Eigenschaft \"%s\""),
                                      P->Name));
                TPascalArgs Idx;
                for (int I = 0; I < P->IndexCount; ++I)
                    Idx.push_back(Indexes[static_cast<size_t>(I)]->Eval(AContext));
                Used = static_cast<size_t>(P->IndexCount);
                try {
                    V = P->Getter(O, Idx);
                } catch (...) {
                    PascalRethrowAt(std::current_exception(), Line, Column);
                }
            } else {
                try {
                    V = P->Getter(O, {});
                } catch (...) {
                    PascalRethrowAt(std::current_exception(), Line, Column);
                }
            }
        } else if (const auto* M = C.FindMethod(Name)) {
            // A method without an instance function is a class method and is called with the
            // object's class.
            if (M->Method) {
                V = CallNative(AContext, *this, Name, M->Info, Args,
                               [&](TPascalArgs& AValues) { return M->Method(O, AValues); });
            } else {
                const TPascalClass* Cls = &C;
                V = CallNative(AContext, *this, Name, M->Info, Args,
                               [&](TPascalArgs& AValues) { return M->ClassMethod(*Cls, AValues); });
            }
        } else {
            PascalFail(QStringLiteral("EInvalidOp"),
                       Format(QStringLiteral("Die Klasse \"%s\" hat kein Element \"%s\""), C.Name(), Name));
        }
        // Indexes left over after the property are applied to its value, as in
        // TPascalIndexExpr::Eval.
        for (size_t I = Used; I < Indexes.size(); ++I) {
            if (V.GetKind() == K::Object) {
                TPascalObject& Inner = PascalLiveObject(V);
                return GetProperty(Inner, DefaultPropertyOf(Inner), EvalList(AContext, Indexes, I));
            }
            V = IndexValue(V, Indexes[I]->Eval(AContext));
        }
        return V;
    });
}

void TPascalMemberExpr::Assign(TPascalContext& AContext, const TPascalValue& AValue) const
{
    At(*this, [&] {
        TPascalObject& O = PascalLiveObject(Base->Eval(AContext));
        // Keep holds the object alive while the setter runs.
        const TPascalObjectRef Keep = O.shared_from_this();
        const auto* P = O.ClassType().FindProperty(Name);
        if (!P)
            PascalFail(QStringLiteral("EInvalidOp"),
                       Format(QStringLiteral("Die Klasse \"%s\" hat keine Eigenschaft \"%s\""),
                              O.ClassType().Name(), Name));
        if (static_cast<size_t>(P->IndexCount) != Indexes.size()) {
            // Obj.Prop[i] := v for a plain property holding an object: its default property.
            if (P->IndexCount == 0 && !Indexes.empty()) {
                // The getter supplies the inner object, whose default property takes all indexes;
                // any other count mismatch reaches SetProperty and fails there.
                TPascalObject& Inner = PascalLiveObject(P->Getter(O, {}));
                SetProperty(Inner, DefaultPropertyOf(Inner), EvalList(AContext, Indexes), AValue);
                return;
            }
        }
        // Indexes are evaluated before the setter is called, and the setter's errors get this
        // node's position.
        const TPascalArgs Idx = EvalList(AContext, Indexes);
        try {
            SetProperty(O, *P, Idx, AValue);
        } catch (...) {
            PascalRethrowAt(std::current_exception(), Line, Column);
        }
    });
}

// ---------------------------------------------------------------------------------------

TPascalValue TPascalClassCallExpr::Eval(TPascalContext& AContext) const
{
    const TPascalClass* Cls = Class;
    // Only an entry with a class-method function can be called through the class name.
    if (Entry->ClassMethod)
        return CallNative(AContext, *this, Name, Entry->Info, Args,
                          [&](TPascalArgs& AValues) { return Entry->ClassMethod(*Cls, AValues); });
    PascalFail(QStringLiteral("EInvalidOp"),
               Format(QStringLiteral("\"%s.%s\" ist keine Klassenmethode"), Class->Name(), Name));
}

TPascalValue TPascalNativeCallExpr::Eval(TPascalContext& AContext) const
{
    return CallNative(AContext, *this, Name, *Info, Args,
                      [&](TPascalArgs& AValues) { return (*Func)(AValues); });
}

bool TPascalNativeCallExpr::IsConstant() const
{
    // A call may be folded into a constant only if the routine is Pure, has no var parameters and
    // each argument is constant.
    if (!Pure || !Info->VarParams.isEmpty())
        return false;
    for (const auto& A : Args)
        if (!A->IsConstant())
            return false;
    return true;
}

TPascalValue TPascalCallExpr::Eval(TPascalContext& AContext) const
{
    const TPascalRoutine& Rt = *Routine;
    // Both vectors are sized to the parameter count. By-ref parameters fill Refs and others fill
    // Values, so the other entry stays empty, and arguments left out take the parameter's Default.
    std::vector<TPascalValue> Values(Rt.Params.size());
    std::vector<TPascalRef> Refs(Rt.Params.size());
    for (size_t I = 0; I < Rt.Params.size(); ++I) {
        if (I >= Args.size()) {
            Values[I] = Rt.Params[I].Default;
            continue;
        }
        if (Rt.Params[I].ByRef) {
            Refs[I] = Args[I]->MakeRef(AContext);
            if (Refs[I].InVariantArray)
                Refs[I] = Refs[I].Copy(); // no variable: the routine gets a copy
        } else
            Values[I] = Args[I]->Eval(AContext);
    }
    return PascalCallRoutine(AContext, Rt, Values, Refs, this);
}

TPascalValue PascalCallRoutine(TPascalContext& AContext, const TPascalRoutine& ARoutine,
                               std::vector<TPascalValue>& AArgs, std::vector<TPascalRef>& ARefs,
                               const TPascalNode* ACall)
{
    // Errors point at the call site, or at the routine's declaration when there is no calling
    // node.
    const int Line = ACall ? ACall->Line : ARoutine.Line;
    const int Column = ACall ? ACall->Column : ARoutine.Column;
    if (AContext.Depth >= AContext.DepthLimit)
        throw EPascalLimitError(
            Format(QStringLiteral("Das Skript hat die Grenze von %d verschachtelten Aufrufen überschritten"),
                   AContext.DepthLimit),
            Line, Column, QStringLiteral("EPascalLimitError"));
    // Besides the count of nested calls, this measures the native stack used since StackStart on a
    // stack that grows toward lower addresses. Both checks come before the frame is built.
    const uintptr_t Here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (AContext.StackStart > Here && AContext.StackStart - Here > PascalMaxStack)
        throw EPascalLimitError(QStringLiteral("Das Skript ist zu tief verschachtelt"), Line, Column,
                                QStringLiteral("EPascalLimitError"));
    AContext.Step(Line, Column);
    TPascalFrame Frame;
    Frame.Level = ARoutine.Level;
    // The static link is the frame one level out, so FrameAt can reach variables of the enclosing
    // routines.
    Frame.Static = AContext.FrameAt(ARoutine.Level - 1);
    Frame.Slots.reserve(ARoutine.SlotTypes.size());
    // Parameters come first in Slots and are filled just below; locals and the result start with
    // their type's default value.
    for (size_t I = 0; I < ARoutine.SlotTypes.size(); ++I)
        Frame.Slots.push_back(I < ARoutine.Params.size() ? TPascalValue()
                                                         : PascalDefaultValue(ARoutine.SlotTypes[I]));
    // Refs has one entry per parameter, but only by-ref parameters use theirs; the others are
    // coerced into Slots.
    Frame.Refs.resize(ARoutine.Params.size());
    for (size_t I = 0; I < ARoutine.Params.size(); ++I) {
        if (ARoutine.Params[I].ByRef)
            Frame.Refs[I] = ARefs[I];
        else
            Frame.Slots[I] = PascalCoerce(AArgs[I], ARoutine.Params[I].Type.get());
    }
    // The guard is built before Depth is raised. Its destructor restores the previous frame and
    // depth on any exit, including an exception thrown out of Body.
    struct TRestore
    {
        TPascalContext& C;
        TPascalFrame* Saved;
        ~TRestore()
        {
            C.Current = Saved;
            --C.Depth;
        }
    } Restore{AContext, AContext.Current};
    ++AContext.Depth;
    AContext.Current = &Frame;
    if (ARoutine.Body)
        ARoutine.Body->Run(AContext);
    if (ARoutine.IsFunction)
        return std::move(Frame.Slots[static_cast<size_t>(ARoutine.ResultSlot)]);
    return {};
}

// ---------------------------------------------------------------------------------------

TPascalValue TPascalUnaryExpr::Eval(TPascalContext& AContext) const
{
    return At(*this, [&]() -> TPascalValue { return PascalUnary(Op, Operand->Eval(AContext)); });
}

TPascalBinaryExpr::~TPascalBinaryExpr()
{
    // Takes a chain apart from the top: each node goes once its left side is detached.
    TPascalExprPtr Next = std::move(Left);
    while (Next && Next->AsBinary()) {
        // Left is moved out before Next is replaced. The node being dropped then owns no left
        // side, so its own destructor does almost nothing and the depth of recursion stays flat
        // for chains like a+b+c+d.
        TPascalExprPtr Inner = std::move(static_cast<TPascalBinaryExpr&>(*Next).Left);
        Next = std::move(Inner);
    }
}

TPascalValue TPascalBinaryExpr::Eval(TPascalContext& AContext) const
{
    // The chain below this node: its binary nodes down the left sides, then the operand at
    // the start of the chain; evaluated from there up. A long chain counts as work.
    QVarLengthArray<const TPascalBinaryExpr*, 32> Chain;
    const TPascalExpr* First = this;
    // Example: for (a+b)+c, Chain holds [the +c node, the +b node] and First is a. Evaluation
    // gives a, then applies +b and then +c.
    while (const TPascalBinaryExpr* B = First->AsBinary()) {
        Chain.append(B);
        First = B->Left.get();
    }
    // Each link of the chain is charged as work.
    PascalChargeEntries(Chain.size());
    const TPascalBinaryExpr* Innermost = Chain.back();
    // An error in the first operand gets the innermost node's position.
    TPascalValue Value = At(*Innermost, [&] { return First->Eval(AContext); });
    // The walk runs from the back of Chain (the innermost node) to this node, so left operands are
    // evaluated before right ones.
    for (qsizetype I = Chain.size() - 1; I >= 0; --I)
        Value = At(*Chain[I], [&] { return Chain[I]->Apply(AContext, Value); });
    return Value;
}

// L is taken by non-const reference so its string can be extended in place and moved out.
TPascalValue TPascalBinaryExpr::Apply(TPascalContext& AContext, TPascalValue& L) const
{
    // Boolean "and" and "or" stop as soon as the result is known.
    if (L.GetKind() == K::Boolean) {
        // Short-circuiting applies only when the left side is Boolean; other kinds evaluate both
        // sides and go to PascalBinary.
        if (Op == TPascalOp::And && !R::RawInt(L))
            return TPascalValue(false);
        if (Op == TPascalOp::Or && R::RawInt(L))
            return TPascalValue(true);
    }
    const TPascalValue Rt = Right->Eval(AContext);
    // The string is extended in place only when it is not shared: in s + 'a' + 'b' the
    // intermediate result grows in place. A string still held by a variable goes to PascalBinary,
    // which builds a new one.
    if (Op == TPascalOp::Add && L.GetKind() == K::String && R::RawText(L).isDetached() && R::IsText(Rt)) {
        QString& Text = R::RawText(L);
        CheckTextLength(Text.size() + PieceLength(Rt));
        PascalChargeText(PieceLength(Rt));
        AppendPiece(Text, Rt);
        return std::move(L);
    }
    return PascalBinary(Op, L, Rt);
}

bool TPascalInExpr::IsConstant() const
{
    if (!Value->IsConstant())
        return false;
    // An "in" test has either a set expression or a list of ranges.
    if (SetValue)
        return SetValue->IsConstant();
    for (const auto& Rg : Ranges)
        if (!Rg.Low->IsConstant() || (Rg.High && !Rg.High->IsConstant()))
            return false;
    return true;
}

TPascalValue TPascalInExpr::Eval(TPascalContext& AContext) const
{
    return At(*this, [&]() -> TPascalValue {
        const TPascalValue V = Value->Eval(AContext);
        if (SetValue) {
            const TPascalValue S = SetValue->Eval(AContext);
            if (S.GetKind() != K::Array)
                PascalFail(QStringLiteral("EInvalidOp"), QStringLiteral("Menge erwartet"));
            // Membership in a set value is a linear search using PascalEquals.
            for (const TPascalValue& Item : R::RawArray(S)->Items)
                if (PascalEquals(V, Item))
                    return TPascalValue(true);
            return TPascalValue(false);
        }
        for (const auto& Rg : Ranges) {
            // A single label is compared for equality. A range compares ordinals inclusively, so 5
            // in [1..9] is true; bounds are evaluated in order until the first hit.
            if (!Rg.High) {
                if (PascalEquals(V, Rg.Low->Eval(AContext)))
                    return TPascalValue(true);
            } else {
                const int64_t X = PascalOrdinal(V);
                if (X >= PascalOrdinal(Rg.Low->Eval(AContext)) && X <= PascalOrdinal(Rg.High->Eval(AContext)))
                    return TPascalValue(true);
            }
        }
        return TPascalValue(false);
    });
}

TPascalValue TPascalIsExpr::Eval(TPascalContext& AContext) const
{
    return At(*this, [&]() -> TPascalValue {
        const TPascalValue V = Value->Eval(AContext);
        // Only object values can be tested or cast, otherwise EInvalidCast.
        if (V.GetKind() != K::Object)
            PascalFail(
                QStringLiteral("EInvalidCast"),
                Format(QStringLiteral("Inkompatible Typen: \"%s\" und \"%s\""), V.KindName(), Class->Name()));
        const TPascalObjectRef& O = R::RawObject(V);
        if (!IsAs)
            return TPascalValue(O && !O->IsFreed() && O->ClassType().InheritsFrom(*Class));
        if (O && !PascalLiveObject(V).ClassType().InheritsFrom(*Class))
            PascalFail(QStringLiteral("EInvalidCast"), QStringLiteral("Ungültige Typumwandlung"));
        return V;
    });
}

TPascalValue TPascalCastExpr::Eval(TPascalContext& AContext) const
{
    return At(*this, [&]() -> TPascalValue {
        const TPascalValue V = Value->Eval(AContext);
        switch (Type->Kind) {
        case TPascalTypeKind::Integer:
            // An Integer cast accepts integers, Chars and Booleans by their ordinal, then coerces
            // the result to the target type.
            if (V.GetKind() == K::Integer || V.GetKind() == K::Char || V.GetKind() == K::Boolean)
                return PascalCoerce(R::Int(R::RawInt(V)), Type.get());
            break;
        case TPascalTypeKind::Char:
            if (V.GetKind() == K::Integer || V.GetKind() == K::Char)
                return R::Char(static_cast<char16_t>(R::RawInt(V)));
            break;
        case TPascalTypeKind::Boolean:
            if (V.GetKind() == K::Integer || V.GetKind() == K::Boolean)
                return TPascalValue(R::RawInt(V) != 0);
            break;
        case TPascalTypeKind::Object:
            if (V.GetKind() == K::Object) {
                const TPascalObjectRef& O = R::RawObject(V);
                // Nil passes, and the class is checked only when the target type names one.
                if (O && Type->Class && !PascalLiveObject(V).ClassType().InheritsFrom(*Type->Class))
                    PascalFail(QStringLiteral("EInvalidCast"), QStringLiteral("Ungültige Typumwandlung"));
                return V;
            }
            break;
        default:
            // Other targets, such as strings and reals, are left to PascalCoerce.
            return PascalCoerce(V, Type.get());
        }
        // A break above means the source kind does not fit the target.
        PascalFail(QStringLiteral("EInvalidCast"),
                   Format(QStringLiteral("Ungültige Typumwandlung von \"%s\" in \"%s\""), V.KindName(),
                          PascalTypeName(Type.get())));
    });
}

bool TPascalArrayExpr::IsConstant() const
{
    for (const auto& I : Items)
        if (!I->IsConstant())
            return false;
    return true;
}

TPascalValue TPascalArrayExpr::Eval(TPascalContext& AContext) const
{
    auto Arr = std::make_shared<TPascalArray>();
    // A fresh array is made on each evaluation, and its items are charged as work before being
    // filled.
    PascalCharge(static_cast<int64_t>(Items.size()));
    Arr->Items.reserve(Items.size());
    for (const auto& I : Items)
        Arr->Items.push_back(I->Eval(AContext));
    return R::Array(Arr);
}

TPascalValue TPascalBoundExpr::Eval(TPascalContext& AContext) const
{
    return At(*this, [&]() -> TPascalValue {
        const TPascalValue V = Value->Eval(AContext);
        if (V.GetKind() == K::Array) {
            const auto& Arr = R::RawArray(V);
            // High of an array is Low + count - 1, so an empty array with Low 0 gives -1. For
            // strings Low is 1 and High the length, so an empty string gives 0.
            return R::Int(High ? Arr->Low + static_cast<int64_t>(Arr->Items.size()) - 1 : Arr->Low);
        }
        if (V.GetKind() == K::String || V.GetKind() == K::Char)
            return R::Int(High ? V.AsString().size() : 1);
        PascalFail(QStringLiteral("EInvalidOp"),
                   Format(QStringLiteral("%s ist auf \"%s\" nicht anwendbar"),
                          High ? QStringLiteral("High") : QStringLiteral("Low"), V.KindName()));
    });
}

// ---------------------------------------------------------------------------------------

TPascalFlow TPascalCompoundStmt::Exec(TPascalContext& AContext) const
{
    for (const auto& S : Items) {
        // Any flow other than Normal, such as Break or Exit, stops the list and is passed up
        // unchanged.
        const TPascalFlow F = S->Run(AContext);
        if (F != TPascalFlow::Normal)
            return F;
    }
    return TPascalFlow::Normal;
}

TPascalFlow TPascalAssignStmt::Exec(TPascalContext& AContext) const
{
    // The value is evaluated before the target's indexes, which Assign evaluates afterwards.
    Target->Assign(AContext, Value->Eval(AContext));
    return TPascalFlow::Normal;
}

TPascalFlow TPascalAppendStmt::Exec(TPascalContext& AContext) const
{
    // Base holds the variable's current value. A target that is not a string is assigned the whole
    // value expression the ordinary way.
    TPascalValue Base = Target->Eval(AContext);
    if (Base.GetKind() != K::String) {
        Target->Assign(AContext, Value->Eval(AContext));
        return TPascalFlow::Normal;
    }
    PascalChargeEntries(static_cast<int64_t>(Pieces.size()));
    QVarLengthArray<TPascalValue, 2> Texts;
    qsizetype Length = R::RawText(Base).size();
    const qsizetype BaseLength = Length;
    // Every piece is evaluated and the total length is checked before anything changes. For
    // example, a base of 10 characters with pieces of 3 and 4 is checked as 17.
    for (const TPiece& P : Pieces) {
        TPascalValue V = P.Value->Eval(AContext);
        if (!R::IsText(V)) {
            // What the operator says of a string and anything else.
            At(*P.Op, [&] { return PascalBinary(TPascalOp::Add, TPascalValue(QString()), V); });
        }
        Length += PieceLength(V);
        // The length error is reported at the operator of the piece that pushes the total past the
        // limit.
        At(*P.Op, [&] { CheckTextLength(Length); });
        Texts.append(std::move(V));
    }
    // The variable still holds the string read first (no piece changed it) and can hold
    // any string: append in place.
    const TPascalRef Ref = Target->MakeRef(AContext);
    // A reference to a single character is no whole slot, so it always takes the general path.
    TPascalValue* Slot = Ref.CharIndex < 0 ? Ref.Ptr : nullptr;
    // The fast path needs the slot to still hold the very buffer and length read at first, so a
    // piece whose evaluation changed the variable is handled the slow way. The declared type must
    // also accept any string.
    if (Slot && Slot->GetKind() == K::String &&
        R::RawText(*Slot).constData() == R::RawText(Base).constData() &&
        R::RawText(*Slot).size() == BaseLength &&
        (!Ref.Type || Ref.Type->Kind == TPascalTypeKind::String ||
         Ref.Type->Kind == TPascalTypeKind::Variant)) {
        // Dropping Base removes this code's own share of the buffer, so the append need not copy
        // it.
        Base = TPascalValue(); // now the variable alone may hold the string
        QString& Text = R::RawText(*Slot);
        // If someone else still shares the buffer, the append copies it, and the copy is charged
        // as text of BaseLength.
        if (!Text.isDetached())
            PascalChargeText(BaseLength); // the append copies the string first
        PascalChargeText(Length - BaseLength);
        for (const TPascalValue& V : Texts)
            AppendPiece(Text, V);
        return TPascalFlow::Normal;
    }
    // General path: the pieces are added one by one with the operator's own rules, then stored
    // through Assign with its coercion.
    for (qsizetype I = 0; I < Texts.size(); ++I)
        Base = At(*Pieces[static_cast<size_t>(I)].Op,
                  [&] { return PascalBinary(TPascalOp::Add, Base, Texts[I]); });
    Target->Assign(AContext, Base);
    return TPascalFlow::Normal;
}

TPascalFlow TPascalExprStmt::Exec(TPascalContext& AContext) const
{
    Value->Eval(AContext);
    return TPascalFlow::Normal;
}

TPascalFlow TPascalIfStmt::Exec(TPascalContext& AContext) const
{
    // A missing Then or Else branch acts as an empty statement.
    if (PascalCondition(Condition->Eval(AContext)))
        return Then ? Then->Run(AContext) : TPascalFlow::Normal;
    return Else ? Else->Run(AContext) : TPascalFlow::Normal;
}

TPascalFlow TPascalCaseStmt::Exec(TPascalContext& AContext) const
{
    const TPascalValue V = Selector->Eval(AContext);
    // A string selector or string label is compared with >= and <=; all others compare ordinals.
    const bool Textual = V.GetKind() == K::String;
    for (const auto& B : Branches) {
        // Each label is a Low..High pair, and the first match in source order wins, so later
        // overlapping branches never run.
        for (const auto& [Low, High] : B.Labels) {
            bool Hit;
            if (Textual || Low.GetKind() == K::String)
                Hit = PascalBinary(TPascalOp::Ge, V, Low).AsBoolean() &&
                      PascalBinary(TPascalOp::Le, V, High).AsBoolean();
            else
                Hit = PascalOrdinal(V) >= PascalOrdinal(Low) && PascalOrdinal(V) <= PascalOrdinal(High);
            if (Hit)
                return B.Body ? B.Body->Run(AContext) : TPascalFlow::Normal;
        }
    }
    return Else ? Else->Run(AContext) : TPascalFlow::Normal;
}

TPascalFlow TPascalForStmt::Exec(TPascalContext& AContext) const
{
    // The bounds are evaluated once, so changing them in the body does not change the count of
    // passes.
    const TPascalValue Start = From->Eval(AContext);
    const TPascalValue Stop = To->Eval(AContext);
    int64_t I = PascalOrdinal(Start);
    const int64_t Last = PascalOrdinal(Stop);
    // For an empty range the body never runs and the variable is not assigned.
    if (DownTo ? I < Last : I > Last)
        return TPascalFlow::Normal;
    for (;;) {
        TPascalValue Counter;
        // The counter takes the kind of the start value, so a loop over Chars or Booleans assigns
        // values of that kind.
        if (Start.GetKind() == K::Char)
            Counter = R::Char(static_cast<char16_t>(I));
        else if (Start.GetKind() == K::Boolean)
            Counter = TPascalValue(I != 0);
        else
            Counter = R::Int(I);
        Variable->Assign(AContext, Counter);
        // An empty body still calls Step, so the loop counts as work.
        const TPascalFlow F = Body ? Body->Run(AContext) : (AContext.Step(Line, Column), TPascalFlow::Normal);
        // Break ends the loop and Exit leaves it with its flow; any other flow goes on to the next
        // value.
        if (F == TPascalFlow::Break)
            break;
        if (F == TPascalFlow::Exit)
            return F;
        // The end test comes before the step and uses the local I, so the counter never steps past
        // Last. A loop up to High(Int64) ends without overflow, and changing the variable in the
        // body does not change the iteration.
        if (I == Last)
            break;
        I += DownTo ? -1 : 1;
    }
    return TPascalFlow::Normal;
}

TPascalFlow TPascalWhileStmt::Exec(TPascalContext& AContext) const
{
    // The condition is evaluated before each pass, so the body may never run.
    while (PascalCondition(Condition->Eval(AContext))) {
        const TPascalFlow F = Body ? Body->Run(AContext) : (AContext.Step(Line, Column), TPascalFlow::Normal);
        if (F == TPascalFlow::Break)
            break;
        if (F == TPascalFlow::Exit)
            return F;
    }
    return TPascalFlow::Normal;
}

TPascalFlow TPascalRepeatStmt::Exec(TPascalContext& AContext) const
{
    do {
        // The body runs at least once, and the loop ends when the condition becomes true.
        const TPascalFlow F = Body->Run(AContext);
        if (F == TPascalFlow::Break)
            break;
        if (F == TPascalFlow::Exit)
            return F;
    } while (!PascalCondition(Condition->Eval(AContext)));
    return TPascalFlow::Normal;
}

TPascalFlow TPascalExitStmt::Exec(TPascalContext& AContext) const
{
    // With a value, Exit first stores it into the result target.
    if (Value)
        Result->Assign(AContext, Value->Eval(AContext));
    return TPascalFlow::Exit;
}

TPascalFlow TPascalTryExceptStmt::Exec(TPascalContext& AContext) const
{
    // Only TPascalRaise is caught here; other C++ exceptions pass through untouched.
    TPascalRaise Caught;
    try {
        return Body->Run(AContext);
    } catch (TPascalRaise& E) {
        Caught = std::move(E);
    }
    const TPascalStmt* Handler = nullptr;
    const THandler* On = nullptr;
    // A bare except handles everything. Otherwise the first "on" handler whose class the raised
    // object inherits from wins, in order, and with no match the Else part is used if there is
    // one.
    if (CatchAll) {
        Handler = CatchAll.get();
    } else {
        for (const THandler& H : Handlers) {
            if (Caught.Object->ClassType().InheritsFrom(*H.Class)) {
                On = &H;
                Handler = H.Body.get();
                break;
            }
        }
        if (!On)
            Handler = Else.get();
    }
    // With no handler and no Else, the exception goes on to the next enclosing try.
    if (!Handler && !On)
        throw Caught;
    // "on E: TClass do" stores the raised object in E's slot of the frame that declares it.
    if (On && On->VarIndex >= 0)
        AContext.FrameAt(On->VarLevel)->Slots[static_cast<size_t>(On->VarIndex)] =
            TPascalValue(Caught.Object);
    // The exception stays on Handling while the handler runs, so a bare "raise" inside it can
    // rethrow it; Pop removes it on any exit.
    AContext.Handling.push_back(Caught);
    struct TPop
    {
        std::vector<TPascalRaise>& H;
        ~TPop() { H.pop_back(); }
    } Pop{AContext.Handling};
    // A matched handler with an empty body ends normally.
    return Handler ? Handler->Run(AContext) : TPascalFlow::Normal;
}

TPascalFlow TPascalTryFinallyStmt::Exec(TPascalContext& AContext) const
{
    TPascalFlow F;
    try {
        F = Body->Run(AContext);
    } catch (TPascalRaise&) {
        // The finally part also runs for a script exception. If it leaves through Break or Exit,
        // that flow replaces the exception; otherwise the exception is rethrown.
        const TPascalFlow FF = Finally->Run(AContext);
        if (FF != TPascalFlow::Normal)
            return FF;
        throw;
    }
    const TPascalFlow FF = Finally->Run(AContext);
    // A finally part's own Break or Exit overrides the body's flow.
    return FF != TPascalFlow::Normal ? FF : F;
}

TPascalFlow TPascalRaiseStmt::Exec(TPascalContext& AContext) const
{
    // A bare raise rethrows the exception of the innermost handler being run.
    if (!Value) {
        if (AContext.Handling.empty())
            PascalFail(QStringLiteral("EInvalidOp"),
                       QStringLiteral("\"raise\" ohne Ausnahme ist nur in einem except-Block erlaubt"));
        throw AContext.Handling.back();
    }
    const TPascalValue V = Value->Eval(AContext);
    TPascalObject& O = PascalLiveObject(V);
    // The raised object is held through a shared reference, and the error position is the raise
    // statement.
    throw TPascalRaise{O.shared_from_this(), Line, Column, {}};
}

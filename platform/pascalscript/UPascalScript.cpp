// Public side of the Pascal script interpreter: errors, values, objects, classes, adapters.
#include "UPascalScript.h"

#include "PascalParser.h"
#include "PascalRuntime.h"
#include "UQxFormat.h"

namespace {

// Upper-cases a name, so every map in this file (methods, properties, classes, functions,
// constants) is keyed case-insensitively. For example, "Create" and "create" both become "CREATE".
QString Key(const QString& AName)
{
    return AName.toUpper();
}

// The error has line and column 0, so PositionText adds no position, and its script class is
// EInvalidCast. For example, a String value asked for as Integer gives: Inkompatible Typen:
// "String" und "Integer".
[[noreturn]] void RaiseIncompatible(const TPascalValue& AValue, const char* ATarget)
{
    throw EPascalRuntimeError(
        Format(QStringLiteral("Inkompatible Typen: \"%s\" und \"%s\""), AValue.KindName(), ATarget), 0, 0,
        QStringLiteral("EInvalidCast"));
}

QString PositionText(const QString& AText, int ALine, int AColumn)
{
    if (ALine <= 0)
        return AText;
    return Format(QStringLiteral("%s (Zeile %d, Spalte %d)"), AText, ALine, AColumn);
}

} // namespace

// ---------------------------------------------------------------------------------------

EPascalScriptError::EPascalScriptError(const QString& AText, int ALine, int AColumn)
    : EQxException(PositionText(AText, ALine, AColumn), QStringLiteral("TPascalScript")), FErrorText(AText),
      FLine(ALine), FColumn(AColumn)
{
}

// The script exception's class name is kept apart from the message, so the host can tell which
// script class ended the run.
EPascalRuntimeError::EPascalRuntimeError(const QString& AText, int ALine, int AColumn,
                                         const QString& AScriptClassName)
    : EPascalScriptError(AText, ALine, AColumn), FScriptClassName(AScriptClassName)
{
}

// ---------------------------------------------------------------------------------------

int64_t TPascalValue::AsInteger() const
{
    // Only the Integer kind converts. A Boolean or a real number raises instead of being truncated
    // or mapped to 0/1.
    if (FKind == Kind::Integer)
        return FInt;
    RaiseIncompatible(*this, "Integer");
}

bool TPascalValue::AsBoolean() const
{
    // Booleans share FInt with integers, stored as 0 or 1 by the bool constructor.
    if (FKind == Kind::Boolean)
        return FInt != 0;
    RaiseIncompatible(*this, "Boolean");
}

double TPascalValue::AsDouble() const
{
    // FDouble is a long double, so an Extended is narrowed to double here. An Integer is widened.
    if (FKind == Kind::Double)
        return static_cast<double>(FDouble);
    if (FKind == Kind::Integer)
        return static_cast<double>(FInt);
    RaiseIncompatible(*this, "Double");
}

QString TPascalValue::AsString() const
{
    if (FKind == Kind::String)
        return FText;
    // A Char keeps its UTF-16 code unit in FInt, so it becomes a one-character string.
    if (FKind == Kind::Char)
        return QString(QChar(static_cast<char16_t>(FInt)));
    RaiseIncompatible(*this, "String");
}

QChar TPascalValue::AsChar() const
{
    if (FKind == Kind::Char)
        return QChar(static_cast<char16_t>(FInt));
    // Only a string of exactly one character converts. An empty or longer string raises.
    if (FKind == Kind::String && FText.size() == 1)
        return FText.at(0);
    RaiseIncompatible(*this, "Char");
}

TPascalObjectRef TPascalValue::AsObject() const
{
    // An Object value may hold a null reference (nil), which is returned as nullptr without an
    // error.
    if (FKind == Kind::Object)
        return FObject;
    RaiseIncompatible(*this, "TObject");
}

QString TPascalValue::KindName() const
{
    switch (FKind) {
    case Kind::Empty:
        return QStringLiteral("Variant");
    case Kind::Integer:
        return QStringLiteral("Integer");
    case Kind::Boolean:
        return QStringLiteral("Boolean");
    case Kind::Double:
        // A real number is named Extended only when FIntWidth carries the runtime's Extended
        // marker. Otherwise it is named Double.
        return FIntWidth == TPascalRuntime::ExtendedWidth ? QStringLiteral("Extended")
                                                          : QStringLiteral("Double");
    case Kind::String:
        return QStringLiteral("String");
    case Kind::Char:
        return QStringLiteral("Char");
    case Kind::Object:
        // A nil reference is reported as "Pointer". A live object is reported by its class name.
        return FObject ? FObject->ClassType().Name() : QStringLiteral("Pointer");
    case Kind::Array:
        return QStringLiteral("Array");
    }
    // Reached only for a value outside the enumeration, which gives an empty name.
    return {};
}

// ---------------------------------------------------------------------------------------

TPascalObject::TPascalObject(const TPascalClass& AClass, std::any AData)
    : FClass(&AClass), FData(std::move(AData))
{
}

// Unlinks the object from its arena, so the arena's list never points at a destroyed object.
TPascalObject::~TPascalObject()
{
    if (FArena)
        FArena->Leave(*this);
}

void TPascalObject::Free()
{
    // Free runs at most once per object, so a second Free (script or arena) does nothing.
    if (FFreed)
        return;
    // The flag is set before the hooks run, so a hook that frees the object again returns at once.
    FFreed = true;
    // Hooks run from the object's own class up to the root, the most derived first. A class
    // without a hook is skipped.
    for (const TPascalClass* C = FClass; C; C = C->Parent())
        if (C->DestroyHook())
            C->DestroyHook()(*this);
    // The host data is dropped only after every hook has run, so hooks can still read it. If a
    // hook throws, this line is not reached.
    FData.reset();
}

// ---------------------------------------------------------------------------------------

void TPascalObjectArena::Adopt(TPascalObject& AObject)
{
    // An object already owned by an arena stays with it; a second Adopt, even from another arena,
    // is ignored.
    if (AObject.FArena)
        return;
    AObject.FArena = this;
    AObject.FArenaPrev = nullptr;
    // Inserts at the head of a doubly linked list, so Adopt and Leave take constant time.
    AObject.FArenaNext = FFirst;
    if (FFirst)
        FFirst->FArenaPrev = &AObject;
    FFirst = &AObject;
}

void TPascalObjectArena::Leave(TPascalObject& AObject)
{
    // Objects of another arena or of none are left alone. This makes the call from the destructor
    // harmless for unowned objects.
    if (AObject.FArena != this)
        return;
    // With no predecessor the object was the head, so the head moves to its successor.
    if (AObject.FArenaPrev)
        AObject.FArenaPrev->FArenaNext = AObject.FArenaNext;
    else
        FFirst = AObject.FArenaNext;
    if (AObject.FArenaNext)
        AObject.FArenaNext->FArenaPrev = AObject.FArenaPrev;
    // Clearing the links lets the object be adopted again and keeps the destructor from unlinking
    // it twice.
    AObject.FArena = nullptr;
    AObject.FArenaPrev = nullptr;
    AObject.FArenaNext = nullptr;
}

void TPascalObjectArena::FreeAll() noexcept
{
    // Every object is held here while the others are freed, so that no object goes while
    // one is freed: the references the objects held are let go of first, each object by
    // itself, and the objects, now holding nothing, go one after the other.
    std::vector<TPascalObjectRef> Objects;
    // Each Leave moves FFirst on, so the loop ends when the list is empty.
    while (FFirst) {
        TPascalObject& Object = *FFirst;
        Leave(Object);
        // The lock fails when no shared_ptr owns the object any more. Such an object is only
        // unlinked, not freed.
        if (TPascalObjectRef Ref = Object.weak_from_this().lock())
            Objects.push_back(std::move(Ref));
    }
    // This second pass starts only after every object is unlinked and held in Objects. Dropping
    // the references in one object's data therefore cannot destroy another mid-loop. The objects
    // go when the vector does.
    for (const TPascalObjectRef& Object : Objects) {
        try {
            Object->Free();
        } catch (...) {
            // A destroy hook that fails leaves the object freed all the same.
        }
        // Needed when a destroy hook threw, because Free then skipped its own reset of the data.
        Object->FData.reset();
    }
}

// ---------------------------------------------------------------------------------------

TPascalClass::TPascalClass(const QString& AName, const TPascalClass* AParent, const QString& AUnitName)
    : FName(AName), FUnitName(AUnitName), FParent(AParent)
{
}

// Compares classes by address along the parent chain, starting with the class itself, so a class
// inherits from itself.
bool TPascalClass::InheritsFrom(const TPascalClass& AClass) const
{
    for (const TPascalClass* C = this; C; C = C->FParent)
        if (C == &AClass)
            return true;
    return false;
}

TPascalClass& TPascalClass::AddClassMethod(const QString& AName, TPascalRoutineInfo AInfo,
                                           TPascalClassMethod AFunc)
{
    // Assignment replaces any earlier entry of that upper-case name, including a method registered
    // with AddMethod. The instance-method slot stays empty.
    FMethods[Key(AName)] = TMethodEntry{std::move(AInfo), {}, std::move(AFunc)};
    return *this;
}

TPascalClass& TPascalClass::AddMethod(const QString& AName, TPascalRoutineInfo AInfo, TPascalMethod AFunc)
{
    // Replaces any earlier entry of that name, class methods included. The class-method slot stays
    // empty.
    FMethods[Key(AName)] = TMethodEntry{std::move(AInfo), std::move(AFunc), {}};
    return *this;
}

TPascalClass& TPascalClass::AddProperty(const QString& AName, int AIndexCount, TPascalGetter AGetter,
                                        TPascalSetter ASetter, bool ADefault)
{
    // The entry keeps the name as spelled here; the map key is the upper-case form.
    FProperties[Key(AName)] = TPropertyEntry{AName, AIndexCount, std::move(AGetter), std::move(ASetter)};
    // The last property registered as default becomes the class's default.
    if (ADefault)
        FDefaultProperty = Key(AName);
    return *this;
}

TPascalClass& TPascalClass::SetDestroyHook(TPascalDestroyHook AHook)
{
    FDestroyHook = std::move(AHook);
    return *this;
}

TPascalObjectRef TPascalClass::NewObject(std::any AData) const
{
    // The object is owned by shared references; the arena below only links it.
    TPascalObjectRef Object = std::make_shared<TPascalObject>(*this, std::move(AData));
    // An object made while a script runs is that script's.
    if (TPascalContext* Context = PascalActiveContext())
        Context->Program.Objects.Adopt(*Object);
    return Object;
}

const TPascalClass::TMethodEntry* TPascalClass::FindMethod(const QString& AName) const
{
    const QString K = Key(AName);
    // The first match from this class upward wins, so a descendant's method hides an ancestor's of
    // the same name.
    for (const TPascalClass* C = this; C; C = C->FParent) {
        auto It = C->FMethods.find(K);
        if (It != C->FMethods.end())
            return &It->second;
    }
    return nullptr;
}

const TPascalClass::TPropertyEntry* TPascalClass::FindProperty(const QString& AName) const
{
    const QString K = Key(AName);
    for (const TPascalClass* C = this; C; C = C->FParent) {
        auto It = C->FProperties.find(K);
        if (It != C->FProperties.end())
            return &It->second;
    }
    return nullptr;
}

const TPascalClass::TPropertyEntry* TPascalClass::DefaultProperty() const
{
    for (const TPascalClass* C = this; C; C = C->FParent)
        if (!C->FDefaultProperty.isEmpty())
            return &C->FProperties.at(C->FDefaultProperty);
    return nullptr;
}

// ---------------------------------------------------------------------------------------

TPascalAdapter::TPascalAdapter() = default;
TPascalAdapter::~TPascalAdapter() = default;

TPascalClass& TPascalAdapter::AddClass(const QString& AName, const QString& AParentName,
                                       const QString& AUnitName)
{
    // An empty parent name gives a class without a parent. Otherwise the parent is looked up in
    // this adapter, then in the built-ins (skipped when this is the built-in adapter itself).
    const TPascalClass* Parent = nullptr;
    if (!AParentName.isEmpty()) {
        Parent = FindClass(AParentName);
        if (!Parent && this != &PascalSystemAdapter())
            Parent = PascalSystemAdapter().FindClass(AParentName);
        // An unknown parent raises before anything is inserted, so no half-made class remains.
        if (!Parent)
            throw EArgumentException(Format(QStringLiteral("Unbekannte Basisklasse \"%s\""), AParentName));
    }
    // If the name is already registered, the existing class is returned with its original parent;
    // the parent found here is then not used.
    auto& Slot = FClasses[Key(AName)];
    if (!Slot)
        Slot = std::make_unique<TPascalClass>(AName, Parent, AUnitName);
    return *Slot;
}

TPascalClass& TPascalAdapter::AddClass(const QString& AName, const TPascalClass& AParent,
                                       const QString& AUnitName)
{
    // Objects keep a pointer to their class, so a class once registered stays: a second
    // registration of the name gives the same class, whose members may be set again.
    auto& Slot = FClasses[Key(AName)];
    if (!Slot)
        Slot = std::make_unique<TPascalClass>(AName, &AParent, AUnitName);
    return *Slot;
}

void TPascalAdapter::AddFunction(const QString& AName, TPascalRoutineInfo AInfo, TPascalFunction AFunc,
                                 const QString& /*AUnitName*/)
{
    // Replaces any earlier function of the same name.
    FFunctions[Key(AName)] = TFunctionEntry{std::move(AInfo), std::move(AFunc)};
}

void TPascalAdapter::AddConstant(const QString& AName, const TPascalValue& AValue)
{
    FConstants[Key(AName)] = AValue;
}

const TPascalClass* TPascalAdapter::FindClass(const QString& AName) const
{
    auto It = FClasses.find(Key(AName));
    return It == FClasses.end() ? nullptr : It->second.get();
}

const TPascalAdapter::TFunctionEntry* TPascalAdapter::FindFunction(const QString& AName) const
{
    auto It = FFunctions.find(Key(AName));
    return It == FFunctions.end() ? nullptr : &It->second;
}

const TPascalValue* TPascalAdapter::FindConstant(const QString& AName) const
{
    auto It = FConstants.find(Key(AName));
    return It == FConstants.end() ? nullptr : &It->second;
}

TPascalAdapter& GlobalPascalAdapter()
{
    // Created on first use and kept until the program ends.
    static TPascalAdapter Adapter;
    return Adapter;
}

// ---------------------------------------------------------------------------------------

namespace {

// Turns what a run of the script left over into the host's error.
[[noreturn]] void RaiseRunError(std::exception_ptr AException)
{
    // A script raise becomes a runtime error with the script exception's message, position and
    // class. Script errors, limit errors included, pass unchanged. Other standard exceptions get
    // class "Exception" and no position. Anything else leaves as it was thrown.
    try {
        std::rethrow_exception(AException);
    } catch (const TPascalRaise& E) {
        EPascalRuntimeError Error(PascalExceptionMessage(*E.Object), E.Line, E.Column,
                                  E.Object->ClassType().Name());
        if (E.Inner)
            Error.SetInnerException(E.Inner);
        throw Error;
    } catch (const EPascalScriptError&) {
        throw;
    } catch (const std::exception&) {
        throw EPascalRuntimeError(QxExceptionMessage(AException), 0, 0, QStringLiteral("Exception"));
    }
}

// A host routine that calls a script again continues the depth and the machine stack
// budget of the script that called it.
void InheritNesting(TPascalContext& AContext)
{
    // Without an outer running script, the new context keeps its own stack start and depth.
    if (const TPascalContext* Outer = PascalActiveContext()) {
        AContext.StackStart = Outer->StackStart;
        AContext.Depth = Outer->Depth;
    }
}

struct TStepsGuard
{
    int64_t& Target;
    const TPascalContext& Context;
    // Runs on normal return and on an exception alike, so StepsTaken also reports the steps of a
    // failed run.
    ~TStepsGuard() { Target = Context.Steps; }
};

} // namespace

TPascalScript::TPascalScript(const TPascalAdapter* AAdapter)
{
    // A null adapter means the global adapter, always searched first.
    FAdapters.push_back(AAdapter ? AAdapter : &GlobalPascalAdapter());
}

TPascalScript::~TPascalScript() = default;

void TPascalScript::AddAdapter(const TPascalAdapter& AAdapter)
{
    FAdapters.push_back(&AAdapter);
}

void TPascalScript::Compile(const QString& ASource)
{
    // The old program goes before compiling. The new one is stored only after PascalCompile
    // returns, so a failed compile leaves IsCompiled false.
    FProgram.reset();
    auto Program = std::make_unique<TPascalProgram>();
    PascalCompile(ASource, *Program, FAdapters);
    FProgram = std::move(Program);
}

bool TPascalScript::IsCompiled() const
{
    return FProgram != nullptr;
}

bool TPascalScript::FunctionExists(const QString& AName) const
{
    // Upper-cased like Key, to match the routine table's keys.
    return FProgram && FProgram->GlobalRoutines.count(AName.toUpper()) > 0;
}

TPascalValue TPascalScript::Call(const QString& AName, TPascalArgs& AArgs)
{
    if (!FProgram)
        throw EPascalRuntimeError(QStringLiteral("Das Skript ist nicht übersetzt"), 0, 0,
                                  QStringLiteral("Exception"));
    auto It = FProgram->GlobalRoutines.find(AName.toUpper());
    if (It == FProgram->GlobalRoutines.end())
        throw EPascalRuntimeError(
            Format(QStringLiteral("Die Skriptfunktion \"%s\" ist nicht definiert"), AName), 0, 0,
            QStringLiteral("Exception"));
    const TPascalRoutine& Rt = *It->second;
    // Only parameters without a default are required. For example, with (A; B: Integer = 1), one
    // or two arguments are accepted, while zero or three raise.
    size_t Required = 0;
    for (const TPascalParam& P : Rt.Params)
        if (!P.HasDefault)
            ++Required;
    const size_t N = static_cast<size_t>(AArgs.size());
    if (N < Required || N > Rt.Params.size())
        throw EPascalRuntimeError(Format(QStringLiteral("Falsche Anzahl von Parametern für \"%s\""), Rt.Name),
                                  Rt.Line, Rt.Column, QStringLiteral("Exception"));

    TPascalContext Context(*FProgram, FStepLimit, FDepthLimit);
    // Must run before Active makes this context the active one, because it reads the context of
    // the outer script.
    InheritNesting(Context);
    TPascalActiveContext Active(Context);
    // Declared after Context, so it is destroyed first and still reads a live context.
    TStepsGuard Steps{FStepsTaken, Context};
    std::vector<TPascalValue> Values(Rt.Params.size());
    std::vector<TPascalValue> VarStore(Rt.Params.size());
    std::vector<TPascalRef> Refs(Rt.Params.size());
    TPascalValue Result;
    try {
        for (size_t I = 0; I < Rt.Params.size(); ++I) {
            // Arguments the host did not pass take their parameter's default.
            const TPascalValue Arg = I < N ? AArgs[static_cast<qsizetype>(I)] : Rt.Params[I].Default;
            if (Rt.Params[I].ByRef) {
                // The value is coerced to the declared type before the routine sees it. A failed
                // coercion is also turned into a runtime error below.
                VarStore[I] = PascalCoerce(Arg, Rt.Params[I].Type.get());
                Refs[I].Ptr = &VarStore[I];
                Refs[I].Type = Rt.Params[I].Type;
            } else {
                Values[I] = Arg;
            }
        }
        Result = PascalCallRoutine(Context, Rt, Values, Refs, nullptr);
    } catch (...) {
        RaiseRunError(std::current_exception());
    }
    // Only the first N var parameters, those the host passed, are copied back. Nothing is written
    // back when the call failed.
    for (size_t I = 0; I < N; ++I)
        if (Rt.Params[I].ByRef)
            AArgs[static_cast<qsizetype>(I)] = VarStore[I];
    return Result;
}

TPascalValue TPascalScript::Call(const QString& AName, const TPascalArgs& AArgs)
{
    // The write-back lands in this copy and is discarded.
    TPascalArgs Args = AArgs;
    return Call(AName, Args);
}

void TPascalScript::Run()
{
    if (!FProgram)
        throw EPascalRuntimeError(QStringLiteral("Das Skript ist nicht übersetzt"), 0, 0,
                                  QStringLiteral("Exception"));
    // A script with no main block or initialization part runs nothing, and the step count stays as
    // it was.
    if (!FProgram->Main)
        return;
    TPascalContext Context(*FProgram, FStepLimit, FDepthLimit);
    InheritNesting(Context);
    TPascalActiveContext Active(Context);
    TStepsGuard Steps{FStepsTaken, Context};
    try {
        FProgram->Main->Run(Context);
    } catch (...) {
        RaiseRunError(std::current_exception());
    }
}

TPascalValue TPascalScript::GetGlobal(const QString& AName) const
{
    if (FProgram) {
        auto It = FProgram->GlobalVars.find(AName.toUpper());
        // GlobalVars maps the upper-case name to a slot index in Globals.Slots. The caller gets a
        // copy of the value.
        if (It != FProgram->GlobalVars.end())
            return FProgram->Globals.Slots[static_cast<size_t>(It->second)];
    }
    throw EPascalRuntimeError(Format(QStringLiteral("Die Skriptvariable \"%s\" ist nicht definiert"), AName),
                              0, 0, QStringLiteral("Exception"));
}

void TPascalScript::SetGlobal(const QString& AName, const TPascalValue& AValue)
{
    if (FProgram) {
        auto It = FProgram->GlobalVars.find(AName.toUpper());
        if (It != FProgram->GlobalVars.end()) {
            try {
                // The value is coerced to the variable's declared type. A failed coercion raises
                // through RaiseRunError and leaves the slot unchanged.
                FProgram->Globals.Slots[static_cast<size_t>(It->second)] =
                    PascalCoerce(AValue, FProgram->GlobalTypes[static_cast<size_t>(It->second)].get());
            } catch (...) {
                RaiseRunError(std::current_exception());
            }
            return;
        }
    }
    // Also raised when the script is not compiled.
    throw EPascalRuntimeError(Format(QStringLiteral("Die Skriptvariable \"%s\" ist nicht definiert"), AName),
                              0, 0, QStringLiteral("Exception"));
}

// Our interpreter of the Pascal script dialect used by device specifications.
//
// A script is a unit ("unit Name; <declarations> end.", optionally with interface,
// implementation and initialization parts) or a program ("program Name; <declarations>
// begin ... end."). Identifiers are case-insensitive. The language: global and local var,
// const (also typed) and type (aliases, enumerations, static and dynamic arrays, exception
// classes "class(Exception)"); procedures and functions with value, const, var and default
// parameters, Result, nested routines, forward declarations (a routine may also be called
// before it is declared); Integer, Cardinal, Byte, Word, ShortInt, SmallInt, Int64,
// Boolean, string, Char, Double (Real, Single, Currency), Extended (a long double, also
// the type of real constants a Double does not hold exactly) and Variant; the
// statements :=, if, case, for to/downto, while, repeat, begin/end, Exit, Break, Continue,
// try/except (on E: Class do ...; else), try/finally and raise; the Pascal operators with
// their precedence, "in" with set constructors, "is" and "as", and type casts. Not taken:
// records, sets as variables, pointers, with, goto, classes with members of their own.
// Dynamic arrays are shared where they are assigned, static arrays copied; a Variant holds
// an array of its own (a variant array), as in Free Pascal.
//
// The interpreter runs in a sandbox: scripts see only the standard routines, the built-in
// classes (TObject, Exception and its kin, TStrings, TStringList) and what the host
// registers through a TPascalAdapter; nothing reaches files, processes or the network.
// Every call from the host is bounded by a step limit (statements, loop rounds, calls, and
// work on long texts, lists and arrays) and a depth limit, so an endless loop or an endless
// recursion ends with an error instead of freezing the program; texts, lists and arrays
// have a size limit. Errors carry the line and column of the script text.
//
// Numbers become text with "." as decimal point, "," as thousands separator and "$" after
// an amount of money, whatever the user's locale (FloatToStr, Format); the lines of
// TStrings.Text end with a line feed unless the list's LineBreak says otherwise.
//
// Host use:
//   TPascalScript Script;                    // sees the global adapter and the built-ins
//   Script.SetStepLimit(100000);
//   Script.Compile(Source);                  // raises EPascalSyntaxError
//   if (Script.FunctionExists("initialize")) Script.Call("initialize");
//   QList<TPascalValue> Args{PascalNewStringList({"1", "2"})};
//   Script.Call("before_read_device", Args); // raises EPascalRuntimeError
#pragma once

#include "UQxExceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TPascalClass;
class TPascalObject;
class TPascalObjectArena;
class TPascalScript;
struct TPascalArray;
using TPascalObjectRef = std::shared_ptr<TPascalObject>;

// ---------------------------------------------------------------------------------------
// Errors. Message() holds the German text followed by the position, e.g.
// "Unbekannter Bezeichner "Foo" (Zeile 3, Spalte 7)"; ErrorText() the text alone.

class EPascalScriptError : public EQxException
{
public:
    EPascalScriptError(const QString& AText, int ALine, int AColumn);
    const char* ClassName() const override { return "EPascalScriptError"; }

    const QString& ErrorText() const { return FErrorText; }
    // 1-based position in the script text; 0 when the error has no position.
    int Line() const { return FLine; }
    int Column() const { return FColumn; }

private:
    QString FErrorText;
    int FLine;
    int FColumn;
};

// The text is no valid script (lexical, syntax and declaration errors).
class EPascalSyntaxError : public EPascalScriptError
{
public:
    using EPascalScriptError::EPascalScriptError;
    const char* ClassName() const override { return "EPascalSyntaxError"; }
};

// An error while the script ran that the script did not handle: a raised exception, a
// failed conversion, a call of an undefined function, ... ScriptClassName() is the class
// of the script's exception ("Exception", "EConvertError", ...).
class EPascalRuntimeError : public EPascalScriptError
{
public:
    EPascalRuntimeError(const QString& AText, int ALine, int AColumn, const QString& AScriptClassName);
    const char* ClassName() const override { return "EPascalRuntimeError"; }
    const QString& ScriptClassName() const { return FScriptClassName; }

private:
    QString FScriptClassName;
};

// The script exceeded its step limit or its depth limit. The script cannot catch it.
class EPascalLimitError : public EPascalRuntimeError
{
public:
    using EPascalRuntimeError::EPascalRuntimeError;
    const char* ClassName() const override { return "EPascalLimitError"; }
};

// ---------------------------------------------------------------------------------------
// A value of the script: nothing (an unassigned variant), an integer (64 bits), a
// Boolean, a real number (a Double, or inside the script also an Extended), a string, a
// character or an object reference (nil included).

class TPascalValue
{
public:
    enum class Kind
    {
        Empty,
        Integer,
        Boolean,
        Double,
        String,
        Char,
        Object,
        Array
    };

    TPascalValue() = default;
    TPascalValue(int AValue) : FKind(Kind::Integer), FInt(AValue) {}
    TPascalValue(long AValue) : FKind(Kind::Integer), FInt(AValue) {}
    TPascalValue(long long AValue) : FKind(Kind::Integer), FInt(AValue) {}
    TPascalValue(unsigned AValue) : FKind(Kind::Integer), FInt(AValue) {}
    TPascalValue(unsigned long AValue) : FKind(Kind::Integer), FInt(static_cast<int64_t>(AValue)) {}
    TPascalValue(unsigned long long AValue) : FKind(Kind::Integer), FInt(static_cast<int64_t>(AValue)) {}
    TPascalValue(bool AValue) : FKind(Kind::Boolean), FInt(AValue ? 1 : 0) {}
    TPascalValue(double AValue) : FKind(Kind::Double), FDouble(AValue) {}
    TPascalValue(const QString& AValue) : FKind(Kind::String), FText(AValue) {}
    TPascalValue(const char* AValue) : FKind(Kind::String), FText(QString::fromUtf8(AValue)) {}
    TPascalValue(QChar AValue) : FKind(Kind::Char), FInt(AValue.unicode()) {}
    TPascalValue(TPascalObjectRef AValue) : FKind(Kind::Object), FObject(std::move(AValue)) {}
    // nil
    static TPascalValue Nil() { return TPascalValue(TPascalObjectRef()); }

    Kind GetKind() const { return FKind; }
    bool IsEmpty() const { return FKind == Kind::Empty; }
    bool IsObject() const { return FKind == Kind::Object; }

    // Conversions as the script's assignment rules allow them (an integer is a Double, a
    // character is a string, a string of one character is a character); any other kind
    // raises EPascalRuntimeError "Inkompatible Typen: ..." without a position.
    int64_t AsInteger() const;
    bool AsBoolean() const;
    double AsDouble() const;
    QString AsString() const;
    QChar AsChar() const;
    // The object, nullptr for nil.
    TPascalObjectRef AsObject() const;

    // Kind name for messages ("Integer", "String", ...).
    QString KindName() const;

private:
    friend class TPascalScript;
    friend class TPascalRuntime;
    Kind FKind = Kind::Empty;
    // Width of the integer's storage: 0 for a computed value, 32 for a variable of up to
    // 32 bits, 64 for an Int64 variable (shifts and hexadecimal output depend on it). For a
    // real number, 80 marks an Extended; else it is a Double.
    uint8_t FIntWidth = 0;
    int64_t FInt = 0;
    long double FDouble = 0;
    QString FText;
    TPascalObjectRef FObject;
    std::shared_ptr<TPascalArray> FArray; // arrays of the script (interpreter-internal)
};

// ---------------------------------------------------------------------------------------
// Objects and classes.

// An object of a built-in or host class. The host keeps its own data in Data(). Scripts free
// objects with Free; a freed object stays in memory as long as a reference exists, and any
// further use raises an error instead of touching freed data. A script owns the objects made
// while it runs (by its own code or by host routines it calls): when the script is freed or
// compiled again, each of them still there is freed as Free frees it, whatever references
// they hold to each other; a reference the host kept then gives a freed object. Objects of
// classes a script declares itself (its exception classes) must not outlive the script.
class TPascalObject : public std::enable_shared_from_this<TPascalObject>
{
public:
    explicit TPascalObject(const TPascalClass& AClass, std::any AData = {});
    virtual ~TPascalObject();
    TPascalObject(const TPascalObject&) = delete;
    TPascalObject& operator=(const TPascalObject&) = delete;

    const TPascalClass& ClassType() const { return *FClass; }
    bool IsFreed() const { return FFreed; }
    // Runs the class's destroy hooks (from the class up to TObject) once and marks the object
    // freed. Called by the script's Free and Destroy.
    void Free();

    std::any& Data() { return FData; }
    const std::any& Data() const { return FData; }
    template <class T> T* DataAs() { return std::any_cast<T>(&FData); }

private:
    friend class TPascalObjectArena;
    const TPascalClass* FClass;
    std::any FData;
    bool FFreed = false;
    // The script that owns the object, and its neighbours among that script's objects.
    TPascalObjectArena* FArena = nullptr;
    TPascalObject* FArenaPrev = nullptr;
    TPascalObject* FArenaNext = nullptr;
};

// Arguments of a host routine. Arguments the routine declares as var parameters are written
// back to the script's variables after the call.
using TPascalArgs = QList<TPascalValue>;
// A routine of a unit (no Self); its result is ignored when it is called as a procedure.
using TPascalFunction = std::function<TPascalValue(TPascalArgs& AArgs)>;
// A method; ASelf is never a freed object.
using TPascalMethod = std::function<TPascalValue(TPascalObject& ASelf, TPascalArgs& AArgs)>;
// A class method called on the class name, such as a constructor: TFoo.Create(...).
using TPascalClassMethod = std::function<TPascalValue(const TPascalClass& AClass, TPascalArgs& AArgs)>;
// Property access; AIndex holds the index arguments of an indexed property (Strings[i]).
using TPascalGetter = std::function<TPascalValue(TPascalObject& ASelf, const TPascalArgs& AIndex)>;
using TPascalSetter =
    std::function<void(TPascalObject& ASelf, const TPascalArgs& AIndex, const TPascalValue& AValue)>;
using TPascalDestroyHook = std::function<void(TPascalObject& ASelf)>;

// Description of a routine: its argument count range and which arguments are var
// parameters (0-based positions).
struct TPascalRoutineInfo
{
    int MinArgs = 0;
    int MaxArgs = 0;
    QList<int> VarParams;
};

// A class registered for scripts. Members are looked up case-insensitively, first in the
// class, then in its ancestors; a class inherits TObject's Create, Free, Destroy and
// ClassName. Exceptions a host routine throws become script exceptions of the class
// "Exception" (EConvertError and the other run-time errors of the foundation keep their
// class name), which the script can catch; uncaught, EPascalRuntimeError carries the host's
// exception as its inner exception.
class TPascalClass
{
public:
    TPascalClass(const QString& AName, const TPascalClass* AParent, const QString& AUnitName = {});
    TPascalClass(const TPascalClass&) = delete;
    TPascalClass& operator=(const TPascalClass&) = delete;

    const QString& Name() const { return FName; }
    const QString& UnitName() const { return FUnitName; }
    const TPascalClass* Parent() const { return FParent; }
    bool InheritsFrom(const TPascalClass& AClass) const;

    // A class method, e.g. the constructor "Create" that returns AClass.NewObject(...).
    TPascalClass& AddClassMethod(const QString& AName, TPascalRoutineInfo AInfo, TPascalClassMethod AFunc);
    TPascalClass& AddMethod(const QString& AName, TPascalRoutineInfo AInfo, TPascalMethod AFunc);
    // A property with AIndexCount index arguments (0 for a plain property). A property
    // without setter is read-only. The default property is used by Obj[i].
    TPascalClass& AddProperty(const QString& AName, int AIndexCount, TPascalGetter AGetter,
                              TPascalSetter ASetter = {}, bool ADefault = false);
    // Called when a script frees an object of this class (Free, Destroy).
    TPascalClass& SetDestroyHook(TPascalDestroyHook AHook);

    // A new object of this class holding AData.
    TPascalObjectRef NewObject(std::any AData = {}) const;

    struct TMethodEntry
    {
        TPascalRoutineInfo Info;
        TPascalMethod Method;
        TPascalClassMethod ClassMethod;
    };
    struct TPropertyEntry
    {
        QString Name;
        int IndexCount = 0;
        TPascalGetter Getter;
        TPascalSetter Setter;
    };
    const TMethodEntry* FindMethod(const QString& AName) const;
    const TPropertyEntry* FindProperty(const QString& AName) const;
    const TPropertyEntry* DefaultProperty() const;
    const TPascalDestroyHook& DestroyHook() const { return FDestroyHook; }

private:
    QString FName;
    QString FUnitName;
    const TPascalClass* FParent;
    std::map<QString, TMethodEntry> FMethods;      // upper-case name
    std::map<QString, TPropertyEntry> FProperties; // upper-case name
    QString FDefaultProperty;
    TPascalDestroyHook FDestroyHook;
};

// A set of classes, routines and constants offered to scripts (an adapter). Names are
// case-insensitive. A later registration of a routine or constant replaces the earlier one;
// a class, once registered, stays (AddClass of its name again gives the same class).
class TPascalAdapter
{
public:
    TPascalAdapter();
    ~TPascalAdapter();
    TPascalAdapter(const TPascalAdapter&) = delete;
    TPascalAdapter& operator=(const TPascalAdapter&) = delete;

    // A new class; AParentName is looked up in this adapter, then in the built-ins
    // ("TObject", "Exception", "TStrings", "TStringList", ...). An unknown parent raises
    // EArgumentException.
    TPascalClass& AddClass(const QString& AName, const QString& AParentName = QStringLiteral("TObject"),
                           const QString& AUnitName = {});
    TPascalClass& AddClass(const QString& AName, const TPascalClass& AParent, const QString& AUnitName = {});
    void AddFunction(const QString& AName, TPascalRoutineInfo AInfo, TPascalFunction AFunc,
                     const QString& AUnitName = {});
    void AddConstant(const QString& AName, const TPascalValue& AValue);

    const TPascalClass* FindClass(const QString& AName) const;
    struct TFunctionEntry
    {
        TPascalRoutineInfo Info;
        TPascalFunction Func;
    };
    const TFunctionEntry* FindFunction(const QString& AName) const;
    const TPascalValue* FindConstant(const QString& AName) const;

private:
    std::map<QString, std::unique_ptr<TPascalClass>> FClasses;
    std::map<QString, TFunctionEntry> FFunctions;
    std::map<QString, TPascalValue> FConstants;
};

// The adapter every new script sees besides the built-ins; hosts register their classes
// here once at program start, before any script is compiled.
TPascalAdapter& GlobalPascalAdapter();
// The built-in classes and routines (TObject, Exception, TStrings, TStringList, ...).
const TPascalAdapter& PascalSystemAdapter();

// String lists for the host: a new TStringList object holding ALines, and the lines of a
// TStrings object (raises EInvalidCast for another object or nil).
TPascalObjectRef PascalNewStringList(const QStringList& ALines = {});
QStringList PascalStringListLines(const TPascalValue& AList);
void PascalSetStringListLines(const TPascalValue& AList, const QStringList& ALines);

// ---------------------------------------------------------------------------------------
// A compiled script and its state (global variables live between calls).

class TPascalScript
{
public:
    // The script sees its own declarations, then AAdapter (the global adapter when
    // nullptr) and adapters added later, then the built-ins: a host routine can replace a
    // built-in one of the same name.
    explicit TPascalScript(const TPascalAdapter* AAdapter = nullptr);
    ~TPascalScript();
    TPascalScript(const TPascalScript&) = delete;
    TPascalScript& operator=(const TPascalScript&) = delete;

    // Further adapters, searched after the ones before. They must outlive the script.
    void AddAdapter(const TPascalAdapter& AAdapter);

    // Maximal number of steps (statements, loop rounds, calls) one call from the host may
    // take; 0 means no limit. Default 10 000 000. Work on long texts, lists and arrays
    // counts in steps after the time it takes (a step being about one simple statement);
    // a host routine counts as one step.
    void SetStepLimit(int64_t ALimit) { FStepLimit = ALimit; }
    int64_t StepLimit() const { return FStepLimit; }
    // Maximal depth of nested routine calls at run time. Default 200. (Nesting in the text
    // is limited to 256 levels; deep calls also end when they would use more than 2 MB of
    // the machine stack.)
    void SetDepthLimit(int ALimit) { FDepthLimit = ALimit; }
    int DepthLimit() const { return FDepthLimit; }
    // Steps the last call took.
    int64_t StepsTaken() const { return FStepsTaken; }

    // Compiles the text (unit or program) and sets up its global variables. A previous
    // program is discarded with the objects it made. Raises EPascalSyntaxError; the script
    // is then not compiled.
    void Compile(const QString& ASource);
    bool IsCompiled() const;

    // Whether the script defines a function or procedure of that name (case-insensitive).
    bool FunctionExists(const QString& AName) const;
    // Calls the script's function or procedure with the arguments; values of var parameters
    // are written back to AArgs. Gives the function's result (empty for a procedure).
    // Raises EPascalRuntimeError (the script failed or does not define AName, or the
    // arguments do not fit) and EPascalLimitError.
    TPascalValue Call(const QString& AName, TPascalArgs& AArgs);
    TPascalValue Call(const QString& AName, const TPascalArgs& AArgs = {});
    // Runs the main block of a program, or the initialization section of a unit.
    void Run();

    // Global variables of the script, by name; reading an unknown name raises
    // EPascalRuntimeError.
    TPascalValue GetGlobal(const QString& AName) const;
    void SetGlobal(const QString& AName, const TPascalValue& AValue);

private:
    friend class TPascalRuntime;
    std::vector<const TPascalAdapter*> FAdapters;
    int64_t FStepLimit = 10000000;
    int FDepthLimit = 200;
    int64_t FStepsTaken = 0;
    std::unique_ptr<class TPascalProgram> FProgram;
};

// The interpreter as its host uses it: compiling, finding and calling hooks, passing
// values and objects, host classes, errors, limits and the sandbox.
#include "PascalRuntime.h"
#include "PascalTestSupport.h"

#include "UQxExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The way device specifications hand a script to the interpreter.
QString AsUnit(const QString& ASource)
{
    // Wraps the routines and globals in "unit script; ... end.", the unit form these tests hand to
    // Compile. An empty ASource still yields a unit that compiles, as the first test checks.
    return QStringLiteral("unit script; ") + ASource + QStringLiteral(" end.");
}

// A host class like the program's list of parameter IDs: Create, Add, Count, Items[].
struct TIdList
{
    // Holds the values behind one TConfigIDList object. Add appends to it, and Items reads and
    // writes it by zero-based index through at(), so an index out of range throws
    // std::out_of_range instead of touching memory.
    std::vector<int64_t> Ids;
};

// Every TConfigIDList object here is made with a std::shared_ptr<TIdList> as its data, either by
// Create or by the host through NewObject. This reads that pointer back, so host and script see
// the same vector.
std::shared_ptr<TIdList>& IdsOf(TPascalObject& AObject)
{
    return *AObject.DataAs<std::shared_ptr<TIdList>>();
}

// Registers TConfigIDList under the unit name "Core", which scripts reach through "uses Core".
// Destroyed counts how many of its objects were destroyed.
class TCoreAdapter
{
public:
    TCoreAdapter()
    {
        // The third argument is the unit name that ClassType().UnitName() reports for objects of
        // the class.
        TPascalClass& C = Adapter.AddClass(QStringLiteral("TConfigIDList"), QStringLiteral("TObject"),
                                           QStringLiteral("Core"));
        // Scripts call TConfigIDList.Create without arguments. Each call gives a new object whose
        // data is a fresh, empty TIdList.
        C.AddClassMethod(QStringLiteral("Create"), {0, 0, {}}, [](const TPascalClass& AClass, TPascalArgs&) {
            return TPascalValue(AClass.NewObject(std::make_shared<TIdList>()));
        });
        // Returns the zero-based index of the new element. In Build, Add(7) gives 0 and Add(11)
        // gives 1, so the script prints "01".
        C.AddMethod(QStringLiteral("Add"), {1, 1, {}}, [](TPascalObject& O, TPascalArgs& A) {
            auto& L = IdsOf(O);
            L->Ids.push_back(A[0].AsInteger());
            return TPascalValue(static_cast<int>(L->Ids.size()) - 1);
        });
        // Throws the host's EConvertError for a negative ID. The interpreter raises it in the
        // script as an EConvertError that the script's except can catch, as Guarded shows.
        C.AddMethod(QStringLiteral("Check"), {1, 1, {}}, [](TPascalObject&, TPascalArgs& A) -> TPascalValue {
            if (A[0].AsInteger() < 0)
                throw EConvertError(QStringLiteral("ID negativ"));
            return {};
        });
        // Count has no index and only a getter, so the assignment in Misuse(1) is refused as
        // read-only.
        C.AddProperty(QStringLiteral("Count"), 0, [](TPascalObject& O, const TPascalArgs&) {
            return TPascalValue(static_cast<int>(IdsOf(O)->Ids.size()));
        });
        // Items takes one index and has both a getter and a setter. Grow's AIDs[I] reaches it
        // without naming it, and AIDs.Items[I] reaches it by name.
        C.AddProperty(
            QStringLiteral("Items"), 1,
            [](TPascalObject& O, const TPascalArgs& I) {
                // Widened to long long so the value is built as a 64-bit integer, matching the
                // int64_t elements.
                return TPascalValue(
                    static_cast<long long>(IdsOf(O)->Ids.at(static_cast<size_t>(I[0].AsInteger()))));
            },
            [](TPascalObject& O, const TPascalArgs& I, const TPascalValue& V) {
                // Writes into the shared vector in place, so a host that keeps the TIdList sees
                // the script's writes; Grow turns {1, 2} into {10, 20, ...}.
                IdsOf(O)->Ids.at(static_cast<size_t>(I[0].AsInteger())) = V.AsInteger();
            },
            true);
        // The hook captures this. In each test Core is declared before the scripts and objects
        // that use it, so it outlives every object whose destruction it counts.
        C.SetDestroyHook([this](TPascalObject&) { ++Destroyed; });
    }
    TPascalAdapter Adapter;
    // Only destruction moves this counter. TheScriptFreesItsObjectsOnceAndNotTheHosts checks it at
    // 1 while the script lives and at 3 after the script is gone.
    int Destroyed = 0;
};

// Holds what EPascalRuntimeError reported. If Run ends without an error, it stays default (empty
// text, 0, 0, empty class), so a case that unexpectedly runs through fails on every field.
struct TRunError
{
    QString Text;
    int Line = 0;
    int Column = 0;
    QString ClassName;
};

// Compiles and runs Main; gives the error that ended it.
TRunError RunError(const QString& ADeclarations)
{
    // Same setup as RunMainScript, but with the default step limit, and Print's output is dropped.
    TPrintAdapter Print;
    TPascalScript Script(&Print.Adapter);
    // Compile sits outside the try, so a syntax error is not turned into a TRunError; it leaves
    // this function as an exception.
    Script.Compile(QStringLiteral("program T;\n") + ADeclarations + QStringLiteral("\nbegin Main; end."));
    try {
        Script.Run();
    } catch (const EPascalRuntimeError& E) {
        // Only runtime errors are caught. A limit error or another exception class passes through
        // to the caller.
        return {E.ErrorText(), E.Line(), E.Column(), E.ScriptClassName()};
    }
    // Reached only when Main ran to its end.
    return {};
}

} // namespace

// The host's view of a unit: finding hooks by any case, calling them repeatedly, and reading the
// globals they change between calls.
TEST(PascalScriptHost, RunsHooksOfAUnitAndKeepsItsState)
{
    TPascalScript Script;
    Script.Compile(AsUnit(QStringLiteral(R"(
var
  Loads: Integer;
  Seen: string;

function initialize: Integer;
begin
  Inc(Loads);
  Result := Loads * 10;
end;

procedure Before_Read_Device(AIDs: TStrings);
var
  I: Integer;
begin
  for I := AIDs.Count - 1 downto 0 do
    if AIDs[I] = '2' then AIDs.Delete(I);
  AIDs.Add('905');
  Seen := Seen + IntToStr(AIDs.Count);
end;
)")));
    // ASSERT ends the test here, because every check below needs a compiled script.
    ASSERT_TRUE(Script.IsCompiled());
    // FunctionExists ignores case in both directions. It reports only the script's own routines:
    // the built-in IntToStr is not found, and neither is an absent finalize.
    EXPECT_TRUE(Script.FunctionExists(QStringLiteral("INITIALIZE")));
    EXPECT_TRUE(Script.FunctionExists(QStringLiteral("before_read_device")));
    EXPECT_FALSE(Script.FunctionExists(QStringLiteral("finalize")));
    EXPECT_FALSE(Script.FunctionExists(QStringLiteral("IntToStr")));

    // Loads starts at 0 and keeps its value between calls. The first call gives 1 * 10, the second
    // 2 * 10, and GetGlobal later reads 2.
    EXPECT_EQ(Script.Call(QStringLiteral("initialize")).AsInteger(), 10);
    EXPECT_EQ(Script.Call(QStringLiteral("Initialize")).AsInteger(), 20);

    // A string list made by the host and passed by reference, so the script's Delete and Add
    // change this very list.
    const TPascalObjectRef List =
        PascalNewStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // Trace: the list 1,2,3 loses "2" in the backward loop, gains "905", and Count becomes 3,
    // which Seen records as "3". A procedure gives an empty value back.
    const TPascalValue Result = Script.Call(QStringLiteral("before_read_device"), {TPascalValue(List)});
    EXPECT_TRUE(Result.IsEmpty());
    EXPECT_EQ(PascalStringListLines(TPascalValue(List)),
              QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("905")}));
    // Globals are found by name in any case too: "seen" finds Seen.
    EXPECT_EQ(Script.GetGlobal(QStringLiteral("seen")).AsString(), QStringLiteral("3"));
    EXPECT_EQ(Script.GetGlobal(QStringLiteral("Loads")).AsInteger(), 2);

    // A unit without any routine is a valid script.
    TPascalScript Empty;
    // AsUnit of an empty text is "unit script;  end.", a unit with no routine at all.
    Empty.Compile(AsUnit(QString()));
    EXPECT_TRUE(Empty.IsCompiled());
    EXPECT_FALSE(Empty.FunctionExists(QStringLiteral("initialize")));
}

// Values go in by position, and var parameters come back through the same TPascalArgs.
TEST(PascalScriptHost, PassesValuesAndVarArgumentsBothWays)
{
    TPascalScript Script;
    Script.Compile(AsUnit(QStringLiteral(R"(
function Update(var N: Integer; var S: string; Factor: Double; Suffix: string = '!'): Double;
begin
  N := N * 2;
  S := S + Suffix;
  Result := N * Factor;
end;

procedure MakeList(var L: TStringList; Count: Integer);
var
  I: Integer;
begin
  L := TStringList.Create;
  for I := 1 to Count do L.Add(IntToStr(I * I));
end;

function Describe(C: Char; B: Boolean; I: Int64): string;
begin
  Result := C + BoolToStr(B, True) + IntToStr(I);
end;
)")));
    // Only three arguments are given, so Suffix takes its default '!'. Trace: N 21 becomes 42, S
    // "ab" becomes "ab!", and the result is 42 * 0.5 = 21.0.
    TPascalArgs Args{TPascalValue(21), TPascalValue(QStringLiteral("ab")), TPascalValue(0.5)};
    EXPECT_EQ(Script.Call(QStringLiteral("Update"), Args).AsDouble(), 21.0);
    EXPECT_EQ(Args[0].AsInteger(), 42);
    EXPECT_EQ(Args[1].AsString(), QStringLiteral("ab!"));

    // The var list starts as nil. MakeList assigns a new list to it, and ListArgs[0] holds that
    // list afterwards: 1*1, 2*2, 3*3.
    TPascalArgs ListArgs{TPascalValue::Nil(), TPascalValue(3)};
    Script.Call(QStringLiteral("MakeList"), ListArgs);
    EXPECT_EQ(PascalStringListLines(ListArgs[0]),
              QStringList({QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("9")}));

    // 1 << 40 = 1099511627776 does not fit in 32 bits, so this checks that an Int64 argument keeps
    // all its bits. BoolToStr(True, True) gives "True".
    EXPECT_EQ(Script
                  .Call(QStringLiteral("Describe"), {TPascalValue(QChar(u'x')), TPascalValue(true),
                                                     TPascalValue(static_cast<long long>(1) << 40)})
                  .AsString(),
              QStringLiteral("xTrue1099511627776"));

    // Calls the script cannot take.
    auto Fails = [&](const QString& AName, const TPascalArgs& AArgs, const QString& AText) {
        // Names the failing call in the gtest output.
        SCOPED_TRACE(AName.toStdString());
        try {
            Script.Call(AName, AArgs);
            // Reached only if the script took a call it should have refused.
            ADD_FAILURE() << "no error";
        } catch (const EPascalRuntimeError& E) {
            // Checks for a part of the text, so context added around it does not matter. The full
            // Message is shown on failure.
            EXPECT_TRUE(E.ErrorText().contains(AText)) << E.Message().toStdString();
        }
    };
    // A routine the script does not define.
    Fails(QStringLiteral("Missing"), {},
          QStringLiteral("Die Skriptfunktion \"Missing\" ist nicht definiert"));
    // Describe takes three parameters; one is given.
    Fails(QStringLiteral("Describe"), {TPascalValue(1)}, QStringLiteral("Falsche Anzahl von Parametern"));
    // The first argument is an Integer where Describe wants a Char. The argument is checked
    // against the parameter's type, not converted.
    Fails(QStringLiteral("Describe"), {TPascalValue(1), TPascalValue(true), TPascalValue(1)},
          QStringLiteral("Inkompatible Typen: \"Integer\" und \"Char\""));
    // Calling a script that was never compiled raises a runtime error instead of running nothing.
    TPascalScript NotCompiled;
    EXPECT_THROW(NotCompiled.Call(QStringLiteral("x")), EPascalRuntimeError);
}

TEST(PascalScriptHost, HostClassesServeScripts)
{
    // Core is declared first, so its destroy hook outlives Script and every object the script
    // makes.
    TCoreAdapter Core;
    TPrintAdapter Print;
    TPascalScript Script(&Core.Adapter);
    // A second adapter adds Print alongside Core's class. The script sees the routines and classes
    // of both.
    Script.AddAdapter(Print.Adapter);
    Script.Compile(AsUnit(QStringLiteral(R"(
uses Core;

function Build: TConfigIDList;
begin
  Result := TConfigIDList.Create;
  Print(IntToStr(Result.Add(7)) + IntToStr(Result.Add(11)));
end;

procedure Grow(AIDs: TConfigIDList);
var
  I: Integer;
begin
  for I := 0 to AIDs.Count - 1 do AIDs[I] := AIDs.Items[I] * 10;
  AIDs.Add(905);
end;

procedure Guarded(L: TConfigIDList);
begin
  try
    L.Check(-1);
  except
    on E: EConvertError do Print('caught ' + E.Message + ' ' + E.ClassName);
  end;
  L.Check(-2);
end;

procedure Misuse(L: TConfigIDList; What: Integer);
begin
  case What of
    1: L.Count := 5;
    2: L.Remove(1);
    3: L.Free;
  end;
end;
)")));
    // Build makes the object inside the script and hands it to the host as its result.
    const TPascalValue Built = Script.Call(QStringLiteral("Build"));
    ASSERT_TRUE(Built.IsObject());
    EXPECT_EQ(Built.AsObject()->ClassType().Name(), QStringLiteral("TConfigIDList"));
    EXPECT_EQ(Built.AsObject()->ClassType().UnitName(), QStringLiteral("Core"));
    // The host reads the same TIdList the script filled, through IdsOf.
    EXPECT_EQ(IdsOf(*Built.AsObject())->Ids, (std::vector<int64_t>{7, 11}));
    EXPECT_EQ(Print.Output, QStringList({QStringLiteral("01")}));

    // An object the host made and keeps.
    auto Ids = std::make_shared<TIdList>();
    // The host fills the list before the script sees it.
    Ids->Ids = {1, 2};
    // NewObject wraps the host's shared_ptr, so the host keeps its own reference to the data while
    // the script changes it.
    const TPascalObjectRef Host = Core.Adapter.FindClass(QStringLiteral("TConfigIDList"))->NewObject(Ids);
    // Grow multiplies 1 and 2 by 10 through Items, then appends 905.
    Script.Call(QStringLiteral("Grow"), {TPascalValue(Host)});
    EXPECT_EQ(Ids->Ids, (std::vector<int64_t>{10, 20, 905}));

    // A host method's exception is a script exception of the same class; uncaught, it
    // reaches the host with the script's position and the host's exception inside.
    try {
        // Check(-1) is caught inside Guarded and printed. Check(-2) is not caught and leaves the
        // script.
        Script.Call(QStringLiteral("Guarded"), {TPascalValue(Host)});
        ADD_FAILURE() << "no error";
    } catch (const EPascalRuntimeError& E) {
        // The host's exception class becomes the script exception's class.
        EXPECT_EQ(E.ScriptClassName(), QStringLiteral("EConvertError"));
        EXPECT_EQ(E.ErrorText(), QStringLiteral("ID negativ"));
        EXPECT_EQ(E.Line(), 25);
        // The exception the host method threw is kept inside the script error.
        EXPECT_EQ(QxExceptionClassName(E.InnerException()), QStringLiteral("EConvertError"));
    }
    // The except handler printed before the second Check ended the call.
    EXPECT_EQ(Print.Output.last(), QStringLiteral("caught ID negativ EConvertError"));

    // Gives the error text, or an empty text when Misuse ran through.
    auto Misuse = [&](int AWhat) -> QString {
        try {
            Script.Call(QStringLiteral("Misuse"), {TPascalValue(Host), TPascalValue(AWhat)});
        } catch (const EPascalRuntimeError& E) {
            return E.ErrorText();
        }
        return {};
    };
    // Count has only a getter.
    EXPECT_EQ(Misuse(1), QStringLiteral("Die Eigenschaft \"Count\" kann nur gelesen werden"));
    // The script compiled with L.Remove in it, so the missing member is reported only when case 2
    // runs.
    EXPECT_EQ(Misuse(2), QStringLiteral("Die Klasse \"TConfigIDList\" hat kein Element \"Remove\""));
    // L.Free on the host's object succeeds: the destroy hook runs once, and the host's reference
    // now points to a freed object.
    EXPECT_EQ(Misuse(3), QString());
    EXPECT_EQ(Core.Destroyed, 1);
    EXPECT_TRUE(Host->IsFreed());
    // A second Free of the same object raises instead of destroying it again; Destroyed stays 1.
    EXPECT_EQ(Misuse(3), QStringLiteral("Zugriff auf ein freigegebenes Objekt der Klasse \"TConfigIDList\""));

    // Registering the class again keeps the class objects point to.
    EXPECT_EQ(&Core.Adapter.AddClass(QStringLiteral("TConfigIDList")), &Host->ClassType());
}

TEST(PascalScriptHost, GlobalsCanBeReadAndSet)
{
    TPascalScript Script;
    Script.Compile(
        AsUnit(QStringLiteral("var Limit: Integer = 5; Name: string; function Twice: Integer; begin "
                              "Result := Limit * 2; end;")));
    // The initializer 5 is in place right after Compile, with no Run.
    EXPECT_EQ(Script.GetGlobal(QStringLiteral("limit")).AsInteger(), 5);
    // SetGlobal finds the variable in any case; Twice then reads it: 21 * 2 = 42.
    Script.SetGlobal(QStringLiteral("LIMIT"), TPascalValue(21));
    EXPECT_EQ(Script.Call(QStringLiteral("Twice")).AsInteger(), 42);
    // A string cannot go into an Integer global; SetGlobal raises instead of converting.
    EXPECT_THROW(Script.SetGlobal(QStringLiteral("Limit"), TPascalValue(QStringLiteral("x"))),
                 EPascalRuntimeError);
    // An unknown name raises instead of giving an empty value.
    EXPECT_THROW(Script.GetGlobal(QStringLiteral("Unknown")), EPascalRuntimeError);
}

TEST(PascalScriptHost, ConstantCallsThatFailLoadAndFailOnlyWhenTheyRun)
{
    // A call of constants is computed while compiling. One that fails loads all the same and
    // raises its error, which the script can catch, only when it runs; a routine that never
    // runs never fails. Format's indexes that name no argument are such calls.
    const char* const Calls[] = {
        "Format('%*:d|', [-1000000, 42])",
        "Format('%*:d|', [-2, 42])",
        "Format('%*:d|', [-1, 42])",
        "Format('%*:d|', [2, 42])",
        "Format('%2147483648:d|', [1])",
        "Format('%1:s %s', ['a', 'b'])",
        "Format('%*d|', [5])",
        "Format('%.*f|', [2])",
        "Format('%1:*d|', [1, 5])",
    };
    // QString::arg replaces every %1, so each Call lands in both Never and Caught.
    for (const char* Call : Calls) {
        SCOPED_TRACE(Call);
        TPascalScript Script;
        // initialize has nothing to do with the failing call. Its success shows the unit loaded
        // although a constant call in it failed.
        Script.Compile(AsUnit(QStringLiteral("function initialize: Integer; begin Result := 1; end; "
                                             "function Never: string; begin Result := %1; end; "
                                             "function Caught: string; begin try Result := %1; except "
                                             "on E: EConvertError do Result := E.ClassName; end; end;")
                                  .arg(QString::fromUtf8(Call))));
        EXPECT_EQ(Script.Call(QStringLiteral("initialize")).AsInteger(), 1);
        // The error raised at run time is an EConvertError that the script's own except can catch;
        // Caught returns its ClassName.
        EXPECT_EQ(Script.Call(QStringLiteral("Caught")).AsString(), QStringLiteral("EConvertError"));
        try {
            // Never has no handler, so the error reaches the host with the Format text.
            Script.Call(QStringLiteral("Never"));
            ADD_FAILURE() << "no error";
        } catch (const EPascalRuntimeError& E) {
            EXPECT_EQ(E.ScriptClassName(), QStringLiteral("EConvertError"));
            EXPECT_TRUE(E.ErrorText().startsWith(QStringLiteral("Format \""))) << E.Message().toStdString();
        }
    }
}
TEST(PascalScriptErrors, SyntaxErrorsNameTextAndPlace)
{
    // One syntax error: the source and the text, line and column it must report.
    struct TCase
    {
        const char* Source;
        const char* Text;
        // Line and Column count from 1. In "const S = 'abc;" the unterminated string is reported
        // at its quote, column 11.
        int Line;
        int Column;
    };
    // Each source is one unit. Columns point at the offending token: "Q" in "procedure Q;
    // forward;" is at column 11.
    const TCase Cases[] = {
        {"unit u;\nprocedure P;\nbegin\n  X := 1\nend;\nend.", "Unbekannter Bezeichner \"X\"", 4, 3},
        {"unit u;\nvar A: Integer\nB: Integer;\nend.", "\";\" erwartet, aber \"B\" gefunden", 3, 1},
        {"unit u;\nconst S = 'abc;\nend.", "Nicht beendete Zeichenkette", 2, 11},
        {"unit u;\n{ comment\nend.", "Nicht beendeter Kommentar", 2, 1},
        {"unit u;\nvar A: TUnknown;\nend.", "Unbekannter Typ \"TUnknown\"", 2, 8},
        {"unit u;\nconst C = 1;\nprocedure P; begin C := 2; end;\nend.",
         "Der linken Seite kann nichts zugewiesen werden", 3, 20},
        {"unit u;\nprocedure P; begin Break; end;\nend.", "\"Break\" ist nur in einer Schleife erlaubt", 2,
         20},
        {"unit u;\nprocedure Q; begin end;\nprocedure P; var I: Integer; begin I := Q; end;\nend.",
         "Die Prozedur \"Q\" liefert keinen Wert", 3, 41},
        {"unit u;\nprocedure Q(var X: Integer); begin end;\nprocedure P; begin Q(5); end;\nend.",
         "Für den var-Parameter 1 von \"Q\" ist eine Variable nötig", 3, 22},
        {"unit u;\nprocedure Q; forward;\nend.", "Die Routine \"Q\" ist deklariert, aber nicht implementiert",
         2, 11},
        {"unit u;\nvar A: Integer;\nvar a: string;\nend.", "Bezeichner \"a\" ist bereits deklariert", 3, 5},
        {"unit u;\nprocedure P; begin Later(1, 2); end;\nprocedure Later(X: Integer); begin end;\nend.",
         "Falsche Anzahl von Parametern für \"Later\"", 2, 20},
        {"unit u;\nprocedure P; begin IntToStr(1, 2); end;\nend.",
         "Falsche Anzahl von Parametern für \"IntToStr\"", 2, 20},
        {"unit u;\nprocedure P; var L: TStringList; begin with L do Clear; end;\nend.",
         "\"with\" wird nicht unterstützt", 2, 40},
        {"unit u;\nprocedure P; begin x := 1 ? 2; end;\nend.", "Ungültiges Zeichen \"?\"", 2, 27},
        {"unit u;\nconst X = 1 div 0;\nend.", "Division durch Null", 2, 13},
        {"unit u;\nprocedure P; begin end;", "\"end\" erwartet, aber \"Ende des Textes\" gefunden", 2, 24},
        {"unit u;\nvar A: array[1..5000, 1..5000] of Integer;\nend.", "Das Array ist zu groß", 2, 8},
        {"unit u;\nfunction F: Integer; begin Exit(1, 2); end;\nend.", "\")\" erwartet, aber \",\" gefunden",
         2, 34},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Source);
        TPascalScript Script;
        try {
            // Compile raises EPascalSyntaxError at the first error.
            Script.Compile(QString::fromUtf8(C.Source));
            ADD_FAILURE() << "compiled";
        } catch (const EPascalSyntaxError& E) {
            EXPECT_EQ(E.ErrorText().toStdString(), C.Text);
            EXPECT_EQ(E.Line(), C.Line);
            EXPECT_EQ(E.Column(), C.Column);
            // Message is built as ErrorText followed by " (Zeile L, Spalte C)".
            EXPECT_EQ(E.Message().toStdString(), QStringLiteral("%1 (Zeile %2, Spalte %3)")
                                                     .arg(E.ErrorText())
                                                     .arg(C.Line)
                                                     .arg(C.Column)
                                                     .toStdString());
        }
        // A failed Compile leaves the script uncompiled, so it cannot be called half-built.
        EXPECT_FALSE(Script.IsCompiled());
    }
}

TEST(PascalScriptErrors, RunTimeErrorsNameTextPlaceAndClass)
{
    struct TCase
    {
        // The routine body RunError puts between "program T;" and "begin Main; end.".
        const char* Main;
        const char* Text;
        int Line;
        int Column;
        const char* Class;
    };
    // Main starts on line 2 of the program.
    const TCase Cases[] = {
        {"procedure Main;\nvar I: Integer;\nbegin\n  I := 0;\n  I := 5 div I;\nend;", "Division durch Null",
         6, 10, "EDivByZero"},
        {"procedure Main;\nbegin\n  StrToInt('12a');\nend;", "\"12a\" ist kein gültiger Integerwert", 4, 3,
         "EConvertError"},
        {"procedure Main;\nbegin\n  raise Exception.Create('Eigener Fehler');\nend;", "Eigener Fehler", 4, 3,
         "Exception"},
        {"procedure Main;\nvar L: TStringList;\nbegin\n  L := TStringList.Create;\n  Print(L[3]);\nend;",
         "Listenindex überschreitet das Maximum (3)", 6, 9, "EStringListError"},
        {"procedure Main;\nvar L: TStringList;\nbegin\n  L.Add('x');\nend;", "Zugriff auf ein nil-Objekt", 5,
         5, "EAccessViolation"},
        {"procedure Main;\nvar A: array[1..3] of Integer;\n  I: Integer;\nbegin\n  I := 4;\n  A[I] := "
         "1;\nend;",
         "Fehler bei Bereichsprüfung: Index 4 außerhalb von 1..3", 7, 3, "ERangeError"},
        {"procedure Main;\nvar S: string;\nbegin\n  S := 'ab';\n  Print(S[3]);\nend;",
         "Fehler bei Bereichsprüfung: Index 3 außerhalb von 1..2", 6, 9, "ERangeError"},
        {"procedure Main;\nvar I: Integer;\n  V: Variant;\nbegin\n  V := 'xy';\n  I := V;\nend;",
         "Inkompatible Typen: \"String\" und \"Integer\"", 7, 3, "EInvalidCast"},
        {"procedure Main;\nvar D: Double;\nbegin\n  D := 0;\n  D := 1 / D;\nend;",
         "Gleitkommadivision durch Null", 6, 10, "EZeroDivide"},
        {"procedure Main;\nbegin\n  Print(Format('%d', ['x']));\nend;",
         "Format \"%d\" ungültig oder nicht kompatibel mit Argument", 4, 9, "EConvertError"},
        {"procedure Main;\nbegin\n  raise;\nend;",
         "\"raise\" ohne Ausnahme ist nur in einem except-Block erlaubt", 4, 3, "EInvalidOp"},
        // An Extended too large for a Double.
        {"procedure Main;\nvar D: Double;\nbegin\n  D := 1E300 * 1E300;\nend;", "Gleitkommaüberlauf", 5, 3,
         "EOverflow"},
        // The element of a variant's array is no variable.
        {"procedure Main;\nvar A: array of Variant;\n  V: Variant;\nbegin\n  SetLength(A, 1);\n"
         "  A[0] := 1;\n  V := A;\n  Inc(V[0]);\nend;",
         "Für den var-Parameter 1 von \"Inc\" ist eine Variable nötig", 9, 3, "EInvalidOp"},
    };
    // Each case gets its own script through RunError.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Main);
        // A case that does not end with a runtime error yields empty fields and fails every check
        // below.
        const TRunError E = RunError(QString::fromUtf8(C.Main));
        EXPECT_EQ(E.Text.toStdString(), C.Text);
        EXPECT_EQ(E.Line, C.Line);
        EXPECT_EQ(E.Column, C.Column);
        EXPECT_EQ(E.ClassName.toStdString(), C.Class);
    }
}

TEST(PascalScriptLimits, EndlessLoopsEndAtTheStepLimit)
{
    // Each loop is endless in its own way, including loops inside try/except and try/finally, work
    // that grows inside one step, and deep recursion with large local arrays.
    const char* const Loops[] = {
        "procedure initialize; begin while True do ; end;",
        "procedure initialize; var I: Integer; begin repeat Inc(I) until False; end;",
        "procedure initialize; var I, J: Integer; begin for I := 1 to MaxInt do J := I; end;",
        "procedure initialize; begin try while True do begin end; except Print('caught'); end; end;",
        "procedure initialize; begin try while True do ; finally Print('finally'); end; end;",
        "procedure initialize; var L: TStringList; begin L := TStringList.Create; while L.Count >= 0 do "
        "L.Add('x'); end;",
        // Work inside one step counts too.
        "procedure initialize; var L: TStringList; I: Integer; begin L := TStringList.Create; for I := 1 to "
        "5000 do "
        "L.Add(IntToStr(I)); while True do L.IndexOf('x'); end;",
        "function Deeper(N: Integer): Integer; var A: array[1..60000] of Integer; begin Result := Deeper(N + "
        "1); end; "
        "procedure initialize; begin Deeper(0); end;",
        "procedure initialize; var S: string; begin S := StringOfChar('x', 1000000); while True do S := "
        "Copy(S, 2, "
        "MaxInt) + 'y'; end;",
        "procedure initialize; var S: string; begin while True do S := S + 'x'; end;",
        "procedure initialize; var S: string; begin while True do S := S + IntToStr(Length(S)) + ','; end;",
    };
    // A fresh script and Print adapter for each loop, so output and steps do not carry over.
    for (const char* Loop : Loops) {
        SCOPED_TRACE(Loop);
        TPrintAdapter Print;
        TPascalScript Script(&Print.Adapter);
        // A small limit, so every endless case ends quickly.
        Script.SetStepLimit(100000);
        // Alive is added after the loop to show that the script still works once the limit has
        // ended a call.
        Script.Compile(AsUnit(QString::fromUtf8(Loop) +
                              QStringLiteral(" function Alive: Integer; begin Result := 1; end;")));
        try {
            Script.Call(QStringLiteral("initialize"));
            ADD_FAILURE() << "no error";
        } catch (const EPascalLimitError& E) {
            // The text names the limit that was set.
            EXPECT_EQ(E.ErrorText(),
                      QStringLiteral("Das Skript hat die Grenze von 100000 Schritten überschritten"));
            EXPECT_EQ(E.Line(), 1);
            EXPECT_GT(E.Column(), 0);
        }
        // The count goes past the limit before the run stops.
        EXPECT_GT(Script.StepsTaken(), 100000);
        // Neither "caught" nor "finally" was printed: the limit error passes the script's except
        // and finally blocks without running them.
        EXPECT_TRUE(Print.Output.isEmpty()) << Print.Output.join(u',').toStdString();
        // The script stays usable; every call from the host has its own budget.
        EXPECT_EQ(Script.Call(QStringLiteral("Alive")).AsInteger(), 1);
        // StepsTaken covers only the latest call, and Alive needs just a few steps.
        EXPECT_LT(Script.StepsTaken(), 10);
    }
}

TEST(PascalScriptLimits, WorkOnTextAndListsCountsAfterItsTime)
{
    // Each runs with the default step limit and stays within a few steps per round of its
    // loop, however long the text or the list grows.
    const struct
    {
        // Shown by SCOPED_TRACE.
        const char* Name;
        const char* Main;
        const char* Output;
        // A case fails if its run took this many steps or more.
        int64_t MaxSteps;
    } Cases[] = {
        {"a text built one character at a time",
         "procedure Main; var I: Integer; S: string; begin for I := 1 to 200000 do S := S + Chr(97 + I mod "
         "26); "
         "Print(IntToStr(Length(S)) + Copy(S, 199999, 2)); end;",
         "200000hi\n", 400000},
        {"6000 IDs joined into one text",
         "procedure Main; var I: Integer; S: string; L: TStringList; begin L := TStringList.Create; "
         "for I := 1 to 6000 do L.Add(IntToStr(100000 + I)); "
         "for I := 0 to L.Count - 1 do begin if S <> '' then S := S + ','; S := S + L[I]; end; "
         "Print(IntToStr(Length(S)) + ' ' + Copy(S, Length(S) - 5, 6)); L.Free; end;",
         "41999 106000\n", 40000},
        {"the length of a long text as loop condition",
         "procedure Main; var I: Integer; S: string; begin S := StringOfChar('x', 100000); I := 0; "
         "while I < Length(S) do Inc(I); Print(IntToStr(I)); end;",
         "100000\n", 300000},
        {"the characters of a long text one at a time",
         "procedure Main; var I, N: Integer; S: string; begin S := StringOfChar('x', 100000); S[500] := 'y'; "
         "N := 0; for I := 1 to Length(S) do if (Copy(S, I, 1) = 'y') or (S[I] = 'y') then N := N + I; "
         "Print(IntToStr(N)); end;",
         "500\n", 300000},
        {"a list kept free of duplicates",
         "procedure Main; var I: Integer; L: TStringList; begin L := TStringList.Create; "
         "for I := 1 to 6000 do if L.IndexOf(IntToStr(I mod 3000)) < 0 then L.Add(IntToStr(I mod 3000)); "
         "Print(IntToStr(L.Count)); L.Free; end;",
         "3000\n", 2000000},
    };
    // A script error fails the case and skips to the next one.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        QString Output;
        int64_t Steps = 0;
        try {
            // The default 10000000 limit; Steps receives what the run took.
            Output = RunMainScript(QString::fromUtf8(C.Main), 10000000, &Steps);
        } catch (const EPascalScriptError& E) {
            ADD_FAILURE() << E.Message().toStdString();
            continue;
        }
        EXPECT_EQ(Output.toStdString(), C.Output);
        // A loop that grows its text or list must not cost steps in proportion to that size on
        // each round.
        EXPECT_LT(Steps, C.MaxSteps);
    }
}

TEST(PascalScriptLimits, EndlessRecursionEndsAtTheDepthLimit)
{
    // Down recurses without end. Ping and Pong recurse into each other through a forward
    // declaration and stop at 0.
    TPascalScript Script;
    Script.Compile(AsUnit(QStringLiteral(R"(
function Down(N: Integer): Integer;
begin
  Result := Down(N + 1);
end;
function Ping(N: Integer): Integer; forward;
function Pong(N: Integer): Integer; begin if N = 0 then Result := 0 else Result := Ping(N - 1) + 1; end;
function Ping(N: Integer): Integer; begin if N = 0 then Result := 0 else Result := Pong(N - 1) + 1; end;
)")));
    // Down gets no further than the depth limit.
    try {
        Script.Call(QStringLiteral("Down"), {TPascalValue(0)});
        ADD_FAILURE() << "no error";
    } catch (const EPascalLimitError& E) {
        EXPECT_EQ(E.ErrorText(),
                  QStringLiteral("Das Skript hat die Grenze von 200 verschachtelten Aufrufen überschritten"));
        // At the recursive call.
        EXPECT_EQ(E.Line(), 4);
        // In "  Result := Down(N + 1);" the call starts at column 13.
        EXPECT_EQ(E.Column(), 13);
    }
    // Ping(199) nests 200 calls, from N = 199 down to N = 0, which the default limit of 200
    // allows. Ping(200) needs 201 calls and raises.
    EXPECT_EQ(Script.Call(QStringLiteral("Ping"), {TPascalValue(199)}).AsInteger(), 199);
    EXPECT_THROW(Script.Call(QStringLiteral("Ping"), {TPascalValue(200)}), EPascalLimitError);
    Script.SetDepthLimit(20);
    // With a limit of 20, Ping(20) needs 21 calls and fails, while Ping(19) needs exactly 20 and
    // passes.
    EXPECT_THROW(Script.Call(QStringLiteral("Ping"), {TPascalValue(20)}), EPascalLimitError);
    EXPECT_EQ(Script.Call(QStringLiteral("Ping"), {TPascalValue(19)}).AsInteger(), 19);
    // A depth limit beyond what the machine stack holds still ends with an error.
    Script.SetDepthLimit(1000000);
    // The expected error is not the step error, so a step limit of 0 does not stop Down. Only the
    // guard against too deep nesting can end it.
    Script.SetStepLimit(0);
    try {
        Script.Call(QStringLiteral("Down"), {TPascalValue(0)});
        ADD_FAILURE() << "no error";
    } catch (const EPascalLimitError& E) {
        EXPECT_EQ(E.ErrorText(), QStringLiteral("Das Skript ist zu tief verschachtelt"));
    }
}

TEST(PascalScriptLimits, RunawayStringsAndArraysEndWithAnError)
{
    // Texts and arrays that grow without end or are asked for at a size too large. Each must end
    // with an error, not exhaust memory.
    const char* const Cases[] = {
        "procedure Main; var S: string; begin S := 'x'; while True do S := S + S; end;",
        // The sum of the first two takes the third in place.
        "procedure Main; var S, T: string; begin S := 'x'; while True do begin T := S + S + S; S := T; end; "
        "end;",
        "procedure Main; begin Print(StringOfChar('x', 100000000)); end;",
        "procedure Main; var A: array of Integer; begin SetLength(A, 100000000); end;",
        "procedure Main; var S: string; begin SetLength(S, 1000000000); end;",
        "procedure Main; var S: string; begin S := 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'; while True "
        "do "
        "S := Format('%s%s', [S, S]); end;",
    };
    // Each case runs through RunError with the default step limit, which none of them reaches.
    for (const char* Case : Cases) {
        SCOPED_TRACE(Case);
        const TRunError E = RunError(QString::fromUtf8(Case));
        // Both kinds of overflow use the class EOutOfMemory.
        EXPECT_EQ(E.ClassName, QStringLiteral("EOutOfMemory"));
        // Text overflow reports a message starting with "Die Zeichenkette ist zu lang", which may
        // carry more after it; array overflow reports exactly "Das Array ist zu groß".
        EXPECT_TRUE(E.Text.startsWith(QStringLiteral("Die Zeichenkette ist zu lang")) ||
                    E.Text == QStringLiteral("Das Array ist zu groß"))
            << E.Text.toStdString();
    }
}

TEST(PascalScriptLimits, DeeplyNestedTextIsRefused)
{
    // 300 pairs of parentheses around 1.
    const QString Parens = QStringLiteral("unit u; const X = ") + QString(300, u'(') + u'1' +
                           QString(300, u')') + QStringLiteral("; end.");
    // 300 begin blocks nested inside P.
    const QString Blocks = QStringLiteral("unit u; procedure P; begin ") +
                           QStringLiteral("begin ").repeated(300) + QStringLiteral("end; ").repeated(300) +
                           QStringLiteral("end; end.");
    // Operators nested on the right, calls in calls, signs on signs.
    const QString Nested = QStringLiteral("unit u; function F(A: Integer): Integer; begin Result := ") +
                           QStringLiteral("A + (").repeated(300) + u'A' + QString(300, u')') +
                           QStringLiteral("; end; end.");
    // 300 calls of F inside each other.
    const QString Calls = QStringLiteral("unit u; function F(A: Integer): Integer; begin Result := ") +
                          QStringLiteral("F(").repeated(300) + u'A' + QString(300, u')') +
                          QStringLiteral("; end; end.");
    // 300 unary minus signs in a row.
    const QString Signs = QStringLiteral("unit u; function F(A: Integer): Integer; begin Result := 1 * ") +
                          QStringLiteral("- ").repeated(300) + QStringLiteral("A; end; end.");
    // Each of the five sources is refused while compiling, with a text containing "zu tief
    // verschachtelt".
    for (const QString& Source : {Parens, Blocks, Nested, Calls, Signs}) {
        TPascalScript Script;
        try {
            Script.Compile(Source);
            ADD_FAILURE() << "compiled";
        } catch (const EPascalSyntaxError& E) {
            EXPECT_TRUE(E.ErrorText().contains(QStringLiteral("zu tief verschachtelt")))
                << E.Message().toStdString();
        }
    }
    // Nesting as real scripts use it is fine.
    TPascalScript Script;
    // 60 pairs of parentheses, a depth real scripts reach, still compile.
    Script.Compile(QStringLiteral("unit u; const X = ") + QString(60, u'(') + u'1' + QString(60, u')') +
                   QStringLiteral("; end."));
    EXPECT_TRUE(Script.IsCompiled());
}

TEST(PascalScriptLimits, FlatChainsOfAnyLengthAreNoNesting)
{
    // A chain of one operator level, 100 000 terms long: compiled, run and freed without
    // nested calls (a stack overflow under the address sanitizer otherwise).
    constexpr int Terms = 100000;
    // AFirst followed by Terms - 1 copies of AOthers, with %1 set to each copy's index. Chain("I",
    // " + I") gives "I + I + ... + I" with 100000 terms.
    const auto Chain = [](const QString& AFirst, const QString& AOthers) {
        QString Text = AFirst;
        for (int I = 1; I < Terms; ++I)
            Text += AOthers.arg(I);
        return Text;
    };
    const struct
    {
        const char* Name;
        QString Main;
        const char* Output;
    } Cases[] = {
        {"a sum",
         QStringLiteral("procedure Main; var I: Int64; begin I := 3; Print(IntToStr(%1)); end;")
             .arg(Chain(QStringLiteral("I"), QStringLiteral(" + I"))),
         "300000\n"},
        {"products and quotients",
         QStringLiteral("procedure Main; var I: Integer; begin I := 7; Print(IntToStr(%1)); end;")
             .arg(Chain(QStringLiteral("I"), QStringLiteral(" * 1 div 1"))),
         "7\n"},
        {"a table lookup",
         QStringLiteral(
             "procedure Main; var I: Integer; begin I := 99999; Print(BoolToStr(%1, True)); I := 0; "
             "Print(BoolToStr(%1, True)); end;")
             .arg(Chain(QStringLiteral("(I = 0)"), QStringLiteral(" or (I = %1)"))),
         "True\nTrue\n"},
        {"a constant",
         QStringLiteral("const N = %1; procedure Main; begin Print(IntToStr(N)); end;")
             .arg(Chain(QStringLiteral("1"), QStringLiteral(" + 1"))),
         "100000\n"},
        {"calls that stop early",
         QStringLiteral("var Calls: Integer; function T(B: Boolean): Boolean; begin Inc(Calls); Result := B; "
                        "end; procedure Main; begin Print(BoolToStr(T(False) or %1, True) + ' ' + "
                        "IntToStr(Calls)); end;")
             .arg(Chain(QStringLiteral("T(True)"), QStringLiteral(" and T(%1 < 50000)"))),
         "False 50002\n"},
        {"a constant text",
         QStringLiteral("const Text = %1; procedure Main; begin Print(IntToStr(Length(Text)) "
                        "+ Copy(Text, 99998, 5)); end;")
             .arg(Chain(QStringLiteral("'x'"), QStringLiteral(" + 'y'"))),
         "100000yyy\n"},
        {"a text",
         QStringLiteral("procedure Main; var S, T: string; C: Char; begin S := 'ab'; C := 'c'; T := "
                        "%1; Print(IntToStr(Length(T)) + Copy(T, 1, 4) + S); end;")
             .arg(Chain(QStringLiteral("S"), QStringLiteral(" + C"))),
         "100001abccab\n"},
        {"an appended text",
         QStringLiteral(
             "procedure Main; var S: string; begin S := 'ab'; S := %1; Print(IntToStr(Length(S))); "
             "end;")
             .arg(Chain(QStringLiteral("S"), QStringLiteral(" + 'x'"))),
         "100001\n"},
        // Computed at each run, not again while compiling for each further term.
        {"a constant whose start cannot be computed",
         QStringLiteral("procedure Main; var I: Integer; begin try I := %1; Print(IntToStr(I)); except on E: "
                        "Exception do Print(E.ClassName); end; end;")
             .arg(Chain(QStringLiteral("1 div 0"), QStringLiteral(" + 1"))),
         "EDivByZero\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        QString Output;
        try {
            // The default step limit, which every case stays under.
            Output = RunMainScript(C.Main);
        } catch (const EPascalScriptError& E) {
            ADD_FAILURE() << E.Message().toStdString();
            continue;
        }
        EXPECT_EQ(Output.toStdString(), C.Output);
    }
    // Each evaluation of a long chain counts after its length: a loop over it ends at the
    // step limit as a loop of as many statements would.
    TPascalScript Script;
    // 1000 evaluations of a 100000-term chain far exceed 100000 steps, so the call must hit the
    // limit instead of counting one step per statement.
    Script.SetStepLimit(100000);
    Script.Compile(
        AsUnit(QStringLiteral("function Sum: Int64; var I, J: Integer; begin J := 1; for I := 1 to "
                              "1000 do Result := %1; end;")
                   .arg(Chain(QStringLiteral("J"), QStringLiteral(" + J")))));
    EXPECT_THROW(Script.Call(QStringLiteral("Sum")), EPascalLimitError);
}

TEST(PascalScriptLimits, NestedRoutineDeclarationsEndAtTheNestingLimit)
{
    // "program T; procedure P; procedure P; ... begin end; begin end; ... begin end."
    const struct
    {
        int Depth;
        bool Compiles;
    } Cases[] = {{1, true}, {255, true}, {256, true}, {257, false}, {1000, false}, {8000, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Depth);
        // Depth P declarations, then Depth "begin end;" bodies to close them, then the main block.
        const QString Source = QStringLiteral("program T; ") +
                               QStringLiteral("procedure P; ").repeated(C.Depth) +
                               QStringLiteral("begin end; ").repeated(C.Depth) + QStringLiteral("begin end.");
        TPascalScript Script;
        try {
            Script.Compile(Source);
            // Run shows that the nested routines also run when they compile.
            Script.Run();
            EXPECT_TRUE(C.Compiles);
        } catch (const EPascalSyntaxError& E) {
            EXPECT_FALSE(C.Compiles);
            EXPECT_EQ(E.ErrorText(), QStringLiteral("Das Skript ist zu tief verschachtelt"));
            // At the first declaration too deep: "program T; " and 256 of "procedure P; " before it.
            EXPECT_EQ(E.Line(), 1);
            // "program T; " has 11 characters and each "procedure P; " has 13, so the 257th
            // declaration starts at column 12 + 13 * 256 = 3340.
            EXPECT_EQ(E.Column(), 12 + 13 * 256);
        }
    }
}

TEST(PascalScriptSandbox, ScriptsReachNoFilesProcessesOrNetwork)
{
    // File, process, library, console, COM, stream, HTTP and registry access. Each must be unknown
    // to the compiler.
    const char* const Names[] = {
        "AssignFile(F, 'x')",
        "Reset(F)",
        "FileCreate('/tmp/x')",
        "DeleteFile('/tmp/x')",
        "ShellExecute(0)",
        "Exec('/bin/sh')",
        "WinExec('x', 0)",
        "LoadLibrary('x')",
        "Halt",
        "ReadLn(S)",
        "WriteLn(S)",
        "CreateOleObject('x')",
        "X := TFileStream.Create('/etc/passwd', 0)",
        "X := TIdHTTP.Create",
        "X := TRegistry.Create",
    };
    for (const char* Name : Names) {
        SCOPED_TRACE(Name);
        TPascalScript Script;
        try {
            // F and X are Variant and S is a string, so the call's arguments and assignments are
            // declared and only the routine or class name itself can be unknown.
            Script.Compile(
                QStringLiteral("unit u; procedure P; var F, X: Variant; S: string; begin %1; end; end.")
                    .arg(QString::fromUtf8(Name)));
            ADD_FAILURE() << "compiled";
        } catch (const EPascalSyntaxError& E) {
            // Refused while compiling; nothing of these names can run.
            EXPECT_TRUE(E.ErrorText().startsWith(QStringLiteral("Unbekannter Bezeichner")))
                << E.Message().toStdString();
        }
    }
}

TEST(PascalScriptObjects, FreedAndNilObjectsRaiseInsteadOfCrashing)
{
    // Each pair holds a Main that misuses an object and the exception class it must raise.
    const std::pair<const char*, const char*> Cases[] = {
        {"procedure Main; var L: TStringList; begin L := TStringList.Create; L.Free; L.Add('x'); end;",
         "EInvalidPointer"},
        {"procedure Main; var L: TStringList; begin L := TStringList.Create; L.Free; L.Free; end;",
         "EInvalidPointer"},
        {"procedure Main; var L: TStringList; begin L := nil; Print(IntToStr(L.Count)); end;",
         "EAccessViolation"},
        {"procedure Main; var L: TStringList; begin L := nil; L[0] := 'x'; end;", "EAccessViolation"},
        {"procedure Main; var L: TStrings; O: TObject; begin O := TObject.Create; L := TStringList(O); end;",
         "EInvalidCast"},
        {"procedure Main; var O: TObject; L: TStringList; begin O := Exception.Create('x'); L := O as "
         "TStringList; end;",
         "EInvalidCast"},
    };
    for (const auto& [Main, Class] : Cases) {
        SCOPED_TRACE(Main);
        // RunError gives the script exception's class name.
        EXPECT_EQ(RunError(QString::fromUtf8(Main)).ClassName.toStdString(), Class);
    }
    // Free of nil does nothing; FreeAndNil frees and clears.
    EXPECT_EQ(RunMainScript(QStringLiteral(
                  "procedure Main; var L: TStringList; begin L := nil; L.Free; L := TStringList.Create; "
                  "FreeAndNil(L); Print(BoolToStr(Assigned(L), True)); end;")),
              QStringLiteral("False\n"));
}

TEST(PascalScriptObjects, ListChangesThatFailLeaveTheListAsItWas)
{
    // Each runs on the list "a,b,c,d" (sorted where it says so) and shows the error and then
    // the list: lines, objects (+ for an object) and capacity.
    const struct
    {
        // A change that fails on the list "a,b,c,d".
        const char* Change;
        bool Sorted;
        // The error line, then the list with "+" after lines that have an object, then the
        // capacity.
        const char* Output;
    } Cases[] = {
        {"L.Move(0, 4)", false, "EStringListError: Listenindex überschreitet das Maximum (4)\na+,b,c,d 4\n"},
        {"L.Move(4, 0)", false, "EStringListError: Listenindex überschreitet das Maximum (4)\na+,b,c,d 4\n"},
        {"L.Move(0, 1)", true,
         "EStringListError: Operation bei sortierten Listen nicht erlaubt\na+,b,c,d 4\n"},
        {"L.ValueFromIndex[-1] := 'x'", true,
         "EStringListError: Operation bei sortierten Listen nicht erlaubt\na+,b,c,d 4\n"},
        {"L.ValueFromIndex[4] := 'x'", false,
         "EStringListError: Listenindex überschreitet das Maximum (4)\na+,b,c,d 4\n"},
        {"L.Objects[0] := 5", false,
         "EInvalidCast: Inkompatible Typen: \"Integer\" und \"TObject\"\na+,b,c,d 4\n"},
        {"L.AddObject('e', 'x')", false,
         "EInvalidCast: Inkompatible Typen: \"Char\" und \"TObject\"\na+,b,c,d 4\n"},
        {"L.Capacity := -1", false, "EStringListError: Listenkapazität überschritten (-1)\na+,b,c,d 4\n"},
        {"L.Find('a', I)", false, "EListError: Find ist nur in sortierten Listen möglich\na+,b,c,d 4\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Change);
        // Objects[0] := L gives line "a" the list itself as its object. The output shows that
        // lines, objects and capacity 4 are all as they were before the failed change.
        const QString Main =
            QStringLiteral(
                "procedure Main; var L: TStringList; I: Integer; S: string; begin L := TStringList.Create; "
                "L.CommaText := 'a,b,c,d'; L.Objects[0] := L; L.Sorted := %1; "
                "try %2; except on E: Exception do Print(E.ClassName + ': ' + E.Message); end; "
                "for I := 0 to L.Count - 1 do begin if I > 0 then S := S + ','; S := S + L[I]; "
                "if L.Objects[I] <> nil then S := S + '+'; end; Print(S + ' ' + IntToStr(L.Capacity)); "
                "L.Free; end;")
                .arg(QLatin1String(C.Sorted ? "True" : "False"), QString::fromUtf8(C.Change));
        QString Output;
        try {
            Output = RunMainScript(Main);
        } catch (const EPascalScriptError& E) {
            ADD_FAILURE() << E.Message().toStdString();
            continue;
        }
        // An error outside the try, or a changed list, makes this differ.
        EXPECT_EQ(Output.toStdString(), C.Output);
    }
}

TEST(PascalScriptObjects, ListsThatHoldEachOtherGoWhenFreed)
{
    // The host's weak references tell whether the lists still exist after the call.
    TPascalScript Script;
    Script.Compile(AsUnit(QStringLiteral(
        "procedure Keep(A, B: TStringList); begin A.AddObject('self', A); A.AddObject('other', B); "
        "B.AddObject('other', A); if A.IndexOfObject(B) <> 1 then raise Exception.Create('lost'); "
        "A.Free; B.Free; end;")));
    // Weak references do not keep the lists alive, so they show whether the lists were destroyed.
    std::weak_ptr<TPascalObject> A;
    std::weak_ptr<TPascalObject> B;
    {
        // Args owns the host's only strong references; they end at the closing brace.
        TPascalArgs Args{PascalNewStringList(), PascalNewStringList()};
        A = Args[0].AsObject();
        B = Args[1].AsObject();
        // Keep makes A hold itself and B, and B hold A, then frees both.
        Script.Call(QStringLiteral("Keep"), Args);
    }
    // The cycle did not keep the freed lists alive once the host let go.
    EXPECT_TRUE(A.expired());
    EXPECT_TRUE(B.expired());
}

// Watch(Object) and Watch(Array) keep a weak reference for the host: whether the object or
// the array still exists.
class TWatchAdapter
{
public:
    TWatchAdapter()
    {
        // An array argument is kept through RawArray and anything else as an object; both are kept
        // as weak references.
        Adapter.AddFunction(QStringLiteral("Watch"), {1, 1, {}}, [this](TPascalArgs& AArgs) {
            if (AArgs[0].GetKind() == TPascalValue::Kind::Array)
                WatchedArrays.push_back(TPascalRuntime::RawArray(AArgs[0]));
            else
                Watched.push_back(AArgs[0].AsObject());
            return TPascalValue();
        });
    }
    int Alive() const
    {
        // A weak reference counts as alive while its target still exists.
        const auto IsAlive = [](const auto& W) { return !W.expired(); };
        return static_cast<int>(std::count_if(Watched.begin(), Watched.end(), IsAlive) +
                                std::count_if(WatchedArrays.begin(), WatchedArrays.end(), IsAlive));
    }
    // Guards against a case that watched nothing and would pass Alive() == 0 without checking
    // anything.
    bool Empty() const { return Watched.empty() && WatchedArrays.empty(); }
    TPascalAdapter Adapter;
    // Objects passed to Watch.
    std::vector<std::weak_ptr<TPascalObject>> Watched;
    // Arrays passed to Watch.
    std::vector<std::weak_ptr<TPascalArray>> WatchedArrays;
};

TEST(PascalScriptObjects, ObjectsAScriptMadeGoWithTheScript)
{
    // Whatever references the objects and arrays a script made hold when the script goes,
    // they go with it: each load of a specification runs its script again. An array a
    // variant takes is a copy, so no array can hold itself.
    const struct
    {
        const char* Name;
        const char* Body;
        // When true, Main is expected to end at the step limit.
        bool Stops; // the step limit ends the run
    } Cases[] = {
        {"a list that holds itself", "L := TStringList.Create; Watch(L); L.AddObject('self', L);", false},
        {"two lists that hold each other",
         "L := TStringList.Create; M := TStringList.Create; Watch(L); Watch(M); L.AddObject('m', M); "
         "M.AddObject('l', L);",
         false},
        {"a list whose finally the step limit stopped",
         "L := TStringList.Create; Watch(L); L.AddObject('self', L); try while True do Inc(I); finally "
         "L.Free; end;",
         true},
        {"a list that holds itself as the object of each of its lines",
         "L := TStringList.Create; Watch(L); for I := 1 to 5000 do L.AddObject(IntToStr(I), L);", false},
        {"a global list that holds itself", "G := TStringList.Create; Watch(G); G.AddObject('self', G);",
         false},
        {"a list that holds an exception that is also its object",
         "L := TStringList.Create; E := Exception.Create('x'); Watch(L); Watch(E); L.AddObject('e', E); "
         "M := TStringList.Create; Watch(M); M.AddObject('l', L); L.AddObject('m', M);",
         false},
        {"a ring of many lists",
         "H := TStringList.Create; Watch(H); L := H; for I := 1 to 100000 do begin M := TStringList.Create; "
         "M.AddObject('x', L); L := M; end; H.AddObject('last', L); L := nil; M := nil;",
         false},
        {"lists freed, dropped and kept",
         "L := TStringList.Create; Watch(L); L.Free; M := TStringList.Create; Watch(M); M := nil; "
         "G := TStringList.Create; Watch(G);",
         false},
        {"an array of variants that takes itself", "SetLength(A, 1); Watch(A); A[0] := A;", false},
        {"two arrays that take each other",
         "SetLength(A, 1); SetLength(B, 1); Watch(A); Watch(B); A[0] := B; B[0] := A;", false},
        {"an array that takes a variant that holds it", "SetLength(A, 1); Watch(A); V := A; A[0] := V;",
         false},
        {"a variant whose array takes the variant", "SetLength(A, 1); V := A; Watch(V); V[0] := V;", false},
        {"an array in an array that takes itself",
         "SetLength(A, 1); A[0] := A; V := A[0]; Watch(A); Watch(V); A[0][0] := A[0];", false},
        {"an element of a variant's array as var parameter that takes the variant",
         "SetLength(A, 1); Watch(A); V := A; SetTo(V[0], V);", false},
        {"an element of an array in an array as var parameter that takes the outer array",
         "SetLength(A, 1); Watch(A); A[0] := A; SetTo(A[0][0], A);", false},
        {"an array that takes an open array that holds it", "SetLength(A, 1); Watch(A); A[0] := [A, 1];",
         false},
        {"an array of arrays that takes itself", "SetLength(X, 1); Watch(X); X[0] := X;", false},
        {"an array of arrays that holds an array that takes it",
         "SetLength(X, 1); SetLength(A, 1); Watch(X); Watch(A); X[0] := A; A[0] := X;", false},
        {"an array that takes itself and a list that holds itself",
         "L := TStringList.Create; Watch(L); L.AddObject('self', L); SetLength(A, 2); Watch(A); A[0] := L; "
         "A[1] := A;",
         false},
        {"an array that took itself before the step limit stopped the script",
         "SetLength(A, 1); Watch(A); A[0] := A; while True do Inc(I);", true},
        {"a global array that takes itself", "SetLength(GA, 1); Watch(GA); GA[0] := GA;", false},
        {"a ring of many arrays",
         "SetLength(R, 1); Watch(R); A := R; for I := 1 to 100000 do begin SetLength(B, 1); B[0] := A; "
         "A := B; B := nil; end; R[0] := A; A := nil;",
         false},
    };
    // A new Watch for each case, declared outside the script's scope, so its weak references
    // outlive the script.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TWatchAdapter Watch;
        {
            // The script lives only inside this block and is destroyed at its closing brace.
            TPascalScript Script(&Watch.Adapter);
            // Enough for the rings of 100000 elements, while still ending the two cases with
            // endless loops.
            Script.SetStepLimit(1000000);
            // Shared declarations: globals G and GA, SetTo for var parameters, and Main's locals
            // of each kind the bodies use.
            Script.Compile(
                AsUnit(QStringLiteral("type TVariants = array of Variant; TNested = array of TVariants; "
                                      "var G: TStringList; GA: TVariants; "
                                      "procedure SetTo(var X: Variant; const Y: Variant); begin X := Y; end; "
                                      "procedure Main; var L, M, H: TStringList; E: Exception; I: Integer; "
                                      "A, B, R: TVariants; X: TNested; V: Variant; begin %1 end;")
                           .arg(QString::fromUtf8(C.Body))));
            if (C.Stops)
                EXPECT_THROW(Script.Call(QStringLiteral("Main")), EPascalLimitError);
            else
                Script.Call(QStringLiteral("Main"));
            // The case must have watched at least one object or array.
            EXPECT_FALSE(Watch.Empty());
        }
        // After the script is gone, nothing it made is left, whatever cycles the body built.
        EXPECT_EQ(Watch.Alive(), 0);
    }
}

TEST(PascalScriptObjects, TheScriptFreesItsObjectsOnceAndNotTheHosts)
{
    // Three ID lists of the script: one it freed, one a global holds and one a string list
    // holds that holds itself. Each is freed once; a list the script handed to the host is
    // freed too, and using it raises. The host's own list stays the host's.
    TCoreAdapter Core;
    // A list the script returns to the host.
    TPascalObjectRef Given;
    // The ID list the global G holds.
    TPascalObjectRef Kept;
    // A list the host made and passes in; it must survive the script.
    TPascalObjectRef Own = PascalNewStringList({QStringLiteral("a")});
    {
        TPascalScript Script(&Core.Adapter);
        // Make creates and frees one ID list, keeps one in G, and puts a third as the object of L,
        // which holds itself. It also adds L to AOwn and returns a new list holding "b".
        Script.Compile(AsUnit(QStringLiteral(
            "var G: TConfigIDList; Mine: TStringList; "
            "function Make(AOwn: TStringList): TStringList; var L: TStringList; I: TConfigIDList; begin "
            "I := TConfigIDList.Create; I.Free; G := TConfigIDList.Create; L := TStringList.Create; "
            "L.AddObject('self', L); L.AddObject('ids', TConfigIDList.Create); Mine := AOwn; "
            "AOwn.AddObject('list', L); Result := TStringList.Create; Result.Add('b'); end;")));
        TPascalArgs Args{Own};
        Given = Script.Call(QStringLiteral("Make"), Args).AsObject();
        Kept = Script.GetGlobal(QStringLiteral("G")).AsObject();
        // While the script lives, only the ID list Make freed is destroyed.
        EXPECT_EQ(Core.Destroyed, 1);
        EXPECT_EQ(PascalStringListLines(TPascalValue(Given)), QStringList{QStringLiteral("b")});
    }
    // Destroying the script destroys the ID lists in G and in L: 1 + 2 = 3.
    EXPECT_EQ(Core.Destroyed, 3);
    EXPECT_TRUE(Kept->IsFreed());
    // The list Make returned is freed with the script, although the host still holds a reference
    // to it.
    EXPECT_TRUE(Given->IsFreed());
    // Reading the freed list raises EInvalidCast.
    EXPECT_THROW(PascalStringListLines(TPascalValue(Given)), EInvalidCast);
    EXPECT_FALSE(Own->IsFreed());
    // The host's list stays alive with the line "list" the script added.
    EXPECT_EQ(PascalStringListLines(TPascalValue(Own)),
              (QStringList{QStringLiteral("a"), QStringLiteral("list")}));
    // The host frees its own list.
    Own->Free();
}

// The script AMain runs through and prints "dropped".
void ExpectDropped(const QString& AMain)
{
    // Any script error fails the case with its message.
    try {
        EXPECT_EQ(RunMainScript(AMain).toStdString(), "dropped\n");
    } catch (const EPascalScriptError& E) {
        ADD_FAILURE() << E.Message().toStdString();
    }
}

TEST(PascalScriptObjects, LongChainsOfListsGoWithoutNestedCalls)
{
    // Each list holds the only reference to the one before it: the chain goes when its head
    // goes, however that happens, without a nested call per list (a stack overflow otherwise).
    const struct
    {
        const char* Name;
        // The statement that drops the chain's head; empty when the variable simply goes out of
        // scope at the end of Main.
        const char* Drop;
    } Cases[] = {
        {"the variable ends", ""},
        {"the head is freed", "H.Free;"},
        {"the variable is cleared", "H := nil;"},
        {"the holder's line is deleted", "L.Delete(0);"},
        {"the holder's object is replaced", "L.Objects[0] := nil;"},
        {"the holder is cleared", "L.Clear;"},
        {"the holder shrinks", "L.Capacity := 0;"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each new list holds the previous head as its object, which builds a chain of 100000. For
        // the drops that work through L, H is cleared first, so L holds the head's only reference.
        const QString Main =
            QStringLiteral(
                "procedure Main; var H, N, L: TStringList; I: Integer; begin H := TStringList.Create; "
                "for I := 1 to 100000 do begin N := TStringList.Create; N.AddObject('x', H); H := N; end; "
                "N := nil; L := TStringList.Create; L.AddObject('head', H); if Pos('L.', '%1') = 1 then "
                "H := nil; %1 Print('dropped'); L.Free; end;")
                .arg(QString::fromUtf8(C.Drop));
        // The run must reach Print('dropped'), so the chain went without the stack overflowing.
        ExpectDropped(Main);
    }
}

TEST(PascalScriptObjects, LongChainsOfArraysGoWithoutNestedCalls)
{
    // Each array of variants holds the only reference to the one before it.
    for (const char* Drop : {"", "H := nil;", "SetLength(H, 0);", "H[0] := 0;"}) {
        SCOPED_TRACE(Drop);
        // Each new one-element array takes the previous head, and N is cleared so H's chain holds
        // the only references.
        const QString Main =
            QStringLiteral(
                "type TVariants = array of Variant; procedure Main; var H, N: TVariants; I: Integer; "
                "begin SetLength(H, 1); for I := 1 to 100000 do begin SetLength(N, 1); N[0] := H; "
                "H := N; N := nil; end; %1 Print('dropped'); end;")
                .arg(QString::fromUtf8(Drop));
        // Reaching Print('dropped') shows the whole chain went.
        ExpectDropped(Main);
    }
}

TEST(PascalScriptLanguage, AnArrayThatTakesItselfTakesItsValue)
{
    // A variant holds a copy of an array, so an array that takes itself, or an array built
    // of itself, holds the values it had.
    const struct
    {
        const char* Body;
        const char* Expected;
    } Cases[] = {
        {"V := A; V[0] := V; Print(V[0][0] + V[0][1] + V[1]);", "abb\n"},
        {"V := A; W := V; V[1] := V; Print(V[1][1] + W[1]);", "bb\n"},
        {"A[0] := [A, 'c']; Print(A[0][0][0] + A[0][1] + A[1]);", "acb\n"},
        {"A[0] := A; A[1] := A; A[1][0][0] := 'lost'; Print(A[1][0][0] + A[1][1] + A[0][1]);", "abb\n"},
        {"SetLength(X, 1); SetLength(X[0], 1); X[0][0] := 'x'; X[0][0] := X; Print(X[0][0][0][0]);", "x\n"},
        {"SetLength(X, 1); X[0] := A; A[0] := X; X[0][1] := 'c'; Print(A[0][0][0] + A[0][0][1] + A[1]);",
         "abc\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        try {
            // A is ['a','b'] before each body runs.
            EXPECT_EQ(RunMainScript(QStringLiteral("type TVariants = array of Variant; TNested = array of "
                                                   "TVariants; procedure Main; var A: TVariants; X: TNested; "
                                                   "V, W: Variant; begin SetLength(A, 2); A[0] := 'a'; "
                                                   "A[1] := 'b'; %1 end;")
                                        .arg(QString::fromUtf8(C.Body)))
                          .toStdString(),
                      C.Expected);
        } catch (const EPascalScriptError& E) {
            ADD_FAILURE() << E.Message().toStdString();
        }
    }
}

TEST(PascalScriptLanguage, NamesIgnoreCaseAndRoutinesMayComeLater)
{
    // Total is 1 + 2 + 3 = 6 and Helper(2) gives "4". Helper and Done are used before they are
    // declared, and names match in any case.
    EXPECT_EQ(RunMainScript(QStringLiteral(R"(
VAR Total: INTEGER;
PROCEDURE MAIN;
var i: integer;
BEGIN
  FOR I := 1 TO 3 DO total := TOTAL + i;
  print(inttostr(Total) + ' ' + Helper(2) + ' ' + UPPERCASE('x'));
  Done;
END;
function helper(N: Integer): string; begin result := IntToStr(n * 2); end;
procedure Done; begin Print('done'); end;
)")),
              QStringLiteral("6 4 X\ndone\n"));
}

TEST(PascalScriptLanguage, TakesLooserFormsOfTheDialect)
{
    // Untyped variables and parameters, functions without result type, case on strings,
    // every comment form.
    EXPECT_EQ(RunMainScript(QStringLiteral(R"(
{$R+} { a directive and a comment }
var Any;
(* untyped parameter,
   function without result type *)
function Twice(X);
begin
  Result := X + X; // works for what X holds
end;
function Kind(const S: string): string;
begin
  case S of
    'on', 'yes': Result := 'true';
    'a'..'c': Result := 'abc';
  else
    Result := '?';
  end;
end;
procedure Main;
var V: Variant;
begin
  Any := 'ab';
  Print(Twice(Any));
  Any := 21;
  V := Twice(Any);
  Print(IntToStr(V) + #$21);
  Print(Kind('yes') + Kind('b') + Kind('off'));
end;
)")),
              QStringLiteral("abab\n42!\ntrueabc?\n"));
}

TEST(PascalScriptLimits, CallsBackFromTheHostKeepTheDepth)
{
    // A host routine that calls the script again: the ping-pong ends at the depth limit.
    TPascalAdapter Host;
    // Set right after Script exists. The lambda captures Self by reference, so Again calls the
    // live script.
    TPascalScript* Self = nullptr;
    // Again calls Ping again from the host, so script and host calls alternate.
    Host.AddFunction(QStringLiteral("Again"), {1, 1, {}},
                     [&](TPascalArgs& AArgs) { return Self->Call(QStringLiteral("Ping"), {AArgs[0]}); });
    TPascalScript Script(&Host);
    Self = &Script;
    Script.Compile(
        AsUnit(QStringLiteral("function Ping(N: Integer): Integer; begin if N = 0 then Result := 0 else "
                              "Result := Again(N - 1) + 1; end;")));
    // Ping(50) alternates with Again down to 0 and stays under the depth limit.
    EXPECT_EQ(Script.Call(QStringLiteral("Ping"), {TPascalValue(50)}).AsInteger(), 50);
    try {
        // 100000 rounds exceed the depth limit. The error comes through the host routine, so the
        // catch takes the EPascalScriptError base class.
        Script.Call(QStringLiteral("Ping"), {TPascalValue(100000)});
        ADD_FAILURE() << "no error";
    } catch (const EPascalScriptError& E) {
        EXPECT_TRUE(E.ErrorText().contains(QStringLiteral("verschachtelten Aufrufen")))
            << E.Message().toStdString();
    }
}

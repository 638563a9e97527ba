/*
 * Checks TDeviceScript, the Pascal script that a device specification carries in its script
 * element. LoadScript wraps the source in CDATA and loads a specification through LoadBody. Script
 * downcasts the specification's script, and Global reads an integer global from its interpreter.
 * The scripts define optional hooks: initialize runs at load, finalize runs on close or reload,
 * and before_read_device edits the list of configuration IDs. SetUp lowers the static step limit
 * that all scripts share, and TearDown restores it.
 */
#include "DeviceSpecTestSupport.h"

#include "UPascalScript.h"

namespace {

class DeviceScriptTest : public DeviceSpecTest
{
protected:
    void SetUp() override
    {
        DeviceSpecTest::SetUp();
        FOldLimit = TDeviceScript::StepLimit();
        TDeviceScript::SetStepLimit(200000);
    }
    void TearDown() override
    {
        TDeviceScript::SetStepLimit(FOldLimit);
        DeviceSpecTest::TearDown();
    }

    // A specification whose script element has AAttributes and the CDATA source ASource.
    std::unique_ptr<TDeviceSpec> LoadScript(const QByteArray& ASource, const QByteArray& AAttributes = "")
    {
        return LoadBody("<script" + AAttributes + "><![CDATA[" + ASource + "]]></script>");
    }
    static TDeviceScript& Script(const TDeviceSpec& ASpec)
    {
        // A specification without a script element holds a TEmptyScript, so the cast fails.
        // Throwing here fails the test instead of dereferencing null.
        auto* script = dynamic_cast<TDeviceScript*>(ASpec.Script());
        if (!script)
            throw std::logic_error("no compiled script");
        return *script;
    }
    static int64_t Global(const TDeviceSpec& ASpec, const char* AName)
    {
        return Script(ASpec).Interpreter().GetGlobal(QString::fromUtf8(AName)).AsInteger();
    }

    int64_t FOldLimit = 0;
};

TEST_F(DeviceScriptTest, InitializeRunsOnceAtLoadAndFinalizeOnlyWhenClosed)
{
    auto spec = LoadScript(R"(
var
  Inits, Finals: Integer;

procedure initialize;
begin
  Inits := Inits + 1;
end;

procedure finalize;
begin
  Finals := Finals + 1;
  raise Exception.Create('finalize ran');
end;
)");
    // initialize ran exactly once during the load, and finalize has not run yet.
    EXPECT_EQ(Global(*spec, "Inits"), 1);
    EXPECT_EQ(Global(*spec, "Finals"), 0);
    // A finalize that raises makes Close throw, wrapped in EDeviceScriptError.
    EXPECT_QX_THROW_MSG(spec->Close(), EDeviceScriptError,
                        "Beim Ausführen der Skriptfunktion \"finalize\" ist ein Fehler aufgetreten.");
    EXPECT_EQ(spec->Script(), nullptr); // dropped all the same
    spec->Close();                      // nothing left to run

    // A second load of the same object runs the old script's "finalize" first: here it
    // fails, and so does the load; the script is gone, and the next load succeeds.
    auto reloaded = LoadScript("procedure finalize; begin raise Exception.Create('x'); end;");
    AddSpec("plain.dsx", SpecText("<settings/>"));
    EXPECT_THROW(reloaded->LoadFromFile("plain.dsx"), EDeviceSpecError);
    EXPECT_EQ(reloaded->Script(), nullptr);
    reloaded->LoadFromFile("plain.dsx");
    EXPECT_NE(reloaded->Script(), nullptr);
}

TEST_F(DeviceScriptTest, ScriptsWithoutHooksAndWithoutScriptElement)
{
    auto none = LoadBody("<settings/>");
    // Without a script element the specification gets a TEmptyScript, whose BeforeReadDevice
    // leaves the IDs unchanged.
    ASSERT_NE(dynamic_cast<TEmptyScript*>(none->Script()), nullptr);
    TConfigIDList ids{1, 2};
    none->Script()->BeforeReadDevice(ids);
    EXPECT_EQ(ids, TConfigIDList({1, 2}));

    auto empty =
        LoadScript("uses Core, Classes; function Twice(A: Integer): Integer; begin Result := A * 2; end;",
                   " type=\"JVPascal\"");
    // A script without the hook also leaves the IDs unchanged.
    Script(*empty).BeforeReadDevice(ids);
    EXPECT_EQ(ids, TConfigIDList({1, 2}));
    TPascalArgs args{TPascalValue(21)};
    // "twice" finds Twice, so function names match regardless of case.
    EXPECT_EQ(Script(*empty).RunScriptFunction("twice", args).AsInteger(), 42);
    TPascalArgs noArgs;
    // Calling a function that does not exist returns an empty value instead of throwing.
    EXPECT_TRUE(Script(*empty).RunScriptFunction("missing", noArgs).IsEmpty());
    empty->Close();

    // Source as plain text is not taken: the script is compiled from an empty source.
    auto plain = LoadBody("<script>procedure initialize; begin raise Exception.Create('x'); end;</script>");
    // Only the CDATA source is taken, so no initialize exists and the load did not raise.
    EXPECT_FALSE(Script(*plain).Interpreter().FunctionExists("initialize"));
}

TEST_F(DeviceScriptTest, BeforeReadDeviceRebuildsTheIDList)
{
    auto spec = LoadScript(R"(
var
  Calls: Integer;
  Added: TConfigIDList;
  LastIndex: Integer;

procedure initialize;
begin
  Added := TConfigIDList.Create;
end;

procedure before_read_device(AIDs: TStrings);
var
  I: Integer;
begin
  Calls := Calls + 1;
  case Calls of
    1: AIDs.Clear;
    2: begin
         AIDs.Add('905');
         LastIndex := Added.Add(905);
         LastIndex := Added.Add(StrToInt(AIDs[0]));
       end;
    3: AIDs.Add('abc');
    4: raise Exception.Create('no');
  else
    for I := AIDs.Count - 1 downto 0 do
      if StrToInt(AIDs.Strings[I]) mod 2 = 0 then
        AIDs.Delete(I);
  end;
end;
)");
    // Each call takes the branch for the Calls count: 1 clears, 2 adds, 3 adds text that is not a
    // number, 4 raises, and later calls drop even IDs.
    TConfigIDList ids{1, 2, 3};
    Script(*spec).BeforeReadDevice(ids);
    EXPECT_TRUE(ids.isEmpty());

    ids = {4, 5};
    Script(*spec).BeforeReadDevice(ids);
    // The text '905' added by the script is converted back to an integer. LastIndex is 1 because
    // the second Add into the script's own TConfigIDList returns index 1.
    EXPECT_EQ(ids, TConfigIDList({4, 5, 905}));
    EXPECT_EQ(Global(*spec, "LastIndex"), 1);

    ids = {6};
    // 'abc' cannot be converted, and EConvertError reaches the caller unwrapped.
    EXPECT_THROW(Script(*spec).BeforeReadDevice(ids), EConvertError);

    ids = {7};
    EXPECT_QX_THROW_MSG(
        Script(*spec).BeforeReadDevice(ids), EDeviceScriptError,
        "Beim Ausführen der Skriptfunktion \"before_read_device\" ist ein Fehler aufgetreten.");
    // When the hook raises, the list stays as it was, so changes are applied only after the hook
    // succeeds.
    EXPECT_EQ(ids, TConfigIDList({7}));

    ids = {10, 11, 12, 13};
    Script(*spec).BeforeReadDevice(ids);
    // The fifth call drops even IDs: {10, 11, 12, 13} becomes {11, 13}.
    EXPECT_EQ(ids, TConfigIDList({11, 13}));
    spec->Close();
}

TEST_F(DeviceScriptTest, BeforeReadDeviceThatFreesItsListFails)
{
    for (const char* freeing : {"AIDs.Free", "AIDs.Destroy", "FreeAndNil(AIDs)"}) {
        SCOPED_TRACE(freeing);
        auto spec =
            LoadScript(QByteArray("procedure before_read_device(AIDs: TStrings); begin AIDs.Add('9'); ") +
                       freeing + "; end;");
        TConfigIDList ids{1, 2};
        EXPECT_QX_THROW_MSG(
            Script(*spec).BeforeReadDevice(ids), EDeviceScriptError,
            "Beim Ausführen der Skriptfunktion \"before_read_device\" ist ein Fehler aufgetreten.");
        // The list passed in is freed in each of three ways, and each fails the call. The '9'
        // added beforehand is not applied.
        EXPECT_EQ(ids, TConfigIDList({1, 2}));
        spec->Close();
    }
}

TEST_F(DeviceScriptTest, ScriptsThatDoNotLoad)
{
    EXPECT_QX_THROW_MSG(LoadScript("", " type=\"python\""), EDeviceScriptError,
                        "Das Skript vom Typ \"python\" wird nicht unterstützt.");
    // An empty type is refused like any other unknown type.
    EXPECT_QX_THROW_MSG(LoadScript("", " type=\"\""), EDeviceScriptError,
                        "Das Skript vom Typ \"\" wird nicht unterstützt.");

    // A source given through src is not loaded.
    EXPECT_QX_THROW_MSG(LoadScript("", " src=\"script.pas\""), EDeviceScriptError,
                        "Das Skript konnte nicht geladen werden.");
    // The cause stays as inner exception: the interpreter's error, or the failed hook
    // around it.
    const struct
    {
        const char* Source;
        const char* Cause;
    } failing[] = {
        {"procedure initialize; begin X := ; end;", "EPascalSyntaxError"},
        {"procedure initialize; begin raise Exception.Create('nein'); end;", "EPascalRuntimeError"},
        {"procedure initialize; begin while True do ; end;", "EPascalLimitError"},
        {"procedure Deep(N: Integer); begin Deep(N + 1); end;\n"
         "procedure initialize; begin Deep(0); end;",
         "EPascalLimitError"},
    };
    for (const auto& c : failing) {
        try {
            LoadScript(c.Source);
            ADD_FAILURE() << "loaded: " << c.Source;
        } catch (const EDeviceScriptError& e) {
            EXPECT_EQ(e.Message(), "Das Skript konnte nicht geladen werden.");
            std::exception_ptr cause = e.InnerException();
            // A failed initialize can add an EDeviceScriptError of its own around the
            // interpreter's error, so one more unwrap reaches the cause.
            if (QxExceptionClassName(cause) == "EDeviceScriptError")
                cause = QxInnerException(cause);
            EXPECT_EQ(QxExceptionClassName(cause), c.Cause) << c.Source;
        }
    }

    // The cause stays as inner exception, with its position in the script text.
    try {
        LoadScript("\nprocedure initialize;\nbegin\n  X := ;\nend;");
        ADD_FAILURE() << "no error";
    } catch (const EDeviceScriptError& e) {
        try {
            std::rethrow_exception(e.InnerException());
        } catch (const EPascalSyntaxError& inner) {
            EXPECT_EQ(inner.Line(), 4);
        }
    }
}

TEST_F(DeviceScriptTest, TextWorkLoadsWithinTheDefaultStepLimit)
{
    // Restoring the limit saved in SetUp runs this work under the default step limit.
    TDeviceScript::SetStepLimit(FOldLimit);
    // "initialize" builds a CRC-32 table and a text of 6000 IDs and checks the text with it;
    // "before_read_device" joins the IDs it gets into one text.
    const QByteArray source = R"(
var
  Table: array[0..255] of Cardinal;
  IDs: string;
  Crc: Cardinal;
  Joined: string;

procedure initialize;
var
  I, J: Integer;
  C: Cardinal;
begin
  for I := 0 to 255 do
  begin
    C := I;
    for J := 1 to 8 do
      if C and 1 <> 0 then C := (C shr 1) xor $EDB88320 else C := C shr 1;
    Table[I] := C;
  end;
  for I := 1 to 6000 do
    IDs := IDs + IntToStr(1000 + I) + ';';
  Crc := $FFFFFFFF;
  for I := 1 to Length(IDs) do
    Crc := Table[(Crc xor Ord(IDs[I])) and $FF] xor (Crc shr 8);
  Crc := not Crc;
end;

procedure before_read_device(AIDs: TStrings);
var
  I: Integer;
begin
  Joined := '';
  for I := 0 to AIDs.Count - 1 do
  begin
    if Joined <> '' then Joined := Joined + ',';
    Joined := Joined + AIDs[I];
  end;
end;
)";
    auto spec = LoadScript(source);
    TDeviceScript& script = Script(*spec);
    // The IDs 1001 to 7000 each take four digits plus ";", so 6000 × 5 = 30000 characters.
    EXPECT_EQ(script.Interpreter().GetGlobal("IDs").AsString().size(), 30000);
    EXPECT_EQ(Global(*spec, "Crc"), 1176878156); // zlib's CRC-32 of the text
    TConfigIDList ids;
    for (int i = 1; i <= 6000; ++i)
        ids.append(100000 + i);
    script.BeforeReadDevice(ids);
    EXPECT_EQ(ids.size(), 6000);
    const QString joined = script.Interpreter().GetGlobal("Joined").AsString();
    // 6000 six-digit IDs plus a comma between each pair give 6000 × 7 − 1 characters.
    EXPECT_EQ(joined.size(), 6000 * 7 - 1);
    EXPECT_TRUE(joined.startsWith("100001,100002,")) << joined.left(20).toStdString();
    spec->Close();

    // A script that never stops still does not load.
    TDeviceScript::SetStepLimit(200000);
    EXPECT_QX_THROW_MSG(
        LoadScript("var S: string; procedure initialize; begin while True do S := S + 'x'; end;"),
        EDeviceScriptError, "Das Skript konnte nicht geladen werden.");
}

TEST_F(DeviceScriptTest, DeeplyNestedRoutinesDoNotLoad)
{
    const struct
    {
        int Depth;
        bool Loads;
    } cases[] = {{256, true}, {257, false}, {1000, false}, {8000, false}};
    // Each case nests Depth procedure declarations. 256 levels load, and from 257 on the parser
    // rejects the source with a syntax error, up to 8000 levels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Depth);
        const QByteArray source = QByteArray("procedure P; ").repeated(c.Depth) +
                                  QByteArray("begin end; ").repeated(c.Depth) +
                                  "procedure initialize; begin end;";
        try {
            LoadScript(source)->Close();
            EXPECT_TRUE(c.Loads);
        } catch (const EDeviceScriptError& e) {
            EXPECT_FALSE(c.Loads);
            EXPECT_EQ(e.Message(), "Das Skript konnte nicht geladen werden.");
            EXPECT_EQ(QxExceptionClassName(e.InnerException()), "EPascalSyntaxError");
        }
    }
}

} // namespace

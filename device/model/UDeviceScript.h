// Specification scripts: the "script" element of a device specification, compiled when
// the specification loads and run by our Pascal script interpreter. The program calls the
// script's hooks "initialize" (after loading), "finalize" (when the specification is
// closed) and "before_read_device" (with the IDs about to be read). Scripts see the
// built-ins of the interpreter and the class TConfigIDList; they reach no files,
// processes or network, and every hook call is bounded by a step and a depth limit.
#pragma once

#include "UDeviceCore.h"
#include "UDeviceSpec.h"
#include "UPascalScript.h"

#include <QString>

#include <cstdint>
#include <memory>

DEVICESPEC_RESSTRING(SDeviceScriptTypeNotSupported, "Das Skript vom Typ \"%s\" wird nicht unterstützt.")
DEVICESPEC_RESSTRING(SDeviceScriptSourceNotSupported, "Die Datenquelle des Skripts wird nicht unterstützt.")
DEVICESPEC_RESSTRING(SDeviceScriptLoadFailed, "Das Skript konnte nicht geladen werden.")
DEVICESPEC_RESSTRING(SDeviceScriptCallFailed,
                     "Beim Ausführen der Skriptfunktion \"%s\" ist ein Fehler aufgetreten.")

// The hooks of a specification.
class TDeviceSpecScript
{
public:
    TDeviceSpecScript() = default;
    virtual ~TDeviceSpecScript() = default;
    TDeviceSpecScript(const TDeviceSpecScript&) = delete;
    TDeviceSpecScript& operator=(const TDeviceSpecScript&) = delete;

    // Lets the script change the list of IDs about to be read.
    virtual void BeforeReadDevice(TConfigIDList& AIDs) = 0;
    // Runs the "finalize" hook; only the first call does anything. Called by
    // TDeviceSpec::Close before the specification is freed, never by a destructor.
    virtual void Finalize() = 0;
};

// The hooks of a specification without script: nothing happens.
class TEmptyScript : public TDeviceSpecScript
{
public:
    void BeforeReadDevice(TConfigIDList&) override {}
    void Finalize() override {}
};

// A compiled script.
class TDeviceScript : public TDeviceSpecScript
{
public:
    // Compiles "unit script; " + ASource + " end." and runs "initialize". Raises the
    // interpreter's syntax error, or EDeviceScriptError when "initialize" fails.
    TDeviceScript(TDeviceSpec* ADeviceSpec, const QString& ASource);
    // Frees the interpreter; runs no hook.
    ~TDeviceScript() override;

    // Fills a string list with the IDs as decimal texts, runs "before_read_device" with
    // it, and rebuilds AIDs from its lines (a line that is no integer raises
    // EConvertError). Without the hook the list stays as it was. A hook that frees the
    // list fails like one that raises (EDeviceScriptError), and AIDs stays as it was.
    void BeforeReadDevice(TConfigIDList& AIDs) override;
    void Finalize() override;

    // Calls the script's function AName when the script defines it and gives its result;
    // an empty result otherwise. Any failure raises EDeviceScriptError
    // "Beim Ausführen der Skriptfunktion ...".
    TPascalValue RunScriptFunction(const QString& AName, TPascalArgs& AArgs);

    TDeviceSpec* DeviceSpec() const { return FSpec; }
    TPascalScript& Interpreter() const { return *FInterpreter; }

    // The step limit of each hook call (an endless loop ends with an error). Tests
    // shorten it.
    static int64_t StepLimit();
    static void SetStepLimit(int64_t AValue);

private:
    TDeviceSpec* FSpec;
    std::unique_ptr<TPascalScript> FInterpreter;
    bool FFinalized = false;
};

class TDeviceScriptFactory
{
public:
    TDeviceScriptFactory() = delete;

    // The hooks of a "script" element: TEmptyScript without one, else a compiled
    // TDeviceScript. A type other than "jvpascal" raises EDeviceScriptError
    // "Das Skript vom Typ ..."; an external source, a syntax error or a failing
    // "initialize" raise EDeviceScriptError "Das Skript konnte nicht geladen werden."
    // with the cause as inner exception.
    static std::unique_ptr<TDeviceSpecScript> Generate(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData);
};

// TConfigIDList for scripts: the class "TConfigIDList" of the script unit "Core" with
// the constructor Create and the method Add(Integer): Integer.
class TConfigIDListAdapter
{
public:
    TConfigIDListAdapter() = delete;

    static void RegisterAdapter(TPascalAdapter& AAdapter);
    // Registers with the interpreter's global adapter once per program run (start-up).
    static void RegisterGlobal();

    static TPascalValue WCreate(const TPascalClass& AClass, TPascalArgs& AArgs);
    static TPascalValue WAdd(TPascalObject& ASelf, TPascalArgs& AArgs);
};

/*
 * Compiles a specification's script with the Pascal interpreter and runs its hooks, turning any
 * script failure into EDeviceScriptError. The factory checks the "script" element's type and takes
 * its first CDATA child as source. The constructor registers TConfigIDList once, applies the
 * shared step limit, compiles and runs "initialize". BeforeReadDevice hands the IDs out as a
 * string list and parses them back, while a guard frees that list on every path.
 */
#include "UDeviceScript.h"

#include "UCore.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"

#include <atomic>
#include <limits>

namespace {

// Shared by all scripts and read once in each script's constructor, so a new value affects only
// scripts built afterwards.
std::atomic<int64_t> GStepLimit{10000000};

[[noreturn]] void RaiseScriptError(const QString& AMsg, const QString& AOrigin)
{
    throw EDeviceScriptError(AMsg, AOrigin);
}

// Frees a string list handed to a hook when the call ends, whatever happened.
class TListGuard
{
public:
    explicit TListGuard(TPascalObjectRef AList) : FList(std::move(AList)) {}
    ~TListGuard()
    {
        // A list the hook already freed is skipped; a failing Free is swallowed because a
        // destructor throwing during unwinding would terminate the program.
        if (FList && !FList->IsFreed()) {
            try {
                FList->Free();
            } catch (...) {
                // A list that cannot be freed is dropped with its last reference.
            }
        }
    }
    TListGuard(const TListGuard&) = delete;
    TListGuard& operator=(const TListGuard&) = delete;

private:
    TPascalObjectRef FList;
};

} // namespace

// ---------------------------------------------------------------------------------------
// TDeviceScript

TDeviceScript::TDeviceScript(TDeviceSpec* ADeviceSpec, const QString& ASource)
    : FSpec(ADeviceSpec), FInterpreter(std::make_unique<TPascalScript>())
{
    // Registration comes before compiling so the script can already refer to TConfigIDList.
    TConfigIDListAdapter::RegisterGlobal();
    FInterpreter->SetStepLimit(StepLimit());
    // The element's text supplies only what goes between the unit header and "end.".
    FInterpreter->Compile(QStringLiteral("unit script; ") + ASource + QStringLiteral(" end."));
    TPascalArgs args;
    RunScriptFunction(QStringLiteral("initialize"), args);
}

TDeviceScript::~TDeviceScript() = default;

int64_t TDeviceScript::StepLimit()
{
    return GStepLimit.load();
}

void TDeviceScript::SetStepLimit(int64_t AValue)
{
    GStepLimit.store(AValue);
}

TPascalValue TDeviceScript::RunScriptFunction(const QString& AName, TPascalArgs& AArgs)
{
    try {
        // A hook the script does not define is no error; the caller gets an empty value.
        if (!FInterpreter->FunctionExists(AName))
            return TPascalValue();
        return FInterpreter->Call(AName, AArgs);
    } catch (...) {
        // Any exception, from the lookup or the call, is replaced by one that names the function.
        RaiseScriptError(Format(SDeviceScriptCallFailed(), AName), QStringLiteral("TDeviceScript"));
    }
}

void TDeviceScript::BeforeReadDevice(TConfigIDList& AIDs)
{
    QStringList lines;
    lines.reserve(AIDs.size());
    for (int id : AIDs)
        lines.append(QString::number(id));
    const TPascalObjectRef list = PascalNewStringList(lines);
    TListGuard guard(list);
    TPascalArgs args{TPascalValue(list)};
    const QString hook = QStringLiteral("before_read_device");
    RunScriptFunction(hook, args);
    // A script that freed the list has failed as any other.
    if (list->IsFreed())
        RaiseScriptError(Format(SDeviceScriptCallFailed(), hook), QStringLiteral("TDeviceScript"));
    lines = PascalStringListLines(TPascalValue(list));
    // AIDs is cleared before parsing, so a bad line raises with the earlier lines already
    // appended: lines "5" and "x" leave AIDs as [5].
    AIDs.clear();
    for (const QString& line : lines) {
        int32_t id;
        if (!TryStrToInt(line, id))
            throw EConvertError(Format(SInvalidInteger(), line));
        AIDs.append(id);
    }
}

void TDeviceScript::Finalize()
{
    if (FFinalized)
        return;
    // Set before the call, so a failing "finalize" is not run a second time.
    FFinalized = true;
    TPascalArgs args;
    RunScriptFunction(QStringLiteral("finalize"), args);
}

// ---------------------------------------------------------------------------------------
// TDeviceScriptFactory

std::unique_ptr<TDeviceSpecScript> TDeviceScriptFactory::Generate(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData)
{
    const QString origin = QStringLiteral("TDeviceScriptFactory");
    if (!AData)
        return std::make_unique<TEmptyScript>();
    // A missing "type" counts as "jvpascal"; the check stands outside the try, so an unknown type
    // keeps its own message.
    const QString type = AData->Properties().Value(u"type", QStringLiteral("jvpascal"));
    if (!QxStringUtils::SameText(type, u"jvpascal"))
        RaiseScriptError(Format(SDeviceScriptTypeNotSupported(), type), origin);
    try {
        if (AData->Properties().Exists(u"src"))
            RaiseScriptError(SDeviceScriptSourceNotSupported(), origin);
        QString source;
        // Only the first CDATA child is used; without one the source is empty.
        for (const TQxXMLElem* child : AData->Items()) {
            if (child->Kind() == xnCData) {
                source = child->ContentView().toString();
                break;
            }
        }
        return std::make_unique<TDeviceScript>(ADeviceSpec, source);
    } catch (...) {
        RaiseScriptError(SDeviceScriptLoadFailed(), origin);
    }
}

// ---------------------------------------------------------------------------------------
// TConfigIDListAdapter

void TConfigIDListAdapter::RegisterAdapter(TPascalAdapter& AAdapter)
{
    TPascalClass& idList =
        AAdapter.AddClass(QStringLiteral("TConfigIDList"), QStringLiteral("TObject"), QStringLiteral("Core"));
    idList.AddClassMethod(QStringLiteral("Create"), TPascalRoutineInfo{0, 0, {}}, &WCreate);
    idList.AddMethod(QStringLiteral("Add"), TPascalRoutineInfo{1, 1, {}}, &WAdd);
}

void TConfigIDListAdapter::RegisterGlobal()
{
    // A function-local static is initialised once even with concurrent callers, so the class is
    // added to the global adapter only on the first call.
    static const bool registered = [] {
        RegisterAdapter(GlobalPascalAdapter());
        return true;
    }();
    (void)registered;
}

TPascalValue TConfigIDListAdapter::WCreate(const TPascalClass& AClass, TPascalArgs&)
{
    return TPascalValue(AClass.NewObject(TConfigIDList()));
}

TPascalValue TConfigIDListAdapter::WAdd(TPascalObject& ASelf, TPascalArgs& AArgs)
{
    TConfigIDList* list = ASelf.DataAs<TConfigIDList>();
    // DataAs gives nullptr when the object holds no TConfigIDList.
    if (!list)
        throw EInvalidCast(SInvalidCast());
    const int64_t value = AArgs.at(0).AsInteger();
    // AsInteger gives 64 bits, and values outside int raise ERangeError instead of being
    // truncated. The result is the new item's index: adding to a list of two returns 2.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ERangeError(SRangeError());
    list->append(int(value));
    return TPascalValue(int(list->size() - 1));
}

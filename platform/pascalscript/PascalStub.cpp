// Temporary: the interpreter core follows.
#include "UPascalScript.h"

class TPascalProgram
{
};

const TPascalAdapter& PascalSystemAdapter()
{
    static TPascalAdapter Adapter;
    return Adapter;
}
TPascalObjectRef PascalNewStringList(const QStringList&)
{
    return {};
}
QStringList PascalStringListLines(const TPascalValue&)
{
    return {};
}
void PascalSetStringListLines(const TPascalValue&, const QStringList&) {}

// With no adapter given, GlobalPascalAdapter() is used instead. FAdapters therefore starts with
// exactly one entry.
TPascalScript::TPascalScript(const TPascalAdapter* AAdapter)
{
    FAdapters.push_back(AAdapter ? AAdapter : &GlobalPascalAdapter());
}
TPascalScript::~TPascalScript() = default;
// Only the address is kept, so the adapter must outlive this script. Each added adapter goes after
// the ones already held.
void TPascalScript::AddAdapter(const TPascalAdapter& AAdapter)
{
    FAdapters.push_back(&AAdapter);
}
void TPascalScript::Compile(const QString&)
{
    throw EPascalSyntaxError(QStringLiteral("Noch nicht verfügbar"), 0, 0);
}
bool TPascalScript::IsCompiled() const
{
    return false;
}
bool TPascalScript::FunctionExists(const QString&) const
{
    return false;
}
TPascalValue TPascalScript::Call(const QString& AName, TPascalArgs&)
{
    throw EPascalRuntimeError(AName, 0, 0, QStringLiteral("Exception"));
}
// Works on a copy so that the overload which writes var arguments back can be reused. Such writes
// stay in the copy, and the caller's list is unchanged.
TPascalValue TPascalScript::Call(const QString& AName, const TPascalArgs& AArgs)
{
    TPascalArgs Args = AArgs;
    return Call(AName, Args);
}
void TPascalScript::Run() {}
TPascalValue TPascalScript::GetGlobal(const QString&) const
{
    return {};
}
void TPascalScript::SetGlobal(const QString&, const TPascalValue&) {}

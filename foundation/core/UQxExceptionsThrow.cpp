// The raise notification of UQxExceptions.h: the program's own definition of the C++ run
// time's throw entry point, which tells the notification about the object and then hands
// it to the run time's own entry point. Defined by the program, it takes the place of
// the run time's for every throw in the process, including those in shared libraries.
//
// This file holds no throw expression: the compiler declares the entry point implicitly
// for those, with a parameter list of its own.
#include "UQxExceptions.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace {

using TThrowEntry = void (*)(void*, void*, void (*)(void*));

std::atomic<TQxRaiseNotification> gRaiseNotification{nullptr};
// Set while the notification runs in this thread: a throw inside it is not reported.
thread_local bool tNotifying = false;

TThrowEntry RunTimeThrow()
{
    static const TThrowEntry entry = reinterpret_cast<TThrowEntry>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    return entry;
}

// The thrown object seen as a std::exception (adjusted to that base), or nullptr.
const std::exception* AsStdException(void* AObject, void* AType)
{
#if defined(__GLIBCXX__)
    const auto* type = static_cast<const std::type_info*>(AType);
    void* adjusted = AObject;
    if (type && typeid(std::exception).__do_catch(type, &adjusted, 1))
        return static_cast<const std::exception*>(adjusted);
#else
    (void)AObject;
    (void)AType;
#endif
    return nullptr;
}

} // namespace

TQxRaiseNotification QxSetRaiseNotification(TQxRaiseNotification ANotification)
{
    return gRaiseNotification.exchange(ANotification);
}

extern "C" [[noreturn]] void __cxa_throw(void* AObject, void* AType, void (*ADestructor)(void*))
{
    const TQxRaiseNotification notification = gRaiseNotification.load(std::memory_order_acquire);
    if (notification && !tNotifying) {
        tNotifying = true;
        try {
            notification(AsStdException(AObject, AType));
        } catch (...) {
        }
        tNotifying = false;
    }
    const TThrowEntry entry = RunTimeThrow();
    if (!entry)
        std::abort();
    entry(AObject, AType, ADestructor);
    std::abort(); // the run time's entry never returns
}

// Exception base classes of the program and the guard that keeps exceptions out of the
// Qt event loop.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

// The run time's exception class: a message, a help context and an owned inner exception
// (the exception that caused this one). Every exception of the program derives from it.
class Exception : public std::exception
{
public:
    explicit Exception(const QString& AMsg);
    Exception(const QString& AMsg, std::exception_ptr AInner);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& AMsg);
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int AValue) { FHelpContext = AValue; }

    // The exception that caused this one; empty when there is none.
    std::exception_ptr InnerException() const { return FInnerException; }
    // Sets the inner exception; the one held before is released.
    void SetInnerException(std::exception_ptr AInner) { FInnerException = std::move(AInner); }
    // The innermost exception of the chain, this one when there is no inner exception.
    std::exception_ptr BaseException() const;

    // Stack trace captured when the exception was created (opaque; see
    // QxSetStackTraceCapture). Empty when no capture is installed.
    const std::shared_ptr<const void>& StackTrace() const { return FStackTrace; }

    const char* what() const noexcept override;
    virtual const char* ClassName() const { return "Exception"; }

private:
    QString FMessage;
    int FHelpContext = 0;
    std::exception_ptr FInnerException;
    std::shared_ptr<const void> FStackTrace;
    mutable std::shared_ptr<const std::string> FWhat;
};

// Base of all own exception classes: adds the class name of the raising object.
// Created while another exception is being handled, and without an explicit inner
// exception, it takes the handled exception as its inner exception.
class EQxException : public Exception
{
public:
    EQxException(const QString& AMsg, const QString& AOrigin);
    EQxException(const QString& AMsg, std::exception_ptr AException, const QString& AOrigin);

    const QString& Origin() const { return FOrigin; }
    const char* ClassName() const override { return "EQxException"; }

    // The exception the current thread is handling right now, when there is one and it
    // is an exception object; empty otherwise. The returned pointer keeps it alive.
    static std::exception_ptr AcquireInnerException();

private:
    QString FOrigin;
};

// Declares an exception class that adds nothing to its base but its class name.
#define QX_DECLARE_EXCEPTION(AName, ABase)                                                           \
    class AName : public ABase                                                                       \
    {                                                                                                \
    public:                                                                                          \
        using ABase::ABase;                                                                          \
        const char* ClassName() const override { return #AName; }                                    \
    };

// An error that is shown plainly in a message box instead of the exception dialog, and
// whose stack trace is not recorded. Offered to callers; the library never raises it.
QX_DECLARE_EXCEPTION(EQxDirectException, Exception)

// ---------------------------------------------------------------------------------------
// Errors of the run time. They carry fixed German texts and no origin.

// Silent abort: ends an operation without a message.
class EAbort : public Exception
{
public:
    EAbort();
    explicit EAbort(const QString& AMsg) : Exception(AMsg) {}
    const char* ClassName() const override { return "EAbort"; }
};
[[noreturn]] void Abort();

QX_DECLARE_EXCEPTION(EConvertError, Exception)
QX_DECLARE_EXCEPTION(EArgumentException, Exception)
QX_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
QX_DECLARE_EXCEPTION(ENotSupportedException, Exception)
QX_DECLARE_EXCEPTION(EInvalidOperation, Exception)
QX_DECLARE_EXCEPTION(EInvalidCast, Exception)
QX_DECLARE_EXCEPTION(EListError, Exception)
QX_DECLARE_EXCEPTION(EOutOfMemory, Exception)
QX_DECLARE_EXCEPTION(EStreamError, Exception)
QX_DECLARE_EXCEPTION(EReadError, EStreamError)
QX_DECLARE_EXCEPTION(EWriteError, EStreamError)
QX_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
QX_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
QX_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)

// Integer and floating point faults.
QX_DECLARE_EXCEPTION(EIntError, Exception)
QX_DECLARE_EXCEPTION(ERangeError, EIntError)
QX_DECLARE_EXCEPTION(EIntOverflow, EIntError)
QX_DECLARE_EXCEPTION(EDivByZero, EIntError)
QX_DECLARE_EXCEPTION(EMathError, Exception)
QX_DECLARE_EXCEPTION(EInvalidOp, EMathError)
QX_DECLARE_EXCEPTION(EZeroDivide, EMathError)
QX_DECLARE_EXCEPTION(EOverflow, EMathError)
QX_DECLARE_EXCEPTION(EUnderflow, EMathError)

// Conversions between the kinds of a variant value.
QX_DECLARE_EXCEPTION(EVariantError, Exception)
QX_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
QX_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)

// Errors of the operating system, with the system's error code.
class EOSError : public Exception
{
public:
    EOSError(const QString& AMsg, int AErrorCode) : Exception(AMsg), FErrorCode(AErrorCode) {}
    int ErrorCode() const { return FErrorCode; }
    const char* ClassName() const override { return "EOSError"; }

private:
    int FErrorCode;
};
// Raises EOSError for the given errno value (the calling thread's errno when -1), with
// the German text of SysErrorMessage.
[[noreturn]] void RaiseLastOSError(int AErrorCode = -1);
// The German text of an errno value, a sentence ending with a period: our own text for
// the common values, otherwise the C library's German text of a value it knows when its
// locale data is installed, otherwise a general text with the number. Never depends on
// the user's locale.
QString SysErrorMessage(int AErrorCode);

class EInOutError : public Exception
{
public:
    EInOutError(const QString& AMsg, int AErrorCode) : Exception(AMsg), FErrorCode(AErrorCode) {}
    int ErrorCode() const { return FErrorCode; }
    const char* ClassName() const override { return "EInOutError"; }

private:
    int FErrorCode;
};

// ---------------------------------------------------------------------------------------
// Reading any exception, our own or another std::exception.

// Class name of the exception ("EQxJSONError", "std::bad_alloc", ...).
QString QxExceptionClassName(const std::exception_ptr& AException);
// Message of the exception; for foreign std::exceptions their what() text.
QString QxExceptionMessage(const std::exception_ptr& AException);
// The inner exception, when the exception is one of ours and has one.
std::exception_ptr QxInnerException(const std::exception_ptr& AException);
// The origin, when the exception is an EQxException.
QString QxExceptionOrigin(const std::exception_ptr& AException);
// True when the exception is an EAbort.
bool QxIsAbort(const std::exception_ptr& AException);
// "Exception der Klasse %s: %s" for the exception and each inner one, one line each.
QString QxExceptionChainText(const std::exception_ptr& AException);

// ---------------------------------------------------------------------------------------
// Application exception handling.

using TQxExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs the handler that receives every exception caught by the guard (EAbort
// excepted) and returns the previous one. An empty handler restores the default, which
// writes the exception chain to stderr.
TQxExceptionHandler QxSetApplicationExceptionHandler(TQxExceptionHandler AHandler);

// Hands an exception to the application handler; EAbort is swallowed. Never throws.
void QxHandleException(std::exception_ptr AException) noexcept;

// Runs AFunc and keeps every exception inside: EAbort is swallowed, anything else goes
// to the application handler. Every slot, timer callback, queued call and event handler
// that can throw runs inside it. Returns false when an exception ended AFunc.
template <class F>
bool QxGuard(F&& AFunc) noexcept
{
    try {
        AFunc();
        return true;
    } catch (...) {
        QxHandleException(std::current_exception());
        return false;
    }
}

// Stack traces: the exception dialog installs a capture function; each new Exception
// calls it and keeps the result.
using TQxStackTraceCapture = std::function<std::shared_ptr<const void>()>;
void QxSetStackTraceCapture(TQxStackTraceCapture ACapture);

// Raise notification: called in the raising thread for every object thrown by a throw
// expression anywhere in the process (the program, Qt, the C++ library), after the
// object is built and before any handler runs. AException is the thrown object seen as a
// std::exception, nullptr when it is none. Rethrowing ("throw;", std::rethrow_exception)
// does not notify, nor does a throw inside the notification itself. The notification must
// not let an exception escape; one that does is dropped.
using TQxRaiseNotification = void (*)(const std::exception* AException);
// Installs ANotification (nullptr: none) and returns the one installed before.
TQxRaiseNotification QxSetRaiseNotification(TQxRaiseNotification ANotification);

#include "UQxExceptions.h"

#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace {

TQxStackTraceCapture& StackTraceCapture()
{
    static TQxStackTraceCapture capture;
    return capture;
}

QMutex& HandlerMutex()
{
    static QMutex mutex;
    return mutex;
}

void DefaultExceptionHandler(std::exception_ptr AException)
{
    const QByteArray text = QxExceptionChainText(AException).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

TQxExceptionHandler& ApplicationHandler()
{
    static TQxExceptionHandler handler;
    return handler;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Exception

Exception::Exception(const QString& AMsg) : FMessage(AMsg)
{
    if (const auto& capture = StackTraceCapture()) {
        try {
            FStackTrace = capture();
        } catch (...) {
            // A trace that cannot be taken is left out; the exception itself matters.
        }
    }
}

Exception::Exception(const QString& AMsg, std::exception_ptr AInner) : Exception(AMsg)
{
    FInnerException = std::move(AInner);
}

Exception::~Exception() = default;

void Exception::SetMessage(const QString& AMsg)
{
    FMessage = AMsg;
    FWhat.reset();
}

std::exception_ptr Exception::BaseException() const
{
    std::exception_ptr current = FInnerException;
    if (!current)
        return nullptr;
    // Walk down the chain; each step is one of ours or a foreign exception (the end).
    for (int depth = 0; depth < 1000; ++depth) {
        std::exception_ptr inner = QxInnerException(current);
        if (!inner)
            return current;
        current = inner;
    }
    return current;
}

const char* Exception::what() const noexcept
{
    try {
        if (!FWhat)
            FWhat = std::make_shared<const std::string>(FMessage.toStdString());
        return FWhat->c_str();
    } catch (...) {
        return "Exception";
    }
}

// ---------------------------------------------------------------------------------------
// EQxException

EQxException::EQxException(const QString& AMsg, const QString& AOrigin) : Exception(AMsg), FOrigin(AOrigin)
{
    // After construction: wrap the exception being handled, if any.
    SetInnerException(AcquireInnerException());
}

EQxException::EQxException(const QString& AMsg, std::exception_ptr AException, const QString& AOrigin)
    : Exception(AMsg, std::move(AException)), FOrigin(AOrigin)
{
    if (!InnerException())
        SetInnerException(AcquireInnerException());
}

std::exception_ptr EQxException::AcquireInnerException()
{
    // std::current_exception() is the exception handled by the innermost active catch
    // clause of this thread; the exception_ptr shares its ownership.
    std::exception_ptr current = std::current_exception();
    if (!current)
        return nullptr;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception&) {
        return current;
    } catch (...) {
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Run-time errors

EAbort::EAbort() : Exception(SOperationAborted()) {}

void Abort()
{
    throw EAbort();
}

void RaiseLastOSError(int AErrorCode)
{
    const int code = AErrorCode == -1 ? errno : AErrorCode;
    if (code == 0)
        throw EOSError(SUnkOSError(), 0);
    throw EOSError(Format(SOSError(), code, QString::fromLocal8Bit(std::strerror(code))), code);
}

// ---------------------------------------------------------------------------------------
// Reading exceptions

QString QxExceptionClassName(const std::exception_ptr& AException)
{
    if (!AException)
        return QString();
    try {
        std::rethrow_exception(AException);
    } catch (const Exception& e) {
        return QString::fromLatin1(e.ClassName());
    } catch (const std::exception& e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString QxExceptionMessage(const std::exception_ptr& AException)
{
    if (!AException)
        return QString();
    try {
        std::rethrow_exception(AException);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return SQxUnknownError();
    }
}

std::exception_ptr QxInnerException(const std::exception_ptr& AException)
{
    if (!AException)
        return nullptr;
    try {
        std::rethrow_exception(AException);
    } catch (const Exception& e) {
        return e.InnerException();
    } catch (...) {
        return nullptr;
    }
}

QString QxExceptionOrigin(const std::exception_ptr& AException)
{
    if (!AException)
        return QString();
    try {
        std::rethrow_exception(AException);
    } catch (const EQxException& e) {
        return e.Origin();
    } catch (...) {
        return QString();
    }
}

bool QxIsAbort(const std::exception_ptr& AException)
{
    if (!AException)
        return false;
    try {
        std::rethrow_exception(AException);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString QxExceptionChainText(const std::exception_ptr& AException)
{
    QStringList lines;
    std::exception_ptr current = AException;
    for (int depth = 0; current && depth < 1000; ++depth) {
        lines << Format(SQxExceptionOfClass(), QxExceptionClassName(current), QxExceptionMessage(current));
        current = QxInnerException(current);
    }
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------
// Application exception handling

TQxExceptionHandler QxSetApplicationExceptionHandler(TQxExceptionHandler AHandler)
{
    QMutexLocker lock(&HandlerMutex());
    TQxExceptionHandler previous = std::move(ApplicationHandler());
    ApplicationHandler() = std::move(AHandler);
    return previous;
}

void QxHandleException(std::exception_ptr AException) noexcept
{
    if (!AException || QxIsAbort(AException))
        return;
    try {
        TQxExceptionHandler handler;
        {
            QMutexLocker lock(&HandlerMutex());
            handler = ApplicationHandler();
        }
        if (handler)
            handler(AException);
        else
            DefaultExceptionHandler(AException);
    } catch (...) {
        // The handler itself failed: fall back to the plainest report there is.
        try {
            DefaultExceptionHandler(AException);
        } catch (...) {
        }
    }
}

void QxSetStackTraceCapture(TQxStackTraceCapture ACapture)
{
    StackTraceCapture() = std::move(ACapture);
}

/*
 * Implements the exception classes, the German errno texts, the readers that classify any
 * exception_ptr by rethrowing it, and the process-wide application handler. Exceptions form chains
 * through their inner exception: QxInnerException steps one link, and BaseException and
 * QxExceptionChainText walk the chain with a depth bound. The stack trace capture and the
 * application handler live in function-local statics. The handler is swapped and copied under a
 * mutex, and QxHandleException calls its copy outside the lock. Each Exception constructor calls
 * the installed capture.
 */
#include "UQxExceptions.h"

#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <typeinfo>

namespace {

// Function-local static, built on first call, so an Exception constructed during another file's
// static initialization still finds it constructed.
TQxStackTraceCapture& StackTraceCapture()
{
    static TQxStackTraceCapture capture;
    return capture;
}

// Serializes replacing and copying the application handler; the capture function is not covered by
// it.
QMutex& HandlerMutex()
{
    static QMutex mutex;
    return mutex;
}

// Fallback report: the whole chain as UTF-8 on stderr, flushed at once so it appears even if the
// process ends right after.
void DefaultExceptionHandler(std::exception_ptr AException)
{
    const QByteArray text = QxExceptionChainText(AException).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

// Empty until QxSetApplicationExceptionHandler installs one; while empty, QxHandleException uses
// DefaultExceptionHandler.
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
    // An empty std::function tests false, so without an installed capture FStackTrace stays null.
    if (const auto& capture = StackTraceCapture()) {
        try {
            FStackTrace = capture();
        } catch (...) {
            // A trace that cannot be taken is left out; the exception itself matters.
        }
    }
}

// Delegates first so the message is set and the trace captured, then takes over the inner pointer.
Exception::Exception(const QString& AMsg, std::exception_ptr AInner) : Exception(AMsg)
{
    FInnerException = std::move(AInner);
}

Exception::~Exception() = default;

void Exception::SetMessage(const QString& AMsg)
{
    FMessage = AMsg;
    // what() caches the converted text; dropping the cache makes the next what() rebuild it from
    // the new message.
    FWhat.reset();
}

std::exception_ptr Exception::BaseException() const
{
    // Follows inner links until QxInnerException yields nothing. Example: A holds B, B holds a
    // std::runtime_error R; current becomes B, then R, R has no inner, so R is returned. Without
    // an inner exception the result is empty.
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

// Builds the std::string lazily and keeps it in a shared cache, so the returned pointer lives as
// long as this object, or a copy sharing the cache, until SetMessage; a failing conversion yields
// the fixed literal instead of throwing.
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

// An empty AException falls back to the exception being handled, so passing nullptr inside a catch
// block still chains.
EQxException::EQxException(const QString& AMsg, std::exception_ptr AException, const QString& AOrigin)
    : Exception(AMsg, std::move(AException)), FOrigin(AOrigin)
{
    if (!InnerException())
        SetInnerException(AcquireInnerException());
}

// Rethrowing the current exception classifies it: only objects deriving from std::exception are
// kept; a thrown int or similar gives an empty result, as does a call outside any catch clause.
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

// Throws EAbort with the standard text; QxHandleException, and so QxGuard, drops it without a
// report.
void Abort()
{
    throw EAbort();
}

void RaiseLastOSError(int AErrorCode)
{
    // -1 selects errno, read here first so no later call can overwrite it.
    const int code = AErrorCode == -1 ? errno : AErrorCode;
    // Code 0 means no error was recorded: the general unknown-error text with code 0 is thrown.
    if (code == 0)
        throw EOSError(SUnkOSError(), 0);
    // The message combines the number and SysErrorMessage's German sentence; ErrorCode keeps the
    // raw value.
    throw EOSError(Format(SOSError(), code, SysErrorMessage(code)), code);
}

namespace {

// Pairs an errno value with an untranslated text; QT_TRANSLATE_NOOP only marks it for extraction,
// and SysErrorMessage translates it at lookup in the "SysErrors" context.
struct TSysErrorText
{
    int Code;
    const char* Text;
};

// The texts of the errors a file, folder, process or local socket operation meets.
constexpr TSysErrorText kSysErrorTexts[] = {
    {EPERM, QT_TRANSLATE_NOOP("SysErrors", "Der Vorgang ist nicht zulässig.")},
    {ENOENT, QT_TRANSLATE_NOOP("SysErrors", "Die Datei oder das Verzeichnis ist nicht vorhanden.")},
    {ESRCH, QT_TRANSLATE_NOOP("SysErrors", "Der Prozess ist nicht vorhanden.")},
    {EINTR, QT_TRANSLATE_NOOP("SysErrors", "Der Systemaufruf wurde unterbrochen.")},
    {EIO, QT_TRANSLATE_NOOP("SysErrors", "Ein-/Ausgabefehler.")},
    {ENXIO, QT_TRANSLATE_NOOP("SysErrors", "Das Gerät oder die Adresse ist nicht vorhanden.")},
    {E2BIG, QT_TRANSLATE_NOOP("SysErrors", "Die Argumentliste ist zu lang.")},
    {ENOEXEC, QT_TRANSLATE_NOOP("SysErrors", "Die Datei ist kein ausführbares Programm.")},
    {EBADF, QT_TRANSLATE_NOOP("SysErrors", "Ungültiger Dateideskriptor.")},
    {ECHILD, QT_TRANSLATE_NOOP("SysErrors", "Es gibt keinen Kindprozess.")},
    {EAGAIN, QT_TRANSLATE_NOOP("SysErrors", "Die Ressource ist vorübergehend nicht verfügbar.")},
    {ENOMEM, QT_TRANSLATE_NOOP("SysErrors", "Nicht genügend Arbeitsspeicher.")},
    {EACCES, QT_TRANSLATE_NOOP("SysErrors", "Zugriff verweigert.")},
    {EFAULT, QT_TRANSLATE_NOOP("SysErrors", "Ungültige Adresse.")},
    {EBUSY, QT_TRANSLATE_NOOP("SysErrors", "Das Gerät oder die Ressource ist belegt.")},
    {EEXIST, QT_TRANSLATE_NOOP("SysErrors", "Die Datei ist bereits vorhanden.")},
    {EXDEV, QT_TRANSLATE_NOOP("SysErrors", "Der Vorgang ist über Dateisystemgrenzen hinweg nicht möglich.")},
    {ENODEV, QT_TRANSLATE_NOOP("SysErrors", "Das Gerät ist nicht vorhanden.")},
    {ENOTDIR, QT_TRANSLATE_NOOP("SysErrors", "Ein Teil des Pfades ist kein Verzeichnis.")},
    {EISDIR, QT_TRANSLATE_NOOP("SysErrors", "Der Pfad ist ein Verzeichnis.")},
    {EINVAL, QT_TRANSLATE_NOOP("SysErrors", "Ungültiges Argument.")},
    {ENFILE, QT_TRANSLATE_NOOP("SysErrors", "Im System sind zu viele Dateien geöffnet.")},
    {EMFILE, QT_TRANSLATE_NOOP("SysErrors", "Zu viele geöffnete Dateien.")},
    {ENOTTY, QT_TRANSLATE_NOOP("SysErrors", "Der Steuerbefehl passt nicht zum Gerät.")},
    {ETXTBSY, QT_TRANSLATE_NOOP("SysErrors", "Die Programmdatei wird gerade ausgeführt.")},
    {EFBIG, QT_TRANSLATE_NOOP("SysErrors", "Die Datei ist zu groß.")},
    {ENOSPC, QT_TRANSLATE_NOOP("SysErrors", "Auf dem Datenträger ist kein Speicherplatz mehr frei.")},
    {ESPIPE, QT_TRANSLATE_NOOP("SysErrors", "Die Position kann nicht gesetzt werden.")},
    {EROFS, QT_TRANSLATE_NOOP("SysErrors", "Das Dateisystem ist schreibgeschützt.")},
    {EMLINK, QT_TRANSLATE_NOOP("SysErrors", "Zu viele Verknüpfungen.")},
    {EPIPE, QT_TRANSLATE_NOOP("SysErrors", "Die Gegenseite hat die Verbindung geschlossen.")},
    {EDEADLK, QT_TRANSLATE_NOOP("SysErrors", "Eine Verklemmung wurde verhindert.")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("SysErrors", "Der Dateiname ist zu lang.")},
    {ENOLCK, QT_TRANSLATE_NOOP("SysErrors", "Es sind keine Sperren verfügbar.")},
    {ENOSYS, QT_TRANSLATE_NOOP("SysErrors", "Die Funktion ist nicht verfügbar.")},
    {ENOTEMPTY, QT_TRANSLATE_NOOP("SysErrors", "Das Verzeichnis ist nicht leer.")},
    {ELOOP, QT_TRANSLATE_NOOP("SysErrors", "Zu viele Ebenen symbolischer Verknüpfungen.")},
    {EOVERFLOW, QT_TRANSLATE_NOOP("SysErrors", "Der Wert ist für den Datentyp zu groß.")},
    {ENOTSOCK, QT_TRANSLATE_NOOP("SysErrors", "Der Deskriptor ist kein Socket.")},
    {EOPNOTSUPP, QT_TRANSLATE_NOOP("SysErrors", "Der Vorgang wird nicht unterstützt.")},
    {EADDRINUSE, QT_TRANSLATE_NOOP("SysErrors", "Die Adresse wird bereits verwendet.")},
    {ENOBUFS, QT_TRANSLATE_NOOP("SysErrors", "Kein Pufferspeicher verfügbar.")},
    {ENOTCONN, QT_TRANSLATE_NOOP("SysErrors", "Es besteht keine Verbindung.")},
    {ECONNRESET, QT_TRANSLATE_NOOP("SysErrors", "Die Verbindung wurde von der Gegenseite zurückgesetzt.")},
    {ETIMEDOUT, QT_TRANSLATE_NOOP("SysErrors", "Zeitüberschreitung.")},
    {ECONNREFUSED, QT_TRANSLATE_NOOP("SysErrors", "Die Verbindung wurde abgelehnt.")},
    {ESTALE, QT_TRANSLATE_NOOP("SysErrors", "Der Dateiverweis ist nicht mehr gültig.")},
    {EDQUOT, QT_TRANSLATE_NOOP("SysErrors", "Das Speicherkontingent ist überschritten.")},
    {ECANCELED, QT_TRANSLATE_NOOP("SysErrors", "Der Vorgang wurde abgebrochen.")},
};

// The C library's German text, when a German locale with its messages is installed;
// empty otherwise.
QString LibraryGermanText(int ACode)
{
    // Created once with the first of these names that newlocale accepts; LC_CTYPE is included so
    // strerror_l produces UTF-8. Empty when none is installed.
    static const locale_t german = [] {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_AT.UTF-8", "de_CH.UTF-8"}) {
            if (const locale_t loc = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name, locale_t(nullptr)))
                return loc;
        }
        return locale_t(nullptr);
    }();
    // The C locale gives the library's untranslated text, used below to tell whether the German
    // lookup really translated.
    static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // A code the library does not know gets our own text, not its "unknown error" one.
    if (!german || !plain || ::strerrorname_np(ACode) == nullptr)
        return QString();
    // The lock spans both strerror_l calls, and each result is copied into a QByteArray before the
    // next call.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const QByteArray text = ::strerror_l(ACode, german);
    // Without the German messages the library answers in English.
    if (text.isEmpty() || text == QByteArray(::strerror_l(ACode, plain)))
        return QString();
    // The period makes the library's text end like the table's sentences.
    return QString::fromUtf8(text) + QLatin1Char('.');
}

} // namespace

// Order: own table by linear search, then the library's German text, then the general text with
// the number. Example: a code unknown to both gets the general sentence with the code inserted
// through %d.
QString SysErrorMessage(int AErrorCode)
{
    for (const TSysErrorText& entry : kSysErrorTexts)
        if (entry.Code == AErrorCode)
            return QCoreApplication::translate("SysErrors", entry.Text);
    const QString library = LibraryGermanText(AErrorCode);
    if (!library.isEmpty())
        return library;
    return Format(QCoreApplication::translate("SysErrors", "Unbekannter Systemfehler (Code %d)."),
                  AErrorCode);
}

// ---------------------------------------------------------------------------------------
// Reading exceptions

QString QxExceptionClassName(const std::exception_ptr& AException)
{
    // An empty pointer gives an empty name; own exceptions report their virtual ClassName, foreign
    // std::exceptions the typeid name, which under libstdc++ is mangled, and other objects
    // "unknown".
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

// A foreign what() is decoded as local 8-bit text; objects that are no std::exception get the
// general unknown-error text.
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

// Only Exception carries an inner link, so any foreign object ends a chain here.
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

// Only EQxException has an origin; other Exception classes give an empty string.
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

// Matches EAbort and any class derived from it.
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

// One line per link, outermost first; an empty pointer gives an empty string. Example: an
// EQxException holding a std::runtime_error gives two lines joined by a newline.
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
    // The old handler is moved out and returned, so a caller can reinstall it later.
    TQxExceptionHandler previous = std::move(ApplicationHandler());
    ApplicationHandler() = std::move(AHandler);
    return previous;
}

void QxHandleException(std::exception_ptr AException) noexcept
{
    // Empty pointers and aborts return before the mutex is touched.
    if (!AException || QxIsAbort(AException))
        return;
    try {
        // The handler is copied under the lock and called after it is released, so a handler that
        // installs another handler does not lock the mutex again while it is held.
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

// Takes effect for Exceptions constructed afterwards; existing ones keep their trace.
void QxSetStackTraceCapture(TQxStackTraceCapture ACapture)
{
    StackTraceCapture() = std::move(ACapture);
}

/*
 * Exercises the exception layer. An EQxException built inside a catch block keeps the exception
 * being handled as its inner exception, unless one is given explicitly, and helper functions read
 * class name, message, origin and the inner link from an exception_ptr. QxGuard runs a call and
 * returns whether it finished without an exception. It passes errors other than Abort to the
 * application handler and keeps a throwing handler from escaping. The remaining tests pin the
 * German resource texts and system error messages word for word.
 */
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
QX_DECLARE_EXCEPTION(ETestUnitError, EQxException)

std::exception_ptr Capture(const std::function<void()>& AFunc)
{
    try {
        AFunc();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
} // namespace

TEST(EQxException, WrapsTheHandledExceptionWhenCreatedInsideAHandler)
{
    std::weak_ptr<int> probe;
    std::exception_ptr outer = Capture([&] {
        try {
            throw ETestUnitError(QStringLiteral("inner"), QStringLiteral("TInner"));
        } catch (...) {
            throw ETestUnitError(QStringLiteral("outer"), QStringLiteral("TOuter"));
        }
    });
    ASSERT_TRUE(outer);
    EXPECT_EQ(QxExceptionClassName(outer), QStringLiteral("ETestUnitError"));
    EXPECT_EQ(QxExceptionOrigin(outer), QStringLiteral("TOuter"));
    std::exception_ptr inner = QxInnerException(outer);
    ASSERT_TRUE(inner);
    EXPECT_EQ(QxExceptionMessage(inner), QStringLiteral("inner"));
    EXPECT_EQ(QxExceptionOrigin(inner), QStringLiteral("TInner"));
    // The inner exception was built outside any handler, so the chain ends there.
    EXPECT_FALSE(QxInnerException(inner));
}

TEST(EQxException, HasNoInnerExceptionOutsideAHandler)
{
    EQxException e(QStringLiteral("m"), QString());
    EXPECT_FALSE(e.InnerException());
    EXPECT_TRUE(e.Origin().isEmpty());
    EXPECT_STREQ(e.what(), "m");
}

TEST(EQxException, ExplicitInnerExceptionWinsInsideAHandler)
{
    std::exception_ptr given = Capture([] { throw std::runtime_error("given"); });
    std::exception_ptr result = Capture([&] {
        try {
            throw std::logic_error("handled");
        } catch (...) {
            // The given exception_ptr takes the inner place instead of the handled logic_error.
            throw ETestUnitError(QStringLiteral("outer"), given, QStringLiteral("T"));
        }
    });
    EXPECT_EQ(QxExceptionMessage(QxInnerException(result)), QStringLiteral("given"));
}

TEST(EQxException, ForeignExceptionsBecomeInnerExceptionsAndChainsAreTextual)
{
    std::exception_ptr result = Capture([] {
        try {
            throw EConvertError(Format(SInvalidInteger(), QStringLiteral("x1")));
        } catch (...) {
            throw ETestUnitError(QStringLiteral("Die Datei konnte nicht geladen werden."), QStringLiteral("T"));
        }
    });
    // One line per link, outermost first, each naming the class before the message; the lines are
    // joined by a newline.
    EXPECT_EQ(QxExceptionChainText(result),
              QStringLiteral("Exception der Klasse ETestUnitError: Die Datei konnte nicht geladen werden.\n"
                             "Exception der Klasse EConvertError: \"x1\" ist kein gültiger Integerwert"));
    try {
        std::rethrow_exception(result);
    } catch (const Exception& e) {
        // BaseException reaches the innermost link of the chain, here the EConvertError.
        EXPECT_EQ(QxExceptionClassName(e.BaseException()), QStringLiteral("EConvertError"));
    }
}

TEST(QxGuard, SwallowsAbortAndHandsOtherExceptionsToTheHandler)
{
    QStringList seen;
    auto previous = QxSetApplicationExceptionHandler(
        [&](std::exception_ptr e) { seen << QxExceptionMessage(e); });
    // Abort makes QxGuard return false without reaching the handler, which the list of seen
    // messages confirms at the end.
    EXPECT_FALSE(QxGuard([] { Abort(); }));
    EXPECT_FALSE(QxGuard([] { throw ETestUnitError(QStringLiteral("boom"), QString()); }));
    EXPECT_FALSE(QxGuard([] { throw std::runtime_error("foreign"); }));
    EXPECT_TRUE(QxGuard([] {}));
    // The previous handler is put back before the check, so later tests are not affected.
    QxSetApplicationExceptionHandler(previous);
    EXPECT_EQ(seen, QStringList({QStringLiteral("boom"), QStringLiteral("foreign")}));
}

TEST(QxGuard, AHandlerThatThrowsDoesNotEscape)
{
    auto previous = QxSetApplicationExceptionHandler([](std::exception_ptr) { throw std::runtime_error("x"); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(QxGuard([] { throw ETestUnitError(QStringLiteral("kept"), QString()); }));
    // Even when the handler throws, the original message reaches stderr.
    const std::string err = testing::internal::GetCapturedStderr();
    QxSetApplicationExceptionHandler(previous);
    EXPECT_NE(err.find("kept"), std::string::npos);
}

TEST(QxResStrings, CatalogueTextsAreExact)
{
    EXPECT_EQ(Format(SQxInvalidVersion(), QStringLiteral("1.x")), QStringLiteral("\"1.x\" ist keine gültige Version."));
    EXPECT_EQ(Format(SQxJSONInvalidChar(), 12, QStringLiteral("}")),
              QStringLiteral("An Position 12 wurde das unerwartete oder ungültige Zeichen \"}\" gefunden."));
    EXPECT_EQ(SQxAnd(), QStringLiteral(" und "));
}

// The system's errors are told in German whatever the user's locale: our own text for the
// errors files and processes meet, otherwise a German text with the number.
TEST(SysErrorMessage, IsGermanInEveryLocale)
{
    const struct
    {
        int Code;
        const char* Text;
    } cases[] = {
        {ENOSPC, "Auf dem Datenträger ist kein Speicherplatz mehr frei."},
        {EROFS, "Das Dateisystem ist schreibgeschützt."},
        {ENOENT, "Die Datei oder das Verzeichnis ist nicht vorhanden."},
        {EACCES, "Zugriff verweigert."},
        {EFBIG, "Die Datei ist zu groß."},
        {100000, "Unbekannter Systemfehler (Code 100000)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        // Codes with a text of their own map to it; an unknown code gives its number inside a
        // German sentence.
        EXPECT_EQ(SysErrorMessage(c.Code), QString::fromUtf8(c.Text));
        try {
            RaiseLastOSError(c.Code);
        } catch (const EOSError& e) {
            // EOSError's message is a line with the code, a newline, then the same text, and
            // ErrorCode keeps the number.
            EXPECT_EQ(e.Message(), "Systemfehler. Code: " + QString::number(c.Code) + ".\n" + c.Text);
            EXPECT_EQ(e.ErrorCode(), c.Code);
        }
    }
    // A rare error has the C library's German text or ours, never the English one.
    const QString rare = SysErrorMessage(ENOTUNIQ);
    EXPECT_NE(rare, QString::fromLocal8Bit(std::strerror(ENOTUNIQ)));
    EXPECT_TRUE(rare.endsWith('.'));
}

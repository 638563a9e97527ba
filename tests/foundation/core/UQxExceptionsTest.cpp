#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "TestSupport.h"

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
    EXPECT_EQ(QxExceptionChainText(result),
              QStringLiteral("Exception der Klasse ETestUnitError: Die Datei konnte nicht geladen werden.\n"
                             "Exception der Klasse EConvertError: \"x1\" ist kein gültiger Integerwert"));
    try {
        std::rethrow_exception(result);
    } catch (const Exception& e) {
        EXPECT_EQ(QxExceptionClassName(e.BaseException()), QStringLiteral("EConvertError"));
    }
}

TEST(QxGuard, SwallowsAbortAndHandsOtherExceptionsToTheHandler)
{
    QStringList seen;
    auto previous = QxSetApplicationExceptionHandler(
        [&](std::exception_ptr e) { seen << QxExceptionMessage(e); });
    EXPECT_FALSE(QxGuard([] { Abort(); }));
    EXPECT_FALSE(QxGuard([] { throw ETestUnitError(QStringLiteral("boom"), QString()); }));
    EXPECT_FALSE(QxGuard([] { throw std::runtime_error("foreign"); }));
    EXPECT_TRUE(QxGuard([] {}));
    QxSetApplicationExceptionHandler(previous);
    EXPECT_EQ(seen, QStringList({QStringLiteral("boom"), QStringLiteral("foreign")}));
}

TEST(QxGuard, AHandlerThatThrowsDoesNotEscape)
{
    auto previous = QxSetApplicationExceptionHandler([](std::exception_ptr) { throw std::runtime_error("x"); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(QxGuard([] { throw ETestUnitError(QStringLiteral("kept"), QString()); }));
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

// Helpers shared by the test executables.
#pragma once

#include "UQxExceptions.h"

#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

// Lets GoogleTest print QStrings in failure messages.
inline void PrintTo(const QString& AText, std::ostream* AStream)
{
    *AStream << '"' << AText.toStdString() << '"';
}

// Runs AStatement and expects it to raise AClass (or a class derived from it) with the
// message AMessage.
#define EXPECT_QX_THROW_MSG(AStatement, AClass, AMessage)                                            \
    do {                                                                                             \
        bool caught_ = false;                                                                        \
        try {                                                                                        \
            AStatement;                                                                              \
        } catch (const AClass& e_) {                                                                 \
            caught_ = true;                                                                          \
            EXPECT_EQ(e_.Message(), QString(AMessage));                                              \
        }                                                                                            \
        EXPECT_TRUE(caught_) << "expected " #AClass " from " #AStatement;                            \
    } while (0)

// Runs the event loop until ACondition holds; false when it still does not hold after
// AMilliseconds. Use it as ASSERT_TRUE(WaitFor(...)), so that a wait that runs out fails its
// test (QTRY_* macros only return from the test body, without a failure). The limit only
// ends a wait for something that never comes: keep it generous, a loaded machine is slow.
template <class F> [[nodiscard]] bool WaitFor(F&& ACondition, int AMilliseconds = 60000)
{
    return QTest::qWaitFor(std::forward<F>(ACondition), AMilliseconds);
}

// Source folder of the calling test executable's fixtures.
inline QString TestDataDir()
{
    return QString::fromUtf8(OSTRANA_TEST_DATA_DIR);
}

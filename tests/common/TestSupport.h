// Helpers shared by the test executables.
#pragma once

#include "UQxExceptions.h"

#include <QString>
#include <gtest/gtest.h>

#include <ostream>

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

// Source folder of the calling test executable's fixtures.
inline QString TestDataDir()
{
    return QString::fromUtf8(OSTRANA_TEST_DATA_DIR);
}

/*
 * Checks that TPascalValue turns an integer into a double and a character into a string, and
 * throws when a string is read as an integer.
 */
#include "UPascalScript.h"

#include <gtest/gtest.h>

TEST(PascalScript, ValuesConvertAsAssignmentAllows)
{
    EXPECT_EQ(TPascalValue(5).AsDouble(), 5.0);
    EXPECT_EQ(TPascalValue(QChar('x')).AsString(), QStringLiteral("x"));
    EXPECT_THROW(TPascalValue("5").AsInteger(), EPascalRuntimeError);
}

// The shared wait of the tests.
#include "TestSupport.h"

#include <QTimer>
#include <gtest/gtest-spi.h>

// A wait that runs out fails its test; the test ends there.
TEST(WaitFor, AWaitThatRunsOutFailsItsTest)
{
    EXPECT_FATAL_FAILURE(ASSERT_TRUE(WaitFor([] { return false; }, 20)), "WaitFor");
}

// The event loop runs while it waits, so that queued work reaches the condition.
TEST(WaitFor, TheEventLoopRunsUntilTheConditionHolds)
{
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(WaitFor([&] { return fired; }));
}

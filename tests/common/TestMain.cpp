// Entry of every test executable: a headless application object, then GoogleTest.
#include "UQxApplication.h"

#include <gmock/gmock.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    TQxApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

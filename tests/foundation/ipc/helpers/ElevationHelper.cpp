// The elevated helper for the tests: serves as the helper with the data folders named in
// the environment variable OSTRANA_TEST_DATA_FOLDERS (separated by ":"), as the same user
// and without pkexec.
#include "UElevatedInstance.h"
#include "UQxApplication.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TQxApplication app(argc, argv);
    TElevatedInstance::SetDataFolders(
        qEnvironmentVariable("OSTRANA_TEST_DATA_FOLDERS").split(':', Qt::SkipEmptyParts));
    if (qEnvironmentVariableIsSet("OSTRANA_TEST_NO_RIGHTS"))
        TElevatedInstance::SetCanMoveDirectly(false);
    if (qEnvironmentVariableIsSet("OSTRANA_TEST_SILENT_HELPER"))
        return 3; // ends before it announces itself
    return TElevatedInstance::RunServer();
}

// The simulated device for tests: the paths of the D2XX libraries in the build tree, the
// control function of the simulated device, and waiting with the event loop running.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <string>

inline QString BuildBinFile(const char* AName)
{
    return QStringLiteral(OSTRANA_BUILD_ROOT "/bin/") + QLatin1String(AName);
}

// libostrana_devsim.so, the simulated device.
inline QString DevsimLibraryPath()
{
    return BuildBinFile("libostrana_devsim.so");
}
// The simulated device without its last D2XX entry point.
inline QString IncompleteDevsimLibraryPath()
{
    return BuildBinFile("libostrana_devsim_incomplete.so");
}
// Our D2XX library on libftdi1.
inline QString OwnFTD2XXLibraryPath()
{
    return BuildBinFile("libostrana_ftd2xx.so");
}

// Sets OSTRANA_FTD2XX (the D2XX library the port binds) for the time of a test; a null
// text removes it.
class TLibraryVariable
{
public:
    explicit TLibraryVariable(const QString& AValue)
    {
        FOld = qgetenv("OSTRANA_FTD2XX");
        FHadOld = qEnvironmentVariableIsSet("OSTRANA_FTD2XX");
        if (AValue.isNull())
            qunsetenv("OSTRANA_FTD2XX");
        else
            qputenv("OSTRANA_FTD2XX", AValue.toLocal8Bit());
    }
    ~TLibraryVariable()
    {
        if (FHadOld)
            qputenv("OSTRANA_FTD2XX", FOld);
        else
            qunsetenv("OSTRANA_FTD2XX");
    }
    TLibraryVariable(const TLibraryVariable&) = delete;
    TLibraryVariable& operator=(const TLibraryVariable&) = delete;

private:
    QByteArray FOld;
    bool FHadOld = false;
};

// Keeps a simulated device library loaded (so its state lives as long as this object)
// and sends commands to it.
class TDevsimLink
{
public:
    explicit TDevsimLink(const QString& APath = DevsimLibraryPath())
    {
        FHandle = dlopen(APath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (FHandle)
            FControl = reinterpret_cast<TControl>(dlsym(FHandle, "OstranaDevsimControl"));
    }
    ~TDevsimLink()
    {
        if (FHandle)
            dlclose(FHandle);
    }
    TDevsimLink(const TDevsimLink&) = delete;
    TDevsimLink& operator=(const TDevsimLink&) = delete;

    bool Loaded() const { return FControl != nullptr; }

    // Runs a command; a failing command fails the test. Returns the reply.
    std::string Control(const std::string& ACommand)
    {
        std::string reply;
        EXPECT_EQ(TryControl(ACommand, reply), 0) << ACommand << ": " << reply;
        return reply;
    }
    int TryControl(const std::string& ACommand, std::string& AReply)
    {
        if (!FControl) {
            AReply = "simulated device not loaded";
            return -1;
        }
        char reply[4096] = {};
        const int result = FControl(ACommand.c_str(), reply, int(sizeof(reply)));
        AReply = reply;
        return result;
    }
    // A number from the "stats" reply, such as Stat("frames").
    int Stat(const std::string& AName)
    {
        const std::string stats = " " + Control("stats") + " ";
        const std::string key = " " + AName + "=";
        const size_t at = stats.find(key);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no statistic " << AName;
            return -1;
        }
        return std::stoi(stats.substr(at + key.size()));
    }

private:
    using TControl = int (*)(const char*, char*, int);
    void* FHandle = nullptr;
    TControl FControl = nullptr;
};

// Runs the event loop until ACondition holds or AMilliseconds have passed; returns
// whether it holds. The default is generous: a sanitized test on a loaded machine is slow,
// and the wait ends as soon as the condition holds.
inline bool WaitUntil(const std::function<bool()>& ACondition, int AMilliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition()) {
        if (timer.elapsed() > AMilliseconds)
            return ACondition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Runs the event loop for AMilliseconds.
inline void RunEventLoop(int AMilliseconds)
{
    WaitUntil([] { return false; }, AMilliseconds);
}

// A local HTTP test server: a python3 script that prints its port on the first line of its
// output and ends when its input closes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class TTestScriptServer
{
public:
    // Starts AScript with AArguments; IsRunning() tells whether it gave its port.
    explicit TTestScriptServer(const QString& AScript, const QStringList& AArguments = {})
    {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start("/usr/bin/python3", QStringList{AScript} + AArguments);
        if (!FProcess.waitForStarted(60000))
            return;
        while (!FProcess.canReadLine() && FProcess.waitForReadyRead(60000)) {
        }
        FPort = FProcess.readLine().trimmed().toInt();
    }
    ~TTestScriptServer()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(3000)) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    TTestScriptServer(const TTestScriptServer&) = delete;
    TTestScriptServer& operator=(const TTestScriptServer&) = delete;

    QString URL(const QString& APath) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(APath);
    }
    bool IsRunning() const { return FPort > 0; }

private:
    QProcess FProcess;
    int FPort = 0;
};

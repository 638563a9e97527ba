// Moving files into the installation's data folders. A process that may write there
// moves them itself; any other starts a second copy of the program with administrator
// rights (through pkexec), the elevated helper, and asks it by JSON-RPC calls carried by
// inter-process messages. The same class runs the helper's side in that second process.
//
// The helper moves only regular files of the user who started it, from the program's
// temporary folder, to the names of the data files that the program installs: the
// authenticity list "security.fac", its pending update "security.fac.update", the product
// catalogue "products.xml" and the environment table "environment.xml" in the program's
// folder, and device specifications ("*.dsx", "*.dsx.bz2") in its "devices" folder. It
// works on open descriptors and never follows a link.
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QProcess;
class TQxIPC;
class TQxJSONRPCClient;
class TQxJSONRPCServer;

QX_DECLARE_EXCEPTION(EElevationError, EQxException)

class TElevatedInstance : public QObject
{
    Q_OBJECT

public:
    // The client side (AServer false) or the helper's side (AServer true). A client that
    // needs a helper raises EElevationError when the launcher is missing, or when it did
    // not grant the rights (refused or dismissed), telling that administrator rights are
    // needed.
    explicit TElevatedInstance(bool AServer, QObject* AParent = nullptr);
    // Ends a helper that was started and frees the endpoint.
    ~TElevatedInstance() override;

    // True when the command line asks this process to serve as the helper.
    static bool ServerRequested();
    // The helper process: serves until its client is gone, or until that can no longer be
    // told; the process's exit code (1 after an error).
    static int RunServer();

    // Moves AFrom to ATo, replacing an existing file.
    void MoveFile(const QString& AFrom, const QString& ATo);

    bool Server() const { return FServer; }
    bool Elevated() const { return FElevated; }
    // True when a helper process was started.
    bool HasHelper() const { return FProcess != nullptr; }
    TQxIPC* IPC() const { return FIPC; }

    // The folder from which the helper takes files, with delimiter: "files/" in the
    // folder of the user's endpoints, private to the user. Created when missing.
    static QString TemporaryFolder();
    // The installation's data folders: the program's folder first, its "devices" folder
    // second.
    static QStringList DataFolders();
    static void SetDataFolders(const QStringList& AFolders);
    // The program started as helper (this program unless set).
    static QString HelperProgram();
    static void SetHelperProgram(const QString& AProgram);
    // The command placed before the helper to raise its rights ({"pkexec"} unless set;
    // empty: started as it is).
    static QStringList Launcher();
    static void SetLauncher(const std::optional<QStringList>& ALauncher);
    // How long the client waits for the helper's announcement, in milliseconds, counted
    // from the moment the helper runs (after the password prompt).
    static int ConnectTimeout();
    static void SetConnectTimeout(int AValue);
    // Whether this process may move the files itself: portable mode, administrator
    // rights, or data folders it may write to. A test may decide it.
    static bool CanMoveDirectly();
    static void SetCanMoveDirectly(const std::optional<bool>& AValue);

    // True while a started process whose command line (as /proc/<pid>/cmdline gives it) is
    // ACommandLine still is the launcher ALauncher, its password prompt: the command names
    // the launcher, directly or through an interpreter, or there is none yet, as while a
    // process starts a program. The time-out of the helper's announcement starts after.
    static bool IsLauncherCommandLine(const QByteArray& ACommandLine, const QString& ALauncher);

    // The helper's move: checks both names, opens the source without following links,
    // checks the opened file (regular, the user's, one link), copies it into a new file of
    // the installation that replaces the target, and removes the source. A refused name or
    // file, or a source name swapped during the move, raises the JSON-RPC error -32602; a
    // failed move the error -32001 naming both files and the system's error.
    static void ServeMove(const QString& AFrom, const QString& ATo);

private:
    void StartHelper();
    void Shutdown();
    [[noreturn]] void RaiseError(const QString& AMsg) const;

    bool FServer = false;
    bool FElevated = false;
    QProcess* FProcess = nullptr;
    TQxIPC* FIPC = nullptr;
    TQxJSONRPCClient* FRPCClient = nullptr;
    TQxJSONRPCServer* FRPCServer = nullptr;
};

// Operating-system services that the rest of the program should not call directly: the
// system version, the message filter, access checks on files and folders, and opening a
// system settings page.
#pragma once

#include "UQxVersionUtils.h"

#include <QFlags>
#include <QString>

#include <cstdint>

enum TQxWindowsMessageFilter
{
    wmfDefault,
    wmfAllow,
    wmfDisallow
};

enum TQxWindowsAccessFlag
{
    waRead = 0x1,
    waWrite = 0x2,
    waExecute = 0x4
};
Q_DECLARE_FLAGS(TQxWindowsAccess, TQxWindowsAccessFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxWindowsAccess)

enum TQxWindowsControlPanel
{
    wcpSounds
};

class QxWindows
{
public:
    QxWindows() = delete;

    // File rights of an access mask.
    static constexpr uint32_t FileGenericRead = 0x120089;
    static constexpr uint32_t FileGenericWrite = 0x120116;
    static constexpr uint32_t FileGenericExecute = 0x1200A0;
    static constexpr uint32_t FileAllAccess = 0x1F01FF;
    // Generic rights, mapped to the file rights above.
    static constexpr uint32_t GenericRead = 0x80000000u;
    static constexpr uint32_t GenericWrite = 0x40000000u;
    static constexpr uint32_t GenericExecute = 0x20000000u;
    static constexpr uint32_t GenericAll = 0x10000000u;

    // Main and sub number of the operating system's kernel (release and build 0); read
    // once and kept for the process.
    static TQxVersion Version();

    // Lets messages from processes of another integrity level reach a window. Local
    // sockets have no such filter: the endpoint's folder and its peer check decide who
    // may deliver, so there is nothing to change here.
    static void ChangeMessageFilter(quintptr AWindow, unsigned AMessage, TQxWindowsMessageFilter AFilter);

    // True when this process may access the file or folder as asked. Reading asks for
    // read permission, writing for write permission, executing for execute (search)
    // permission; full access means read and write for a file and read, write and
    // search for a folder. A name that does not exist gives false.
    static bool HasAccess(const QString& APath, uint32_t ADesired);
    static bool HasAccess(const QString& APath, TQxWindowsAccess ADesired);
    static bool HasFullAccess(const QString& APath);

    // Opens the desktop's settings page; a desktop without one raises EOSError.
    static void OpenControlPanel(TQxWindowsControlPanel APanel);
};

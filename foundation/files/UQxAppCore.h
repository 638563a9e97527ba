// Mode questions the program asks: portable mode and debug build.
#pragma once

class QxAppCore
{
public:
    QxAppCore() = delete;

    static bool IsDebug() { return false; }
    // The switch "+portable" is given.
    static bool IsRealPortable();
    // The same as IsRealPortable; the options dialog asks IsRealPortable, everything
    // else this one.
    static bool IsPortable();
};

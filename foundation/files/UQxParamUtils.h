// The program's command line: options written as "-name value" and switches written as
// "+name", read afresh from the process's arguments on every call, and argument lists of
// that form for processes the program starts itself.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>

class QxParamUtils
{
public:
    QxParamUtils() = delete;

    // The process's arguments as the system passed them (argument 0 is the program);
    // Qt's own argument list lacks the names Qt consumes, so they are read from the
    // system.
    static QStringList Arguments();
    // Replaces the process's arguments for the calls that follow (tests, or a program
    // that must hand in its own argument vector); an empty list restores the system's.
    static void SetArguments(const QStringList& AArguments);

    // True when "-AParam" is followed by a value.
    static bool Exists(const QString& AParam);
    // True when "+AFlag" is given.
    static bool IsFlagSet(const QString& AFlag);
    static QString ReadString(const QString& AParam, const QString& ADefault = QString());
    // The value of the first name found.
    static QString ReadString(const QStringList& AParams, const QString& ADefault = QString());
    // ADefault when the option is absent or its value is no integer (decimal, or
    // hexadecimal after "$" or "0x"; blanks may lead, nothing may follow).
    static int64_t ReadInteger(const QString& AParam, int64_t ADefault = 0);
    static int64_t ReadInteger(const QStringList& AParams, int64_t ADefault = 0);
    static bool ReadBoolean(const QString& AParam, bool ADefault = false);
    static bool ReadBoolean(const QStringList& AParams, bool ADefault = false);

    // Arguments "-name", "value" for each pair (as many as both lists have), then "+name"
    // for each switch. Booleans give "1" and "0".
    static QStringList Generate(const QStringList& ANames, const QVariantList& AValues,
                                const QStringList& ASwitches = QStringList());

    // True when argument 1 exists and begins with neither "-" nor "+"; AFileName then
    // receives it.
    static bool HasOpenFileParam(QString& AFileName);

private:
    static int FindOption(const QStringList& AArguments, const QString& AParam);
};

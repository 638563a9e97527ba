/*
 * Reads the command line. Arguments come from a mutex-guarded override list when one is set, else
 * from the kernel's record of the process arguments, else from Qt's list. FindOption walks the
 * tokens from argument 1 on, treating "+name" as a single switch and any other token as a name
 * with one value. The string, integer and boolean reads all locate their value through it, and
 * integers are parsed by TryToInt64. Generate builds lists in the same form.
 */
#include "UQxParamUtils.h"

#include "UQxStringUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QVariant>

#include <algorithm>

namespace {

// Function-local statics are initialised on first use, and C++ makes that initialisation
// thread-safe.
QMutex& OverrideMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& Override()
{
    static QStringList arguments;
    return arguments;
}

// The arguments the kernel holds for this process, each ended by a zero byte.
QStringList SystemArguments()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        QStringList arguments;
        qsizetype start = 0;
        for (qsizetype i = 0; i < data.size(); ++i) {
            if (data.at(i) == '\0') {
                arguments.append(QFile::decodeName(data.mid(start, i - start)));
                start = i + 1;
            }
        }
        // The last argument is kept even when no zero byte ends it.
        if (start < data.size())
            arguments.append(QFile::decodeName(data.mid(start)));
        if (!arguments.isEmpty())
            return arguments;
    }
    // Reached when the file cannot be opened or holds no argument.
    return QCoreApplication::arguments();
}

// Decimal or hexadecimal ("$" or "0x") integer text with an optional sign; blanks may
// lead, nothing else may stand around or inside the number.
bool TryToInt64(const QString& AText, int64_t& AValue)
{
    QString text = AText;
    // Only spaces are skipped; a leading tab makes the text invalid.
    while (!text.isEmpty() && text.front() == QLatin1Char(' '))
        text.remove(0, 1);
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    const bool digitsOnly = std::all_of(text.cbegin(), text.cend(), [base](QChar AChar) {
        const char16_t c = AChar.unicode();
        return (c >= u'0' && c <= u'9') ||
               (base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    });
    if (text.isEmpty() || !digitsOnly)
        return false;
    bool ok = false;
    if (base == 10) {
        const qint64 value = text.toLongLong(&ok, 10);
        // toLongLong fails on 9223372036854775808 because it exceeds INT64_MAX, so
        // "-9223372036854775808" is handled here and yields INT64_MIN.
        if (!ok && negative && text == QLatin1String("9223372036854775808")) {
            AValue = INT64_MIN;
            return true;
        }
        if (ok)
            AValue = negative ? -value : value;
    } else {
        // Hexadecimal is parsed as unsigned, so all 16 digits are accepted, and the result is then
        // converted to int64_t.
        const quint64 value = text.toULongLong(&ok, 16);
        if (ok)
            AValue = negative ? -int64_t(value) : int64_t(value);
    }
    return ok;
}

} // namespace

QStringList QxParamUtils::Arguments()
{
    {
        QMutexLocker lock(&OverrideMutex());
        // The list is copied out while the lock is held.
        if (!Override().isEmpty())
            return Override();
    }
    return SystemArguments();
}

void QxParamUtils::SetArguments(const QStringList& AArguments)
{
    QMutexLocker lock(&OverrideMutex());
    Override() = AArguments;
}

int QxParamUtils::FindOption(const QStringList& AArguments, const QString& AParam)
{
    const QString key = QLatin1Char('-') + AParam;
    // Because the loop needs candidate + 1 <= last, a "-name" in the last position has no value
    // and is not found. For example, with "prog -a 1 +s -b 2", the walk checks "-a" at 1, then
    // "+s" at 3, then "-b" at 4, and returns 5.
    const qsizetype last = AArguments.size() - 1;
    qsizetype candidate = 1;
    while (candidate + 1 <= last) {
        const QString& token = AArguments.at(candidate);
        if (token.startsWith(QLatin1Char('+'))) {
            candidate += 1;
        } else if (QxStringUtils::SameText(token, key)) {
            return int(candidate + 1);
        } else {
            // Any other token, including a leading file name, is taken as a name and skips the
            // token after it, so a value equal to the key is never mistaken for the key.
            candidate += 2; // a name and its value
        }
    }
    return -1;
}

bool QxParamUtils::Exists(const QString& AParam)
{
    return FindOption(Arguments(), AParam) >= 0;
}

bool QxParamUtils::IsFlagSet(const QString& AFlag)
{
    const QStringList arguments = Arguments();
    const QString key = QLatin1Char('+') + AFlag;
    const qsizetype last = arguments.size() - 1;
    qsizetype position = 1;
    while (position <= last) {
        const QString& token = arguments.at(position);
        // A "-" token skips its value, so an option's value that reads "+name" is not counted as a
        // switch.
        if (token.startsWith(QLatin1Char('-')))
            position += 2; // an option and its value
        else if (QxStringUtils::SameText(token, key))
            return true;
        else
            position += 1;
    }
    return false;
}

QString QxParamUtils::ReadString(const QString& AParam, const QString& ADefault)
{
    const QStringList arguments = Arguments();
    const int index = FindOption(arguments, AParam);
    return index >= 0 ? arguments.at(index) : ADefault;
}

QString QxParamUtils::ReadString(const QStringList& AParams, const QString& ADefault)
{
    const QStringList arguments = Arguments();
    for (const QString& name : AParams) {
        const int index = FindOption(arguments, name);
        if (index >= 0)
            return arguments.at(index);
    }
    return ADefault;
}

int64_t QxParamUtils::ReadInteger(const QString& AParam, int64_t ADefault)
{
    return ReadInteger(QStringList{AParam}, ADefault);
}

int64_t QxParamUtils::ReadInteger(const QStringList& AParams, int64_t ADefault)
{
    const QStringList arguments = Arguments();
    for (const QString& name : AParams) {
        const int index = FindOption(arguments, name);
        if (index >= 0) {
            int64_t value = 0;
            // The first name found decides the result: an unparsable value gives ADefault without
            // trying the later names.
            return TryToInt64(arguments.at(index), value) ? value : ADefault;
        }
    }
    return ADefault;
}

bool QxParamUtils::ReadBoolean(const QString& AParam, bool ADefault)
{
    // Any nonzero integer counts as true. Text such as "true" is no integer and gives ADefault.
    return ReadInteger(AParam, ADefault ? 1 : 0) != 0;
}

bool QxParamUtils::ReadBoolean(const QStringList& AParams, bool ADefault)
{
    return ReadInteger(AParams, ADefault ? 1 : 0) != 0;
}

QStringList QxParamUtils::Generate(const QStringList& ANames, const QVariantList& AValues,
                                   const QStringList& ASwitches)
{
    QStringList result;
    // Surplus names or values are dropped.
    const qsizetype count = std::min(ANames.size(), AValues.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QVariant& value = AValues.at(i);
        result << QLatin1Char('-') + ANames.at(i);
        // Without this check, QVariant would give "true" or "false", which ReadBoolean cannot
        // parse.
        if (value.typeId() == QMetaType::Bool)
            result << (value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        else
            result << value.toString();
    }
    for (const QString& name : ASwitches)
        result << QLatin1Char('+') + name;
    return result;
}

bool QxParamUtils::HasOpenFileParam(QString& AFileName)
{
    const QStringList arguments = Arguments();
    if (arguments.size() < 2)
        return false;
    const QString& first = arguments.at(1);
    // Argument 1 counts as a file name only when it is neither an option nor a switch.
    if (first.startsWith(QLatin1Char('-')) || first.startsWith(QLatin1Char('+')))
        return false;
    AFileName = first;
    return true;
}

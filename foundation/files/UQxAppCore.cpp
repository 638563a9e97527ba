/*
 * Answers the portable-mode questions from the command-line flag "portable".
 */
#include "UQxAppCore.h"

#include "UQxParamUtils.h"

bool QxAppCore::IsRealPortable()
{
    return QxParamUtils::IsFlagSet(QStringLiteral("portable"));
}

bool QxAppCore::IsPortable()
{
    return IsRealPortable();
}

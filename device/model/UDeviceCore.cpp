/*
 * Maps the four parameter IDs that the environment transfer writes to translated captions; every
 * other ID gives an empty string.
 */
#include "UDeviceCore.h"

#include <QCoreApplication>

QString ConfigIDCaption(uint16_t AID)
{
    switch (AID) {
    case 9:
        return QCoreApplication::translate("UDeviceCore", "Mischverhältnis");
    case 202:
        return QCoreApplication::translate("UDeviceCore", "Fluid-ID");
    case 203:
        return QCoreApplication::translate("UDeviceCore", "PFT-Größe");
    case 204:
        return QCoreApplication::translate("UDeviceCore", "PFT-Eintrag");
    default:
        return QString();
    }
}

// Notices of a device specification: texts shown to the user when the specification is
// opened, each in several languages, silenced per UID through the view settings.
#pragma once

#include "UDeviceSpec.h"

DEVICESPEC_RESSTRING(SDeviceSpecNoticeCaption, "Mitteilung")

// One notice: a child of "notices".
class TDeviceSpecNotice : public TCustomDeviceSpecItem
{
public:
    using TCustomDeviceSpecItem::TCustomDeviceSpecItem;

    QString SpecUID() const;
    // "caption" in the user-interface language, default "Mitteilung".
    QString SpecCaption() const;
    int32_t SpecCloseDelay() const;
    // The "text" child in the user-interface language: the one whose "lang" is the
    // language in use, else the last without "lang", else the one in "en", else the first
    // in another language; nullptr without any.
    TQxXMLElem* SpecText() const;

protected:
    QString ClassName() const override { return QStringLiteral("TDeviceSpecNotice"); }
};

class TDeviceSpecNoticeList : public TDeviceSpecItemList<TDeviceSpecNotice, TDeviceSpec>
{
public:
    using TDeviceSpecItemList::TDeviceSpecItemList;

    // The "notices" element of the last load, nullptr without one.
    TQxXMLElem* Data() const { return FData; }
    void Load(TQxXMLElem* AData);

private:
    TQxXMLElem* FData = nullptr;
};

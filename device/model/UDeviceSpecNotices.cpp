/*
 * Reads the notices of a device specification: each notice's UID, caption, close delay and its
 * text child for the user's language. The list also keeps the "notices" element it was loaded
 * from.
 */
#include "UDeviceSpecNotices.h"

#include "ULanguageControl.h"

QString TDeviceSpecNotice::SpecUID() const
{
    return ReadText(u"uid");
}

QString TDeviceSpecNotice::SpecCaption() const
{
    return ReadLangText(QStringLiteral("caption"), SDeviceSpecNoticeCaption());
}

int32_t TDeviceSpecNotice::SpecCloseDelay() const
{
    return ReadInteger(u"close-delay", 0);
}

TQxXMLElem* TDeviceSpecNotice::SpecText() const
{
    TQxXMLElem* text = nullptr;
    if (Data())
        LanguageControl::GetXMLText(Data()->Items(), text);
    return text;
}

void TDeviceSpecNoticeList::Load(TQxXMLElem* AData)
{
    FData = AData;
    LoadItems(AData, {},
              [this](TQxXMLElem* AChild) { return std::make_unique<TDeviceSpecNotice>(Owner(), AChild); });
}

// Types shared by the device model, the device pages and the specification scripts: the
// list of setting IDs to transfer, the captions of the parameters the environment
// transfer writes, and the kinds of setting groups.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>

// Setting IDs to be read from a device: filled by the device pages, read by the layer,
// visible to specification scripts.
using TConfigIDList = QList<int>;

// Display name of a device parameter written by the environment transfer; the empty
// text for any other ID.
QString ConfigIDCaption(uint16_t AID);

// Kind of a setting group in a device specification.
enum TDeviceSpecGroupType
{
    gtDefault,
    gtHidden,
    gtInternal
};

// A set of group kinds.
class TDeviceSpecGroupTypes
{
public:
    constexpr TDeviceSpecGroupTypes() = default;
    constexpr TDeviceSpecGroupTypes(std::initializer_list<TDeviceSpecGroupType> ATypes)
    {
        for (TDeviceSpecGroupType type : ATypes)
            FBits |= Bit(type);
    }

    constexpr bool Contains(TDeviceSpecGroupType AType) const { return (FBits & Bit(AType)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(TDeviceSpecGroupType AType) { FBits |= Bit(AType); }
    constexpr void Exclude(TDeviceSpecGroupType AType) { FBits &= uint8_t(~Bit(AType)); }

    friend constexpr bool operator==(TDeviceSpecGroupTypes A, TDeviceSpecGroupTypes B)
    {
        return A.FBits == B.FBits;
    }

private:
    static constexpr uint8_t Bit(TDeviceSpecGroupType AType) { return uint8_t(1u << unsigned(AType)); }
    uint8_t FBits = 0;
};

// One live record of a device: its raw bytes as last read, decoded field by field as the
// live data structure of the device specification describes them, and the display text
// of a live element.
//
// Layout: the fields follow each other without gaps, in list order, from bit 0 of byte 0;
// bit n of the record is bit (n mod 8) of byte (n div 8), and a field's lowest bit is its
// least significant bit (little-endian across bytes). A field is up to 64 bits wide and
// may start at any bit.
//
// A field the record does not hold completely (the device sent a shorter record than the
// structure describes), or one wider than 64 bits, has no value: GetValue gives NaN and
// the texts are empty. Nothing is ever read beyond the received bytes.
#pragma once

#include "UDeviceSpec.h"
#include "UQxExceptions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class TDeviceSpecLiveDataList;
class TDeviceSpecLiveElement;

QX_DECLARE_EXCEPTION(ELiveDataRecordError, EQxException)

class TLiveDataRecord
{
public:
    // The structure is not owned (the specification owns it) and must outlive the record;
    // its layout is taken once here.
    explicit TLiveDataRecord(const TDeviceSpecLiveDataList& ADataStructure);

    const TDeviceSpecLiveDataList& Structure() const { return *FStructure; }
    const QByteArray& Data() const { return FData; }

    // The record becomes a copy of AData.
    void Update(const QByteArray& AData);
    // Update with the source's data; the structure stays.
    void Assign(const TLiveDataRecord& ASource);
    // The record holds data (it is not empty).
    bool DataAvailable() const { return !FData.isEmpty(); }

    // The number of fields of the structure.
    int FieldCount() const { return int(FFields.size()); }
    // The record holds every bit of field AIndex and the field is at most 64 bits wide.
    // An index out of range raises like GetValue.
    bool ValueAvailable(int AIndex) const;
    // The decoded value of field AIndex: the raw integer (sign-extended from the field's
    // width when signed) divided by 10^prec, plus the offset; NaN when the value is not
    // available. An index out of range raises "Es existieren keine Daten für diese
    // Position.".
    double GetValue(int AIndex) const;
    // GetValue of the first field with that name (case ignored); an unknown name raises
    // the range error.
    double ValueByName(const QString& AName) const;
    // The value with the field's decimals in the user's number format, digit for digit
    // from the field's integer where the offset has an exact form; empty when not
    // available.
    QString ValueAsString(int AIndex) const;
    // The display text of a number, time or list element; empty when its value is not
    // available. Other element types raise "Dieser Typ wird nicht unterstützt.".
    QString ElementToStr(const TDeviceSpecLiveElement& AElement) const;

private:
    struct TField
    {
        int64_t BitOffset = 0;
        int64_t Width = 0;
        bool Signed = false;
        int Prec = 0;
        double Offset = 0;
        // The offset as an exact fraction, where it has one.
        bool OffsetExact = false;
        TExactFactor ExactOffset;
    };

    const TField& Field(int AIndex) const;
    // The integer of an available field: its bits, sign-extended when signed.
    TExactValue FieldInteger(const TField& AField) const;
    // The value of field AIndex with ADecimals places, exactly (DeviceSpecMath::
    // TryScaledText); false where the offset has no exact form.
    bool TryExactValueText(int AIndex, int ADecimals, QString& AText) const;
    [[noreturn]] void RaiseError(const QString& AMsg) const;

    const TDeviceSpecLiveDataList* FStructure;
    std::vector<TField> FFields;
    QByteArray FData;
};

/*
 * Decodes a device's live record, as raw bytes, by the specification's live data structure. The
 * constructor lays out every field once, as a bit offset and a width; Update and Assign only
 * replace the bytes, so the layout holds for every later read. Each query by index first passes
 * Field, which checks the index. Then ValueAvailable checks that the bytes hold the whole field.
 * FieldInteger pulls out its bits, GetValue scales them to a double, and TryExactValueText formats
 * them digit for digit where the offset allows.
 */
#include "ULiveDataRecord.h"

#include "UCore.h"
#include "UDeviceSpecLive.h"
#include "UQxFormat.h"
#include "UQxSystem.h"
#include "UQxTimeUtils.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

QString SNoDataForIndex()
{
    return QCoreApplication::translate("ULiveDataRecord", "Es existieren keine Daten für diese Position.");
}

QString STypeNotSupported()
{
    return QCoreApplication::translate("ULiveDataRecord", "Dieser Typ wird nicht unterstützt.");
}

QString SUnknownValue()
{
    return QCoreApplication::translate("ULiveDataRecord", "Unbekannt (%f)");
}

} // namespace

TLiveDataRecord::TLiveDataRecord(const TDeviceSpecLiveDataList& ADataStructure) : FStructure(&ADataStructure)
{
    // The widths are summed in 64 bits: no "size" of a file can make an offset wrap.
    int64_t offset = 0;
    FFields.reserve(size_t(ADataStructure.Count()));
    for (const auto& data : ADataStructure) {
        TField field;
        // Offsets are running sums in list order. Sizes 3 (ldBit), 2 and 4 (bytes) give widths 3,
        // 16 and 32 at bit offsets 0, 3 and 19. A negative size gives width 0, which takes no bits
        // and moves no later offset.
        field.BitOffset = offset;
        const int64_t size = data->SpecSize();
        field.Width = std::max<int64_t>(0, data->SpecType() == ldBit ? size : size * 8);
        field.Signed = data->SpecSigned();
        field.Prec = data->SpecPrec();
        field.Offset = data->SpecOffset();
        // Without an exact offset, TryExactValueText gives false and the texts fall back to the
        // double from GetValue.
        field.OffsetExact = data->TrySpecExactOffset(field.ExactOffset);
        FFields.push_back(field);
        offset += field.Width;
    }
}

void TLiveDataRecord::RaiseError(const QString& AMsg) const
{
    throw ELiveDataRecordError(AMsg, QStringLiteral("TLiveDataRecord"));
}

void TLiveDataRecord::Update(const QByteArray& AData)
{
    FData = AData;
}

void TLiveDataRecord::Assign(const TLiveDataRecord& ASource)
{
    Update(ASource.FData);
}

const TLiveDataRecord::TField& TLiveDataRecord::Field(int AIndex) const
{
    // Every indexed query passes here, so a bad index raises instead of reading past FFields.
    if (AIndex < 0 || AIndex >= FieldCount())
        RaiseError(SNoDataForIndex());
    return FFields[size_t(AIndex)];
}

bool TLiveDataRecord::ValueAvailable(int AIndex) const
{
    const TField& field = Field(AIndex);
    // A field wider than 64 bits is refused before the length test: FieldInteger masks into 64
    // bits.
    if (field.Width > 64)
        return false;
    // A 16-bit field at bit offset 24 needs 40 bits: a 5-byte record holds it, a 4-byte one does
    // not.
    return field.BitOffset + field.Width <= int64_t(FData.size()) * 8;
}

TExactValue TLiveDataRecord::FieldInteger(const TField& AField) const
{
    // A zero-width field stays raw 0 and reads no byte. Each shown caller checks ValueAvailable
    // before this reads bytes.
    const int width = int(AField.Width);
    uint64_t raw = 0;
    if (width > 0) {
        // At most 9 bytes: a 64-bit field that starts at bit 7 of its first byte.
        const int64_t first = AField.BitOffset / 8;
        const int shift = int(AField.BitOffset % 8);
        // A width of 12 at bit offset 5 gives shift 5 and count (5 + 12 + 7) / 8 = 3 bytes, bits 5
        // to 16.
        const int count = (shift + width + 7) / 8;
        const auto* bytes = reinterpret_cast<const uint8_t*>(FData.constData()) + first;
        // 128 bits, since 9 bytes do not fit a 64-bit accumulator.
        unsigned __int128 bits = 0;
        for (int i = 0; i < count; ++i)
            bits |= static_cast<unsigned __int128>(bytes[i]) << (8 * i);
        raw = uint64_t(bits >> shift) & QxSystem::BitWidthMask64(width);
    }
    if (AField.Signed) {
        auto signedValue = int64_t(raw);
        // Sign-extends from the field's width: raw 255 in an 8-bit signed field becomes -1.
        TCore::AdjustSignedValueBit(signedValue, width);
        return signedValue;
    }
    return raw;
}

double TLiveDataRecord::GetValue(int AIndex) const
{
    const TField& field = Field(AIndex);
    if (!ValueAvailable(AIndex))
        return std::numeric_limits<double>::quiet_NaN();
    long double value = (long double)FieldInteger(field);
    // Raw 1234 with Prec 2 and Offset 0.5 gives 12.34 + 0.5 = 12.84. The sum is formed in long
    // double and narrowed only at the end.
    value /= DeviceSpecMath::Power10(field.Prec);
    return double(value + field.Offset);
}

bool TLiveDataRecord::TryExactValueText(int AIndex, int ADecimals, QString& AText) const
{
    const TField& field = Field(AIndex);
    return field.OffsetExact &&
           DeviceSpecMath::TryScaledText(FieldInteger(field), TExactFactor(), field.Prec, field.ExactOffset,
                                         ADecimals, QLocale().decimalPoint(), AText);
}

double TLiveDataRecord::ValueByName(const QString& AName) const
{
    return GetValue(FStructure->IndexByName(AName));
}

QString TLiveDataRecord::ValueAsString(int AIndex) const
{
    if (!ValueAvailable(AIndex))
        return QString();
    QString text;
    // The exact text uses the field's own decimals; otherwise the item's FormatValue formats the
    // double.
    if (TryExactValueText(AIndex, Field(AIndex).Prec, text))
        return text;
    return FStructure->Items(AIndex)->FormatValue(GetValue(AIndex));
}

QString TLiveDataRecord::ElementToStr(const TDeviceSpecLiveElement& AElement) const
{
    const int index = AElement.SpecDataIndex();
    switch (AElement.SpecType()) {
    case etNumber:
        if (!ValueAvailable(index))
            return QString();
        return ValueAsString(index) + QLatin1Char(' ') + AElement.SpecUnit();
    case etTime:
        if (!ValueAvailable(index))
            return QString();
        // The value is rounded to whole seconds before it becomes a running-time text.
        return QxTimeUtils::SecondsToRuntimeString(DeviceSpecMath::Round(GetValue(index)));
    case etList: {
        if (!ValueAvailable(index))
            return QString();
        const double value = GetValue(index);
        if (const TDeviceSpecLiveElementOption* option =
                AElement.Options().Find(value, FStructure->Items(index)->SpecPrec()))
            return option->SpecLabel();
        // The value digit for digit, with the two places of "%f".
        QString text;
        if (TryExactValueText(index, 2, text)) {
            QString unknown = SUnknownValue();
            // The translated pattern carries a %f place; turned into %s, it takes the exact text
            // as formatted.
            unknown.replace(QStringLiteral("%f"), QStringLiteral("%s"));
            return Format(unknown, text);
        }
        // Without an exact form, the double fills the %f.
        return Format(SUnknownValue(), value);
    }
    default:
        // RaiseError never returns, so no value follows.
        RaiseError(STypeNotSupported());
    }
}

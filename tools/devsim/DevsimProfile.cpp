/*
 * Parses a device profile from JSON into TDevsimProfile. It turns numbers, version texts and file
 * contents into the little-endian byte values the simulated device answers with. Helpers report a
 * bad value by throwing std::runtime_error through Fail. LoadFromJson catches it and returns its
 * message in AError. Because LoadFromJson fills a local profile and assigns it only at the end, a
 * failed load leaves the current profile unchanged. Relative file names resolve against the
 * profile's folder, or against the build's program root when they start with "${root}/".
 */
#include "DevsimProfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <stdexcept>

namespace {

// Keeps the low ASize bytes, lowest first. Wider values are cut off, and negatives come out in
// two's complement. For example, 0x1234 with size 2 gives 34 12, and -1 with size 1 gives FF.
QByteArray LittleEndian(int64_t AValue, int ASize)
{
    QByteArray bytes;
    for (int i = 0; i < ASize; ++i)
        bytes.append(char((uint64_t(AValue) >> (8 * i)) & 0xFF));
    return bytes;
}

[[noreturn]] void Fail(const QString& AMessage)
{
    throw std::runtime_error(AMessage.toStdString());
}

// Each dot-separated part must be a non-negative integer, and there may be at most four parts;
// missing parts become 0. For example, "1.2" gives 1,2,0,0. An empty text fails, because its
// single empty part is not a number.
QList<int> VersionParts(const QString& AText)
{
    QList<int> parts;
    const QStringList texts = AText.split(QLatin1Char('.'));
    for (const QString& text : texts) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 0)
            Fail(QStringLiteral("invalid version \"%1\"").arg(AText));
        parts.append(value);
    }
    if (parts.size() > 4)
        Fail(QStringLiteral("invalid version \"%1\"").arg(AText));
    while (parts.size() < 4)
        parts.append(0);
    return parts;
}

// A missing key gives ADefault. A present key that is not a number, including JSON null, fails.
// Fractions are truncated toward zero.
int64_t Integer(const QJsonObject& AObject, const char* AKey, int64_t ADefault)
{
    const QJsonValue value = AObject.value(QLatin1String(AKey));
    if (value.isUndefined())
        return ADefault;
    if (!value.isDouble())
        Fail(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(AKey)));
    return int64_t(value.toDouble());
}

// A value given as "hex" text or as an integer "value" of the given size.
QByteArray Value(const QJsonObject& AObject, int ASize)
{
    // "hex" takes precedence over "value", and its length is checked only when a size is given.
    if (AObject.contains(QLatin1String("hex"))) {
        const QByteArray bytes =
            QByteArray::fromHex(AObject.value(QLatin1String("hex")).toString().toLatin1());
        if (ASize >= 0 && bytes.size() != ASize)
            Fail(QStringLiteral("hex value of the wrong size"));
        return bytes;
    }
    // Read-only objects pass -1, so they must give "hex"; an integer without a size cannot be laid
    // out.
    if (ASize < 0)
        Fail(QStringLiteral("value without size"));
    return LittleEndian(Integer(AObject, "value", 0), ASize);
}

// A file named by the profile: "${root}/..." lies in the program root of the build this
// library belongs to (where the build puts what the simulated device carries), any other
// relative name in the profile's folder.
QString ProfileFile(const QString& AName, const QString& ABaseDir)
{
    const QString root = QStringLiteral("${root}/");
    if (AName.startsWith(root))
        return QDir(QStringLiteral(DEVSIM_PROGRAM_ROOT)).filePath(AName.mid(root.size()));
    return QDir(ABaseDir).filePath(AName);
}

QByteArray ReadFile(const QString& AName, const QString& ABaseDir)
{
    QFile file(ProfileFile(AName, ABaseDir));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1").arg(file.fileName()));
    return file.readAll();
}

// A meta text's JSON with every object of the one member "$file" replaced by the JSON
// read from that file.
QJsonValue ExpandMeta(const QJsonValue& AValue, const QString& ABaseDir)
{
    if (AValue.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : AValue.toArray())
            array.append(ExpandMeta(item, ABaseDir));
        return array;
    }
    if (!AValue.isObject())
        return AValue;
    const QJsonObject object = AValue.toObject();
    // Only an object whose sole member is "$file" is replaced. An object with "$file" plus other
    // members is walked like any other. The included JSON is inserted as read, without expanding
    // "$file" objects inside it, and its name resolves against the profile's folder.
    if (object.size() == 1 && object.contains(QLatin1String("$file"))) {
        const QString name = object.value(QLatin1String("$file")).toString();
        QJsonParseError error;
        const QJsonDocument included = QJsonDocument::fromJson(ReadFile(name, ABaseDir), &error);
        if (included.isNull())
            Fail(QStringLiteral("%1 is not JSON: %2").arg(name, error.errorString()));
        return included.isObject() ? QJsonValue(included.object()) : QJsonValue(included.array());
    }
    QJsonObject expanded;
    for (auto it = object.begin(); it != object.end(); ++it)
        expanded.insert(it.key(), ExpandMeta(it.value(), ABaseDir));
    return expanded;
}

QByteArray StreamData(const QJsonObject& AObject, const QString& ABaseDir)
{
    // "file" takes precedence over "hex", then "text". A stream with none of these is empty.
    if (AObject.contains(QLatin1String("file")))
        return ReadFile(AObject.value(QLatin1String("file")).toString(), ABaseDir);
    if (AObject.contains(QLatin1String("hex")))
        return QByteArray::fromHex(AObject.value(QLatin1String("hex")).toString().toLatin1());
    return AObject.value(QLatin1String("text")).toString().toUtf8();
}

} // namespace

uint16_t DevsimNibbleVersion(const QString& AText)
{
    const QList<int> parts = VersionParts(AText);
    uint16_t value = 0;
    for (int part : parts)
        value = uint16_t(value << 4 | (part & 0x0F));
    return value;
}

// For example, "3.1.21" gives 0x03011500; each part keeps its low eight bits.
uint32_t DevsimByteVersion(const QString& AText)
{
    const QList<int> parts = VersionParts(AText);
    uint32_t value = 0;
    for (int part : parts)
        value = value << 8 | uint32_t(part & 0xFF);
    return value;
}

bool TDevsimProfile::LoadFromFile(const QString& AFileName, QString& AError)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        AError = QStringLiteral("cannot read %1").arg(AFileName);
        return false;
    }
    // The absolute folder of the profile file becomes the base for its relative file names,
    // independent of the current directory.
    return LoadFromJson(file.readAll(), QFileInfo(AFileName).absolutePath(), AError);
}

bool TDevsimProfile::LoadFromJson(const QByteArray& AJson, const QString& ABaseDir, QString& AError)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(AJson, &parseError);
    if (!document.isObject()) {
        AError = parseError.errorString();
        return false;
    }
    const QJsonObject root = document.object();
    TDevsimProfile profile;
    try {
        const QJsonObject converter = root.value(QLatin1String("converter")).toObject();
        // toString with a default keeps the built-in description or serial when the key is missing
        // or not a string.
        profile.Description = converter.value(QLatin1String("description")).toString(profile.Description);
        profile.Serial = converter.value(QLatin1String("serial")).toString(profile.Serial);
        if (converter.contains(QLatin1String("libraryVersion")))
            profile.LibraryVersion =
                uint32_t(converter.value(QLatin1String("libraryVersion")).toString().toUInt(nullptr, 16));
        profile.Baudrate = uint32_t(Integer(root, "baudrate", profile.Baudrate));
        // A missing or non-boolean value counts as false.
        profile.StrictSession = root.value(QLatin1String("strictSession")).toBool(false);
        for (const QJsonValue& value : root.value(QLatin1String("commands")).toArray()) {
            // Words apart by any white space, as the control function reads them.
            const std::string command = value.toString().simplified().toStdString();
            // The first word ends at the first space, which simplified has made the only
            // separator. An empty command, "reset" or "profile" fails the whole load.
            const std::string word = command.substr(0, command.find(' '));
            if (command.empty() || word == "reset" || word == "profile")
                Fail(QStringLiteral("command not allowed in a profile: \"%1\"").arg(value.toString()));
            profile.Commands.push_back(command);
        }

        const QJsonObject identity = root.value(QLatin1String("identity")).toObject();
        auto& ro = profile.ReadOnly;
        // The product ID defaults to 1 and the version texts to "0", so every identity object has
        // a value even in an empty profile.
        ro[doProduct] = LittleEndian(Integer(identity, "product", 1), 2);
        ro[doHardware] = LittleEndian(
            DevsimNibbleVersion(identity.value(QLatin1String("hardware")).toString(QStringLiteral("0"))), 2);
        ro[doFirmware] = LittleEndian(
            DevsimNibbleVersion(identity.value(QLatin1String("firmware")).toString(QStringLiteral("0"))), 2);
        ro[doEnvironment] = LittleEndian(Integer(identity, "environment", 0), 1);
        const QString dateText =
            identity.value(QLatin1String("productionDate")).toString(QStringLiteral("2000-01-01T00:00:00"));
        const QDateTime date = QDateTime::fromString(dateText, Qt::ISODate);
        if (!date.isValid())
            Fail(QStringLiteral("invalid production date"));
        // Seconds of the local wall clock, counted as if it were UTC.
        const QDateTime asUtc(date.date(), date.time(), Qt::UTC);
        ro[doProductionDate] = LittleEndian(asUtc.toSecsSinceEpoch(), 8);
        const QJsonObject spec = identity.value(QLatin1String("embeddedSpec")).toObject();
        // The spec object is 8 bytes: the byte version of "format" followed by that of "revision",
        // each 4 bytes.
        ro[doEmbeddedSpec] =
            LittleEndian(DevsimByteVersion(spec.value(QLatin1String("format")).toString(QStringLiteral("0"))),
                         4) +
            LittleEndian(
                DevsimByteVersion(spec.value(QLatin1String("revision")).toString(QStringLiteral("0"))), 4);
        const QJsonArray objects = root.value(QLatin1String("objects")).toArray();
        for (const QJsonValue& value : objects) {
            const QJsonObject object = value.toObject();
            // These entries are assigned after the identity ones, so an "objects" entry with the
            // same ID replaces them. A missing "id" gives 0, and larger IDs are truncated to 16
            // bits.
            ro[uint16_t(Integer(object, "id", 0))] = Value(object, -1);
        }

        const QJsonArray settings = root.value(QLatin1String("settings")).toArray();
        for (const QJsonValue& value : settings) {
            const QJsonObject setting = value.toObject();
            // The size defaults to 2 and must lie in 1..1024. A "hex" value must match this size,
            // and an integer value is laid out in it.
            const int size = int(Integer(setting, "size", 2));
            if (size < 1 || size > 1024)
                Fail(QStringLiteral("invalid setting size"));
            profile.Settings[uint16_t(Integer(setting, "id", 0))] = Value(setting, size);
        }

        const QJsonObject live = root.value(QLatin1String("live")).toObject();
        profile.LiveSize = int(Integer(live, "size", 0));
        const QJsonArray fields = live.value(QLatin1String("fields")).toArray();
        for (const QJsonValue& value : fields) {
            const QJsonObject object = value.toObject();
            TDevsimLiveField field;
            field.Offset = int(Integer(object, "offset", 0));
            field.Size = int(Integer(object, "size", 2));
            field.Start = Integer(object, "start", 0);
            field.Step = Integer(object, "step", 1);
            field.Min = Integer(object, "min", 0);
            field.Max = Integer(object, "max", 0xFFFF);
            // Up to 8 bytes fit an int64_t value, and the field must lie inside the live record.
            // For example, with LiveSize 4, offset 3 and size 2 ends at 5 and fails.
            if (field.Size < 1 || field.Size > 8 || field.Offset < 0 ||
                field.Offset + field.Size > profile.LiveSize || field.Max < field.Min)
                Fail(QStringLiteral("invalid live field"));
            profile.LiveFields.push_back(field);
        }

        const QJsonObject tools = root.value(QLatin1String("tools")).toObject();
        profile.NozzleCalculator = uint32_t(Integer(tools, "nozzleCalculator", 0));
        profile.FillLevelResistance = uint16_t(Integer(tools, "fillLevelResistance", 0));
        const QJsonArray events = tools.value(QLatin1String("events")).toArray();
        for (const QJsonValue& value : events) {
            const QJsonObject event = value.toObject();
            // Each record is the event's position in the list (2 bytes), then time (4 bytes),
            // type, p1 and p2 (1 byte each), then 9 zero bytes: 18 bytes in all.
            QByteArray record = LittleEndian(int64_t(profile.Events.size()), 2);
            record += LittleEndian(Integer(event, "time", 0), 4);
            record += LittleEndian(Integer(event, "type", 0), 1);
            record += LittleEndian(Integer(event, "p1", 0), 1);
            record += LittleEndian(Integer(event, "p2", 0), 1);
            record += QByteArray(9, '\0');
            profile.Events.push_back(record);
        }

        const QJsonObject downloads = root.value(QLatin1String("downloads")).toObject();
        // The block size keeps its default of 64 when absent and must lie in 1..4096.
        profile.BlockSize = int(Integer(downloads, "blockSize", profile.BlockSize));
        if (profile.BlockSize < 1 || profile.BlockSize > 4096)
            Fail(QStringLiteral("invalid block size"));
        const QJsonArray streams = downloads.value(QLatin1String("streams")).toArray();
        for (const QJsonValue& value : streams) {
            const QJsonObject stream = value.toObject();
            const auto id = uint16_t(Integer(stream, "stream", 0));
            profile.Streams[id] = StreamData(stream, ABaseDir);
            if (stream.contains(QLatin1String("meta"))) {
                const QJsonValue meta = stream.value(QLatin1String("meta"));
                // Meta lives under the stream ID with bit 15 set, so the meta of stream 5 is
                // stream 0x8005. A string is stored as UTF-8 as given; an object is expanded and
                // stored as compact JSON.
                profile.Streams[uint16_t(id | 0x8000)] =
                    meta.isString()
                        ? meta.toString().toUtf8()
                        : QJsonDocument(ExpandMeta(meta, ABaseDir).toObject()).toJson(QJsonDocument::Compact);
            }
        }
    } catch (const std::exception& e) {
        // Catches any std::exception, not only those from Fail.
        AError = QString::fromStdString(e.what());
        return false;
    }
    *this = profile;
    return true;
}

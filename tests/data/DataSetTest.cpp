// The sample data set's files: well-formed by outside checkers and our readers, a demo
// specification that uses every element and attribute of the format, and files that
// agree with each other (IDs, fluids, help pages, pictures, configuration, firmware).
#include "DataSetTestSupport.h"
#include "UQxJSON.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <set>

namespace {

// Settings of the demo specification by ID, the fill-level list at 80 standing for the
// IDs 80 to 95 (the rule for product 3001).
std::map<int, const TQxXMLElem*> DemoSettingsByID(const TQxXMLElem& ARoot)
{
    // Maps every ID to the setting element that serves it. A setting without an id attribute is
    // filed under 0, and a later setting with the same ID replaces an earlier one.
    std::map<int, const TQxXMLElem*> result;
    for (const TQxXMLElem* setting : Elements(Child(&ARoot, "settings"))) {
        const int id = IntAttr(setting, "id", 0);
        // For id 80 the loop runs from 80 to 95, so 16 keys point to the same element; for any
        // other id it runs once.
        for (int i = id; i <= (id == 80 ? 95 : id); ++i)
            result[i] = setting;
    }
    return result;
}

// Splits a comma list into trimmed, lower-case words. For example "Fluid, flowrate-wizard" gives
// {"fluid", "flowrate-wizard"}.
QSet<QString> Words(const QString& AList)
{
    QSet<QString> words;
    for (const QString& word : AList.split(QLatin1Char(','), Qt::SkipEmptyParts))
        words.insert(word.trimmed().toLower());
    return words;
}

// What the demo specification uses, by role of an element: element names, attribute names
// (without language code) and attribute values.
struct TUse
{
    // Lower-case element names seen in this role, such as "bool" and "int" for the role "setting".
    QSet<QString> Names;
    // Lower-case attribute names, with everything from the first colon on dropped.
    QSet<QString> Attributes;
    // Raw values for each attribute name, case kept; split them with Words before comparing.
    QMap<QString, QSet<QString>> Values;
};

void Collect(const TQxXMLElem* AElem, const QString& ARole, QMap<QString, TUse>& AUses)
{
    // operator[] creates an empty entry for a role met for the first time.
    TUse& use = AUses[ARole];
    use.Names.insert(AElem->Name().toLower());
    for (const TQxXMLProp& prop : AElem->Properties()) {
        // Keeps the text before the first colon, so "label:de" and "label" both count as "label".
        const QString name = prop.Name().section(QLatin1Char(':'), 0, 0).toLower();
        use.Attributes.insert(name);
        use.Values[name].insert(prop.Value());
    }
    // Children of a list element take the item role whatever their own name: the children of
    // "settings" all become "setting", even when named bool, int or float.
    static const QMap<QString, QString> kListItems = {
        {"setting-groups", "group"},       {"settings", "setting"},    {"data-structure", "data"},
        {"element-groups", "group"},       {"elements", "element"},    {"information-groups", "group"},
        {"informations", "information"},   {"action-groups", "group"}, {"actions", "action"},
        {"quick-actions", "quick-action"}, {"notices", "notice"}};
    // Children of a section take their own name as role. Traced from the root "device-spec": its
    // child "settings" gets role "settings", each item under it gets "setting", and an option of a
    // setting gets "setting/option".
    static const QSet<QString> kSections = {"device-spec", "live", "tools"};
    for (const TQxXMLElem* child : Elements(AElem)) {
        QString role;
        if (kListItems.contains(ARole))
            role = kListItems[ARole];
        else if (kSections.contains(ARole))
            role = child->Name().toLower();
        else
            role = ARole + QLatin1Char('/') + child->Name().toLower();
        // Depth first, so every element of the tree is counted under exactly one role.
        Collect(child, role, AUses);
    }
}

} // namespace

TEST(DataSet, FilesAreWellFormed)
{
    const QStringList files = DataFiles();
    // Guards against a wrong data directory, which would leave the list empty and let the loop
    // pass without checking anything.
    ASSERT_GT(files.size(), 40);
    for (const QString& relative : files) {
        const QString file = SourceFile(relative);
        const QString suffix = QFileInfo(file).suffix().toLower();
        const std::string name = relative.toStdString();
        QString errors;
        if (suffix == "xml" || suffix == "dsx" || suffix == "dcx") {
            // Attribute names such as "label:de" are names of the format, not namespaces.
            ASSERT_NE(RunTool("xmllint", {"--noout", "--nonet", file}, errors), -1) << "xmllint is needed";
            EXPECT_EQ(RunTool("xmllint", {"--noout", "--nonet", file}, errors), 0)
                << name << errors.toStdString();
            // Diagnostics read "<file>:<line>: <kind> error : ..."; only namespace errors may stay.
            static const QRegularExpression diagnostic(QStringLiteral(R"(:\d+: ([a-z ]*) error : )"));
            for (const QString& line : errors.split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch match = diagnostic.match(line);
                EXPECT_TRUE(!match.hasMatch() || match.captured(1) == QLatin1String("namespace"))
                    << name << ": " << line.toStdString();
            }
            // The project's own reader must also accept the file, apart from the outside checker.
            TQxSimpleXML xml;
            EXPECT_NO_THROW(xml.LoadFromFile(file)) << name;
        } else if (suffix == "json" || suffix == "fpj") {
            // json.load raises on malformed input, so Python exits nonzero.
            const QString script =
                QStringLiteral("import json, sys; json.load(open(sys.argv[1], encoding='utf-8'))");
            EXPECT_EQ(RunTool("python3", {"-c", script, file}, errors), 0) << name << errors.toStdString();
            TQxJSONFile json;
            EXPECT_NO_THROW(json.LoadFromFile(file)) << name;
        } else if (suffix == "htm") {
            // HTML help pages get the HTML parser of xmllint, which tolerates what strict XML
            // would reject.
            EXPECT_EQ(RunTool("xmllint", {"--html", "--noout", "--nonet", file}, errors), 0)
                << name << errors.toStdString();
        } else if (suffix == "rtf") {
            // Rich text in 7-bit characters (other letters as \'xx) with balanced groups.
            const QByteArray rtf = ReadBytes(file);
            // Requires the RTF header with the ANSI character set.
            EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi")) << name;
            // depth follows the braces; lowest is the smallest depth reached after a closing
            // brace. It starts at 1, so a file without any '}' fails the check below, and a
            // surplus '}' pushes it under 0.
            int depth = 0, lowest = 1;
            for (qsizetype i = 0; i < rtf.size(); ++i) {
                // Every byte must be 7-bit; other letters must be written as escapes.
                EXPECT_LT(uint8_t(rtf[i]), 0x80) << name << " at " << i;
                // A backslash skips the next byte, so "\{", "\}" and "\\" do not count as braces.
                // For \'xx only the quote is skipped; the hex digits are ordinary text.
                if (rtf[i] == '\\')
                    ++i;
                else if (rtf[i] == '{')
                    ++depth;
                else if (rtf[i] == '}')
                    lowest = std::min(lowest, --depth);
            }
            EXPECT_EQ(depth, 0) << name;
            EXPECT_EQ(lowest, 0) << name << ": the outer group closes only at the end";
        } else if (suffix == "png") {
            // QImage is null when the file cannot be decoded.
            EXPECT_FALSE(QImage(file).isNull()) << name;
        } else {
            // Any other suffix fails, so a new kind of file needs its own branch here.
            ADD_FAILURE() << name << ": a file of a kind the data set does not have";
        }
    }
}

// demo3001.dsx uses every element and attribute that the specification format knows.
TEST(DataSet, DemoSpecificationUsesEveryElement)
{
    TQxSimpleXML xml;
    xml.LoadFromFile(SourceFile("bin/devices/demo3001.dsx"));
    QMap<QString, TUse> uses;
    // The root takes the role "device-spec", which is also a key of the attribute table below.
    Collect(&xml.Root(), QStringLiteral("device-spec"), uses);

    // Required attribute names per role, with keys spelled as Collect builds them.
    const QMap<QString, QString> attributes = {
        {"device-spec", "version revision product-id min-hardware max-hardware min-software max-software"},
        {"group", "name type label flags"},
        {"settings", "env-type"},
        {"setting", "id size signed offset factor prec read-only label description group flags"},
        {"setting/option", "value label flags"},
        {"setting/custom", "label unit min max"},
        {"live", "graph-style"},
        {"data", "name size signed offset prec flags"},
        {"element", "data label group unit min max color ranges style flags"},
        {"element/option", "value values label style flags"},
        {"tools", "flags"},
        {"information",
         "id label group resettable reset-value reset-size prefix unit signed offset factor prec "
         "min max notation empty-text style flags"},
        {"information/option", "value values label style flags"},
        {"action", "command id value size signed reset-device group label description"},
        {"quick-action", "type duration label"},
        {"notice", "uid caption close-delay flags"},
        {"notice/text", "lang format"},
        {"script", "type"},
    };
    // uses[key] inserts an empty entry for a role that never occurred, so each of its attributes
    // is reported as missing.
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        for (const QString& attribute : it.value().split(QLatin1Char(' ')))
            EXPECT_TRUE(uses[it.key()].Attributes.contains(attribute))
                << it.key().toStdString() << " without \"" << attribute.toStdString() << "\"";

    // Element names that must occur within a role; for example, the items under settings must
    // include a bool, an int and a float.
    const QMap<QString, QString> names = {
        {"setting", "bool int float"},
        {"data", "bit byte"},
        {"element", "bool status number time list gauge graph"},
        {"information", "bool status number time list gauge graph"},
    };
    for (auto it = names.begin(); it != names.end(); ++it)
        for (const QString& name : it.value().split(QLatin1Char(' ')))
            EXPECT_TRUE(uses[it.key()].Names.contains(name))
                << it.key().toStdString() << " " << name.toStdString();

    // Unites the words of all values of one attribute in one role, so "fluid,x-filllevel-list"
    // contributes two words.
    auto values = [&](const char* ARole, const char* AAttribute) {
        QSet<QString> result;
        for (const QString& value : uses[ARole].Values[AAttribute])
            result.unite(Words(value));
        return result;
    };
    // QSet::contains with a set is true only when all of the listed words are present.
    EXPECT_TRUE(values("group", "type").contains({"hidden", "internal"}));
    EXPECT_TRUE(values("setting", "flags").contains({"fluid", "flowrate-wizard", "x-filllevel-list"}));
    EXPECT_TRUE(values("tools", "flags").contains({"flowrate-calculator", "x-event-log"}));
    EXPECT_TRUE(values("information", "notation").contains({"hex", "bin", "set-bits", "cleared-bits"}));
    EXPECT_TRUE(values("notice/text", "format").contains({"rtf", "html", "plain"}));
    EXPECT_TRUE(values("notice/text", "lang").contains({"de", "en"}));
    // At least five distinct command words among all actions.
    EXPECT_GE(values("action", "command").size(), 5);
    // Uses the first character of each trimmed factor value; both a '*' form and a '/' form must
    // appear.
    QSet<QChar> factorPrefixes;
    for (const QString& factor : uses["setting"].Values["factor"])
        factorPrefixes.insert(factor.trimmed().front());
    EXPECT_TRUE(factorPrefixes.contains({QLatin1Char('*'), QLatin1Char('/')}));

    // A yes/no setting left empty (it gets the options Ja and Nein), a free value between
    // options, a notice without text language, a group and an element option with default.
    const TQxXMLElem* settings = Child(&xml.Root(), "settings");
    // emptyBool needs a "bool" setting with no child nodes at all. customBetween needs a "custom"
    // child that is neither the first nor the last child.
    bool emptyBool = false, customBetween = false;
    for (const TQxXMLElem* setting : Elements(settings)) {
        emptyBool = emptyBool || (setting->Name() == QLatin1String("bool") && setting->ItemCount() == 0);
        const QList<TQxXMLElem*> children = Elements(setting);
        // The bound i + 1 < size excludes the last child, and i > 0 excludes the first.
        for (qsizetype i = 0; i + 1 < children.size(); ++i)
            customBetween = customBetween || (children[i]->Name() == QLatin1String("custom") && i > 0);
    }
    EXPECT_TRUE(emptyBool);
    EXPECT_TRUE(customBetween);

    // The script: the three hooks and the list operations scripts are offered.
    const TQxXMLElem* script = Child(&xml.Root(), "script");
    // Without a script element the CDATA search below has nothing to read, so the test stops.
    ASSERT_TRUE(script);
    QString source;
    // The last CDATA node of the script element is taken as the source.
    for (const TQxXMLElem* node : script->Items())
        if (node->Kind() == xnCData)
            source = node->Value();
    // Plain substring checks, so each must appear with exactly this spelling and spacing.
    for (const char* part : {"procedure initialize;", "procedure finalize;", "procedure before_read_device(",
                             "TConfigIDList.Create", "Added.Add(", "AIDs.Add(", "AIDs.Delete(", "AIDs.Count",
                             "AIDs.IndexOf(", "AIDs.Strings[", "IntToStr(", "while ", "for ", "if "})
        EXPECT_TRUE(source.contains(QLatin1String(part))) << part;
}

TEST(DataSet, FilesAgreeWithEachOther)
{
    TQxSimpleXML spec, environment, products, config;
    spec.LoadFromFile(SourceFile("bin/devices/demo3001.dsx"));
    environment.LoadFromFile(SourceFile("bin/environment.xml"));
    products.LoadFromFile(SourceFile("bin/products.xml"));
    config.LoadFromFile(SourceFile("documents/configs/demo3001.dcx"));
    // Includes the expanded fill-level keys 81 to 95, which matters for the help and configuration
    // checks.
    const std::map<int, const TQxXMLElem*> settings = DemoSettingsByID(spec.Root());

    // Fluids: the options of the fluid setting are the fluids of the demo device's
    // environment entry; every table holds the pressures 0.0, 0.1, ... without gaps.
    std::set<int> fluids;
    // The environment nests hardware, then device, then fluid, then pressure rows.
    for (const TQxXMLElem* hardware : Elements(&environment.Root()))
        for (const TQxXMLElem* device : Elements(hardware)) {
            for (const TQxXMLElem* fluid : Elements(device)) {
                std::set<int> pressures;
                int count = 0;
                for (const TQxXMLElem* item : Elements(fluid)) {
                    // Pressures are scaled to tenths and rounded: "0.3" becomes 3.
                    pressures.insert(int(std::lround(Attr(item, "pressure").toDouble() * 10)));
                    ++count;
                }
                // Duplicate pressures collapse in the set, so its size falls below the row count.
                EXPECT_EQ(int(pressures.size()), count) << "a pressure twice";
                // With n distinct rows the highest must be n - 1, which forces 0 to n - 1 without
                // gaps. Example: 0.0 to 0.4 gives {0..4} with count 5. An empty table gives -1 ==
                // -1.
                EXPECT_EQ(pressures.empty() ? -1 : *pressures.rbegin(), count - 1) << "a gap in a table";
                // Only fluids of hardware 1 for product 3001 are collected for the comparison.
                if (IntAttr(hardware, "id", 0) == 1 && Attr(device, "product-id") == QLatin1String("3001"))
                    fluids.insert(IntAttr(fluid, "id", 0));
            }
        }
    std::set<int> fluidOptions;
    // Setting 80 is visited 16 times, but the set drops the repeated options. An option without a
    // value counts as -1.
    for (const auto& [id, setting] : settings)
        if (Words(Attr(setting, "flags")).contains("fluid"))
            for (const TQxXMLElem* option : Elements(setting))
                fluidOptions.insert(IntAttr(option, "value", -1));
    EXPECT_EQ(fluidOptions, fluids);
    EXPECT_EQ(settings.count(202), 1u) << "the fluid setting is 202";

    // Help: a page per setting and an index, in German and English.
    for (const char* lang : {"de", "en"}) {
        const QString base = QStringLiteral("help/%1/").arg(QLatin1String(lang));
        EXPECT_TRUE(QFile::exists(SourceFile(base + "application/index.htm"))) << lang;
        EXPECT_TRUE(QFile::exists(SourceFile(base + "devices/3001/index.rtf"))) << lang;
        for (const auto& [id, setting] : settings) {
            // Expanded keys differ from their element's own id, which skips 81 to 95.
            if (id != IntAttr(setting, "id", 0))
                continue; // the slots 81 to 95 of the fill-level list have no page of their own
            EXPECT_TRUE(QFile::exists(SourceFile(base + QStringLiteral("devices/3001/id_%1.rtf").arg(id))))
                << lang << " " << id;
        }
    }

    // Catalogue: every specification's product is listed; pictures exist.
    std::set<int> productIDs;
    // A product without an id is recorded as 0.
    for (const TQxXMLElem* product : Elements(&products.Root())) {
        productIDs.insert(IntAttr(product, "id", 0));
        if (const TQxXMLElem* image = Child(product, "image")) {
            // Paths written with backslashes are turned into forward slashes before loading from
            // the source tree.
            const QString src = Attr(image, "src").replace(QLatin1Char('\\'), QLatin1Char('/'));
            EXPECT_FALSE(QImage(SourceFile("bin/" + src)).isNull()) << src.toStdString();
        }
    }
    // The pattern "*.dsx*" also matches names with text after ".dsx".
    for (const QString& name : QDir(SourceFile("bin/devices")).entryList({"*.dsx*"}, QDir::Files)) {
        TQxSimpleXML other;
        other.LoadFromFile(SourceFile("bin/devices/" + name));
        // Each specification's product-id (0 when missing) must be in the catalogue.
        EXPECT_TRUE(productIDs.count(IntAttr(&other.Root(), "product-id", 0))) << name.toStdString();
    }
    // Each entry of the "brandings" object must name a logo, relative to bin, that decodes as an
    // image.
    const QJsonObject branding = QJsonDocument::fromJson(ReadBytes(SourceFile("bin/branding.json"))).object();
    for (const QJsonValue& value : branding.value(QStringLiteral("brandings")).toObject())
        EXPECT_FALSE(
            QImage(SourceFile("bin/" + value.toObject().value(QStringLiteral("logo")).toString())).isNull());

    // The configuration fits the demo device: its identity lies in the specification's
    // ranges, every value is a setting's and fits its size.
    const TQxXMLElem& root = spec.Root();
    const TQxXMLElem& dcx = config.Root();
    // Product IDs are compared as text.
    EXPECT_EQ(Attr(&dcx, "product-id"), Attr(&root, "product-id"));
    // Version pads to four numbers, and std::array compares them lexicographically: "2.0.3"
    // becomes {2,0,3,0}. Missing or non-numeric parts count as 0.
    EXPECT_TRUE(Version(Attr(&root, "min-hardware")) <= Version(Attr(&dcx, "hardware")) &&
                Version(Attr(&dcx, "hardware")) <= Version(Attr(&root, "max-hardware")));
    EXPECT_TRUE(Version(Attr(&root, "min-software")) <= Version(Attr(&dcx, "software")) &&
                Version(Attr(&dcx, "software")) <= Version(Attr(&root, "max-software")));
    std::set<int> stored;
    for (const TQxXMLElem* value : Elements(Child(&dcx, "settings"))) {
        const int id = IntAttr(value, "id", 0);
        stored.insert(id);
        const auto setting = settings.find(id);
        // An ID the specification does not know stops the test, since the size lookup below would
        // otherwise dereference end().
        ASSERT_NE(setting, settings.end()) << "setting " << id;
        // size is in bytes, default 1. Example: size 2 signed gives bits 16 and the range -32768
        // to 32767; unsigned gives 0 to 65535.
        const int bits = 8 * IntAttr(setting->second, "size", 1);
        const bool isSigned = Attr(setting->second, "signed") == QLatin1String("true");
        // Text that is not a number reads as 0.
        const long long raw = value->Value().toLongLong();
        const long long low = isSigned ? -(1LL << (bits - 1)) : 0;
        const long long high = isSigned ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
        EXPECT_TRUE(low <= raw && raw <= high) << "setting " << id << " = " << raw;
    }
    // Every stored ID is a key of settings, so equal sizes mean each key, including the slots 81
    // to 95, is stored.
    EXPECT_EQ(stored.size(), settings.size());

    // The firmware package is for the demo device and newer than its firmware 2.0.3, and
    // the device keeps fitting its specification after the update.
    const QJsonObject package =
        QJsonDocument::fromJson(ReadBytes(SourceFile("documents/firmware/dx3001_2.1.0.fpj"))).object();
    EXPECT_EQ(package.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(package.value(QStringLiteral("product")).toString(), QStringLiteral("ot"));
    const QJsonArray images = package.value(QStringLiteral("files")).toArray();
    // Exactly one image; the checks below read only images[0].
    ASSERT_EQ(images.size(), 1);
    const QJsonObject meta = images[0].toObject().value(QStringLiteral("meta")).toObject();
    EXPECT_EQ(meta.value(QStringLiteral("ot")).toObject().value(QStringLiteral("product")).toInt(), 3001);
    const QJsonArray range =
        meta.value(QStringLiteral("ot")).toObject().value(QStringLiteral("hardware")).toArray();
    // The hardware array is read as [low, high] and must include 1.0.
    EXPECT_TRUE(Version(range[0].toString()) <= Version("1.0") &&
                Version("1.0") <= Version(range[1].toString()));
    const auto version =
        Version(meta.value(QStringLiteral("common")).toObject().value(QStringLiteral("version")).toString());
    // The package must be strictly newer than 2.0.3 and still within the specification's maximum
    // software.
    EXPECT_GT(version, Version("2.0.3"));
    EXPECT_LE(version, Version(Attr(&root, "max-software")));
    // Each block decodes to 68 bytes: 66 bytes of content followed by a 16-bit sum, low byte
    // first.
    for (const QJsonValue& block : images[0].toObject().value(QStringLiteral("data")).toArray()) {
        const QByteArray bytes = QByteArray::fromHex(block.toString().toLatin1());
        ASSERT_EQ(bytes.size(), 68);
        unsigned sum = 0;
        // The sum is at most 66 * 255 = 16830. Example: bytes 66 and 67 of 0x34 and 0x12 must
        // match a sum of 0x1234.
        for (int i = 0; i < 66; ++i)
            sum += uint8_t(bytes[i]);
        EXPECT_EQ(sum & 0xFFFF, unsigned(uint8_t(bytes[66]) | uint8_t(bytes[67]) << 8));
    }

    // The flow-rate table: integer power and flow rate in every row.
    TQxSimpleXML flowrate;
    flowrate.LoadFromFile(SourceFile("bin/flowrate.xml"));
    // An empty table would pass the loop below unchecked.
    ASSERT_FALSE(Elements(&flowrate.Root()).isEmpty());
    for (const TQxXMLElem* row : Elements(&flowrate.Root())) {
        bool power = false, flow = false;
        // toInt only sets the flag; the parsed value itself is not kept.
        Child(row, "power")->Value().toInt(&power);
        Child(row, "flowrate")->Value().toInt(&flow);
        EXPECT_TRUE(power && flow);
    }
}

// The demo specification's script is Pascal that Free Pascal compiles as it stands: wrapped
// into a program with a stand-in for the ID list, its hooks change a list of IDs as
// intended (the fill-level slots added, the service value read only with diagnosis).
TEST(DataSet, DemoScriptRunsUnderFreePascal)
{
    QString errors;
    // fpc -iV prints the compiler version; a failure or a tool that does not start skips the test.
    if (RunTool("fpc", {"-iV"}, errors) != 0)
        GTEST_SKIP() << "fpc is not installed";
    TQxSimpleXML xml;
    xml.LoadFromFile(SourceFile("bin/devices/demo3001.dsx"));
    QString source;
    for (const TQxXMLElem* node : Child(&xml.Root(), "script")->Items())
        if (node->Kind() == xnCData)
            source = node->Value();
    // The script is inserted at %1, after a TConfigIDList whose Add only counts. The script has to
    // supply AddedCount and ReadCount. The main block calls initialize, then before_read_device on
    // two lists, then finalize.
    const QString program = QStringLiteral(R"(program demo;
{$mode objfpc}{$H+}
uses Classes, SysUtils;
type
  TConfigIDList = class
    FCount: Integer;
    function Add(AValue: Integer): Integer;
  end;
function TConfigIDList.Add(AValue: Integer): Integer;
begin
  Result := FCount;
  Inc(FCount);
end;
%1
var
  L: TStringList;
begin
  initialize;
  L := TStringList.Create;
  L.CommaText := '1,80,15,83';
  before_read_device(L);
  WriteLn(L.CommaText, ' ', AddedCount, ' ', ReadCount);
  L.CommaText := '15,17';
  before_read_device(L);
  WriteLn(L.CommaText, ' ', AddedCount, ' ', ReadCount);
  finalize;
  L.Free;
end.
)")
                                .arg(source);
    // The directory and the compiled program are removed when dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("demo.pas"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(program.toUtf8());
    file.close();
    // -FE puts the executable and unit files into the temporary directory; -v0 silences messages.
    ASSERT_EQ(RunTool("fpc", {"-v0", "-FE" + dir.path(), file.fileName()}, errors), 0)
        << errors.toStdString();
    QProcess run;
    // fpc names the executable after demo.pas.
    run.start(dir.filePath("demo"), {});
    ASSERT_TRUE(run.waitForFinished(30000));
    // In the first list 15 is dropped and the slots 81 to 95 not yet present are appended: 14 of
    // them, since 83 already exists, then ReadCount 1. The second list stays unchanged, and
    // ReadCount reaches 2.
    EXPECT_EQ(QString::fromLatin1(run.readAllStandardOutput()),
              QStringLiteral("1,80,83,81,82,84,85,86,87,88,89,90,91,92,93,94,95 14 1\n15,17 14 2\n"));
}

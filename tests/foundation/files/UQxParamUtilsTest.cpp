/*
 * Tests how QxParamUtils reads the command line, how QxAppCore reads it, and how Generate writes
 * one. Each test installs its own argument list through TCommandLine, which sets it on
 * construction and clears it on destruction. The cases assert the scanning rule: "+name" is a
 * switch, "-name" takes the next token as its value, names match in any case, and a leading file
 * name claims all later tokens. The last test sets no list and reads the process's real arguments.
 */
#include "UQxParamUtils.h"
#include "TestSupport.h"
#include "UQxAppCore.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Sets the command line for one test: the program followed by ATokens.
class TCommandLine
{
public:
    explicit TCommandLine(const QStringList& ATokens)
    {
        // The program path fills the first place, so ATokens are scanned as the arguments after
        // the program, as in a real command line.
        QxParamUtils::SetArguments(QStringList{"/opt/ostrana/bin/ostrana"} + ATokens);
    }
    // Clearing the list keeps one test's tokens from reaching the next one.
    ~TCommandLine() { QxParamUtils::SetArguments({}); }
};

} // namespace

TEST(QxParamUtils, SwitchesAndOptionsFollowTheScanningRule)
{
    struct Case
    {
        QStringList tokens;
        bool portable;
        bool elevationExists;
        int64_t elevation;
    };
    // Trace of {"-a", "+portable"}: "-a" consumes "+portable" as its value, so no switch is seen.
    // With "abc", the option exists but is not an integer, so the default 0 comes back. "$1F"
    // reads as hexadecimal, giving 31.
    const Case cases[] = {
        {{"+portable"}, true, false, 0},
        {{"+PORTABLE"}, true, false, 0},
        {{"-portable", "x"}, false, false, 0},
        {{"-elevation-client"}, false, false, 0}, // no value after the last token
        {{"+portable", "-elevation-client", "12"}, true, true, 12},
        {{"-Elevation-Client", "4660", "+portable"}, true, true, 4660},
        {{"-a", "+portable"}, false, false, 0}, // the switch is the option's value
        {{"-elevation-client", "abc"}, false, true, 0},
        {{"-elevation-client", "-7"}, false, true, -7},
        {{"-elevation-client", "$1F"}, false, true, 31},
        {{"file.dcx", "-elevation-client", "5"}, false, false, 0}, // the file name owns "-elevation-client"
        {{"+portabl"}, false, false, 0},
        {{}, false, false, 0},
    };
    for (const Case& c : cases) {
        TCommandLine line(c.tokens);
        // The joined tokens label each failure with its case.
        const std::string text = c.tokens.join(' ').toStdString();
        EXPECT_EQ(QxParamUtils::IsFlagSet("portable"), c.portable) << text;
        // The portable checks of QxAppCore must agree with the switch in every case.
        EXPECT_EQ(QxAppCore::IsPortable(), c.portable) << text;
        EXPECT_EQ(QxAppCore::IsRealPortable(), c.portable) << text;
        EXPECT_EQ(QxParamUtils::Exists("elevation-client"), c.elevationExists) << text;
        EXPECT_EQ(QxParamUtils::ReadInteger("elevation-client", 0), c.elevation) << text;
    }
    // No case sets a debug switch, so debug stays off throughout.
    EXPECT_FALSE(QxAppCore::IsDebug());
}

TEST(QxParamUtils, ReadingValues)
{
    TCommandLine line(
        {"-x", "0", "-y", "7", "-z", "yes", "-name", "Gerät 1", "+internal", "-big", "9223372036854775807"});
    EXPECT_FALSE(QxParamUtils::ReadBoolean("x", true));
    EXPECT_TRUE(QxParamUtils::ReadBoolean("y", false));
    // "yes" is not an integer, so each default comes back unchanged, whether it is true or false.
    EXPECT_TRUE(QxParamUtils::ReadBoolean("z", true)); // no integer: the default
    EXPECT_FALSE(QxParamUtils::ReadBoolean("z", false));
    EXPECT_FALSE(QxParamUtils::ReadBoolean("missing"));
    EXPECT_EQ(QxParamUtils::ReadString("NAME"), QString::fromUtf8("Gerät 1"));
    EXPECT_EQ(QxParamUtils::ReadString("missing", "d"), "d");
    // The names are tried in order: "missing" is absent, so "y" gives "7".
    EXPECT_EQ(QxParamUtils::ReadString(QStringList{"missing", "y", "x"}, "d"), "7");
    // "z" is found first, and its non-integer value gives the default 3 without falling back to
    // "y".
    EXPECT_EQ(QxParamUtils::ReadInteger(QStringList{"missing", "z", "y"}, 3), 3); // the first found decides
    EXPECT_EQ(QxParamUtils::ReadInteger("big"), INT64_MAX);
    EXPECT_TRUE(QxParamUtils::IsFlagSet("Internal"));
    EXPECT_TRUE(QxParamUtils::ReadBoolean(QStringList{"missing", "y"}));
}

// Integers as the platform's conversion reads them: blanks may lead, nothing may pad
// the number otherwise.
TEST(QxParamUtils, PaddedIntegersAreRefused)
{
    TCommandLine line({"-a", "12 ", "-b", " 12", "-c", "- 12", "-d", "\t12", "-e", "12\n", "-f", "0x 1F",
                       "-g", "$1F", "-h", "-0x1f", "-i", "1 2"});
    // Only leading blanks are accepted: " 12" gives 12. "-0x1f" gives -31, while a trailing blank,
    // a tab or an inner space gives -1.
    const std::pair<const char*, int64_t> cases[] = {{"a", -1}, {"b", 12}, {"c", -1},  {"d", -1}, {"e", -1},
                                                     {"f", -1}, {"g", 31}, {"h", -31}, {"i", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(QxParamUtils::ReadInteger(c.first, -1), c.second) << c.first;
}

TEST(QxParamUtils, OpenFileParameter)
{
    QString name = "unchanged";
    {
        // A leading file name makes "-x" part of its tail, so Exists("x") is false.
        TCommandLine line({"C:/data/x.dcx", "-x", "5"});
        EXPECT_TRUE(QxParamUtils::HasOpenFileParam(name));
        EXPECT_EQ(name, "C:/data/x.dcx");
        EXPECT_FALSE(QxParamUtils::Exists("x"));
    }
    name = "unchanged";
    for (const QStringList& tokens :
         {QStringList{"+portable", "x.dcx"}, QStringList{"-a", "b"}, QStringList{}}) {
        TCommandLine line(tokens);
        // The name is left untouched whenever no file parameter is found.
        EXPECT_FALSE(QxParamUtils::HasOpenFileParam(name));
        EXPECT_EQ(name, "unchanged");
    }
}

TEST(QxParamUtils, Generate)
{
    EXPECT_EQ(QxParamUtils::Generate({"elevation-client"}, {4660}),
              (QStringList{"-elevation-client", "4660"}));
    // "c" has no value and is dropped. true is written as "1", and the quotes are kept as they
    // are.
    EXPECT_EQ(QxParamUtils::Generate({"a", "b", "c"}, {true, QString("x \"y\"")}),
              (QStringList{"-a", "1", "-b", "x \"y\""}));
    // The surplus value 2 is dropped, and the switches follow the options as "+name".
    EXPECT_EQ(QxParamUtils::Generate({"f"}, {false, 2}, {"portable", "internal"}),
              (QStringList{"-f", "0", "+portable", "+internal"}));
    EXPECT_EQ(QxParamUtils::Generate({}, {}), QStringList());
    EXPECT_EQ(QxParamUtils::Generate({"r"}, {1.5}), (QStringList{"-r", "1.5"}));

    // What is generated reads back.
    TCommandLine line(QxParamUtils::Generate({"elevation-client", "s"}, {12, "a b"}, {"portable"}));
    EXPECT_EQ(QxParamUtils::ReadInteger("elevation-client"), 12);
    EXPECT_EQ(QxParamUtils::ReadString("s"), "a b");
    EXPECT_TRUE(QxAppCore::IsPortable());
}

// The system's arguments, not Qt's list: Qt removes names such as "-platform" it uses.
TEST(QxParamUtils, ReadsTheSystemsArguments)
{
    // No TCommandLine is active here.
    const QStringList arguments = QxParamUtils::Arguments();
    ASSERT_FALSE(arguments.isEmpty());
    EXPECT_EQ(QFileInfo(arguments.first()).fileName(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

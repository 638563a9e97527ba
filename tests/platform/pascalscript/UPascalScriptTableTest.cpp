// The table of scripts under data/table: each NN_name.pas holds declarations with a
// procedure Main that prints through Print; NN_name.out holds what it prints. The
// interpreter must print exactly that, and so must Free Pascal when it is installed.
#include "PascalTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One table entry. Name is the .pas file name without its extension, Source is that file's text,
// and Expected is the text of the .out file with the same base name.
struct TTableScript
{
    QString Name;
    QString Source;
    QString Expected;
};

// Returns the whole file decoded as UTF-8, or an empty string when the file cannot be opened, so a
// missing .out file shows up later as an empty Expected.
QString ReadText(const QString& APath)
{
    QFile F(APath);
    if (!F.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(F.readAll());
}

// Lists every *.pas file in the table directory, sorted by name, and pairs each with the .out file
// of the same base name; a file NN_name.pas gives Name "NN_name" and reads NN_name.out.
std::vector<TTableScript> TableScripts()
{
    std::vector<TTableScript> Scripts;
    const QDir Dir(QStringLiteral(OSTRANA_TEST_DATA_DIR "/table"));
    for (const QString& File : Dir.entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name)) {
        TTableScript S;
        // chopped(4) drops the four characters of ".pas".
        S.Name = File.chopped(4);
        S.Source = ReadText(Dir.filePath(File));
        S.Expected = ReadText(Dir.filePath(S.Name + QStringLiteral(".out")));
        Scripts.push_back(S);
    }
    return Scripts;
}

} // namespace

TEST(PascalScriptTable, EveryScriptPrintsItsExpectedOutput)
{
    const auto Scripts = TableScripts();
    // Fails at once if the directory is missing or nearly empty; otherwise the loop below would
    // pass while checking nothing.
    ASSERT_GE(Scripts.size(), 10u);
    for (const TTableScript& S : Scripts) {
        SCOPED_TRACE(S.Name.toStdString());
        // An empty Expected means the .out file is missing or empty; being an ASSERT, it stops the
        // whole test rather than just this script.
        ASSERT_FALSE(S.Expected.isEmpty());
        QString Output;
        try {
            Output = RunMainScript(S.Source);
        } catch (const EPascalScriptError& E) {
            ADD_FAILURE() << E.Message().toStdString();
            continue;
        }
        // Compared as std::string so that gtest prints both texts when they differ.
        EXPECT_EQ(Output.toStdString(), S.Expected.toStdString());
    }
}

// Every script becomes a unit of one Free Pascal program (compiled in one go); the program
// runs the units' Main procedures in turn between marker lines.
TEST(PascalScriptTable, FreePascalPrintsTheSameOutput)
{
    // Without fpc on the PATH the whole test is skipped, so the table is compared with Free Pascal
    // only where it is installed.
    const QString Fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (Fpc.isEmpty())
        GTEST_SKIP() << "fpc is not installed";
    const auto Scripts = TableScripts();
    // Holds the generated units, the program and the compiled binary; it is deleted when Dir goes
    // out of scope.
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    QString Units;
    QString Main;
    for (const TTableScript& S : Scripts) {
        // A script name such as NN_name starts with digits, which a Pascal identifier may not, so
        // the unit is named s_NN_name.
        const QString Unit = QStringLiteral("s_") + S.Name;
        QFile F(Dir.filePath(Unit + QStringLiteral(".pas")));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        // The header exports only Main and defines Print as WriteLn; the script's declarations and
        // its Main then form the implementation section, so the script must not carry a unit
        // header of its own.
        F.write(QStringLiteral("unit %1; {$mode delphi}{$H+}\ninterface\nprocedure Main;\nimplementation\n"
                               "uses SysUtils, Classes, Math;\n"
                               "procedure Print(const S: string); begin WriteLn(S); end;\n")
                    .arg(Unit)
                    .toUtf8());
        F.write(S.Source.toUtf8());
        F.write("\nend.\n");
        F.close();
        // Builds the comma-separated uses list, e.g. "s_01_a, s_02_b".
        Units += (Units.isEmpty() ? QString() : QStringLiteral(", ")) + Unit;
        // Before each Main the program prints a "@@@ name" marker line; an exception is printed as
        // one "!!! class: message" line instead of ending the program, so the later units still
        // run.
        Main += QStringLiteral("WriteLn('@@@ %1'); try %2.Main; except on E: Exception do WriteLn('!!! ', "
                               "E.ClassName, ': ', E.Message); end;\n")
                    .arg(S.Name, Unit);
    }
    QFile P(Dir.filePath(QStringLiteral("alltests.pas")));
    ASSERT_TRUE(P.open(QIODevice::WriteOnly));
    P.write(QStringLiteral("program alltests; {$mode delphi}\nuses SysUtils, %1;\nbegin\n%2end.\n")
                .arg(Units, Main)
                .toUtf8());
    P.close();

    QProcess Compiler;
    Compiler.setWorkingDirectory(Dir.path());
    // Compiling the program also compiles every unit it uses. -v0 keeps messages out of the
    // output, which is only shown when the exit code is not zero.
    Compiler.start(Fpc, {QStringLiteral("-Mdelphi"), QStringLiteral("-v0"), QStringLiteral("alltests.pas")});
    // Allows up to five minutes for compiling all the units in one go.
    ASSERT_TRUE(Compiler.waitForFinished(300000));
    ASSERT_EQ(Compiler.exitCode(), 0) << Compiler.readAll().toStdString();

    QProcess Run;
    // Runs the binary that fpc leaves next to alltests.pas in the temporary directory.
    Run.start(Dir.filePath(QStringLiteral("alltests")), {});
    ASSERT_TRUE(Run.waitForFinished(60000));
    const QString Output = QString::fromUtf8(Run.readAllStandardOutput());
    // Splitting on the marker gives one section per script, in program order. SkipEmptyParts drops
    // the empty piece in front of the first marker.
    const QStringList Sections = Output.split(QStringLiteral("@@@ "), Qt::SkipEmptyParts);
    ASSERT_EQ(Sections.size(), static_cast<qsizetype>(Scripts.size()));
    for (size_t I = 0; I < Scripts.size(); ++I) {
        SCOPED_TRACE(Scripts[I].Name.toStdString());
        const QString Section = Sections[static_cast<qsizetype>(I)];
        // The first line of a section is the script name taken from the marker, and the rest is
        // what Main printed; for "01_a\nhello\n" the name is "01_a" and the output is "hello\n".
        const qsizetype Eol = Section.indexOf(u'\n');
        EXPECT_EQ(Section.left(Eol), Scripts[I].Name);
        EXPECT_EQ(Section.mid(Eol + 1).toStdString(), Scripts[I].Expected.toStdString());
    }
}

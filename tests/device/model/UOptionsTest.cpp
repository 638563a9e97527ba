/*
 * Checks TOptionFile, which keeps settings under dotted, case-insensitive keys and stores them as
 * nested elements of an XML file. The file has an options root element with version 1.0. Tests
 * cover defaults for missing entries, the Modified mark and when a save happens, text round trips,
 * files that fail to load, and failed saves. They also cover OpenForProgram, which sets aside a
 * damaged file and warns through the prompter. Errors are compared as chains of exception
 * messages, outermost first.
 */
#include "UOptions.h"
#include "ModelTestSupport.h"
#include "TestPrompter.h"
#include "UQxXML.h"

#include <QDir>

namespace {

// Collects the messages of the exception and each inner exception until QxInnerException yields
// null.
QStringList Chain(const std::exception_ptr& AException)
{
    QStringList messages;
    for (std::exception_ptr e = AException; e; e = QxInnerException(e))
        messages << QxExceptionMessage(e);
    return messages;
}

// An empty list together with a recorded failure means AFunc did not throw.
template <class F> QStringList ChainOf(F&& AFunc)
{
    try {
        AFunc();
    } catch (...) {
        return Chain(std::current_exception());
    }
    ADD_FAILURE() << "no exception";
    return {};
}

class OptionsTest : public ::testing::Test
{
protected:
    QString FileName() const { return FRoot.Path("options.xml"); }
    void WriteOptions(const QByteArray& AText) { FRoot.WriteFile("options.xml", AText); }

    TModelTestRoot FRoot;
};

TEST_F(OptionsTest, MissingFileGivesDefaultsAndIsWrittenOnlyWhenChanged)
{
    // With autosave on, Close writes only a modified set. Reads that fall back to defaults leave
    // the file uncreated, as the check after the first Close shows.
    TOptionFile options(FileName());
    options.SetAutoSave(true);
    EXPECT_FALSE(options.StorageFileExists());
    EXPECT_TRUE(options.ReadBool("general.strict-compatibility", true));
    EXPECT_EQ(options.ReadInteger("gui.global.fontsize", 12), 12);
    EXPECT_EQ(options.ReadString("updates.autonomy", "full"), "full");
    options.Close();
    EXPECT_FALSE(QFileInfo::exists(FileName()));

    options.WriteBool("gui.maximized", false);
    EXPECT_TRUE(options.Modified());
    options.Close();
    EXPECT_TRUE(QFileInfo::exists(FileName()));
    EXPECT_FALSE(options.Modified());
}

TEST_F(OptionsTest, KeysIgnoreCaseAndNestAsElements)
{
    {
        TOptionFile options(FileName());
        options.WriteBool("gui.maximized", false);
        options.WriteInteger("gui.global.fontsize", 14);
        options.WriteString("updates.autonomy", "confirm", false);
        // Reads in different letter case find the entries written in lower case.
        EXPECT_FALSE(options.ReadBool("GUI.Maximized", true));
        EXPECT_EQ(options.ReadInteger("Gui.Global.FontSize", 12), 14);
        options.SaveToFile();
    }
    TQxSimpleXML xml;
    xml.LoadFromFile(FileName());
    // The saved file carries an options root, version 1.0 and a UTF-8 declaration.
    EXPECT_EQ(xml.Root().Name(), "options");
    EXPECT_EQ(xml.Root().Properties().Value(u"version"), "1.0");
    ASSERT_NE(xml.Declaration(), nullptr);
    EXPECT_EQ(xml.Declaration()->Properties().Value(u"encoding"), "UTF-8");
    const TQxXMLElem* gui = xml.Root().Items().ItemNamed(u"gui");
    ASSERT_NE(gui, nullptr);
    // Children keep the order of their first write: gui is item 0, updates item 1, and maximized
    // the first child of gui.
    EXPECT_EQ(gui->Items().Item(0)->Name(), "maximized");
    EXPECT_EQ(gui->Items().Item(0)->Value(), "false");
    EXPECT_EQ(gui->Items().ItemNamed(u"global")->Items().ItemNamed(u"fontsize")->Value(), "14");
    EXPECT_EQ(xml.Root().Items().Item(1)->Name(), "updates");

    TOptionFile loaded(FileName());
    EXPECT_FALSE(loaded.Modified());
    EXPECT_FALSE(loaded.ReadBool("gui.maximized", true));
    EXPECT_EQ(loaded.ReadInteger("gui.global.fontsize", 12), 14);
    EXPECT_EQ(loaded.ReadString("updates.autonomy", "full"), "confirm");
}

TEST_F(OptionsTest, OnlyAChangedValueMarksTheFileModified)
{
    TOptionFile options(FileName());
    // Writing an empty value to a missing key creates the item but leaves Modified off, because
    // the value does not change.
    options.WriteString("a.b", "", false);
    EXPECT_FALSE(options.Modified());
    ASSERT_NE(options.Find("a.b", false), nullptr);
    options.WriteString("a.b", "x", false);
    EXPECT_TRUE(options.Modified());
    options.SaveToFile();
    EXPECT_FALSE(options.Modified());
    // A key in another letter case with the same value changes nothing, but value comparison is
    // case-sensitive: x to X marks the file.
    options.WriteString("A.B", "x", false);
    EXPECT_FALSE(options.Modified());
    options.WriteString("a.b", "X", false);
    EXPECT_TRUE(options.Modified());
}

TEST_F(OptionsTest, EmptyValueAsDefault)
{
    TOptionFile options(FileName());
    options.WriteString("a.b", "yes", false);
    // The last argument true sets oisDefault. The saved file then has no b element under a, so a
    // marked item is not written.
    options.WriteString("a.b", "", true);
    EXPECT_TRUE(options.Find("a.b", false)->State().testFlag(oisDefault));
    EXPECT_EQ(options.ReadString("a.b", "reader"), "reader");
    EXPECT_TRUE(options.ReadBool("a.b", true)); // the mark is ignored, the empty text gives the default
    EXPECT_FALSE(options.ReadBool("a.b", false));
    options.SaveToFile();
    TQxSimpleXML xml;
    xml.LoadFromFile(FileName());
    const TQxXMLElem* a = xml.Root().Items().ItemNamed(u"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ItemCount(), 0);
    EXPECT_EQ(a->Value(), "");

    options.WriteString("a.b", "", false);
    // A plain write clears the mark, and the empty text is then returned instead of the reader's
    // default.
    EXPECT_FALSE(options.Find("a.b", false)->State().testFlag(oisDefault));
    EXPECT_EQ(options.ReadString("a.b", "reader"), "");
}

TEST_F(OptionsTest, KeyParts)
{
    TOptionFile options(FileName());
    EXPECT_QX_THROW_MSG(options.ReadString("", "x"), EOptionError,
                        "Ein leerer Optionsname ist nicht zulässig.");
    EXPECT_QX_THROW_MSG(options.WriteBool("", true), EOptionError,
                        "Ein leerer Optionsname ist nicht zulässig.");
    // The empty middle part of a..b becomes an element with an empty name between a and b.
    options.WriteString("a..b", "deep", false);
    TOptionItem* a = options.Find("a", false);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Items().Count(), 1);
    EXPECT_EQ(a->Items().Item(0)->Name(), "");
    EXPECT_EQ(a->Items().Item(0)->Items().Item(0)->Value(), "deep");
    // A trailing dot is dropped: gui. writes to gui itself, unlike the empty inner part above.
    options.WriteString("gui.", "top", false);
    EXPECT_EQ(options.ReadString("gui", ""), "top");
    EXPECT_EQ(options.Find("missing.key", false), nullptr);
    // The two items are a and gui. Find and the reads of missing keys added nothing.
    EXPECT_EQ(options.Items().Count(), 2); // reading never creates
    EXPECT_EQ(options.ReadInteger("gui.global.fontsize", 12), 12);
    options.WriteString("gui.global.fontsize", "x12", false);
    // x12 is no number, so the default 12 is returned.
    EXPECT_EQ(options.ReadInteger("gui.global.fontsize", 12), 12);
    options.WriteString("gui.global.fontsize", "$10", false);
    // $10 is read as hexadecimal: 1 * 16 + 0 = 16.
    EXPECT_EQ(options.ReadInteger("gui.global.fontsize", 12), 16);
}

TEST_F(OptionsTest, ValueTextSurvivesALoadSaveRoundTrip)
{
    // XML parsers normalize line ends and may trim whitespace. These values check that lone \r,
    // \r\n, leading and trailing spaces, markup characters and characters outside the BMP come
    // back exactly.
    const QStringList values = {" ",      "  ",  " lead", "trail ", "\n",     "\t", "a\r\nb", "a\rb",
                                "<&>\"'", "]]>", "ä€😀",   "x  y",   " \r\n ", "\r", "\r\r\n"};
    {
        TOptionFile options(FileName());
        for (int i = 0; i < values.size(); ++i) {
            options.WriteString(QString("leaf.v%1").arg(i), values[i], false);
            // Each value is stored once as a leaf and once as the text of an element that also has
            // a child.
            options.WriteString(QString("node%1").arg(i), values[i], false);
            options.WriteString(QString("node%1.child").arg(i), "c", false);
        }
        options.SaveToFile();
    }
    const QByteArray first = FRoot.ReadFile("options.xml");
    TOptionFile loaded(FileName());
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_EQ(loaded.ReadString(QString("leaf.v%1").arg(i), "?"), values[i]) << i;
        EXPECT_EQ(loaded.ReadString(QString("node%1").arg(i), "?"), values[i]) << i;
        EXPECT_EQ(loaded.ReadString(QString("node%1.child").arg(i), "?"), "c") << i;
    }
    loaded.SaveToFile();
    // Saving the loaded file again gives identical bytes, so loading adds or reorders nothing.
    EXPECT_EQ(FRoot.ReadFile("options.xml"), first);
}

TEST_F(OptionsTest, FilesThatDoNotLoad)
{
    const QString outer = QString("Die Datei \"%1\" konnte nicht geladen werden.").arg(FileName());
    struct TCase
    {
        const char* Text;
        const char* Inner; // nullptr: only the outer message is compared
    };
    const TCase cases[] = {
        {"not xml", nullptr},
        {"<settings version=\"1.0\"/>", "Das Dateiformat \"settings\" wird nicht unterstützt."},
        {"<options version=\"2.0\"/>", "Die Dateiversion 2.0 wird nicht unterstützt."},
        {"<options version=\"1.0.0.1\"/>", "Die Dateiversion 1.0.0.1 wird nicht unterstützt."},
        {"<options/>", "Die Dateiversion  wird nicht unterstützt."},
    };
    for (const TCase& c : cases) {
        WriteOptions(c.Text);
        // The constructor itself loads the file and throws the outer message, with the cause as
        // inner exception.
        const QStringList chain = ChainOf([&] { TOptionFile options(FileName()); });
        ASSERT_GE(chain.size(), 2) << c.Text;
        EXPECT_EQ(chain[0], outer) << c.Text;
        if (c.Inner) {
            EXPECT_EQ(chain[1], QString::fromUtf8(c.Inner)) << c.Text;
        }
    }
    // A root name in any case, version 1, and a comment are accepted, and 0 reads as false.
    WriteOptions("<OPTIONS version=\"1\"><!-- note --><gui><maximized>0</maximized></gui></OPTIONS>");
    TOptionFile options(FileName());
    EXPECT_FALSE(options.ReadBool("gui.maximized", true));
}

TEST_F(OptionsTest, FailedSavesKeepTheOldFileAndTheModifiedMark)
{
    TOptionFile options(FileName());
    options.WriteString("general.name", "first", false);
    options.SaveToFile();
    const QByteArray saved = FRoot.ReadFile("options.xml");

    // A character XML cannot hold fails the save half way.
    options.WriteString("general.name", QString("bad") + QChar(1), false);
    EXPECT_EQ(ChainOf([&] { options.SaveToFile(); }).value(0), "Die Datei konnte nicht gespeichert werden.");
    EXPECT_TRUE(options.Modified());
    EXPECT_EQ(FRoot.ReadFile("options.xml"), saved);
    // The directory holds only options.xml afterwards.
    EXPECT_EQ(QDir(FRoot.Root()).entryList(QDir::Files).size(), 1); // no temporary file left

    EXPECT_EQ(ChainOf([&] { options.SaveToFile(FRoot.Path("no/such/folder/options.xml")); }).value(0),
              "Die Datei konnte nicht gespeichert werden.");
    EXPECT_TRUE(options.Modified());

    // With an empty file name, SaveToFile fails with an inner message saying no file name is
    // known.
    TOptionFile unnamed{QString()};
    EXPECT_EQ(ChainOf([&] { unnamed.SaveToFile(); }),
              QStringList({"Die Datei konnte nicht gespeichert werden.", "Es ist kein Dateinamen bekannt."}));
}

TEST_F(OptionsTest, ProgramOptionsKeepADamagedFileBesideAndTellTheUserOnce)
{
    TTestPrompter prompter;
    // Version 7.0 is refused, which makes this a damaged file for OpenForProgram.
    WriteOptions("<options version=\"7.0\"><gui/></options>");
    std::unique_ptr<TOptionFile> options = TOptionFile::OpenForProgram(FileName());
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->AutoSave());
    EXPECT_TRUE(options->ReadBool("gui.maximized", true));
    // Instead of throwing, OpenForProgram returns an empty set with autosave on. The damaged file
    // is renamed to options.xml.bak, not deleted.
    EXPECT_EQ(options->Items().Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(FileName()));
    EXPECT_EQ(FRoot.ReadFile("options.xml.bak"), "<options version=\"7.0\"><gui/></options>");
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Type, TQxMsgDlgType::mtWarning);
    // The warning joins the outer text and the load error with \r\n.
    EXPECT_EQ(
        prompter.Prompts[0].Text,
        QString("Die Optionsdatei \"%1\" konnte nicht geladen werden und wurde als \"%2\" gesichert. Es "
                "werden die Standardeinstellungen verwendet.\r\n"
                "Die Dateiversion 7.0 wird nicht unterstützt.")
            .arg(FileName(), FileName() + ".bak"));

    options->WriteBool("gui.maximized", false);
    options->Close();
    // Close wrote a new options.xml in place of the one renamed away.
    EXPECT_FALSE(TOptionFile(FileName()).ReadBool("gui.maximized", true));

    // A second damaged file does not replace the first one kept.
    WriteOptions("garbage");
    options = TOptionFile::OpenForProgram(FileName());
    // Since .bak already exists, the second damaged file gets .bak2 and the first copy stays
    // unchanged.
    EXPECT_EQ(FRoot.ReadFile("options.xml.bak2"), "garbage");
    EXPECT_EQ(FRoot.ReadFile("options.xml.bak"), "<options version=\"7.0\"><gui/></options>");
    EXPECT_EQ(prompter.Prompts.size(), 2u);

    // A sound file is simply loaded.
    options->WriteInteger("gui.global.fontsize", 9);
    options->Close();
    // A sound file loads without a new prompt, so the count stays at 2.
    options = TOptionFile::OpenForProgram(FileName());
    EXPECT_EQ(options->ReadInteger("gui.global.fontsize", 12), 9);
    EXPECT_EQ(prompter.Prompts.size(), 2u);
}

} // namespace

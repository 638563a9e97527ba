/*
 * Checks the JSON layer end to end: the event reader, the streaming writer, variant conversions,
 * the value tree with its lookups, name index and queries, and the document that loads and saves
 * the tree. Reader tests use ReadEvents to turn each OnRead callback into a short text, so a whole
 * parse compares as one string list. Writer tests use Written to capture output in a memory
 * buffer. Two tests pass data through an external python3 interpreter, to check that the output is
 * strict JSON and that python's output reads back. Error positions in the expected messages count
 * from 1.
 */
#include "UQxJSON.h"
#include "TestSupport.h"

#include "UQxStringUtils.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

namespace {

QString JsonFixture(const char* AName)
{
    // Fixtures live in a json folder below the shared test data folder.
    return TestDataDir() + QStringLiteral("/json/") + QString::fromLatin1(AName);
}

const char* TypeLetter(TQxJSONValueType AType)
{
    // The value type is used directly as the index, so the letters must follow the enum order:
    // object, array, number, string, boolean, null.
    static const char* letters[] = {"o", "a", "n", "s", "b", "z"};
    return letters[AType];
}

// The events of a read, one text each: "<o name" begins, ">o name" ends, "n name=1.5" adds.
QStringList ReadEvents(TQxJSONReader& AReader, TQxJSONOptions AOptions = TQxJSONOptions(joStrict))
{
    // The callback fills events by reference. Read runs the whole parse before it returns, so the
    // list is complete when it is handed back.
    QStringList events;
    AReader.SetOptions(AOptions);
    // Begin and end events carry the type and name. Every other action is recorded as
    // "name=value", using the variant's text form.
    AReader.SetOnRead([&](TQxJSONReader*, TQxJSONValueAction AAction, TQxJSONValueType AType,
                          const QString& AName, const TQxVariant& AValue) {
        if (AAction == jvaBegin)
            events << QStringLiteral("<%1 %2").arg(QLatin1String(TypeLetter(AType)), AName);
        else if (AAction == jvaEnd)
            events << QStringLiteral(">%1 %2").arg(QLatin1String(TypeLetter(AType)), AName);
        else
            events
                << QStringLiteral("%1 %2=%3").arg(QLatin1String(TypeLetter(AType)), AName, AValue.ToString());
    });
    AReader.Read(true);
    return events;
}

QStringList ReadEvents(const QString& AText, TQxJSONOptions AOptions = TQxJSONOptions(joStrict))
{
    // The reader is destroyed on return, after its events have been collected.
    std::unique_ptr<TQxJSONReader> reader = TQxJSONReader::CreateByString(AText);
    return ReadEvents(*reader, AOptions);
}

QStringList L(std::initializer_list<const char*> AItems)
{
    // Converts from UTF-8 so that expectations can contain non-ASCII names.
    QStringList list;
    for (const char* item : AItems)
        list << QString::fromUtf8(item);
    return list;
}

// What the writer produces for a sequence of writes.
QByteArray Written(TQxJSONContainerType ARoot, TQxJSONOptions AOptions,
                   const std::function<void(TQxJSONWriter&)>& AWrites)
{
    // The writer sits in its own scope, so it is closed and destroyed before the buffer's bytes
    // are taken.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        TQxJSONWriter writer(ARoot, &buffer, false);
        writer.SetOptions(AOptions);
        AWrites(writer);
        writer.Close();
    }
    return buffer.data();
}

QString Python()
{
    // A fixed interpreter path. A missing interpreter is reported as a test failure that names the
    // cause.
    const QString python = QStringLiteral("/usr/bin/python3");
    EXPECT_TRUE(QFile::exists(python)) << "python3 is missing";
    return python;
}

// Runs a python3 script over the bytes; returns its exit code, AOutput gets stdout.
int RunPython(const QString& AScript, const QByteArray& AInput, QByteArray& AOutput,
              QByteArray* AError = nullptr)
{
    // The script goes in as -c and the input on stdin. Closing the write channel gives python the
    // end of input it reads to. The wait is capped at 30 s, and the exit code tells whether the
    // script finished without error.
    QProcess process;
    process.start(Python(), {QStringLiteral("-c"), AScript});
    process.write(AInput);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    AOutput = process.readAllStandardOutput();
    if (AError)
        *AError = process.readAllStandardError();
    return process.exitCode();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reader

TEST(TQxJSONReader, DeliversEventsForEveryValue)
{
    // The root object has an empty name, and array elements have empty names too. Both "a" members
    // are reported, in order. Text after the root is ignored. Numbers print through the variant,
    // so -2.5e1 shows as -25. An empty container still gives its begin and end events.
    EXPECT_EQ(ReadEvents(QStringLiteral("  {\"a\": 1, \"b\": [true, false, null, -2.5e1, \"x\"], \"c\": {}, "
                                        "\"d\": [ ], \"a\": \"dup\"} trailing garbage ][")),
              L({"<o ", "n a=1", "<a b", "b =True", "b =False", "z =", "n =-25", "s =x", ">a b", "<o c",
                 ">o c", "<a d", ">a d", "s a=dup", ">o "}));
    // Empty input and whitespace give nothing.
    EXPECT_EQ(ReadEvents(QString()), QStringList());
    // Input made only of whitespace produces no events and no error.
    EXPECT_EQ(ReadEvents(QStringLiteral(" \t\r\n ")), QStringList());

    // Strings: escapes (whitespace allowed before the letter), \u with surrogate pairs,
    // raw control characters and line breaks taken as they are.
    EXPECT_EQ(ReadEvents(QStringLiteral(
                  "[\"q\\\" s\\/ b\\\\ \\b\\f\\n\\r\\t \\u00e9 \\uD83D\\uDE00 \\ \n n \\udc00\"]")),
              QStringList({QStringLiteral("<a "),
                           QString::fromUtf8("s =q\" s/ b\\ \b\f\n\r\t é 😀 \n ") + QChar(0xDC00),
                           QStringLiteral(">a ")}));
    // Raw control characters and line breaks inside a string are kept as they are.
    EXPECT_EQ(ReadEvents(QStringLiteral("[\"a\x01\tb\nc\"]")),
              QStringList({QStringLiteral("<a "), QStringLiteral("s =a\x01\tb\nc"), QStringLiteral(">a ")}));
    // Tokens run to the next separator; whitespace around them is not part of them.
    EXPECT_EQ(ReadEvents(QStringLiteral("[1 , 2\n]")), L({"<a ", "n =1", "n =2", ">a "}));

    // Names without quotes only without joStrict: up to ":" or up to whitespace.
    EXPECT_EQ(ReadEvents(QStringLiteral("{ab_c:1, d\\u0041 :true, \"q r\":null}"), {}),
              L({"<o ", "n ab_c=1", "b dA=True", "z q r=", ">o "}));
}

TEST(TQxJSONReader, RaisesPositionedErrors)
{
    // Templates for the two positioned errors. %1 is the 1-based position, %2 the offending
    // character or token.
    const QString invalidChar =
        QStringLiteral("An Position %1 wurde das unerwartete oder ungültige Zeichen \"%2\" gefunden.");
    const QString invalidArg = QStringLiteral("Ab Position %1 wurde das ungültige Argument \"%2\" gefunden.");
    const QString eof = QStringLiteral("Unerwartetes Dateiende.");
    QString deep;
    // 513 opening brackets, one level more than the reader accepts.
    for (int i = 0; i < 513; ++i)
        deep += QLatin1Char('[');
    struct Case
    {
        QString text;
        QString message;
        int64_t position; // -1: no position (EQxJSONError only)
        TQxJSONOptions options = TQxJSONOptions(joStrict);
    };
    // Under joStrict the root must be a container, so a bare number or string fails at its first
    // character. Token errors point to the token's start and quote everything up to the next
    // separator ("1 2" at 2). Running out of input gives an error without a position. "{a" has no
    // options set, so the bare name is accepted and only the end of input fails.
    const Case cases[] = {
        {QStringLiteral("1"), invalidChar.arg(1).arg(QLatin1Char('1')), 1},
        {QStringLiteral("  1"), invalidChar.arg(3).arg(QLatin1Char('1')), 3},
        {QStringLiteral("\"s\""), invalidChar.arg(1).arg(QLatin1Char('"')), 1},
        {QStringLiteral("[1 2]"), invalidArg.arg(2).arg(QStringLiteral("1 2")), 2},
        {QStringLiteral("[1,tru]"), invalidArg.arg(4).arg(QStringLiteral("tru")), 4},
        {QStringLiteral("[True]"), invalidChar.arg(2).arg(QLatin1Char('T')), 2},
        {QStringLiteral("[nul ]"), invalidArg.arg(2).arg(QStringLiteral("nul")), 2},
        {QStringLiteral("[1.2.3]"), invalidArg.arg(2).arg(QStringLiteral("1.2.3")), 2},
        {QStringLiteral("[1e999]"), invalidArg.arg(2).arg(QStringLiteral("1e999")), 2},
        {QStringLiteral("{\"a\":1,}"), invalidChar.arg(8).arg(QLatin1Char('}')), 8},
        {QStringLiteral("[1,]"), invalidChar.arg(4).arg(QLatin1Char(']')), 4},
        {QStringLiteral("[1}"), invalidChar.arg(3).arg(QLatin1Char('}')), 3},
        {QStringLiteral("{\"a\" 1}"), invalidChar.arg(6).arg(QLatin1Char('1')), 6},
        {QStringLiteral("{a:1}"), invalidChar.arg(2).arg(QLatin1Char('a')), 2},
        {QStringLiteral("[\"\\x\"]"), invalidChar.arg(4).arg(QLatin1Char('x')), 4},
        {QStringLiteral("[\"\\uzz12\"]"), invalidArg.arg(5).arg(QStringLiteral("zz12")), 5},
        {QStringLiteral("["), eof, -1},
        {QStringLiteral("{\"a\":1"), eof, -1},
        {QStringLiteral("[\"abc"), eof, -1},
        {QStringLiteral("[\"\\u12"), eof, -1},
        {QStringLiteral("[12"), eof, -1},
        {QStringLiteral("{a"), eof, -1, {}},
        {deep, QStringLiteral("An Position 513 sind die Daten tiefer als 512 Ebenen verschachtelt."), 513},
    };
    // The parse-error handler comes first and compares the position. Cases that expect -1 must
    // reach the second handler.
    for (const Case& c : cases) {
        std::unique_ptr<TQxJSONReader> reader = TQxJSONReader::CreateByString(c.text);
        reader->SetOptions(c.options);
        try {
            reader->Read(true);
            ADD_FAILURE() << "no error for " << c.text.toStdString();
        } catch (const EQxJSONParseError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.text.toStdString();
            EXPECT_EQ(e.Position(), c.position) << c.text.toStdString();
            EXPECT_EQ(e.Origin(), QStringLiteral("TQxJSONReader"));
        } catch (const EQxJSONError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.text.toStdString();
            EXPECT_EQ(c.position, -1) << c.text.toStdString();
        }
    }
    // 512 levels are fine.
    QString limit = deep.left(512) + QString(512, QLatin1Char(']'));
    // 512 nested arrays yield one begin and one end event each, 1024 in all.
    EXPECT_EQ(ReadEvents(limit).size(), 1024);
}

TEST(TQxJSONReader, DetectsEncodingsWhereReadingStarts)
{
    // Every fixture holds this same document in another encoding, with and without a byte-order
    // mark.
    const QStringList expected = {QStringLiteral("<o "),     QString::fromUtf8("s name=Größe € 😀"),
                                  QStringLiteral("<a list"), QStringLiteral("n =1"),
                                  QStringLiteral("n =2.5"),  QStringLiteral(">a list"),
                                  QStringLiteral(">o ")};
    for (const char* file : {"doc-utf8.json", "doc-utf8-bom.json", "doc-utf16le.json", "doc-utf16le-bom.json",
                             "doc-utf16be.json", "doc-utf16be-bom.json", "doc-utf32le.json",
                             "doc-utf32le-bom.json", "doc-utf32be.json", "doc-utf32be-bom.json"}) {
        TQxJSONReader reader(JsonFixture(file));
        // A second read gives the same events, so Read starts again from the beginning of the
        // stream.
        EXPECT_EQ(ReadEvents(reader), expected) << file;
        // Read again from the start.
        EXPECT_EQ(ReadEvents(reader), expected) << file;
    }
    // Positions never count the byte-order mark.
    for (const char* file :
         {"bad-utf16le-bom.json", "bad-utf16be-bom.json", "bad-utf32le-bom.json", "bad-utf32be-bom.json"}) {
        // All four files fail at position 9 whatever their unit size, so positions count
        // characters after the mark, not bytes.
        TQxJSONReader reader(JsonFixture(file));
        EXPECT_QX_THROW_MSG(
            reader.Read(true), EQxJSONParseError,
            QStringLiteral("An Position 9 wurde das unerwartete oder ungültige Zeichen \"x\" gefunden."));
    }

    // A stream that holds something else before the JSON text: the encoding is taken,
    // and reading starts, where the stream stands.
    QFile source(JsonFixture("doc-utf16le-bom.json"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QBuffer stream;
    // Six bytes of other data come before the JSON text, and the stream is set to start right
    // after them.
    stream.setData(QByteArray("HEADER") + source.readAll());
    stream.open(QIODevice::ReadOnly);
    stream.seek(6);
    // The encoding is detected from the bytes at the current position, and the position is left
    // unchanged.
    EXPECT_EQ(TQxJSONReader::IdentifyEncoding(&stream), TEncoding::Unicode());
    EXPECT_EQ(stream.pos(), 6);
    TQxJSONReader reader(&stream, false);
    EXPECT_EQ(ReadEvents(reader), expected);

    // Opening happens in the constructor, so a missing file throws before any read.
    EXPECT_THROW(TQxJSONReader(QStringLiteral("/nonexistent/x.json")), EFOpenError);
}

TEST(TQxJSONReader, SkipContainerSuppressesEvents)
{
    const QString text = QStringLiteral("{\"a\": {\"x\": 1, \"y\": [2]}, \"b\": [3, 4, 5], \"c\": 6}");
    struct Case
    {
        QString trigger; // the event in which SkipContainer is called
        QStringList events;
    };
    // Calling SkipContainer in a container's begin event drops its contents and its end event.
    // Calling it on a value drops the remaining siblings and the enclosing end. Calling it at the
    // root's begin drops nothing.
    const Case cases[] = {
        {QStringLiteral("<o a"), L({"<o ", "<o a", "<a b", "n =3", "n =4", "n =5", ">a b", "n c=6", ">o "})},
        {QStringLiteral("n =3"),
         L({"<o ", "<o a", "n x=1", "<a y", "n =2", ">a y", ">o a", "<a b", "n =3", "n c=6", ">o "})},
        {QStringLiteral("<o "), L({"<o ", "<o a", "n x=1", "<a y", "n =2", ">a y", ">o a", "<a b", "n =3",
                                   "n =4", "n =5", ">a b", "n c=6", ">o "})},
    };
    for (const Case& c : cases) {
        QStringList events;
        std::unique_ptr<TQxJSONReader> reader = TQxJSONReader::CreateByString(text);
        reader->SetOnRead([&](TQxJSONReader* AReader, TQxJSONValueAction AAction, TQxJSONValueType AType,
                              const QString& AName, const TQxVariant& AValue) {
            QString event;
            if (AAction == jvaBegin)
                event = QStringLiteral("<%1 %2").arg(QLatin1String(TypeLetter(AType)), AName);
            else if (AAction == jvaEnd)
                event = QStringLiteral(">%1 %2").arg(QLatin1String(TypeLetter(AType)), AName);
            else
                event = QStringLiteral("%1 %2=%3")
                            .arg(QLatin1String(TypeLetter(AType)), AName, AValue.ToString());
            events << event;
            if (event == c.trigger)
                AReader->SkipContainer();
        });
        reader->Read(true);
        EXPECT_EQ(events, c.events) << c.trigger.toStdString();
    }
}

// ---------------------------------------------------------------------------------------
// Writer

TEST(TQxJSONWriter, LayoutsAndEscapes)
{
    // The name passed for an array element is not written.
    auto sample = [](TQxJSONWriter& W) {
        W.WriteNumber(QStringLiteral("a"), 1);
        W.WriteArrayBegin(QStringLiteral("b"));
        W.WriteBoolean(QStringLiteral("ignored in arrays"), true);
        W.WriteArrayEnd();
    };
    EXPECT_EQ(Written(jvtObject, joStrict, sample), QByteArray("{\"a\":1,\"b\":[true]}"));
    // Human-readable output uses CRLF line breaks, one tab per level, and a space after each
    // colon.
    EXPECT_EQ(Written(jvtObject, TQxJSONOptions(joStrict) | joHumanReadable, sample),
              QByteArray("{\r\n\t\"a\": 1,\r\n\t\"b\": [\r\n\t\ttrue\r\n\t]\r\n}"));
    // An empty root is still written: "{}" in compact form, "{" and a line break before "}" in
    // human-readable form.
    EXPECT_EQ(Written(jvtObject, joStrict, [](TQxJSONWriter&) {}), QByteArray("{}"));
    EXPECT_EQ(Written(jvtObject, joHumanReadable, [](TQxJSONWriter&) {}), QByteArray("{\r\n}"));
    // Without joStrict, names made of letters are written bare, as "e:" shows.
    EXPECT_EQ(Written(jvtArray, joHumanReadable,
                      [](TQxJSONWriter& W) {
                          W.WriteObjectBegin(QString());
                          W.WriteArrayBegin(QStringLiteral("e"));
                          W.WriteArrayEnd();
                          W.WriteNull(QStringLiteral("n"));
                      }),
              QByteArray("[\r\n\t{\r\n\t\te: [\r\n\t\t],\r\n\t\tn: null\r\n\t}\r\n]"));

    // Strings: the five named escapes, quote and backslash; other control characters and
    // lone surrogate halves as \u escapes; slash and non-ASCII text unchanged (UTF-8).
    EXPECT_EQ(
        Written(jvtArray, joStrict,
                [](TQxJSONWriter& W) {
                    W.WriteString(QString(), QString::fromUtf8("q\"b\\t\tn\nr\rf\fb\b/é😀\x01\x1f") +
                                                 QChar(0xD800) + QStringLiteral("x") + QChar(0xDC00));
                }),
        QByteArray(
            "[\"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\b/\xC3\xA9\xF0\x9F\x98\x80\\u0001\\u001F\\uD800x\\uDC00\"]"));
    // Names: quoted with joStrict; without it bare when made of letters, "-" and "_".
    auto names = [](TQxJSONWriter& W) {
        // "a1" has a digit and "ä" is not an ASCII letter, so both are quoted even without
        // joStrict.
        for (const char* name : {"ab-c_D", "a1", "a b", "ä", "q\"", ""})
            W.WriteNull(QString::fromUtf8(name));
    };
    EXPECT_EQ(
        Written(jvtObject, joStrict, names),
        QByteArray("{\"ab-c_D\":null,\"a1\":null,\"a b\":null,\"\xC3\xA4\":null,\"q\\\"\":null,\"\":null}"));
    // An empty name is quoted in every mode, so that the text reads back.
    const QByteArray loose = Written(jvtObject, {}, names);
    EXPECT_EQ(
        loose,
        QByteArray("{ab-c_D:null,\"a1\":null,\"a b\":null,\"\xC3\xA4\":null,\"q\\\"\":null,\"\":null}"));
    // Reading the output without joStrict returns every name unchanged, bare ones included.
    EXPECT_EQ(ReadEvents(QString::fromUtf8(loose), {}),
              L({"<o ", "z ab-c_D=", "z a1=", "z a b=", "z ä=", "z q\"=", "z =", ">o "}));
}

TEST(TQxJSONWriter, Numbers)
{
    struct Case
    {
        long double value;
        const char* text;
    };
    // Numbers use the shortest text that reads back exactly, with an upper-case E for very large
    // or very small values. Integer values within the 64-bit range are written in full. 2^63 is
    // just outside that range and falls back to the floating form 9.223372036854776E18.
    const Case cases[] = {
        {1, "1"},
        {0.5, "0.5"},
        {-0.1L, "-0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000"},
        {1.5e-7, "1.5E-7"},
        {1e300, "1E300"},
        {12345678901234567LL, "12345678901234567"},
        {-9223372036854775807LL - 1, "-9223372036854775808"},
        {9223372036854775808.0L, "9.223372036854776E18"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written(jvtArray, joStrict, [&](TQxJSONWriter& W) { W.WriteNumber(QString(), c.value); }),
                  QByteArray("[") + c.text + "]")
            << c.text;
    // NaN and both infinities have no JSON form and throw EInvalidOp.
    for (const long double bad : {std::nanl(""), HUGE_VALL, -HUGE_VALL})
        EXPECT_THROW(Written(jvtArray, joStrict, [&](TQxJSONWriter& W) { W.WriteNumber(QString(), bad); }),
                     EInvalidOp);
    // Write converts the variant to the kind: a text that is no number cannot be a number.
    EXPECT_EQ(Written(jvtArray, joStrict,
                      [](TQxJSONWriter& W) {
                          // The variant is converted to the requested kind: "2.50" is written as
                          // the number 2.5, 3 as the string "3", "TRUE" as true.
                          W.Write(jvaAdd, jvtNumber, QString(), QStringLiteral("2.50"));
                          W.Write(jvaAdd, jvtString, QString(), 3);
                          W.Write(jvaAdd, jvtBoolean, QString(), QStringLiteral("TRUE"));
                      }),
              QByteArray("[2.5,\"3\",true]"));
    EXPECT_THROW(
        Written(jvtArray, joStrict,
                [](TQxJSONWriter& W) { W.Write(jvaAdd, jvtNumber, QString(), QStringLiteral("x")); }),
        EVariantTypeCastError);
}

TEST(TQxJSONWriter, NestingErrors)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The root type must be an object or an array. Any other type throws from the constructor.
    EXPECT_QX_THROW_MSG(TQxJSONWriter(jvtString, &buffer, false), EQxJSONError,
                        QStringLiteral("Der angegebene Typ ist kein gültiger JSON-Container."));

    EXPECT_EQ(Written(jvtArray, joStrict,
                      [](TQxJSONWriter& W) {
                          W.WriteArrayBegin(QString());
                          W.WriteObjectBegin(QString());
                          // The argument gives the number of containers to close. Here 1 closes
                          // the object, and -1 then closes every open container, the root
                          // included.
                          W.WriteContainerEnd(1);
                          W.WriteNumber(QString(), 1);
                          W.WriteContainerEnd(-1);
                          // With the root closed there is nothing to write into, so writing a
                          // value throws. Ending a container throws EListError instead.
                          EXPECT_QX_THROW_MSG(W.WriteNull(QString()), EQxJSONError,
                                              QStringLiteral("Es existiert kein übergeordnetes Element."));
                          EXPECT_THROW(W.WriteArrayEnd(), EListError);
                          W.WriteContainerEnd(3); // nothing left to close
                      }),
              QByteArray("[[{},1]]"));
    EXPECT_EQ(Written(jvtArray, joStrict,
                      [](TQxJSONWriter& W) {
                          W.WriteObjectBegin(QString());
                          // Ending an array while an object is open throws. The next comment and
                          // the expected "[{]" show the resulting state.
                          EXPECT_QX_THROW_MSG(
                              W.WriteArrayEnd(), EQxJSONError,
                              QStringLiteral("Die Verschachtelung wurde fehlerhaft beendet."));
                          // The object counts as closed; the array is still open.
                      }),
              QByteArray("[{]"));

    // A writer destroyed without Close closes what is open.
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    {
        // The writer is destroyed without Close. The expected bytes show the open array and the
        // root closed.
        TQxJSONWriter writer(jvtObject, &stream, false);
        writer.WriteArrayBegin(QStringLiteral("a"));
    }
    EXPECT_EQ(stream.data(), QByteArray("{\"a\":[]}"));

    // So does a writer of a file, which then completes the file.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString name = temp.path() + QStringLiteral("/w.json");
    {
        // A writer given a file name writes the file itself, and on destruction leaves it
        // complete.
        TQxJSONWriter writer(jvtObject, name);
        writer.WriteNumber(QStringLiteral("n"), 1);
    }
    EXPECT_EQ(QxStringUtils::LoadString(name), QStringLiteral("{\"n\":1}"));
}

TEST(TQxJSONWriter, OutputIsStrictJsonForPython)
{
    // Every character from U+0000 to U+00FF, astral text and awkward numbers, written by
    // us and read by python's strict json module (which also refuses NaN and Infinity).
    QString all;
    // Every code unit from 0 to 0xFF, control characters included.
    for (char16_t c = 0; c < 0x100; ++c)
        all += QChar(c);
    TQxJSONFile file;
    file.New(jvtObject);
    TQxJSONValues& root = file.Root()->Values();
    root.AddString(QStringLiteral("all"), all);
    root.AddString(QString::fromUtf8("ключ \"😀\"\n"), QString::fromUtf8("😀 \u2028 €"));
    TQxJSONContainer* numbers = root.AddArray(QStringLiteral("numbers"));
    for (double v : {0.0, -1.0, 0.1, 1e-300, 1.7976931348623157e308, 123456789.125, 1e21, -2.5e-8})
        numbers->Values().AddNumber(QString(), v);
    // 2^53+1 as a 64-bit integer. It has no exact double, so the python output shows whether the
    // integer was written exactly.
    numbers->Values().Add(jvtNumber, QString(), static_cast<long long>(-9007199254740993LL));
    root.AddObject(QStringLiteral("empty"));
    root.AddBoolean(QStringLiteral("t"), true);
    root.AddNull(QStringLiteral("z"));

    // Both layouts are checked. joSaveEmptyContainers keeps the "empty" member in the output.
    for (const TQxJSONOptions options :
         {TQxJSONOptions(joStrict) | joSaveEmptyContainers,
          TQxJSONOptions(joStrict) | joSaveEmptyContainers | joHumanReadable}) {
        file.SetOptions(options);
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        file.SaveToStream(&stream);
        // The UTF-8 text must start without a byte-order mark, which python's json.loads would
        // reject.
        ASSERT_FALSE(stream.data().startsWith("\xEF\xBB\xBF"));
        // Python prints each member as name, kind and value in its own escaped form; we
        // compare with the same built from our tree.
        const QString script =
            QStringLiteral("import json,sys\n"
                           "def bad(x): raise ValueError(x)\n"
                           "d=json.loads(sys.stdin.buffer.read().decode('utf-8'),parse_constant=bad)\n"
                           "for k,v in d.items(): print(json.dumps(k), type(v).__name__, json.dumps(v))\n");
        QByteArray output, error;
        // A failing script passes its stderr into the failure message, such as the ValueError
        // raised for a NaN or Infinity constant.
        ASSERT_EQ(RunPython(script, stream.data(), output, &error), 0) << error.toStdString();
        // This is python's re-encoding of the values it parsed, so for example 1e21 appears as
        // 1e+21. What is compared is the values, not our spelling of them.
        const QByteArray expected =
            "\"all\" str " +
            QByteArray(R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e)"
                       R"(\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a)"
                       R"(\u001b\u001c\u001d\u001e\u001f !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJ)"
                       R"(KLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\u007f\u0080\u0081)"
                       R"(\u0082\u0083\u0084\u0085\u0086\u0087\u0088\u0089\u008a\u008b\u008c\u008d)"
                       R"(\u008e\u008f\u0090\u0091\u0092\u0093\u0094\u0095\u0096\u0097\u0098\u0099)"
                       R"(\u009a\u009b\u009c\u009d\u009e\u009f\u00a0\u00a1\u00a2\u00a3\u00a4\u00a5)"
                       R"(\u00a6\u00a7\u00a8\u00a9\u00aa\u00ab\u00ac\u00ad\u00ae\u00af\u00b0\u00b1)"
                       R"(\u00b2\u00b3\u00b4\u00b5\u00b6\u00b7\u00b8\u00b9\u00ba\u00bb\u00bc\u00bd)"
                       R"(\u00be\u00bf\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c6\u00c7\u00c8\u00c9)"
                       R"(\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf\u00d0\u00d1\u00d2\u00d3\u00d4\u00d5)"
                       R"(\u00d6\u00d7\u00d8\u00d9\u00da\u00db\u00dc\u00dd\u00de\u00df\u00e0\u00e1)"
                       R"(\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed)"
                       R"(\u00ee\u00ef\u00f0\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f7\u00f8\u00f9)"
                       R"(\u00fa\u00fb\u00fc\u00fd\u00fe\u00ff")") +
            "\n"
            R"("\u043a\u043b\u044e\u0447 \"\ud83d\ude00\"\n" str "\ud83d\ude00 \u2028 \u20ac")"
            "\n"
            R"("numbers" list [0, -1, 0.1, 1e-300, 1.7976931348623157e+308, 123456789.125, 1e+21, -2.5e-08, -9007199254740993])"
            "\n"
            "\"empty\" dict {}\n\"t\" bool true\n\"z\" NoneType null\n";
        EXPECT_EQ(output, expected) << output.toStdString();
    }
}

TEST(TQxJSONReader, ReadsWhatPythonWrites)
{
    // Python's escaping (ensure_ascii) and its raw UTF-8 both read back to the same values.
    const QString script = QStringLiteral(
        "import json,sys\n"
        "d={'a':'\\x00\\x1f\"\\\\/ \\u00e9 \\U0001F600','n':[1e-7,-0.0,12345678901234567890,3.25],"
        "'e':{},'l':[[],[None,True,False]]}\n"
        "print(json.dumps(d,ensure_ascii=True,indent=2)); print(json.dumps(d,ensure_ascii=False))\n");
    QByteArray output;
    ASSERT_EQ(RunPython(script, QByteArray(), output), 0);
    const QList<QByteArray> texts = output.split('\n');
    // The indented dump spans several lines and the compact one a single line. The final newline
    // leaves an empty last piece, so the compact text sits at size() - 2.
    const qsizetype split = texts.size() - 2; // last line: ensure_ascii False; before it the indented form
    const QByteArray ascii = texts.mid(0, split).join('\n');
    const QByteArray utf8 = texts[split];
    QStringList results;
    for (const QByteArray& text : {ascii, utf8}) {
        TQxJSONFile file;
        file.LoadFromString(QString::fromUtf8(text));
        const TQxJSONValues& root = file.Root()->Values();
        EXPECT_EQ(root.GetByName(QStringLiteral("a"))->AsString(),
                  QString::fromUtf8("\x00\x1f\"\\/ é 😀", 13));
        const TQxJSONValues& n =
            static_cast<TQxJSONContainer*>(root.GetByName(QStringLiteral("n")))->Values();
        EXPECT_EQ(n[0]->AsFloat(), 1e-7);
        // -0.0 keeps its sign when read.
        EXPECT_TRUE(std::signbit(n[1]->AsFloat()));
        // 12345678901234567890 is above the 64-bit integer range and is read as a float.
        EXPECT_EQ(n[2]->AsFloat(), 12345678901234567890.0);
        EXPECT_EQ(n[3]->AsFloat(), 3.25);
        results << file.SaveToString();
    }
    // Both inputs load to the same tree, so both save to the same text.
    EXPECT_EQ(results[0], results[1]);
}

// ---------------------------------------------------------------------------------------
// Values

TEST(TQxVariant, ConvertsInvariantly)
{
    // A German locale must change nothing.
    const QLocale previous;
    // This locale uses a comma as its decimal separator. Every conversion below must ignore it,
    // and the default locale is restored at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case
    {
        TQxVariant value;
        QString text;
        int64_t integer;
        double real;
        bool boolean;
    };
    // ToInteger rounds halves to the even neighbour: 1.5 and 2.5 both give 2, -3.5 gives -4, "
    // 12.5 " gives 12. Text is trimmed and read with a point and an exponent. A boolean is true
    // for any nonzero value, and an empty or null variant gives an empty text and zeros.
    const Case cases[] = {
        {TQxVariant(), QString(), 0, 0, false},
        {TQxVariant::Null(), QString(), 0, 0, false},
        {1.5, QStringLiteral("1.5"), 2, 1.5, true},
        {2.5, QStringLiteral("2.5"), 2, 2.5, true},
        {-3.5, QStringLiteral("-3.5"), -4, -3.5, true},
        {0.1 + 0.2, QStringLiteral("0.30000000000000004"), 0, 0.30000000000000004, true},
        {1e20, QStringLiteral("1E20"), 0, 1e20, true},
        {static_cast<long long>(-7), QStringLiteral("-7"), -7, -7, true},
        {true, QStringLiteral("True"), 1, 1, true},
        {false, QStringLiteral("False"), 0, 0, false},
        {QStringLiteral("12"), QStringLiteral("12"), 12, 12, true},
        {QStringLiteral(" 12.5 "), QStringLiteral(" 12.5 "), 12, 12.5, true},
        {QStringLiteral("1e3"), QStringLiteral("1e3"), 1000, 1000, true},
        {QStringLiteral("0"), QStringLiteral("0"), 0, 0, false},
        {QStringLiteral("9223372036854775807"), QStringLiteral("9223372036854775807"), INT64_MAX,
         9223372036854775807.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.ToString(), c.text) << c.text.toStdString();
        // Floats above about 9.3e18 do not fit a 64-bit integer. Only the 1e20 case takes this
        // branch, and it must throw EVariantOverflowError.
        if (c.value.Kind() == TQxVariant::vkFloat && std::fabs(c.value.ToFloat()) > 9.3e18)
            EXPECT_THROW(c.value.ToInteger(), EVariantOverflowError);
        else
            EXPECT_EQ(c.value.ToInteger(), c.integer) << c.text.toStdString();
        EXPECT_EQ(c.value.ToFloat(), c.real) << c.text.toStdString();
        EXPECT_EQ(c.value.ToBoolean(), c.boolean) << c.text.toStdString();
    }
    EXPECT_EQ(TQxVariant(QStringLiteral("TRUE")).ToBoolean(), true);
    EXPECT_EQ(TQxVariant(QStringLiteral("false")).ToBoolean(), false);
    // "1,5" is refused even though the default locale would read it.
    EXPECT_QX_THROW_MSG(
        TQxVariant(QStringLiteral("1,5")).ToFloat(), EVariantTypeCastError,
        QStringLiteral("Variante des Typs (UnicodeString) konnte nicht in Typ (Double) konvertiert werden"));
    EXPECT_THROW(TQxVariant(QStringLiteral("abc")).ToInteger(), EVariantTypeCastError);
    EXPECT_THROW(TQxVariant(QStringLiteral("yes")).ToBoolean(), EVariantTypeCastError);
    // A text whose value is outside the integer range overflows just as a float does. NaN
    // overflows too.
    EXPECT_THROW(TQxVariant(QStringLiteral("1e30")).ToInteger(), EVariantOverflowError);
    EXPECT_THROW(TQxVariant(std::nan("")).ToInteger(), EVariantOverflowError);

    // Comparison: numbers by value, texts by characters.
    EXPECT_TRUE(TQxVariant(1) == TQxVariant(1.0));
    // A text compared with a number is compared by its numeric value. Two texts are compared by
    // their characters, case included.
    EXPECT_TRUE(TQxVariant(QStringLiteral("1.0")) == TQxVariant(1));
    EXPECT_FALSE(TQxVariant(QStringLiteral("a")) == TQxVariant(QStringLiteral("A")));
    EXPECT_FALSE(TQxVariant(QStringLiteral("a")) == TQxVariant(0));
    // An empty variant equals only another empty variant, not zero.
    EXPECT_FALSE(TQxVariant() == TQxVariant(0));
    EXPECT_TRUE(TQxVariant() == TQxVariant());
    QLocale::setDefault(previous);
}

TEST(TQxJSONValues, LookupsAndTypedAccess)
{
    TQxJSONFile file;
    file.LoadFromString(
        QStringLiteral("{\"Name\": \"a\", \"num\": 1.5, \"obj\": {\"inner\": 2, \"deep\": {\"x\": 3}},"
                       " \"arr\": [4, {\"inArr\": 5}], \"name\": \"second\", \"nul\": null,"
                       " \"ver\": \"1.2\", \"bad\": \"1.x\", \"bin\": \"0a ff\"}"));
    TQxJSONValues& root = file.Root()->Values();
    // Case ignored; the first of two equal names; an item before its children.
    EXPECT_EQ(root.FindByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("a"));
    EXPECT_EQ(root.FindByName(QStringLiteral("inner")), nullptr);
    // The second argument is the search depth. "inner" sits one level down and needs depth 2, "x"
    // needs 3. "inArr" is found at depth 3 through the object inside the array.
    EXPECT_EQ(root.FindByName(QStringLiteral("inner"), 2)->AsInteger(), 2);
    EXPECT_EQ(root.FindByName(QStringLiteral("x"), 2), nullptr);
    EXPECT_EQ(root.FindByName(QStringLiteral("x"), 3)->AsInteger(), 3);
    EXPECT_EQ(root.FindByName(QStringLiteral("inArr"), 3)->AsInteger(), 5);
    EXPECT_TRUE(root.Exists(QStringLiteral("nul")));
    EXPECT_QX_THROW_MSG(root.GetByName(QStringLiteral("none")), EQxJSONValuesError,
                        QStringLiteral("Das Element mit dem Namen \"none\" wurde nicht gefunden."));
    // An array element's name is empty, so an empty name finds the first element.
    TQxJSONValues& arr = static_cast<TQxJSONContainer*>(root.GetByName(QStringLiteral("arr")))->Values();
    // An empty name matches the first element of an array.
    EXPECT_EQ(arr.FindByName(QString())->AsInteger(), 4);
    // Array elements keep their empty name: SetName on them has no effect.
    arr[0]->SetName(QStringLiteral("stored"));
    EXPECT_EQ(arr[0]->Name(), QString());

    // Typed getters: the default only when the member is missing.
    EXPECT_EQ(root.StringValue(QStringLiteral("num"), QStringLiteral("d")), QStringLiteral("1.5"));
    EXPECT_EQ(root.IntegerValue(QStringLiteral("num"), 9), 2);
    EXPECT_EQ(root.FloatValue(QStringLiteral("missing"), 7.5), 7.5);
    EXPECT_EQ(root.StringValue(QStringLiteral("nul"), QStringLiteral("d")), QString());
    EXPECT_EQ(root.IntegerValue(QStringLiteral("obj"), 9), 0);
    EXPECT_FALSE(root.BooleanValue(QStringLiteral("nul"), true));
    EXPECT_EQ(root.VersionValue(QStringLiteral("ver"), TQxVersion()).AsString(), QStringLiteral("1.2"));
    EXPECT_EQ(root.VersionValue(QStringLiteral("nover"), TQxVersion(QStringLiteral("3.4.5"))).AsString(),
              QStringLiteral("3.4.5"));
    // A member that is present but not a version throws rather than falling back to the default.
    EXPECT_QX_THROW_MSG(root.VersionValue(QStringLiteral("bad"), TQxVersion()), EConvertError,
                        QStringLiteral("\"1.x\" ist keine gültige Version."));
    // Binary text is read as hex digit pairs, and the space between pairs is accepted.
    EXPECT_EQ(root.BinaryValue(QStringLiteral("bin"), TQxBinaryData()).AsBytes(), QByteArray("\x0a\xff", 2));
    EXPECT_THROW(root.GetByName(QStringLiteral("bad"))->AsBinary(), EConvertError);
    // ValueExists compares member values, not names: 1.5 numerically, "SECOND" against "second"
    // regardless of case.
    EXPECT_TRUE(root.ValueExists(TQxVariant(1.5)));
    EXPECT_TRUE(root.ValueExists(QStringLiteral("SECOND")));
    EXPECT_FALSE(root.ValueExists(QStringLiteral("third")));

    // Dates: whole seconds since 1970 without a time-zone conversion.
    root.AddOrSetDateTime(QStringLiteral("t"), EncodeDateTime(1969, 12, 31, 23, 59, 59));
    // One second before 1970 is stored as -1.
    EXPECT_EQ(root.IntegerValue(QStringLiteral("t"), 0), -1);
    root.AddOrSetInteger(QStringLiteral("t"), 86400);
    EXPECT_EQ(root.DateTimeValue(QStringLiteral("t"), 0), EncodeDateTime(1970, 1, 2));
    EXPECT_EQ(root.DateTimeValue(QStringLiteral("none"), EncodeDateTime(2000, 1, 1, 12)),
              EncodeDateTime(2000, 1, 1, 12));
    TQxJSONValue* t = root.GetByName(QStringLiteral("t"));
    t->SetAsDateTime(EncodeDateTime(2024, 7, 1, 12));
    EXPECT_EQ(t->AsDateTime(), EncodeDateTime(2024, 7, 1, 12));
    // SetAsDateTime stores the same number LocalTimeToUnix gives for the value.
    EXPECT_EQ(t->AsInteger(), QxTimeUtils::LocalTimeToUnix(EncodeDateTime(2024, 7, 1, 12)));

    // Versions and binary data as text.
    root.AddOrSetVersion(QStringLiteral("v2"), TQxVersion(QStringLiteral("2.0.0.0")));
    // A version is stored as its short text, "2.0". Binary data is stored as upper-case hex pairs
    // without spaces.
    EXPECT_EQ(root.StringValue(QStringLiteral("v2"), QString()), QStringLiteral("2.0"));
    root.AddOrSetBinary(QStringLiteral("b2"), TQxBinaryData(QByteArray("\x01\xab", 2)));
    EXPECT_EQ(root.StringValue(QStringLiteral("b2"), QString()), QStringLiteral("01AB"));
    EXPECT_EQ(root.GetByName(QStringLiteral("b2"))->AsBinary().AsBytes(), QByteArray("\x01\xab", 2));
}

TEST(TQxJSONValues, AddOrSetKeepsKindsAndCounts)
{
    TQxJSONFile file;
    file.New(jvtObject);
    TQxJSONValues& root = file.Root()->Values();
    root.AddNumber(QStringLiteral("n"), 1);
    // A text stored into a number stays a number; writing converts it.
    TQxJSONValue* n = root.AddOrSetString(QStringLiteral("n"), QStringLiteral("2.50"));
    EXPECT_EQ(n->ValueType(), jvtNumber);
    EXPECT_EQ(n->Value().Kind(), TQxVariant::vkString);
    // Nothing is stored into containers and nulls.
    TQxJSONContainer* o = root.AddOrGetObject(QStringLiteral("o"));
    // AddOrGet finds the existing object whatever the case of the name, and returns it instead of
    // adding a second one.
    EXPECT_EQ(root.AddOrGetObject(QStringLiteral("O")), o);
    root.AddOrSetString(QStringLiteral("o"), QStringLiteral("x"));
    EXPECT_TRUE(o->Value().IsEmpty());
    root.AddNull(QStringLiteral("z"))->SetAsString(QStringLiteral("x"));
    EXPECT_TRUE(root.GetByName(QStringLiteral("z"))->Value().IsEmpty());
    // The existing "n" is a number, not an array, so it cannot be returned as one: EInvalidCast.
    EXPECT_THROW(root.AddOrGetArray(QStringLiteral("n")), EInvalidCast);
    o->Values().AddArray(QStringLiteral("a"))->Values().AddBoolean(QString(), true);
    root.AddOrSetBoolean(QStringLiteral("b"), false);
    EXPECT_EQ(file.SaveToString(), QStringLiteral("{\"n\":2.5,\"o\":{\"a\":[true]},\"z\":null,\"b\":false}"));
    // ChildCount counts every descendant. The root's six are n, o, o.a, the true inside it, z and
    // b.
    EXPECT_EQ(file.Root()->ChildCount(), 6);
    EXPECT_EQ(o->ChildCount(), 2);
    EXPECT_EQ(n->ChildCount(), 0);
    EXPECT_EQ(o->FirstContainer()->Name(), QStringLiteral("a"));

    // Rounded numbers: halves away from zero on the decimal digits.
    struct Case
    {
        double value;
        int precision;
        double result;
    };
    // A negative precision gives decimal places and a positive one significant digits (1234.5 at 2
    // gives 1200). Halves round away from zero on the decimal digits, so 1.005 gives 1.01 although
    // its binary value lies just below it.
    const Case cases[] = {{0.285, -2, 0.29}, {-0.285, -2, -0.29}, {1.005, -2, 1.01}, {0.995, -2, 1.0},
                          {1234.5, 2, 1200}, {1250, 2, 1300},     {0.004, -2, 0},    {0.005, -2, 0.01},
                          {123.456, 0, 123}, {2.5, 0, 3},         {7, -3, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(root.AddNumber(QStringLiteral("r"), c.value, c.precision)->AsFloat(), c.result)
            << c.value << " " << c.precision;

    // Insert, Index, OverrideMove.
    TQxJSONValues& items = o->Values();
    // o held only "a", so after this insert it holds first and a. SetIndex(1) below swaps them.
    TQxJSONValue* first = items.Insert(0, jvtString);
    first->SetName(QStringLiteral("first"));
    EXPECT_EQ(first->Index(), 0);
    first->SetIndex(1);
    EXPECT_EQ(items[1], first);
    TQxJSONValue* moved = root.GetByName(QStringLiteral("b"));
    // b replaces a at its index in o and leaves the root, so o still holds two members.
    moved->OverrideMove(items[0]);
    EXPECT_EQ(moved->Container(), o);
    EXPECT_EQ(root.FindByName(QStringLiteral("b")), nullptr);
    EXPECT_EQ(file.Root()->FindByQuery(QStringLiteral("o.b")), moved);
    EXPECT_EQ(items.Count(), 2);
    // A container cannot replace one of its own members.
    EXPECT_THROW(o->OverrideMove(items[0]), EInvalidOperation);
    EXPECT_TRUE(file.Root()->IsRoot());
    EXPECT_FALSE(o->IsRoot());
}

TEST(TQxJSONValues, NameIndexStaysCurrent)
{
    TQxJSONFile file;
    file.LoadFromString(QStringLiteral("{\"a\": 1, \"A\": 2, \"b\": [1, 2], \"\": 3}"));
    TQxJSONValues& root = file.Root()->Values();
    TQxJSONValues& arr = static_cast<TQxJSONContainer*>(root.GetByName(QStringLiteral("b")))->Values();
    // Arrays have no names to index, so GenerateIndex leaves them without an index.
    arr.GenerateIndex();
    EXPECT_FALSE(arr.HasIndex());
    EXPECT_EQ(arr.FindIndexed(QString()), nullptr);

    EXPECT_FALSE(root.HasIndex());
    // FindIndexed builds the index on first use. It ignores case, and of "a" and "A" it keeps the
    // first.
    EXPECT_EQ(root.FindIndexed(QStringLiteral("A"))->AsInteger(), 1); // builds the index: case ignored
    EXPECT_TRUE(root.HasIndex());
    EXPECT_EQ(root.FindIndexed(QString()), nullptr); // empty names are left out
    // Renaming updates the index: "a" now finds "A" (2), and "C" finds the renamed member (1).
    root[0]->SetName(QStringLiteral("c"));
    EXPECT_EQ(root.FindIndexed(QStringLiteral("a"))->AsInteger(), 2);
    EXPECT_EQ(root.FindIndexed(QStringLiteral("C"))->AsInteger(), 1);
    root.AddNumber(QStringLiteral("c"), 4);
    // Deleting the first "c" makes the index fall back to the one added later, so "c" finds 4.
    root.Delete(0);
    EXPECT_EQ(root.FindIndexed(QStringLiteral("c"))->AsInteger(), 4);
    root.Delete(0);
    EXPECT_QX_THROW_MSG(root.GetIndexed(QStringLiteral("a")), EQxJSONValuesError,
                        QStringLiteral("Das Element mit dem Namen \"a\" wurde nicht gefunden."));

    // A new index with other options: names are compared with case, and empty names are included.
    // Members added afterwards are entered as well.
    root.GenerateIndex(TQxJSONIndexOptions(jioCaseSensitive) | jioIndexEmptyNames);
    root.AddNumber(QStringLiteral("X"), 5);
    EXPECT_EQ(root.FindIndexed(QStringLiteral("x")), nullptr);
    EXPECT_EQ(root.FindIndexed(QStringLiteral("X"))->AsInteger(), 5);
    EXPECT_EQ(root.FindIndexed(QString())->AsInteger(), 3);
    root.DropIndex();
    EXPECT_FALSE(root.HasIndex());
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
}

// ---------------------------------------------------------------------------------------
// Document

TEST(TQxJSONFile, LoadsAndSaves)
{
    TQxJSONFile file;
    int loadComplete = 0, saveComplete = 0, created = 0;
    file.OnLoadComplete = [&](TQxJSONFile*) { ++loadComplete; };
    file.OnSaveComplete = [&](TQxJSONFile*) { ++saveComplete; };
    file.OnNew = [&](TQxJSONFile*) { ++created; };

    // Whitespace alone loads an empty document and still counts as a completed load. Root throws,
    // and saving gives an empty text.
    file.LoadFromString(QStringLiteral(" \n\t "));
    EXPECT_TRUE(file.IsEmpty());
    EXPECT_EQ(loadComplete, 1);
    EXPECT_QX_THROW_MSG(file.Root(), EQxJSONFileError,
                        QStringLiteral("Es existieren keine Daten, auf die zugegriffen werden könnten."));
    EXPECT_EQ(file.SaveToString(), QString());
    EXPECT_EQ(saveComplete, 1);
    EXPECT_EQ(file.FindByQuery(QStringLiteral("a")), nullptr);
    EXPECT_THROW(file.GetByQuery(QStringLiteral("a")), EQxJSONFileError);

    // A failed load leaves the document as it was.
    file.LoadFromString(QStringLiteral("{\"keep\": [1, 2]}"));
    const QString before = file.SaveToString();
    try {
        // A failed load wraps the reader error as the inner exception, keeps the previous tree and
        // does not count as a completed load, so the count stays 2.
        file.LoadFromString(QStringLiteral("{\"a\": 1, \"b\": x}"));
        ADD_FAILURE() << "no error";
    } catch (const EQxJSONFileError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Die Daten konnten nicht geladen werden."));
        EXPECT_EQ(
            QxExceptionMessage(e.InnerException()),
            QStringLiteral("An Position 15 wurde das unerwartete oder ungültige Zeichen \"x\" gefunden."));
    }
    EXPECT_EQ(file.SaveToString(), before);
    EXPECT_EQ(loadComplete, 2);

    // Empty containers are written only with joSaveEmptyContainers.
    file.LoadFromString(QStringLiteral("{\"e\": [], \"o\": {\"inner\": []}, \"n\": 1}"));
    // The default options write empty containers. joStrict alone drops them, but "o", emptied only
    // because its array was dropped, is still written as {}.
    EXPECT_EQ(file.SaveToString(), QStringLiteral("{\"e\":[],\"o\":{\"inner\":[]},\"n\":1}"));
    file.SetOptions(joStrict);
    EXPECT_EQ(file.SaveToString(), QStringLiteral("{\"o\":{},\"n\":1}"));
    file.SetOptions(TQxJSONOptions(joHumanReadable) | joSaveEmptyContainers);
    // The indent string replaces the tab used per level.
    file.SetIndent(QStringLiteral("  "));
    EXPECT_EQ(file.SaveToString(),
              QStringLiteral("{\r\n  e: [\r\n  ],\r\n  o: {\r\n    inner: [\r\n    ]\r\n  },\r\n"
                             "  n: 1\r\n}"));

    // Files: relative to nothing here; a failing save leaves the old file.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("doc.json"));
    file.SetOptions(TQxJSONOptions(joStrict) | joSaveEmptyContainers);
    file.SaveToFile(name);
    QFile written(name);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("{\"e\":[],\"o\":{\"inner\":[]},\"n\":1}"));
    written.close();
    // Throwing from OnSave aborts the save with EQxJSONValueError. The file written before still
    // holds its old text afterwards.
    file.OnSave = [](TQxJSONFile*, TQxJSONAccessor*, TQxJSONValueAction&, TQxJSONValueType& AType, QString&,
                     TQxVariant&) {
        if (AType == jvtNumber)
            throw EAbort();
    };
    EXPECT_QX_THROW_MSG(file.SaveToFile(name), EQxJSONValueError,
                        QStringLiteral("Die Daten konnten nicht gespeichert werden."));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("{\"e\":[],\"o\":{\"inner\":[]},\"n\":1}"));
    file.OnSave = nullptr;
    TQxJSONFile loaded;
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.SaveToString(), file.SaveToString());
    // A failed open leaves the loaded tree in place.
    EXPECT_THROW(loaded.LoadFromFile(dir.filePath(QStringLiteral("missing.json"))), EFOpenError);
    EXPECT_FALSE(loaded.IsEmpty());

    // New fires OnNew once and starts an empty tree with the given root type.
    file.New(jvtArray);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(file.SaveToString(), QStringLiteral("[]"));
}

TEST(TQxJSONFile, EventsChangeWhatIsLoadedAndSaved)
{
    TQxJSONFile file;
    file.OnLoad = [](TQxJSONFile*, TQxJSONAccessor* AAccessor, TQxJSONValueAction& AAction,
                     TQxJSONValueType& AType, QString& AName, TQxVariant& AValue) {
        // OnLoad can rename and retype each value before it enters the tree. The accessor passed
        // in is the reader.
        EXPECT_NE(dynamic_cast<TQxJSONReader*>(AAccessor), nullptr);
        if (!AName.isEmpty())
            AName = AName.toUpper();
        if (AAction == jvaAdd && AType == jvtNumber) {
            AType = jvtString;
            AValue = QStringLiteral("#") + AValue.ToString();
        }
    };
    file.LoadFromString(QStringLiteral("{\"a\": 1, \"o\": {\"b\": [2]}}"));
    EXPECT_EQ(file.SaveToString(), QStringLiteral("{\"A\":\"#1\",\"O\":{\"B\":[\"#2\"]}}"));

    int offered = 0;
    file.OnSave = [&](TQxJSONFile*, TQxJSONAccessor*, TQxJSONValueAction&, TQxJSONValueType&, QString& AName,
                      TQxVariant&) {
        ++offered;
        // OnSave changes only what is written: the tree keeps the upper-case names, as the lookup
        // of "O" below shows.
        AName = AName.toLower();
    };
    EXPECT_EQ(file.SaveToString(), QStringLiteral("{\"a\":\"#1\",\"o\":{\"b\":[\"#2\"]}}"));
    EXPECT_EQ(offered, 6);
    // A container below the root is saved alone, with the options but without the events.
    auto* o = static_cast<TQxJSONContainer*>(file.Root()->Values().GetByName(QStringLiteral("O")));
    // Saving a container below the root does not fire OnSave, so the count stays at 6.
    EXPECT_EQ(o->ToString(), QStringLiteral("{\"B\":[\"#2\"]}"));
    EXPECT_EQ(offered, 6);

    // A container of no document cannot be saved.
    TQxJSONContainer loose(nullptr, jvtObject);
    try {
        loose.SaveToString();
        ADD_FAILURE() << "no error";
    } catch (const EQxJSONValueError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Die Daten konnten nicht gespeichert werden."));
        EXPECT_EQ(QxExceptionMessage(e.InnerException()),
                  QStringLiteral("Das Element ist keiner Datei zugeordnet."));
    }
}

TEST(TQxJSONFile, Queries)
{
    TQxJSONFile file;
    file.LoadFromString(QStringLiteral("{\"a\": {\"b\": 1, \"c d\": 2}, \"arr\": [10, [20, 21, {\"x\": 22}]],"
                                       " \"num\": 5, \"Mixed-Name_\": 6}"));
    struct Case
    {
        QString query;
        QString result; // the found value's JSON or text; "-" for nothing
    };
    // Dotted names ignore case, and brackets take a quoted name or an index. A name step on a
    // number, an index past the end and an empty bracket all yield nothing, while "[\"num\"]"
    // addresses a root member.
    const Case cases[] = {
        {QStringLiteral("a.b"), QStringLiteral("1")},
        {QStringLiteral("A.B"), QStringLiteral("1")},
        {QStringLiteral("num.b"), QStringLiteral("-")},
        {QStringLiteral("a[\"c d\"]"), QStringLiteral("2")},
        {QStringLiteral("arr[0]"), QStringLiteral("10")},
        {QStringLiteral("arr[1][2].x"), QStringLiteral("22")},
        {QStringLiteral("arr[1][2][\"x\"]"), QStringLiteral("22")},
        {QStringLiteral("arr[1][0, 2]"), QStringLiteral("{\"x\":22}")},
        {QStringLiteral("arr[1, 2]"), QStringLiteral("-")},
        {QStringLiteral("arr[1][3]"), QStringLiteral("-")},
        {QStringLiteral("arr[2]"), QStringLiteral("-")},
        {QStringLiteral("arr[]"), QStringLiteral("-")},
        {QStringLiteral("arr[true]"), QStringLiteral("-")},
        {QStringLiteral("arr[0].x"), QStringLiteral("-")},
        {QStringLiteral("[\"num\"]"), QStringLiteral("5")},
        {QStringLiteral("Mixed-Name_"), QStringLiteral("6")},
        {QStringLiteral("a."), QStringLiteral("-")},
        {QString(), QStringLiteral("-")},
        {QStringLiteral("missing.b"), QStringLiteral("-")},
    };
    for (const Case& c : cases) {
        TQxJSONValue* value = file.FindByQuery(c.query);
        EXPECT_EQ(value ? value->ToString() : QStringLiteral("-"), c.result) << c.query.toStdString();
    }
    // A bare name must be made of letters, "-" and "_", so "a1" is rejected just as the writer
    // quotes it. Doubled or leading dots, a stray "]" and a quoted name without brackets are
    // rejected as well.
    for (const QString& query :
         {QStringLiteral("a1"), QStringLiteral("a.[0]"), QStringLiteral(".a"), QStringLiteral("arr[1]b"),
          QStringLiteral("a b"), QStringLiteral("a..b"), QStringLiteral("a]"), QStringLiteral("\"a\"")}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_QX_THROW_MSG(file.FindByQuery(query), EQxJSONValueError,
                            QStringLiteral("\"%1\" ist kein gültiges JSON-Query.").arg(query));
    }
    EXPECT_QX_THROW_MSG(file.GetByQuery(QStringLiteral("a.z")), EQxJSONValueError,
                        QStringLiteral("Der Pfad \"a.z\" konnte nicht aufgelöst werden."));
    // Reader errors inside a bracket count from the bracket.
    EXPECT_QX_THROW_MSG(file.FindByQuery(QStringLiteral("arr[1 2]")), EQxJSONParseError,
                        QStringLiteral("Ab Position 2 wurde das ungültige Argument \"1 2\" gefunden."));
    EXPECT_QX_THROW_MSG(file.FindByQuery(QStringLiteral("arr[0")), EQxJSONError,
                        QStringLiteral("Unerwartetes Dateiende."));
    // A negative index throws EListError rather than finding nothing.
    EXPECT_THROW(file.FindByQuery(QStringLiteral("arr[-1]")), EListError);
    // The query can carry %d placeholders filled from the list, here giving arr[1][0].
    EXPECT_EQ(file.Root()->GetByQuery(QStringLiteral("arr[%d][%d]"), {1, 0})->AsInteger(), 20);
}

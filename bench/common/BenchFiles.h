// Files the benchmarks read and write, and the generated specification they measure.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Reads the whole file into memory. A file that cannot be opened ends the process through qFatal,
// so an empty result only ever means an empty file.
inline QByteArray ReadAll(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(AFileName));
    return file.readAll();
}

// Writes AContent to AFileName, creating its folder.
inline void WriteAll(const QString& AFileName, const QByteArray& AContent)
{
    // section('/', 0, -2) drops the last path part, so "root/bin/devices/x.dsx" gives
    // "root/bin/devices". The result of mkpath is not checked; a folder that could not be made
    // shows up as the open below failing.
    QDir().mkpath(AFileName.section(QLatin1Char('/'), 0, -2));
    QFile file(AFileName);
    // A short write counts as a failure too, so a returned call has written every byte.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AContent) != AContent.size())
        qFatal("cannot write %s", qPrintable(AFileName));
}

// A specification with ASettings settings in 20 groups, each with four options and a
// free value; with AWizardEvery > 0 every AWizardEvery-th setting has the flow-rate wizard.
inline QByteArray GeneratedSpec(int ASettings, int AWizardEvery = 0)
{
    // The fixed version, hardware and software ranges are the same for every generated
    // specification; only the settings part varies.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<device-spec version=\"1.3\" revision=\"1.0\" product-id=\"4000\" min-hardware=\"1.0\" "
                     "max-hardware=\"9.0\" min-software=\"1.0\" max-software=\"9.0\">\n<setting-groups>\n";
    // Twenty groups named g0 to g19, which the settings below refer to by name.
    for (int g = 0; g < 20; ++g)
        out += "  <group name=\"g" + QByteArray::number(g) + "\" label:de=\"Gruppe " + QByteArray::number(g) +
               "\" label:en=\"Group " + QByteArray::number(g) + "\"/>\n";
    out += "</setting-groups>\n<settings>\n";
    // Ids start at 1000 and groups repeat every 20 settings: setting 25 gets id "1025" and group
    // g5.
    for (int i = 0; i < ASettings; ++i) {
        const QByteArray id = QByteArray::number(1000 + i);
        // With AWizardEvery 50, settings 0, 50, 100 and so on carry the flag; 2000 settings give
        // 40 flagged ones.
        const bool wizard = AWizardEvery > 0 && i % AWizardEvery == 0;
        out += "  <int id=\"" + id + "\" size=\"2\" factor=\"/10\" prec=\"1\" offset=\"0.5\" group=\"g" +
               QByteArray::number(i % 20) + "\"" + (wizard ? " flags=\"flowrate-wizard\"" : "") +
               " label:de=\"Einstellung " + id + "\" label:en=\"Setting " + id +
               "\" description=\"Beschreibung der Einstellung " + id + "\">\n";
        // Option values are o times 2.5 with one decimal: 0.0, 2.5, 5.0 and 7.5.
        for (int o = 0; o < 4; ++o)
            out += "    <option value=\"" + QByteArray::number(o * 2.5, 'f', 1) + "\" label:de=\"Wert " +
                   QByteArray::number(o) + "\" label:en=\"Value " + QByteArray::number(o) + "\"/>\n";
        out += "    <custom unit=\"bar\" min=\"0\" max=\"100\"/>\n  </int>\n";
    }
    out += "</settings>\n</device-spec>\n";
    return out;
}

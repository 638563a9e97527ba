// ostrana_facsign --key-file FILE --output LIST [--root DIR] [--algorithm NAME] ENTRY...
//
// Writes the file-authenticity list LIST that signs each ENTRY ("NAME" or "NAME=FILE",
// see FacSign.h) with the key held in FILE, and checks the list as the program would.
#include "FacSign.h"

#include "UQxHash.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int Usage(const char* AReason)
{
    std::fprintf(stderr,
                 "ostrana_facsign: %s\n"
                 "usage: ostrana_facsign --key-file FILE --output LIST [--root DIR] "
                 "[--algorithm NAME] ENTRY...\n",
                 AReason);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString keyFile, output, root, algorithm = QStringLiteral("SHA-256");
    QStringList entries;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        QString* option = nullptr;
        if (argument == QLatin1String("--key-file"))
            option = &keyFile;
        else if (argument == QLatin1String("--output"))
            option = &output;
        else if (argument == QLatin1String("--root"))
            option = &root;
        else if (argument == QLatin1String("--algorithm"))
            option = &algorithm;
        else if (argument.startsWith(QLatin1String("--")))
            return Usage("unknown option");
        if (!option) {
            entries.append(argument);
            continue;
        }
        if (arguments.isEmpty())
            return Usage("option without value");
        *option = arguments.takeFirst();
    }
    if (keyFile.isEmpty() || output.isEmpty() || entries.isEmpty())
        return Usage("key file, output and at least one entry are needed");
    CryptographicHashPool(); // registers the hash classes
    try {
        FacSignWriteList(output, FacSignParseEntries(entries, root), algorithm, FacSignReadKey(keyFile));
    } catch (const EFacSignError& e) {
        std::fprintf(stderr, "ostrana_facsign: %s\n", e.what());
        return 1;
    }
    return 0;
}

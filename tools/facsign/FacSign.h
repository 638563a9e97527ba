// Signs data files into a file-authenticity list with the build's key: the tool behind
// the sample data's "security.fac" and the list a device hands over with its
// specification. The signatures come from the same keyed hash the program checks with.
#pragma once

#include "UQxSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A failure of the tool: a bad argument, key, file or list.
class EFacSignError : public std::runtime_error
{
public:
    explicit EFacSignError(const QString& AMessage) : std::runtime_error(AMessage.toStdString()) {}
};

// One file of the list: the name the list carries ("devices\demo3001.dsx", relative to
// the folder of the list when it is read) and the file whose bytes are signed.
struct TFacSignEntry
{
    QString Name;
    QString FileName;
};

// The key from a file holding its 64 hexadecimal digits (blanks and line ends around
// them allowed). The key is never part of a message.
TQxBinaryData FacSignReadKey(const QString& AKeyFile);

// Entries from arguments: "NAME" signs the file NAME below ARoot under that name,
// "NAME=FILE" signs FILE (relative to ARoot unless absolute) under NAME. Names are
// written with "\" between their parts.
QList<TFacSignEntry> FacSignParseEntries(const QStringList& AArguments, const QString& ARoot);

// Writes the list ({"version": "1.0", "files": [...]}) to AListFile, replacing it only
// when complete, then reads it back through the authenticity container and checks that
// every entry is authentic. Raises EFacSignError.
void FacSignWriteList(const QString& AListFile, const QList<TFacSignEntry>& AEntries,
                      const QString& AAlgorithm, const TQxBinaryData& AKey);

// Reference digests and HMACs from python3 (hashlib, hmac and, for MD2 and MD4, the
// Cryptodome package), for comparing our hashes on many inputs in one run.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

struct THashReferenceCase
{
    QString Algorithm; // "md2", "md4", "md5", "sha1", "sha224", "sha256", "sha384", "sha512"
    QByteArray Data;
    bool Keyed = false; // HMAC with Key
    QByteArray Key;
};

// The digests of the cases as uppercase hexadecimal text, in order; empty (with a test
// failure) when python3 cannot be run.
inline QStringList ReferenceDigests(const QList<THashReferenceCase>& ACases)
{
    static const char* const kScript = R"PY(
import sys, hashlib, hmac
from Cryptodome.Hash import MD2, MD4, HMAC
special = {'md2': MD2, 'md4': MD4}
for line in sys.stdin:
    kind, alg, key, data = line.split()
    key = bytes.fromhex(key[1:]); data = bytes.fromhex(data[1:])
    if kind == 'H':
        d = special[alg].new(data).hexdigest() if alg in special else hashlib.new(alg, data).hexdigest()
    elif alg in special:
        d = HMAC.new(key, data, digestmod=special[alg]).hexdigest()
    else:
        d = hmac.new(key, data, alg).hexdigest()
    print(d.upper())
)PY";
    QByteArray input;
    for (const THashReferenceCase& c : ACases) {
        input += (c.Keyed ? "M " : "H ") + c.Algorithm.toLatin1() + " x" + c.Key.toHex() + " x" +
                 c.Data.toHex() + "\n";
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript)});
    if (!python.waitForStarted(30000)) {
        ADD_FAILURE() << "python3 could not be started";
        return {};
    }
    python.write(input);
    python.closeWriteChannel();
    python.waitForFinished(120000);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    QStringList result =
        QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(result.size(), ACases.size());
    return result;
}

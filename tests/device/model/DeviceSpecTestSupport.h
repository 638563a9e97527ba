// Device specification tests: a temporary program root whose devices folder receives
// specification files written by the test and signed with the test key.
#pragma once

#include "ModelTestSupport.h"
#include "UDeviceScript.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecLive.h"
#include "UDeviceSpecNotices.h"
#include "UDeviceSpecSettings.h"
#include "UDeviceSpecTools.h"
#include "UQxLanguageUtils.h"
#include "USpecGUIOptions.h"

#include <QLocale>

#include <memory>

// The text of a specification file: the root with the header attributes and ABody.
inline QByteArray SpecText(const QByteArray& ABody,
                           const QByteArray& AHeader = "version=\"1.3\" product-id=\"3001\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device-spec " + AHeader + ">" + ABody +
           "</device-spec>";
}

// A header for the pool: product, hardware and firmware ranges, revision.
inline QByteArray SpecHeader(int AProductID, const char* ARevision, const char* AMaxHardware = "2.0",
                             const char* AMaxSoftware = "9.0")
{
    return "version=\"1.3\" product-id=\"" + QByteArray::number(AProductID) + "\" revision=\"" + ARevision +
           "\" min-hardware=\"1.0\" max-hardware=\"" + AMaxHardware +
           "\" min-software=\"1.0\" max-software=\"" + AMaxSoftware + "\"";
}

class DeviceSpecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FRoot.InstallCore(true);
        TDeviceSpec::FreePool();
        TSpecGUIOptionsFile::FreeShared();
        FOldLang = CurrentLangExt();
        SetCurrentLangExt(QStringLiteral("DEU"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override
    {
        TDeviceSpec::FreePool();
        TSpecGUIOptionsFile::FreeShared();
        SetCurrentLangExt(FOldLang);
        QLocale::setDefault(QLocale::c());
    }

    // The devices folder, with delimiter.
    QString Devices() const { return FRoot.Path("bin/devices/"); }

    // Writes bin/devices/<AName>; with ASign the file joins the signed files and
    // "security.fac" is written anew.
    void AddSpec(const QString& AName, const QByteArray& AContent, bool ASign = true)
    {
        FRoot.WriteFile(QStringLiteral("bin/devices/") + AName, AContent);
        if (ASign) {
            if (!FSigned.contains(AName))
                FSigned.append(AName);
            Resign();
        }
    }
    void Resign()
    {
        QStringList files;
        for (const QString& name : FSigned)
            files.append(QStringLiteral("devices/") + name);
        FRoot.Sign(files);
        Core().RefreshFileAuthenticity();
    }

    // Writes, signs and loads a specification with ABody.
    std::unique_ptr<TDeviceSpec> LoadBody(const QByteArray& ABody)
    {
        AddSpec(QStringLiteral("test.dsx"), SpecText(ABody));
        auto spec = std::make_unique<TDeviceSpec>();
        spec->LoadFromFile(QStringLiteral("test.dsx"));
        return spec;
    }

    // The message of the exception AStatement raises; empty when it raises none.
    template <class F> static QString MessageOf(F AStatement)
    {
        try {
            AStatement();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    TModelTestRoot FRoot;
    QStringList FSigned;
    QString FOldLang;
};

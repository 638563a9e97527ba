// The device against a specification, under the strict and the lenient compatibility
// policy of the core.
#include "../model/ModelTestSupport.h"
#include "ConnectionTestSupport.h"
#include "TestPrompter.h"
#include "UDeviceSpec.h"

namespace {

// A specification file for a product, hardware 1.0 to 2.0, firmware 1.0 to 9.0.
QByteArray Spec(int AProductID)
{
    // A specification for AProductID that allows hardware 1.0 to 2.0 and firmware 1.0 to 9.0.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device-spec version=\"1.3\" product-id=\"" +
           QByteArray::number(AProductID) +
           "\" revision=\"1.0\" min-hardware=\"1.0\" max-hardware=\"2.0\" min-software=\"1.0\" "
           "max-software=\"9.0\"></device-spec>";
}

class TCompatibilityTest : public TConnectionTest
{
protected:
    void SetUp() override
    {
        TConnectionTest::SetUp();
        // One specification for the simulated device's product and one for another product, both
        // signed through the root before a test installs the core.
        FRoot.WriteFile(QStringLiteral("bin/devices/matching.dsx"), Spec(3001));
        FRoot.WriteFile(QStringLiteral("bin/devices/other.dsx"), Spec(3002));
        FRoot.Sign({QStringLiteral("devices/matching.dsx"), QStringLiteral("devices/other.dsx")});
    }
    void TearDown() override
    {
        // The specifications are released before the pool is freed.
        FMatching.reset();
        FOther.reset();
        TDeviceSpec::FreePool();
        TConnectionTest::TearDown();
    }

    // Needs the core, so each test calls InstallCore first.
    void LoadSpecs()
    {
        FMatching = std::make_unique<TDeviceSpec>();
        FMatching->LoadFromFile(FRoot.Path("bin/devices/matching.dsx"));
        FOther = std::make_unique<TDeviceSpec>();
        FOther->LoadFromFile(FRoot.Path("bin/devices/other.dsx"));
    }

    TModelTestRoot FRoot;
    TTestPrompter FPrompter;
    std::unique_ptr<TDeviceSpec> FMatching;
    std::unique_ptr<TDeviceSpec> FOther;
};

} // namespace

TEST_F(TCompatibilityTest, StrictPolicy)
{
    FRoot.InstallCore();
    LoadSpecs();
    // The check opens the session on its way.
    EXPECT_TRUE(FUSB->IsDeviceCompatible(*FMatching));
    EXPECT_EQ(FNewSessions, 1);
    EXPECT_NO_THROW(FUSB->CheckDeviceCompatibility(*FMatching));
    EXPECT_FALSE(FUSB->IsDeviceCompatible(*FOther));
    EXPECT_QX_THROW_MSG(FUSB->CheckDeviceCompatibility(*FOther), ECompatibilityError,
                        "Das angeschlossene Gerät ist nicht kompatibel.");
    EXPECT_TRUE(FPrompter.Prompts.empty());

    // A firmware outside the specification's range.
    FDevsim.Control("object 3001 00A0"); // 10.0.0.0
    // After the firmware changes to a value outside the specification's range, forget-session
    // makes the next check open a new session (2 in all) and read the new firmware.
    FDevsim.Control("forget-session");
    EXPECT_FALSE(FUSB->IsDeviceCompatible(*FMatching));
    EXPECT_EQ(FNewSessions, 2);
    // Under the strict policy a failed check shows no message and asks nothing.
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(TCompatibilityTest, LenientPolicyAsksTheUser)
{
    // Written before InstallCore, so the core starts with the lenient policy.
    FRoot.WriteFile(QStringLiteral("documents/options.xml"),
                    "<options version=\"1.0\"><general><strict-compatibility>false</strict-compatibility>"
                    "</general></options>");
    FRoot.InstallCore();
    LoadSpecs();
    // The answers are used in order: Ignore lets the first check pass, Abort makes the second
    // throw EAbort.
    FPrompter.ButtonAnswers = {QMessageBox::Ignore, QMessageBox::Abort};
    EXPECT_NO_THROW(FUSB->CheckDeviceCompatibility(*FOther));
    EXPECT_THROW(FUSB->CheckDeviceCompatibility(*FOther), EAbort);
    ASSERT_EQ(FPrompter.Prompts.size(), 2u);
    EXPECT_EQ(FPrompter.Prompts[0].Text,
              QStringLiteral("Das angeschlossene Gerät ist nicht kompatibel.\r\n"
                             "Das Ignorieren kann zu schwerwiegenden Fehlern führen."));
    // A compatible specification asks nothing, so the count stays at 2.
    EXPECT_NO_THROW(FUSB->CheckDeviceCompatibility(*FMatching));
    EXPECT_EQ(FPrompter.Prompts.size(), 2u);
}

TEST_F(TCompatibilityTest, ASilentDeviceEndsTheCheckBeforeThePolicy)
{
    FRoot.InstallCore();
    LoadSpecs();
    // A silent device ends the check with EAbort and its message before any policy question is
    // asked.
    FDevsim.Control("silence on");
    EXPECT_THROW(FUSB->CheckDeviceCompatibility(*FMatching), EAbort);
    EXPECT_EQ(FMessages, std::vector<QString>{"Das Gerät antwortet nicht."});
    EXPECT_TRUE(FPrompter.Prompts.empty());
}

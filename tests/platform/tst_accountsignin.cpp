#include "platform/AccountSignIn.h"

#include <QTest>

class TestAccountSignIn final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noProviderConfigured_onLinux();
};

void TestAccountSignIn::noProviderConfigured_onLinux()
{
    // Screens leave the platform account button out until a provider exists.
    QCOMPARE(AccountSignIn::configured(), nullptr);
}

QTEST_GUILESS_MAIN(TestAccountSignIn)
#include "tst_accountsignin.moc"

#include "platform/AccountSignIn.h"

#include <QTest>

class TestAccountSignIn final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noProvider_withoutConfiguration();
};

void TestAccountSignIn::noProvider_withoutConfiguration()
{
    // Screens leave the platform account button out until an issuer and client id are configured.
    qunsetenv("QEL_ACCOUNT_ISSUER");
    qunsetenv("QEL_ACCOUNT_CLIENT_ID");
    QCOMPARE(AccountSignIn::configured(), nullptr);
}

QTEST_GUILESS_MAIN(TestAccountSignIn)
#include "tst_accountsignin.moc"

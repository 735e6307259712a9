#include "platform/AccountSignIn.h"
#include "support/FakeAccountSignIn.h"
#include "support/WaitForTask.h"

#include <QTest>

class TestAccountSignIn final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void noProvider_withoutConfiguration();
    void configuredProvider_isTheOneSet();
    void fake_reportsScriptedOutcomesAndRecordsScopes();
    void fake_heldRequest_finishesOnceWhenTold();
};

void TestAccountSignIn::cleanup()
{
    AccountSignIn::setConfigured(nullptr);
}

void TestAccountSignIn::noProvider_withoutConfiguration()
{
    // Screens leave the platform account button out until an issuer and client id are configured.
    qunsetenv("QEL_ACCOUNT_ISSUER");
    qunsetenv("QEL_ACCOUNT_CLIENT_ID");
    QCOMPARE(AccountSignIn::configured(), nullptr);
}

void TestAccountSignIn::configuredProvider_isTheOneSet()
{
    FakeAccountSignIn fake;
    AccountSignIn::setConfigured(&fake);
    QCOMPARE(AccountSignIn::configured(), static_cast<AccountSignIn *>(&fake));
}

void TestAccountSignIn::fake_reportsScriptedOutcomesAndRecordsScopes()
{
    using Scope = AccountSignIn::Scope;
    FakeAccountSignIn fake;
    fake.outcomes = {false, true};

    QCOMPARE(TestTasks::waitFor(fake.signIn({Scope::FullName, Scope::Email})), std::optional(false));
    QCOMPARE(TestTasks::waitFor(fake.signIn({Scope::Email})), std::optional(true));
    QCOMPARE(TestTasks::waitFor(fake.signIn({})), std::optional(true));
    QCOMPARE(fake.requests, (QList<QList<Scope>> {{Scope::FullName, Scope::Email}, {Scope::Email}, {}}));
}

void TestAccountSignIn::fake_heldRequest_finishesOnceWhenTold()
{
    FakeAccountSignIn fake;
    fake.holdRequests = true;
    std::optional<bool> outcome;
    int outcomes = 0;
    QCoro::connect(
        fake.signIn({AccountSignIn::Scope::FullName, AccountSignIn::Scope::Email}), &fake, [&](bool success) {
            outcome = success;
            ++outcomes;
        });
    QCOMPARE(outcomes, 0);
    fake.finish(false);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes, 1, 10000);
    QCOMPARE(outcome, std::optional(false));
    fake.finish(true);
    QCoreApplication::processEvents();
    QCOMPARE(outcomes, 1);
}

QTEST_GUILESS_MAIN(TestAccountSignIn)
#include "tst_accountsignin.moc"

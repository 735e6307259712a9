/*
 * Drives the sales portal's root view through sign-in, the dashboard and the pages pushed from its
 * tiles, against the local recording host that SalesRig starts. init() builds a fresh rig and root
 * view for each test and hands the root a refresh callback that only counts its calls in
 * m_refreshes. Tests find the page on top of the portal's navigation stack with current<View>(),
 * click widgets with QTest, then check widget state, the URLs caught in m_browser and the requests
 * the host recorded. Teardown order matters: the root holds a raw pointer to the rig's store, so
 * cleanup() destroys the root first.
 */
#include "SalesRig.h"

#include "portals/sales/SalesApprovalsView.h"
#include "portals/sales/SalesAuthView.h"
#include "portals/sales/SalesDashboardView.h"
#include "portals/sales/SalesFinanceView.h"
#include "portals/sales/SalesPipelineView.h"
#include "portals/sales/SalesPresets.h"
#include "portals/sales/SalesRootView.h"
#include "portals/sales/SalesVaultView.h"
#include "support/NothingSent.h"
#include "support/UrlCatcher.h"
#include "support/WidgetProbe.h"
#include "ui/ActivitySpinner.h"
#include "ui/LoadingRow.h"
#include "ui/NavigationStack.h"
#include "ui/PortalRootView.h"
#include "ui/Style.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Collects the column-0 display text of every row in row order, so a test can compare a whole
// rendered list at once; an empty model gives an empty list. A multi-line row comes back as one
// string with its lines joined by '\n'.
QStringList displayTexts(const QAbstractItemModel *model)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, 0).data(Qt::DisplayRole).toString());
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, with initTestCase() once before all of them and
// init()/cleanup() around each one.
class TestSalesScreens final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signIn_startsWithPresetEmail();
    void presetEmail_isASetting();
    void fillDemo_overwritesBothFields();
    void errorLine_onlyWhenThereIsAnError();
    void signIn_showsSpinnerThenDashboard();
    void googleButton_opensSalesHostPage();
    void appleButton_doesNothing();
    void root_refreshesAttestationEachTimeShown();
    void dashboard_showsUserAndTiles();
    void dashboardMadeAhead_sendsNothing_showsTheUserSignedIn();
    void pipeline_rows();
    void pipeline_emptyAnswer_showsEmptyStateAfterLoading();
    void approvals_rows();
    void finance_rows();
    void vaultPage_isStatic();
    void pipelineOpenedTwice_fetchesTwice();
    void signOut_emptiesWorkspaces();
    void dealsUnauthorized_returnsToSignIn();

private:
    // Signs the store in directly and shows the root with the dashboard.
    void showSignedIn();
    // qobject_cast yields null when the top page is another view type. That lets the same call
    // work as a condition inside QTRY_VERIFY and as an accessor once a test has verified that page
    // is showing.
    template <typename View> View *current() const
    {
        return qobject_cast<View *>(m_root->portal()->stack()->currentPage());
    }
    // Looks a tile up by its title() on the current dashboard; returns null when the dashboard is
    // not on top or no tile has that title.
    SalesTile *tile(const QString &title) const;

    // Owns the recording host, the HTTP client and the store that the root view borrows.
    std::unique_ptr<SalesRig> m_rig;
    std::unique_ptr<SalesRootView> m_root;
    // Counts calls of the attestation refresh callback given to the root in init(); reset to zero
    // per test.
    int m_refreshes = 0;
    UrlCatcher m_browser {{QStringLiteral("http"), QStringLiteral("https")}}; // stands in for the browser
};

void TestSalesScreens::initTestCase()
{
    // Run once for the whole test object so that every QSettings access goes to the test location;
    // the style is applied so views get the application palette the colour checks compare against.
    useTestSettings();
    Style::applyApplicationStyle();
}

void TestSalesScreens::init()
{
    // Per-test clearing keeps keys written by one test, such as the demo-account keys in
    // presetEmail_isASetting, from reaching the next one.
    clearTestSettings();
    m_browser.opened.clear();
    m_refreshes = 0;
    // A rig that fails to start fails init(), and Qt Test then skips the test body.
    m_rig = std::make_unique<SalesRig>();
    QVERIFY(m_rig->start());
    // The callback bumps the counter and completes with false at once, without any handshake;
    // root_refreshesAttestationEachTimeShown relies on this counter.
    m_root = std::make_unique<SalesRootView>(m_rig->store.get(), [this]() -> QCoro::Task<bool> {
        ++m_refreshes;
        co_return false;
    });
    // A fixed window size gives the layout known geometry for the position check in
    // errorLine_onlyWhenThereIsAnError.
    m_root->resize(520, 740);
}

void TestSalesScreens::cleanup()
{
    // The root goes first because it was built from m_rig->store.get(); releasing the rig first
    // would leave the root pointing at a destroyed store.
    m_root.reset();
    m_rig.reset();
}

void TestSalesScreens::showSignedIn()
{
    // Sets the session straight into the store, so no sign-in request reaches the host; the wait
    // lets the store finish before the window appears.
    TestTasks::waitFor(m_rig->store->setSession(QStringLiteral("sid=s1"), QStringLiteral("ae@qel-halden.com")));
    m_root->show();
    // Waits up to ten seconds because the root may switch pages asynchronously after show().
    QTRY_VERIFY_WITH_TIMEOUT(current<SalesDashboardView>(), 10000);
}

SalesTile *TestSalesScreens::tile(const QString &title) const
{
    SalesDashboardView *dashboard = current<SalesDashboardView>();
    if (!dashboard)
        return nullptr;
    for (SalesTile *button : dashboard->tileButtons()) {
        if (button->title() == title)
            return button;
    }
    return nullptr;
}

void TestSalesScreens::signIn_startsWithPresetEmail()
{
    m_root->show();
    auto *signIn = current<SalesAuthView>();
    QVERIFY(signIn);
    // With no demo-account setting the e-mail field starts with the built-in preset, while the
    // password starts empty and masked.
    QCOMPARE(signIn->emailField()->text(), QStringLiteral("ae.demo@qel-halden.com"));
    QCOMPARE(signIn->passwordField()->text(), QString());
    QCOMPARE(signIn->passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(signIn->emailField()->placeholderText(), QStringLiteral("Email"));
    QCOMPARE(signIn->passwordField()->placeholderText(), QStringLiteral("Password"));
    QCOMPARE(signIn->signInButton()->text(), QStringLiteral("Sign in with Password"));
    QCOMPARE(signIn->googleButton()->text(), QStringLiteral("Sign in with Google"));
    QCOMPARE(signIn->appleButton()->text(), QStringLiteral("Sign in with Apple"));
    // It does nothing, so it says so: disabled, with its tooltip.
    QVERIFY(!signIn->appleButton()->isEnabled());
    QCOMPARE(signIn->appleButton()->toolTip(), QStringLiteral("Not available yet"));
    QCOMPARE(signIn->fillDemoButton()->text(), QStringLiteral("Fill Demo AE Credentials"));
    // Only visible labels are collected, so these checks also prove the branding and divider texts
    // are actually shown.
    const QStringList labels = WidgetProbe::visibleLabelTexts(signIn);
    QVERIFY(labels.contains(QStringLiteral("Ruri Riravi")));
    QVERIFY(labels.contains(
        QStringLiteral("Sales & Deal Making - influence, produce, get paid.\nOne path from registered deal to cash.")));
    QVERIFY(labels.contains(QStringLiteral("or demo account")));
}

void TestSalesScreens::presetEmail_isASetting()
{
    // Both keys are written before a new root is built, so the sign-in view is made with them; the
    // default-constructed AttestationRefresh leaves m_refreshes out of this test.
    QSettings().setValue(QStringLiteral("sales/demoAccountEmail"), QStringLiteral("rep@example.org"));
    QSettings().setValue(QStringLiteral("sales/demoAccountPassword"), QStringLiteral("other"));
    m_root = std::make_unique<SalesRootView>(m_rig->store.get(), SalesRootView::AttestationRefresh());
    m_root->show();
    auto *signIn = current<SalesAuthView>();
    QVERIFY(signIn);
    QCOMPARE(signIn->emailField()->text(), QStringLiteral("rep@example.org"));
    // The demo button fills the password from the setting as well, not only the e-mail.
    QTest::mouseClick(signIn->fillDemoButton(), Qt::LeftButton);
    QCOMPARE(signIn->passwordField()->text(), QStringLiteral("other"));
}

void TestSalesScreens::fillDemo_overwritesBothFields()
{
    m_root->show();
    auto *signIn = current<SalesAuthView>();
    QVERIFY(signIn);
    // The field is cleared first so keyClicks replaces the preset instead of appending to it.
    signIn->emailField()->clear();
    QTest::keyClicks(signIn->emailField(), QStringLiteral("someone@else.com"));
    QTest::keyClicks(signIn->passwordField(), QStringLiteral("typed"));
    QTest::mouseClick(signIn->fillDemoButton(), Qt::LeftButton);
    QCOMPARE(signIn->emailField()->text(), QStringLiteral("ae.demo@qel-halden.com"));
    QCOMPARE(signIn->passwordField()->text(), QStringLiteral("lumo"));
    // Filling does not sign in.
    QVERIFY(NothingSent::requestsBeforeProbe(m_rig->http, m_rig->host).isEmpty());
    QVERIFY(current<SalesAuthView>());
}

void TestSalesScreens::errorLine_onlyWhenThereIsAnError()
{
    // A 401 whose JSON error text is what the view should show verbatim.
    m_rig->host.answer(
        "POST", QStringLiteral("/api/auth/password"), TestAnswer::json(QJsonObject {{"error", "Wrong password"}}, 401));
    m_root->show();
    auto *signIn = current<SalesAuthView>();
    QVERIFY(signIn);
    QVERIFY(signIn->errorLabel()->isHidden());
    // Taken while the error label is still hidden; the later comparison proves showing it shifts
    // nothing.
    const int formHeight = signIn->signInButton()->y();

    QTest::keyClicks(signIn->passwordField(), QStringLiteral("nope"));
    QTest::mouseClick(signIn->signInButton(), Qt::LeftButton);
    // Sign-in is asynchronous, so the error label only appears after the host's answer arrives.
    QTRY_VERIFY_WITH_TIMEOUT(signIn->errorLabel()->isVisible(), 10000);
    QCOMPARE(signIn->errorLabel()->text(), QStringLiteral("Wrong password"));
    QCOMPARE(signIn->errorLabel()->palette().color(QPalette::WindowText), Style::red());
    // The line's room was kept: the button under the pointer does not move.
    QCoreApplication::processEvents();
    QCOMPARE(signIn->signInButton()->y(), formHeight);
    QVERIFY(current<SalesAuthView>() == signIn);

    // A new attempt starts without the old message.
    m_rig->host.answer("POST", QStringLiteral("/api/auth/password"), [] {
        // A delayed 204 keeps the second attempt in flight while the label is checked, so hiding
        // must happen when the attempt starts, not when the answer comes back.
        TestAnswer slow = TestAnswer::text("", 204);
        slow.delayMs = 1500;
        return slow;
    }());
    QTest::mouseClick(signIn->signInButton(), Qt::LeftButton);
    QVERIFY(signIn->errorLabel()->isHidden());
}

void TestSalesScreens::signIn_showsSpinnerThenDashboard()
{
    // The 1.5-second delay keeps the request pending long enough to inspect the loading state; the
    // Set-Cookie header supplies the session piece.
    TestAnswer slow = TestAnswer::text("", 200);
    slow.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "sid=abc123; HttpOnly"));
    slow.delayMs = 1500;
    m_rig->host.answer("POST", QStringLiteral("/api/auth/password"), slow);
    m_root->show();
    auto *signIn = current<SalesAuthView>();
    QVERIFY(signIn);
    // Surrounding blanks test two rules at once: the dashboard shows the e-mail as typed, while
    // the request body carries it trimmed.
    signIn->emailField()->setText(QStringLiteral(" ae@qel-halden.com "));
    QTest::keyClicks(signIn->passwordField(), QStringLiteral("lumo"));
    QTest::mouseClick(signIn->signInButton(), Qt::LeftButton);

    // While loading, the spinner replaces the button text, the accessible name keeps the button's
    // label, and the button stays enabled.
    QVERIFY(signIn->spinner()->isVisible());
    QCOMPARE(signIn->signInButton()->text(), QString());
    QCOMPARE(signIn->signInButton()->accessibleName(), QStringLiteral("Sign in with Password"));
    QVERIFY(signIn->signInButton()->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(current<SalesDashboardView>(), 10000);
    QCOMPARE(current<SalesDashboardView>()->emailLabel()->text(), QStringLiteral(" ae@qel-halden.com "));
    // Only one sign-in is made in this test, so the first recorded request is the one to inspect.
    const RecordedRequest sent = m_rig->host.requestsTo(QStringLiteral("/api/auth/password")).first();
    QCOMPARE(sent.jsonBody().toObject().value("email").toString(), QStringLiteral("ae@qel-halden.com"));
    QCOMPARE(sent.jsonBody().toObject().value("password").toString(), QStringLiteral("lumo"));
}

void TestSalesScreens::googleButton_opensSalesHostPage()
{
    m_root->show();
    auto *signIn = current<SalesAuthView>();
    QVERIFY(signIn);
    QTest::mouseClick(signIn->googleButton(), Qt::LeftButton);
    // The Google button opens the host's Google sign-in path in the browser; the app itself sends
    // nothing and the store stays signed out and idle.
    QCOMPARE(m_browser.opened, QList<QUrl> {QUrl(m_rig->host.baseUrl() + QStringLiteral("/api/auth/google"))});
    QVERIFY(current<SalesAuthView>() == signIn);
    QVERIFY(!m_rig->store->isSignedIn());
    QVERIFY(!m_rig->store->isLoading());
    QVERIFY(NothingSent::requestsBeforeProbe(m_rig->http, m_rig->host).isEmpty());
}

void TestSalesScreens::appleButton_doesNothing()
{
    m_root->show();
    auto *signIn = current<SalesAuthView>();
    QVERIFY(signIn);
    QTest::mouseClick(signIn->appleButton(), Qt::LeftButton);
    // A zero-length wait processes pending events, so any queued reaction to the click would
    // already have happened before the checks.
    QTest::qWait(0);
    QVERIFY(current<SalesAuthView>() == signIn);
    QVERIFY(m_browser.opened.isEmpty());
    QVERIFY(NothingSent::requestsBeforeProbe(m_rig->http, m_rig->host).isEmpty());
    QVERIFY(!m_rig->store->isSignedIn());
}

void TestSalesScreens::root_refreshesAttestationEachTimeShown()
{
    QCOMPARE(m_refreshes, 0);
    m_root->show();
    // Not before the window has had its frame: the handshake loads libraries.
    QCOMPARE(m_refreshes, 0);
    // The default QTRY timeout covers the deferred call after the window's first frame.
    QTRY_COMPARE(m_refreshes, 1);
    // Switching between sign-in and dashboard inside the root does not count.
    TestTasks::waitFor(m_rig->store->setSession(QStringLiteral("sid=s1"), QStringLiteral("ae@qel-halden.com")));
    QTRY_VERIFY_WITH_TIMEOUT(current<SalesDashboardView>(), 10000);
    TestTasks::waitFor(m_rig->store->signOut());
    QTRY_VERIFY_WITH_TIMEOUT(current<SalesAuthView>(), 10000);
    QCOMPARE(m_refreshes, 1);
    // Hiding and showing the root again counts as a new showing, so a second refresh follows.
    m_root->hide();
    m_root->show();
    QTRY_COMPARE(m_refreshes, 2);
}

void TestSalesScreens::dashboard_showsUserAndTiles()
{
    showSignedIn();
    SalesDashboardView *dashboard = current<SalesDashboardView>();
    QCOMPARE(dashboard->emailLabel()->text(), QStringLiteral("ae@qel-halden.com"));
    QStringList titles;
    QStringList subtitles;
    // Titles come from each tile's accessible name and subtitles from its accessible description,
    // in tileButtons() order.
    for (SalesTile *button : dashboard->tileButtons()) {
        titles.append(button->accessibleName());
        subtitles.append(button->accessibleDescription());
    }
    QCOMPARE(titles, (QStringList {"Pipeline", "Legal", "Finance", "Vault bind"}));
    QCOMPARE(subtitles,
        (QStringList {"Ruri riravi from register to paid.", "Contracts gated on sign-off.", "AR, invoices, renewals.",
            "Collateral leaves through QEL Vault."}));
    const QStringList labels = WidgetProbe::visibleLabelTexts(dashboard);
    QVERIFY(labels.contains(QStringLiteral("QEL Sales")));
    // Only the tile texts and the sign-out label are checked here; the header label is asserted
    // above among the visible labels.
    QCOMPARE(dashboard->signOutButton()->text(), QStringLiteral("Sign out"));
    // The dashboard itself loads nothing.
    QVERIFY(NothingSent::requestsBeforeProbe(m_rig->http, m_rig->host).isEmpty());
}

void TestSalesScreens::dashboardMadeAhead_sendsNothing_showsTheUserSignedIn()
{
    m_root->show();
    // The portal builds the dashboard ahead while the sign-in page is showing; the wait covers
    // that deferred construction.
    QTRY_VERIFY(m_root->portal()->mainMadeAhead());
    auto *ahead = qobject_cast<SalesDashboardView *>(m_root->portal()->mainMadeAhead());
    QVERIFY(ahead);
    QVERIFY(current<SalesAuthView>());
    // Made while nobody is signed in: nothing went out.
    QVERIFY(NothingSent::requestsBeforeProbe(m_rig->http, m_rig->host).isEmpty());

    TestTasks::waitFor(m_rig->store->setSession(QStringLiteral("sid=s1"), QStringLiteral("ae@qel-halden.com")));
    // After the session is set, the very object built ahead becomes the current page rather than a
    // new one, and its e-mail label picks up the user.
    QCOMPARE(current<SalesDashboardView>(), ahead);
    QCOMPARE(ahead->emailLabel()->text(), QStringLiteral("ae@qel-halden.com"));
    QVERIFY(ahead->emailLabel()->isVisible());
}

void TestSalesScreens::pipeline_rows()
{
    // One deal with only the required keys and one with every optional key, to check both the
    // fallback texts and the formatting.
    QJsonObject bare = dealJson("d1", "Fresh Lead", "Discovery");
    QJsonObject full = dealJson("d2", "Renewal", "Negotiation");
    full.insert("customer_name", "Acme");
    // A fractional value is shown rounded to whole units: 1234.6 becomes "EUR 1235".
    full.insert("est_value", 1234.6);
    full.insert("currency", "EUR");
    full.insert("idle_days", 7);
    TestAnswer answer = TestAnswer::json(QJsonObject {{"items", QJsonArray {bare, full}}});
    // The 500 ms delay keeps the loading row on screen long enough to be checked.
    answer.delayMs = 500;
    m_rig->host.answer("GET", QStringLiteral("/api/deals"), answer);
    showSignedIn();

    QTest::mouseClick(tile(QStringLiteral("Pipeline")), Qt::LeftButton);
    auto *pipeline = current<SalesPipelineView>();
    QVERIFY(pipeline);
    QCOMPARE(pipeline->title(), QStringLiteral("Pipeline"));
    // Until the host answers, one loading row instead of the empty state.
    QCOMPARE(pipeline->model()->rowCount(), 0);
    QVERIFY(pipeline->loadingRow()->isVisible());
    QCOMPARE(pipeline->loadingRow()->label()->text(), QStringLiteral("Loading…"));
    QTRY_COMPARE_WITH_TIMEOUT(pipeline->model()->rowCount(), 2, 10000);
    // The bare deal falls back to "Unknown Customer", "USD 0" and "Idle: 0d"; the full one shows
    // its customer, currency, rounded value and idle days.
    QCOMPARE(displayTexts(pipeline->model()),
        (QStringList {"Fresh Lead\nUnknown Customer • Discovery\nUSD 0\nIdle: 0d",
            "Renewal\nAcme • Negotiation\nEUR 1235\nIdle: 7d"}));
    // The second row's third line carries a fixed colour and keeps its idle text as a trailing
    // part of that line.
    const SalesRow row = pipeline->model()->rows().at(1);
    QCOMPARE(row.lines.at(2).color, QColor(0x80, 0x62, 0x14));
    QCOMPARE(row.lines.at(2).trailing.text, QStringLiteral("Idle: 7d"));
}

void TestSalesScreens::pipeline_emptyAnswer_showsEmptyStateAfterLoading()
{
    // An empty item list, delayed so the loading row is seen before the empty state replaces it.
    TestAnswer answer = TestAnswer::json(QJsonObject {{"items", QJsonArray {}}});
    answer.delayMs = 300;
    m_rig->host.answer("GET", QStringLiteral("/api/deals"), answer);
    showSignedIn();
    QTest::mouseClick(tile(QStringLiteral("Pipeline")), Qt::LeftButton);
    auto *pipeline = current<SalesPipelineView>();
    QVERIFY(pipeline);
    QVERIFY(pipeline->loadingRow()->isVisible());
    // Loaded and empty: the empty state, no spinner left behind.
    QTRY_COMPARE_WITH_TIMEOUT(
        displayTexts(pipeline->model()), QStringList {"No active deals registered on this account."}, 10000);
    // Once loaded, the loading row is both hidden and no longer in its loading state.
    QVERIFY(!pipeline->loadingRow()->isVisible());
    QVERIFY(!pipeline->loadingRow()->isLoading());
}

void TestSalesScreens::approvals_rows()
{
    // A bare JSON array: an empty deal name must read "(No deal)" and a missing requester must
    // read "Operator".
    m_rig->host.answer("GET", QStringLiteral("/api/approvals"),
        TestAnswer::json(QJsonArray {QJsonObject {{"id", "a1"}, {"status", "pending"}, {"deal_name", ""}},
            QJsonObject {
                {"id", "a2"}, {"status", "approved"}, {"deal_name", "Renewal"}, {"requested_by_name", "Rina"}}}));
    showSignedIn();
    QTest::mouseClick(tile(QStringLiteral("Legal")), Qt::LeftButton);
    auto *approvals = current<SalesApprovalsView>();
    QVERIFY(approvals);
    // The pushed page has its own title, distinct from the tile's "Legal".
    QCOMPARE(approvals->title(), QStringLiteral("Legal Approvals"));
    QCOMPARE(approvals->model()->rowCount(), 0);
    QVERIFY(approvals->loadingRow()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(approvals->model()->rowCount(), 2, 10000);
    QVERIFY(!approvals->loadingRow()->isVisible());
    QCOMPARE(displayTexts(approvals->model()),
        (QStringList {
            "(No deal)\nRequested by Operator • Status: pending", "Renewal\nRequested by Rina • Status: approved"}));
}

void TestSalesScreens::finance_rows()
{
    // One queue entry and two overdue invoices: the first with an empty deal name and three days,
    // the second with only an id.
    m_rig->host.answer("GET", QStringLiteral("/api/finance/workspace"),
        TestAnswer::json(QJsonObject {{"queue", QJsonArray {QJsonObject {{"id", "q1"}}}},
            {"overdue",
                QJsonArray {
                    QJsonObject {{"id", "i1"}, {"deal_name", ""}, {"customer_name", "Acme"}, {"days_overdue", 3}},
                    QJsonObject {{"id", "i2"}}}}}));
    showSignedIn();
    QTest::mouseClick(tile(QStringLiteral("Finance")), Qt::LeftButton);
    auto *finance = current<SalesFinanceView>();
    QVERIFY(finance);
    QCOMPARE(finance->title(), QStringLiteral("Finance Workspace"));
    QCOMPARE(finance->model()->rowCount(), 0);
    QVERIFY(finance->loadingRow()->isVisible());
    // Five rows: a queue heading, the queue count, an overdue heading, then one row per overdue
    // invoice.
    QTRY_COMPARE_WITH_TIMEOUT(finance->model()->rowCount(), 5, 10000);
    QVERIFY(!finance->loadingRow()->isVisible());
    QCOMPARE(displayTexts(finance->model()),
        (QStringList {"Queue Status", "AR Submissions in Queue\n1", "Overdue Invoices", "Acme • 3 days overdue",
            "(No deal)\nUnknown Customer • 0 days overdue"}));
    // An empty invoice name stays an empty headline; it is not replaced.
    QCOMPARE(finance->model()->rows().at(3).lines.at(0).text, QString());
    // Row 3 is the first overdue invoice; its second line, customer and days overdue, is drawn in
    // the style's red.
    QCOMPARE(finance->model()->rows().at(3).lines.at(1).color, Style::red());
}

void TestSalesScreens::vaultPage_isStatic()
{
    // The vault page shows fixed texts and loads nothing from the host.
    showSignedIn();
    QTest::mouseClick(tile(QStringLiteral("Vault bind")), Qt::LeftButton);
    auto *vault = current<SalesVaultView>();
    QVERIFY(vault);
    const QStringList labels = WidgetProbe::visibleLabelTexts(vault);
    QVERIFY(labels.contains(QStringLiteral("QEL Vault Binding")));
    QVERIFY(labels.contains(
        QStringLiteral("Collateral egress gated through QEL Vault.\nSOC 2 type II verified audit trail.")));
    QVERIFY(NothingSent::requestsBeforeProbe(m_rig->http, m_rig->host).isEmpty());
}

void TestSalesScreens::pipelineOpenedTwice_fetchesTwice()
{
    // A standing empty answer serves every visit, so only the request count changes between
    // visits.
    m_rig->host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"items", QJsonArray {}}}));
    showSignedIn();
    NavigationStack *stack = m_root->portal()->stack();

    QTest::mouseClick(tile(QStringLiteral("Pipeline")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->host.requestsTo(QStringLiteral("/api/deals")).size(), 1, 10000);
    // The stack's back button pops the pipeline page and returns to the dashboard.
    QTest::mouseClick(stack->backButton(), Qt::LeftButton);
    QTRY_VERIFY(current<SalesDashboardView>());
    // Opening the page again sends a new GET rather than reusing the first answer.
    QTest::mouseClick(tile(QStringLiteral("Pipeline")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->host.requestsTo(QStringLiteral("/api/deals")).size(), 2, 10000);
    // Both fetches carry the cookie from the session set in showSignedIn().
    for (const RecordedRequest &request : m_rig->host.requestsTo(QStringLiteral("/api/deals")))
        QCOMPARE(request.header("Cookie"), QByteArray("sid=s1"));
}

void TestSalesScreens::signOut_emptiesWorkspaces()
{
    // Queued answers are used in order: the first visit gets the "First" deal, and the second gets
    // the "Second" deal after a one-second delay.
    m_rig->host.enqueue("GET", QStringLiteral("/api/deals"),
        TestAnswer::json(QJsonObject {{"items", QJsonArray {dealJson("d1", "First")}}}));
    TestAnswer slow = TestAnswer::json(QJsonObject {{"items", QJsonArray {dealJson("d2", "Second")}}});
    slow.delayMs = 1000;
    m_rig->host.enqueue("GET", QStringLiteral("/api/deals"), slow);
    // A standing sign-in answer whose Set-Cookie gives the second session.
    m_rig->host.answer("POST", QStringLiteral("/api/auth/password"), [] {
        TestAnswer answer = TestAnswer::text("", 200);
        answer.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "sid=second"));
        return answer;
    }());
    showSignedIn();
    NavigationStack *stack = m_root->portal()->stack();

    QTest::mouseClick(tile(QStringLiteral("Pipeline")), Qt::LeftButton);
    // Compares only the first line of the first row, the deal's name.
    QTRY_COMPARE_WITH_TIMEOUT(displayTexts(current<SalesPipelineView>()->model()).value(0).section('\n', 0, 0),
        QStringLiteral("First"), 10000);
    QTest::mouseClick(stack->backButton(), Qt::LeftButton);
    QTRY_VERIFY(current<SalesDashboardView>());
    QTest::mouseClick(current<SalesDashboardView>()->signOutButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(current<SalesAuthView>(), 10000);
    // The store's deal list is empty as soon as the sign-in page is back.
    QVERIFY(m_rig->store->deals().isEmpty());

    auto *signIn = current<SalesAuthView>();
    // After sign-out the form is reset: preset e-mail and an empty password.
    QCOMPARE(signIn->emailField()->text(), QStringLiteral("ae.demo@qel-halden.com"));
    QCOMPARE(signIn->passwordField()->text(), QString());
    // Demo fill then sign-in goes through the real password request, answered with the second
    // session.
    QTest::mouseClick(signIn->fillDemoButton(), Qt::LeftButton);
    QTest::mouseClick(signIn->signInButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(current<SalesDashboardView>(), 10000);
    QTest::mouseClick(tile(QStringLiteral("Pipeline")), Qt::LeftButton);
    // Signed out, the deals went with the session: loading again from nothing.
    QCOMPARE(current<SalesPipelineView>()->model()->rowCount(), 0);
    // The delayed second answer keeps the loading row visible for this check.
    QVERIFY(current<SalesPipelineView>()->loadingRow()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(displayTexts(current<SalesPipelineView>()->model()).value(0).section('\n', 0, 0),
        QStringLiteral("Second"), 10000);
}

void TestSalesScreens::dealsUnauthorized_returnsToSignIn()
{
    // Every deals fetch is answered with 401.
    m_rig->host.answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {{"error", "expired"}}, 401));
    showSignedIn();
    QTest::mouseClick(tile(QStringLiteral("Pipeline")), Qt::LeftButton);
    // The pipeline page is pushed before the answer arrives.
    QVERIFY(current<SalesPipelineView>());
    // A 401 on deals takes the root back to the sign-in page.
    QTRY_VERIFY_WITH_TIMEOUT(current<SalesAuthView>(), 10000);
    // The whole dashboard went, pushed pages included.
    QCOMPARE(m_root->portal()->stack()->depth(), 1);
    QVERIFY(!m_root->portal()->isShowingMain());
}

// Q_OBJECT in a .cpp file needs the generated .moc included at the end of the same file.
QTEST_MAIN(TestSalesScreens)
#include "tst_sales_screens.moc"

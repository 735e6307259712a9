// Every endpoint's answer limit, held to the figures of docs/answer-limits.md. The
// figures are written out here, not taken from the product: raising a limit (or
// dropping it) must fail a row.

#include "app/VaultProbe.h"
#include "platform/HostConfig.h"
#include "platform/HttpClient.h"
#include "platform/account/OpenIdAccountSignIn.h"
#include "portals/console/McpStore.h"
#include "portals/docs/DocsStore.h"
#include "sales/SalesRig.h"
#include "security/keyring/SecureStore.h"
#include "support/LoopbackOpenIdProvider.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>
#include <tuple>

namespace {

// Binary units: 64 * KiB is 65536 bytes and 16 * MiB is 16777216 bytes, the sizes the limit table
// below is written in.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// One value per limited answer. answerAtAndPastItsLimit sends Deals, Approvals and Invoices to
// salesList, the three attestation steps to attestation, and the two OpenID steps to openId, so
// each shared helper picks its path from the value it is passed.
enum class Endpoint {
    DocsCatalogue,
    ToolList,
    Deals,
    Approvals,
    Invoices,
    ExecuteResult,
    AttestChallenge,
    Attest,
    Assert,
    VaultHealth,
    OpenIdDiscovery,
    OpenIdToken,
    SalesSignIn,
};

// A JSON answer followed by blanks, `bytes` long in all: whole, it decodes; cut
// anywhere in the blanks, it would still decode if the cut were not noticed.
QByteArray padded(const QJsonDocument &json, qint64 bytes)
{
    // Compact, so that almost all of the length is spaces. For bytes = 65537 and a 30-byte body,
    // 65507 spaces are appended, giving exactly 65537 bytes; bytes must not be less than the
    // compact body's size.
    QByteArray body = json.toJson(QJsonDocument::Compact);
    body.append(QByteArray(bytes - body.size(), ' '));
    return body;
}

// Status defaults to 200. salesSignIn passes 401, so that the padded body there is an error body.
TestAnswer answerOf(const QJsonDocument &json, qint64 bytes, int status = 200)
{
    TestAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = padded(json, bytes);
    return answer;
}

// The body the attest and assert steps answer with. attestation compares the client's stored
// ticket with the same string.
QJsonDocument ticketJson(const QString &ticket)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("ticket"), ticket}});
}

} // namespace

// Lets Endpoint be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Endpoint)

class TestAnswerLimits final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void answerAtAndPastItsLimit_data();
    void answerAtAndPastItsLimit();

private:
    void docsCatalogue(qint64 bytes, bool read);
    void toolList(qint64 bytes, bool read);
    void salesList(Endpoint endpoint, qint64 bytes, bool read);
    void executeResult(qint64 bytes, bool read);
    void attestation(Endpoint endpoint, qint64 bytes, bool read);
    void vaultHealth(qint64 bytes, bool read);
    void openId(Endpoint endpoint, qint64 bytes, bool read);
    void salesSignIn(qint64 bytes, bool read);

    // Made in init and dropped in cleanup, so every data row starts with a fresh host that has no
    // answers and no recorded requests.
    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<HttpClient> m_http;
    // No attestation on this machine unless a row says otherwise: the handshake gives up at once.
    std::unique_ptr<TestAttest> m_attest;
};

void TestAnswerLimits::initTestCase()
{
    useTestSettings();
}

void TestAnswerLimits::init()
{
    m_host = std::make_unique<TestHost>();
    QVERIFY(m_host->start());
    m_http = std::make_unique<HttpClient>();
    // The attestation client is given m_http and the host's address. docsCatalogue, toolList and
    // executeResult pass its client to their stores.
    m_attest = std::make_unique<TestAttest>(m_host->baseUrl(), QStringLiteral("X-Test-Attestation"), m_http.get());
    m_attest->device.supported = false;
}

void TestAnswerLimits::cleanup()
{
    // Reverse of init's order: the attestation client was built with m_http.get(), so it goes
    // before the client, and the client before the host.
    m_attest.reset();
    m_http.reset();
    m_host.reset();
    clearTestSettings();
}

void TestAnswerLimits::answerAtAndPastItsLimit_data()
{
    QTest::addColumn<Endpoint>("endpoint");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("read"); // the whole answer was taken as the host's

    // The figures of docs/answer-limits.md.
    const QList<std::tuple<const char *, Endpoint, qint64>> limits {
        {"docs catalogue", Endpoint::DocsCatalogue, 16 * MiB},
        {"tool list", Endpoint::ToolList, 8 * MiB},
        {"deals", Endpoint::Deals, 8 * MiB},
        {"approvals", Endpoint::Approvals, 8 * MiB},
        {"invoices", Endpoint::Invoices, 8 * MiB},
        {"execute result", Endpoint::ExecuteResult, 4 * MiB},
        {"attestation challenge", Endpoint::AttestChallenge, 64 * KiB},
        {"attest", Endpoint::Attest, 64 * KiB},
        {"assert", Endpoint::Assert, 64 * KiB},
        {"vault health", Endpoint::VaultHealth, 256 * KiB},
        {"OpenID discovery", Endpoint::OpenIdDiscovery, 256 * KiB},
        {"OpenID token", Endpoint::OpenIdToken, 64 * KiB},
        {"sales sign-in", Endpoint::SalesSignIn, 64 * KiB},
    };
    // Two rows per limit. At exactly the limit the answer must be taken; one byte over, it must
    // not be. For the tool list, 8388608 bytes expects read and 8388609 expects not read.
    for (const auto &[name, endpoint, limit] : limits) {
        QTest::addRow("%s: exactly the limit", name) << endpoint << limit << true;
        QTest::addRow("%s: one byte more", name) << endpoint << limit + 1 << false;
    }
}

void TestAnswerLimits::answerAtAndPastItsLimit()
{
    QFETCH(Endpoint, endpoint);
    QFETCH(qint64, bytes);
    QFETCH(bool, read);

    // Grouped endpoints pass the Endpoint on, so that the shared helper can choose the path and
    // the shape of the answer.
    switch (endpoint) {
    case Endpoint::DocsCatalogue: docsCatalogue(bytes, read); break;
    case Endpoint::ToolList: toolList(bytes, read); break;
    case Endpoint::Deals:
    case Endpoint::Approvals:
    case Endpoint::Invoices: salesList(endpoint, bytes, read); break;
    case Endpoint::ExecuteResult: executeResult(bytes, read); break;
    case Endpoint::AttestChallenge:
    case Endpoint::Attest:
    case Endpoint::Assert: attestation(endpoint, bytes, read); break;
    case Endpoint::VaultHealth: vaultHealth(bytes, read); break;
    case Endpoint::OpenIdDiscovery:
    case Endpoint::OpenIdToken: openId(endpoint, bytes, read); break;
    case Endpoint::SalesSignIn: salesSignIn(bytes, read); break;
    }
}

// Longer: the built-in catalogue.
void TestAnswerLimits::docsCatalogue(qint64 bytes, bool read)
{
    // The id host-1 lets the read case tell the host's entry apart in docs().
    const QJsonObject entry {{"id", "host-1"}, {"title", "From the host"}, {"category", "SOP"}};
    m_host->answer("GET", QStringLiteral("/api/docs/list"),
        answerOf(QJsonDocument(QJsonObject {{"docs", QJsonArray {entry}}}), bytes));
    DocsStore store(
        HostConfig({{HostConfig::Role::Documentation, m_host->baseUrl()}}), m_http.get(), m_attest->client.get());
    // Long timeout, because the body can be 16 MiB.
    QVERIFY(TestTasks::waitFor(store.load(), 60000));

    // Past the limit, the whole answer is dropped and the built-in catalogue shows, not a
    // truncated or empty list.
    QCOMPARE(store.showsBuiltInCatalogue(), !read);
    if (read) {
        QCOMPARE(store.docs().size(), 1);
        QCOMPARE(store.docs().first().id, QStringLiteral("host-1"));
    } else {
        QCOMPARE(store.docs(), DocsStore::builtInCatalogue());
    }
}

// Longer: the built-in tool list.
void TestAnswerLimits::toolList(qint64 bytes, bool read)
{
    const QJsonObject tool {{"name", "host-tool"}, {"description", "From the host"}};
    m_host->answer("GET", QStringLiteral("/api/mcp/tools"),
        answerOf(QJsonDocument(QJsonObject {{"tools", QJsonArray {tool}}}), bytes));
    McpStore store(HostConfig({{HostConfig::Role::Tools, m_host->baseUrl()}}), m_http.get(), m_attest->client.get());
    QVERIFY(TestTasks::waitFor(store.loadTools(), 60000));

    QCOMPARE(store.showsBuiltInTools(), !read);
    // The read case expects exactly the host's one tool, with no third field.
    if (read)
        QCOMPARE(store.tools(), (QList<McpToolItem> {{"host-tool", "From the host", std::nullopt}}));
    else
        QCOMPARE(store.tools(), McpToolItem::builtIn());
}

// Longer: the list stays as it was.
void TestAnswerLimits::salesList(Endpoint endpoint, qint64 bytes, bool read)
{
    // The rig brings its own host and store, so this row does not use m_host.
    SalesRig rig;
    QVERIFY(rig.start());
    SalesStore &store = *rig.store;
    // A session comes first, so that the fetches below go out as a signed-in user.
    QVERIFY(TestTasks::waitFor(store.setSession(QStringLiteral("sid=limits"), QStringLiteral("ae@qel-halden.com"))));

    // Each of these four is filled in by the switch: the path, the body for a given id, the fetch,
    // and the ids the store now shows.
    QString path;
    std::function<QJsonDocument(const QString &id)> answer;
    std::function<QCoro::Task<>()> fetch;
    std::function<QStringList()> shown;
    switch (endpoint) {
    case Endpoint::Deals:
        path = QStringLiteral("/api/deals");
        answer = [](const QString &id) { return QJsonDocument(QJsonObject {{"items", QJsonArray {dealJson(id)}}}); };
        fetch = [&store] { return store.fetchDeals(); };
        shown = [&store] { return idsOf(store.deals()); };
        break;
    case Endpoint::Approvals:
        path = QStringLiteral("/api/approvals");
        answer = [](const QString &id) {
            return QJsonDocument(QJsonArray {QJsonObject {{"id", id}, {"status", "pending"}}});
        };
        fetch = [&store] { return store.fetchApprovals(); };
        shown = [&store] { return idsOf(store.approvals()); };
        break;
    // Reached only by Invoices: the overdue list of the finance workspace.
    default:
        path = QStringLiteral("/api/finance/workspace");
        answer = [](const QString &id) {
            return QJsonDocument(QJsonObject {{"overdue", QJsonArray {QJsonObject {{"id", id}}}}});
        };
        fetch = [&store] { return store.fetchFinance(); };
        shown = [&store] { return idsOf(store.overdueInvoices()); };
        break;
    }

    // A small, unpadded first answer puts a known list, "before", in the store, so there is
    // something for the oversized answer to replace or leave alone.
    rig.host.enqueue("GET", path, TestAnswer::text(answer(QStringLiteral("before")).toJson(QJsonDocument::Compact)));
    QVERIFY(TestTasks::waitFor(fetch()));
    QCOMPARE(shown(), QStringList {"before"});

    // The second fetch gets the padded answer, which carries the id "after".
    rig.host.answer("GET", path, answerOf(answer(QStringLiteral("after")), bytes));
    QVERIFY(TestTasks::waitFor(fetch(), 60000));
    // Two requests show that the second fetch did reach the host, so "before" afterwards means the
    // answer was refused, not that it was never asked for.
    QCOMPARE(rig.host.requestsTo(path).size(), 2);
    QCOMPARE(shown(), QStringList {read ? "after" : "before"});
}

// Longer: error "The answer was too large to show.", no result.
void TestAnswerLimits::executeResult(qint64 bytes, bool read)
{
    m_host->answer(
        "POST", QStringLiteral("/api/mcp/execute"), answerOf(QJsonDocument(QJsonObject {{"output", "done"}}), bytes));
    McpStore store(HostConfig({{HostConfig::Role::Tools, m_host->baseUrl()}}), m_http.get(), m_attest->client.get());
    // executePrompt sends the prompt set here.
    store.setPrompt(QStringLiteral("verify the estate"));
    QVERIFY(TestTasks::waitFor(store.executePrompt(), 60000));

    // On refusal, no partial output is kept and the fixed error text is shown.
    QCOMPARE(store.resultText(), read ? QStringLiteral("done") : QString());
    QCOMPARE(store.errorMessage(), read ? QString() : QStringLiteral("The answer was too large to show."));
}

// Longer: the handshake fails; no ticket is stored.
void TestAnswerLimits::attestation(Endpoint endpoint, qint64 bytes, bool read)
{
    const QString challengePath = QStringLiteral("/api/attest/challenge");
    const QString attestPath = QStringLiteral("/api/attest/apple/attest");
    const QString assertPath = QStringLiteral("/api/attest/apple/assert");
    const QJsonDocument challenge(QJsonObject {{QStringLiteral("challenge"), QStringLiteral("chal-1")}});
    // Overrides init's default, so that the handshake actually runs through the host.
    m_attest->device.supported = true;
    m_host->answer("POST", challengePath, TestAnswer::text(challenge.toJson(QJsonDocument::Compact)));
    m_host->answer("POST", attestPath, TestAnswer::text(ticketJson(QStringLiteral("ticket-1")).toJson()));
    m_host->answer("POST", assertPath, TestAnswer::text(ticketJson(QStringLiteral("ticket-1")).toJson()));
    if (endpoint == Endpoint::Assert) {
        // An enrolled key without a ticket: the handshake asserts.
        m_attest->client->keyIdItem().write(QStringLiteral("key-0"));
    }
    // This local shadows the padded() helper for the rest of the method and names the path being
    // tested.
    const QString padded = endpoint == Endpoint::AttestChallenge ? challengePath
        : endpoint == Endpoint::Attest                           ? attestPath
                                                                 : assertPath;
    m_host->answer("POST", padded,
        answerOf(endpoint == Endpoint::AttestChallenge ? challenge : ticketJson(QStringLiteral("ticket-1")), bytes));

    // The refresh must finish in time, and it must report success exactly when the answer was
    // read.
    QCOMPARE(TestTasks::waitFor(m_attest->client->refresh(), 20000), std::optional<bool>(read));
    // Exactly one request to the padded path: a refused answer is not asked for again.
    QCOMPARE(m_host->requestsTo(padded).size(), 1);
    QCOMPARE(m_attest->client->ticket(), read ? QStringLiteral("ticket-1") : QString());
}

// Longer: the line is made from what arrived. The answer's last byte is one that no
// UTF-8 text may hold, so the line tells whether that byte was read: "unreachable"
// (not text) when it was, the leading characters when the answer was cut before it.
void TestAnswerLimits::vaultHealth(qint64 bytes, bool read)
{
    const QString service = VaultProbe::services().first();
    // bytes - 1 letters and then 0xff. At 256 KiB that is 262143 'a' and the byte 0xff, which is
    // the answer's last byte.
    m_host->answer("GET", u'/' + service + QStringLiteral("/health"),
        TestAnswer::text(QByteArray(bytes - 1, 'a') + QByteArray("\xff")));
    HttpClient &http = *m_http;
    const VaultProbe probe(HostConfig({{HostConfig::Role::Vault, m_host->baseUrl()}}), http);
    const std::optional<QList<VaultProbe::Line>> lines = TestTasks::waitFor(probe.run(), 60000);
    QVERIFY(lines);
    QVERIFY(!lines->isEmpty());
    // The cut case expects exactly 80 'a', so the line carries at most the first 80 characters of
    // the body.
    QCOMPARE(lines->first().text,
        service + (read ? QStringLiteral(": unreachable") : QStringLiteral(": ") + QString(80, u'a')));
}

// Discovery longer: the sign-in fails before the browser opens. Token longer: the sign-in fails.
void TestAnswerLimits::openId(Endpoint endpoint, qint64 bytes, bool read)
{
    LoopbackOpenIdProvider provider;
    QVERIFY(provider.start());
    (endpoint == Endpoint::OpenIdDiscovery ? provider.discoveryBytes : provider.tokenBytes) = bytes;
    ScriptedBrowser browser;
    OpenIdAccountSignIn::Settings settings;
    settings.issuer = provider.issuer();
    settings.clientId = provider.clientId;
    settings.name = QStringLiteral("Halden ID");
    // The browser callback goes through ScriptedBrowser, which records every URL it is asked to
    // open.
    OpenIdAccountSignIn account(
        settings, [&browser](const QUrl &url) { return browser.open(url); }, m_http.get());

    const std::optional<bool> signedIn
        = TestTasks::waitFor(account.signIn({AccountSignIn::Scope::FullName, AccountSignIn::Scope::Email}), 30000);
    QCOMPARE(signedIn, std::optional<bool>(read));
    // Discovery is requested once in every row, and is never retried after a refusal.
    QCOMPARE(provider.discoveryRequests, 1);
    // The browser opens only after discovery has been read. For "OpenID discovery: one byte more",
    // no browser opens and no token request follows; a token answer that is too large is refused
    // only after both have happened.
    const bool reachesBrowser = read || endpoint == Endpoint::OpenIdToken;
    QCOMPARE(browser.opened.size(), reachesBrowser ? 1 : 0);
    QCOMPARE(provider.tokenRequests.size(), reachesBrowser ? 1 : 0);
}

// Longer: the error text is not read: "Sign-in failed (HTTP n)".
void TestAnswerLimits::salesSignIn(qint64 bytes, bool read)
{
    SalesRig rig;
    QVERIFY(rig.start());
    rig.host.answer("POST", QStringLiteral("/api/auth/password"),
        answerOf(QJsonDocument(QJsonObject {{"error", "Wrong password for this account"}}), bytes, 401));
    const std::optional<bool> signedIn = TestTasks::waitFor(
        rig.store->loginWithPassword(QStringLiteral("ae@qel-halden.com"), QStringLiteral("not it")), 30000);
    // The sign-in fails either way; only the message shows whether the body was taken.
    QCOMPARE(signedIn, std::optional<bool>(false));
    QCOMPARE(rig.store->errorMessage(),
        read ? QStringLiteral("Wrong password for this account") : QStringLiteral("Sign-in failed (HTTP 401)"));
}

QTEST_MAIN(TestAnswerLimits)
#include "tst_answerlimits.moc"

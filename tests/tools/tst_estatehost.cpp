/*
 * Tests the local estate host's HTTP answers through the product's own HttpClient. init starts a
 * fresh host on a free port and cleanup drops it. get and post build JSON requests against the
 * host's base URL and run them to completion with TestTasks::waitFor, giving an empty optional
 * when a send does not end in time. signIn posts the preset credentials and extracts the sid
 * cookie, which the sales-data tests send back. Other tests cover attestation, both through
 * AttestClient with a fake device and by raw requests, plus sales sign-in, data shapes, catalogue
 * and tool lists, vault health routes and the browser sign-in page.
 */
#include "EstateHost.h"
#include "platform/HttpClient.h"
#include "security/attest/AttestClient.h"
#include "support/FakeAppAttestService.h"
#include "support/TestAttest.h"
#include "support/WaitForTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

// The local estate host answers in the forms the client relies on.
class TestEstateHost final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void attestation_firstAttestsThenAsserts();
    void attestation_challengeIsGoodForOneUse();
    void attestation_assertionOfUnknownKeyIsRefused();
    void salesSignIn_data();
    void salesSignIn();
    void salesData_needSession_data();
    void salesData_needSession();
    void salesData_haveTheirForms();
    void docsList_hasCatalogueForm();
    void toolsList_andExecutionEcho();
    void vaultHealth_allEightServices();
    void browserSignInPage_andUnknownPath();

private:
    std::optional<HttpResult> get(const QString &path, const QByteArray &cookie = {});
    std::optional<HttpResult> post(const QString &path, const QJsonObject &body);
    QByteArray signIn();
    // A body that is not a JSON object yields an empty object, so later lookups give undefined
    // values and the checks fail rather than throw.
    static QJsonObject object(const HttpResult &result) { return QJsonDocument::fromJson(result.body).object(); }

    std::unique_ptr<EstateHost> m_host;
    // Kept across rows; only the host is rebuilt between them.
    HttpClient m_http;
};

// Port 0 lets the system choose a free port; a result of 0 fails the row.
void TestEstateHost::init()
{
    EstateHost::Options options;
    options.log = false;
    m_host = std::make_unique<EstateHost>(options);
    QVERIFY(m_host->listen(0) != 0);
}

void TestEstateHost::cleanup()
{
    m_host.reset();
}

// The Cookie header is sent only when one is given, so the default call is anonymous. waitFor
// gives the request up to 10 s.
std::optional<HttpResult> TestEstateHost::get(const QString &path, const QByteArray &cookie)
{
    HttpRequest request;
    request.url = QUrl(m_host->baseUrl() + path);
    request.setHeader("Accept", "application/json");
    if (!cookie.isEmpty())
        request.setHeader("Cookie", cookie);
    return TestTasks::waitFor(m_http.send(request));
}

// The body is sent as compact JSON with a JSON content type.
std::optional<HttpResult> TestEstateHost::post(const QString &path, const QJsonObject &body)
{
    HttpRequest request;
    request.url = QUrl(m_host->baseUrl() + path);
    request.method = HttpRequest::Method::Post;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return TestTasks::waitFor(m_http.send(request));
}

// The session cookie as the sales store keeps it: the "sid=" piece alone.
QByteArray TestEstateHost::signIn()
{
    const auto result = post(QStringLiteral("/api/auth/password"),
        {{QStringLiteral("email"), QStringLiteral("ae.demo@qel-halden.com")},
            {QStringLiteral("password"), QStringLiteral("lumo")}});
    if (!result)
        return {};
    // Keeps only the trimmed "sid=" piece and drops attributes: "sid=abc; Path=/; HttpOnly" gives
    // "sid=abc". Returns empty when there is no reply or no sid piece.
    for (const QByteArray &piece : result->header("Set-Cookie").split(';')) {
        if (piece.trimmed().startsWith("sid="))
            return piece.trimmed();
    }
    return {};
}

// A service name unique to this run keeps the client's stored key id and ticket apart from those
// of other tests.
void TestEstateHost::attestation_firstAttestsThenAsserts()
{
    FakeAppAttestService device;
    const QString service = TestAttest::uniqueServiceName();
    AttestClient client(
        {m_host->baseUrl(), service, QStringLiteral("qel-appattest-key-id"), QStringLiteral("qel-appattest-ticket"),
            QStringLiteral("com.example.docs"), QStringLiteral("X-Docs-Attestation")},
        &device, &m_http);

    // The first refresh must yield a ticket. The second must yield a different one, and the fake
    // device's last call must be an assertion: once a key is attested, the client asserts with it
    // instead of attesting again.
    QCOMPARE(TestTasks::waitFor(client.refresh(), 20000), std::optional(true));
    const QString first = client.ticket();
    QVERIFY(!first.isEmpty());
    QCOMPARE(TestTasks::waitFor(client.refresh(), 20000), std::optional(true));
    QVERIFY(client.ticket() != first);
    QCOMPARE(device.calls.last().operation, QStringLiteral("generateAssertion"));

    // Clears the stored key id and ticket so that a later run starts again from attestation.
    client.keyIdItem().write(QString());
    client.ticketItem().write(QString());
}

void TestEstateHost::attestation_challengeIsGoodForOneUse()
{
    const auto challenge = post(QStringLiteral("/api/attest/challenge"),
        {{QStringLiteral("platform"), QStringLiteral("apple")}, {QStringLiteral("app"), QStringLiteral("sales")}});
    QVERIFY(challenge && challenge->isSuccessStatus());
    const QString text = object(*challenge).value(QStringLiteral("challenge")).toString();
    QVERIFY(!text.isEmpty());

    // The same body is posted twice. The second post must get 403, because the challenge is good
    // for one use.
    const QJsonObject attest {{QStringLiteral("key_id"), QStringLiteral("k-1")},
        {QStringLiteral("attestation"), QStringLiteral("YXR0")}, {QStringLiteral("challenge"), text}};
    const auto first = post(QStringLiteral("/api/attest/apple/attest"), attest);
    QVERIFY(first && first->isSuccessStatus());
    QVERIFY(!object(*first).value(QStringLiteral("ticket")).toString().isEmpty());
    const auto replay = post(QStringLiteral("/api/attest/apple/attest"), attest);
    QVERIFY(replay);
    QCOMPARE(replay->status, 403);
}

// A fresh, valid challenge isolates the cause: the 403 and the missing ticket come from the key
// never having been attested.
void TestEstateHost::attestation_assertionOfUnknownKeyIsRefused()
{
    const auto challenge = post(QStringLiteral("/api/attest/challenge"),
        {{QStringLiteral("platform"), QStringLiteral("apple")}, {QStringLiteral("app"), QStringLiteral("x")}});
    QVERIFY(challenge);
    const auto result = post(QStringLiteral("/api/attest/apple/assert"),
        {{QStringLiteral("key_id"), QStringLiteral("never-attested")},
            {QStringLiteral("assertion"), QStringLiteral("YXNz")},
            {QStringLiteral("challenge"), object(*challenge).value(QStringLiteral("challenge"))}});
    QVERIFY(result);
    QCOMPARE(result->status, 403);
    QVERIFY(!object(*result).contains(QStringLiteral("ticket")));
}

// Rows show that the address is matched without regard to case while the password is not, and that
// an empty password is 400 rather than 401.
void TestEstateHost::salesSignIn_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");

    QTest::newRow("preset address") << "ae.demo@qel-halden.com"
                                    << "lumo" << 200;
    QTest::newRow("address in other case") << "AE.Demo@QEL-Halden.com"
                                           << "lumo" << 200;
    QTest::newRow("wrong password") << "ae.demo@qel-halden.com"
                                    << "Lumo" << 401;
    QTest::newRow("other address") << "someone@qel-halden.com"
                                   << "lumo" << 401;
    QTest::newRow("empty password") << "ae.demo@qel-halden.com"
                                    << "" << 400;
}

void TestEstateHost::salesSignIn()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, status);

    const auto result = post(QStringLiteral("/api/auth/password"),
        {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    QVERIFY(result);
    QCOMPARE(result->status, status);
    // Success must set a sid cookie. A failure must set none and give a non-empty error text.
    if (status == 200) {
        QVERIFY(result->header("Set-Cookie").startsWith("sid="));
    } else {
        QVERIFY(!result->header("Set-Cookie").contains("sid="));
        QVERIFY(!object(*result).value(QStringLiteral("error")).toString().isEmpty());
    }
}

void TestEstateHost::salesData_needSession_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("deals") << "/api/deals";
    QTest::newRow("approvals") << "/api/approvals";
    QTest::newRow("finance") << "/api/finance/workspace";
}

// Each path refuses both no cookie and a made-up sid with 401, and answers 200 with the cookie
// from a real sign-in.
void TestEstateHost::salesData_needSession()
{
    QFETCH(QString, path);
    QCOMPARE(get(path)->status, 401);
    QCOMPARE(get(path, "sid=made-up")->status, 401);
    const QByteArray cookie = signIn();
    QVERIFY(!cookie.isEmpty());
    QCOMPARE(get(path, cookie)->status, 200);
}

// Checks only the types of the fields the client reads: strings for ids, names and stages, and a
// number for est_value.
void TestEstateHost::salesData_haveTheirForms()
{
    const QByteArray cookie = signIn();
    const QJsonArray deals
        = object(*get(QStringLiteral("/api/deals"), cookie)).value(QStringLiteral("items")).toArray();
    QVERIFY(!deals.isEmpty());
    for (const QJsonValue &deal : deals) {
        for (const char *key : {"id", "name", "stage"})
            QVERIFY2(deal.toObject().value(QLatin1String(key)).isString(), key);
        QVERIFY(deal.toObject().value(QStringLiteral("est_value")).isDouble());
    }
    const QJsonArray approvals
        = object(*get(QStringLiteral("/api/approvals"), cookie)).value(QStringLiteral("items")).toArray();
    QVERIFY(!approvals.isEmpty());
    for (const QJsonValue &approval : approvals) {
        QVERIFY(approval.toObject().value(QStringLiteral("id")).isString());
        QVERIFY(approval.toObject().value(QStringLiteral("status")).isString());
    }
    const QJsonObject finance = object(*get(QStringLiteral("/api/finance/workspace"), cookie));
    // All three finance lists must be arrays and may be empty; each entry must have a string id.
    for (const char *list : {"queue", "invoices", "overdue"}) {
        QVERIFY2(finance.value(QLatin1String(list)).isArray(), list);
        for (const QJsonValue &invoice : finance.value(QLatin1String(list)).toArray())
            QVERIFY(invoice.toObject().value(QStringLiteral("id")).isString());
    }
}

void TestEstateHost::docsList_hasCatalogueForm()
{
    const auto result = get(QStringLiteral("/api/docs/list"));
    QVERIFY(result && result->isSuccessStatus());
    const QJsonArray docs = object(*result).value(QStringLiteral("docs")).toArray();
    QVERIFY(docs.size() > 4); // more than the client's built-in catalogue, so the two are told apart
    for (const QJsonValue &doc : docs) {
        for (const char *key : {"id", "title", "category"})
            QVERIFY2(doc.toObject().value(QLatin1String(key)).isString(), key);
        const QJsonValue summary = doc.toObject().value(QStringLiteral("summary"));
        // summary may be absent, but when present it must be a string.
        QVERIFY(summary.isUndefined() || summary.isString());
    }
}

void TestEstateHost::toolsList_andExecutionEcho()
{
    const QJsonArray tools = object(*get(QStringLiteral("/api/mcp/tools"))).value(QStringLiteral("tools")).toArray();
    QVERIFY(tools.size() > 4);
    for (const QJsonValue &tool : tools) {
        QVERIFY(tool.toObject().value(QStringLiteral("name")).isString());
        QVERIFY(tool.toObject().value(QStringLiteral("description")).isString());
    }

    // The prompt's padding, newline and non-ASCII mark test the echo; only containment is checked,
    // together with the session id.
    const auto result = post(QStringLiteral("/api/mcp/execute"),
        {{QStringLiteral("prompt"), QStringLiteral("  audit the vault ✓\n")},
            {QStringLiteral("sessionId"), QStringLiteral("ios-0A1B2C3D")}});
    QVERIFY(result && result->isSuccessStatus());
    const QString output = object(*result).value(QStringLiteral("output")).toString();
    QVERIFY2(output.contains(QStringLiteral("audit the vault ✓")) && output.contains(QStringLiteral("ios-0A1B2C3D")),
        qPrintable(output));

    // A prompt of spaces alone counts as empty and is refused with 400.
    const auto empty = post(QStringLiteral("/api/mcp/execute"), {{QStringLiteral("prompt"), QStringLiteral("   ")}});
    QCOMPARE(empty->status, 400);
}

void TestEstateHost::vaultHealth_allEightServices()
{
    // The list and its order of eight names are fixed; each /name/health must answer 200 with its
    // own name in the body.
    QCOMPARE(EstateHost::vaultServices(),
        (QStringList {"console", "library", "session", "authz", "audit", "hardpull", "share", "render"}));
    for (const QString &service : EstateHost::vaultServices()) {
        const auto result = get(QLatin1Char('/') + service + QStringLiteral("/health"));
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        QVERIFY(QString::fromUtf8(result->body).contains(service));
    }
    // There is no combined vault route; only the per-service health paths exist.
    QCOMPARE(get(QStringLiteral("/vault/health"))->status, 404);
}

void TestEstateHost::browserSignInPage_andUnknownPath()
{
    // The browser sign-in path serves an HTML page, while an unknown /api path gets 404.
    const auto page = get(QStringLiteral("/api/auth/google"));
    QCOMPARE(page->status, 200);
    QVERIFY(page->header("Content-Type").startsWith("text/html"));
    QCOMPARE(get(QStringLiteral("/api/nothing"))->status, 404);
}

QTEST_GUILESS_MAIN(TestEstateHost)
#include "tst_estatehost.moc"

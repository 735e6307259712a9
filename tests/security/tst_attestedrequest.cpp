/*
 * Tests AttestedRequest against a local TestHost with canned JSON answers and a
 * FakeAppAttestService standing in for the device. init builds a fresh host, device and
 * AttestClient for every test and registers default answers for the challenge, assert, attest and
 * list routes. Each test sends through the send helper, then reads the host's recorded requests to
 * check which handshake calls came first and what attestation header the real call carried.
 * cleanup wipes the stored key id and ticket so no state reaches the next test.
 */
#include "platform/HttpClient.h"
#include "security/attest/AttestClient.h"
#include "security/attest/AttestedRequest.h"
#include "support/FakeAppAttestService.h"
#include "support/TestAttest.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// The tests compare recorded request paths against these to tell handshake traffic apart from the
// call under test.
const QString listPath = QStringLiteral("/api/docs/list");
const QString challengePath = QStringLiteral("/api/attest/challenge");
const QString assertPath = QStringLiteral("/api/attest/apple/assert");
const QString attestPath = QStringLiteral("/api/attest/apple/attest");

} // namespace

class TestAttestedRequest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void read_isGetWithAcceptOnly();
    void write_isPostWithJsonBodyAndNoAccept();
    void unsupported_sendsWithoutAttestationHeader();
    void ticketEarnedByRefresh_isTheOneSent();
    void failedRefresh_sendsPreviousTicket();
    void failedFirstRefresh_sendsNoAttestationHeader();
    void answer_isReturnedWhateverTheStatus();
    void lifetimeGone_abortsRequest();
    void nothingBuilt_refreshesAndSendsNothing();

private:
    std::unique_ptr<AttestClient> client();
    // An empty lifetime pointer is the default, so only lifetimeGone_abortsRequest tests
    // cancellation.
    std::optional<HttpResult> send(HttpRequest request, QPointer<QObject> lifetime = {});
    QUrl url(const QString &path) const { return QUrl(m_host->baseUrl() + path); }

    std::unique_ptr<TestHost> m_host;
    // Owned here but handed to the client as a raw pointer, so it must outlive m_client.
    std::unique_ptr<FakeAppAttestService> m_device;
    std::unique_ptr<AttestClient> m_client;
    // A unique name per test, so values stored by one run do not show up in another.
    QString m_service;
};

void TestAttestedRequest::init()
{
    m_host = std::make_unique<TestHost>();
    // If the host cannot start, QVERIFY ends init and that test fails before any request is made.
    QVERIFY(m_host->start());
    m_device = std::make_unique<FakeAppAttestService>();
    m_service = TestAttest::uniqueServiceName();
    // The last config string is the header name the tests look for on sent requests.
    m_client = std::make_unique<AttestClient>(
        AttestClient::Config {m_host->baseUrl(), m_service, QStringLiteral("qel-appattest-key-id"),
            QStringLiteral("qel-appattest-ticket"), QStringLiteral("com.example.docs"),
            QStringLiteral("X-Docs-Attestation")},
        m_device.get());
    m_host->answer(
        "POST", challengePath, TestAnswer::json(QJsonObject {{QStringLiteral("challenge"), QStringLiteral("c-1")}}));
    // Attest and assert both answer "ticket-fresh", so any successful refresh leaves that ticket;
    // tests override a route by answering it again.
    m_host->answer(
        "POST", attestPath, TestAnswer::json(QJsonObject {{QStringLiteral("ticket"), QStringLiteral("ticket-fresh")}}));
    m_host->answer(
        "POST", assertPath, TestAnswer::json(QJsonObject {{QStringLiteral("ticket"), QStringLiteral("ticket-fresh")}}));
    m_host->answer("GET", listPath, TestAnswer::json(QJsonObject {{QStringLiteral("docs"), QJsonArray()}}));
}

void TestAttestedRequest::cleanup()
{
    // The stored items are reached through the client, so they are cleared before m_client is
    // reset.
    m_client->keyIdItem().write(QString());
    m_client->ticketItem().write(QString());
    m_client.reset();
    m_host.reset();
}

std::optional<HttpResult> TestAttestedRequest::send(HttpRequest request, QPointer<QObject> lifetime)
{
    // waitFor gives an optional around send's optional result; the outer one is empty if 20000 ms
    // pass first.
    const auto result = TestTasks::waitFor(
        AttestedRequest::send(
            *m_client, HttpClient::shared(), [request] { return std::optional<HttpRequest>(request); }, lifetime),
        20000);
    // Both a timeout and a send that produced no result collapse to nullopt.
    return result ? *result : std::nullopt;
}

void TestAttestedRequest::read_isGetWithAcceptOnly()
{
    // read only builds the request; nothing goes to the host here.
    const HttpRequest request = AttestedRequest::read(url(listPath));
    QCOMPARE(request.method, HttpRequest::Method::Get);
    QCOMPARE(request.headers, (QList<QPair<QByteArray, QByteArray>> {{"Accept", "application/json"}}));
    QVERIFY(request.body.isEmpty());
    QCOMPARE(request.timeout, std::chrono::milliseconds(std::chrono::seconds(60)));
}

void TestAttestedRequest::write_isPostWithJsonBodyAndNoAccept()
{
    // With attestation unsupported, the host should see exactly one request, the write itself.
    m_device->supported = false;
    m_host->answer("POST", QStringLiteral("/api/mcp/execute"),
        TestAnswer::json(QJsonObject {{QStringLiteral("output"), QStringLiteral("ok")}}));
    // The non-ASCII character checks that the body reaches the host as valid UTF-8 JSON.
    const QJsonObject body {{QStringLiteral("instruction"), QStringLiteral("list tools ✓")}};
    const auto result = send(AttestedRequest::write(
        url(QStringLiteral("/api/mcp/execute")), QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QVERIFY(result);
    QCOMPARE(result->status, 200);

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
    QVERIFY(!requests[0].hasHeader("Accept"));
    QCOMPARE(requests[0].jsonBody().toObject(), body);
}

void TestAttestedRequest::unsupported_sendsWithoutAttestationHeader()
{
    m_device->supported = false;
    const auto result = send(AttestedRequest::read(url(listPath)));
    QVERIFY(result);

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 1); // no handshake traffic at all
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].path, listPath);
    QCOMPARE(requests[0].header("Accept"), QByteArray("application/json"));
    QVERIFY(!requests[0].hasHeader("X-Docs-Attestation"));
    QVERIFY(!requests[0].hasHeader("Content-Type"));
}

void TestAttestedRequest::ticketEarnedByRefresh_isTheOneSent()
{
    // A stored key id makes the refresh take the assert route, so the expected order is challenge,
    // assert, then the list call.
    m_client->keyIdItem().write(QStringLiteral("key-0"));
    m_client->ticketItem().write(QStringLiteral("ticket-old"));

    QVERIFY(send(AttestedRequest::read(url(listPath))));

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0].path, challengePath);
    QCOMPARE(requests[1].path, assertPath);
    QCOMPARE(requests[2].path, listPath);
    QCOMPARE(requests[2].header("X-Docs-Attestation"), QByteArray("ticket-fresh"));
}

void TestAttestedRequest::failedRefresh_sendsPreviousTicket()
{
    m_client->keyIdItem().write(QStringLiteral("key-0"));
    m_client->ticketItem().write(QStringLiteral("ticket-old"));
    // Answering assert with 403 makes the refresh fail; the stored "ticket-old" must survive and
    // be sent.
    m_host->answer(
        "POST", assertPath, TestAnswer::json(QJsonObject {{QStringLiteral("error"), QStringLiteral("refused")}}, 403));

    QVERIFY(send(AttestedRequest::read(url(listPath))));

    const QList<RecordedRequest> sent = m_host->requestsTo(listPath);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].header("X-Docs-Attestation"), QByteArray("ticket-old"));
    QCOMPARE(m_client->ticket(), QStringLiteral("ticket-old"));
}

void TestAttestedRequest::failedFirstRefresh_sendsNoAttestationHeader()
{
    // An empty challenge fails the first refresh, and with no stored ticket there is nothing to
    // attach.
    m_host->answer("POST", challengePath, TestAnswer::json(QJsonObject {{QStringLiteral("challenge"), QString()}}));

    QVERIFY(send(AttestedRequest::read(url(listPath))));

    const QList<RecordedRequest> sent = m_host->requestsTo(listPath);
    QCOMPARE(sent.size(), 1);
    // Never an empty header.
    QVERIFY(!sent[0].hasHeader("X-Docs-Attestation"));
}

void TestAttestedRequest::answer_isReturnedWhateverTheStatus()
{
    m_device->supported = false;
    // A 503 is still a completed exchange, so it comes back as a result with its body and not as a
    // transport failure.
    m_host->answer("GET", listPath, TestAnswer::json(QJsonObject {{QStringLiteral("docs"), QJsonArray {1}}}, 503));
    const auto result = send(AttestedRequest::read(url(listPath)));
    QVERIFY(result);
    QVERIFY(!result->transportFailed());
    QCOMPARE(result->status, 503);
    QCOMPARE(result->body, QByteArray(R"({"docs":[1]})"));
}

void TestAttestedRequest::lifetimeGone_abortsRequest()
{
    m_device->supported = false;
    TestAnswer slow = TestAnswer::json(QJsonObject {});
    // The delay is longer than the 20000 ms wait, so the test can only pass if cancellation ends
    // the request.
    slow.delayMs = 30000;
    m_host->answer("GET", listPath, slow);
    auto *scope = new QObject;
    // The lifetime object is deleted as soon as the host has the request, while the answer is
    // still held back.
    connect(m_host.get(), &TestHost::requestReceived, scope, [scope] { scope->deleteLater(); });

    const auto result = send(AttestedRequest::read(url(listPath)), scope);
    QVERIFY(result);
    QCOMPARE(result->failure, HttpResult::Failure::Cancelled);
    QVERIFY(result->transportFailed());
}

void TestAttestedRequest::nothingBuilt_refreshesAndSendsNothing()
{
    m_client->keyIdItem().write(QStringLiteral("key-0"));
    m_client->ticketItem().write(QStringLiteral("ticket-old"));
    // The builder returns nothing, yet the refresh traffic must still happen and no request be
    // sent.
    bool built = false;
    const auto result = TestTasks::waitFor(AttestedRequest::send(*m_client, HttpClient::shared(),
                                               [&built]() -> std::optional<HttpRequest> {
                                                   built = true;
                                                   return std::nullopt;
                                               }),
        20000);
    QVERIFY(result);
    // The outer optional shows the task finished in time; the empty inner one shows no request was
    // made.
    QVERIFY(!*result);
    QVERIFY(built);

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 2); // the refresh only
    QCOMPARE(requests[0].path, challengePath);
    QCOMPARE(requests[1].path, assertPath);
}

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAttestedRequest)
#include "tst_attestedrequest.moc"

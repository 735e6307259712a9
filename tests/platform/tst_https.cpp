/*
 * Runs HttpClient against a loopback TLS TestHost whose certificate is issued, row by row, by one
 * of two test authorities, only one of which is added to the process-wide default SSL
 * configuration. Each data row varies the signer, the certified name and the validity window. It
 * then expects either a 200 answer with exactly one recorded request, or an UntrustedCertificate
 * transport failure with an empty request log even though a handshake began. A second test checks
 * that connectAhead opens one TLS session without sending anything, and that the next send reuses
 * it. Both tests read the authorities, so initTestCase must run first.
 */
#include "platform/HttpClient.h"
#include "support/TestCertificates.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QSslConfiguration>
#include <QTest>

#include <memory>

// The client against a real TLS host on loopback. The test's own CA is trusted for
// this process only; certificates it did not sign, that name another host or that
// have expired end the request at the handshake, before a request line is sent.
class TestHttps final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void certificate_decidesWhetherTheRequestIsSent_data();
    void certificate_decidesWhetherTheRequestIsSent();
    void connectAhead_handshakesOnceAndSendsNoRequest();

private:
    // Its certificate is trusted for this process once initTestCase has run, so what it issues can
    // pass verification.
    std::unique_ptr<TestCertificateAuthority> m_trusted;
    // This authority is never added to the trusted set, so every certificate it issues must fail
    // verification.
    std::unique_ptr<TestCertificateAuthority> m_unknown;
};

void TestHttps::initTestCase()
{
    m_trusted = std::make_unique<TestCertificateAuthority>(QStringLiteral("QEL Test CA"));
    m_unknown = std::make_unique<TestCertificateAuthority>(QStringLiteral("Some Other CA"));
    QVERIFY(m_trusted->isValid());
    QVERIFY(m_unknown->isValid());
    // Adding to a copy and installing that copy as the default makes the test CA trusted by
    // sockets created afterwards in this process, without touching the system store.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(m_trusted->certificate());
    QSslConfiguration::setDefaultConfiguration(configuration);
}

void TestHttps::certificate_decidesWhetherTheRequestIsSent_data()
{
    QTest::addColumn<bool>("signedByTrustedCa");
    QTest::addColumn<QString>("certifiedName");
    QTest::addColumn<int>("validFromDays"); // relative to now
    QTest::addColumn<int>("validUntilDays");
    QTest::addColumn<bool>("accepted");

    // Days count from now, so -1..1 straddles the present, -3..-1 ended yesterday and 1..3 starts
    // tomorrow. Only this row combines the trusted signer, the matching address and a current
    // window.
    QTest::newRow("trusted CA, this host, valid") << true << QStringLiteral("127.0.0.1") << -1 << 1 << true;
    QTest::newRow("unknown CA") << false << QStringLiteral("127.0.0.1") << -1 << 1 << false;
    QTest::newRow("another host's name") << true << QStringLiteral("other.example") << -1 << 1 << false;
    QTest::newRow("another address") << true << QStringLiteral("127.0.0.2") << -1 << 1 << false;
    QTest::newRow("expired") << true << QStringLiteral("127.0.0.1") << -3 << -1 << false;
    QTest::newRow("not yet valid") << true << QStringLiteral("127.0.0.1") << 1 << 3 << false;
}

void TestHttps::certificate_decidesWhetherTheRequestIsSent()
{
    QFETCH(bool, signedByTrustedCa);
    QFETCH(QString, certifiedName);
    QFETCH(int, validFromDays);
    QFETCH(int, validUntilDays);
    QFETCH(bool, accepted);

    // One instant feeds both bounds, so each window is an exact number of days either side of the
    // same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto issued = (signedByTrustedCa ? *m_trusted : *m_unknown)
                            .issue(certifiedName, now.addDays(validFromDays), now.addDays(validUntilDays));
    QVERIFY(!issued.certificate.isNull());
    QVERIFY(!issued.key.isNull());

    TestHost host;
    host.answer("GET", QStringLiteral("/hello"), TestAnswer::text("hello over tls"));
    QVERIFY(host.startTls(issued.certificate, issued.key));
    QVERIFY(host.baseUrl().startsWith(QLatin1String("https://127.0.0.1:")));

    HttpClient client;
    HttpRequest request;
    request.url = QUrl(host.baseUrl() + QStringLiteral("/hello"));
    // Waits at most 30 seconds; the next check fails the row if no result came back.
    const auto result = TestTasks::waitFor(client.send(request), 30000);
    QVERIFY(result);
    // The client reached the host and began TLS either way.
    QVERIFY(host.tlsHandshakesStarted() >= 1);
    if (accepted) {
        QCOMPARE(result->failure, HttpResult::Failure::None);
        QCOMPARE(result->status, 200);
        QCOMPARE(result->body, QByteArray("hello over tls"));
        // Exactly one recorded request to /hello shows that the answer came from a single attempt
        // with no retry.
        QCOMPARE(host.requestsTo(QStringLiteral("/hello")).size(), 1);
    } else {
        QVERIFY(result->transportFailed());
        QCOMPARE(result->failure, HttpResult::Failure::UntrustedCertificate);
        QVERIFY(result->body.isEmpty());
        // An empty request log is what separates a refusal at the handshake from a refusal made
        // after the request line went out.
        QVERIFY(host.requests().isEmpty());
    }
}

void TestHttps::connectAhead_handshakesOnceAndSendsNoRequest()
{
    // Issued by the trusted authority for the host's address, so this handshake itself succeeds.
    const auto issued = m_trusted->issue(QStringLiteral("127.0.0.1"));
    TestHost host;
    host.answer("GET", QStringLiteral("/hello"), TestAnswer::text("hello over tls"));
    QVERIFY(host.startTls(issued.certificate, issued.key));

    HttpClient client;
    client.connectAhead(QUrl(host.baseUrl() + QStringLiteral("/hello")));
    // The connection and its TLS session open; no request goes out on it.
    QTRY_COMPARE(host.tlsHandshakesStarted(), 1);
    // The pause gives any request that connectAhead might send time to arrive; without it, the
    // empty-log check would run the moment the handshake count reached one.
    QTest::qWait(300);
    QVERIFY(host.requests().isEmpty());

    // The user acts: the request goes out on that connection, with no second handshake.
    HttpRequest request;
    request.url = QUrl(host.baseUrl() + QStringLiteral("/hello"));
    const auto result = TestTasks::waitFor(client.send(request), 30000);
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(result->body, QByteArray("hello over tls"));
    QCOMPARE(host.requestsTo(QStringLiteral("/hello")).size(), 1);
    // The count is still one after send, so the request travelled on the connection opened ahead
    // and not on a new one.
    QCOMPARE(host.tlsHandshakesStarted(), 1);
}

// A core application without GUI is enough here, because only sockets and TLS are used.
QTEST_GUILESS_MAIN(TestHttps)
#include "tst_https.moc"

/*
 * Drives a real HttpClient into four local failures, a refused port, a host that holds its answer,
 * a TLS server whose certificate comes from an unknown CA, and a plain-HTTP host reached over
 * https, then checks the sentence FailureText::transport makes from each result. Each test goes
 * through send, which builds a fresh client per request and blocks until its task ends. The
 * expected text either matches exactly or checks its opening words and that the transport's own
 * description is kept inside.
 */
#include "platform/FailureText.h"
#include "platform/HttpClient.h"
#include "support/TestCertificates.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

// What the user reads when a host cannot be asked: the transport's own words, the
// host's name and the next step, for each way a request fails on a real connection.
class TestFailureText final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedConnection_namesHostAndNextStep();
    void silentHost_saysItDidNotAnswer();
    void untrustedCertificate_saysSo();
    void plainTextOnTlsPort_isNoCertificateFault();

private:
    // The timeout is the request's own; the wait for the task is bounded separately.
    std::optional<HttpResult> send(const QString &url, std::chrono::milliseconds timeout = std::chrono::seconds(30));
};

std::optional<HttpResult> TestFailureText::send(const QString &url, std::chrono::milliseconds timeout)
{
    HttpClient client;
    HttpRequest request;
    request.url = QUrl(url);
    request.timeout = timeout;
    // waitFor gives an empty optional if the task does not end within 30000 ms, which each test's
    // QVERIFY(result) turns into a failure.
    return TestTasks::waitFor(client.send(request), 30000);
}

void TestFailureText::refusedConnection_namesHostAndNextStep()
{
    const auto result = send(TestHost::unreachableBaseUrl() + QStringLiteral("/api/auth/password"));
    QVERIFY(result);
    // The platform's exact wording for a refused connection.
    QCOMPARE(result->errorString, QStringLiteral("Connection refused"));
    QCOMPARE(FailureText::transport(QStringLiteral("sales host"), *result),
        QStringLiteral("Can't reach the sales host (Connection refused). Check your connection, then try again."));
}

void TestFailureText::silentHost_saysItDidNotAnswer()
{
    TestHost host;
    QVERIFY(host.start());
    TestAnswer held = TestAnswer::text("late");
    // A held answer is not sent, so the 300 ms request timeout passes first and the failure is a
    // missing answer.
    held.held = true;
    host.answer("GET", QStringLiteral("/api/mcp/tools"), held);
    const auto result = send(host.baseUrl() + QStringLiteral("/api/mcp/tools"), std::chrono::milliseconds(300));
    QVERIFY(result);
    QCOMPARE(FailureText::transport(QStringLiteral("tools host"), *result),
        QStringLiteral("The tools host did not answer (No answer within 300 ms). Check your connection, then try "
                       "again."));
    // Lets the held answer go before the host is destroyed.
    host.release();
}

void TestFailureText::untrustedCertificate_saysSo()
{
    // A host whose certificate comes from a CA nobody here trusts.
    const TestCertificateAuthority unknownAuthority(QStringLiteral("Nobody Trusts This CA"));
    QVERIFY(unknownAuthority.isValid());
    const TestCertificateAuthority::Issued issued = unknownAuthority.issue(QStringLiteral("127.0.0.1"));

    QSslServer server;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(issued.certificate);
    tls.setPrivateKey(issued.key);
    // The server asks nothing of the client; only the client's judgement of the server's
    // certificate is under test.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(tls);
    // Port 0 lets the system choose a free port, read back with serverPort().
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    const auto result = send(QStringLiteral("https://127.0.0.1:%1/api/auth/password").arg(server.serverPort()));
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    // This case is told apart from other transport failures so the sentence can name the
    // certificate.
    QCOMPARE(result->failure, HttpResult::Failure::UntrustedCertificate);
    const QString text = FailureText::transport(QStringLiteral("sales host"), *result);
    QVERIFY2(text.startsWith(QStringLiteral("The sales host's certificate is not trusted (")), qPrintable(text));
    // The platform's description stays in the sentence.
    QVERIFY2(text.contains(result->errorString), qPrintable(text));
}

void TestFailureText::plainTextOnTlsPort_isNoCertificateFault()
{
    // A host that speaks plain HTTP where TLS was asked: the handshake fails, but no certificate was judged.
    TestHost host;
    QVERIFY(host.start());
    const auto result = send(QStringLiteral("https://127.0.0.1:%1/x").arg(host.port()));
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    // A failed handshake with no certificate judged is a plain transport failure, so the generic
    // "Can't reach" wording is used.
    QCOMPARE(result->failure, HttpResult::Failure::Transport);
    QVERIFY(FailureText::transport(QStringLiteral("sales host"), *result).startsWith(u"Can't reach the sales host ("));
}

QTEST_GUILESS_MAIN(TestFailureText)
#include "tst_failuretext.moc"

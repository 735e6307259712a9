/*
 * Checks that HttpClient follows the proxy environment variables only after
 * HttpClient::useSystemProxySettings has switched Qt to the system proxy configuration.
 * initTestCase makes a self-signed certificate for hostName with openssl and adds it to the
 * default TLS configuration. Before each test, init builds a fresh TLS host and a TestProxy that
 * routes CONNECT for hostName:443 to it, then clears the proxy variables so each test sets only
 * its own. Since hostName does not resolve, a request can succeed only through the proxy, and the
 * proxy's recorded request lines show whether it was used. cleanup switches system configuration
 * off again and tears both servers down.
 */
#include "platform/HttpClient.h"
#include "support/TestHost.h"
#include "support/TestProxy.h"
#include "support/WaitForTask.h"

#include <QFile>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The desktop's proxy, as staff desktops set it: https_proxy, http_proxy and no_proxy.
// A TLS host with a name of its own sits behind a loopback CONNECT proxy; the client
// trusts the host's certificate, so an answer proves the whole way through the tunnel.
class TestSystemProxy final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void systemSettingsOff_goesDirect();
    void https_tunnelsThroughTheProxy();
    void noProxy_listedHostGoesDirect();
    void loopback_neverThroughTheProxy_data();
    void loopback_neverThroughTheProxy();

private:
    HttpResult get(const QString &url);

    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::unique_ptr<QSslServer> m_tlsHost;
    std::unique_ptr<TestProxy> m_proxy;
};

namespace {

// A name under the reserved .test domain; it is the certificate's CN and subjectAltName and also
// the key the proxy routes on.
const QString hostName = QStringLiteral("docs.proxied.test");

// Answers every request on a TLS connection with "ok".
void answerOk(QSslSocket *socket)
{
    // The buffer is on the heap so the readyRead lambda can build up a request over several reads.
    // It is freed when the socket is destroyed, which the deleteLater on disconnect brings about.
    auto *seen = new QByteArray;
    QObject::connect(socket, &QObject::destroyed, [seen] { delete seen; });
    QObject::connect(socket, &QSslSocket::readyRead, socket, [socket, seen] {
        *seen += socket->readAll();
        // Answers only once the blank line ending the headers has arrived, so a request split over
        // reads waits here. Any request body is never read.
        if (!seen->contains("\r\n\r\n"))
            return;
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        // Closing after the reply, which also says Connection: close, ends the tunnel so nothing
        // carries over to the next request.
        socket->disconnectFromHost();
    });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace

void TestSystemProxy::initTestCase()
{
    // Points QStandardPaths' writable locations at test directories, away from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QVERIFY2(!openssl.isEmpty(), "openssl (from scripts/install-deps) makes the test host's certificate");
    const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = m_dir.filePath(QStringLiteral("cert.pem"));
    QProcess make;
    // Makes a P-256 key and a self-signed certificate valid for two days. hostName is both the
    // subject CN and a DNS subjectAltName, because hostname checks match the subjectAltName.
    make.start(openssl,
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + hostName, QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=DNS:") + hostName});
    // Gives openssl up to 30 s; a timeout or a non-zero exit fails the setup, and then no test
    // runs.
    QVERIFY(make.waitForFinished(30000));
    QCOMPARE(make.exitCode(), 0);

    QFile certFile(certPath);
    QVERIFY(certFile.open(QIODevice::ReadOnly));
    m_certificate = QSslCertificate(&certFile, QSsl::Pem);
    QVERIFY(!m_certificate.isNull());
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    m_key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    QVERIFY(!m_key.isNull());

    // The test host's certificate is trusted like a real estate host's; TLS is still checked.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    // Changing the default configuration makes every later client, including HttpClient's, trust
    // this host while still verifying it.
    trusted.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);
}

void TestSystemProxy::init()
{
    m_tlsHost = std::make_unique<QSslServer>();
    QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
    serverTls.setLocalCertificate(m_certificate);
    serverTls.setPrivateKey(m_key);
    // The host never asks the client for a certificate.
    serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_tlsHost->setSslConfiguration(serverTls);
    connect(m_tlsHost.get(), &QSslServer::pendingConnectionAvailable, this, [this] {
        // Takes every queued connection on each signal, because one signal can stand for several
        // connections.
        while (auto *socket = qobject_cast<QSslSocket *>(m_tlsHost->nextPendingConnection()))
            answerOk(socket);
    });
    // Port 0 lets the system pick a free port; the route below tells the proxy which one it is.
    QVERIFY(m_tlsHost->listen(QHostAddress::LocalHost, 0));

    m_proxy = std::make_unique<TestProxy>();
    QVERIFY(m_proxy->start());
    // CONNECT for hostName:443 reaches the TLS host's port, so the name never has to resolve.
    m_proxy->route(hostName + QStringLiteral(":443"), m_tlsHost->serverPort());

    // Clears both lower- and upper-case spellings so that variables from the runner's environment
    // cannot send a request through some other proxy.
    for (const char *name :
        {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestSystemProxy::cleanup()
{
    // Resets the process-wide factory setting that useSystemProxySettings turns on, so the next
    // test starts with it off.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    m_proxy.reset();
    m_tlsHost.reset();
}

HttpResult TestSystemProxy::get(const QString &url)
{
    // A fresh client each time: no connection is kept from an earlier proxy setting.
    HttpClient client;
    HttpRequest request;
    request.url = QUrl(url);
    request.timeout = std::chrono::seconds(20);
    // Waits 30 s, longer than the 20 s request timeout, so a stuck request should end as a failed
    // result. If nothing comes back in time, a default HttpResult is returned.
    std::optional<HttpResult> result = TestTasks::waitFor(client.send(request), 30000);
    if (!result) {
        qWarning("no result within 30 s");
        return {};
    }
    return *result;
}

void TestSystemProxy::systemSettingsOff_goesDirect()
{
    qputenv("https_proxy", m_proxy->url().toUtf8());
    // The control: with the system settings off the variables mean nothing; the name
    // does not resolve, so the request fails without touching the proxy.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    const HttpResult result = get(QStringLiteral("https://%1/api/docs/list").arg(hostName));
    QVERIFY(result.transportFailed());
    QCOMPARE(m_proxy->requests(), QStringList());
}

void TestSystemProxy::https_tunnelsThroughTheProxy()
{
    qputenv("https_proxy", m_proxy->url().toUtf8());
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    // System configuration is turned off just before this call, so the QVERIFY below shows that
    // this client call is what switches it on.
    HttpClient::useSystemProxySettings();
    QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());

    const HttpResult result = get(QStringLiteral("https://%1/api/docs/list").arg(hostName));
    QVERIFY2(!result.transportFailed(), qPrintable(result.errorString));
    QCOMPARE(result.status, 200);
    QCOMPARE(result.body, QByteArray("ok"));
    // Exactly one CONNECT line for port 443 proves the HTTPS request was tunnelled, not sent to
    // the proxy as a plain request.
    QCOMPARE(m_proxy->requests(), QStringList {QStringLiteral("CONNECT %1:443 HTTP/1.1").arg(hostName)});
}

void TestSystemProxy::noProxy_listedHostGoesDirect()
{
    qputenv("https_proxy", m_proxy->url().toUtf8());
    // With its leading dot, .proxied.test covers hostName as a suffix. The proxy is skipped, the
    // name does not resolve, and the request fails without the proxy seeing anything.
    qputenv("no_proxy", QStringLiteral("localhost,127.0.0.1,.proxied.test").toUtf8());
    HttpClient::useSystemProxySettings();

    const HttpResult result = get(QStringLiteral("https://%1/api/docs/list").arg(hostName));
    QVERIFY(result.transportFailed());
    QCOMPARE(m_proxy->requests(), QStringList());
}

void TestSystemProxy::loopback_neverThroughTheProxy_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("noProxy");

    // clang-format off
    QTest::newRow("127.0.0.1, no_proxy unset")   << "127.0.0.1" << "";
    // localhost must go direct even when no_proxy is unset.
    QTest::newRow("localhost, no_proxy unset")   << "localhost" << "";
    // Naming the loopback addresses in no_proxy must give the same direct route.
    QTest::newRow("127.0.0.1, no_proxy covers")  << "127.0.0.1" << "localhost,127.0.0.1,::1";
    // clang-format on
}

void TestSystemProxy::loopback_neverThroughTheProxy()
{
    QFETCH(QString, host);
    QFETCH(QString, noProxy);
    TestHost estate;
    QVERIFY(estate.start());
    estate.answer("GET", QStringLiteral("/api/docs/list"), TestAnswer::text("direct"));
    // Through a proxy "loopback" would name the proxy's machine, and plain http to it
    // would cross the network in clear: this machine is always reached directly.
    qputenv("http_proxy", m_proxy->url().toUtf8());
    qputenv("https_proxy", m_proxy->url().toUtf8());
    if (!noProxy.isEmpty())
        qputenv("no_proxy", noProxy.toUtf8());
    HttpClient::useSystemProxySettings();

    const HttpResult result = get(QStringLiteral("http://%1:%2/api/docs/list").arg(host).arg(estate.port()));
    QVERIFY2(!result.transportFailed(), qPrintable(result.errorString));
    QCOMPARE(result.body, QByteArray("direct"));
    // One request at the host and none at the proxy show that the answer came directly.
    QCOMPARE(estate.requestsTo(QStringLiteral("/api/docs/list")).size(), 1);
    QCOMPARE(m_proxy->requests(), QStringList());
}

QTEST_MAIN(TestSystemProxy)
#include "tst_systemproxy.moc"

/*
 * Tests HttpClient against local servers: TestHost serves scripted answers per method and path and
 * records parsed requests, while RecordingHost records raw bytes and connection counts. init gives
 * each test a fresh client and host, and the send helper waits up to 30 seconds on the task the
 * client returns. The tests check how each outcome is classed (answer, Transport, Timeout,
 * Cancelled, RefusedByPolicy), what goes on the wire and what does not, and how connectAhead,
 * destruction and shutDown affect connections and requests in flight.
 */
#include "platform/HttpClient.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// A loopback host that records every byte and connection, for what a client sends
// before it is asked to. Answers each complete request (headers and the body its
// Content-Length gives) with 200 "ok" on a kept-alive connection.
class RecordingHost final : public QObject
{
public:
    // Closes each connection as soon as it is accepted, before anything is read.
    bool closeOnAccept = false;
    // Counts every accepted connection, including those closed at once by closeOnAccept.
    int connections = 0;
    // All bytes from every connection, in arrival order; lets tests prove nothing was sent, or
    // that a body went out once.
    QByteArray received;
    // The first line of each complete request, in the order they were answered.
    QList<QByteArray> requestLines;

    bool start()
    {
        // Drains the whole queue in one signal, since several connections can be pending before
        // the slot runs.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                if (closeOnAccept) {
                    socket->close();
                    socket->deleteLater();
                    continue;
                }
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Listens on IPv4 loopback at a port the system picks; baseUrl reads that port, so use it
        // only after start returns true.
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    // Buffers per socket because a request can arrive split across reads, or several can arrive in
    // one read; the loop answers each complete one. Example: headers ending at index 100 with
    // Content-Length 20 need 124 buffered bytes before an answer.
    void read(QTcpSocket *socket)
    {
        const QByteArray bytes = socket->readAll();
        received += bytes;
        QByteArray &pending = m_pending[socket];
        pending += bytes;
        for (;;) {
            const qsizetype headersEnd = pending.indexOf("\r\n\r\n");
            if (headersEnd < 0)
                return;
            qsizetype length = 0;
            // Header names match without regard to case; mid(15) skips the 15 characters of
            // "content-length:". The last such line wins, and a missing header means an empty
            // body.
            for (const QByteArray &line : pending.left(headersEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Waits for the whole body, so a large POST split over reads gets exactly one answer.
            if (pending.size() < headersEnd + 4 + length)
                return;
            requestLines.append(pending.left(pending.indexOf("\r\n")));
            // Drops only this request's bytes; anything after it stays for the next pass of the
            // loop.
            pending.remove(0, headersEnd + 4 + length);
            // A fixed 200 with a length and no Connection: close, so the client can reuse the
            // connection.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        }
    }

    QTcpServer m_server;
    // Bytes of each socket not yet consumed by a complete request.
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace

class TestHttpClient final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void unreachableHost_isTransportFailure();
    void droppedConnection_isTransportFailure();
    void errorStatus_isAnswerWithBody_data();
    void errorStatus_isAnswerWithBody();
    void success_givesStatusHeadersAndBody();
    void post_sendsMethodHeadersAndBody();
    void cookies_areNeitherKeptNorSent();
    void cookieHeaderOfCaller_isSentAsGiven();
    void redirect_withinOrigin_isFollowed();
    void redirect_toOtherOrigin_isNotFollowed();
    void plainHttp_beyondLoopback_isRefused_data();
    void plainHttp_beyondLoopback_isRefused();
    void https_isAttemptedAndTlsFailureFails();
    void headerRule_data();
    void headerRule();
    void headerWithLineBreak_isRefused_data();
    void headerWithLineBreak_isRefused();
    void timeout_isTransportFailure();
    void maxBodyBytes_stopsHugeBodyAndKeepsWhatWasRead();
    void maxBodyBytes_bodyOfExactlyLimit_isComplete();
    void lifetimeDestroyed_abortsRequest();
    void requestTimeout_isSixtySeconds();
    void post_closedBeforeAnswer_isSentOnceAndFails_data();
    void post_closedBeforeAnswer_isSentOnceAndFails();
    void post_onKeptAliveConnection_isAnswered();
    void destroyed_endsRequestsInFlightAsCancelled();
    void shutDown_refusesLaterRequests();
    void connectAhead_opensOneConnectionAndSendsNothing();
    void connectAhead_closedByHost_postGoesOutOnce();
    void connectAhead_afterARequest_opensNothing();

private:
    // Waits on the client's task; a null lifetime ties the request to no object.
    std::optional<HttpResult> send(HttpRequest request, QPointer<QObject> lifetime = {});
    HttpRequest get(const QString &path) const;

    // cleanup resets the client before the host, so the client is destroyed while its server still
    // exists.
    std::unique_ptr<HttpClient> m_client;
    std::unique_ptr<TestHost> m_host;
};

void TestHttpClient::init()
{
    m_client = std::make_unique<HttpClient>();
    m_host = std::make_unique<TestHost>();
    QVERIFY(m_host->start());
}

void TestHttpClient::cleanup()
{
    m_client.reset();
    m_host.reset();
}

std::optional<HttpResult> TestHttpClient::send(HttpRequest request, QPointer<QObject> lifetime)
{
    // The 30 second wait bounds each test; callers check that the optional holds a result before
    // using it.
    return TestTasks::waitFor(m_client->send(std::move(request), lifetime), 30000);
}

HttpRequest TestHttpClient::get(const QString &path) const
{
    // A default request is a GET; tests change method, headers or body on the copy returned.
    HttpRequest request;
    request.url = QUrl(m_host->baseUrl() + path);
    return request;
}

void TestHttpClient::unreachableHost_isTransportFailure()
{
    HttpRequest request;
    // Nothing listens there, so the result is a Transport failure with status 0 and the system's
    // refusal message.
    request.url = QUrl(TestHost::unreachableBaseUrl() + QStringLiteral("/x"));
    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    QVERIFY(!result->isSuccessStatus());
    QCOMPARE(result->failure, HttpResult::Failure::Transport);
    QCOMPARE(result->errorString, QStringLiteral("Connection refused"));
    QVERIFY(!result->errorString.isEmpty());
    QCOMPARE(result->status, 0);
}

void TestHttpClient::droppedConnection_isTransportFailure()
{
    TestAnswer dropped;
    // drop makes the host close the connection without answering.
    dropped.drop = true;
    m_host->answer("GET", QStringLiteral("/x"), dropped);
    const auto result = send(get(QStringLiteral("/x")));
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    QCOMPARE(result->failure, HttpResult::Failure::Transport);
}

// Every status outside the success range, 304 included, is an answer that carries status, headers
// and body, not a failure.
void TestHttpClient::errorStatus_isAnswerWithBody_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("400") << 400;
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("404") << 404;
    QTest::newRow("409") << 409;
    QTest::newRow("500") << 500;
    QTest::newRow("503") << 503;
    QTest::newRow("304") << 304;
}

void TestHttpClient::errorStatus_isAnswerWithBody()
{
    QFETCH(int, status);
    // A non-ASCII body checks that error bodies pass through byte for byte.
    TestAnswer answer = TestAnswer::json(QJsonObject {{QStringLiteral("error"), QStringLiteral("Nope ✗")}}, status);
    answer.headers.append(qMakePair(QByteArray("X-Trace"), QByteArray("t-1")));
    m_host->answer("GET", QStringLiteral("/x"), answer);

    const auto result = send(get(QStringLiteral("/x")));
    QVERIFY(result);
    QVERIFY(!result->transportFailed());
    QCOMPARE(result->failure, HttpResult::Failure::None);
    QCOMPARE(result->status, status);
    QVERIFY(!result->isSuccessStatus());
    // Header lookup ignores case.
    QCOMPARE(result->header("x-trace"), QByteArray("t-1"));
    // 304 carries no body by definition.
    QCOMPARE(result->body, status == 304 ? QByteArray() : answer.body);
}

void TestHttpClient::success_givesStatusHeadersAndBody()
{
    TestAnswer answer = TestAnswer::text("héllo", 201);
    answer.headers.append(qMakePair(QByteArray("X-Part"), QByteArray("one")));
    // The same name twice: header() must contain both values.
    answer.headers.append(qMakePair(QByteArray("X-Part"), QByteArray("two")));
    m_host->answer("GET", QStringLiteral("/x"), answer);

    const auto result = send(get(QStringLiteral("/x")));
    QVERIFY(result);
    QVERIFY(result->isSuccessStatus());
    QCOMPARE(result->status, 201);
    QCOMPARE(result->body, QByteArray("héllo"));
    QVERIFY(!result->bodyTruncated);
    QCOMPARE(result->header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    QVERIFY(result->header("X-Part").contains("one") && result->header("X-Part").contains("two"));
}

void TestHttpClient::post_sendsMethodHeadersAndBody()
{
    m_host->answer("POST", QStringLiteral("/api/x"), TestAnswer::json(QJsonObject {}));
    HttpRequest request = get(QStringLiteral("/api/x"));
    request.method = HttpRequest::Method::Post;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("X-Docs-Attestation", "ticket-1");
    // The body, UTF-8 included, must reach the host byte for byte.
    request.body = R"({"a":"ü"})";
    QVERIFY(send(request));

    const QList<RecordedRequest> requests = m_host->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(requests[0].header("X-Docs-Attestation"), QByteArray("ticket-1"));
    QCOMPARE(requests[0].body, QByteArray(R"({"a":"ü"})"));
}

// The client keeps no cookie jar: a Set-Cookie from one answer is handed to the caller but never
// sent back later.
void TestHttpClient::cookies_areNeitherKeptNorSent()
{
    TestAnswer withCookie = TestAnswer::json(QJsonObject {});
    withCookie.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc123; Path=/; HttpOnly")));
    m_host->answer("POST", QStringLiteral("/api/auth/password"), withCookie);
    m_host->answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {}));

    HttpRequest login = get(QStringLiteral("/api/auth/password"));
    login.method = HttpRequest::Method::Post;
    const auto first = send(login);
    QVERIFY(first);
    // The caller sees the cookie and decides what to do with it.
    QCOMPARE(first->header("Set-Cookie"), QByteArray("sid=abc123; Path=/; HttpOnly"));

    QVERIFY(send(get(QStringLiteral("/api/deals"))));
    const QList<RecordedRequest> requests = m_host->requestsTo(QStringLiteral("/api/deals"));
    QCOMPARE(requests.size(), 1);
    QVERIFY(!requests[0].hasHeader("Cookie"));
}

void TestHttpClient::cookieHeaderOfCaller_isSentAsGiven()
{
    m_host->answer("GET", QStringLiteral("/api/deals"), TestAnswer::json(QJsonObject {}));
    HttpRequest request = get(QStringLiteral("/api/deals"));
    request.setHeader("Cookie", "sid=own");
    QVERIFY(send(request));
    QCOMPARE(m_host->requests()[0].header("Cookie"), QByteArray("sid=own"));
}

void TestHttpClient::redirect_withinOrigin_isFollowed()
{
    // Status, headers, body, in that order; an empty body.
    TestAnswer moved {302, {{"Location", "/new"}}, {}};
    m_host->answer("GET", QStringLiteral("/old"), moved);
    m_host->answer("GET", QStringLiteral("/new"), TestAnswer::text("arrived"));

    HttpRequest request = get(QStringLiteral("/old"));
    request.setHeader("X-Docs-Attestation", "ticket-1");
    const auto result = send(request);
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(result->body, QByteArray("arrived"));
    const QList<RecordedRequest> followed = m_host->requestsTo(QStringLiteral("/new"));
    QCOMPARE(followed.size(), 1);
    // A redirect within the same origin is followed, and the caller's headers go along with it.
    QCOMPARE(followed[0].header("X-Docs-Attestation"), QByteArray("ticket-1"));
}

void TestHttpClient::redirect_toOtherOrigin_isNotFollowed()
{
    TestHost other;
    QVERIFY(other.start());
    other.answer("GET", QStringLiteral("/steal"), TestAnswer::text("stolen"));
    // A second host on another port, so the Location points to a different origin.
    const QByteArray elsewhere = (other.baseUrl() + QStringLiteral("/steal")).toUtf8();
    m_host->answer("GET", QStringLiteral("/old"), TestAnswer {302, {{"Location", elsewhere}}, {}});

    HttpRequest request = get(QStringLiteral("/old"));
    request.setHeader("X-Docs-Attestation", "ticket-1");
    request.setHeader("Cookie", "sid=secret");
    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(!result->isSuccessStatus());
    // The caller gets the 302 or a failure, never the other host's body.
    QVERIFY(result->body != "stolen");
    // Another port is another origin: nothing, neither ticket nor cookie, reached it.
    QVERIFY(other.requests().isEmpty());
}

void TestHttpClient::plainHttp_beyondLoopback_isRefused_data()
{
    QTest::addColumn<QString>("url");
    // clang-format off
    // Names that never resolve and an address reserved for documentation: a broken refusal reaches nobody.
    QTest::newRow("http to a host name")          << "http://qel-test.invalid/api";
    QTest::newRow("http to an address beyond loopback") << "http://192.0.2.1/api";
    QTest::newRow("http to a localhost look-alike") << "http://localhost.qel-test.invalid/api";
    QTest::newRow("http to 127 as a subdomain")   << "http://127.0.0.1.qel-test.invalid/api";
    QTest::newRow("ftp to loopback")              << "ftp://127.0.0.1/api";
    // Schemes other than http and https are refused even where the http rule would not apply.
    QTest::newRow("file URL")                     << "file:///etc/passwd";
    QTest::newRow("no URL at all")                << "";
    // clang-format on
}

void TestHttpClient::plainHttp_beyondLoopback_isRefused()
{
    QFETCH(QString, url);
    HttpRequest request;
    request.url = QUrl(url);
    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    QCOMPARE(result->failure, HttpResult::Failure::RefusedByPolicy);
    // A refusal comes before any connection, is classed RefusedByPolicy and counts as a transport
    // failure.
    QVERIFY(result->errorString.startsWith(QLatin1String("Refused")));
}

void TestHttpClient::https_isAttemptedAndTlsFailureFails()
{
    // The test host speaks plain HTTP: the TLS handshake fails and is never ignored.
    HttpRequest request;
    // Same host and port as the test server, but with the https scheme.
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(m_host->port()));
    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    QVERIFY2(result->failure != HttpResult::Failure::RefusedByPolicy, "https must not be refused");
}

// The value rule allows tab, UTF-8 bytes and an empty value, and refuses CR, US and DEL. Names
// with a space or non-ASCII bytes are refused.
void TestHttpClient::headerRule_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("safe");
    QTest::newRow("ticket") << QByteArray("X-Docs-Attestation") << QByteArray("tkt-1.a_b~c/d+e=") << true;
    QTest::newRow("tab in value") << QByteArray("Cookie") << QByteArray("sid=1;\tlang=en") << true;
    QTest::newRow("UTF-8 in value") << QByteArray("X-Note") << QByteArray("caf\xc3\xa9") << true;
    QTest::newRow("empty value") << QByteArray("Accept") << QByteArray() << true;
    QTest::newRow("CR in value") << QByteArray("Cookie") << QByteArray("a\rb") << false;
    QTest::newRow("US in value") << QByteArray("Cookie") << QByteArray("a\x1f") << false;
    QTest::newRow("DEL in value") << QByteArray("Cookie") << QByteArray("a\x7f") << false;
    QTest::newRow("space in name") << QByteArray("X A") << QByteArray("b") << false;
    QTest::newRow("non-ASCII name") << QByteArray("X-\xc3\xa9") << QByteArray("b") << false;
}

void TestHttpClient::headerRule()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, safe);
    QCOMPARE(HttpRequest::isSafeHeader(name, value), safe);
}

void TestHttpClient::headerWithLineBreak_isRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("CR LF in value") << QByteArray("X-Docs-Attestation") << QByteArray("t\r\nX-Evil: 1");
    QTest::newRow("LF in value") << QByteArray("Cookie") << QByteArray("sid=1\nHost: other");
    // The explicit length 7 keeps the embedded NUL; the C-string constructor would stop before it.
    QTest::newRow("NUL in value") << QByteArray("Cookie") << QByteArray("sid=1\0x", 7);
    QTest::newRow("ESC in value") << QByteArray("X-Sales-Attestation") << QByteArray("t\x1b[2J");
    QTest::newRow("DEL in value") << QByteArray("Cookie") << QByteArray("sid=1\x7f");
    QTest::newRow("colon in name") << QByteArray("X-A: b") << QByteArray("c");
    QTest::newRow("empty name") << QByteArray() << QByteArray("c");
}

void TestHttpClient::headerWithLineBreak_isRefused()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    HttpRequest request = get(QStringLiteral("/x"));
    // Appended directly to headers, not through setHeader, so send itself must refuse the request.
    request.headers.append({name, value});
    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    // A refused header means no connection: the host recorded nothing.
    QVERIFY(m_host->requests().isEmpty());
}

void TestHttpClient::timeout_isTransportFailure()
{
    TestAnswer late = TestAnswer::text("late");
    // A delay far beyond the 300 ms timeout set below.
    late.delayMs = 60000;
    m_host->answer("GET", QStringLiteral("/slow"), late);
    HttpRequest request = get(QStringLiteral("/slow"));
    request.timeout = std::chrono::milliseconds(300);

    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    QCOMPARE(result->failure, HttpResult::Failure::Timeout);
    // The message names the timeout that fired; QVERIFY2 prints it if the check fails.
    QVERIFY2(result->errorString.contains(QLatin1String("300 ms")), qPrintable(result->errorString));
}

void TestHttpClient::maxBodyBytes_stopsHugeBodyAndKeepsWhatWasRead()
{
    TestAnswer huge;
    // The qint64 first factor keeps the product from overflowing int, which 4 GiB would.
    huge.streamBytes = qint64(4) * 1024 * 1024 * 1024; // far more than anyone should read
    m_host->answer("GET", QStringLiteral("/huge"), huge);
    HttpRequest request = get(QStringLiteral("/huge"));
    // 300 KiB: reading stops there, yet the status stays 200 and the result is not a transport
    // failure.
    request.maxBodyBytes = 300 * 1024;

    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(!result->transportFailed());
    QCOMPARE(result->status, 200);
    QVERIFY(result->bodyTruncated);
    QCOMPARE(result->body.size(), 300 * 1024);
    // Every byte kept is from the stream's own content, none padded or lost.
    QCOMPARE(result->body.count('x'), 300 * 1024);
}

// The boundary case: a body of exactly maxBodyBytes is complete, not truncated.
void TestHttpClient::maxBodyBytes_bodyOfExactlyLimit_isComplete()
{
    m_host->answer("GET", QStringLiteral("/exact"), TestAnswer::text(QByteArray(1000, 'y')));
    HttpRequest request = get(QStringLiteral("/exact"));
    request.maxBodyBytes = 1000;

    const auto result = send(request);
    QVERIFY(result);
    QCOMPARE(result->body, QByteArray(1000, 'y'));
    QVERIFY(!result->bodyTruncated);
}

void TestHttpClient::lifetimeDestroyed_abortsRequest()
{
    TestAnswer late = TestAnswer::text("late");
    late.delayMs = 60000;
    m_host->answer("GET", QStringLiteral("/slow"), late);
    // Owned by nothing; the slot below deletes it, and the client holds only a QPointer to it.
    auto *scope = new QObject;
    // The screen goes away once the host has the request.
    connect(
        m_host.get(), &TestHost::requestReceived, scope, [scope] { delete scope; }, Qt::QueuedConnection);

    const auto result = send(get(QStringLiteral("/slow")), scope);
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    // The loss of the lifetime object cancels the request after exactly one copy reached the host.
    QCOMPARE(result->failure, HttpResult::Failure::Cancelled);
    QCOMPARE(m_host->requests().size(), 1);
}

void TestHttpClient::requestTimeout_isSixtySeconds()
{
    // The shared constant and the default timeout of a new request are both 60 seconds.
    QCOMPARE(Timeouts::request, std::chrono::milliseconds(60000));
    QCOMPARE(HttpRequest().timeout, std::chrono::milliseconds(60000));
}

void TestHttpClient::post_closedBeforeAnswer_isSentOnceAndFails_data()
{
    // The host drops the POST at once, or after 400 ms.
    QTest::addColumn<int>("delayMs");
    QTest::newRow("closed at once") << 0;
    QTest::newRow("closed after a while") << 400;
}

void TestHttpClient::post_closedBeforeAnswer_isSentOnceAndFails()
{
    QFETCH(int, delayMs);
    TestAnswer dropped;
    dropped.drop = true;
    dropped.delayMs = delayMs;
    m_host->answer("POST", QStringLiteral("/run"), dropped);
    HttpRequest request = get(QStringLiteral("/run"));
    request.method = HttpRequest::Method::Post;
    request.body = R"({"instruction":"once"})";
    // Counts every request the host receives from here on.
    QSignalSpy received(m_host.get(), &TestHost::requestReceived);

    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    QCOMPARE(result->failure, HttpResult::Failure::Transport);
    QCOMPARE(result->errorString, QStringLiteral("Connection closed"));
    QVERIFY(!result->errorString.isEmpty());
    // Nothing more arrives after the failure: the POST went out once.
    QVERIFY(!received.wait(700));
    QCOMPARE(m_host->requestsTo(QStringLiteral("/run")).size(), 1);
    QCOMPARE(m_host->requestsTo(QStringLiteral("/run")).first().body, request.body);
}

void TestHttpClient::post_onKeptAliveConnection_isAnswered()
{
    m_host->answer("GET", QStringLiteral("/x"), TestAnswer::text("first"));
    m_host->answer("POST", QStringLiteral("/y"), TestAnswer::text("second"));
    QVERIFY(send(get(QStringLiteral("/x"))));
    HttpRequest request = get(QStringLiteral("/y"));
    request.method = HttpRequest::Method::Post;
    // 100 KiB, larger than a single read, on the connection left open by the first GET.
    request.body = QByteArray(100 * 1024, 'b');

    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->isSuccessStatus());
    QCOMPARE(result->body, QByteArray("second"));
    QCOMPARE(m_host->requestsTo(QStringLiteral("/y")).size(), 1);
    QCOMPARE(m_host->requestsTo(QStringLiteral("/y")).first().body, request.body);
}

void TestHttpClient::destroyed_endsRequestsInFlightAsCancelled()
{
    TestAnswer late = TestAnswer::text("late");
    late.delayMs = 60000;
    m_host->answer("GET", QStringLiteral("/slow"), late);
    m_host->answer("POST", QStringLiteral("/slow"), late);
    HttpRequest post = get(QStringLiteral("/slow"));
    post.method = HttpRequest::Method::Post;
    QSignalSpy received(m_host.get(), &TestHost::requestReceived);

    // Shared optionals that deliver fills when each task finishes, without blocking this test.
    auto getResult = std::make_shared<std::optional<HttpResult>>();
    auto postResult = std::make_shared<std::optional<HttpResult>>();
    TestTasks::detail::deliver(m_client->send(get(QStringLiteral("/slow"))), getResult);
    TestTasks::detail::deliver(m_client->send(post), postResult);
    // Both requests must be in flight at the host before the client is destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 10000);

    // The waiting coroutines resume during the destruction, not never.
    m_client.reset();
    QVERIFY(getResult->has_value());
    QVERIFY(postResult->has_value());
    // Both end with a result, as Cancelled transport failures.
    for (const auto &result : {**getResult, **postResult}) {
        QVERIFY(result.transportFailed());
        QCOMPARE(result.failure, HttpResult::Failure::Cancelled);
    }
}

void TestHttpClient::shutDown_refusesLaterRequests()
{
    m_host->answer("GET", QStringLiteral("/x"), TestAnswer::text("hello"));
    // After shutDown, send returns Cancelled and no request reaches the host.
    m_client->shutDown();
    const auto result = send(get(QStringLiteral("/x")));
    QVERIFY(result);
    QVERIFY(result->transportFailed());
    QCOMPARE(result->failure, HttpResult::Failure::Cancelled);
    QVERIFY(m_host->requests().isEmpty());
}

void TestHttpClient::connectAhead_opensOneConnectionAndSendsNothing()
{
    RecordingHost host;
    QVERIFY(host.start());
    m_client->connectAhead(QUrl(host.baseUrl() + QStringLiteral("/api/docs/list")));
    // QTRY keeps the event loop running while it polls, so the connection can be accepted.
    QTRY_COMPARE_WITH_TIMEOUT(host.connections, 1, 10000);
    // Asked again, for another path of the same host: still the one connection.
    m_client->connectAhead(QUrl(host.baseUrl() + QStringLiteral("/other")));
    // Long enough for a second connection to show up if connectAhead opened one.
    QTest::qWait(300);
    QCOMPARE(host.connections, 1);
    QCOMPARE(host.received, QByteArray()); // nothing until the user acts

    HttpRequest request;
    request.url = QUrl(host.baseUrl() + QStringLiteral("/api/docs/list"));
    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->isSuccessStatus());
    QCOMPARE(result->body, QByteArray("ok"));
    // The request went out on the connection opened ahead.
    QCOMPARE(host.connections, 1);
    QCOMPARE(host.requestLines, QList<QByteArray> {"GET /api/docs/list HTTP/1.1"});
}

void TestHttpClient::connectAhead_closedByHost_postGoesOutOnce()
{
    RecordingHost host;
    QVERIFY(host.start());
    host.closeOnAccept = true;
    // The connection opened ahead is closed by the host at once.
    m_client->connectAhead(QUrl(host.baseUrl()));
    QTRY_COMPARE_WITH_TIMEOUT(host.connections, 1, 10000);
    QTest::qWait(200); // the client sees the close
    // Later connections are served normally.
    host.closeOnAccept = false;

    HttpRequest request;
    request.url = QUrl(host.baseUrl() + QStringLiteral("/run"));
    request.method = HttpRequest::Method::Post;
    request.body = R"({"instruction":"once"})";
    const auto result = send(request);
    QVERIFY(result);
    QVERIFY(result->isSuccessStatus());
    // The POST went out on a new connection, not on the closed one, and its body appears once in
    // all bytes received.
    QCOMPARE(host.connections, 2);
    QCOMPARE(host.requestLines, QList<QByteArray> {"POST /run HTTP/1.1"});
    QCOMPARE(host.received.count(request.body), 1);
}

void TestHttpClient::connectAhead_afterARequest_opensNothing()
{
    RecordingHost host;
    QVERIFY(host.start());
    HttpRequest request;
    request.url = QUrl(host.baseUrl() + QStringLiteral("/x"));
    QVERIFY(send(request));
    // The request's connection stays open, so connectAhead to the same host has nothing to open.
    QCOMPARE(host.connections, 1);

    m_client->connectAhead(request.url);
    QTest::qWait(300);
    QCOMPARE(host.connections, 1);
    m_client->shutDown();
    RecordingHost other;
    QVERIFY(other.start());
    m_client->connectAhead(QUrl(other.baseUrl()));
    QTest::qWait(300);
    // connectAhead does nothing after shutDown, even for a host it has never reached.
    QCOMPARE(other.connections, 0); // a client shut down opens nothing
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"

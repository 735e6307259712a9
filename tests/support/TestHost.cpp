/*
 * Serves scripted HTTP answers on loopback for tests and records each request it gets.
 * handleRequest records the request, picks an answer with answerFor (queued one-shot answers
 * first, then the standing one, else 404), and writes it at once, after a timer, or when release()
 * is called. write builds the status line and headers by hand, streams or writes the body, and
 * stamps answeredAtMs on the recorded request through its index in m_requests; watchForClose uses
 * the same index to flag requests the client abandoned. startTls binds a QSslServer in place of
 * plain listening.
 */
#include "TestHost.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// Gives the method names tests script with, so answer("GET", ...) keys match; unlisted methods
// become "OTHER".
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Streams a long body in pieces as the socket drains, so the host itself stays small.
void streamBody(QPointer<QTcpSocket> socket, qint64 remaining)
{
    // One shared 64 KiB block of 'x' is written from again and again.
    static const QByteArray piece(64 * 1024, 'x');
    auto left = std::make_shared<qint64>(remaining);
    auto pump = [socket, left] {
        // Refills only while fewer than four blocks (256 KiB) are buffered, and each bytesWritten
        // tops it up; for 200000 bytes, three blocks of 65536 go out, then 3392, and left reaches
        // 0.
        while (socket && *left > 0 && socket->bytesToWrite() < 4 * piece.size()) {
            const qint64 n = qMin<qint64>(*left, piece.size());
            socket->write(piece.constData(), n);
            *left -= n;
        }
    };
    // The connection ends with the socket, and left lives as long as the lambda holds it.
    QObject::connect(socket.data(), &QTcpSocket::bytesWritten, socket.data(), pump);
    pump();
}

} // namespace

TestAnswer TestAnswer::json(const QJsonValue &value, int status)
{
    TestAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    // Arrays and objects serialize directly; a scalar is wrapped in a one-element array and the
    // brackets cut off, so 42 gives 42 and "a" gives the quoted "a".
    if (value.isArray())
        answer.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isObject())
        answer.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else
        answer.body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return answer;
}

TestAnswer TestAnswer::text(const QByteArray &body, int status)
{
    TestAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    answer.body = body;
    return answer;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // When names repeat, the first matching header wins.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonValue RecordedRequest::jsonBody() const
{
    // Bodies that are not a JSON object or array, empty ones included, give a null QJsonValue.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return {};
}

TestHost::TestHost(QObject *parent)
    : QAbstractHttpServer(parent)
{
    // Timestamps in recorded requests count from construction.
    m_clock.start();
}

bool TestHost::start()
{
    // Port 0 lets the system choose; listen returns the chosen port, or 0 on failure.
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

bool TestHost::startTls(const QSslCertificate &certificate, const QSslKey &key)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto *server = new QSslServer(this);
    server->setSslConfiguration(configuration);
    // Counted when the handshake begins, so clients that then reject the certificate are counted
    // too.
    connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_tlsHandshakesStarted; });
    if (!server->listen(QHostAddress::LocalHost, 0))
        return false;
    // bind hands the listening QSslServer to the HTTP server, which then reads requests from its
    // encrypted sockets.
    bind(server);
    m_port = server->serverPort();
    m_tls = true;
    return true;
}

QString TestHost::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

void TestHost::answer(const QByteArray &method, const QString &path, const TestAnswer &answer)
{
    // Replaces any earlier standing answer for the same method and path.
    m_answers.insert({method, path}, answer);
}

void TestHost::enqueue(const QByteArray &method, const QString &path, const TestAnswer &answer)
{
    // operator[] creates the queue on first use.
    m_queued[{method, path}].enqueue(answer);
}

QList<RecordedRequest> TestHost::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const auto &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

QString TestHost::unreachableBaseUrl()
{
    // Takes a free port from the system and gives it up at once, so nothing listens on it
    // afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

TestAnswer TestHost::answerFor(const QByteArray &method, const QString &path)
{
    const Key key{method, path};
    // An emptied queue stays in the hash and falls through to the standing answer.
    auto queued = m_queued.find(key);
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->dequeue();
    return m_answers.value(key, TestAnswer{404, {}, {}});
}

bool TestHost::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.headers = request.headers();
    recorded.body = request.body();
    recorded.receivedAtMs = m_clock.elapsed();
    m_requests.append(recorded);
    // Position of this request, used later to stamp its answer time or closure.
    const int index = int(m_requests.size()) - 1;
    // Emitted before answering, so a handler sees the request while it is still unanswered.
    Q_EMIT requestReceived(recorded);

    const TestAnswer answer = answerFor(recorded.method, recorded.path);
    // Held answers wait with a QPointer so release() can skip sockets that are gone.
    if (answer.held) {
        watchForClose(index, socket);
        m_held.append({index, answer, QPointer<QTcpSocket>(socket)});
        return true;
    }
    if (answer.delayMs <= 0) {
        write(index, answer, socket);
        return true;
    }
    // Delayed answers watch for close too, so closedUnanswered fires if the client leaves before
    // the timer.
    watchForClose(index, socket);
    // The client may leave before the answer is due: never write to a socket that is gone.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(answer.delayMs, this, [this, index, answer, guarded] {
        if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
            write(index, answer, guarded);
    });
    return true;
}

int TestHost::release()
{
    int written = 0;
    // m_held is emptied first, so an answer written here is never released a second time.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &entry : held) {
        if (entry.socket && entry.socket->state() == QAbstractSocket::ConnectedState) {
            write(entry.index, entry.answer, entry.socket);
            ++written;
        }
    }
    return written;
}

void TestHost::watchForClose(int index, QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, this, [this, index] {
        // Fires once per request and only before its answer was written; indices past the list are
        // ignored.
        if (index >= m_requests.size() || m_requests[index].answeredAtMs >= 0 || m_requests[index].closedByClient)
            return;
        m_requests[index].closedByClient = true;
        Q_EMIT closedUnanswered(m_requests[index]);
    });
}

void TestHost::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    write(-1, TestAnswer{404, {}, {}}, socket);
}

void TestHost::write(int index, const TestAnswer &answer, QTcpSocket *socket)
{
    if (answer.drop) {
        // Dropping this host's connections to the socket keeps the watchForClose handler from
        // marking the request closedByClient.
        socket->disconnect(this); // closed by the host, not the client
        socket->abort();
        return;
    }
    // For streamed bodies Content-Length is the streamed count, not the body's size.
    const qint64 length = answer.streamBytes > 0 ? answer.streamBytes : answer.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    for (const auto &[name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    // 204 and 304 carry neither a length nor a body.
    if (answer.status != 204 && answer.status != 304)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (answer.streamBytes > 0)
        streamBody(socket, answer.streamBytes);
    else if (answer.status != 204 && answer.status != 304)
        socket->write(answer.body);
    // index -1 from missingHandler stamps nothing.
    if (index >= 0 && index < m_requests.size())
        m_requests[index].answeredAtMs = m_clock.elapsed();
}

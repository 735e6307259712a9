#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpSocket>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What the test host answers to one method and path.
struct TestAnswer
{
    int status = 200;
    HeaderList headers;      // sent as written; the same name may repeat
    QByteArray body;
    int delayMs = 0;         // answer this much later
    bool held = false;       // answer only when the test calls TestHost::release()
    bool drop = false;       // close the connection without answering
    qint64 streamBytes = 0;  // instead of body: stream this many bytes of 'x'

    static TestAnswer json(const QJsonValue &value, int status = 200);
    static TestAnswer text(const QByteArray &body, int status = 200);
    // The same answer, written only when the test releases it.
    TestAnswer untilReleased() const
    {
        TestAnswer answer = *this;
        answer.held = true;
        return answer;
    }
};

// One request as the host saw it.
struct RecordedRequest
{
    QByteArray method;
    QString path;
    HeaderList headers;
    QByteArray body;
    qint64 receivedAtMs = 0;  // since the host started
    qint64 answeredAtMs = -1; // when its answer was written; -1 while pending or dropped
    bool closedByClient = false; // the client closed the connection before any answer was written

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;
    QJsonValue jsonBody() const;
};

// A loopback HTTP host for tests, on a free port. Scripted answers per method
// and path; anything unscripted gets 404 with an empty body.
class TestHost final : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit TestHost(QObject *parent = nullptr);

    bool start();
    // Serves https instead, on a free port, with this certificate and key. The host
    // asks nothing of the client's certificate.
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);
    QString baseUrl() const; // "http://127.0.0.1:PORT" (https once started so), no trailing slash
    quint16 port() const { return m_port; }

    // The answer for every request to method + path (method "GET", "POST", ...).
    void answer(const QByteArray &method, const QString &path, const TestAnswer &answer);
    // One-shot answers, used in order before the standing answer.
    void enqueue(const QByteArray &method, const QString &path, const TestAnswer &answer);

    // Held answers (TestAnswer::held) not yet released.
    int heldCount() const { return int(m_held.size()); }
    // Writes every held answer, in the order the requests came, to the connections
    // still open; the rest are lost. Returns how many were written.
    int release();

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // TLS handshakes clients began with the https host, whether or not they finished.
    int tlsHandshakesStarted() const { return m_tlsHandshakesStarted; }

    // A base URL on which nothing listens.
    static QString unreachableBaseUrl();

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);
    // The client closed a connection whose request had no answer yet.
    void closedUnanswered(const RecordedRequest &request);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    TestAnswer answerFor(const QByteArray &method, const QString &path);
    void write(int index, const TestAnswer &answer, QTcpSocket *socket);
    void watchForClose(int index, QTcpSocket *socket);

    struct Held
    {
        int index;
        TestAnswer answer;
        QPointer<QTcpSocket> socket;
    };
    QList<Held> m_held;

    using Key = QPair<QByteArray, QString>;
    QHash<Key, TestAnswer> m_answers;
    QHash<Key, QQueue<TestAnswer>> m_queued;
    QList<RecordedRequest> m_requests;
    QElapsedTimer m_clock;
    quint16 m_port = 0;
    bool m_tls = false;
    int m_tlsHandshakesStarted = 0;
};

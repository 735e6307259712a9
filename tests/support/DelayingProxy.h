#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <memory>

// A loopback TCP proxy that behaves like a link of a given round-trip time: each
// direction is held back by half of it, and a new connection carries nothing from
// the client until a round trip after it was opened (the TCP handshake). Bytes pass
// unchanged, so TLS passes through it too.
class DelayingProxy final : public QObject
{
    Q_OBJECT
public:
    DelayingProxy(quint16 targetPort, int roundTripMs, QObject *parent = nullptr);

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

Q_SIGNALS:
    // Bytes from a client reached the proxy, on the proxy's thread (connect directly to time it).
    void clientBytesArrived();
    // Bytes held back were written on, to the client or to the target, `lateNs` after they
    // were due (the proxy's own timer latency).
    void bytesPassedOn(bool toClient, qint64 lateNs);
    // Bytes from the target (its answer) reached the proxy.
    void targetBytesArrived();

private:
    struct Chunk
    {
        qint64 dueNs;
        QByteArray bytes;
    };
    // One direction of one connection. Its chunks fall due in the order they came.
    struct Leg
    {
        Leg(QTcpSocket *to, bool toClient);
        ~Leg();
        Q_DISABLE_COPY_MOVE(Leg)

        QPointer<QTcpSocket> to;
        const bool toClient;
        std::deque<Chunk> queue;
        bool closeAfter = false;
        // Wakes the proxy's thread as the first chunk falls due, to the microsecond: Qt's
        // timers count whole milliseconds, half a millisecond late on average.
        const int timerFd;
        std::unique_ptr<QSocketNotifier> dueNotifier;
    };

    void accept();
    std::shared_ptr<Leg> newLeg(QTcpSocket *to, bool toClient);
    void pass(const std::shared_ptr<Leg> &leg, QByteArray bytes, qint64 notBeforeNs);
    void wakeWhenDue(Leg &leg);
    void flush(Leg *leg);

    QTcpServer m_server;
    QElapsedTimer m_clock;
    quint16 m_targetPort;
    int m_roundTripMs;
    int m_connections = 0;
};

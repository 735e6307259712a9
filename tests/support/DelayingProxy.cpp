#include "DelayingProxy.h"

#include <QTimer>

#include <memory>

DelayingProxy::DelayingProxy(quint16 targetPort, int roundTripMs, QObject *parent)
    : QObject(parent)
    , m_server(this) // moves with the proxy to its thread
    , m_targetPort(targetPort)
    , m_roundTripMs(roundTripMs)
{
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &DelayingProxy::accept);
}

bool DelayingProxy::start()
{
    return m_server.listen(QHostAddress::LocalHost);
}

void DelayingProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_connections;
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        // The delay is the link's alone: no small write of ours waits on Nagle's algorithm.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Owned by the client socket's lifetime through the lambdas' shared pointers.
        auto toUpstream = std::make_shared<Leg>();
        auto toClient = std::make_shared<Leg>();
        toUpstream->to = upstream;
        toClient->to = client;
        // On a real link the client learns the connection is up one round trip after it asked.
        const qint64 openAtMs = m_clock.elapsed() + m_roundTripMs;
        connect(client, &QTcpSocket::readyRead, this, [this, client, toUpstream, openAtMs] {
            Q_EMIT clientBytesArrived();
            pass(toUpstream, client->readAll(), openAtMs);
        });
        connect(upstream, &QTcpSocket::readyRead, this,
            [this, upstream, toClient] { pass(toClient, upstream->readAll(), 0); });
        connect(client, &QTcpSocket::disconnected, this, [this, toUpstream] {
            toUpstream->closeAfter = true;
            pass(toUpstream, {}, 0);
        });
        connect(upstream, &QTcpSocket::disconnected, this, [this, toClient] {
            toClient->closeAfter = true;
            pass(toClient, {}, 0);
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void DelayingProxy::pass(const std::shared_ptr<Leg> &leg, QByteArray bytes, qint64 notBeforeMs)
{
    const qint64 due = qMax(m_clock.elapsed(), notBeforeMs) + m_roundTripMs / 2;
    leg->queue.push_back({due, std::move(bytes)});
    // The leg is kept until its timer has fired: its socket may be gone by then.
    QTimer::singleShot(std::chrono::milliseconds(qMax<qint64>(0, due - m_clock.elapsed())), Qt::PreciseTimer, this,
        [this, leg] { flush(leg.get()); });
}

void DelayingProxy::flush(Leg *leg)
{
    const qint64 now = m_clock.elapsed();
    while (!leg->queue.empty() && leg->queue.front().dueMs <= now) {
        if (leg->to)
            leg->to->write(leg->queue.front().bytes);
        leg->queue.pop_front();
    }
    if (leg->queue.empty() && leg->closeAfter && leg->to)
        leg->to->disconnectFromHost();
}

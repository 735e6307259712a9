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
        // A link passes bytes on as they come. With Nagle's rule a small write would wait
        // for the acknowledgement of the one before, which the other end may delay by 40 ms.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(upstream, &QTcpSocket::connected, upstream,
            [upstream] { upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        // Owned by the client socket's lifetime through the lambdas' shared pointers.
        auto toUpstream = std::make_shared<Leg>();
        auto toClient = std::make_shared<Leg>();
        toUpstream->to = upstream;
        toClient->to = client;
        toClient->toClient = true;
        // On a real link the client learns the connection is up one round trip after it asked.
        const qint64 openAtNs = m_clock.nsecsElapsed() + m_roundTripMs * 1'000'000LL;
        connect(client, &QTcpSocket::readyRead, this, [this, client, toUpstream, openAtNs] {
            Q_EMIT clientBytesArrived();
            pass(toUpstream, client->readAll(), openAtNs);
        });
        connect(upstream, &QTcpSocket::readyRead, this, [this, upstream, toClient] {
            Q_EMIT targetBytesArrived();
            pass(toClient, upstream->readAll(), 0);
        });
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

void DelayingProxy::pass(const std::shared_ptr<Leg> &leg, QByteArray bytes, qint64 notBeforeNs)
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 due = qMax(now, notBeforeNs) + m_roundTripMs * 500'000LL;
    leg->queue.push_back({due, std::move(bytes)});
    // Timers count whole milliseconds: round up, so that nothing passes before it is due.
    const qint64 waitMs = (due - now + 999'999) / 1'000'000;
    // The leg is kept until its timer has fired: its socket may be gone by then.
    QTimer::singleShot(std::chrono::milliseconds(waitMs), Qt::PreciseTimer, this, [this, leg] { flush(leg.get()); });
}

void DelayingProxy::flush(Leg *leg)
{
    const qint64 now = m_clock.nsecsElapsed();
    while (!leg->queue.empty() && leg->queue.front().dueNs <= now) {
        if (leg->to && !leg->queue.front().bytes.isEmpty()) {
            leg->to->write(leg->queue.front().bytes);
            Q_EMIT bytesPassedOn(leg->toClient, now - leg->queue.front().dueNs);
        }
        leg->queue.pop_front();
    }
    if (leg->queue.empty() && leg->closeAfter && leg->to)
        leg->to->disconnectFromHost();
}

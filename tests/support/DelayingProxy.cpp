#include "DelayingProxy.h"

#include <memory>

#include <sys/timerfd.h>
#include <unistd.h>

DelayingProxy::Leg::Leg(QTcpSocket *to, bool toClient)
    : to(to)
    , toClient(toClient)
    , timerFd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{ }

DelayingProxy::Leg::~Leg()
{
    dueNotifier.reset();
    if (timerFd >= 0)
        ::close(timerFd);
}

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
        const std::shared_ptr<Leg> toUpstream = newLeg(upstream, false);
        const std::shared_ptr<Leg> toClient = newLeg(client, true);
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

std::shared_ptr<DelayingProxy::Leg> DelayingProxy::newLeg(QTcpSocket *to, bool toClient)
{
    auto leg = std::make_shared<Leg>(to, toClient);
    if (leg->timerFd < 0)
        qFatal("DelayingProxy: no timerfd");
    leg->dueNotifier = std::make_unique<QSocketNotifier>(leg->timerFd, QSocketNotifier::Read);
    // The notifier goes with the leg, and so does this connection.
    connect(leg->dueNotifier.get(), &QSocketNotifier::activated, this, [this, raw = leg.get()] {
        // Read, or the notifier fires again at once; the count itself is not needed.
        quint64 expirations = 0;
        [[maybe_unused]] const ssize_t drained = ::read(raw->timerFd, &expirations, sizeof expirations);
        flush(raw);
    });
    return leg;
}

void DelayingProxy::pass(const std::shared_ptr<Leg> &leg, QByteArray bytes, qint64 notBeforeNs)
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 due = qMax(now, notBeforeNs) + m_roundTripMs * 500'000LL;
    leg->queue.push_back({due, std::move(bytes)});
    // Later chunks wait behind the first, whose wake-up is set already.
    if (leg->queue.size() == 1)
        wakeWhenDue(*leg);
}

void DelayingProxy::wakeWhenDue(Leg &leg)
{
    // Zero would disarm the timer: at least a nanosecond.
    const qint64 waitNs = qMax<qint64>(1, leg.queue.front().dueNs - m_clock.nsecsElapsed());
    itimerspec wake {};
    wake.it_value.tv_sec = time_t(waitNs / 1'000'000'000);
    wake.it_value.tv_nsec = long(waitNs % 1'000'000'000);
    timerfd_settime(leg.timerFd, 0, &wake, nullptr);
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
    if (!leg->queue.empty())
        wakeWhenDue(*leg);
    if (leg->queue.empty() && leg->closeAfter && leg->to)
        leg->to->disconnectFromHost();
}

/*
 * Acts as an HTTP CONNECT proxy on loopback that tunnels only to targets listed in m_routes, each
 * mapped to a local port. accept buffers each client's head until the blank line, records its
 * request line, and refuses with 405 anything that is not a CONNECT to a listed target. A tunnel
 * opens a socket to the route's port, answers 200 once it connects, and copies bytes both ways
 * until either side disconnects.
 */
#include "TestProxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

TestProxy::TestProxy(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestProxy::accept);
}

bool TestProxy::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString TestProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void TestProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // Each client deletes itself on disconnect; the upstream socket is its child and goes with
        // it.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // Per-client head buffer, deleted when the client socket is destroyed.
        auto *head = new QByteArray;
        connect(client, &QObject::destroyed, [head] { delete head; });
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            // Once tunnelling, reads are left to the relay set up below.
            if (client->property("tunnel").toBool())
                return;
            *head += client->readAll();
            // Waits for the whole head; partial reads accumulate in head.
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray requestLine = head->left(head->indexOf("\r\n"));
            m_requests.append(QString::fromLatin1(requestLine));
            Q_EMIT requestReceived(QString::fromLatin1(requestLine));
            const QList<QByteArray> parts = requestLine.split(' ');
            // A line such as "CONNECT host:443 HTTP/1.1" splits into three parts, and the middle
            // one must be a key of m_routes.
            if (parts.size() != 3 || parts.at(0) != "CONNECT" || !m_routes.contains(QString::fromLatin1(parts.at(1)))) {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            client->setProperty("tunnel", true);
            // Bytes that followed the head in the same read are forwarded upstream once it
            // connects.
            const QByteArray early = head->mid(end + 4);
            auto *upstream = new QTcpSocket(client);
            QPointer<QTcpSocket> peer(client);
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, early] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!early.isEmpty())
                    upstream->write(early);
                // Bytes both ways, as they come.
                connect(client, &QTcpSocket::readyRead, upstream,
                    [client, upstream] { upstream->write(client->readAll()); });
                connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
                connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
                // Client bytes that arrived while upstream was connecting are sent here, since the
                // earlier readyRead returned on the tunnel property without reading them.
                if (client->bytesAvailable() > 0)
                    upstream->write(client->readAll());
            });
            // peer guards against the client having been deleted; a failed upstream connection
            // closes the client.
            connect(upstream, &QTcpSocket::errorOccurred, client, [peer] {
                if (peer)
                    peer->disconnectFromHost();
            });
            upstream->connectToHost(QHostAddress::LocalHost, m_routes.value(QString::fromLatin1(parts.at(1))));
        });
    }
}

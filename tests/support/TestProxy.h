#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

// A loopback HTTP proxy for tests, on a free port: it answers CONNECT by opening a
// tunnel to wherever `route` maps the asked authority (host:port), and counts
// every request that reaches it. Anything but CONNECT gets 405.
class TestProxy final : public QObject
{
    Q_OBJECT
public:
    explicit TestProxy(QObject *parent = nullptr);

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    QString url() const; // "http://127.0.0.1:PORT"

    // Tunnels for `authority` ("docs.example.test:443") go to 127.0.0.1:`port`.
    void route(const QString &authority, quint16 port) { m_routes.insert(authority, port); }

    // The request lines seen, in order ("CONNECT docs.example.test:443 HTTP/1.1").
    QStringList requests() const { return m_requests; }

Q_SIGNALS:
    void requestReceived(const QString &requestLine);

private:
    void accept();

    QTcpServer m_server;
    QHash<QString, quint16> m_routes;
    QStringList m_requests;
};

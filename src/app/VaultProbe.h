#pragma once

#include "platform/AnswerLimits.h"
#include "platform/HostConfig.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class HttpClient;
struct HttpResult;

// Asks each service of the vault host for its health, one after the other, and
// turns the answers into one line per service.
class VaultProbe final
{
public:
    // The services, in the order they are probed and listed.
    static const QStringList &services();
    // Characters of a body that make it into a line.
    static constexpr int lineCharacters = 80;
    // A health answer needs 80 characters; a host that streams more is cut off here
    // and the line made from what arrived.
    static constexpr qint64 maxBodyBytes = AnswerLimits::vaultHealth;

    // One service's line, and whether its host gave an answer the line could show.
    struct Line
    {
        QString text;
        bool reached = false;
    };

    explicit VaultProbe(HostConfig hosts = HostConfig::shared());
    VaultProbe(HostConfig hosts, HttpClient &client);

    // GET "/<service>/health" for every service in turn, each awaited before the
    // next. Returns early with what it has when `lifetime` was given and is gone.
    QCoro::Task<QList<Line>> run(QPointer<QObject> lifetime = {}) const;

    // "service: " + the first 80 characters of the UTF-8 body whatever the status,
    // or "service: unreachable" when the transport failed or the body is not UTF-8.
    static QString lineFor(const QString &service, const HttpResult &result);
    // lineFor's text, reached unless it says "unreachable".
    static Line checkedLine(const QString &service, const HttpResult &result);
    static QStringList texts(const QList<Line> &lines);
    // The first `count` user-perceived characters (grapheme clusters) of a UTF-8
    // body; nothing when it is not UTF-8. A body cut short by the read bound may
    // end inside a character: that partial character is dropped, not an error.
    static std::optional<QString> leadingCharacters(const QByteArray &body, bool truncated, int count);

private:
    HostConfig m_hosts;
    HttpClient *m_client;
};

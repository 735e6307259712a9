#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHttpServer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

class QHttpServerRequest;
class QHttpServerResponse;

// An OpenID Connect provider on a loopback port for tests: discovery, an
// authorization endpoint that answers at once as the script says (no page to
// click), and a token endpoint that checks the client id, the redirect URI, the
// one-use code and the PKCE verifier like a real provider, then issues an ID
// token, or misbehaves as scripted.
class LoopbackOpenIdProvider final : public QObject
{
    Q_OBJECT
public:
    enum class Authorize { Approve, Deny, WrongState, WrongIss, Hang };
    enum class Discovery { Good, OtherIssuer, NoS256, NotJson };
    enum class Token { Good, WrongNonce, WrongIss, WrongAud, Expired, Status400, Status500, NotJson, Unsigned };

    Authorize authorize = Authorize::Approve;
    Discovery discovery = Discovery::Good;
    Token token = Token::Good;
    QString clientId = QStringLiteral("qel-test-client");
    // Above zero: the discovery document or the token answer is sent padded with
    // blanks after the JSON to exactly this many bytes.
    qint64 discoveryBytes = 0;
    qint64 tokenBytes = 0;

    explicit LoopbackOpenIdProvider(QObject *parent = nullptr);

    bool start();
    QString issuer() const; // "http://127.0.0.1:PORT/oidc"

    // What the client sent, for the tests to look at.
    QList<QUrlQuery> authorizationRequests;
    QList<QUrlQuery> tokenRequests;
    int discoveryRequests = 0;
    int tokensIssued = 0;

private:
    QHttpServerResponse answer(const QHttpServerRequest &request);
    QHttpServerResponse authorizeAnswer(const QUrlQuery &query);
    QHttpServerResponse tokenAnswer(const QUrlQuery &form);
    QByteArray idToken(const QString &nonce) const;

    struct Grant
    {
        QString redirectUri;
        QString challenge;
        QString nonce;
        QDateTime expires;
    };

    QHttpServer m_server;
    quint16 m_port = 0;
    QByteArray m_key;
    QHash<QString, Grant> m_codes;
};

// The user's browser, scripted: it fetches the authorization URL and follows the
// redirects, which end on the application's loopback listener.
class ScriptedBrowser final : public QObject
{
    Q_OBJECT
public:
    bool canOpen = true; // false: no browser could be started
    bool tamperChallenge = false; // alter code_challenge on the way, as a thief in the middle would

    // The opener handed to the sign-in.
    bool open(const QUrl &url);

    QList<QUrl> opened;
    QByteArray lastPage; // the body the last fetch ended on
    QUrl lastPageUrl;

Q_SIGNALS:
    void pageLoaded();

private:
    QNetworkAccessManager m_network;
};

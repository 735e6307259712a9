#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "AnswerLimits.h"
#include "Timeouts.h"

#include <chrono>

#include <memory>

#include <QObject>
#include <QSet>

namespace NetworkModule {
class Transport;
}

struct HttpRequest
{
    enum class Method { Get, Post };

    QUrl url;
    Method method = Method::Get;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout = Timeouts::request;
    // Stop reading once this many body bytes have arrived and keep what was read.
    // Each endpoint sets the figure from AnswerLimits that fits its answers.
    qint64 maxBodyBytes = AnswerLimits::small;

    void setHeader(const QByteArray &name, const QByteArray &value);
    // The one rule for what may go into a header: a name of visible characters other than
    // ':', and a value with no control character but tab, so that nothing a host or the
    // keyring gave us can start header lines of its own. HttpClient refuses any other.
    static bool isSafeHeader(const QByteArray &name, const QByteArray &value);
    static bool isSafeHeaderValue(const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct HttpResult
{
    // Why no answer came; None whenever an HTTP answer arrived, whatever its status.
    enum class Failure {
        None,
        RefusedByPolicy, // never sent: a URL or header the client does not allow
        Transport, // no connection, a connection broken off, TLS, a proxy, a redirect elsewhere
        UntrustedCertificate, // the TLS handshake failed on the host's certificate
        Timeout, // no answer within the request's timeout
        Cancelled, // its lifetime ended, or the client shut down
    };

    // One constructor per failure; `why` is the transport's own description. Inline: the
    // network module builds them too and links nothing of the client.
    static HttpResult refusedByPolicy(const QString &why) { return failed(Failure::RefusedByPolicy, why); }
    static HttpResult transportFailure(const QString &why) { return failed(Failure::Transport, why); }
    static HttpResult untrustedCertificate(const QString &why) { return failed(Failure::UntrustedCertificate, why); }
    static HttpResult timedOut(const QString &why) { return failed(Failure::Timeout, why); }
    static HttpResult cancelled(const QString &why) { return failed(Failure::Cancelled, why); }

    Failure failure = Failure::None;
    QString errorString;
    bool hasHttpStatus = false;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool bodyTruncated = false;

    bool transportFailed() const { return !hasHttpStatus; }
    bool isSuccessStatus() const { return hasHttpStatus && status >= 200 && status <= 299; }
    // Case-insensitive; several header lines of one name are joined with "\n" as QtNetwork does.
    QByteArray header(const QByteArray &name) const;

private:
    static HttpResult failed(Failure failure, const QString &why)
    {
        HttpResult result;
        result.failure = failure;
        result.errorString = why;
        return result;
    }
};

// The process's one HTTP client. Requests never throw: every outcome is an HttpResult.
// It keeps and sends no cookies of its own, follows redirects only within the
// same origin, treats TLS errors as failures and refuses plain http beyond loopback.
// It logs nothing: headers and bodies may carry tickets, cookies and passwords.
// A POST goes out at most once: a connection that closes before the answer is a
// transport failure, never a silent resend.
class HttpClient final
{
public:
    HttpClient();
    // Aborts what is still in flight first, so every waiting coroutine resumes and finishes.
    ~HttpClient();
    Q_DISABLE_COPY_MOVE(HttpClient)

    // Deleted with the application; aborts outstanding requests when the application quits.
    static HttpClient &shared();

    // Every request in flight ends as Failure::Cancelled, and requests made
    // from then on are refused the same way.
    void shutDown();
    // Requests from now on go through the desktop's proxy settings (on Linux the
    // https_proxy, http_proxy and no_proxy variables, or the desktop's own settings
    // where libproxy finds them). This machine is always reached directly. Qt 6
    // already starts this way; prepareAfterFirstFrame() says so again, so it stays whatever
    // a library sets.
    // Loads the network library if need be; the settings are read when a request is made.
    static void useSystemProxySettings();
    // Once the first screen is up, loads the network library on a worker and calls
    // useSystemProxySettings(), so that neither delays the first screen nor the first request.
    static void prepareAfterFirstFrame();

    // When `lifetime` is given and destroyed before the answer, the request is
    // aborted and the result is Failure::Cancelled.
    QCoro::Task<HttpResult> send(HttpRequest request, QPointer<QObject> lifetime = {});

    // Opens a connection to the host of `url` (TCP, and TLS for https) so that the first
    // request finds it open, and sends nothing on it: no request, cookie or ticket. Once
    // per origin, and not at all where a request has gone already or for a URL send()
    // would refuse. The network library is loaded on a worker first. A connection that
    // is closed by the time of the request is opened again by the request, as always.
    void connectAhead(const QUrl &url);

private:
    // The transport, made on first use; null when the network library cannot be loaded.
    NetworkModule::Transport *transport();

    // The QtNetwork side, from libqel-network.so; made by the first request (NetworkModule.h).
    std::unique_ptr<NetworkModule::Transport> m_transport;
    // Origins connected to ahead or sent to.
    QSet<QUrl> m_origins;
    // Receives the network library's load from the worker; goes with the client.
    QObject m_loads;
    bool m_shutDown = false;
};

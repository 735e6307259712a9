#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "AnswerLimits.h"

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
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // Stop reading once this many body bytes have arrived and keep what was read.
    // Each endpoint sets the figure from AnswerLimits that fits its answers.
    qint64 maxBodyBytes = AnswerLimits::small;

    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct HttpResult
{
    // Transport outcome: NoError whenever an HTTP answer arrived, whatever its status.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    // The TLS handshake failed because the host's certificate was not accepted.
    bool certificateRejected = false;
    bool hasHttpStatus = false;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool bodyTruncated = false;

    bool transportFailed() const { return !hasHttpStatus; }
    bool isSuccessStatus() const { return hasHttpStatus && status >= 200 && status <= 299; }
    // Case-insensitive; several header lines of one name are joined with "\n" as QtNetwork does.
    QByteArray header(const QByteArray &name) const;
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

    // Every request in flight ends with OperationCanceledError, and requests made
    // from then on are refused the same way.
    void shutDown();
    // Requests from now on go through the desktop's proxy settings (on Linux the
    // https_proxy, http_proxy and no_proxy variables, or the desktop's own settings
    // where libproxy finds them). This machine is always reached directly. Qt 6
    // already starts this way; start-up says so, so it stays whatever a library sets.
    // Loads the network library if need be; the settings are read when a request is made.
    static void useSystemProxySettings();
    // Once the first screen is up, loads the network library on a worker and calls
    // useSystemProxySettings(), so that neither delays the first screen nor the first request.
    static void prepareAfterFirstFrame();

    // The default timeout for requests that set none of their own.
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(60);

    // When `lifetime` is given and destroyed before the answer, the request is
    // aborted and the result is an OperationCanceledError.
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

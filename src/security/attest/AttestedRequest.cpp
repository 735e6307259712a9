#include "AttestedRequest.h"

#include "AttestClient.h"

namespace AttestedRequest {

HttpRequest read(const QUrl &url)
{
    HttpRequest request;
    request.url = url;
    request.method = HttpRequest::Method::Get;
    request.setHeader("Accept", "application/json");
    return request;
}

HttpRequest write(const QUrl &url, const QByteArray &jsonBody)
{
    HttpRequest request;
    request.url = url;
    request.method = HttpRequest::Method::Post;
    request.setHeader("Content-Type", "application/json");
    request.body = jsonBody;
    return request;
}

QCoro::Task<std::optional<HttpResult>> send(
    AttestClient &attest, HttpClient &http, Build build, QPointer<QObject> lifetime)
{
    // A caller that gave a lifetime and lost it while we waited wants no request at
    // all; an empty pointer would otherwise send it unscoped.
    const bool scoped = !lifetime.isNull();
    const QPointer<QObject> attestAlive = attest.lifetime();
    // The request needs the ticket, not the keyring: it goes out while the keyring is written.
    co_await attest.refresh(AttestClient::Storing::InBackground);
    std::optional<HttpRequest> request = build();
    if (!request)
        co_return std::nullopt;
    if ((scoped && !lifetime) || !attestAlive)
        co_return HttpResult::cancelled(QStringLiteral("Operation canceled"));
    // The ticket is read after the refresh, so a ticket it earned is the one sent.
    co_await attest.applyAttestationHeadersAsync(*request);
    if ((scoped && !lifetime) || !attestAlive)
        co_return HttpResult::cancelled(QStringLiteral("Operation canceled"));
    HttpResult result = co_await http.send(std::move(*request), lifetime);
    co_return result;
}

} // namespace AttestedRequest

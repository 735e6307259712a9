#pragma once

#include "platform/HttpClient.h"

#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AttestClient;

// The attested portal request: refresh the ticket (result ignored), then build the
// request and send it decorated with whatever ticket is stored at that moment.
namespace AttestedRequest {

// GET with "Accept: application/json".
HttpRequest read(const QUrl &url);
// POST with "Content-Type: application/json" and the given JSON body, no Accept.
HttpRequest write(const QUrl &url, const QByteArray &jsonBody);

// Called once the refresh is over, so the request carries what holds after the wait;
// no request means nothing is sent. It runs even when the caller has gone, so it holds
// its caller by QPointer.
using Build = std::function<std::optional<HttpRequest>()>;

// No result when `build` gave no request. When `lifetime` is given and destroyed
// while waiting, nothing is sent and the result is a cancelled transfer.
QCoro::Task<std::optional<HttpResult>> send(
    AttestClient &attest, HttpClient &http, Build build, QPointer<QObject> lifetime = {});

} // namespace AttestedRequest

#pragma once

#include "platform/HttpClient.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

class AttestClient;

// The attested portal request: refresh the ticket (result ignored), then send
// the request decorated with whatever ticket is stored at that moment.
namespace AttestedRequest {

// GET with "Accept: application/json".
HttpRequest read(const QUrl &url);
// POST with "Content-Type: application/json" and a compact JSON body, no Accept.
HttpRequest write(const QUrl &url, const QJsonObject &body);

QCoro::Task<HttpResult> send(
    AttestClient &attest, HttpClient &http, HttpRequest request, QPointer<QObject> lifetime = {});

} // namespace AttestedRequest

#pragma once

#include "platform/HttpClient.h"
#include "support/TestHost.h"
#include "support/WaitForTask.h"

#include <QCoreApplication>
#include <QList>

// Checking that the product sent nothing in the same turn as the click proves
// nothing: its request may go out a turn later. So the test sends a probe of its
// own through the product's client and waits for the answer; whatever the product
// had started by then reached the client first. The requests returned are every
// one the host saw except the probe's.
namespace NothingSent {

inline const QString probePath = QStringLiteral("/test-probe-after-the-product");

inline QList<RecordedRequest> requestsBeforeProbe(HttpClient &client, TestHost &host)
{
    // Events already posted (a queued call, a zero timer) run before the probe goes out.
    QCoreApplication::processEvents();
    HttpRequest probe;
    probe.url = QUrl(host.baseUrl() + probePath);
    const auto answered = TestTasks::waitFor(client.send(probe), 10000);
    if (!answered || !answered->hasHttpStatus)
        qFatal("The probe through the product's client got no answer from the test host");
    QList<RecordedRequest> others;
    for (const RecordedRequest &request : host.requests()) {
        if (request.path != probePath)
            others.append(request);
    }
    return others;
}

} // namespace NothingSent

// The attestation host's answers: the challenge and the ticket.
#include "FuzzCheck.h"

#include "platform/HttpClient.h"
#include "security/attest/AttestClient.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HttpResult result;
    result.hasHttpStatus = true;
    result.status = 200;
    result.body = Fuzz::bytes(data, size);

    const std::optional<QJsonObject> answer = AttestClient::answerObject(result);
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    FUZZ_CHECK(answer.has_value() == document.isObject());
    if (answer) {
        const std::optional<QString> challenge = AttestClient::challengeIn(*answer);
        if (challenge) {
            FUZZ_CHECK(!challenge->isEmpty());
            FUZZ_CHECK(*challenge == answer->value(QLatin1String("challenge")).toString());
            FUZZ_CHECK(AttestClient::hash(*challenge).size() == 32);
        }
        const std::optional<QString> ticket = AttestClient::ticketIn(*answer);
        if (ticket) {
            FUZZ_CHECK(!ticket->isEmpty());
            FUZZ_CHECK(*ticket == answer->value(QLatin1String("ticket")).toString());
            // A usable ticket goes into a header: no control character but tab.
            if (AttestClient::isUsableTicket(*ticket)) {
                for (const QChar c : *ticket)
                    FUZZ_CHECK(c == u'\t' || (c.unicode() >= 0x20 && c.unicode() != 0x7f));
            }
        }
    }

    // The same body is no answer when the status failed or the body was cut short.
    for (const int status : {199, 300, 401, 500}) {
        result.status = status;
        FUZZ_CHECK(!AttestClient::answerObject(result));
    }
    result.status = 204;
    result.bodyTruncated = true;
    FUZZ_CHECK(!AttestClient::answerObject(result));
    result.bodyTruncated = false;
    result.hasHttpStatus = false;
    FUZZ_CHECK(!AttestClient::answerObject(result));
    return 0;
}

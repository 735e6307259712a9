/*
 * Builds the sentence shown when a request got no answer, choosing its wording from the failure
 * kind: an untrusted certificate, a timeout or cancellation, or any other failure. The platform's
 * error text, when there is one, is added in parentheses after the host.
 */
#include "FailureText.h"

#include "HttpClient.h"

namespace FailureText {

QString transport(const QString &host, const HttpResult &result)
{
    const QString detail = result.errorString.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.errorString);
    if (result.failure == HttpResult::Failure::UntrustedCertificate) {
        return QStringLiteral(
            "The %1's certificate is not trusted%2. Ask the host's administrator before trying again.")
            .arg(host, detail);
    }
    // A cancelled request reads as "did not answer", the same as a timeout.
    if (result.failure == HttpResult::Failure::Timeout || result.failure == HttpResult::Failure::Cancelled)
        return QStringLiteral("The %1 did not answer%2. Check your connection, then try again.").arg(host, detail);
    return QStringLiteral("Can't reach the %1%2. Check your connection, then try again.").arg(host, detail);
}

} // namespace FailureText

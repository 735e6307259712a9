// The vault host's health answers, turned into one line per service.
#include "FuzzCheck.h"

#include "app/VaultProbe.h"
#include "platform/HttpClient.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace {

// The first `count` grapheme clusters, found over the whole text at once.
QString leadingClusters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int seen = 0; seen < count; ++seen) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace

// The first byte chooses whether the body was cut short and how many characters
// to keep; the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool truncated = data[0] & 0x80;
    const int count = (data[0] & 0x40) ? VaultProbe::lineCharacters : int(data[0] & 0x3f);
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);

    const std::optional<QString> text = VaultProbe::leadingCharacters(body, truncated, count);
    QStringDecoder decoder(
        QStringDecoder::Utf8, truncated ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    const QString whole = decoder.decode(body);
    FUZZ_CHECK(text.has_value() == !decoder.hasError());
    if (text) {
        FUZZ_CHECK(whole.startsWith(*text));
        const QString expected = leadingClusters(whole, count);
        if (truncated) {
            // Only clusters known to be whole are kept.
            FUZZ_CHECK(expected.startsWith(*text));
        } else {
            FUZZ_CHECK(*text == expected);
        }
    }

    HttpResult result;
    result.hasHttpStatus = true;
    result.status = 503;
    result.body = body;
    result.bodyTruncated = truncated;
    const QString service = VaultProbe::services().value(data[0] % VaultProbe::services().size());
    const QString line = VaultProbe::lineFor(service, result);
    FUZZ_CHECK(line.startsWith(service + QStringLiteral(": ")));
    if (count == VaultProbe::lineCharacters)
        FUZZ_CHECK(line == service + QStringLiteral(": ") + text.value_or(QStringLiteral("unreachable")));
    result.hasHttpStatus = false;
    FUZZ_CHECK(VaultProbe::lineFor(service, result) == service + QStringLiteral(": unreachable"));
    return 0;
}

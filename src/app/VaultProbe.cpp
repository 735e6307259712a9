#include "VaultProbe.h"

#include "platform/HttpClient.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace {

// Where the first `count` grapheme clusters of `text` end, or -1 when it has fewer.
qsizetype endOfCharacters(const QString &text, int count)
{
    if (count <= 0)
        return 0;
    // Look at a growing window rather than the whole text: boundaries before the
    // window's end are the same as in the whole text.
    for (qsizetype window = qMin<qsizetype>(text.size(), 8 * count);; window = qMin(text.size(), window * 4)) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), int(window));
        int seen = 0;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            if (end == window && window < text.size())
                break; // the window's end is no boundary of the text
            if (++seen == count)
                return end;
        }
        if (window == text.size())
            return -1;
    }
}

} // namespace

const QStringList &VaultProbe::services()
{
    static const QStringList names {
        QStringLiteral("console"),
        QStringLiteral("library"),
        QStringLiteral("session"),
        QStringLiteral("authz"),
        QStringLiteral("audit"),
        QStringLiteral("hardpull"),
        QStringLiteral("share"),
        QStringLiteral("render"),
    };
    return names;
}

VaultProbe::VaultProbe(HostConfig hosts)
    : VaultProbe(std::move(hosts), HttpClient::shared())
{ }

VaultProbe::VaultProbe(HostConfig hosts, HttpClient &client)
    : m_hosts(std::move(hosts))
    , m_client(&client)
{ }

QCoro::Task<QList<VaultProbe::Line>> VaultProbe::run(QPointer<QObject> lifetime) const
{
    // Everything the probe needs is copied here: the probe object may go while it waits.
    const HostConfig hosts = m_hosts;
    HttpClient *const client = m_client;
    const bool bound = !lifetime.isNull();

    QList<Line> lines;
    for (const QString &service : services()) {
        if (bound && !lifetime)
            co_return lines;
        const std::optional<QUrl> url = hosts.url(HostConfig::Role::Vault, u'/' + service + QStringLiteral("/health"));
        if (!url)
            continue;
        HttpRequest request;
        request.url = *url;
        request.maxBodyBytes = maxBodyBytes;
        // No header, no ticket, and the client's default timeout.
        const HttpResult result = co_await client->send(request, lifetime);
        lines.append(checkedLine(service, result));
    }
    co_return lines;
}

QString VaultProbe::lineFor(const QString &service, const HttpResult &result)
{
    return checkedLine(service, result).text;
}

VaultProbe::Line VaultProbe::checkedLine(const QString &service, const HttpResult &result)
{
    const std::optional<QString> text = result.transportFailed()
        ? std::nullopt
        : leadingCharacters(result.body, result.bodyTruncated, lineCharacters);
    Line line;
    line.text = service + QStringLiteral(": ") + text.value_or(QStringLiteral("unreachable"));
    line.reached = text.has_value();
    return line;
}

QStringList VaultProbe::texts(const QList<Line> &lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const Line &line : lines)
        texts.append(line.text);
    return texts;
}

std::optional<QString> VaultProbe::leadingCharacters(const QByteArray &body, bool truncated, int count)
{
    // Stateless decoding flags an unfinished sequence at the end as an error; a body
    // cut short on purpose is decoded statefully so its unfinished tail is just left over.
    QStringDecoder decoder(
        QStringDecoder::Utf8, truncated ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    qsizetype end = endOfCharacters(text, count);
    // A body cut short may stop inside its last cluster (a base without all its marks):
    // keep only clusters known to be whole.
    if (truncated && (end == -1 || end == text.size())) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.toEnd();
        end = qMax<qsizetype>(0, finder.toPreviousBoundary());
    }
    return end == -1 ? text : text.left(end);
}

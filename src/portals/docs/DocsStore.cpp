#include "DocsStore.h"

#include "platform/HttpClient.h"
#include "security/attest/AttestClient.h"
#include "security/attest/AttestedRequest.h"
#include "security/attest/QelAppAttest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

DocsStore::DocsStore(HostConfig hosts, HttpClient *http, AttestClient *attest, QObject *parent)
    : QObject(parent)
    , m_hosts(std::move(hosts))
    , m_http(http ? http : &HttpClient::shared())
    , m_attest(attest ? attest : &QelAppAttest::shared())
{
}

DocsStore &DocsStore::shared()
{
    static DocsStore *store = new DocsStore;
    return *store;
}

void DocsStore::setDocs(const QList<DocItem> &docs)
{
    if (docs == m_docs)
        return;
    m_docs = docs;
    Q_EMIT docsChanged();
}

void DocsStore::setSelectedDoc(const std::optional<DocItem> &doc)
{
    if (doc == m_selectedDoc)
        return;
    m_selectedDoc = doc;
    Q_EMIT selectedDocChanged();
}

void DocsStore::setDocBody(const QString &body)
{
    if (body == m_docBody)
        return;
    m_docBody = body;
    Q_EMIT docBodyChanged();
}

void DocsStore::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    Q_EMIT searchQueryChanged();
}

void DocsStore::setSignedIn(bool signedIn)
{
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    Q_EMIT isSignedInChanged();
}

void DocsStore::setCurrentEmail(const QString &email)
{
    if (email == m_currentEmail)
        return;
    m_currentEmail = email;
    Q_EMIT currentEmailChanged();
}

QString DocsStore::hostName() const
{
    return m_hosts.hostName(HostConfig::Role::Documentation);
}

QList<DocItem> DocsStore::builtInCatalogue()
{
    return {
        {QStringLiteral("AGENTS.md"), QStringLiteral("Estate Session SOP"), QStringLiteral("SOP"),
         QStringLiteral("Defined session rules, ship loop, and read order gate.")},
        {QStringLiteral("ESTATE.md"), QStringLiteral("Estate Hosts & Topology"), QStringLiteral("Infrastructure"),
         QStringLiteral("Mesh addresses, Hetzner fleet, and Cloudflare Argo tunnels.")},
        {QStringLiteral("PROCESS.md"), QStringLiteral("Defined Processes (CMM Level 3)"), QStringLiteral("Process"),
         QStringLiteral("Ship, consolidate, audit, ghost, and spcs runbooks.")},
        {QStringLiteral("WEB_STANDARDS.md"), QStringLiteral("Web and UI Standards"), QStringLiteral("Standards"),
         QStringLiteral("Strict contrast law, token rules, and single-hyphen prose.")},
    };
}

std::optional<QList<DocItem>> DocsStore::decodeCatalogue(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue docs = document.object().value(QLatin1String("docs"));
    // Absent or null is "no list", not an empty one.
    if (!docs.isArray())
        return std::nullopt;
    const QJsonArray entries = docs.toArray();
    QList<DocItem> items;
    items.reserve(entries.size());
    for (const QJsonValue &entry : entries) {
        std::optional<DocItem> item = DocItem::fromJson(entry);
        // One malformed entry spoils the whole answer.
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

QString DocsStore::composeBody(const QString &heading, const QString &hostName)
{
    return QStringLiteral("# ") + heading + QStringLiteral("\n\nOfficial procedure from ") + hostName
           + QStringLiteral(".\n\nCryptographically verified and estate-audited.");
}

QCoro::Task<> DocsStore::load(QPointer<QObject> lifetime)
{
    QPointer<DocsStore> self(this);
    const std::optional<QUrl> url = m_hosts.url(HostConfig::Role::Documentation, QLatin1String(catalogueEndpoint));
    if (!url) {
        co_await m_attest->refresh();
        if (self)
            setDocs(builtInCatalogue());
        co_return;
    }

    const HttpResult result =
        co_await AttestedRequest::send(*m_attest, *m_http, AttestedRequest::read(*url), std::move(lifetime));
    if (!self)
        co_return;
    // Whatever the status, a decodable envelope is the catalogue; a cancelled
    // request (its screen went away) is a transport failure like any other.
    std::optional<QList<DocItem>> docs;
    if (!result.transportFailed() && !result.bodyTruncated)
        docs = decodeCatalogue(result.body);
    setDocs(docs ? *docs : builtInCatalogue());
}

QCoro::Task<> DocsStore::loadDocBody(QString id)
{
    QPointer<DocsStore> self(this);
    std::optional<DocItem> match;
    for (const DocItem &doc : std::as_const(m_docs)) {
        if (doc.id == id) {
            match = doc;
            break;
        }
    }
    setSelectedDoc(match);

    co_await m_attest->refresh();
    if (!self)
        co_return;
    // Read after the wait: overlapping calls head their body with the entry selected last.
    setDocBody(composeBody(m_selectedDoc ? m_selectedDoc->title : id, hostName()));
}

QList<DocItem> filteredDocs(const QList<DocItem> &docs, const QString &query)
{
    if (query.isEmpty())
        return docs;
    QList<DocItem> kept;
    for (const DocItem &doc : docs) {
        if (doc.title.contains(query, Qt::CaseInsensitive)
            || (doc.summary && doc.summary->contains(query, Qt::CaseInsensitive)))
            kept.append(doc);
    }
    return kept;
}

DocsSearch::DocsSearch(const QList<DocItem> &docs)
    : m_docs(docs)
{
    m_foldedTitles.reserve(docs.size());
    m_foldedSummaries.reserve(docs.size());
    m_foldable.reserve(docs.size());
    for (const DocItem &doc : docs) {
        m_foldedTitles.append(doc.title.toCaseFolded());
        m_foldedSummaries.append(doc.summary ? doc.summary->toCaseFolded() : QString());
        m_foldable.append(doc.title.isValidUtf16() && (!doc.summary || doc.summary->isValidUtf16()));
    }
}

QList<DocItem> DocsSearch::filtered(const QString &query) const
{
    if (query.isEmpty())
        return m_docs;
    // Case folding turns a lone surrogate into U+FFFD, which a case-insensitive
    // comparison does not: such texts are compared unfolded, as filteredDocs does.
    if (!query.isValidUtf16())
        return filteredDocs(m_docs, query);
    const QString folded = query.toCaseFolded();
    QList<DocItem> kept;
    for (qsizetype i = 0; i < m_docs.size(); ++i) {
        const bool found = m_foldable.at(i)
            ? m_foldedTitles.at(i).contains(folded) || m_foldedSummaries.at(i).contains(folded)
            : !filteredDocs({m_docs.at(i)}, query).isEmpty();
        if (found)
            kept.append(m_docs.at(i));
    }
    return kept;
}

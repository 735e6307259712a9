#include "DocsStore.h"

#include "platform/HttpClient.h"
#include "security/attest/AttestClient.h"
#include "security/attest/AttestedRequest.h"
#include "security/attest/QelAppAttest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringMatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

DocsStore::DocsStore(HostConfig hosts, HttpClient *http, AttestClient *attest, QObject *parent)
    : QObject(parent)
    , m_hosts(std::move(hosts))
    , m_http(http ? http : &HttpClient::shared())
    , m_attest(attest ? attest : &QelAppAttest::shared())
    , m_search(std::make_shared<const DocsSearch>())
{ }

DocsStore &DocsStore::shared()
{
    static DocsStore *store = new DocsStore;
    return *store;
}

void DocsStore::setDocs(const QList<DocItem> &docs, std::shared_ptr<const DocsSearch> search)
{
    // A prepared search comes with a catalogue already compared off the window's thread.
    if (!search && docs == m_docs)
        return;
    QList<DocItem> oldDocs = std::exchange(m_docs, docs);
    std::shared_ptr<const DocsSearch> oldSearch
        = std::exchange(m_search, search ? std::move(search) : std::make_shared<const DocsSearch>(docs));
    Q_EMIT docsChanged();
    // By now the screens hold the new catalogue; freeing a large old one takes a
    // while, so its last references go away on a worker thread.
    if (oldDocs.size() >= 1000) {
        QThreadPool::globalInstance()->start(
            [oldDocs = std::move(oldDocs), oldSearch = std::move(oldSearch)]() mutable {
                oldDocs = {};
                oldSearch.reset();
            });
    }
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

namespace {

struct PreparedCatalogue
{
    std::optional<QList<DocItem>> docs;
    bool unchanged = false; // the same as the catalogue shown when the work began
    std::shared_ptr<const DocsSearch> search;
};

QFuture<PreparedCatalogue> prepareCatalogue(const QByteArray &body, const QList<DocItem> &shown)
{
    return QtConcurrent::run([body, shown] {
        PreparedCatalogue prepared;
        prepared.docs = DocsStore::decodeCatalogue(body);
        if (prepared.docs) {
            prepared.unchanged = *prepared.docs == shown;
            if (!prepared.unchanged)
                prepared.search = std::make_shared<const DocsSearch>(*prepared.docs);
        }
        return prepared;
    });
}

} // namespace

QCoro::Task<> DocsStore::load(QPointer<QObject> lifetime)
{
    QPointer<DocsStore> self(this);
    const std::optional<QUrl> url = m_hosts.url(HostConfig::Role::Documentation, QLatin1String(catalogueEndpoint));
    if (!url) {
        co_await m_attest->refresh();
        if (self)
            setBuiltInCatalogue();
        co_return;
    }

    // Only the body outlives the exchange: nothing else is needed after the next suspension.
    std::optional<QByteArray> body;
    {
        HttpRequest request = AttestedRequest::read(*url);
        request.maxBodyBytes = AnswerLimits::docsCatalogue;
        HttpResult result = co_await AttestedRequest::send(*m_attest, *m_http, std::move(request), std::move(lifetime));
        // Whatever the status, a decodable envelope is the catalogue; a cancelled
        // request (its screen went away) is a transport failure like any other.
        if (!result.transportFailed() && !result.bodyTruncated)
            body = std::move(result.body);
    }
    if (!self)
        co_return;
    if (!body) {
        setBuiltInCatalogue();
        co_return;
    }
    // A large catalogue takes a while to decode, compare and index: off the window's thread.
    QList<DocItem> shown = m_docs;
    QFuture<PreparedCatalogue> work = prepareCatalogue(*body, shown);
    body.reset();
    PreparedCatalogue prepared = co_await work;
    if (!self)
        co_return;
    if (!prepared.docs) {
        setBuiltInCatalogue();
        co_return;
    }
    // Compared against what was shown when the work began; another load may have published since.
    const bool stillShown = m_docs.constData() == shown.constData();
    // Let go of the old catalogue before publishing: its last reference must be the one
    // setDocs hands to a worker, never this frame's on the window's thread.
    shown = {};
    if (!prepared.unchanged || !stillShown)
        setDocs(*prepared.docs, prepared.unchanged ? nullptr : std::move(prepared.search));
    setShowsBuiltIn(false);
}

void DocsStore::setBuiltInCatalogue()
{
    setDocs(builtInCatalogue());
    setShowsBuiltIn(true);
}

void DocsStore::setShowsBuiltIn(bool builtIn)
{
    if (m_showsBuiltIn == builtIn)
        return;
    m_showsBuiltIn = builtIn;
    Q_EMIT showsBuiltInCatalogueChanged();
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
    qsizetype length = 0;
    for (const DocItem &doc : docs)
        length += doc.title.size() + (doc.summary ? doc.summary->size() : 0);
    m_folded.reserve(length);
    m_fieldStarts.reserve(2 * docs.size() + 1);
    for (qsizetype position = 0; position < docs.size(); ++position) {
        const DocItem &doc = docs.at(position);
        const bool foldable = doc.title.isValidUtf16() && (!doc.summary || doc.summary->isValidUtf16());
        if (!foldable)
            m_unfoldable.append(position);
        m_fieldStarts.append(m_folded.size());
        if (foldable)
            m_folded += doc.title.toCaseFolded();
        m_fieldStarts.append(m_folded.size());
        if (foldable && doc.summary)
            m_folded += doc.summary->toCaseFolded();
    }
    m_fieldStarts.append(m_folded.size());
    m_folded.squeeze();
}

QStringView DocsSearch::foldedTitle(qsizetype position) const
{
    const qsizetype start = m_fieldStarts.at(2 * position);
    return QStringView(m_folded).sliced(start, m_fieldStarts.at(2 * position + 1) - start);
}

QStringView DocsSearch::foldedSummary(qsizetype position) const
{
    const qsizetype start = m_fieldStarts.at(2 * position + 1);
    return QStringView(m_folded).sliced(start, m_fieldStarts.at(2 * position + 2) - start);
}

QList<DocItem> DocsSearch::filtered(const QString &query) const
{
    if (query.isEmpty())
        return m_docs;
    return entriesAt(matches(query)->positions);
}

bool DocsSearch::matchesUnfolded(qsizetype position, const QString &query) const
{
    return !filteredDocs({m_docs.at(position)}, query).isEmpty();
}

namespace {

// Whether a newer keystroke asked the search to stop. Checked every so many steps:
// often enough to stop within a fraction of a frame.
bool stopRequested(const std::atomic<bool> *cancelled, qsizetype step)
{
    constexpr qsizetype checkEvery = 4096;
    return cancelled && step % checkEvery == 0 && cancelled->load(std::memory_order_relaxed);
}

} // namespace

std::optional<QList<qsizetype>> DocsSearch::scanAll(
    const QString &foldedQuery, const std::atomic<bool> *cancelled) const
{
    QList<qsizetype> positions;
    const QStringMatcher matcher(foldedQuery, Qt::CaseSensitive);
    const QStringView text(m_folded);
    qsizetype field = 0; // the field holding `from`, as an index into m_fieldStarts
    qsizetype from = 0;
    for (qsizetype step = 0;; ++step) {
        if (stopRequested(cancelled, step))
            return std::nullopt;
        const qsizetype hit = matcher.indexIn(text, from);
        if (hit < 0)
            break;
        while (m_fieldStarts.at(field + 1) <= hit)
            ++field;
        if (hit + foldedQuery.size() > m_fieldStarts.at(field + 1)) {
            from = hit + 1; // runs across two fields: not a match of either
            continue;
        }
        // A match: the entry is in, and the rest of it need not be searched.
        const qsizetype position = field / 2;
        positions.append(position);
        field = 2 * position + 2;
        from = m_fieldStarts.at(field);
    }
    return positions;
}

std::optional<DocsSearch::Matches> DocsSearch::matches(
    const QString &query, const Matches *previous, const std::atomic<bool> *cancelled) const
{
    Matches result {query, query.toCaseFolded(), {}};
    if (result.foldedQuery.isEmpty()) {
        result.positions.resize(m_docs.size());
        std::iota(result.positions.begin(), result.positions.end(), qsizetype(0));
        return result;
    }
    // A query with a lone surrogate is compared unfolded everywhere, as filteredDocs does.
    if (!query.isValidUtf16()) {
        for (qsizetype position = 0; position < m_docs.size(); ++position) {
            if (stopRequested(cancelled, position))
                return std::nullopt;
            if (matchesUnfolded(position, query))
                result.positions.append(position);
        }
        return result;
    }
    // Every entry containing the longer text contains the shorter one.
    if (previous && result.foldedQuery.contains(previous->foldedQuery)) {
        const QStringMatcher matcher(result.foldedQuery, Qt::CaseSensitive);
        result.positions.reserve(previous->positions.size());
        for (qsizetype step = 0; step < previous->positions.size(); ++step) {
            if (stopRequested(cancelled, step))
                return std::nullopt;
            const qsizetype position = previous->positions.at(step);
            const bool found = std::binary_search(m_unfoldable.cbegin(), m_unfoldable.cend(), position)
                ? matchesUnfolded(position, query)
                : matcher.indexIn(foldedTitle(position)) >= 0 || matcher.indexIn(foldedSummary(position)) >= 0;
            if (found)
                result.positions.append(position);
        }
        return result;
    }
    std::optional<QList<qsizetype>> folded = scanAll(result.foldedQuery, cancelled);
    if (!folded)
        return std::nullopt;
    // The few unfoldable entries, compared one by one and merged in catalogue order.
    QList<qsizetype> unfolded;
    for (const qsizetype position : m_unfoldable) {
        if (matchesUnfolded(position, query))
            unfolded.append(position);
    }
    if (unfolded.isEmpty()) {
        result.positions = std::move(*folded);
        return result;
    }
    result.positions.reserve(folded->size() + unfolded.size());
    std::merge(
        folded->cbegin(), folded->cend(), unfolded.cbegin(), unfolded.cend(), std::back_inserter(result.positions));
    return result;
}

QList<DocItem> DocsSearch::entriesAt(const QList<qsizetype> &positions) const
{
    if (positions.size() == m_docs.size())
        return m_docs; // every entry matched: share the catalogue
    QList<DocItem> kept;
    kept.reserve(positions.size());
    for (const qsizetype position : positions)
        kept.append(m_docs.at(position));
    return kept;
}

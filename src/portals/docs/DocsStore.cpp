#include "DocsStore.h"

#include "platform/HttpClient.h"
#include "platform/JsonRecord.h"
#include "security/attest/AttestClient.h"
#include "security/attest/AttestedRequest.h"
#include "security/attest/QelAppAttest.h"

#include <QThreadPool>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

namespace {

// A catalogue this long takes a while to free; it is freed on a worker thread.
constexpr qsizetype freeOnWorkerFrom = 1000;

} // namespace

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
    if (oldDocs.size() >= freeOnWorkerFrom) {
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
    JsonRecord answer = JsonRecord::parse(body);
    // Absent or null is "no list", not an empty one; one malformed entry spoils the whole answer.
    QList<DocItem> docs = answer.list<DocItem>("docs");
    return answer.result(std::move(docs));
}

namespace {
const QLatin1String headingMark("# ");
const QLatin1String trailerStart("\n\nOfficial procedure from ");
} // namespace

QString DocsStore::composeBody(const QString &heading, const QString &hostName)
{
    return headingMark + heading + trailerStart + hostName
        + QStringLiteral(".\n\nCryptographically verified and estate-audited.");
}

DocsStore::BodyParts DocsStore::splitBody(const QString &body)
{
    // The trailer is the last one: a title may hold its words, a host name cannot.
    const qsizetype trailer = body.lastIndexOf(trailerStart);
    if (!body.startsWith(headingMark) || trailer < headingMark.size())
        return {std::nullopt, body};
    return {body.mid(headingMark.size(), trailer - headingMark.size()), body.mid(trailer + 2)};
}

namespace {

struct PreparedCatalogue
{
    std::optional<QList<DocItem>> docs;
    bool unchanged = false; // the same as the catalogue shown when the work began
    std::shared_ptr<const DocsSearch> search;
};

// A catalogue this small is decoded and indexed sooner than a worker wakes for it.
constexpr qsizetype preparedInPlace = 8 * 1024;

QFuture<PreparedCatalogue> prepareCatalogue(const QByteArray &body, const QList<DocItem> &shown)
{
    auto prepare = [body, shown] {
        PreparedCatalogue prepared;
        prepared.docs = DocsStore::decodeCatalogue(body);
        if (prepared.docs) {
            prepared.unchanged = *prepared.docs == shown;
            if (!prepared.unchanged)
                prepared.search = std::make_shared<const DocsSearch>(*prepared.docs);
        }
        return prepared;
    };
    if (body.size() <= preparedInPlace)
        return QtFuture::makeReadyFuture(prepare());
    return QtConcurrent::run(std::move(prepare));
}

} // namespace

QCoro::Task<> DocsStore::load(QPointer<QObject> lifetime)
{
    QPointer<DocsStore> self(this);
    // Only the body outlives the exchange: nothing else is needed after the next suspension.
    std::optional<QByteArray> body;
    {
        AttestedRequest::Build build = [self]() -> std::optional<HttpRequest> {
            const std::optional<QUrl> url = self
                ? self->m_hosts.url(HostConfig::Role::Documentation, QLatin1String(catalogueEndpoint))
                : std::nullopt;
            if (!url)
                return std::nullopt;
            HttpRequest request = AttestedRequest::read(*url);
            request.maxBodyBytes = AnswerLimits::docsCatalogue;
            return request;
        };
        std::optional<HttpResult> result
            = co_await AttestedRequest::send(*m_attest, *m_http, std::move(build), std::move(lifetime));
        // Whatever the status, a decodable envelope is the catalogue; a cancelled
        // request (its screen went away) is a transport failure like any other.
        if (result && !result->transportFailed() && !result->bodyTruncated)
            body = std::move(result->body);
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

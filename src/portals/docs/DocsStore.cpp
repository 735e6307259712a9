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

#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <numeric>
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

SearchFolding::SearchFolding(const QLocale &locale)
    : m_turkic(locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani)
{ }

QString SearchFolding::folded(QStringView text) const
{
    QString out;
    appendFolded(out, text);
    return out;
}

void SearchFolding::appendFolded(QString &out, QStringView text) const
{
    // Most titles are ASCII: folded here, letter by letter, with the same result as below.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        const qsizetype start = out.size();
        out.resize(start + text.size());
        QChar *to = out.data() + start;
        for (const QChar c : text) {
            char16_t unit = c.unicode();
            if (unit >= u'A' && unit <= u'Z')
                unit = m_turkic && unit == u'I' ? u'\u0131' : char16_t(unit + (u'a' - u'A'));
            *to++ = QChar(unit);
        }
        return;
    }
    // Composed first, so that an I with a combining dot above folds as İ does; composed
    // again after folding, which can take letters apart (ǰ becomes j and a caron).
    const QString composed = text.toString().normalized(QString::NormalizationForm_C);
    const uint32_t options = m_turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
    // Full folding turns one unit into at most three (ΐ).
    QString folded(composed.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()),
        reinterpret_cast<const UChar *>(composed.utf16()), int32_t(composed.size()), options, &status);
    if (U_FAILURE(status)) {
        out += composed.toCaseFolded();
        return;
    }
    folded.truncate(length);
    out += folded.normalized(QString::NormalizationForm_C);
}

QList<DocItem> filteredDocs(const QList<DocItem> &docs, const QString &query, const SearchFolding &folding)
{
    if (query.isEmpty())
        return docs;
    const QString foldedQuery = folding.folded(query);
    const QStringMatcher matcher(foldedQuery, Qt::CaseSensitive);
    QList<DocItem> kept;
    for (const DocItem &doc : docs) {
        if (matcher.indexIn(folding.folded(doc.title)) >= 0
            || (doc.summary && matcher.indexIn(folding.folded(*doc.summary)) >= 0))
            kept.append(doc);
    }
    return kept;
}

DocsSearch::DocsSearch(const QList<DocItem> &docs, const SearchFolding &folding)
    : m_docs(docs)
    , m_folding(folding)
{
    qsizetype length = 0;
    for (const DocItem &doc : docs)
        length += doc.title.size() + (doc.summary ? doc.summary->size() : 0);
    m_folded.reserve(length);
    m_fieldStarts.reserve(2 * docs.size() + 1);
    for (const DocItem &doc : docs) {
        m_fieldStarts.append(m_folded.size());
        m_folding.appendFolded(m_folded, doc.title);
        m_fieldStarts.append(m_folded.size());
        if (doc.summary)
            m_folding.appendFolded(m_folded, *doc.summary);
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
    Matches result {query, m_folding.folded(query), {}};
    if (query.isEmpty()) {
        result.positions.resize(m_docs.size());
        std::iota(result.positions.begin(), result.positions.end(), qsizetype(0));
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
            if (matcher.indexIn(foldedTitle(position)) >= 0 || matcher.indexIn(foldedSummary(position)) >= 0)
                result.positions.append(position);
        }
        return result;
    }
    std::optional<QList<qsizetype>> found = scanAll(result.foldedQuery, cancelled);
    if (!found)
        return std::nullopt;
    result.positions = std::move(*found);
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

// The documentation catalogue answer, and the search over what it brings.
#include "FuzzCheck.h"

#include "portals/docs/DocsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace {

QJsonObject toJson(const DocItem &item)
{
    QJsonObject object {{QStringLiteral("id"), item.id}, {QStringLiteral("title"), item.title},
        {QStringLiteral("category"), item.category}};
    if (item.summary)
        object.insert(QStringLiteral("summary"), *item.summary);
    return object;
}

bool isValidText(const DocItem &item)
{
    return Fuzz::survivesJsonText(item.id) && Fuzz::survivesJsonText(item.title)
        && Fuzz::survivesJsonText(item.category) && Fuzz::survivesJsonText(item.summary.value_or(QString()));
}

// The keystroke search must agree with the plain one for every query.
void checkSearch(const QList<DocItem> &docs, const DocsSearch &search, const QString &query)
{
    FUZZ_CHECK(search.filtered(query) == filteredDocs(docs, query));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    const std::optional<QList<DocItem>> docs = DocsStore::decodeCatalogue(body);
    if (!docs)
        return 0;

    // Decoding what was decoded gives the same rows, as objects and as text.
    QJsonArray entries;
    bool textRoundTrip = true;
    for (const DocItem &item : *docs) {
        FUZZ_CHECK(DocItem::fromJson(toJson(item)) == item);
        entries.append(toJson(item));
        textRoundTrip = textRoundTrip && isValidText(item);
    }
    if (textRoundTrip) {
        const QByteArray again = QJsonDocument(QJsonObject {{QStringLiteral("docs"), entries}}).toJson();
        FUZZ_CHECK(DocsStore::decodeCatalogue(again) == docs);
    }

    const DocsSearch search(*docs);
    FUZZ_CHECK(search.docs() == *docs);
    checkSearch(*docs, search, QString());
    for (const DocItem &item : *docs) {
        // A piece of a title always finds its entry, cut between whole characters as seen
        // on screen (an accent typed without its letter, or half a surrogate pair, is a
        // different text).
        const QString &title = item.title;
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
        const auto nextBoundary = [&graphemes](qsizetype at) {
            graphemes.setPosition(at);
            return graphemes.isAtBoundary() ? at : qMax<qsizetype>(at, graphemes.toNextBoundary());
        };
        const qsizetype from = nextBoundary(title.size() / 3);
        const qsizetype to = nextBoundary(qMin(title.size(), from + qMax<qsizetype>(1, title.size() / 2)));
        const QString piece = title.mid(from, qMax<qsizetype>(0, to - from));
        if (!piece.isEmpty())
            FUZZ_CHECK(filteredDocs(*docs, piece).contains(item));
        for (const QString &query : {piece, piece.toUpper(), piece.toLower(), item.category, item.id})
            checkSearch(*docs, search, query);
        if (item.summary)
            checkSearch(*docs, search, item.summary->toUpper());
    }
    return 0;
}

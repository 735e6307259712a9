#include "DocsSearch.h"

#include <QStringMatcher>

#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <numeric>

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

#pragma once

#include "DocItem.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <atomic>
#include <optional>

// How search text is compared: full Unicode case folding under the user's language
// (Turkish and Azerbaijani pair i with İ and ı with I; elsewhere "ß" matches "SS"), and
// canonically equivalent texts alike (an "é" of one code point or of "e" and an accent).
class SearchFolding final
{
public:
    explicit SearchFolding(const QLocale &locale = QLocale());

    // The text as compared: `query` is found in a field when folded(field) contains folded(query).
    QString folded(QStringView text) const;
    void appendFolded(QString &out, QStringView text) const;

private:
    bool m_turkic = false;
};

// The entries whose title or summary contains `query` under `folding`, in catalogue
// order; every entry for an empty query. Categories and ids are not searched.
QList<DocItem> filteredDocs(
    const QList<DocItem> &docs, const QString &query, const SearchFolding &folding = SearchFolding());

// filteredDocs for a catalogue searched keystroke after keystroke: titles and
// summaries are folded once, when the catalogue arrives, into one text that a
// keystroke scans with a precomputed matcher. Safe to use from several threads at once.
class DocsSearch final
{
public:
    // The entries matching one query: their positions in docs(), in order.
    struct Matches
    {
        QString query;
        QString foldedQuery;
        QList<qsizetype> positions;
    };

    explicit DocsSearch(const QList<DocItem> &docs = {}, const SearchFolding &folding = SearchFolding());

    const QList<DocItem> &docs() const { return m_docs; }
    QList<DocItem> filtered(const QString &query) const;
    // `query` as this catalogue compares it (Matches::foldedQuery).
    QString foldedQuery(const QString &query) const { return m_folding.folded(query); }

    // The matches of `query`. When `previous` holds the matches of a query that
    // `query` contains (the user typed on), only those are looked at. Gives up
    // and answers nothing once `cancelled` turns true.
    std::optional<Matches> matches(
        const QString &query, const Matches *previous = nullptr, const std::atomic<bool> *cancelled = nullptr) const;
    QList<DocItem> entriesAt(const QList<qsizetype> &positions) const;

private:
    // The folded title and summary of the entry at `position`, as parts of m_folded.
    QStringView foldedTitle(qsizetype position) const;
    QStringView foldedSummary(qsizetype position) const;
    std::optional<QList<qsizetype>> scanAll(const QString &foldedQuery, const std::atomic<bool> *cancelled) const;

    QList<DocItem> m_docs;
    SearchFolding m_folding;
    // Every entry's folded title, then its folded summary, one after another.
    QString m_folded;
    // Where each entry's title starts in m_folded, its summary, and where the next entry
    // starts: entry i spans m_fieldStarts[2i] to m_fieldStarts[2i + 2].
    QList<qsizetype> m_fieldStarts;
};

#pragma once

#include "DocItem.h"
#include "platform/HostConfig.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <memory>
#include <optional>

class AttestClient;
class DocsSearch;
class HttpClient;

// The documentation portal's state: the catalogue, the search text, the open
// document and its text, and the local sign-in. The catalogue comes from the
// documentation host through an attested request; whenever it cannot be had the
// built-in catalogue is published, so the browser is never empty.
class DocsStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DocItem> docs READ docs NOTIFY docsChanged)
    Q_PROPERTY(bool showsBuiltInCatalogue READ showsBuiltInCatalogue NOTIFY showsBuiltInCatalogueChanged)
    Q_PROPERTY(std::optional<DocItem> selectedDoc READ selectedDoc NOTIFY selectedDocChanged)
    Q_PROPERTY(QString docBody READ docBody NOTIFY docBodyChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn WRITE setSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString currentEmail READ currentEmail WRITE setCurrentEmail NOTIFY currentEmailChanged)

public:
    static constexpr auto catalogueEndpoint = "/api/docs/list";

    // Collaborators default to the process's shared ones. Construction does no I/O.
    explicit DocsStore(HostConfig hosts = HostConfig::shared(), HttpClient *http = nullptr,
        AttestClient *attest = nullptr, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(DocsStore)

    // The process's store, created on first use and kept until the process ends.
    static DocsStore &shared();

    QList<DocItem> docs() const { return m_docs; }
    // The catalogue shown is the built-in one, because the host's could not be had.
    bool showsBuiltInCatalogue() const { return m_showsBuiltIn; }
    // The catalogue prepared for searching, published together with docs().
    std::shared_ptr<const DocsSearch> search() const { return m_search; }
    std::optional<DocItem> selectedDoc() const { return m_selectedDoc; }
    QString docBody() const { return m_docBody; }
    QString searchQuery() const { return m_searchQuery; }
    bool isSignedIn() const { return m_signedIn; }
    QString currentEmail() const { return m_currentEmail; }

    void setSearchQuery(const QString &query);
    void setSignedIn(bool signedIn);
    void setCurrentEmail(const QString &email);

    // The documentation host's name, shown on the sign-in screen and in every document.
    QString hostName() const;

    // Replaces the catalogue with the host's, or with the built-in one when the
    // host cannot be reached, answers something undecodable, or `lifetime`
    // (the screen that asked) goes away first. Never fails outwardly.
    QCoro::Task<> load(QPointer<QObject> lifetime = {});

    // Selects the entry with exactly this id (or none) and composes its text locally.
    QCoro::Task<> loadDocBody(QString id);

    // The four entries shown whenever the host's catalogue cannot be had.
    static QList<DocItem> builtInCatalogue();
    // The catalogue in a host's answer; nothing when the body is not a
    // {"docs": [...]} envelope of well-formed entries ("docs" absent or null included).
    static std::optional<QList<DocItem>> decodeCatalogue(const QByteArray &body);
    // "# <heading>" and the trailer naming the documentation host.
    static QString composeBody(const QString &heading, const QString &hostName);
    // A composed body taken apart again: the heading, which is a host's text and never
    // Markdown, and the Markdown after it. A body of another form has no heading.
    struct BodyParts
    {
        std::optional<QString> heading;
        QString rest;
    };
    static BodyParts splitBody(const QString &body);

Q_SIGNALS:
    void docsChanged();
    void showsBuiltInCatalogueChanged();
    void selectedDocChanged();
    void docBodyChanged();
    void searchQueryChanged();
    void isSignedInChanged();
    void currentEmailChanged();

private:
    void setDocs(const QList<DocItem> &docs, std::shared_ptr<const DocsSearch> search = {});
    void setBuiltInCatalogue();
    void setShowsBuiltIn(bool builtIn);
    void setSelectedDoc(const std::optional<DocItem> &doc);
    void setDocBody(const QString &body);

    HostConfig m_hosts;
    HttpClient *m_http;
    AttestClient *m_attest;

    QList<DocItem> m_docs;
    bool m_showsBuiltIn = false;
    std::shared_ptr<const DocsSearch> m_search;
    std::optional<DocItem> m_selectedDoc;
    QString m_docBody;
    QString m_searchQuery;
    bool m_signedIn = false;
    QString m_currentEmail;
};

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
    bool m_showsBuiltIn = false;
    SearchFolding m_folding;
    // Every entry's folded title, then its folded summary, one after another.
    QString m_folded;
    // Where each entry's title starts in m_folded, its summary, and where the next entry
    // starts: entry i spans m_fieldStarts[2i] to m_fieldStarts[2i + 2].
    QList<qsizetype> m_fieldStarts;
};

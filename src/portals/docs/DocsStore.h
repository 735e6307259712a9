#pragma once

#include "DocItem.h"
#include "DocsSearch.h"
#include "platform/HostConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class AttestClient;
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

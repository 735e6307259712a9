#pragma once

#include <QTextBrowser>

#include <functional>

// Read-only Markdown from a host, drawn as a document and as tall as its text
// (it lives inside a scrolling page). Nothing in it is followed inside the
// application: HTML stays text, images and other resources are never fetched,
// and only an https link is handed to the desktop's browser.
class MarkdownView final : public QTextBrowser
{
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl &)>;

    explicit MarkdownView(QWidget *parent = nullptr);

    void setMarkdownText(const QString &markdown);
    // Markdown under a heading shown exactly as given: a host's title is text, never markup.
    // The heading is drawn in the interface's title font, whatever the view's own font.
    void setHeadedMarkdown(const QString &heading, const QString &markdown);
    QString markdownText() const { return m_markdown; }
    QString headingText() const { return m_heading; }

    // How an https link is opened; QDesktopServices::openUrl unless a test says otherwise.
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }

    // The one kind of link that leaves the application.
    static bool isOpenable(const QUrl &url);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The page around it scrolls, not this view.
    void wheelEvent(QWheelEvent *event) override;

private:
    void render(bool headed, const QString &heading, const QString &markdown);
    void insertHeading();
    void dropImages();
    void spaceParagraphs();
    void follow(const QUrl &url);

    QString m_markdown;
    QString m_heading;
    bool m_headed = false;
    UrlOpener m_opener;
};

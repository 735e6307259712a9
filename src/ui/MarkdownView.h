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
    QString markdownText() const { return m_markdown; }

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
    void dropImages();
    void follow(const QUrl &url);

    QString m_markdown;
    UrlOpener m_opener;
};

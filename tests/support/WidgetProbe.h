#pragma once

#include "ui/Card.h"
#include "ui/LoadingRow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest/QTest>

#include <memory>

// Finds what a user would see and press in a widget tree. Header-only.
namespace WidgetProbe {

// A button's text as drawn: "&&" shows one ampersand, a single "&" marks a mnemonic.
inline QString shownText(const QAbstractButton *button)
{
    const QString text = button->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

// Monospaced as a reader sees it: narrow, wide and digit glyphs advance alike. Fontconfig's
// spacing property (QFontInfo::fixedPitch) is missing from common faces such as Noto Sans Mono.
inline bool isMonospaced(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i'));
    return narrow > 0 && qFuzzyCompare(narrow, metrics.horizontalAdvance(QLatin1Char('W')))
        && qFuzzyCompare(narrow, metrics.horizontalAdvance(QLatin1Char('0')));
}

inline QString shownText(const QLabel *label)
{
    return label->text();
}

// Visible widgets of type T under `root` (root included) whose text reads `text`.
template <typename T> QList<T *> withText(QWidget *root, const QString &text)
{
    QList<T *> found;
    QList<T *> all = root->findChildren<T *>();
    if (auto *self = qobject_cast<T *>(root))
        all.prepend(self);
    for (T *widget : all) {
        if (widget->isVisible() && shownText(widget) == text)
            found.append(widget);
    }
    return found;
}

// The first visible widget of type T under `root`, in creation order.
template <typename T> T *firstVisible(QWidget *root)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The visible cards under `root` that carry a name (rows of a list drawn as cards), top to bottom.
inline QList<Card *> namedCards(QWidget *root)
{
    QList<Card *> cards;
    for (Card *card : root->findChildren<Card *>()) {
        if (card->isVisible() && !card->accessibleName().isEmpty())
            cards.append(card);
    }
    return cards;
}

// Texts of every visible label under `root`, in creation order.
inline QStringList visibleLabelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

inline QLabel *label(QWidget *root, const QString &text)
{
    const QList<QLabel *> labels = withText<QLabel>(root, text);
    return labels.size() == 1 ? labels.first() : nullptr;
}

inline QAbstractButton *button(QWidget *root, const QString &text)
{
    const QList<QAbstractButton *> buttons = withText<QAbstractButton>(root, text);
    return buttons.size() == 1 ? buttons.first() : nullptr;
}

inline QLineEdit *field(QWidget *root, const QString &placeholder)
{
    for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        if (edit->isVisible() && edit->placeholderText() == placeholder)
            return edit;
    }
    return nullptr;
}

inline QColor textColor(QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// The colour of the most opaque pixel of a label's picture: what an icon is drawn in.
inline QColor inkOf(QLabel *label)
{
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > best.alpha())
                best = pixel;
        }
    }
    return best;
}

inline bool sameColor(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// A window of `Root` at the application's default size, shown and exposed as a user would see it.
template <typename Root, typename... Args> std::unique_ptr<Root> showWindow(Args &&...args)
{
    auto root = std::make_unique<Root>(std::forward<Args>(args)...);
    root->resize(520, 740);
    root->show();
    if (!QTest::qWaitForWindowExposed(root.get()))
        qWarning("window not exposed");
    return root;
}

// Whether a screen of type Screen had its load out at each of its showings, read before the
// screen itself handles the showing. Watches every object of the application while it lives.
template <typename Screen> class LoadAtShowing final : public QObject
{
public:
    LoadAtShowing() { QCoreApplication::instance()->installEventFilter(this); }
    ~LoadAtShowing() override { QCoreApplication::instance()->removeEventFilter(this); }
    QList<bool> loading;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *screen = qobject_cast<Screen *>(watched); screen && event->type() == QEvent::Show)
            loading.append(screen->loadingRow()->isLoading());
        return false;
    }
};

} // namespace WidgetProbe

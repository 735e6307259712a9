/*
 * Draws the SVG symbols in the resources as coloured pixmaps and icons, and caches each raster in
 * the process-wide QPixmapCache. Both pixmap() and the icon engine end in render(), which swaps
 * the SVG's currentColor for the requested colour and applies its alpha as painter opacity. Icons
 * keep the colour they were made with and pass it through Style::follow on every draw, so they
 * change with the scheme without being rebuilt. Labels made by label() carry their symbol name and
 * colour as properties so that follow() can redraw them later.
 */
#include "SymbolIcon.h"

#include "Style.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace SymbolIcon {

namespace {

// A missing resource yields a null pixmap and nothing is cached, so the file is looked up again on
// the next call. The key uses the ARGB name while the SVG gets plain RGB, so a faded variant gets
// its own cache entry, yet its alpha is applied only once, through the opacity.
QPixmap render(const QString &name, const QColor &color, int size, qreal ratio)
{
    // Rasterised once per name, colour, size and pixel ratio; screens rebuilt later draw the kept pixmap.
    const QString key
        = QStringLiteral("qel-symbol:%1:%2:%3@%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The SVGs draw in currentColor; substitute the colour asked for.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // The buffer is in device pixels: size 20 at ratio 2 gives 40 by 40, which the ratio then maps
    // back to 20 logical pixels.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool exists(const QString &name)
{
    return QFile::exists(QStringLiteral(":/icons/%1.svg").arg(name));
}

// Draws at the size and pixel ratio asked for, in the colour the scheme gives now.
class SymbolEngine final : public QIconEngine
{
public:
    SymbolEngine(const QString &name, const QColor &color, WhenDisabled whenDisabled)
        : m_name(name)
        , m_color(color)
        , m_whenDisabled(whenDisabled)
    { }

    QIconEngine *clone() const override { return new SymbolEngine(m_name, m_color, m_whenDisabled); }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Symbols are square: a request of 32 by 24 answers 24 by 24.
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` in device pixels, `scale` of them to a point.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // Converts device pixels back to points: 40 by 40 at scale 2 gives a side of 20. The
        // smaller side wins, and qMax keeps a tiny request at no less than 1.
        const int side = qMax(1, qRound(qMin(size.width(), size.height()) / scale));
        QColor color = Style::follow(m_color);
        // Fading lowers the alpha, which also changes the cache key: an opaque colour is drawn at
        // opacity 0.4.
        if (mode == QIcon::Disabled && m_whenDisabled == WhenDisabled::Faded)
            color.setAlphaF(color.alphaF() * 0.4f);
        return render(m_name, color, side, scale);
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The rect is logical, so it is multiplied into device pixels here and divided back in
        // scaledPixmap, which gives a sharp raster on high-density screens.
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }
    QString iconName() override { return m_name; }

private:
    QString m_name;
    QColor m_color;
    WhenDisabled m_whenDisabled;
};

const char *const symbolName = "qelSymbolName";
const char *const symbolColor = "qelSymbolColor";

} // namespace

QPixmap pixmap(const QString &name, const QColor &color, int size)
{
    return render(name, color, size, qApp ? qApp->devicePixelRatio() : 1.0);
}

QIcon icon(const QString &name, const QColor &color, int, WhenDisabled whenDisabled)
{
    return exists(name) ? QIcon(new SymbolEngine(name, color, whenDisabled)) : QIcon();
}

QLabel *label(const QString &name, const QColor &color, int size, const QString &accessibleName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(pixmap(name, color, size));
    label->setFixedSize(size, size);
    label->setProperty(symbolName, name);
    label->setProperty(symbolColor, color);
    label->setAccessibleName(accessibleName);
    return label;
}

void follow(QWidget *widget)
{
    auto *label = qobject_cast<QLabel *>(widget);
    if (!label || !label->property(symbolName).isValid())
        return;
    // The followed colour is written back, so the next change of scheme starts from the colour now
    // shown. The size comes from the fixed size that label() gave.
    const QColor now = Style::follow(label->property(symbolColor).value<QColor>());
    label->setProperty(symbolColor, now);
    label->setPixmap(pixmap(label->property(symbolName).toString(), now, label->width()));
}

} // namespace SymbolIcon

/*
 * Shows one of two SVG marks in a fixed-size widget. The factories pick the asset and frame size,
 * and labelFor's text serves as both accessible name and tool tip. paintEvent rasterises the SVG
 * for the device pixel ratio, scaled to fit with its aspect ratio kept and centred, and stores it
 * in the shared QPixmapCache keyed by resource, size and ratio.
 */
#include "BrandMark.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

QString resourceFor(BrandMark::Asset asset)
{
    return asset == BrandMark::Asset::BriskoMark ? QStringLiteral(":/marks/BriskoMark.svg")
                                                 : QStringLiteral(":/marks/QelMark.svg");
}

} // namespace

BrandMark::BrandMark(Asset asset, QSize frame, QWidget *parent)
    : QWidget(parent)
    , m_asset(asset)
{
    setFixedSize(frame);
    setAccessibleName(labelFor(asset));
    setToolTip(labelFor(asset));
}

BrandMark *BrandMark::forProduct(const QString &label, QWidget *parent)
{
    // The match is exact and case-sensitive; any other label gets QelMark at 96 by 128.
    if (label == QLatin1String("Brisko"))
        return new BrandMark(Asset::BriskoMark, QSize(220, 80), parent);
    return new BrandMark(Asset::QelMark, QSize(96, 128), parent);
}

BrandMark *BrandMark::portalLogo(QWidget *parent)
{
    return new BrandMark(Asset::QelMark, QSize(80, 100), parent);
}

QString BrandMark::label() const
{
    return labelFor(m_asset);
}

QString BrandMark::labelFor(Asset asset)
{
    return asset == Asset::BriskoMark ? QStringLiteral("Pellow Solutions") : QStringLiteral("QEL Halden");
}

void BrandMark::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QString key
        = QStringLiteral("qel-brand:%1:%2x%3@%4").arg(resourceFor(m_asset)).arg(width()).arg(height()).arg(ratio);
    QPixmap image;
    // QPixmapCache may evict entries, so a miss just renders again.
    if (!QPixmapCache::find(key, &image)) {
        QSvgRenderer renderer(resourceFor(m_asset));
        image = QPixmap(size() * ratio);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 100 by 50 default size in a 220 by 80 frame scales to 160 by 80, giving a target at x
        // 30, y 0.
        const QSizeF fitted = renderer.defaultSize().scaled(size(), Qt::KeepAspectRatio);
        const QRectF target(
            (width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0, fitted.width(), fitted.height());
        renderer.render(&painter, target);
        painter.end();
        QPixmapCache::insert(key, image);
    }
    QPainter(this).drawPixmap(0, 0, image);
}

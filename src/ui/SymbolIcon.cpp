#include "SymbolIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace SymbolIcon {

QPixmap pixmap(const QString &name, const QColor &color, int size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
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

QIcon icon(const QString &name, const QColor &color, int size)
{
    const QPixmap image = pixmap(name, color, size);
    return image.isNull() ? QIcon() : QIcon(image);
}

QLabel *label(const QString &name, const QColor &color, int size, const QString &accessibleName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(pixmap(name, color, size));
    label->setFixedSize(size, size);
    label->setAccessibleName(accessibleName);
    return label;
}

} // namespace SymbolIcon

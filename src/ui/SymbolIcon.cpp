#include "SymbolIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace SymbolIcon {

QPixmap pixmap(const QString &name, const QColor &color, int size)
{
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The SVGs draw in currentColor; substitute the colour asked for.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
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

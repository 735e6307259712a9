#include "BrandMark.h"

#include <QPainter>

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
    , m_renderer(resourceFor(asset))
{
    setFixedSize(frame);
    setAccessibleName(labelFor(asset));
    setToolTip(labelFor(asset));
}

BrandMark *BrandMark::forProduct(const QString &label, QWidget *parent)
{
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF image = m_renderer.defaultSize().scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - image.width()) / 2.0, (height() - image.height()) / 2.0, image.width(),
                        image.height());
    m_renderer.render(&painter, target);
}

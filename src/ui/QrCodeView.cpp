/*
 * Encodes bytes into a QR module grid with libqrencode, loaded at first use, and paints it as
 * black squares on white inside a quiet zone. The constructor picks a module size and renders once
 * into an image that paintEvent copies unchanged.
 */
#include "QrCodeView.h"

#include "platform/DeferredLibrary.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace {

// The module matrix of `data`, or nothing when it does not fit; error correction M
// survives a little glare or a smudged screen.
// libqrencode is loaded when the first code is drawn, not at start-up.
QList<bool> encode(const QByteArray &data, int *modules)
{
    *modules = 0;
    // Resolved once, on the first call; if the library or a symbol is missing, every call returns
    // an empty grid.
    static const auto encodeData = DeferredLibrary::resolve<decltype(QRcode_encodeData)>("libqrencode.so.4", "QRcode_encodeData");
    static const auto freeCode = DeferredLibrary::resolve<decltype(QRcode_free)>("libqrencode.so.4", "QRcode_free");
    if (!encodeData || !freeCode)
        return {};
    // Version 0 lets the library pick the smallest symbol that fits; a null result means the data
    // does not fit. The deleter frees the symbol on every return path.
    std::unique_ptr<QRcode, decltype(freeCode)> code(
        encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0, QR_ECLEVEL_M),
        freeCode);
    if (!code)
        return {};
    QList<bool> dark(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < dark.size(); ++i)
        dark[i] = code->data[i] & 1;
    *modules = code->width;
    return dark;
}

} // namespace

QrCodeView::QrCodeView(const QByteArray &data, int side, int maxSide, QWidget *parent)
    : QWidget(parent)
{
    int modules = 0;
    encode(data, &modules);
    if (modules > 0) {
        const int total = modules + 2 * quietZone;
        // Example: 25 modules plus the zone make 33. A side of 200 gives 6, and a maxSide of 400
        // allows 12, so modules are 6 pixels and the image is 198. With a maxSide of 60 the cap is
        // 1, which is under 2, so no image is made.
        const int moduleSize = qMin(qMax(3, side / total), maxSide / total);
        if (moduleSize >= 2)
            m_image = render(data, moduleSize);
    }
    // With no image the view is fixed to the null image's empty size.
    setFixedSize(m_image.size());
}

QImage QrCodeView::render(const QByteArray &data, int moduleSize)
{
    int modules = 0;
    const QList<bool> dark = encode(data, &modules);
    if (modules == 0 || moduleSize < 1)
        return {};
    // The quiet zone offsets every module by quietZone module sizes on each side.
    const int side = (modules + 2 * quietZone) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (dark[y * modules + x])
                painter.fillRect(
                    (x + quietZone) * moduleSize, (y + quietZone) * moduleSize, moduleSize, moduleSize, Qt::black);
        }
    }
    return image;
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

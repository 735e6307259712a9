#pragma once

#include <QWidget>

// A brand image in a fixed frame, scaled to fit with its aspect ratio kept and
// centred. Screen readers hear its label. The image is rasterised once per size
// and kept, so a window that shows the mark again draws a pixmap.
class BrandMark final : public QWidget
{
    Q_OBJECT
public:
    enum class Asset { QelMark, BriskoMark };

    BrandMark(Asset asset, QSize frame, QWidget *parent = nullptr);

    // The native shell's mark for a product label: BriskoMark for "Brisko", else QelMark.
    static BrandMark *forProduct(const QString &label, QWidget *parent = nullptr);
    // The portals' sign-in logo: always QelMark, 80 by 100.
    static BrandMark *portalLogo(QWidget *parent = nullptr);

    Asset asset() const { return m_asset; }
    QString label() const;
    static QString labelFor(Asset asset);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Asset m_asset;
};

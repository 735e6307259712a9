#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

// A QR code of some text, drawn with whole-pixel modules and a quiet zone so a
// phone camera reads it straight off the screen.
class QrCodeView final : public QWidget
{
    Q_OBJECT
public:
    // Modules of a code plus the quiet zone of four modules on each side.
    static constexpr int quietZone = 4;

    // Whole-pixel modules as large as fit in `side`, but not under 3 pixels (a phone
    // camera reads those off a screen reliably), so a long text makes a larger square,
    // up to `maxSide`. A text too long for 2-pixel modules within `maxSide` gets no code.
    QrCodeView(const QByteArray &data, int side, int maxSide, QWidget *parent = nullptr);

    // False when the data does not fit; the view is then empty.
    bool isValid() const { return !m_image.isNull(); }
    // The drawn code, quiet zone included.
    QImage image() const { return m_image; }

    // The code as black modules on white, `moduleSize` pixels each, quiet zone included.
    // A null image when the data does not fit.
    static QImage render(const QByteArray &data, int moduleSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

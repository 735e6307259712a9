// qel-render-icon: renders an SVG icon to a square PNG for the icon theme.
// A build step, so the package's raster icons always match the marks.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // No display is needed to draw into an image.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList args = QGuiApplication::arguments();
    bool sizeOk = false;
    const int size = args.value(3).toInt(&sizeOk);
    if (args.size() != 4 || !sizeOk || size < 16 || size > 1024) {
        err << "usage: qel-render-icon <input.svg> <output.png> <size 16..1024>" << Qt::endl;
        return 2;
    }

    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "qel-render-icon: cannot read " << args.at(1) << Qt::endl;
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Keep the drawing's aspect ratio, centred in the square.
        QSizeF drawn = renderer.viewBoxF().size();
        drawn.scale(size, size, Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn));
    }
    if (!image.save(args.at(2), "PNG")) {
        err << "qel-render-icon: cannot write " << args.at(2) << Qt::endl;
        return 1;
    }
    return 0;
}

// The toolkit's floor for start-up: an empty Qt Widgets window of the
// application's size that reports its first paint the way the application does.
#include "ui/FirstScreenProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstScreenProbe::installIfRequested([](const QWidget *) { return true; });
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(520, 740);
    window.show();
    return QApplication::exec();
}

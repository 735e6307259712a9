// Serves the stand-in portal on the session bus it is started on, until it is ended:
//   qel-stand-in-portal <color-scheme>   (1 dark, 2 light, 0 no preference)
// Prints "ready" once the portal's name is taken.
#include "StandInPortal.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const uint scheme = app.arguments().value(1).toUInt(&ok);
    if (!ok || scheme > 2) {
        QTextStream(stderr) << "usage: qel-stand-in-portal 0|1|2\n";
        return 2;
    }
    StandInPortal portal(scheme);
    if (!portal.start()) {
        QTextStream(stderr) << "qel-stand-in-portal: could not take org.freedesktop.portal.Desktop\n";
        return 1;
    }
    QTextStream(stdout) << "ready" << Qt::endl;
    return QCoreApplication::exec();
}

#include "QelNativeApp.h"
#include "ui/FirstScreenProbe.h"
#include "ui/Style.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QEL Halden"));
    QApplication::setApplicationName(QStringLiteral("qel"));
    Style::applyApplicationStyle();
    FirstScreenProbe::installIfRequested();

    QelNativeApp qel;
    qel.openWindow();
    return QApplication::exec();
}

#include "QelNativeApp.h"
#include "platform/HttpClient.h"
#include "ui/Style.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QEL Halden"));
    QApplication::setApplicationName(QStringLiteral("qel"));
    Style::applyApplicationStyle();
    HttpClient::useSystemProxySettings();

    QelNativeApp qel;
    qel.openWindow();
    return QApplication::exec();
}

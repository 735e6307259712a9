#include "QelNativeApp.h"
#include "platform/AppPackage.h"
#include "platform/HttpClient.h"
#include "platform/LogRedaction.h"
#include "security/keyring/SecureStore.h"
#include "ui/FirstScreenProbe.h"
#include "ui/Style.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    // First of all: no message, Qt's own included, may carry an authenticator key.
    LogRedaction::install();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QEL Halden"));
    QApplication::setApplicationName(QStringLiteral(QEL_APPLICATION_NAME));
    QApplication::setApplicationVersion(QStringLiteral(QEL_APPLICATION_VERSION));
    // Each package has its own launcher; naming it lets the desktop show this
    // variant's windows under that launcher and its icon.
    QGuiApplication::setDesktopFileName(AppPackage::currentDesktopId());
    Style::applyApplicationStyle();
    FirstScreenProbe::installIfRequested();
    HttpClient::prepareAfterFirstFrame();
    // Once the application quits nobody waits for a keyring read; a hung keyring must not hold up the exit.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { SecureStore::setExiting(true); });

    QelNativeApp qel;
    // X11 desktops match windows to launchers by the WM_CLASS instance name, which Qt
    // takes from RESOURCE_NAME when the first window is made. Set it only for that
    // moment, so programs started from here (the browser) keep their own.
    const bool nameForX11
        = QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsSet("RESOURCE_NAME");
    if (nameForX11)
        qputenv("RESOURCE_NAME", AppPackage::currentDesktopId().toUtf8());
    QWidget *first = qel.openWindow();
    if (nameForX11)
        qunsetenv("RESOURCE_NAME");

    // For the package's start-up check: once the first window is up, say what the
    // desktop sees (its title and launcher id) and quit.
    if (qEnvironmentVariableIsSet("QEL_REPORT_FIRST_WINDOW")) {
        QTimer::singleShot(0, &app, [first] {
            QTextStream(stdout) << first->windowTitle() << '\t' << QGuiApplication::desktopFileName() << Qt::endl;
            QCoreApplication::quit();
        });
    }
    return QApplication::exec();
}

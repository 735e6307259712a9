#include "QelNativeApp.h"

#include "Product.h"
#include "RootView.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

QelNativeApp::QelNativeApp(QObject *parent)
    : QObject(parent)
{
}

QWidget *QelNativeApp::openWindow()
{
    auto *window = new RootView(Product::label());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(Product::label());
    window->resize(defaultWidth, defaultHeight);
    auto *newWindow = new QShortcut(QKeySequence::New, window);
    connect(newWindow, &QShortcut::activated, this, [this] { openWindow(); });
    window->show();
    return window;
}

/*
 * Opens and tracks the top-level RootView windows for one product label; each window deletes
 * itself when closed. openWindow builds a window, places it and wires New, Ctrl+W and Ctrl+Q
 * shortcuts to it. place() steps off the newest window that still exists, or else uses the saved
 * placement, clamped to the available screens. The event filter saves each tracked window's
 * geometry and maximized flag as it closes and drops it from the list, so the last close is what
 * the next start reads.
 */
#include "QelNativeApp.h"

#include "Product.h"
#include "RootView.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

namespace {

QList<QRect> availableScreens()
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return screens;
}

} // namespace

QelNativeApp::QelNativeApp(QObject *parent)
    : QObject(parent)
    , m_label(Product::label())
{
}

QWidget *QelNativeApp::openWindow()
{
    auto *window = new RootView(m_label);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(m_label);
    place(window);
    // The filter is installed so the app sees this window's Close event and can save its
    // placement.
    window->installEventFilter(this);

    auto *newWindow = new QShortcut(QKeySequence::New, window);
    connect(newWindow, &QShortcut::activated, this, [this] { openWindow(); });
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    connect(close, &QShortcut::activated, window, &QWidget::close);
    // Every window closes as if by hand, so each one's place is kept; the last one ends the process.
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    connect(quit, &QShortcut::activated, this, [] { QApplication::closeAllWindows(); });

    // Only the first window of the process may restore maximized; later ones open at their normal
    // size.
    const bool maximized = m_windows.isEmpty() && WindowPlacement::load(m_label).maximized;
    m_windows.append(window);
    if (maximized)
        window->showMaximized();
    else
        window->show();
    return window;
}

void QelNativeApp::place(QWidget *window)
{
    const QList<QRect> screens = availableScreens();
    QRect geometry;
    // A window opened beside others steps off the newest one, so it is not hidden under it.
    for (auto it = m_windows.crbegin(); it != m_windows.crend() && geometry.isNull(); ++it) {
        // Null QPointer entries, left by windows already deleted, are skipped.
        if (*it)
            geometry = (*it)->normalGeometry().translated(cascadeOffset, cascadeOffset);
    }
    if (geometry.isNull())
        geometry = WindowPlacement::load(m_label).geometry;
    if (!geometry.isNull()) {
        const QRect placed = WindowPlacement::clamped(geometry, screens);
        // A null result from clamping falls through to the default size of 520 by 740.
        if (!placed.isNull()) {
            window->setGeometry(placed);
            return;
        }
    }
    window->resize(defaultWidth, defaultHeight);
}

bool QelNativeApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        if (auto *window = qobject_cast<QWidget *>(watched); window && m_windows.contains(window)) {
            // The last window closed decides where the next start opens.
            WindowPlacement::save(m_label, window->normalGeometry(), window->isMaximized());
            m_windows.removeAll(window);
        }
    }
    return QObject::eventFilter(watched, event);
}

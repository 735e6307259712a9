#include "AfterFirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include <vector>

namespace AfterFirstFrame {

namespace {

bool anyWindowShown()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow *window) { return window->isVisible(); });
}

struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> work;
};

// Watches the application's events until the first paint, then hands out what waited.
class FirstPaintWatch final : public QObject
{
public:
    static FirstPaintWatch *instance()
    {
        static QPointer<FirstPaintWatch> watch;
        if (!watch && !s_painted && QCoreApplication::instance()) {
            watch = new FirstPaintWatch(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(watch);
            QTimer::singleShot(longestWait, watch, [] {
                // A window that is up but not painted yet (a slow cold start) is waited for.
                if (!anyWindowShown())
                    release();
            });
        }
        return watch;
    }

    void add(Waiting waiting) { m_waiting.push_back(std::move(waiting)); }

    static bool painted() { return s_painted; }

    static void release()
    {
        if (s_painted)
            return;
        s_painted = true;
        FirstPaintWatch *watch = instance();
        if (!watch)
            return;
        std::vector<Waiting> waiting = std::move(watch->m_waiting);
        watch->deleteLater();
        for (Waiting &each : waiting) {
            if (each.context)
                QTimer::singleShot(0, each.context, std::move(each.work));
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The paint pass this event belongs to is flushed before the next turn of the loop.
        // A window's own paint event only asks its widgets to paint, which they may not yet.
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_paintSeen) {
            m_paintSeen = true;
            QTimer::singleShot(0, this, [] { release(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;

    static inline bool s_painted = false;
    std::vector<Waiting> m_waiting;
    bool m_paintSeen = false;
};

} // namespace

void run(QObject *context, std::function<void()> work)
{
    // Nothing will be painted in a program without a GUI.
    const bool willPaint = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    FirstPaintWatch *watch = willPaint ? FirstPaintWatch::instance() : nullptr;
    if (watch && !FirstPaintWatch::painted())
        watch->add({context, std::move(work)});
    else
        QTimer::singleShot(0, context, std::move(work));
}

} // namespace AfterFirstFrame

/*
 * Reports the moment of the first real screen and then quits. An event filter on the application
 * watches every paint event. The first paint of a widget that the predicate accepts queues a
 * zero-delay timer. That timer prints the monotonic time and the peak resident memory, then ends
 * the event loop. The probe is parented to the application object, so it lives as long as the
 * application does.
 */
#include "FirstScreenProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace FirstScreenProbe {

namespace {

// The largest resident set so far (VmHWM), in kB; 0 when unknown.
long long peakResidentKb()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long long kb = 0;
    // Each line is tried until one matches VmHWM; if none does, kb stays 0.
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1)
            break;
    }
    std::fclose(status);
    return kb;
}

class Probe final : public QObject
{
public:
    Probe(Predicate isReady, QObject *parent)
        : QObject(parent)
        , m_isReady(std::move(isReady))
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        if (!m_isReady(static_cast<QWidget *>(watched)))
            return false;
        // Set before the timer is queued, so later paints, including the rest of this pass, are
        // ignored and only one timer is ever queued.
        m_seen = true;
        // Runs once the paint pass this event belongs to has been flushed.
        QTimer::singleShot(0, this, [] {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Seconds and nanoseconds are merged into one count: tv_sec 12 with tv_nsec 500 prints
            // 12000000500.
            std::printf("qel-first-screen %lld %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                peakResidentKb());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        // Never consumes the event, so the widget still paints normally.
        return false;
    }

private:
    Predicate m_isReady;
    bool m_seen = false;
};

} // namespace

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractButton *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget);
}

void installIfRequested(Predicate isReady)
{
    // An unset variable, or any value other than 1 (such as 0 or 2), installs nothing.
    if (qEnvironmentVariableIntValue("QEL_EXIT_AFTER_FIRST_SCREEN") != 1 || !QCoreApplication::instance())
        return;
    auto *probe = new Probe(std::move(isReady), QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace FirstScreenProbe

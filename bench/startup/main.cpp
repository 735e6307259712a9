// Start-up cost of one window: process start to its first paint, and peak memory.
//   bench_startup [display name] [runs]      (QT_QPA_PLATFORM=offscreen recommended)
// Each run is a fresh child process so nothing is warm but the disk cache.

#include "app/QelNativeApp.h"
#include "platform/AppPackage.h"
#include "ui/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

namespace {

double processAgeMs()
{
    // Process start time from /proc, against the monotonic boot clock it is counted in.
    FILE *stat = std::fopen("/proc/self/stat", "r");
    if (!stat)
        return -1;
    char buffer[2048] = {};
    std::fread(buffer, 1, sizeof buffer - 1, stat);
    std::fclose(stat);
    const char *field = std::strrchr(buffer, ')');
    unsigned long long startTicks = 0;
    // Fields after the command name; starttime is field 22.
    int index = 2;
    for (const char *p = field + 2; *p && index < 22; ++p) {
        if (*p == ' ')
            ++index;
        if (index == 21 && *p == ' ')
            startTicks = std::strtoull(p + 1, nullptr, 10);
    }
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

class FirstPaint final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                rusage usage {};
                getrusage(RUSAGE_SELF, &usage);
                std::printf("%.1f %.1f\n", processAgeMs(), usage.ru_maxrss / 1024.0);
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

int runOnce(int argc, char *argv[], const QString &displayName)
{
    QApplication app(argc, argv);
    AppPackage::overrideCurrentForTesting({displayName, QStringLiteral("com.qelhalden.bench")});
    Style::applyApplicationStyle();
    QelNativeApp qel;
    QWidget *window = qel.openWindow();
    FirstPaint probe;
    Q_UNUSED(window)
    app.installEventFilter(&probe); // any widget of the window painting counts
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0)
        return runOnce(argc, argv, QString::fromUtf8(argc > 2 ? argv[2] : "QEL"));

    QCoreApplication driver(argc, argv);
    const QString displayName = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("QEL");
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    std::vector<double> times, memory;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once"), displayName});
        if (!child.waitForFinished(30000))
            return 1;
        double ms = 0, mb = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf", &ms, &mb) != 2)
            return 1;
        times.push_back(ms);
        memory.push_back(mb);
    }
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    std::printf("%s: first paint median %.1f ms (min %.1f, max %.1f); peak RSS median %.1f MB over %d runs\n",
                qPrintable(displayName), times[times.size() / 2], times.front(), times.back(),
                memory[memory.size() / 2], runs);
    return 0;
}

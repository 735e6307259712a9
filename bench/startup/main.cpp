// Start-up of every variant's real package against the toolkit's floor, an empty
// window (bench_startup_floor), in alternating pairs: floor, variant, floor, ...
//
//   bench_startup [--runs N] [--platform offscreen|xcb|both] [case ...]
//
// A sample is a fresh process of build/packages/<variant>/qel, timed from just
// before fork() (CLOCK_MONOTONIC) to the end of the paint pass that first drew a
// control a user can act on (a field, a button or a list: the sign-in form, the
// catalogue, not a blank window), which the child reports through
// QEL_EXIT_AFTER_FIRST_SCREEN. Peak memory is the child's maximum resident set up to
// that paint, which it reports with the time (VmHWM); work it starts after the first
// screen (the keyring, the attestation handshake) is shown apart as "+MB at exit", the
// maximum over its whole life from wait4(). Every process gets an empty home, and a private session bus with a
// gnome-keyring on it; the "hung keyring" cases get a Secret Service that takes the
// bus name and never answers. "signed in" cases start with "sales_user_email" set.
// "xcb" needs a display (run under xvfb-run); "both" is the default when DISPLAY is set.

#include "support/LoadAverage.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Sample
{
    double ms = 0;
    double mb = 0;       // peak resident set up to the first screen
    double mbAtExit = 0; // over the whole run, exit included
};

struct Case
{
    std::string name;
    std::string program;
    bool hungKeyring = false;
    bool signedIn = false;
    bool floorWithText = false; // the floor program drawing a small form instead of nothing
};

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

constexpr int settleMs = 100;

// One child from fork to its report; nothing when it did not report within 30 s.
std::optional<Sample> runOnce(const std::string &program, const std::vector<std::string> &environment)
{
    std::vector<char *> argv {const_cast<char *>(program.c_str()), nullptr};
    std::vector<char *> envp;
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;

    // Every launch starts from a settled machine. Without the pause a launch that follows
    // a quick exit shares the processors with that process's teardown (and the display
    // server's cleanup of its windows), while one that follows a slow exit (a variant
    // waiting out a hung keyring call) does not: the floor after "sales hung keyring"
    // came out about 10 ms faster than every other floor.
    usleep(settleMs * 1000);
    const qint64 started = monotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return std::nullopt;
    }

    std::string said;
    const qint64 giveUp = started + 30'000'000'000LL;
    for (;;) {
        pollfd fd {out[0], POLLIN, 0};
        const int left = int(std::max<qint64>(0, (giveUp - monotonicNs()) / 1000000));
        if (poll(&fd, 1, left) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);

    const size_t at = said.find("qel-first-screen ");
    if (at == std::string::npos)
        return std::nullopt;
    char *end = nullptr;
    const qint64 painted = std::strtoll(said.c_str() + at + std::strlen("qel-first-screen "), &end, 10);
    const double peakKb = std::strtod(end, nullptr);
    const double atExitMb = usage.ru_maxrss / 1024.0;
    return Sample {(painted - started) / 1e6, peakKb > 0 ? peakKb / 1024.0 : atExitMb, atExitMb};
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double position = q * double(values.size() - 1);
    const size_t below = size_t(position);
    const size_t above = std::min(values.size() - 1, below + 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string> &overrides)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (!overrides.count(name))
            result.push_back(text);
    }
    for (const auto &[name, value] : overrides) {
        if (!value.empty())
            result.push_back(name + "=" + value);
    }
    return result;
}

// An empty home for a case; with "sales_user_email" set when somebody is signed in.
std::map<std::string, std::string> homeFor(const QTemporaryDir &scratch, const Case &c)
{
    const QString home
        = QDir(scratch.path()).filePath(QString::fromStdString(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    for (const char *folder : {"config", "data", "cache"})
        QDir().mkpath(QDir(home).filePath(QLatin1String(folder)));
    if (c.signedIn) {
        QSettings settings(QDir(home).filePath(QStringLiteral("config/QEL Halden/qel.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("sales_user_email"), QStringLiteral("bench@qel-halden.com"));
    }
    return {
        {"HOME", home.toStdString()},
        {"XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral("config")).toStdString()},
        {"XDG_DATA_HOME", QDir(home).filePath(QStringLiteral("data")).toStdString()},
        {"XDG_CACHE_HOME", QDir(home).filePath(QStringLiteral("cache")).toStdString()},
        {"QEL_EXIT_AFTER_FIRST_SCREEN", "1"},
    };
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--hung-secret-service") == 0)
        return PrivateSessionBus::runHungSecretService();

    QCoreApplication app(argc, argv);
    int runs = 15;
    QString platforms = qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen") : QStringLiteral("both");
    std::vector<std::string> only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--platform") && i + 1 < args.size())
            platforms = args[++i];
        else
            only.push_back(args[i].toStdString());
    }

    const QString here = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    const QString packages = QDir(here).absoluteFilePath(QStringLiteral("../packages"));
    const std::string floor = QDir(here).absoluteFilePath(QStringLiteral("bench_startup_floor")).toStdString();

    std::vector<Case> cases;
    for (const char *variant : {"qel", "vault", "sales", "docs", "console", "academy", "admin", "wallet"}) {
        cases.push_back(
            {variant, QDir(packages).filePath(QLatin1String(variant) + QLatin1String("/qel")).toStdString()});
    }
    const std::string sales = QDir(packages).filePath(QStringLiteral("sales/qel")).toStdString();
    cases.push_back({"sales signed in", sales, false, true});
    cases.push_back({"sales hung keyring", sales, true, false});
    cases.push_back({"sales signed in, hung keyring", sales, true, true});
    // Not a variant: what the toolkit itself needs to draw a heading, a field and a button
    // in the application's font, against the same empty floor.
    cases.push_back({"floor with a small form", floor, false, false, true});
    if (!only.empty()) {
        std::erase_if(cases, [&](const Case &c) { return std::find(only.begin(), only.end(), c.name) == only.end(); });
    }
    for (const Case &c : cases) {
        if (!QFileInfo::exists(QString::fromStdString(c.program))) {
            std::fprintf(stderr, "no package at %s; build first\n", c.program.c_str());
            return 1;
        }
    }

    // A desktop-like session bus with a keyring, and one whose Secret Service hangs.
    PrivateSessionBus keyringBus;
    PrivateSessionBus hungBus;
    QProcess hungService;
    if (!keyringBus.start() || !keyringBus.startKeyring("bench") || !hungBus.start()) {
        std::fprintf(stderr, "cannot start the private session buses\n");
        return 1;
    }
    QByteArray hungLog;
    if (!hungBus.startHungSecretService(hungService, hungLog)) {
        std::fprintf(stderr, "the hung Secret Service did not start\n");
        return 1;
    }
    const std::string keyringAddress = keyringBus.address().toStdString();
    const std::string hungAddress = hungBus.address().toStdString();

    QTemporaryDir scratch;
    std::vector<std::string> platformList;
    if (platforms == QLatin1String("both"))
        platformList = {"offscreen", "xcb"};
    else
        platformList = {platforms.toStdString()};

    bool allMet = true;
    for (const std::string &platform : platformList) {
        const double loadBefore = loadAverage();
        std::vector<std::vector<Sample>> appSamples(cases.size()), floorSamples(cases.size());
        int failures = 0;
        for (int run = 0; run < runs; ++run) {
            for (size_t i = 0; i < cases.size(); ++i) {
                std::map<std::string, std::string> overrides = homeFor(scratch, cases[i]);
                overrides["QT_QPA_PLATFORM"] = platform;
                overrides["DBUS_SESSION_BUS_ADDRESS"] = cases[i].hungKeyring ? hungAddress : keyringAddress;
                const std::vector<std::string> environment = environmentWith(overrides);
                overrides["QEL_FLOOR_WITH_TEXT"] = cases[i].floorWithText ? "1" : "";
                const std::optional<Sample> floorSample = runOnce(floor, environment);
                const std::optional<Sample> appSample = runOnce(cases[i].program, environmentWith(overrides));
                if (!floorSample || !appSample) {
                    ++failures;
                    continue;
                }
                floorSamples[i].push_back(*floorSample);
                appSamples[i].push_back(*appSample);
            }
        }
        std::printf(
            "\n%s: %d alternating pairs per case; 1-minute load average %.1f before, %.1f after (%ld cores)%s\n",
            platform.c_str(), runs, loadBefore, loadAverage(), sysconf(_SC_NPROCESSORS_ONLN),
            failures ? " - some runs did not report" : "");
        std::printf("%-30s %22s %22s %7s %9s %9s %8s  %-6s %8s\n", "case", "first screen ms p50", "floor ms p50",
            "ratio", "peak MB", "floor MB", "+MB", "target", "+MB");
        std::printf("%-30s %22s %22s %7s %9s %9s %8s  %-6s %8s\n", "", "(p10-p90)", "(p10-p90)", "p50", "p50", "p50",
            "p50", "", "at exit");
        for (size_t i = 0; i < cases.size(); ++i) {
            std::vector<double> appMs, floorMs, ratios, appMb, floorMb, extraMb, extraAtExitMb;
            for (size_t k = 0; k < appSamples[i].size(); ++k) {
                appMs.push_back(appSamples[i][k].ms);
                floorMs.push_back(floorSamples[i][k].ms);
                ratios.push_back(appSamples[i][k].ms / floorSamples[i][k].ms);
                appMb.push_back(appSamples[i][k].mb);
                floorMb.push_back(floorSamples[i][k].mb);
                extraMb.push_back(appSamples[i][k].mb - floorSamples[i][k].mb);
                extraAtExitMb.push_back(appSamples[i][k].mbAtExit - floorSamples[i][k].mbAtExit);
            }
            if (appMs.empty()) {
                std::printf("%-30s no report\n", cases[i].name.c_str());
                allMet = false;
                continue;
            }
            const double ratio = quantile(ratios, 0.5);
            const double extra = quantile(extraMb, 0.5);
            const bool met = ratio <= 1.3 && extra <= 8.0;
            allMet = allMet && met;
            char appText[64], floorText[64];
            std::snprintf(appText, sizeof appText, "%.1f (%.1f-%.1f)", quantile(appMs, 0.5), quantile(appMs, 0.1),
                quantile(appMs, 0.9));
            std::snprintf(floorText, sizeof floorText, "%.1f (%.1f-%.1f)", quantile(floorMs, 0.5),
                quantile(floorMs, 0.1), quantile(floorMs, 0.9));
            std::printf("%-30s %22s %22s %6.2fx %9.1f %9.1f %+8.1f  %-6s %+8.1f\n", cases[i].name.c_str(), appText,
                floorText, ratio, quantile(appMb, 0.5), quantile(floorMb, 0.5), extra, met ? "met" : "MISSED",
                quantile(extraAtExitMb, 0.5));
        }
        std::fflush(stdout);
    }
    std::printf("\nratio: median of the paired ratios (variant / floor of the same pair); +MB likewise. "
                "Target: <= 1.30x and <= +8 MB.\n");

    hungService.kill();
    hungService.waitForFinished();
    return allMet ? 0 : 2;
}

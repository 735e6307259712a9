// Linked into every test program. Before main() runs, the program moves onto a
// D-Bus session bus of its own with a throwaway gnome-keyring, unlocked with a
// test password. However a test is started (ctest, an IDE, a desktop terminal),
// it never reads, writes or deletes items of the user's keyring, and never
// raises an unlock prompt there. Child processes inherit the private session.

#include "SecretServiceName.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

bool waitForSecretServiceName(GDBusConnection *bus, bool (*keepWaiting)())
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned)
            return true;
        if (keepWaiting && !keepWaiting())
            return false;
        ::usleep(25 * 1000);
    }
    return false;
}

namespace {

// Set in the environment once a private session is running; names its folder.
constexpr const char *sessionVariable = "QEL_TEST_PRIVATE_SESSION";
constexpr const char *sessionMarkFile = "/qel-private-test-session";
constexpr const char *keyringPassword = "test-keyring";

struct Session
{
    std::string folder;
    pid_t bus = -1;
    pid_t keyring = -1;
    pid_t owner = -1;
};

// Made on first use and never destroyed: this runs before the program's own
// static objects exist and must outlive its exit handlers.
Session *s_current = nullptr;

Session &session()
{
    if (!s_current)
        s_current = new Session;
    return *s_current;
}

[[noreturn]] void giveUp(const char *what)
{
    std::fprintf(stderr, "test session: %s (%s); not running against the user's session bus\n", what,
        errno ? std::strerror(errno) : "no detail");
    std::_Exit(70);
}

bool writeFile(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    ::close(fd);
    return ok;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

void stopChild(pid_t &pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

void endSession()
{
    // Forked children of a test inherit the handler: only the process that started the session ends it.
    if (session().owner != ::getpid())
        return;
    stopChild(session().keyring);
    stopChild(session().bus);
    if (!session().folder.empty())
        ::nftw(session().folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Starts `argv` with stdin from `input` (or /dev/null), stdout to `output` (or
// /dev/null) and stderr to /dev/null. It dies with this process.
pid_t spawn(const char *const argv[], int input, int output, char *const *environment)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        std::_Exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(input >= 0 ? input : null, STDIN_FILENO);
    ::dup2(output >= 0 ? output : null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execvpe(argv[0], const_cast<char *const *>(argv), environment);
    std::_Exit(127);
}

std::string startBus()
{
    const std::string config = session().folder + "/bus.conf";
    // No service folders: nothing starts on demand, so an unlock prompt fails at once instead of showing.
    const std::string text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
        + session().folder
        + "</listen>\n"
          "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    if (!writeFile(config, text))
        giveUp("cannot write the bus configuration");

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        giveUp("cannot make a pipe");
    const std::string configArgument = "--config-file=" + config;
    const char *const argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork", "--print-address=1", nullptr};
    session().bus = spawn(argv, -1, pipeFds[1], environ);
    ::close(pipeFds[1]);
    if (session().bus < 0)
        giveUp("cannot start dbus-daemon");

    std::string address;
    char buffer[256];
    while (address.find('\n') == std::string::npos) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        address.append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);
    const size_t end = address.find('\n');
    if (end == std::string::npos || end == 0)
        giveUp("dbus-daemon gave no address (is the dbus package installed?)");
    return address.substr(0, end);
}

void startKeyring()
{
    // A runtime and data folder of its own: the keyring must not meet the user's daemon or keyring files.
    const std::string run = session().folder + "/run";
    const std::string data = session().folder + "/data";
    if (::mkdir(run.c_str(), 0700) != 0 || ::mkdir(data.c_str(), 0700) != 0)
        giveUp("cannot make the keyring folders");
    std::string runVariable = "XDG_RUNTIME_DIR=" + run;
    std::string dataVariable = "XDG_DATA_HOME=" + data;
    std::string busVariable = std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string homeVariable = "HOME=" + session().folder;
    std::string pathVariable = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    char *environment[] = {
        runVariable.data(), dataVariable.data(), busVariable.data(), homeVariable.data(), pathVariable.data(), nullptr};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        giveUp("cannot make a pipe");
    const char *const argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
    session().keyring = spawn(argv, pipeFds[0], -1, environment);
    ::close(pipeFds[0]);
    const bool written
        = ::write(pipeFds[1], keyringPassword, std::strlen(keyringPassword)) == ssize_t(std::strlen(keyringPassword));
    ::close(pipeFds[1]);
    if (session().keyring < 0 || !written)
        giveUp("cannot start gnome-keyring-daemon");
}

// False once the keyring has ended.
bool keyringRunning()
{
    int status = 0;
    if (::waitpid(session().keyring, &status, WNOHANG) != session().keyring)
        return true;
    session().keyring = -1;
    return false;
}

// Waits until the keyring owns the Secret Service name on the private bus.
void waitForSecretService(const std::string &address)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(address.c_str(),
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        errno = 0;
        giveUp(error ? error->message : "cannot connect to the private bus");
    }
    const bool owned = waitForSecretServiceName(bus, keyringRunning);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (session().keyring < 0) {
        errno = 0;
        giveUp("gnome-keyring-daemon ended at start (is the gnome-keyring package installed?)");
    }
    if (!owned) {
        errno = 0;
        giveUp("the keyring did not appear on the private bus within ten seconds");
    }
}

bool insidePrivateSession()
{
    const char *folder = std::getenv(sessionVariable);
    if (!folder || !*folder)
        return false;
    struct stat mark;
    return ::stat((std::string(folder) + sessionMarkFile).c_str(), &mark) == 0 && mark.st_uid == ::getuid();
}

__attribute__((constructor)) void startPrivateSession()
{
    if (insidePrivateSession())
        return;
    // Until the private bus is up, nothing may reach the user's.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel-test-session-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        giveUp("cannot make a session folder");
    session().folder = pattern;
    session().owner = ::getpid();
    std::atexit(endSession);
    if (!writeFile(session().folder + sessionMarkFile, "qel\n"))
        giveUp("cannot mark the session folder");

    const std::string address = startBus();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    startKeyring();
    waitForSecretService(address);
    ::setenv(sessionVariable, session().folder.c_str(), 1);
}

} // namespace

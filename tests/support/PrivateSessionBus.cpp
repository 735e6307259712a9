// GLib before Qt.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// True only when the file opened and the whole content went out. A short write counts as failure,
// so start() gives up instead of running with a cut-off file.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns at once for a process that never started or has ended, so the destructor may call it on
// both processes in every case. Otherwise it sends SIGTERM and waits five seconds, then kills and
// waits five seconds more.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

PrivateSessionBus::PrivateSessionBus() = default;

// The keyring is ended before the bus it is connected to.
PrivateSessionBus::~PrivateSessionBus()
{
    stop(m_keyring);
    stop(m_bus);
}

// Must succeed before environment(), startKeyring() or startHungSecretService() are used, since
// they all rely on the address read here. It lays out the temporary folder, writes the service
// files and the bus configuration, starts dbus-daemon, then reads the first line it prints. It
// returns false at the first failed step.
bool PrivateSessionBus::start()
{
    if (!m_folder.isValid())
        return false;
    const QDir folder(m_folder.path());
    if (!folder.mkpath(QStringLiteral("services")) || !folder.mkpath(QStringLiteral("data"))
        || !folder.mkpath(QStringLiteral("run")))
        return false;
    // The runtime folder is made readable, writable and searchable by the owner only.
    QFile::setPermissions(
        folder.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The prompter stand-in leaves a file and exits without taking the name, so a prompt fails at once.
    const QByteArray mark = folder.filePath(QStringLiteral("prompt-requested")).toUtf8();
    // One service file per prompter name, named after it. Each file's Exec touches the same mark
    // file, which promptRequested() looks for.
    for (const char *name : {"org.gnome.keyring.SystemPrompter", "org.gnome.keyring.PrivatePrompter"}) {
        const QByteArray service = "[D-BUS Service]\nName=" + QByteArray(name) + "\nExec=/usr/bin/touch " + mark + "\n";
        if (!writeFile(folder.filePath(QStringLiteral("services/%1.service").arg(QLatin1String(name))), service))
            return false;
    }
    // The bus listens on a socket in the temporary folder and finds activatable services only in
    // the services folder written above. The policy lets any client send to any name, eavesdrop
    // and own any name.
    const QByteArray config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
        + m_folder.path().toUtf8() + R"(</listen>
  <servicedir>)"
        + folder.filePath(QStringLiteral("services")).toUtf8() + R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    const QString configPath = folder.filePath(QStringLiteral("bus.conf"));
    if (!writeFile(configPath, config))
        return false;

    // --print-address=1 makes the daemon write its address to standard output. --nofork keeps it
    // as this QProcess's own child, so stop() reaches it.
    m_bus.setProgram(QStringLiteral("dbus-daemon"));
    m_bus.setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
        QStringLiteral("--print-address=1")});
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    m_bus.start();
    if (!m_bus.waitForStarted(10000))
        return false;
    // The address may come in several pieces. Reading goes on until a newline has arrived, and
    // each wait lasts up to ten seconds.
    QByteArray line;
    while (!line.contains('\n')) {
        if (!m_bus.waitForReadyRead(10000))
            return false;
        line += m_bus.readAllStandardOutput();
    }
    // Only the first line is taken, trimmed. An empty address makes start() fail.
    m_address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
    return !m_address.isEmpty();
}

// Starts from this process's environment, so PATH and the rest carry over to the child. The two
// display variables are removed, so the child has no display to use.
QProcessEnvironment PrivateSessionBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QDir folder(m_folder.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// Call after start(). The keyring gets environment(), so it joins this bus and keeps its files
// under the private data and runtime folders. With --unlock it reads the password from standard
// input.
bool PrivateSessionBus::startKeyring(const QByteArray &password)
{
    m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_keyring.setArguments(
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    m_keyring.setProcessEnvironment(environment());
    // Its output and errors go to the null device, so no pipe fills up while nobody reads it.
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setStandardErrorFile(QProcess::nullDevice());
    m_keyring.start();
    if (!m_keyring.waitForStarted(10000))
        return false;
    // Written now: the caller may block on a child process without turning the event loop.
    m_keyring.write(password);
    if (!m_keyring.waitForBytesWritten(10000))
        return false;
    // Closing standard input marks the end of the password.
    m_keyring.closeWriteChannel();
    return true;
}

void PrivateSessionBus::stopKeyring()
{
    stop(m_keyring);
}

// Uses libsecret's own connection to the session bus of the process it runs in. It makes up to 100
// tries 50 ms apart, about five seconds, to get both the service and the default collection. It
// returns true only when the lock call reports exactly one object locked.
bool PrivateSessionBus::lockKeyring()
{
    GError *error = nullptr;
    SecretService *service = nullptr;
    SecretCollection *collection = nullptr;
    // The keyring may still be taking its name on the bus.
    for (int attempt = 0; attempt < 100 && !collection; ++attempt) {
        // Each try first drops the previous try's service and error, since GLib needs a cleared
        // GError before it is filled again.
        g_clear_object(&service);
        g_clear_error(&error);
        service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (service)
            collection = secret_collection_for_alias_sync(
                service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (!collection)
            g_usleep(50 * 1000);
    }
    bool locked = false;
    if (collection) {
        // The lock call takes a list, so the collection goes in as its only element. The list of
        // locked objects it hands back is freed together with its references.
        GList *objects = g_list_append(nullptr, collection);
        GList *done = nullptr;
        locked = secret_service_lock_sync(service, objects, nullptr, &done, &error) == 1;
        g_list_free_full(done, g_object_unref);
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_clear_error(&error);
    g_clear_object(&service);
    return locked;
}

// True once a prompter service file's touch has run. Nothing here removes the mark, so the answer
// stays true from then on.
bool PrivateSessionBus::promptRequested() const
{
    return QFile::exists(QDir(m_folder.path()).filePath(QStringLiteral("prompt-requested")));
}

// Waits at most ten seconds in all, across every read, until the child's output contains "ready".
// The child's standard error goes straight to this program's, so only standard output lands in
// log.
bool PrivateSessionBus::startHungSecretService(QProcess &service, QByteArray &log) const
{
    service.setProcessEnvironment(environment());
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hung-secret-service")});
    if (!service.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(10000);
    while (!log.contains("ready")) {
        if (deadline.hasExpired() || !service.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        log += service.readAllStandardOutput();
    }
    return true;
}

// The exit codes are 2 when there is no node info or no bus, 3 when the object cannot be
// registered, and 4 when the name request fails. The introspection declares three Secret Service
// methods with their signatures so that GDBus hands calls to them to the handler.
int PrivateSessionBus::runHungSecretService()
{
    static const char introspection[] = R"(<node>
  <interface name='org.freedesktop.Secret.Service'>
    <method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>
      <arg type='v' direction='out'/><arg type='o' direction='out'/></method>
    <method name='SearchItems'><arg type='a{ss}' direction='in'/>
      <arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>
    <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>
  </interface>
</node>)";
    GError *error = nullptr;
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection, &error);
    GDBusConnection *bus = node ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
    if (!bus)
        return 2;
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method, GVariant *parameters,
            GDBusMethodInvocation *invocation, gpointer) {
            // Each call is told on standard output, "call <method> <first text argument>".
            const gchar *text = "";
            if (g_variant_n_children(parameters) > 0) {
                GVariant *first = g_variant_get_child_value(parameters, 0);
                if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING))
                    text = g_intern_string(g_variant_get_string(first, nullptr));
                g_variant_unref(first);
            }
            std::printf("call %s %s\n", method, text);
            std::fflush(stdout);
            // The extra reference keeps the invocation alive with no reply, so each caller waits
            // until its own call times out.
            g_object_ref(invocation); // kept, never answered
        },
        nullptr,
        nullptr,
        {},
    };
    if (!g_dbus_connection_register_object(
            bus, "/org/freedesktop/secrets", node->interfaces[0], &vtable, nullptr, nullptr, &error))
        return 3;
    // Asks the bus daemon for org.freedesktop.secrets without queueing. "ready" is printed only
    // after the daemon has answered, and that is what startHungSecretService() waits for.
    constexpr guint32 doNotQueue = 4;
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", doNotQueue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply)
        return 4;
    g_variant_unref(reply);
    std::printf("ready\n");
    std::fflush(stdout);
    // Runs the default main context so the registered object receives calls. Nothing here stops
    // the loop.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}

/*
 * Runs a software TPM (swtpm) for tests on loopback TCP ports. A manufactured TPM state with
 * endorsement and platform certificates is made once per program by swtpm_setup, together with a
 * local CA whose chain is written to one file. On first start, each Swtpm copies that state into
 * its own folder, then runs swtpm on a pair of free ports and waits until the control port accepts
 * a connection. Any setup failure is kept as text in the shared template, and start() and
 * unavailableReason() report from it.
 */
#include "Swtpm.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The manufactured state and the CA, made on first use.
struct Template
{
    QTemporaryDir dir;
    QString error;

    QString statePath() const { return dir.filePath(QStringLiteral("state")); }
    QString caPath() const { return dir.filePath(QStringLiteral("ca")); }

    // Each failure leaves its text in error and stops the build, so an empty error means the state
    // and the CA chain are ready. swtpm_setup gets its CA settings from two files written here: a
    // swtpm_localca configuration that keeps the CA's keys and serial under the ca folder, and the
    // options for the platform certificate.
    Template()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("swtpm")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("swtpm_setup")).isEmpty()) {
            error = QStringLiteral("swtpm and swtpm_setup (packages swtpm, swtpm-tools) are not installed");
            return;
        }
        if (!dir.isValid() || !QDir().mkpath(statePath()) || !QDir().mkpath(caPath())) {
            error = QStringLiteral("no scratch folder");
            return;
        }
        const QByteArray ca = caPath().toUtf8();
        const QString localcaConf = dir.filePath(QStringLiteral("localca.conf"));
        const QString localcaOptions = dir.filePath(QStringLiteral("localca.options"));
        const QString setupConf = dir.filePath(QStringLiteral("setup.conf"));
        const bool written = writeFile(localcaConf,
                                 "statedir = " + ca + "\nsigningkey = " + ca + "/signkey.pem\nissuercert = " + ca
                                     + "/issuercert.pem\ncertserial = " + ca + "/certserial\n")
            && writeFile(localcaOptions, "--platform-manufacturer QEL\n--platform-version 2.1\n--platform-model test\n")
            && writeFile(setupConf,
                "create_certs_tool = /usr/bin/swtpm_localca\ncreate_certs_tool_config = " + localcaConf.toUtf8()
                    + "\ncreate_certs_tool_options = " + localcaOptions.toUtf8() + "\nactive_pcr_banks = sha256\n");
        if (!written) {
            error = QStringLiteral("cannot write the swtpm_setup configuration");
            return;
        }
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(QStringLiteral("swtpm_setup"),
            {QStringLiteral("--tpm2"), QStringLiteral("--tpmstate"), statePath(), QStringLiteral("--create-ek-cert"),
                QStringLiteral("--create-platform-cert"), QStringLiteral("--config"), setupConf});
        // Allowed two minutes at most. On failure, its merged output becomes the error text.
        if (!setup.waitForFinished(120000) || setup.exitStatus() != QProcess::NormalExit || setup.exitCode() != 0) {
            error = QStringLiteral("swtpm_setup failed: ") + QString::fromLocal8Bit(setup.readAll());
            return;
        }
        // The chain file is the issuer certificate followed by the root, joined as PEM text.
        // caCertificatesFile() names this file.
        QFile issuer(caPath() + QStringLiteral("/issuercert.pem"));
        QFile root(caPath() + QStringLiteral("/swtpm-localca-rootca-cert.pem"));
        if (!issuer.open(QIODevice::ReadOnly) || !root.open(QIODevice::ReadOnly)
            || !writeFile(dir.filePath(QStringLiteral("ca-chain.pem")), issuer.readAll() + root.readAll()))
            error = QStringLiteral("swtpm_localca made no CA certificates");
    }
};

// Built on the first call only, as a function-local static. The setup therefore runs once per
// program, and every Swtpm shares the same state template and CA.
Template &manufactured()
{
    static Template instance;
    return instance;
}

// Copies only the files at the top of one folder, hidden ones included, replacing any file of the
// same name in the target.
bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QStringList names = QDir(from).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        QFile::remove(to + QLatin1Char('/') + name);
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

// A port P such that P and P + 1 are free on loopback now (swtpm's command and control ports).
quint16 freePortPair()
{
    // Both listeners close when they go out of scope, so the pair is known to be free only at that
    // moment. Port 65535 is skipped because it has no next port. The function returns 0 after 50
    // failed tries.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0) || first.serverPort() >= 65535)
            continue;
        QTcpServer second;
        if (second.listen(QHostAddress::LocalHost, first.serverPort() + 1))
            return first.serverPort();
    }
    return 0;
}

} // namespace

Swtpm::Swtpm()
{
    // Dies with the test program, even when that one crashes.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Swtpm::~Swtpm()
{
    stop();
}

QString Swtpm::unavailableReason()
{
    return manufactured().error;
}

QString Swtpm::caCertificatesFile()
{
    return manufactured().dir.filePath(QStringLiteral("ca-chain.pem"));
}

bool Swtpm::start()
{
    const Template &source = manufactured();
    if (!source.error.isEmpty() || !m_dir.isValid())
        return false;
    const QString state = m_dir.filePath(QStringLiteral("state"));
    // An existing state folder is kept, so starting again after stop() resumes with the TPM state
    // the last run left.
    if (!QFile::exists(state) && !copyFolder(source.statePath(), state))
        return false;
    // Ends any earlier run before starting on fresh ports.
    stop();
    // The ports may be taken between the look and the bind: try a few pairs.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freePortPair();
        if (port == 0)
            return false;
        const QString portText = QString::number(port);
        const QString controlText = QString::number(port + 1);
        // The flags let clients send commands at once, with no init on the control channel and no
        // separate startup command.
        m_process.start(QStringLiteral("swtpm"),
            {QStringLiteral("socket"), QStringLiteral("--tpm2"), QStringLiteral("--server"),
                QStringLiteral("type=tcp,port=%1,bindaddr=127.0.0.1").arg(portText), QStringLiteral("--ctrl"),
                QStringLiteral("type=tcp,port=%1,bindaddr=127.0.0.1").arg(controlText), QStringLiteral("--tpmstate"),
                QStringLiteral("dir=") + state, QStringLiteral("--flags"),
                QStringLiteral("not-need-init,startup-clear")});
        if (!m_process.waitForStarted(5000))
            continue;
        // Ready once its control port takes a connection (the command port serves one client at a time).
        const bool ready = QTest::qWaitFor(
            [this, port] {
                // A process that has exited also ends the wait; the check after the wait then
                // moves on to the next port pair.
                if (m_process.state() != QProcess::Running)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, quint16(port + 1));
                return probe.waitForConnected(100);
            },
            10000);
        // m_port is set only on success, so tcti() names the port of the last start that worked.
        if (ready && m_process.state() == QProcess::Running) {
            m_port = port;
            return true;
        }
        stop();
    }
    return false;
}

// Does nothing when swtpm is not running; otherwise it waits up to five seconds for it to exit.
void Swtpm::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill(); // SIGKILL ends a paused one too
    m_process.waitForFinished(5000);
}

// Suspends swtpm with SIGSTOP, so its sockets stay open but nothing is answered. False when it is
// not running or the signal failed.
bool Swtpm::pause()
{
    return isRunning() && ::kill(pid_t(m_process.processId()), SIGSTOP) == 0;
}

QString Swtpm::tcti() const
{
    // Names only the command port; the control port is the next one up.
    return QStringLiteral("swtpm:host=127.0.0.1,port=%1").arg(m_port);
}

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A software TPM 2.0 (swtpm) for one test, on free loopback ports with a scratch state
// folder. The state is manufactured once per test program by swtpm_setup, with
// endorsement key certificates from swtpm's local CA in a scratch folder, and copied
// for each instance. The process dies with the test program, whatever happens to it.
class Swtpm final
{
public:
    Swtpm();
    ~Swtpm();
    Q_DISABLE_COPY_MOVE(Swtpm)

    // Why no swtpm can run here, or empty.
    static QString unavailableReason();

    bool start();
    void stop(); // kills it; the state stays for the next start()
    bool pause(); // SIGSTOP: it keeps its connections and answers nothing
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    QString tcti() const; // "swtpm:host=127.0.0.1,port=P"
    quint16 port() const { return m_port; }

    // The local CA's issuer and root certificates (PEM), which every instance's
    // endorsement key certificate chains to.
    static QString caCertificatesFile();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

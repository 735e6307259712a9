// qel-estate-host: the whole estate on one loopback port, for running the
// application and taking screenshots without the real hosts.
#include "EstateHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

namespace {

// --help reads like a manual page; the options section is the parser's own, so it
// always lists every option.
QString manualPage(const QCommandLineParser &parser)
{
    // helpText() holds the usage line, the description and then the option and argument sections;
    // the page keeps only the part from "Options:" on, because it writes its own NAME, SYNOPSIS
    // and DESCRIPTION.
    QString options = parser.helpText();
    // When "Options:" is absent, indexOf gives -1 and the clamp to 0 keeps the whole help text.
    options = options.mid(std::max<qsizetype>(0, options.indexOf(QStringLiteral("Options:"))));
    // The headings are renamed to the capitalised style of the sections written around them.
    options.replace(QStringLiteral("Options:"), QStringLiteral("OPTIONS"));
    options.replace(QStringLiteral("Arguments:"), QStringLiteral("ARGUMENTS"));
    return QStringLiteral("NAME\n"
                          "  qel-estate-host - a local stand-in for the QEL estate's hosts (development tool)\n"
                          "\n"
                          "SYNOPSIS\n"
                          "  qel-estate-host [options] [port]\n"
                          "\n"
                          "DESCRIPTION\n"
                          "  A development and demonstration tool, not a service. It answers every endpoint\n"
                          "  the QEL client uses (attestation, sales, documentation, tools, vault health) with\n"
                          "  demo data, on 127.0.0.1 over plain HTTP. It verifies nothing cryptographic and keeps\n"
                          "  sessions in memory: never let it stand in for the real estate.\n"
                          "\n"
                          "  It prints the export lines that point the client at it, then one line per request\n"
                          "  (method, path, status; never a header value, cookie, ticket, password or body).\n"
                          "  Paste the export lines into a shell and start a product from that shell, e.g.\n"
                          "  /usr/lib/qel/packages/sales/qel. Stop it with Ctrl+C.\n"
                          "\n")
        + options
        + QStringLiteral("\n"
                         "EXIT STATUS\n"
                         "  0 after a clean stop, 1 when the port cannot be opened, 2 for a bad argument.\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qel-estate-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Answers every endpoint of the QEL estate (attestation, sales, docs, tools, vault) with demo data "
        "on 127.0.0.1. Plain HTTP: for this machine only."));
    // Help is declared as an ordinary option, not through addHelpOption(), so process() leaves it
    // to the check below, which prints the manual page instead of the parser's own help.
    const QCommandLineOption helpOption(
        {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this manual page and quit."));
    parser.addOption(helpOption);
    parser.addPositionalArgument(
        QStringLiteral("port"), QStringLiteral("Port to listen on (default 8765, 0 for any)."));
    const QCommandLineOption emailOption(QStringLiteral("sales-email"),
        QStringLiteral(
            "An account-executive address that may sign in to sales (repeatable; default ae.demo@qel-halden.com)."),
        QStringLiteral("address"));
    const QCommandLineOption passwordOption(QStringLiteral("sales-password"),
        QStringLiteral("The sales demo password (default: lumo)."), QStringLiteral("password"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log requests."));
    const QCommandLineOption tpmCaOption(QStringLiteral("tpm-ca"),
        QStringLiteral("PEM certificates a TPM's endorsement key certificate must chain to (default: trust a TPM's "
                       "attestation key on first use)."),
        QStringLiteral("file"));
    parser.addOptions({emailOption, passwordOption, quietOption, tpmCaOption});
    // process() ends the program itself on an unknown option or an option missing its value,
    // before any check below runs.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.isSet(helpOption)) {
        out << manualPage(parser) << Qt::flush;
        return 0;
    }

    bool portOk = true;
    const QStringList positional = parser.positionalArguments();
    // With no argument the port is 8765; toUInt() clears portOk for text such as "80a".
    const uint requestedPort = positional.isEmpty() ? 8765u : positional.first().toUInt(&portOk);
    // toUInt() accepts values far above a port's range, so "70000" parses but still fails here; a
    // second positional argument fails too, all with status 2.
    if (!portOk || requestedPort > 65535 || positional.size() > 1) {
        err << "qel-estate-host: the port must be a number from 0 to 65535" << Qt::endl;
        return 2;
    }

    EstateHost::Options options;
    // values() returns every repetition of --sales-email; when the option is absent, the list from
    // Options stays as it is.
    if (parser.isSet(emailOption))
        options.salesEmails = parser.values(emailOption);
    if (parser.isSet(passwordOption))
        options.salesPassword = parser.value(passwordOption);
    options.log = !parser.isSet(quietOption);
    // Without --tpm-ca this is an empty string, which the verifier takes as trust on first use.
    options.tpmCaFile = parser.value(tpmCaOption);
    // A temporary verifier loads the file only to learn whether it holds a certificate, so a bad
    // CA file stops the program with status 2 before any port is opened.
    if (parser.isSet(tpmCaOption) && !TpmVerifier(options.tpmCaFile).isReady()) {
        err << "qel-estate-host: no certificate in " << options.tpmCaFile << Qt::endl;
        return 2;
    }

    // One word, so the export line needs no shell quoting.
    const QString accountName = QStringLiteral("Halden");
    EstateHost host(options);
    // listen() returns the port actually bound, so a request for 0 prints the port the system
    // chose; a result of 0 means the port could not be opened.
    const quint16 port = host.listen(quint16(requestedPort));
    if (port == 0) {
        err << "qel-estate-host: cannot listen on 127.0.0.1:" << requestedPort << Qt::endl;
        return 1;
    }

    const QString base = host.baseUrl();
    out << "# QEL estate host on " << base << '\n'
        << "# Point the application at it (paste into the shell that runs it):\n";
    // One port serves every role, so each export line carries the same base URL.
    for (const char *role : {"SALES", "DOCS", "TOOLS", "ACADEMY", "ADMIN", "WALLET", "VAULT"})
        out << "export QEL_HOST_" << role << '=' << base << '\n';
    // Account lines are printed only when the account provider is ready, so a shell that runs them
    // never points the client at an unusable issuer.
    if (host.accountProvider().isReady()) {
        out << "export QEL_ACCOUNT_ISSUER=" << host.accountIssuer() << '\n'
            << "export QEL_ACCOUNT_CLIENT_ID=" << options.account.clientId << '\n'
            << "export QEL_ACCOUNT_NAME=" << accountName << '\n';
    }
    // Without --sales-email this lists the default addresses from Options.
    out << "# Sales sign-in: " << options.salesEmails.join(QStringLiteral(", "))
        << (parser.isSet(passwordOption) ? " with the password given" : " with the password \"lumo\"") << '\n'
        << "# Account sign-in (the \"Sign in with " << accountName
        << "\" button): \"Continue as demo user\" in the browser\n"
        << "# Requests are logged below as: method path status." << Qt::endl;
    // exec() runs the event loop until the program is stopped, and its result becomes the exit
    // status.
    return QCoreApplication::exec();
}

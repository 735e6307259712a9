/*
 * Tests that HostConfig gives each service role one base URL, taken from a QEL_HOST_* environment
 * variable, then a QSettings value under hosts/<key>, then a built-in https default, and that
 * formUrl builds a URL only for https or for plain http to a loopback host. initTestCase points
 * every QSettings scope into a temporary folder. init and cleanup wipe those settings and the
 * override variables, so each test starts from defaults. Each data-driven test pairs a _data table
 * with a function that fetches its columns row by row.
 */
#include "platform/HostConfig.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Registers Role with the meta-type system so it can be a QTest data column and a QFETCH type;
// addColumn<HostConfig::Role> needs this.
Q_DECLARE_METATYPE(HostConfig::Role)

class TestHostConfig final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void defaults_areHttpsHostsWithoutSlash_data();
    void defaults_areHttpsHostsWithoutSlash();
    void override_environmentBeatsSettingBeatsDefault_data();
    void override_environmentBeatsSettingBeatsDefault();
    void givenUrls_keepOtherRolesDefault();
    void formUrl_data();
    void formUrl();
    void url_ofRole_concatenatesPath();
    void hostName_isForCaptions();

private:
    // Holds the user- and system-scope settings files for the whole run; the folder and its files
    // go away when the test object is destroyed, after the last test.
    QTemporaryDir m_settingsFolder;
};

void TestHostConfig::initTestCase()
{
    QVERIFY(m_settingsFolder.isValid());
    // Default-constructed QSettings chooses its file from these two names, so they must be set
    // before any test or helper builds one.
    QCoreApplication::setOrganizationName(QStringLiteral("QEL Halden Test"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_hostconfig"));
    // Never the user's settings, nor a system-wide file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
    // The system scope gets its own path inside the folder, apart from the user-scope files at its
    // root.
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::SystemScope, m_settingsFolder.filePath(QStringLiteral("system")));
}

namespace {

// Resets both override sources: every key in the redirected user settings, and the environment
// variable of each role in the defaults table.
void clearHostOverrides()
{
    QSettings().clear();
    // A variable left set by whoever runs the tests would replace that role's default and fail its
    // rows; each role needs its name here.
    for (const char *name : {"QEL_HOST_SALES", "QEL_HOST_DOCS", "QEL_HOST_TOOLS", "QEL_HOST_ACADEMY", "QEL_HOST_ADMIN",
             "QEL_HOST_WALLET", "QEL_HOST_VAULT"})
        qunsetenv(name);
}

} // namespace

void TestHostConfig::init()
{
    // Whoever runs the tests may have their own hosts set.
    clearHostOverrides();
}

// Also runs after a failed test, so a qputenv or setValue from an aborted row does not leak into
// the next one.
void TestHostConfig::cleanup()
{
    clearHostOverrides();
}

// One row per role: the key its overrides use and its default base, https with no trailing slash.
void TestHostConfig::defaults_areHttpsHostsWithoutSlash_data()
{
    QTest::addColumn<HostConfig::Role>("role");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("base");

    // clang-format off
    QTest::newRow("sales")          << HostConfig::Role::Sales          << "sales"   << "https://sales.qel-halden.com";
    QTest::newRow("documentation")  << HostConfig::Role::Documentation  << "docs"    << "https://docs.qel-halden.com";
    QTest::newRow("tools")          << HostConfig::Role::Tools          << "tools"   << "https://mcp.qel-halden.com";
    QTest::newRow("academy")        << HostConfig::Role::Academy        << "academy" << "https://academy.qel-halden.com";
    QTest::newRow("administration") << HostConfig::Role::Administration << "admin"   << "https://internal.qel-halden.com";
    QTest::newRow("wallet")         << HostConfig::Role::Wallet         << "wallet"  << "https://wallet.qel-halden.com";
    QTest::newRow("vault")          << HostConfig::Role::Vault          << "vault"   << "https://vault.qel-halden.com";
    // clang-format on
}

void TestHostConfig::defaults_areHttpsHostsWithoutSlash()
{
    QFETCH(HostConfig::Role, role);
    QFETCH(QString, key);
    QFETCH(QString, base);

    QCOMPARE(HostConfig::roleKey(role), key);
    QCOMPARE(HostConfig::defaultBaseUrl(role), base);
    // With overrides cleared by init, a default-constructed config must agree with defaultBaseUrl
    // for every role.
    QCOMPARE(HostConfig().baseUrl(role), base);
}

// The rows show the order and the normalisation: surrounding whitespace and every trailing slash
// are removed, and a value that is blank after trimming counts as unset. So the "   " environment
// row falls through to the setting, which then loses its slash.
void TestHostConfig::override_environmentBeatsSettingBeatsDefault_data()
{
    QTest::addColumn<QString>("environment"); // empty: unset
    QTest::addColumn<QString>("setting"); // empty: unset
    QTest::addColumn<QString>("expected");

    // clang-format off
    QTest::newRow("neither: default")          << "" << "" << "https://docs.qel-halden.com";
    QTest::newRow("setting only")              << "" << "https://docs.staging.example" << "https://docs.staging.example";
    QTest::newRow("environment only")          << "http://127.0.0.1:8765" << "" << "http://127.0.0.1:8765";
    QTest::newRow("environment beats setting") << "http://127.0.0.1:8765" << "https://docs.staging.example" << "http://127.0.0.1:8765";
    QTest::newRow("trailing slashes dropped")  << "https://docs.example//" << "" << "https://docs.example";
    QTest::newRow("blanks dropped")            << "  https://docs.example \n" << "" << "https://docs.example";
    QTest::newRow("blank environment ignored") << "   " << "https://docs.staging.example/" << "https://docs.staging.example";
    // clang-format on
}

void TestHostConfig::override_environmentBeatsSettingBeatsDefault()
{
    QFETCH(QString, environment);
    QFETCH(QString, setting);
    QFETCH(QString, expected);

    // An empty column leaves that source unset rather than set to an empty string, so the
    // whitespace-only row tests a value that is present but blank.
    if (!environment.isEmpty())
        qputenv("QEL_HOST_DOCS", environment.toUtf8());
    if (!setting.isEmpty())
        QSettings().setValue(QStringLiteral("hosts/docs"), setting);

    // Constructed only after this row's overrides are in place, so its result reflects them.
    const HostConfig config;
    QCOMPARE(config.baseUrl(HostConfig::Role::Documentation), expected);
    // Other roles are untouched.
    QCOMPARE(config.baseUrl(HostConfig::Role::Tools), QStringLiteral("https://mcp.qel-halden.com"));
}

void TestHostConfig::givenUrls_keepOtherRolesDefault()
{
    // Only Sales is given. The same trailing-slash trimming applies to given URLs, and every role
    // not in the map keeps its default.
    const HostConfig config({{HostConfig::Role::Sales, QStringLiteral("http://127.0.0.1:9/")}});
    QCOMPARE(config.baseUrl(HostConfig::Role::Sales), QStringLiteral("http://127.0.0.1:9"));
    QCOMPARE(config.baseUrl(HostConfig::Role::Vault), QStringLiteral("https://vault.qel-halden.com"));
}

// https is accepted for any host. http is accepted only for loopback: all of 127/8, localhost, ::1
// and IPv4-mapped 127 addresses. The shorthand 127.1 comes back in full dotted form. Other
// schemes, a blank or missing host, text that is not a URL, and an empty base give no URL. The
// path is appended as text, with no slash inserted.
void TestHostConfig::formUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // empty: no URL

    // clang-format off
    QTest::newRow("https host")                  << "https://docs.example" << "/api/docs/list" << "https://docs.example/api/docs/list";
    QTest::newRow("https with port")             << "https://docs.example:8443" << "/api/x" << "https://docs.example:8443/api/x";
    QTest::newRow("http loopback address")       << "http://127.0.0.1:8765" << "/api/x" << "http://127.0.0.1:8765/api/x";
    QTest::newRow("http anywhere in 127/8")      << "http://127.8.9.10" << "/api/x" << "http://127.8.9.10/api/x";
    QTest::newRow("http localhost")              << "http://localhost:8765" << "/vault/health" << "http://localhost:8765/vault/health";
    QTest::newRow("http IPv6 loopback")          << "http://[::1]:8765" << "/api/x" << "http://[::1]:8765/api/x";
    QTest::newRow("http IPv4 shorthand loopback") << "http://127.1:8765" << "/api/x" << "http://127.0.0.1:8765/api/x";
    QTest::newRow("http IPv4-mapped loopback")   << "http://[::ffff:127.0.0.1]" << "/api/x" << "http://[::ffff:127.0.0.1]/api/x";
    QTest::newRow("http IPv4-mapped LAN")        << "http://[::ffff:192.168.1.5]" << "/api/x" << "";
    QTest::newRow("plain concatenation")         << "https://docs.example" << "api" << "https://docs.exampleapi";
    QTest::newRow("http to a host name")         << "http://docs.qel-test.invalid" << "/api/x" << "";
    QTest::newRow("http to a LAN address")       << "http://192.168.1.5" << "/api/x" << "";
    QTest::newRow("http to IPv6 non-loopback")   << "http://[2001:db8::1]" << "/api/x" << "";
    QTest::newRow("localhost look-alike")        << "http://localhost.qel-test.invalid" << "/api/x" << "";
    QTest::newRow("other scheme")                << "ftp://127.0.0.1" << "/api/x" << "";
    QTest::newRow("not a URL")                   << "docs example" << "/api/x" << "";
    QTest::newRow("blank in host")               << "https://docs example" << "/api/x" << "";
    QTest::newRow("no host")                     << "https://" << "/api/x" << "";
    QTest::newRow("empty base")                  << "" << "/api/x" << "";
    // clang-format on
}

void TestHostConfig::formUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    const std::optional<QUrl> url = HostConfig::formUrl(base, path);
    // An empty expected value means formUrl must return nullopt; the string is compared only when
    // a URL exists, so a missing URL fails here rather than being dereferenced.
    QCOMPARE(url.has_value(), !expected.isEmpty());
    if (url)
        QCOMPARE(url->toString(), expected);
}

void TestHostConfig::url_ofRole_concatenatesPath()
{
    // Vault is given with a trailing slash; Tools uses plain http to a non-loopback name, which
    // formUrl rejects.
    const HostConfig config({{HostConfig::Role::Vault, QStringLiteral("https://vault.example/")},
        {HostConfig::Role::Tools, QStringLiteral("http://tools.qel-test.invalid")}});
    // The trimmed base keeps the join from producing a double slash.
    QCOMPARE(config.url(HostConfig::Role::Vault, QStringLiteral("/kms/health")),
        std::optional(QUrl(QStringLiteral("https://vault.example/kms/health"))));
    // url applies the same rule as formUrl: a role whose base is rejected yields nullopt rather
    // than an http URL.
    QCOMPARE(config.url(HostConfig::Role::Tools, QStringLiteral("/api/mcp/tools")), std::nullopt);
}

void TestHostConfig::hostName_isForCaptions()
{
    const HostConfig config({{HostConfig::Role::Documentation, QStringLiteral("https://docs.example:8443")}});
    // hostName keeps only the host, without scheme or port, both for given URLs and for defaults.
    QCOMPARE(config.hostName(HostConfig::Role::Documentation), QStringLiteral("docs.example"));
    QCOMPARE(HostConfig().hostName(HostConfig::Role::Academy), QStringLiteral("academy.qel-halden.com"));
}

QTEST_GUILESS_MAIN(TestHostConfig)
#include "tst_hostconfig.moc"

/*
 * Builds fixed sample data as Qt JSON values: deals, approvals, a finance summary, a document
 * catalogue and a tool list. Each function makes a new value from literals on every call, using
 * small helpers that fix the key names, so every record of a kind has the same keys except two
 * entries written out to leave keys out. Nothing is read from disk or kept between calls.
 */
#include "EstateData.h"

namespace EstateData {

namespace {

// id and stage are ASCII, so QLatin1String is enough; names contain non-ASCII letters, so they
// must go through fromUtf8 or they are mangled. Currency is always EUR.
QJsonObject deal(const char *id, const char *name, const char *stage, const char *customer, const char *owner,
    double value, int idleDays)
{
    return {{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("name"), QString::fromUtf8(name)},
        {QStringLiteral("stage"), QLatin1String(stage)}, {QStringLiteral("customer_name"), QString::fromUtf8(customer)},
        {QStringLiteral("owner_name"), QString::fromUtf8(owner)}, {QStringLiteral("est_value"), value},
        {QStringLiteral("currency"), QStringLiteral("EUR")}, {QStringLiteral("idle_days"), idleDays}};
}

// days_overdue is 0 for every invoice not in "overdue" status.
QJsonObject invoice(const char *id, const char *deal, const char *customer, const char *status, int daysOverdue)
{
    return {{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("deal_name"), QString::fromUtf8(deal)},
        {QStringLiteral("customer_name"), QString::fromUtf8(customer)},
        {QStringLiteral("status"), QLatin1String(status)}, {QStringLiteral("days_overdue"), daysOverdue}};
}

} // namespace

// Order is kept as written; stages include "won" and "lost", and idle_days ranges from 0 to 34.
QJsonArray deals()
{
    return {
        deal("D-1042", "Fjordline fleet telemetry", "negotiation", "Fjordline AS", "Ingrid Solberg", 184000, 3),
        deal("D-1043", "Halden port access control", "proposal", "Halden Havn KF", "Mats Eriksen", 92500, 11),
        deal("D-1047", "Nordkraft grid audit", "qualified", "Nordkraft Energi", "Ingrid Solberg", 46000, 0),
        deal("D-1051", "Østfold clinics secure messaging", "legal", "Østfold Helse", "Sara Lind", 128750, 6),
        deal("D-1055", "Tromsø research vault", "won", "UiT Arctic Lab", "Mats Eriksen", 310000, 1),
        deal("D-1058", "Bergen logistics hard pull", "discovery", "Vestland Logistikk", "Sara Lind", 27400, 21),
        deal("D-1060", "Oslo municipality audit chain", "negotiation", "Oslo kommune", "Ingrid Solberg", 205000, 8),
        deal("D-1063", "Stavanger offshore shares", "lost", "Nordsjø Drift", "Mats Eriksen", 64000, 34),
    };
}

QJsonArray approvals()
{
    // created_at is passed through as ISO 8601 UTC text, not parsed.
    const auto approval = [](const char *id, const char *status, const char *deal, const char *customer,
                              const char *requestedBy, const char *createdAt) {
        return QJsonObject {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("status"), QLatin1String(status)}, {QStringLiteral("deal_name"), QString::fromUtf8(deal)},
            {QStringLiteral("customer_name"), QString::fromUtf8(customer)},
            {QStringLiteral("requested_by_name"), QString::fromUtf8(requestedBy)},
            {QStringLiteral("created_at"), QLatin1String(createdAt)}};
    };
    // The fourth entry is written out so that customer_name and created_at are absent, not merely
    // empty.
    return {
        approval("A-301", "pending", "Østfold clinics secure messaging", "Østfold Helse", "Sara Lind",
            "2024-05-14T09:12:00Z"),
        approval(
            "A-302", "pending", "Fjordline fleet telemetry", "Fjordline AS", "Ingrid Solberg", "2024-05-15T13:40:00Z"),
        approval(
            "A-298", "approved", "Tromsø research vault", "UiT Arctic Lab", "Mats Eriksen", "2024-05-09T08:05:00Z"),
        // An approval not tied to a deal yet: the client shows "(No deal)".
        QJsonObject {{QStringLiteral("id"), QStringLiteral("A-303")},
            {QStringLiteral("status"), QStringLiteral("pending")}, {QStringLiteral("deal_name"), QString()},
            {QStringLiteral("requested_by_name"), QStringLiteral("Sara Lind")}},
    };
}

// "queue" holds draft and review invoices; "overdue" repeats the two overdue entries from
// "invoices" with the same ids, so a client showing both lists sees them twice.
QJsonObject finance()
{
    return {
        {QStringLiteral("queue"),
            QJsonArray {invoice("INV-2207", "Tromsø research vault", "UiT Arctic Lab", "draft", 0),
                invoice("INV-2208", "Nordkraft grid audit", "Nordkraft Energi", "review", 0),
                invoice("INV-2210", "Halden port access control", "Halden Havn KF", "review", 0)}},
        {QStringLiteral("invoices"),
            QJsonArray {invoice("INV-2190", "Oslo municipality audit chain", "Oslo kommune", "paid", 0),
                invoice("INV-2196", "Fjordline fleet telemetry", "Fjordline AS", "sent", 0),
                invoice("INV-2199", "Bergen logistics hard pull", "Vestland Logistikk", "overdue", 17),
                invoice("INV-2201", "Stavanger offshore shares", "Nordsjø Drift", "overdue", 42)}},
        {QStringLiteral("overdue"),
            QJsonArray {invoice("INV-2199", "Bergen logistics hard pull", "Vestland Logistikk", "overdue", 17),
                invoice("INV-2201", "Stavanger offshore shares", "Nordsjø Drift", "overdue", 42)}},
    };
}

QJsonArray docs()
{
    // id is a file name; category is ASCII and goes through QLatin1String.
    const auto doc = [](const char *id, const char *title, const char *category, const char *summary) {
        return QJsonObject {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("title"), QString::fromUtf8(title)}, {QStringLiteral("category"), QLatin1String(category)},
            {QStringLiteral("summary"), QString::fromUtf8(summary)}};
    };
    // The last entry has no "summary" key at all.
    return {
        doc("AGENTS.md", "Estate Session SOP", "SOP", "Defined session rules, ship loop, and read order gate."),
        doc("ESTATE.md", "Estate Hosts & Topology", "Infrastructure",
            "Mesh addresses, Hetzner fleet, and Cloudflare Argo tunnels."),
        doc("PROCESS.md", "Defined Processes (CMM Level 3)", "Process",
            "Ship, consolidate, audit, ghost, and spcs runbooks."),
        doc("WEB_STANDARDS.md", "Web and UI Standards", "Standards",
            "Strict contrast law, token rules, and single-hyphen prose."),
        doc("INCIDENT.md", "Incident Response Runbook", "SOP",
            "Paging ladder, severity table, and post-mortem template."),
        doc("VAULT.md", "Vault Services Guide", "Infrastructure",
            "Library, shares, hard pull, and the audit chain explained."),
        // No summary: the catalogue shows the entry without one.
        QJsonObject {{QStringLiteral("id"), QStringLiteral("GLOSSARY.md")},
            {QStringLiteral("title"), QStringLiteral("Estate Glossary")},
            {QStringLiteral("category"), QStringLiteral("Reference")}},
    };
}

QJsonArray tools()
{
    // Each tool carries name, description and category; six are listed.
    const auto tool = [](const char *name, const char *description, const char *category) {
        return QJsonObject {{QStringLiteral("name"), QLatin1String(name)},
            {QStringLiteral("description"), QString::fromUtf8(description)},
            {QStringLiteral("category"), QLatin1String(category)}};
    };
    return {
        tool("estate-verify", "Audit estate drift against estate map", "audit"),
        tool("repo-index", "Regenerate REPO_INDEX.md across checkouts", "ops"),
        tool("tunnel-status", "Query Cloudflare Argo tunnel health", "infra"),
        tool("metrics-refresh", "Recount measured rows in METRICS.json", "metrics"),
        tool("vault-health", "Probe the eight vault services", "infra"),
        tool("ticket-audit", "List attestation tickets issued today", "audit"),
    };
}

} // namespace EstateData

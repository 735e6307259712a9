#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The table of libqel-keyring.so, which holds every libsecret call. The
// secure store loads it on its first call, off the window's thread.
namespace KeyringModule {

// One item as a search finds it.
struct Item
{
    QString service;
    QString account;
    QString value; // empty unless asked for
    qint64 createdSecs = 0; // since the epoch
};

struct Functions
{
    static constexpr const char *name = "keyring";

    // The text of the unlocked item (service, account) under `schema`; none when there is
    // no such item, it is locked, empty or not UTF-8, or the service fails or hangs past
    // `deadline` (then `onDeadline` is called first).
    std::optional<QString> (*readItem)(const char *schema, const QString &service, const QString &account,
        std::chrono::milliseconds deadline, void (*onDeadline)());
    // Replaces the item with `value`, or deletes it when `value` is empty. Never unlocks,
    // never creates a collection, never prompts.
    void (*writeItem)(const char *schema, const QString &service, const QString &account, const QString &value,
        std::chrono::milliseconds deadline, void (*onDeadline)());
    // While set, reads end at once with no item, those in progress included, and without
    // calling their `onDeadline`; writes still run.
    void (*setReadsEnded)(bool ended);
    // Every item under `schema` whose service and account match (an empty one matches any), with
    // its text when `withValues`. None when the service fails or hangs past `deadline`, or when a
    // matching item is locked or unreadable: a search answers for every item or not at all.
    std::optional<QList<Item>> (*findItems)(const char *schema, const QString &service, const QString &account,
        bool withValues, std::chrono::milliseconds deadline, void (*onDeadline)());
};

} // namespace KeyringModule

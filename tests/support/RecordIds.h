#pragma once

#include <QList>
#include <QStringList>

// The `id` of each record, in list order: readable comparisons of record lists.
template <typename T> QStringList idsOf(const QList<T> &records)
{
    QStringList ids;
    for (const T &record : records)
        ids.append(record.id);
    return ids;
}

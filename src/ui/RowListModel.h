#pragma once

#include "Style.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <concepts>
#include <functional>

// A run of text in a list row: its text style, colour and weight.
struct RowText
{
    QString text;
    Style::TextStyle style = Style::TextStyle::Body;
    QColor color = QColor(); // invalid: the normal text colour
    QFont::Weight weight = QFont::Normal;
    bool monospaced = false;
};

// One line of a list row: a run at the leading edge, elided to the room left
// (or wrapped onto as many lines as it needs), and an optional run at the
// trailing edge that keeps its natural width up to half the row.
struct RowLine : RowText
{
    enum class Wrap {
        Elide, // one line; the full text is the row's tool tip
        Words, // at word boundaries
        Anywhere, // at any character, for names without spaces
    };

    RowText trailing = {}; // empty text: none
    Wrap wrap = Wrap::Elide;
};
using RowLines = QList<RowLine>;
Q_DECLARE_METATYPE(RowLine)

// A list that a host fills, as a model whose rows are a few lines of text each
// (drawn by RowDelegate in a RowListView). Qt::DisplayRole answers the row's
// text, so screen readers and tests read what is drawn.
class RowListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        LinesRole = Qt::UserRole + 1, // RowLines
        KeyRole, // QString: what identifies the row's record
    };

    // How a row reads.
    enum class Reading {
        // Its runs one per line, heard as one phrase.
        Phrase,
        // Its runs one per line, heard the same way.
        Lines,
        // Its first line names the row (its text, what is heard); the other lines
        // describe it (the tool tip and the accessible description).
        NameAndDescription,
    };

    explicit RowListModel(QObject *parent = nullptr, Reading reading = Reading::Phrase);

    Reading reading() const { return m_reading; }

    // The row's lines, top to bottom.
    virtual RowLines rowLines(int row) const = 0;
    // The row's key; the row number unless a subclass knows better.
    virtual QString rowKey(int row) const;
    // Whether the row heads a section of the rows below it rather than being one.
    virtual bool isSectionHeader(int row) const;

    // The row holding `key`, or -1.
    int rowOfKey(const QString &key) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    Reading m_reading;
};

// A RowListModel over a list of records of type T, with a function that turns a
// record into its lines and one that gives its key.
template <typename T> class RecordListModel final : public RowListModel
{
public:
    using LinesOf = std::function<RowLines(const T &)>;
    using KeyOf = std::function<QString(const T &)>;

    explicit RecordListModel(LinesOf linesOf, KeyOf keyOf = {}, QObject *parent = nullptr)
        : RowListModel(parent)
        , m_linesOf(std::move(linesOf))
        , m_keyOf(std::move(keyOf))
    { }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_records.size());
    }

    const QList<T> &records() const { return m_records; }
    const T &record(int row) const { return m_records.at(row); }

    // Replaces the rows. Identical records change nothing; the same keys in the
    // same order keep the view's scroll position and selection (a reload);
    // anything else resets the view (a new filter).
    void setRecords(const QList<T> &records)
    {
        if constexpr (std::equality_comparable<T>) {
            if (records == m_records)
                return;
        }
        if (m_keyOf && sameKeys(records)) {
            Q_EMIT layoutAboutToBeChanged();
            m_records = records;
            Q_EMIT layoutChanged();
            return;
        }
        beginResetModel();
        m_records = records;
        endResetModel();
    }

    RowLines rowLines(int row) const override { return m_linesOf(m_records.at(row)); }
    QString rowKey(int row) const override { return m_keyOf ? m_keyOf(m_records.at(row)) : RowListModel::rowKey(row); }

private:
    bool sameKeys(const QList<T> &records) const
    {
        if (records.size() != m_records.size())
            return false;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (m_keyOf(records.at(i)) != m_keyOf(m_records.at(i)))
                return false;
        }
        return true;
    }

    QList<T> m_records;
    LinesOf m_linesOf;
    KeyOf m_keyOf;
};

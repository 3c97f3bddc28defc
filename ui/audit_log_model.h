#pragma once

// The audit log as a table that reads itself a page at a time: the first page when the
// filter is set, the next one when the view scrolls to the end (canFetchMore /
// fetchMore), each continuing below the last id read. Nothing is counted up front.

#include "store/audit_query.h"
#include "ui/texts.h"

#include <QAbstractTableModel>

#include <vector>

namespace tarvik {

namespace sql {
class Connection;
}

// An action as the window names it; an action this program has no name for shows as stored.
QString audit_action_text(const TextTable &T, const QString &action);
// A stored time as the window shows it (the language's format); a time that does not
// read as "yyyy-MM-dd HH:mm:ss" shows as stored.
QString audit_time_text(const TextTable &T, const QString &ts);

class AuditLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TIME, USER, ACTION, DETAIL, COLUMN_COUNT };
    static constexpr int PAGE_SIZE = 200;

    // Reads through `connection`, which belongs to the caller's thread and must outlive
    // the model. Holds no rows until set_filter().
    explicit AuditLogModel(sql::Connection &connection, QObject *parent = nullptr);

    // Forgets the rows read and reads the first page of `filter`.
    void set_filter(const AuditFilter &filter);
    const AuditFilter &filter() const { return filter_; }
    void set_texts(const TextTable &T);

    // True once the last matching row has been read.
    bool all_loaded() const { return at_end_; }
    const AuditLogRow &entry(int row) const { return rows_[std::size_t(row)]; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    // After each page read, with the number of rows now held.
    void rows_loaded(int rows);
    // A page could not be read; no more are asked for until the filter is set again.
    void read_failed(const QString &message);

private:
    // The next page read from the store; appended to rows_ by the caller.
    bool read_page(std::vector<AuditLogRow> &page);

    sql::Connection &connection_;
    AuditFilter filter_;
    TextTable T_ = TR;
    std::vector<AuditLogRow> rows_;
    bool at_end_ = true;
};

} // namespace tarvik

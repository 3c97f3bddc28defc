#pragma once

// The audit log as a table that reads itself a page at a time: the first page when the
// filter is set, the next one when the view scrolls to the end (canFetchMore /
// fetchMore), each continuing below the last id read. Nothing is counted up front.
//
// Pages are read on a worker thread of the model's own, through a read-only connection
// of its own: a text that occurs in no row makes the engine read the whole log, which
// takes far longer than a window may stand still. A new filter stops the reading of the
// old one at once.

#include "store/audit_query.h"
#include "store/sql.h"
#include "ui/audit_action_text.h"
#include "base/texts.h"

#include <QAbstractTableModel>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace tarvik {

// A stored time as the window shows it (the language's format); a time that does not
// read as "yyyy-MM-dd HH:mm:ss" shows as stored.
QString audit_time_text(const TextTable &T, const QString &ts);

class AuditLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TIME, USER, ACTION, DETAIL, COLUMN_COUNT };
    static constexpr int PAGE_SIZE = 200;

    // Reads `db_file`. Holds no rows until set_filter().
    explicit AuditLogModel(QString db_file, QObject *parent = nullptr);
    // The store at `store`, a file or a server.
    explicit AuditLogModel(sql::Address store, QObject *parent = nullptr);
    // Stops a reading under way and waits for the worker.
    ~AuditLogModel() override;

    // Forgets the rows read and starts reading the first page of `filter`.
    void set_filter(const AuditFilter &filter);
    const AuditFilter &filter() const { return filter_; }
    void set_texts(const TextTable &T);

    // A page is being read.
    bool loading() const { return pending_; }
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
    // After each page has arrived, with the number of rows now held.
    void rows_loaded(int rows);
    // A page could not be read; no more are asked for until the filter is set again.
    void read_failed(const QString &message);

private:
    struct Request {
        quint64 generation = 0;
        AuditFilter filter;
        std::optional<std::int64_t> before;
    };
    void _request(std::optional<std::int64_t> before);
    void _page_arrived(quint64 generation, std::vector<AuditLogRow> rows, const QString &error);
    void _work(); // the worker thread's loop

    const sql::Address store_;
    AuditFilter filter_;
    TextTable T_ = TR;
    std::vector<AuditLogRow> rows_;
    bool at_end_ = true;
    bool pending_ = false;

    // Shared with the worker, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> next_;
    quint64 generation_ = 0; // of the filter now set: pages of older ones are dropped
    bool stop_ = false;
    struct Reader;
    std::unique_ptr<Reader> reader_; // the worker's connection, made on the worker
    QThread *thread_ = nullptr;
};

} // namespace tarvik

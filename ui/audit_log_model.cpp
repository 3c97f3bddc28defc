/*
 * Feeds a table view with log rows that a worker thread reads page by page. set_filter() and
 * fetchMore() go through _request(), which leaves one request in next_ and wakes _work(); the
 * worker reads the page and queues _page_arrived() back to the model's thread, where rows_,
 * at_end_ and pending_ are kept. A generation number ties each page to the filter it was read for,
 * so late pages of an earlier filter are dropped.
 */
#include "ui/audit_log_model.h"

#include "base/logging.h"
#include "store/sql.h"
#include "base/number_text.h"

#include <QDateTime>
#include <QLocale>
#include <QThread>

#include <exception>
#include <optional>

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("audit")); }

} // namespace

QString audit_time_text(const TextTable &T, const QString &ts)
{
    return date_time_text(ts, T.language());
}

struct AuditLogModel::Reader {
    std::unique_ptr<sql::Connection> connection;
};

AuditLogModel::AuditLogModel(QString db_file, QObject *parent)
    : AuditLogModel(sql::Address{std::move(db_file), {}}, parent)
{
}

AuditLogModel::AuditLogModel(sql::Address store, QObject *parent)
    : QAbstractTableModel(parent), store_(std::move(store)), reader_(std::make_unique<Reader>())
{
    // Started in the body, when the members the worker uses are already initialised.
    thread_ = QThread::create([this] { _work(); });
    thread_->start();
}

AuditLogModel::~AuditLogModel()
{
    {
        // Setting stop_ under the mutex keeps the worker from missing it between testing its wait
        // condition and falling asleep. The connection is published and closed under the same
        // mutex, so it cannot vanish while it is being interrupted.
        const std::lock_guard lock(mutex_);
        stop_ = true;
        if (reader_->connection)
            interrupt_reading(*reader_->connection);
    }
    wake_.notify_all();
    // Waits with the mutex released: the worker needs it to leave its loop, and holding it here
    // would deadlock.
    thread_->wait();
    delete thread_;
}

void AuditLogModel::set_filter(const AuditFilter &filter)
{
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    at_end_ = false;
    endResetModel();
    _request(std::nullopt);
}

void AuditLogModel::set_texts(const TextTable &T)
{
    T_ = T;
    // Rows hold stored values and are turned into text in data(), so a new language needs only
    // these signals and no reading. With no rows the last index would be row -1, hence the check.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1), {Qt::DisplayRole});
}

void AuditLogModel::_request(std::optional<std::int64_t> before)
{
    // Stays true until the page for the current generation arrives, which keeps the view from
    // asking for the same page twice.
    pending_ = true;
    {
        const std::lock_guard lock(mutex_);
        // A first page means a new filter: what is read for the old one is of no use.
        if (!before) {
            // A page read under generation 3 is dropped once this makes it 4. Later pages of the
            // same filter keep the number.
            ++generation_;
            if (reader_->connection)
                interrupt_reading(*reader_->connection);
        }
        // Replaces a request the worker has not taken yet, as only the newest one matters.
        next_ = Request{generation_, filter_, before};
    }
    wake_.notify_all();
}

// On the worker thread. Only the newest request counts; a page that was stopped while
// still wanted (the stop was meant for the one before) is read again.
void AuditLogModel::_work()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || next_; });
            if (stop_)
                break;
            request = std::move(*next_);
            next_.reset();
        }
        std::vector<AuditLogRow> rows;
        QString error;
        for (;;) {
            try {
                if (!reader_->connection) {
                    // Opened outside the mutex so that a slow open does not block the model's
                    // thread; only the assignment needs the lock, because that thread interrupts
                    // through this pointer.
                    auto connection = sql::open(store_, sql::Connection::Access::ReadOnly);
                    const std::lock_guard lock(mutex_);
                    reader_->connection = std::move(connection);
                }
                rows = audit_log_page(*reader_->connection, request.filter, request.before, PAGE_SIZE);
                error.clear();
            } catch (const std::exception &e) {
                const std::lock_guard lock(mutex_);
                if (is_interruption(e) && !stop_ && request.generation == generation_ && !next_)
                    continue;
                error = QString::fromUtf8(e.what());
                if (error.isEmpty())
                    error = QStringLiteral("?");
            }
            break;
        }
        {
            const std::lock_guard lock(mutex_);
            if (stop_)
                break;
            // Goes back to the outer loop, where the request that raised the generation is picked
            // up.
            if (request.generation != generation_)
                continue;
        }
        // Queued to the model's thread, since views may only be told of new rows there. The lambda
        // is mutable so that the rows can be moved out of it.
        QMetaObject::invokeMethod(
            this, [this, generation = request.generation, rows = std::move(rows), error]() mutable {
                _page_arrived(generation, std::move(rows), error);
            },
            Qt::QueuedConnection);
    }
    // Closed on the thread that used it.
    const std::lock_guard lock(mutex_);
    reader_->connection.reset();
}

void AuditLogModel::_page_arrived(quint64 generation, std::vector<AuditLogRow> page, const QString &error)
{
    {
        const std::lock_guard lock(mutex_);
        // Checked again because the filter may have changed while this call sat in the queue.
        // pending_ stays true then: the newer request is still being answered.
        if (generation != generation_)
            return;
    }
    pending_ = false;
    if (!error.isEmpty()) {
        // Without this canFetchMore() would stay true and the view could repeat the failing read.
        // Rows already loaded are kept.
        at_end_ = true;
        log().error("Denetim kaydı okunamadı: %s", error);
        Q_EMIT read_failed(error);
        return;
    }
    // A short page is the last: 450 matches arrive as 200, 200 and 50. With exactly 400, a third,
    // empty page ends it.
    if (int(page.size()) < PAGE_SIZE)
        at_end_ = true;
    if (!page.empty()) {
        const int first = int(rows_.size());
        // The range is inclusive: 200 rows added to 200 are announced as 200 to 399. An empty page
        // has no valid range and is skipped.
        beginInsertRows(QModelIndex(), first, first + int(page.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        endInsertRows();
    }
    // Also after an empty page: the count now says that everything is shown.
    Q_EMIT rows_loaded(int(rows_.size()));
}

int AuditLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int AuditLogModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant AuditLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const AuditLogRow &row = rows_[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case TIME: return audit_time_text(T_, row.ts);
        case USER: return row.username.value_or(QString());
        case ACTION: return audit_action_text(T_, row.action);
        case DETAIL: return row.detail.value_or(QString());
        default: return {};
        }
    }
    // The whole detail where the column cuts it off; the stored code behind an action name.
    if (role == Qt::ToolTipRole) {
        if (index.column() == DETAIL && row.detail)
            return *row.detail;
        if (index.column() == ACTION)
            return row.action;
        if (index.column() == TIME)
            return row.ts;
    }
    return {};
}

QVariant AuditLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TIME: return T_[u"audit.h.time"];
    case USER: return T_[u"audit.h.user"];
    case ACTION: return T_[u"audit.h.action"];
    case DETAIL: return T_[u"audit.h.detail"];
    default: return {};
    }
}

bool AuditLogModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !at_end_ && !pending_;
}

void AuditLogModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || at_end_ || pending_)
        return;
    // Continues below the last id held. Before any row has arrived there is no such id, so the
    // first page is asked for, which also starts a new generation.
    _request(rows_.empty() ? std::nullopt : std::optional(rows_.back().id));
}

} // namespace tarvik

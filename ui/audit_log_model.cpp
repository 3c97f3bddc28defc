#include "ui/audit_log_model.h"

#include "app/app_logging.h"
#include "store/sqlite.h"

#include <QDateTime>
#include <QLocale>

#include <exception>
#include <optional>

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("audit")); }

} // namespace

QString audit_action_text(const TextTable &T, const QString &action)
{
    return T.get(QStringLiteral("audit.action.") + action, action);
}

QString audit_time_text(const TextTable &T, const QString &ts)
{
    const QDateTime time = QDateTime::fromString(ts, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return ts;
    // Month names in the window's language, not the system's.
    const QLocale locale(T.language() == TextTable::Language::Turkish ? QLocale::Turkish : QLocale::English);
    return locale.toString(time, T[u"audit.time_format"]);
}

AuditLogModel::AuditLogModel(sql::Connection &connection, QObject *parent)
    : QAbstractTableModel(parent), connection_(connection)
{
}

void AuditLogModel::set_filter(const AuditFilter &filter)
{
    std::vector<AuditLogRow> page;
    beginResetModel();
    filter_ = filter;
    rows_.clear();
    at_end_ = false;
    const bool read = read_page(page);
    rows_ = std::move(page);
    endResetModel();
    if (read)
        Q_EMIT rows_loaded(int(rows_.size()));
}

void AuditLogModel::set_texts(const TextTable &T)
{
    T_ = T;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, COLUMN_COUNT - 1);
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1), {Qt::DisplayRole});
}

bool AuditLogModel::read_page(std::vector<AuditLogRow> &page)
{
    const std::optional<std::int64_t> before = rows_.empty() ? std::nullopt : std::optional(rows_.back().id);
    try {
        page = audit_log_page(connection_, filter_, before, PAGE_SIZE);
    } catch (const std::exception &e) {
        // Called from the view's layout and scrolling: nothing may escape.
        at_end_ = true;
        page.clear();
        log().error("Denetim kaydı okunamadı: %s", e);
        Q_EMIT read_failed(QString::fromUtf8(e.what()));
        return false;
    }
    if (int(page.size()) < PAGE_SIZE)
        at_end_ = true;
    return true;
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

bool AuditLogModel::canFetchMore(const QModelIndex &parent) const { return !parent.isValid() && !at_end_; }

void AuditLogModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || at_end_)
        return;
    std::vector<AuditLogRow> page;
    if (!read_page(page))
        return;
    if (!page.empty()) {
        const int first = int(rows_.size());
        beginInsertRows(QModelIndex(), first, first + int(page.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        endInsertRows();
    }
    // Also after an empty last page: the count now says that everything is shown.
    Q_EMIT rows_loaded(int(rows_.size()));
}

} // namespace tarvik

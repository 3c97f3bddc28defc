#include "ui/audit_export_job.h"

#include "store/sql.h"
#include "ui/audit_log_model.h"
#include "exchange/excel_writer.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <exception>

namespace tarvik {
namespace {

// A sheet's rows, the header row taken off.
constexpr qint64 kMaxSheetRows = 1048575;

} // namespace

AuditExportJob::AuditExportJob(QString path, sql::Address store, AuditFilter filter, const TextTable &T,
                               QObject *parent)
    : QObject(parent), path_(std::move(path)), store_(std::move(store)), filter_(std::move(filter)), T_(T)
{
}

AuditExportJob::~AuditExportJob()
{
    worker_.request_stop();
    worker_.wait();
}

void AuditExportJob::start() { worker_.start([this] { run(); }); }

void AuditExportJob::cancel() { worker_.request_stop(); }

bool AuditExportJob::running() const { return worker_.running(); }

// On the worker thread: its own connection, its own copies of the filter and texts.
void AuditExportJob::run()
{
    QString error;
    bool cancelled = false;
    qint64 total = 0;
    try {
        const std::unique_ptr<sql::Connection> own = sql::open(store_, sql::Connection::Access::ReadOnly);
        sql::Connection &connection = *own;
        sql::Transaction snapshot(connection, sql::Transaction::Mode::Snapshot);
        total = audit_log_count(connection, filter_);
        if (total > kMaxSheetRows)
            throw Error(T_.format(u"audit.export.too_many", {QString::number(total), QString::number(kMaxSheetRows)}));
        if (worker_.stop_requested())
            throw ExcelExportCancelled();
        AuditLogCursor cursor(connection, filter_);
        AuditLogRow row;
        std::array<QString, 4> texts;
        const auto cells = [&](qsizetype, QStringView *out) {
            // The count was taken in the same snapshot: the cursor has exactly that many.
            if (!cursor.next(row)) {
                texts.fill(QString());
            } else {
                // The time as stored: the writer makes it a date-time cell.
                texts = {row.ts, row.username.value_or(QString()), audit_action_text(T_, row.action),
                         row.detail.value_or(QString())};
            }
            for (std::size_t i = 0; i < texts.size(); ++i)
                out[i] = texts[i];
        };
        // Times as real date-times, so that a spreadsheet sorts and filters them by date.
        const QList<ExcelColumn> columns = {
            {T_[u"audit.h.time"], ExcelCellKind::DateTime, T_[u"audit.export.time_format"]},
            {T_[u"audit.h.user"], ExcelCellKind::Text},
            {T_[u"audit.h.action"], ExcelCellKind::Text},
            {T_[u"audit.h.detail"], ExcelCellKind::Text},
        };
        write_excel_workbook(path_, columns, qsizetype(total), cells,
                             [this, total](qsizetype written) {
                                 Q_EMIT progress(written, total);
                                 return !worker_.stop_requested();
                             },
                             std::max<qsizetype>(500, qsizetype(total / 50)));
    } catch (const ExcelExportCancelled &) {
        cancelled = true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("?");
    }
    Q_EMIT finished(error, cancelled, cancelled || !error.isEmpty() ? 0 : total);
}

} // namespace tarvik

#include "ui/excel_export_job.h"

#include "exchange/excel_writer.h"

#include <QThread>

#include <exception>

namespace tarvik {

ExcelExportJob::ExcelExportJob(QString path, QStringList headers, std::vector<int> columns,
                               ProductTableModel::Snapshot rows, QObject *parent)
    : QObject(parent), path_(std::move(path)), headers_(std::move(headers)), columns_(std::move(columns)),
      rows_(std::move(rows))
{
}

ExcelExportJob::~ExcelExportJob()
{
    worker_.request_stop();
    worker_.wait();
}

void ExcelExportJob::start() { worker_.start([this] { run(); }); }

void ExcelExportJob::cancel() { worker_.request_stop(); }

bool ExcelExportJob::running() const { return worker_.running(); }

// On the worker thread: reads only the job's own copies. Signals reach the job's thread
// queued; the job outlives the worker (its destructor waits for it).
void ExcelExportJob::run()
{
    QString error;
    bool cancelled = false;
    const auto cells = [this](qsizetype row, QStringView *out) {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            out[i] = rows_.cell(row, columns_[i]);
    };
    // Quantities and prices go out as numbers, so that the sheet can sum them.
    QList<ExcelColumn> columns;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const int c = columns_[i];
        columns.append({headers_.value(qsizetype(i)), c == ProductTableModel::QUANTITY_COLUMN ? ExcelCellKind::Count
                                                      : c == ProductTableModel::PRICE_COLUMN  ? ExcelCellKind::Price
                                                                                              : ExcelCellKind::Text});
    }
    // The bar moves some fifty times, whatever the size.
    const qsizetype every = std::max<qsizetype>(500, rows_.size() / 50);
    try {
        write_excel_workbook(path_, columns, rows_.size(), cells,
                             [this](qsizetype written) {
                                 Q_EMIT progress(written);
                                 return !worker_.stop_requested();
                             },
                             every);
    } catch (const ExcelExportCancelled &) {
        cancelled = true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("?");
    }
    Q_EMIT finished(error, cancelled);
}

} // namespace tarvik

#pragma once

// The Excel export on a worker thread. The window hands the job everything it needs
// (headers, the visible columns and a copy of the rows in view order), so the worker
// never reads the table's model or the store, and the window may change its table
// while the file is written.

#include "ui/product_table_model.h"
#include "base/worker_thread.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace tarvik {

class ExcelExportJob : public QObject {
    Q_OBJECT
public:
    ExcelExportJob(QString path, QStringList headers, std::vector<int> columns, ProductTableModel::Snapshot rows,
                   QObject *parent = nullptr);
    // Cancels a running export and waits for the worker: no file is left behind.
    ~ExcelExportJob() override;

    void start();
    // Asks the worker to stop; finished() follows with `cancelled` set, unless the file
    // was already complete.
    void cancel();
    bool running() const;

    const QString &path() const { return path_; }
    qsizetype row_count() const { return rows_.size(); }

Q_SIGNALS:
    // Rows written so far; delivered on the job's own thread.
    void progress(qsizetype rows_written);
    // `error` is empty when the file is written (or the export was cancelled).
    void finished(const QString &error, bool cancelled);

private:
    void run();

    const QString path_;
    const QStringList headers_;
    const std::vector<int> columns_;
    const ProductTableModel::Snapshot rows_;
    WorkerThread worker_;
};

} // namespace tarvik

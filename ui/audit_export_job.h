#pragma once

// The audit log's Excel export on a worker thread: every row that passes the filter, not
// only those the window has read so far. The worker opens a read-only connection of its
// own to the file and reads the count and the rows in one read transaction, so that the
// two agree however much is logged meanwhile.

#include "store/audit_query.h"
#include "store/sql.h"
#include "base/texts.h"
#include "base/worker_thread.h"

#include <QObject>
#include <QString>


namespace tarvik {

class AuditExportJob : public QObject {
    Q_OBJECT
public:
    AuditExportJob(QString path, sql::Address store, AuditFilter filter, const TextTable &T, QObject *parent = nullptr);
    // Cancels a running export and waits for the worker: no file is left behind.
    ~AuditExportJob() override;

    void start();
    void cancel();
    bool running() const;

    const QString &path() const { return path_; }

Q_SIGNALS:
    // Rows written so far out of `total`; delivered on the job's own thread.
    void progress(qint64 written, qint64 total);
    // `error` is empty when the file is written or the export was cancelled; `rows` is
    // how many rows the file holds.
    void finished(const QString &error, bool cancelled, qint64 rows);

private:
    void run();

    const QString path_;
    const sql::Address store_;
    const AuditFilter filter_;
    const TextTable T_;
    WorkerThread worker_;
};

} // namespace tarvik

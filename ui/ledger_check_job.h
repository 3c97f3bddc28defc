#pragma once

// A data check on a worker thread, through a read-only connection of its own on the file:
// the window's connection belongs to the window's thread and is never touched, and the
// window stays responsive however long the check takes.

#include "store/ledger_check.h"
#include "store/sql.h"
#include "base/worker_thread.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

namespace tarvik {

class LedgerCheckJob : public QObject {
    Q_OBJECT
public:
    LedgerCheckJob(QString db_file, LedgerReport::Depth depth, QObject *parent = nullptr);
    // The store at `store`, a file or a server.
    LedgerCheckJob(sql::Address store, LedgerReport::Depth depth, QObject *parent = nullptr);
    // Stops a running check and waits for the worker.
    ~LedgerCheckJob() override;

    // Starts the worker once; finished() follows on this object's thread.
    void start();
    // Asks the worker to stop; finished() follows with an error.
    void cancel();
    bool running() const;

    LedgerReport::Depth depth() const { return depth_; }

Q_SIGNALS:
    // `error` is empty when `report` is the check's result.
    void finished(const tarvik::LedgerReport &report, const QString &error);

private:
    void run();

    const sql::Address store_;
    const LedgerReport::Depth depth_;
    WorkerThread worker_;
    // The worker's check while it runs, so that cancel() reaches its connection.
    std::mutex check_mutex_;
    LedgerCheck *check_ = nullptr;
    bool cancelled_ = false;
};

} // namespace tarvik

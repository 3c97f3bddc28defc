#pragma once

// Products in from a spreadsheet: the file is chosen, then read and planned on a worker
// thread (with a store connection of its own for the codes it already has) while the
// window waits behind a modal progress dialog with Cancel; the preview dialog shows what
// will happen, and the import runs on a worker thread with a connection of its own,
// again behind a progress dialog with Cancel. Afterwards the table reloads. The main
// window only creates this and puts its action in a menu.

#include "exchange/import_plan.h"
#include "exchange/import_run.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QAction;
class QProgressDialog;
class QThread;

namespace tarvik {

class CommandContext;
class WorkerThread;

class ImportActions : public QObject {
    Q_OBJECT
public:
    ImportActions(CommandContext &context, QObject *parent);
    // Stops a read or an import that is running and waits for its worker: nothing is
    // left half done.
    ~ImportActions() override;

    QAction *action() const { return action_; }
    // A file is being read or imported.
    bool running() const { return reader_ != nullptr || thread_ != nullptr; }
    bool reading() const { return reader_ != nullptr; }

    // What the reading worker hands over: the sheet, the store's codes as they were
    // read and the plan for the default choices. The preview plans again from the first
    // two.
    struct Prepared {
        ImportCatalogue catalogue;
        ImportPlan plan;
    };

    QProgressDialog *progress_dialog() const { return progress_; }

public Q_SLOTS:
    // Asks for a file, then reads, previews and imports it.
    void import_file();
    // Starts reading `path` on a worker; the preview follows when it has been read.
    void import_path(const QString &path);
    // Stops the read or the import that is running.
    void cancel();

Q_SIGNALS:
    // The reading worker ended: `error` is the message shown when the file could not be
    // read; on success the preview opens right after this.
    void read_finished(const QString &error, bool cancelled);
    // The import's worker has started, behind its progress dialog.
    void import_started();
    // The import's worker ended: imported, failed or cancelled (the table reload has been asked for).
    void finished(const QString &error, bool cancelled);

private:
    void retranslate();
    // Editors and admins, and not while a file is being read or imported.
    void apply_role();
    QProgressDialog *open_progress(const QString &label);
    void close_progress();
    void read_done(const QString &path, const std::shared_ptr<Prepared> &prepared, const QString &why, bool cancelled);
    void preview(const QString &path, const std::shared_ptr<Prepared> &prepared);
    void release(std::shared_ptr<Prepared> prepared);
    void start(ImportPlan plan, const ImportRunOptions &options);
    void done(const ImportResult &result, const QString &error, bool cancelled);

    CommandContext &context_;
    QAction *action_ = nullptr;
    std::unique_ptr<WorkerThread> reader_;
    std::unique_ptr<WorkerThread> releaser_;
    QThread *thread_ = nullptr;
    QProgressDialog *progress_ = nullptr;
    std::atomic<bool> cancel_{false};
};

} // namespace tarvik

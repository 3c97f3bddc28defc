#pragma once

// Products in from a spreadsheet: the file is chosen and read, the preview dialog shows
// what will happen, and the import runs on a worker thread with a connection of its own
// while the window waits behind a modal progress dialog with Cancel. Afterwards the
// table reloads. The main window only creates this and puts its action in a menu.

#include "exchange/import_plan.h"
#include "exchange/import_run.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <optional>

class QAction;
class QProgressDialog;
class QThread;

namespace tarvik {

class MainWindow;

class ImportActions : public QObject {
    Q_OBJECT
public:
    explicit ImportActions(MainWindow &window);
    // Cancels a running import and waits for its worker: nothing is left half done.
    ~ImportActions() override;

    QAction *action() const { return action_; }
    void retranslate();
    bool running() const { return thread_ != nullptr; }

    // Reads `path` (.csv, else a workbook) and plans it against the store; no value, with
    // the error box shown, when it cannot be read.
    std::optional<Sheet> read_sheet(const QString &path);

    QProgressDialog *progress_dialog() const { return progress_; }

public Q_SLOTS:
    // Asks for a file, then previews and imports it.
    void import_file();
    void import_path(const QString &path);
    void cancel();

Q_SIGNALS:
    // The worker ended: imported, failed or cancelled (the table reload has been asked for).
    void finished(const QString &error, bool cancelled);

private:
    void start(ImportPlan plan, const ImportRunOptions &options);
    void done(const ImportResult &result, const QString &error, bool cancelled);

    MainWindow &window_;
    QAction *action_ = nullptr;
    QThread *thread_ = nullptr;
    QProgressDialog *progress_ = nullptr;
    std::atomic<bool> cancel_{false};
};

} // namespace tarvik

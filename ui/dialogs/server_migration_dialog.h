#pragma once

#include "store/server_migration.h"
#include "base/texts.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tarvik {

class WorkerThread;

// Asks for the server's connection text and copies the window's file into it on a worker
// thread, with progress; the outcome is shown through the prompts. While the copy runs,
// the close button (and closing the window) cancels it: the server is left as it was.
class ServerMigrationDialog : public QDialog {
    Q_OBJECT
public:
    // `db_file` is the file copied; it is only read, through a connection of the worker's own.
    ServerMigrationDialog(QString db_file, const TextTable &T, QWidget *parent = nullptr);
    // Cancels a copy still running and waits for its worker.
    ~ServerMigrationDialog() override;

    // The Copy button: starts the copy with the typed connection text, or says that one
    // is needed.
    void start();
    bool running() const { return running_; }

    QLineEdit *conninfo_edit = nullptr;
    QLabel *status_label = nullptr;
    QProgressBar *progress_bar = nullptr;
    QPushButton *start_button = nullptr;
    QPushButton *close_button = nullptr;
    QPushButton *cancel_button = nullptr; // in the close button's place while the copy runs

Q_SIGNALS:
    // The copy ended (done, refused, failed or cancelled), after its outcome was shown.
    void copy_finished(const tarvik::MigrationReport &report);

public Q_SLOTS:
    void reject() override;

private:
    void show_progress(qint64 done, qint64 total);
    void copy_done(const MigrationReport &report);
    void set_running(bool running);

    QString db_file_;
    TextTable T_;
    bool running_ = false;
    std::atomic_bool cancel_{false};
    std::unique_ptr<WorkerThread> worker_;
};

} // namespace tarvik

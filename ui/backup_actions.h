#pragma once

// The window's side of the store's copies: "Back Up Now..." and "Restore from Backup..."
// (the admin's, in the Data menu) and the day's automatic copy. Every copy runs on a
// worker thread with connections of its own; the window's thread only asks, shows
// progress and reports.

#include "store/backups.h"
#include "base/texts.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QMainWindow;
class QProgressDialog;
class QThread;

namespace tarvik {

class Database;

class BackupActions : public QObject {
    Q_OBJECT
public:
    // `texts` is the window's table, followed as the window switches language.
    BackupActions(QMainWindow *window, Database &db, const QString &current_user, const TextTable &texts);
    // Stops a copy still running (a restore runs to its end) and waits for its worker.
    ~BackupActions() override;

    QAction *backup_now_action() const { return backup_now_action_; }
    QAction *restore_action() const { return restore_action_; }

    void set_allowed(bool allowed);
    void retranslate();

    // Time as the copies see it; tests set their own.
    using Clock = std::function<QDateTime()>;
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    bool running() const { return thread_ != nullptr; }

public Q_SLOTS:
    // The day's copy when none is there yet; a failure is noted in the status bar.
    void start_automatic_backup();
    void back_up_now();
    void restore_from_backup();

Q_SIGNALS:
    void automatic_backup_finished(const QString &path, const QString &error);
    // Back up now ended (done, failed or stopped).
    void backup_finished();
    // A restore ended without replacing anything (refused, busy, failed or not confirmed).
    void restore_refused();
    // The store now holds the restored data: whoever is signed in must sign in again.
    void restored();

private:
    // Runs `work` on a worker thread; `done` follows on this object's thread.
    void _run(std::function<void()> work, std::function<void()> done);
    QProgressDialog *_progress_dialog(const QString &label, bool can_cancel);
    CopyProgress _progress_to(QProgressDialog *dialog);

    QMainWindow *window_;
    Database &db_;
    QAction *backup_now_action_ = nullptr;
    QAction *restore_action_ = nullptr;
    QString current_user_;
    const TextTable &T;
    Clock clock_;
    QThread *thread_ = nullptr;
    std::atomic<bool> stop_{false};
    QPointer<QProgressDialog> progress_;
};

} // namespace tarvik

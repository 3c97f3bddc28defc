/*
 * Runs database backups and restores on a worker thread while the window keeps handling events.
 * Each entry point collects its inputs on the window's thread and hands _run() two closures: the
 * first does the work and fills a shared outcome, the second reads that outcome back on this
 * object's thread and reports it by prompt, status bar and signal. stop_ links the two sides: the
 * progress dialog and the destructor set it, and the progress callbacks pass it on to the copy.
 * Data on a server is turned away before a thread is started.
 */
#include "ui/backup_actions.h"

#include "base/logging.h"
#include "base/paths.h"
#include "store/database.h"
#include "ui/prompts.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QProgressDialog>
#include <QStatusBar>
#include <QThread>

namespace tarvik {

BackupActions::BackupActions(QMainWindow *window, Database &db, const QString &current_user, const TextTable &texts)
    : QObject(window), window_(window), db_(db), current_user_(current_user), T(texts),
      clock_([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("BackupActions"));
    backup_now_action_ = new QAction(this);
    backup_now_action_->setObjectName(QStringLiteral("backup_now_action"));
    restore_action_ = new QAction(this);
    restore_action_->setObjectName(QStringLiteral("restore_action"));
    connect(backup_now_action_, &QAction::triggered, this, &BackupActions::back_up_now);
    connect(restore_action_, &QAction::triggered, this, &BackupActions::restore_from_backup);
    // The actions were created without text; they get it the same way as on a later language
    // switch.
    retranslate();
}

BackupActions::~BackupActions()
{
    // Set before the wait, so that a copy under way learns of it at its next progress call. The
    // wait is needed because the worker's closures use this object; the done part is not run any
    // more, as its queued call goes with the object.
    stop_ = true;
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

void BackupActions::set_allowed(bool allowed)
{
    backup_now_action_->setEnabled(allowed);
    restore_action_->setEnabled(allowed);
}

void BackupActions::retranslate()
{
    backup_now_action_->setText(T[u"action.backup_now"]);
    restore_action_->setText(T[u"action.restore_backup"]);
}

void BackupActions::_run(std::function<void()> work, std::function<void()> done)
{
    // Clears a cancel left from the previous run, which would otherwise stop this one at its first
    // progress call.
    stop_ = false;
    thread_ = QThread::create(std::move(work));
    // The worker's results are complete once it has finished; this runs on our thread.
    connect(thread_, &QThread::finished, this, [this, done = std::move(done)] {
        // Deleted through the event loop, since this runs in answer to the thread object's own
        // signal.
        thread_->deleteLater();
        // Cleared before done(), which shows messages and emits signals, so that nothing reached
        // from there finds the finished thread.
        thread_ = nullptr;
        done();
    });
    thread_->start();
}

QProgressDialog *BackupActions::_progress_dialog(const QString &label, bool can_cancel)
{
    // A range of 0 to 0 shows a busy bar until the first progress report sets a real maximum.
    auto *dialog = new QProgressDialog(label, can_cancel ? T[u"backup.cancel"] : QString(), 0, 0, window_);
    dialog->setWindowTitle(T[u"backup.t"]);
    dialog->setWindowModality(Qt::WindowModal);
    // With these two left on, the dialog would reset and hide itself on reaching its maximum,
    // before the outcome is known. The done part removes it instead.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    if (!can_cancel)
        dialog->setCancelButton(nullptr);
    // Only raises the flag: the copy goes on until its next progress call returns false.
    connect(dialog, &QProgressDialog::canceled, this, [this] { stop_ = true; });
    progress_ = dialog;
    dialog->show();
    return dialog;
}

CopyProgress BackupActions::_progress_to(QProgressDialog *dialog)
{
    // The worker carries this guarded pointer along but does not look through it; that happens in
    // the queued call.
    QPointer<QProgressDialog> target(dialog);
    // Called on the worker: the dialog is only touched on this object's thread, and not
    // at all once it is gone.
    return [this, target](std::int64_t done, std::int64_t total) {
        QMetaObject::invokeMethod(
            this,
            [target, done, total] {
                // A total of zero would divide by zero below.
                if (!target || total <= 0)
                    return;
                // Pages can exceed an int; the bar needs only the share.
                target->setMaximum(1000);
                // For 3 of 8 pages the bar stands at 3000 / 8 = 375 of 1000.
                target->setValue(int(done * 1000 / total));
            },
            Qt::QueuedConnection);
        // Answered at once from the worker, without waiting for the queued update; false asks the
        // copy to stop.
        return !stop_.load();
    };
}

void BackupActions::start_automatic_backup()
{
    if (running())
        return; // a copy asked for is running; the next start makes the day's copy
    // A server is backed up on the server, with its own tools.
    if (db_.is_server()) {
        get_logger().info("Sunucudaki veriler için otomatik yedek alınmaz (%s).", db_.location());
        if (QStatusBar *bar = window_->statusBar())
            bar->showMessage(T[u"backup.auto_server"], 10000);
        Q_EMIT automatic_backup_finished(QString(), T[u"backup.auto_server"]);
        return;
    }
    // File and time are read here and copied into the closure, so the worker does not go through
    // db_.
    const QString file = db_.db_file();
    const QDateTime now = clock_();
    // Owned by both closures, so it outlives whichever is destroyed first. The worker writes it
    // and the done part reads it after the thread has finished, so it needs no lock.
    auto result = std::make_shared<BackupOutcome>();
    // There is no dialog for this copy: the callback draws nothing and only reports whether to go
    // on.
    _run([this, result, file, now] {
        *result = run_automatic_backup(file, now, [this](std::int64_t, std::int64_t) { return !stop_.load(); });
    },
         [this, result] {
             // A failure is logged and stays in the status bar without a timeout, but no message
             // box interrupts the user.
             if (result->status == BackupOutcome::Status::Failed) {
                 get_logger().warning("Otomatik yedek alınamadı: %s", result->error);
                 if (QStatusBar *bar = window_->statusBar())
                     bar->showMessage(T.format(u"backup.auto_failed", {result->error}));
             }
             // The path is empty for every outcome but Done, so a listener can tell from it
             // whether a copy was made.
             Q_EMIT automatic_backup_finished(result->status == BackupOutcome::Status::Done ? result->path : QString(),
                                              result->error);
         });
}

void BackupActions::back_up_now()
{
    ui::Prompts &prompts = ui::Prompts::current();
    if (db_.is_server()) {
        prompts.information(window_, T[u"backup.t"], T[u"backup.server"]);
        // The signal says that the attempt is over, not that a copy exists: it also follows a
        // refusal, a cancel and a failure. Returning because a run is under way or no file was
        // chosen emits nothing.
        Q_EMIT backup_finished();
        return;
    }
    if (running()) {
        prompts.information(window_, T[u"backup.t"], T[u"backup.running"]);
        return;
    }
    // Taken once, so the suggested file name and the time given to the backup agree: a dialog
    // opened at 09:00 and confirmed at 09:05 still uses 09:00 for both.
    const QDateTime now = clock_();
    const QString dir = backups_dir_for(db_.db_file());
    try {
        // Failing to make the folder is not fatal, as the user can still pick another place.
        make_private_dir(dir); // where the dialog starts
    } catch (const std::exception &) {
    }
    const QString path = prompts.get_save_file_name(
        window_, T[u"backup.save_title"], QDir(dir).filePath(backup_file_name(BackupKind::Manual, now)),
        T[u"backup.file_filter"]);
    if (path.isEmpty())
        return;

    QProgressDialog *dialog = _progress_dialog(T[u"backup.progress"], true);
    const CopyProgress progress = _progress_to(dialog);
    auto result = std::make_shared<BackupOutcome>();
    _run([result, file = db_.db_file(), path, user = current_user_, now, progress] {
        *result = backup_now(file, path, user, now, progress);
    },
         [this, result, dialog = QPointer<QProgressDialog>(dialog)] {
             // The dialog is a child of the window and may already be gone.
             if (dialog)
                 dialog->deleteLater();
             switch (result->status) {
             case BackupOutcome::Status::Done:
                 ui::Prompts::current().information(window_, T[u"backup.t"],
                                                    T.format(u"backup.done", {result->path}));
                 break;
             case BackupOutcome::Status::Cancelled:
                 if (QStatusBar *bar = window_->statusBar())
                     bar->showMessage(T[u"backup.cancelled"], 4000);
                 break;
             default:
                 ui::Prompts::current().critical(window_, T[u"backup.t"], T.format(u"backup.failed", {result->error}));
                 break;
             }
             Q_EMIT backup_finished();
         });
}

void BackupActions::restore_from_backup()
{
    ui::Prompts &prompts = ui::Prompts::current();
    if (db_.is_server()) {
        prompts.information(window_, T[u"restore.t"], T[u"restore.server"]);
        Q_EMIT restore_refused();
        return;
    }
    if (running()) {
        prompts.information(window_, T[u"backup.t"], T[u"backup.running"]);
        return;
    }
    const QString dir = backups_dir_for(db_.db_file());
    // Unlike a backup, a restore does not create the backups folder; when it is absent the dialog
    // starts in its parent.
    const QString source = prompts.get_open_file_name(window_, T[u"restore.open_title"],
                                                      QFileInfo(dir).isDir() ? dir : QFileInfo(dir).absolutePath(),
                                                      T[u"backup.file_filter"]);
    // Choosing no file ends quietly, while a no to the question below emits restore_refused().
    if (source.isEmpty())
        return;
    if (!prompts.question(window_, T[u"restore.t"],
                          T.format(u"restore.confirm", {QDir::toNativeSeparators(source), QDir::toNativeSeparators(dir)}))) {
        Q_EMIT restore_refused();
        return;
    }

    // Shown at once and window-modal: nothing may be written through this window while
    // its data is being replaced.
    QProgressDialog *dialog = _progress_dialog(T[u"restore.progress"], false);
    // The options are copied into the worker's closure, so this local may go out of scope while
    // the restore runs.
    RestoreOptions options;
    options.username = current_user_;
    options.now = clock_();
    options.progress = _progress_to(dialog);
    auto result = std::make_shared<RestoreOutcome>();
    _run([result, file = db_.db_file(), source, options] { *result = restore_from_file(file, source, options); },
         [this, result, dialog = QPointer<QProgressDialog>(dialog)] {
             if (dialog)
                 dialog->deleteLater();
             ui::Prompts &prompts = ui::Prompts::current();
             switch (result->status) {
             case RestoreOutcome::Status::Restored:
                 // The message names the copy made of the data before it was replaced, and comes
                 // before restored() is emitted.
                 prompts.information(window_, T[u"restore.t"], T.format(u"restore.done", {result->pre_restore_copy}));
                 Q_EMIT restored();
                 return;
             case RestoreOutcome::Status::UpgradeFailed:
                 // The data is replaced all the same: nobody stays signed in on it.
                 prompts.critical(window_, T[u"restore.t"],
                                  T.format(u"restore.upgrade_failed", {result->detail, result->pre_restore_copy}));
                 Q_EMIT restored();
                 return;
             // Every other status counts as a refusal. Its text is built here, on this object's
             // thread, in the window's current language.
             default:
                 prompts.critical(window_, T[u"restore.t.refused"], result->refusal_text(T));
                 Q_EMIT restore_refused();
                 return;
             }
         });
}

} // namespace tarvik

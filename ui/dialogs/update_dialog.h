#pragma once

#include "base/texts.h"
#include "update/updater.h"

#include <QDialog>
#include <QThread>

#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarvik {

// Downloads and verifies the installer of one offer on a thread of its own. Its signals
// reach the dialog, which lives on the GUI thread, as queued calls.
class DownloadWorker : public QThread {
    Q_OBJECT
public:
    DownloadWorker(const UpdateInfo &info, QObject *parent);

    // Stops the download when the next chunk arrives; safe from any thread.
    void cancel();

    const UpdateInfo info;

Q_SIGNALS:
    // 64-bit counts: installers past 2 GiB must not wrap.
    void progress(qint64 downloaded, qint64 total);
    void finished_ok(const QString &path);
    void failed(const QString &message);

protected:
    void run() override;

private:
    std::atomic<bool> cancel_flag_{false};
};

// Offers one update with its notes, in the language of the window settings; "Şimdi
// Güncelle" downloads, verifies and starts the
// installer, which ends the program. Nothing accepts the dialog: exec() always comes back
// rejected, and a successful update never comes back at all.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(const UpdateInfo &info, QWidget *parent = nullptr);
    // Waits for every download it started.
    ~UpdateDialog() override;

    const UpdateInfo info;
    const TextTable T;
    DownloadWorker *worker = nullptr; // the current download; none before the first

    QProgressBar *progress = nullptr;
    QLabel *status = nullptr;
    QPushButton *later_btn = nullptr; // hidden when the update is mandatory
    QPushButton *update_btn = nullptr;

    // Starts the verified installer and ends the process; tests record the call instead.
    std::function<void(const QString &path, bool silent)> launch_installer = &run_installer_and_exit;

public Q_SLOTS:
    // Closing while a download runs cancels it and waits for its thread before the dialog
    // goes away, so that no result of it arrives afterwards.
    void reject() override;

    void _start_download();
    void _on_progress(qint64 downloaded, qint64 total);
    void _on_done(const QString &path);
    void _on_failed(const QString &msg);

private:
    void _stop_downloads();
};

} // namespace tarvik

/*
 * Shows an update offer and, once the user agrees, downloads the installer on a worker thread and
 * launches it. Each click on the update button creates a fresh worker, whose signals pass a check
 * against the `worker` pointer before they reach the progress, done or failed handlers. A failed
 * download or launch gives the buttons back, so the user can try again. Closing or destroying the
 * dialog first clears that pointer, then cancels and waits for the workers, which are its
 * children.
 */
#include "ui/dialogs/update_dialog.h"

#include "ui/prompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tarvik {

// ---------------------------------------------------------------- DownloadWorker

DownloadWorker::DownloadWorker(const UpdateInfo &info, QObject *parent) : QThread(parent), info(info) {}

// Only raises a flag that the download polls through the second callback in run(). Nothing lowers
// it again, so a worker serves one download.
void DownloadWorker::cancel() { cancel_flag_.store(true); }

// Every exception ends here as a failed() signal, because one that escaped a thread's run() would
// terminate the program.
void DownloadWorker::run()
{
    try {
        const QString path = download_installer(
            info.url, info.sha256, [this](qint64 downloaded, qint64 total) { Q_EMIT progress(downloaded, total); },
            [this] { return cancel_flag_.load(); });
        Q_EMIT finished_ok(path);
    } catch (const std::exception &e) {
        Q_EMIT failed(QString::fromUtf8(e.what()));
    } catch (...) {
        // No words of its own here: the dialog says it in its language.
        Q_EMIT failed(QString());
    }
}

// ---------------------------------------------------------------- UpdateDialog

UpdateDialog::UpdateDialog(const UpdateInfo &info, QWidget *parent)
    : QDialog(parent), info(info), T(saved_language_table())
{
    setWindowTitle(T[u"update.t.available"]);
    setMinimumWidth(460);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    // The label renders rich text, so the version is escaped; otherwise a "<" in it would be read
    // as markup.
    auto *heading = new QLabel(T.format(u"update.heading", {info.version.toHtmlEscaped()}), this);
    heading->setTextFormat(Qt::RichText);
    layout->addWidget(heading);

    if (!info.notes.isEmpty()) {
        auto *notes = new QTextEdit(this);
        notes->setReadOnly(true);
        // Set as plain text, so that markup in the notes shows literally.
        notes->setPlainText(info.notes);
        notes->setMaximumHeight(140);
        layout->addWidget(notes);
    }

    if (info.mandatory) {
        auto *warning = new QLabel(T[u"update.mandatory"], this);
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }

    progress = new QProgressBar(this);
    progress->hide();
    layout->addWidget(progress);

    status = new QLabel(this);
    status->hide();
    layout->addWidget(status);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    later_btn = new QPushButton(T[u"update.btn.later"], this);
    later_btn->setCursor(Qt::PointingHandCursor);
    // A mandatory update still gets the button, only hidden and outside the layout, so the code
    // that uses the pointer needs no null check.
    if (info.mandatory)
        later_btn->hide();
    else
        buttons->addWidget(later_btn);
    update_btn = new QPushButton(T[u"update.btn.now"], this);
    update_btn->setCursor(Qt::PointingHandCursor);
    update_btn->setDefault(true);
    buttons->addWidget(update_btn);
    layout->addLayout(buttons);

    connect(later_btn, &QPushButton::clicked, this, &UpdateDialog::reject);
    connect(update_btn, &QPushButton::clicked, this, &UpdateDialog::_start_download);
}

// The threads must end before the base destructor deletes the child workers: destroying a QThread
// that still runs aborts the program.
UpdateDialog::~UpdateDialog() { _stop_downloads(); }

void UpdateDialog::reject()
{
    _stop_downloads();
    QDialog::reject();
}

void UpdateDialog::_stop_downloads()
{
    // Results of a stopped download are dropped by the forwarding below, since it no
    // longer is the current one.
    worker = nullptr;
    // Includes workers left from earlier failed attempts, since they stay children of the dialog;
    // for a finished thread wait() returns at once.
    for (DownloadWorker *w : findChildren<DownloadWorker *>(Qt::FindDirectChildrenOnly)) {
        w->cancel();
        w->wait();
    }
}

void UpdateDialog::_start_download()
{
    update_btn->setEnabled(false);
    later_btn->setEnabled(false);
    // Restores the percent scale, which an earlier attempt of unknown size leaves at 0..0.
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->show();
    status->setText(T[u"update.downloading"]);
    status->show();

    auto *w = new DownloadWorker(info, this);
    // Only the current download may speak to the dialog; one that was stopped or replaced
    // may still have results queued.
    connect(w, &DownloadWorker::progress, this, [this, w](qint64 downloaded, qint64 total) {
        if (w == worker)
            _on_progress(downloaded, total);
    });
    connect(w, &DownloadWorker::finished_ok, this, [this, w](const QString &path) {
        if (w == worker)
            _on_done(path);
    });
    connect(w, &DownloadWorker::failed, this, [this, w](const QString &msg) {
        if (w == worker)
            _on_failed(msg);
    });
    // Set before the thread starts, like the connections, so that the first signal already finds
    // its receiver and passes the check.
    worker = w;
    w->start();
}

void UpdateDialog::_on_progress(qint64 downloaded, qint64 total)
{
    if (total > 0) {
        // Past 100 when the server sends more than it announced; the bar ignores a value
        // outside its range and stays where it was.
        const qint64 percent = downloaded * 100 / total;
        // Capped before narrowing: 42949673 bytes against a total of 1 give 4294967300 percent,
        // which as a 32-bit int would become 4 and look valid.
        progress->setValue(int(std::min<qint64>(percent, std::numeric_limits<int>::max())));
        status->setText(T.format(u"update.progress",
                                 {QString::number(downloaded / 1024), QString::number(total / 1024)}));
    } else {
        // With an equal minimum and maximum of 0 the bar shows a busy animation instead of a
        // percentage.
        progress->setRange(0, 0);
        status->setText(T.format(u"update.progress_unknown", {QString::number(downloaded / 1024)}));
    }
}

void UpdateDialog::_on_done(const QString &path)
{
    status->setText(T[u"update.installing"]);
    try {
        launch_installer(path, false);
    } catch (const std::exception &e) {
        // A launch that throws takes the same path as a failed download, so the offer becomes
        // usable again.
        _on_failed(QString::fromUtf8(e.what()));
    }
}

void UpdateDialog::_on_failed(const QString &msg)
{
    progress->hide();
    status->hide();
    ui::Prompts::current().warning(this, T[u"update.t.error"],
                                   T.format(u"update.error", {msg.isEmpty() ? T[u"update.unknown_error"] : msg}));
    update_btn->setEnabled(true);
    if (!info.mandatory)
        later_btn->setEnabled(true);
}

} // namespace tarvik

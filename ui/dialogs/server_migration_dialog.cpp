/*
 * Takes a server's connection text and copies a database file to that server on a worker thread.
 * start() launches the worker, which reports back only through calls queued to the dialog:
 * show_progress() for the counts, copy_done() for the outcome. set_running() switches the buttons
 * and progress widgets between the idle and copying states. Cancelling merely raises cancel_,
 * which the copy is given by address, so the dialog stays open until copy_done() arrives.
 */
#include "ui/dialogs/server_migration_dialog.h"

#include "store/server_settings.h"
#include "ui/prompts.h"
#include "base/worker_thread.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace tarvik {

ServerMigrationDialog::ServerMigrationDialog(QString db_file, const TextTable &T, QWidget *parent)
    : QDialog(parent), db_file_(std::move(db_file)), T_(T)
{
    setWindowTitle(T[u"migrate.t"]);
    setMinimumWidth(560);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto *intro = new QLabel(T[u"migrate.intro"], this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Reads db_file_ because the parameter has been moved from by now. The plain text format keeps
    // characters such as < or & in a path from being taken as markup.
    auto *source = new QLabel(T.format(u"migrate.source", {QDir::toNativeSeparators(db_file_)}), this);
    source->setTextFormat(Qt::PlainText);
    source->setWordWrap(true);
    layout->addWidget(source);

    layout->addSpacing(6);
    layout->addWidget(new QLabel(T[u"migrate.conninfo"], this));
    conninfo_edit = new QLineEdit(this);
    conninfo_edit->setObjectName(QStringLiteral("MigrationConninfo"));
    conninfo_edit->setPlaceholderText(T[u"migrate.conninfo_placeholder"]);
    // The server chosen for sign-in, if one was, is the likely target.
    QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
    const StoreLocation saved = StoreLocation::load(settings);
    if (saved.kind == StoreLocation::Kind::Server)
        conninfo_edit->setText(saved.server.conninfo());
    layout->addWidget(conninfo_edit);
    auto *hint = new QLabel(T[u"migrate.password_hint"], this);
    hint->setWordWrap(true);
    hint->setEnabled(false); // the muted colour of the theme
    layout->addWidget(hint);

    layout->addSpacing(6);
    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("MigrationStatus"));
    status_label->setVisible(false);
    layout->addWidget(status_label);
    progress_bar = new QProgressBar(this);
    progress_bar->setVisible(false);
    layout->addWidget(progress_bar);

    auto *buttons = new QDialogButtonBox(this);
    start_button = buttons->addButton(T[u"migrate.start"], QDialogButtonBox::AcceptRole);
    start_button->setObjectName(QStringLiteral("MigrationStart"));
    start_button->setDefault(true);
    close_button = buttons->addButton(QDialogButtonBox::Close);
    cancel_button = buttons->addButton(T[u"backup.cancel"], QDialogButtonBox::RejectRole);
    cancel_button->setVisible(false);
    // Not the box's accepted(): a copy that is refused keeps the dialog open for another try.
    connect(start_button, &QPushButton::clicked, this, &ServerMigrationDialog::start);
    // Both buttons lead to reject(), as do Escape and the window's own close box; running_ decides
    // there whether the dialog closes or the copy is asked to stop.
    connect(close_button, &QPushButton::clicked, this, &ServerMigrationDialog::reject);
    connect(cancel_button, &QPushButton::clicked, this, &ServerMigrationDialog::reject);
    layout->addWidget(buttons);
}

ServerMigrationDialog::~ServerMigrationDialog()
{
    // Raised before the wait, so that a running copy is asked to stop instead of being awaited to
    // its end. Qt drops calls still queued to the dialog once it is destroyed.
    cancel_ = true;
    // The worker posts to this dialog until it ends: it must end first.
    worker_.reset();
}

void ServerMigrationDialog::start()
{
    if (running_)
        return;
    const QString conninfo = conninfo_edit->text().trimmed();
    if (conninfo.isEmpty()) {
        ui::Prompts::current().warning(this, T_[u"migrate.t"], T_[u"migrate.need_conninfo"]);
        conninfo_edit->setFocus();
        return;
    }
    // A cancelled earlier try leaves this true; it must be cleared before the new worker starts,
    // or that copy would begin already cancelled.
    cancel_ = false;
    set_running(true);
    status_label->setText(T_[u"migrate.connecting"]);
    progress_bar->setRange(0, 0); // busy until the first count arrives

    worker_ = std::make_unique<WorkerThread>();
    // File name and connection text are captured by value, so the worker reads no widget. cancel_
    // is atomic because the window's thread sets it during the copy, and it outlives the worker,
    // which the destructor ends first.
    worker_->start([this, file = db_file_, conninfo] {
        const MigrationReport report = migrate_to_server(
            file, conninfo,
            [this](std::int64_t done, std::int64_t total) {
                QMetaObject::invokeMethod(
                    this, [this, done, total] { show_progress(done, total); }, Qt::QueuedConnection);
            },
            &cancel_);
        QMetaObject::invokeMethod(this, [this, report] { copy_done(report); }, Qt::QueuedConnection);
    });
}

void ServerMigrationDialog::reject()
{
    // Closing while the copy runs asks it to stop; its outcome still follows.
    if (running_) {
        cancel_ = true;
        // Shows that the request was taken; set_running() enables the button again for the next
        // copy.
        cancel_button->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void ServerMigrationDialog::show_progress(qint64 done, qint64 total)
{
    // QProgressBar counts in int; a hundred thousand products with their movements may not fit.
    const int scale = total > 1'000'000 ? int(total / 1'000'000) + 1 : 1;
    // With a total of 2,500,000 the scale is 3: the maximum becomes 833,333, and 1,200,000 done
    // shows as 400,000. The label below keeps the unscaled counts. A total of 0 gives the range 0
    // to 0, which Qt draws as busy.
    progress_bar->setRange(0, int(total / scale));
    progress_bar->setValue(int(done / scale));
    status_label->setText(T_.format(u"migrate.progress", {QString::number(done), QString::number(total)}));
}

void ServerMigrationDialog::copy_done(const MigrationReport &report)
{
    worker_.reset(); // it has ended: this is its last word
    set_running(false);
    QStringList lines = report.lines(T_);
    if (report.ok()) {
        lines << QString() << T_[u"migrate.afterwards"];
        ui::Prompts::current().information(this, T_[u"migrate.t"], lines.join(u'\n'));
    } else {
        ui::Prompts::current().warning(this, T_[u"migrate.t"], lines.join(u'\n'));
    }
    // Listeners hear of the outcome before accept() closes the dialog. After any other outcome it
    // stays open with the connection text still in place.
    Q_EMIT copy_finished(report);
    if (report.ok())
        accept();
}

void ServerMigrationDialog::set_running(bool running)
{
    running_ = running;
    conninfo_edit->setReadOnly(running);
    start_button->setEnabled(!running);
    close_button->setVisible(!running);
    cancel_button->setVisible(running);
    cancel_button->setEnabled(running);
    status_label->setVisible(running);
    progress_bar->setVisible(running);
}

} // namespace tarvik

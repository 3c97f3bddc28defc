/*
 * Shows the audit log behind an administrator check, with filters above the table and an Excel
 * export below. A change in a filter widget leads to apply_filter(), which gathers the widgets
 * into one AuditFilter and hands it to the model; the model's signals then update the count or
 * report a failed read. An export runs as a separate job with its own copy of the filter. A
 * non-null export_job_ is what marks an export as running, and _finish_export() clears it however
 * the job ended.
 */
#include "ui/dialogs/audit_log_dialog.h"

#include "base/logging.h"
#include "store/database.h"
#include "store/sql.h"
#include "ui/audit_export_job.h"
#include "ui/audit_log_model.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("audit")); }

// Fails closed: when the role cannot be read, the error is logged and the user counts as no
// administrator.
bool is_admin_now(Database &db, const QString &username)
{
    try {
        return db.is_admin(username);
    } catch (const std::exception &e) {
        log().error("Rol okunamadı: %s", e);
        return false;
    }
}

} // namespace

// The role is read here and again in the constructor, which is public and may be called without
// this check.
AuditLogDialog *AuditLogDialog::open_for(Database &db, const QString &username, const TextTable &T, QWidget *parent)
{
    if (!is_admin_now(db, username)) {
        ui::Prompts::current().warning(parent, T[u"title.unauthorized"], T[u"audit.refused"]);
        return nullptr;
    }
    auto *dialog = new AuditLogDialog(db, username, T, parent);
    // The dialog deletes itself on closing, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

// The role is read once, into allowed_; later slots test that flag and do not ask the store again.
AuditLogDialog::AuditLogDialog(Database &db, const QString &username, const TextTable &texts, QWidget *parent)
    : QDialog(parent), db_(db), T(texts), allowed_(is_admin_now(db, username))
{
    setWindowTitle(T[u"audit.t.dialog"]);
    setObjectName(QStringLiteral("AuditLogDialog"));
    resize(1120, 640);

    user_combo = new QComboBox;
    action_combo = new QComboBox;
    for (QComboBox *combo : {user_combo, action_combo})
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    from_check = new QCheckBox(T[u"audit.l.from"]);
    to_check = new QCheckBox(T[u"audit.l.to"]);
    from_edit = new QDateEdit(QDate::currentDate());
    to_edit = new QDateEdit(QDate::currentDate());
    for (QDateEdit *edit : {from_edit, to_edit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // Both check boxes start clear, so neither date limits the first read; ticking a box
        // enables its edit.
        edit->setEnabled(false);
        // Never squeezed below its date by a long search text.
        edit->setMinimumWidth(edit->sizeHint().width() + edit->fontMetrics().horizontalAdvance(QStringLiteral("00")));
    }
    text_edit = new QLineEdit;
    text_edit->setPlaceholderText(T[u"audit.ph.text"]);
    text_edit->setClearButtonEnabled(true);
    text_edit->setMinimumWidth(220);

    auto *filters = new QHBoxLayout;
    auto *user_label = new QLabel(T[u"audit.l.user"]);
    auto *action_label = new QLabel(T[u"audit.l.action"]);
    user_label->setBuddy(user_combo);
    action_label->setBuddy(action_combo);
    filters->addWidget(user_label);
    filters->addWidget(user_combo);
    filters->addSpacing(8);
    filters->addWidget(action_label);
    filters->addWidget(action_combo);
    filters->addSpacing(8);
    filters->addWidget(from_check);
    filters->addWidget(from_edit);
    filters->addWidget(to_check);
    filters->addWidget(to_edit);
    filters->addSpacing(8);
    filters->addWidget(text_edit, 1);

    model = new AuditLogModel(db.address(), this);
    model->set_texts(T);
    table = new QTableView;
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Rows of one height: the view never measures what it has not shown.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    const QFontMetrics metrics = table->fontMetrics();
    // Starting widths are measured in the table's own font, so they follow its size. With an M 10
    // pixels wide, the user column gets 10 * 12 + 24 = 144 pixels and the action column 164; the
    // last column takes what is left.
    header->resizeSection(AuditLogModel::TIME, metrics.horizontalAdvance(QStringLiteral("00 MMM 0000 00:00:00")) + 28);
    header->resizeSection(AuditLogModel::USER, metrics.horizontalAdvance(QStringLiteral("M")) * 12 + 24);
    header->resizeSection(AuditLogModel::ACTION, metrics.horizontalAdvance(QStringLiteral("M")) * 14 + 24);

    count_label = new QLabel;
    status_label = new QLabel;
    export_progress = new QProgressBar;
    export_progress->setRange(0, 100);
    export_progress->setMaximumWidth(220);
    cancel_button = new QPushButton(T[u"excel.cancel"]);
    export_button = new QPushButton(T[u"audit.btn.export"]);
    export_progress->hide();
    cancel_button->hide();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(count_label);
    bottom->addSpacing(12);
    bottom->addWidget(status_label, 1);
    bottom->addWidget(export_progress);
    bottom->addWidget(cancel_button);
    bottom->addWidget(export_button);

    // The widgets above were made without a parent. Adding them to the dialog's layout gives them
    // one, so they are deleted with the dialog.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table, 1);
    layout->addLayout(bottom);

    text_timer = new QTimer(this);
    text_timer->setSingleShot(true);
    text_timer->setInterval(TEXT_DEBOUNCE_MS);

    // The date edits are left out of the list because they are already disabled, and the boxes
    // that could enable them are disabled here.
    if (!allowed_) {
        // Built anyway (say, by mistake): it shows and exports nothing.
        for (QWidget *w : std::initializer_list<QWidget *>{user_combo, action_combo, from_check, to_check,
                                                           text_edit, export_button})
            w->setEnabled(false);
        count_label->setText(T[u"audit.refused"]);
        // Leaves before any signal is connected and before the choices or a first page are asked
        // for. apply_filter() and export_to_excel() are public slots, so they test allowed_
        // themselves as well.
        return;
    }

    // Connected before the first apply_filter(), so that the answer to that read reaches the
    // count.
    connect(model, &AuditLogModel::rows_loaded, this, &AuditLogDialog::_update_count);
    connect(model, &AuditLogModel::read_failed, this, [this](const QString &message) {
        ui::Prompts::current().critical(this, T[u"title.error"], T.format(u"audit.failed", {message}));
    });
    // The choices come first because apply_filter() reads the combo boxes. The widgets are
    // connected only afterwards, so filling them starts no extra reads.
    _load_choices();
    apply_filter();

    connect(user_combo, &QComboBox::currentIndexChanged, this, &AuditLogDialog::apply_filter);
    connect(action_combo, &QComboBox::currentIndexChanged, this, &AuditLogDialog::apply_filter);
    for (auto [check, edit] : {std::pair{from_check, from_edit}, std::pair{to_check, to_edit}}) {
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(check, &QCheckBox::toggled, this, &AuditLogDialog::apply_filter);
        // A date counts only while its box is ticked, so changing it otherwise needs no new read.
        // The capture is written check = check because C++17 does not let a lambda capture a
        // structured binding by its plain name.
        connect(edit, &QDateEdit::dateChanged, this, [this, check = check] {
            if (check->isChecked())
                apply_filter();
        });
    }
    // Every change restarts the single-shot timer: three keys typed 100 ms apart give one read,
    // 250 ms after the third. The empty qOverload picks the start() that takes no interval and so
    // keeps the one set above.
    connect(text_edit, &QLineEdit::textChanged, text_timer, qOverload<>(&QTimer::start));
    connect(text_timer, &QTimer::timeout, this, &AuditLogDialog::apply_filter);
    connect(text_edit, &QLineEdit::returnPressed, this, &AuditLogDialog::apply_filter);
    connect(export_button, &QPushButton::clicked, this, &AuditLogDialog::export_to_excel);
    connect(cancel_button, &QPushButton::clicked, this, &AuditLogDialog::cancel_export);
}

AuditLogDialog::~AuditLogDialog()
{
    // The job's destructor cancels and waits for its worker.
    delete export_job_;
}

// Fills both combo boxes from the log. Users are read first, so if only the second query fails the
// user list is still filled; after any failure the boxes at least hold their "all" entries.
void AuditLogDialog::_load_choices()
{
    QStringList users;
    QStringList actions;
    try {
        users = audit_log_users(db_.connection());
        actions = audit_log_actions(db_.connection());
    } catch (const std::exception &e) {
        log().error("Denetim kaydının kullanıcıları okunamadı: %s", e);
    }
    users.sort(Qt::CaseInsensitive);
    // Actions by the name shown, not by the stored code.
    std::sort(actions.begin(), actions.end(), [this](const QString &a, const QString &b) {
        return audit_action_text(T, a).localeAwareCompare(audit_action_text(T, b)) < 0;
    });
    // Clearing and refilling moves the current index. Until the end of the function the blockers
    // keep that from reaching apply_filter() with half-filled lists.
    const QSignalBlocker block_users(user_combo);
    const QSignalBlocker block_actions(action_combo);
    user_combo->clear();
    // Added without data: current_filter() takes the invalid QVariant to mean no limit on the
    // user. The "all actions" entry works the same way.
    user_combo->addItem(T[u"audit.all_users"]);
    for (const QString &user : users)
        user_combo->addItem(user, user);
    action_combo->clear();
    action_combo->addItem(T[u"audit.all_actions"]);
    for (const QString &action : actions)
        action_combo->addItem(audit_action_text(T, action), action);
}

// Sets only what the widgets limit; a clear date box or an "all" entry leaves its field as
// AuditFilter constructs it.
AuditFilter AuditLogDialog::current_filter() const
{
    AuditFilter filter;
    if (const QVariant user = user_combo->currentData(); user.isValid())
        filter.username = user.toString();
    if (const QVariant action = action_combo->currentData(); action.isValid())
        filter.action = action.toString();
    if (from_check->isChecked())
        filter.from = from_edit->date();
    if (to_check->isChecked())
        filter.to = to_edit->date();
    // Trimmed first, so a text of spaces alone counts as empty and skips the search through the
    // action names.
    filter.text = text_edit->text().trimmed();
    if (!filter.text.isEmpty()) {
        // The action column shows names, so the text finds the actions by those too.
        for (int i = 1; i < action_combo->count(); ++i) {
            // The loop starts at 1 to pass over the "all actions" entry. A match on the shown name
            // adds the stored code from the item's data.
            if (contains_folded(action_combo->itemText(i), filter.text))
                filter.text_actions << action_combo->itemData(i).toString();
        }
    }
    return filter;
}

void AuditLogDialog::apply_filter()
{
    // A call from another widget already takes in the typed text, so a pending timeout would only
    // repeat it.
    text_timer->stop();
    if (!allowed_)
        return;
    const AuditFilter filter = current_filter();
    // An unchanged filter is skipped only while rows are shown or on their way. With no rows and
    // nothing loading it is read again, which lets the first call through even if the filter
    // equals the model's initial one.
    if (filter == model->filter() && (model->rowCount() > 0 || model->loading()))
        return;
    model->set_filter(filter);
    count_label->setText(T[u"audit.loading"]);
    table->scrollToTop();
}

void AuditLogDialog::_update_count(int rows)
{
    // Digits are grouped by the dialog's language, not the system's: 12345 reads "12.345" in
    // Turkish and "12,345" in English. The text also tells whether more rows remain to be loaded.
    count_label->setText(T.format(model->all_loaded() ? u"audit.count.all" : u"audit.count.more",
                                  {QLocale(T.language() == TextTable::Language::Turkish ? QLocale::Turkish
                                                                                         : QLocale::English)
                                       .toString(rows)}));
}

void AuditLogDialog::export_to_excel()
{
    // One export at a time: export_job_ holds a single job, and a second would overwrite the
    // pointer to the first.
    if (!allowed_ || export_running())
        return;
    const QString path = ui::ask_xlsx_save_path(this, T, T[u"audit.export.default_name"]);
    if (path.isEmpty())
        return;
    // The filter comes from the widgets, not from the model, so text typed within the last 250 ms
    // counts even if the table has not followed yet. Later changes to the widgets do not alter it.
    export_job_ = new AuditExportJob(path, db_.address(), current_filter(), T);
    connect(export_job_, &AuditExportJob::progress, this, [this](qint64 written, qint64 total) {
        // Multiplied before dividing, since whole-number division would otherwise give 0 until the
        // end: 50 of 200 rows gives 25. A total of 0 is raised to 1 to avoid dividing by zero.
        export_progress->setValue(int(written * 100 / std::max<qint64>(1, total)));
    });
    // The handler keeps its own copy of the pointer, so a finish from a job that is no longer the
    // current one is ignored.
    AuditExportJob *job = export_job_;
    connect(export_job_, &AuditExportJob::finished, this,
            [this, job, path](const QString &error, bool cancelled, qint64 rows) {
                if (job == export_job_)
                    _finish_export(path, error, cancelled, rows);
            });
    status_label->setText(T.format(u"excel.progress", {QFileInfo(path).fileName()}));
    export_progress->setValue(0);
    export_progress->show();
    cancel_button->setEnabled(true);
    cancel_button->show();
    export_button->setEnabled(false);
    // Started last, when the signals are connected and the progress bar is reset.
    export_job_->start();
}

void AuditLogDialog::cancel_export()
{
    if (!export_running())
        return;
    // Cancelling is only a request. The job stays set, and export_running() stays true, until its
    // finished signal arrives; the button is disabled so that it is asked once.
    cancel_button->setEnabled(false);
    export_job_->cancel();
}

void AuditLogDialog::_finish_export(const QString &path, const QString &error, bool cancelled, qint64 rows)
{
    // The worker has sent its last signal; the job waits for its end when deleted.
    export_job_->deleteLater();
    // Cleared at once, although the object itself goes later: it may still be in the middle of
    // emitting the signal that led here.
    export_job_ = nullptr;
    export_progress->hide();
    cancel_button->hide();
    export_button->setEnabled(true);
    // Tested before the error, so a cancelled export never opens an error prompt, whatever text
    // came with it.
    if (cancelled) {
        status_label->setText(T[u"excel.cancelled"]);
    } else if (!error.isEmpty()) {
        status_label->clear();
        ui::Prompts::current().critical(this, T[u"title.error"], T.format(u"excel.error", {error}));
    } else {
        status_label->setText(T.format(u"audit.export.ok", {QString::number(rows), QFileInfo(path).fileName()}));
    }
    // Sent last, when export_running() is already false and the buttons are back, so a listener
    // may start another export.
    Q_EMIT export_finished();
}

} // namespace tarvik

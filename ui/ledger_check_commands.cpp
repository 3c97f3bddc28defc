/*
 * Runs two independent checks of the store, each as a LedgerCheckJob whose finished signal leads
 * back here. The quick one is started by the window's first Show event and ends in the log and,
 * for an admin, in a status bar notice; the full one is started by the action and ends in the
 * report dialog unless it was cancelled. quick_job_ and full_job_ are non-null exactly while their
 * check is under way, which is what running() and the guards against a second start rely on. Both
 * ends clear their pointer before they emit check_finished.
 */
#include "ui/ledger_check_commands.h"

#include "base/logging.h"
#include "store/database.h"
#include "store/sql.h"
#include "ui/command_context.h"
#include "ui/dialogs/ledger_check_dialog.h"
#include "ui/ledger_check_job.h"
#include "ui/prompts.h"
#include "base/texts.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace tarvik {
namespace {

const Logger &log() { return get_logger(QStringLiteral("ledger")); }

// Lines of a report that go to the log at most; the dialog shows them all.
constexpr int LOGGED_LINES = 20;

} // namespace

LedgerCheckCommands::LedgerCheckCommands(CommandContext &context, std::function<QStatusBar *()> status_bar,
                                         QObject *parent)
    : QObject(parent), context_(context), status_bar_(std::move(status_bar))
{
    setObjectName(QStringLiteral("LedgerCheckCommands"));
    action_ = new QAction(context_.texts()[u"action.check_data"], this);
    action_->setObjectName(QStringLiteral("ledger_check_action"));
    connect(action_, &QAction::triggered, this, &LedgerCheckCommands::run_full_check);
    connect(&context_, &CommandContext::language_changed, this, &LedgerCheckCommands::retranslate);
    connect(&context_, &CommandContext::role_changed, this, &LedgerCheckCommands::apply_role);
    apply_role();
    // Nothing else starts the quick check from here, so without a window it waits for a direct
    // call of start_quick_check().
    if (QWidget *window = context_.window())
        window->installEventFilter(this);
}

LedgerCheckCommands::~LedgerCheckCommands() = default;

void LedgerCheckCommands::retranslate()
{
    action_->setText(context_.texts()[u"action.check_data"]);
    retranslate_notice();
}

void LedgerCheckCommands::apply_role() { action_->setEnabled(is_admin()); }

bool LedgerCheckCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Once, after the first show: the window is painted before the worker starts.
    if (watched == context_.window() && event->type() == QEvent::Show) {
        // A window that is hidden and shown again gets another Show event; with the filter gone it
        // does not start a second check. The zero timer fires once control is back in the event
        // loop, and the event itself is passed on as usual.
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &LedgerCheckCommands::start_quick_check);
    }
    return QObject::eventFilter(watched, event);
}

bool LedgerCheckCommands::is_admin() const { return context_.may(Permission::ManageStore); }

bool LedgerCheckCommands::running() const { return quick_job_ || full_job_; }

LedgerCheckDialog *LedgerCheckCommands::dialog() const { return dialog_.data(); }

// Does nothing while a quick check is still running or when the store's address names no file. The
// signal is connected before start(), so the end cannot be missed.
void LedgerCheckCommands::start_quick_check()
{
    const sql::Address store = context_.db().address();
    if (quick_job_ || store.file.isEmpty())
        return;
    quick_job_ = new LedgerCheckJob(store, LedgerReport::Depth::Quick, this);
    connect(quick_job_, &LedgerCheckJob::finished, this, &LedgerCheckCommands::quick_check_done);
    quick_job_->start();
}

void LedgerCheckCommands::quick_check_done(const LedgerReport &report, const QString &error)
{
    // This slot is called by the job's own signal, so the job must survive until the call has
    // returned; deleteLater() sees to that.
    quick_job_->deleteLater();
    quick_job_ = nullptr;
    if (!error.isEmpty()) {
        // Nobody asked for this check: the log is enough.
        log().warning("Açılıştaki veri denetimi yapılamadı: %s", error);
    } else {
        // Kept for the notice's button, which may be pressed long after `report` is gone. A check
        // that failed leaves the previous report in place.
        quick_report_ = report;
        if (!report.ok()) {
            const QStringList lines = report.lines(TR);
            // With 25 lines the first 20 are joined and followed by an ellipsis; with 20 or fewer
            // mid() gives them all and nothing is added. The count comes from problem_count(), not
            // from the number of lines.
            log().warning("Açılıştaki veri denetimi %s sorun buldu: %s%s", QString::number(report.problem_count()),
                          lines.mid(0, LOGGED_LINES).join(QStringLiteral("; ")),
                          lines.size() > LOGGED_LINES ? QStringLiteral("; …") : QString());
            // Nothing pops up over someone at work: the admin gets a notice to open when
            // it suits, others only the log line.
            if (is_admin())
                show_notice(report);
        }
    }
    Q_EMIT check_finished(report, error);
}

void LedgerCheckCommands::show_notice(const LedgerReport &report)
{
    // The widgets are built once and reused: a later report only changes the count and shows the
    // notice again, even if it had been dismissed.
    if (!notice_) {
        QStatusBar *bar = status_bar_();
        notice_ = new QWidget(bar);
        notice_->setObjectName(QStringLiteral("LedgerNotice"));
        auto *row = new QHBoxLayout(notice_);
        row->setContentsMargins(0, 0, 8, 0);
        row->setSpacing(6);
        auto *icon = new QLabel(notice_);
        const int size = notice_->style()->pixelMetric(QStyle::PM_SmallIconSize);
        icon->setPixmap(notice_->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
        notice_label_ = new QLabel(notice_);
        notice_label_->setObjectName(QStringLiteral("ledger_notice_label"));
        notice_button_ = new QPushButton(notice_);
        notice_button_->setObjectName(QStringLiteral("ledger_notice_button"));
        notice_dismiss_ = new QToolButton(notice_);
        notice_dismiss_->setObjectName(QStringLiteral("ledger_notice_dismiss"));
        notice_dismiss_->setText(QStringLiteral("✕"));
        notice_dismiss_->setAutoRaise(true);
        row->addWidget(icon);
        row->addWidget(notice_label_);
        row->addWidget(notice_button_);
        row->addWidget(notice_dismiss_);
        connect(notice_button_, &QPushButton::clicked, this, [this] {
            notice_->hide();
            if (quick_report_)
                show_report(*quick_report_);
        });
        connect(notice_dismiss_, &QToolButton::clicked, notice_, &QWidget::hide);
        // Left of the product count; a passing status message does not hide it.
        if (bar)
            bar->insertPermanentWidget(0, notice_);
    }
    // The count is stored on the widget so that retranslate_notice() can build the text again
    // after a language change without a report. It has to be set before that call, which reads it.
    notice_->setProperty("problems", QVariant::fromValue<qlonglong>(report.problem_count()));
    retranslate_notice();
    notice_->show();
}

void LedgerCheckCommands::retranslate_notice()
{
    if (!notice_)
        return;
    const TextTable &T = context_.texts();
    notice_label_->setText(T.format(u"ledger.notice", {QString::number(notice_->property("problems").toLongLong())}));
    notice_button_->setText(T[u"ledger.btn.show"]);
    notice_dismiss_->setToolTip(T[u"ledger.tip.dismiss"]);
}

// A second request while the check runs brings the progress dialog forward instead of starting
// another job. The cancel flag is cleared here because it keeps its value from the run before.
void LedgerCheckCommands::run_full_check()
{
    if (full_job_) {
        if (progress_)
            progress_->raise();
        return;
    }
    full_cancelled_ = false;
    full_job_ = new LedgerCheckJob(context_.db().address(), LedgerReport::Depth::Full, this);
    connect(full_job_, &LedgerCheckJob::finished, this, &LedgerCheckCommands::full_check_done);

    // A busy bar: the engine's checks tell nothing of how far they are. The window
    // repaints meanwhile; Cancel stops the worker at its next step.
    progress_ = new QProgressDialog(context_.window());
    progress_->setObjectName(QStringLiteral("ledger_check_progress"));
    progress_->setWindowTitle(context_.texts()[u"ledger.t.dialog"]);
    progress_->setLabelText(context_.texts()[u"ledger.running"]);
    progress_->setRange(0, 0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setWindowModality(Qt::WindowModal);
    // Cancelling does not end the check here: the job is asked to stop and full_job_ stays set
    // until full_check_done() runs. The flag tells that method that the outcome is no longer
    // wanted.
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        full_cancelled_ = true;
        if (full_job_)
            full_job_->cancel();
    });
    full_job_->start();
    progress_->show();
}

void LedgerCheckCommands::full_check_done(const LedgerReport &report, const QString &error)
{
    full_job_->deleteLater();
    full_job_ = nullptr;
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    // Sent for a cancelled check as well, before any message or dialog, so listeners hear of the
    // end in each case.
    Q_EMIT check_finished(report, error);
    // Comes before the error test, so a check the user stopped shows neither an error box nor a
    // report.
    if (full_cancelled_)
        return;
    if (!error.isEmpty()) {
        log().error("Veri denetimi yapılamadı: %s", error);
        const TextTable &T = context_.texts();
        ui::Prompts::current().critical(context_.window(), T[u"title.error"], T[u"ledger.failed"] + QLatin1Char('\n') + error);
        return;
    }
    if (!report.ok()) {
        log().warning("Veri denetimi %s sorun buldu", QString::number(report.problem_count()));
    }
    show_report(report);
}

// Serves the notice's button and the full check alike, with one report open at a time: an older
// dialog is closed first. Only an admin's dialog is handed the database; others get null.
void LedgerCheckCommands::show_report(const LedgerReport &report)
{
    if (dialog_)
        dialog_->close();
    dialog_ = new LedgerCheckDialog(report, context_.texts(), is_admin() ? &context_.db() : nullptr, context_.user(),
                                    context_.window());
    // The dialog deletes itself on closing, and dialog_, a QPointer, then turns null by itself, so
    // dialog() never returns a deleted one.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // A correction made in the dialog is passed on as the context's own product_changed, so
    // whatever listens there learns of it without knowing the dialog.
    connect(dialog_, &LedgerCheckDialog::product_corrected, &context_, &CommandContext::product_changed);
    dialog_->open();
}

} // namespace tarvik

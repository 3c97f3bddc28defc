#include "ui/ledger_check_commands.h"

#include "app/app_logging.h"
#include "store/database.h"
#include "store/sql.h"
#include "ui/dialogs/ledger_check_dialog.h"
#include "ui/ledger_check_job.h"
#include "ui/main_window.h"
#include "ui/prompts.h"
#include "ui/texts.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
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

LedgerCheckCommands::LedgerCheckCommands(MainWindow &window, std::function<void(std::int64_t)> refresh_product)
    : QObject(&window), window_(window), refresh_product_(std::move(refresh_product))
{
    action = new QAction(window.T[u"action.check_data"], this);
    action->setEnabled(false); // the admin's; enabled by role
    connect(action, &QAction::triggered, this, &LedgerCheckCommands::run_full_check);
    window.installEventFilter(this);
}

LedgerCheckCommands::~LedgerCheckCommands() = default;

void LedgerCheckCommands::add_to_menu(QMenu *menu)
{
    action->setText(window_.T[u"action.check_data"]);
    menu->addAction(action);
    retranslate_notice();
}

bool LedgerCheckCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Once, after the first show: the window is painted before the worker starts.
    if (watched == &window_ && event->type() == QEvent::Show) {
        window_.removeEventFilter(this);
        QTimer::singleShot(0, this, &LedgerCheckCommands::start_quick_check);
    }
    return QObject::eventFilter(watched, event);
}

bool LedgerCheckCommands::is_admin() const { return window_.may(Permission::ManageStore); }

bool LedgerCheckCommands::running() const { return quick_job_ || full_job_; }

LedgerCheckDialog *LedgerCheckCommands::dialog() const { return dialog_.data(); }

void LedgerCheckCommands::start_quick_check()
{
    const sql::Address store = window_.db.address();
    if (quick_job_ || store.file.isEmpty())
        return;
    quick_job_ = new LedgerCheckJob(store, LedgerReport::Depth::Quick, this);
    connect(quick_job_, &LedgerCheckJob::finished, this, &LedgerCheckCommands::quick_check_done);
    quick_job_->start();
}

void LedgerCheckCommands::quick_check_done(const LedgerReport &report, const QString &error)
{
    quick_job_->deleteLater();
    quick_job_ = nullptr;
    if (!error.isEmpty()) {
        // Nobody asked for this check: the log is enough.
        log().warning("Açılıştaki veri denetimi yapılamadı: %s", error);
    } else {
        quick_report_ = report;
        if (!report.ok()) {
            const QStringList lines = report.lines(TR);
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
    if (!notice) {
        notice = new QWidget(window_.status_bar);
        notice->setObjectName(QStringLiteral("LedgerNotice"));
        auto *row = new QHBoxLayout(notice);
        row->setContentsMargins(0, 0, 8, 0);
        row->setSpacing(6);
        auto *icon = new QLabel(notice);
        const int size = notice->style()->pixelMetric(QStyle::PM_SmallIconSize);
        icon->setPixmap(notice->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
        notice_label = new QLabel(notice);
        notice_button = new QPushButton(notice);
        notice_dismiss = new QToolButton(notice);
        notice_dismiss->setText(QStringLiteral("✕"));
        notice_dismiss->setAutoRaise(true);
        row->addWidget(icon);
        row->addWidget(notice_label);
        row->addWidget(notice_button);
        row->addWidget(notice_dismiss);
        connect(notice_button, &QPushButton::clicked, this, [this] {
            notice->hide();
            if (quick_report_)
                show_report(*quick_report_);
        });
        connect(notice_dismiss, &QToolButton::clicked, notice, &QWidget::hide);
        // Left of the product count; a passing status message does not hide it.
        window_.status_bar->insertPermanentWidget(0, notice);
    }
    notice->setProperty("problems", QVariant::fromValue<qlonglong>(report.problem_count()));
    retranslate_notice();
    notice->show();
}

void LedgerCheckCommands::retranslate_notice()
{
    if (!notice)
        return;
    const TextTable &T = window_.T;
    notice_label->setText(T.format(u"ledger.notice", {QString::number(notice->property("problems").toLongLong())}));
    notice_button->setText(T[u"ledger.btn.show"]);
    notice_dismiss->setToolTip(T[u"ledger.tip.dismiss"]);
}

void LedgerCheckCommands::run_full_check()
{
    if (full_job_) {
        if (progress)
            progress->raise();
        return;
    }
    full_cancelled_ = false;
    full_job_ = new LedgerCheckJob(window_.db.address(), LedgerReport::Depth::Full, this);
    connect(full_job_, &LedgerCheckJob::finished, this, &LedgerCheckCommands::full_check_done);

    // A busy bar: the engine's checks tell nothing of how far they are. The window
    // repaints meanwhile; Cancel stops the worker at its next step.
    progress = new QProgressDialog(&window_);
    progress->setWindowTitle(window_.T[u"ledger.t.dialog"]);
    progress->setLabelText(window_.T[u"ledger.running"]);
    progress->setRange(0, 0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::WindowModal);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        full_cancelled_ = true;
        if (full_job_)
            full_job_->cancel();
    });
    full_job_->start();
    progress->show();
}

void LedgerCheckCommands::full_check_done(const LedgerReport &report, const QString &error)
{
    full_job_->deleteLater();
    full_job_ = nullptr;
    if (progress) {
        progress->hide();
        progress->deleteLater();
        progress = nullptr;
    }
    Q_EMIT check_finished(report, error);
    if (full_cancelled_)
        return;
    if (!error.isEmpty()) {
        log().error("Veri denetimi yapılamadı: %s", error);
        ui::Prompts::current().critical(&window_, window_.T[u"title.error"],
                                        window_.T[u"ledger.failed"] + QLatin1Char('\n') + error);
        return;
    }
    if (!report.ok()) {
        log().warning("Veri denetimi %s sorun buldu", QString::number(report.problem_count()));
    }
    show_report(report);
}

void LedgerCheckCommands::show_report(const LedgerReport &report)
{
    if (dialog_)
        dialog_->close();
    dialog_ = new LedgerCheckDialog(report, window_.T, is_admin() ? &window_.db : nullptr, window_.current_user,
                                    &window_);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &LedgerCheckDialog::product_corrected, this,
            [this](qint64 id) { refresh_product_(std::int64_t(id)); });
    dialog_->open();
}

} // namespace tarvik

#pragma once

// The data check in the main window: the quick check after the window first shows (on a
// worker; problems become a notice in the status bar that an admin can open, and a log
// line for everyone), and the admin's full check from the Data menu with a busy
// indication, both ending in LedgerCheckDialog. MainWindow only creates this and puts
// `action()` in its Data menu.

#include "store/ledger_check.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QProgressDialog;
class QPushButton;
class QStatusBar;
class QToolButton;
class QWidget;

namespace tarvik {

class CommandContext;
class LedgerCheckDialog;
class LedgerCheckJob;

class LedgerCheckCommands : public QObject {
    Q_OBJECT
public:
    // `status_bar` is asked for only when the notice is first shown: the window makes
    // its bar after its commands. The quick check starts after the context's window first shows.
    LedgerCheckCommands(CommandContext &context, std::function<QStatusBar *()> status_bar, QObject *parent);
    ~LedgerCheckCommands() override;

    QAction *action() const { return action_; }

    // The quick check on a worker; the window's first show starts it.
    void start_quick_check();
    // The full check on a worker, then the dialog (the menu entry).
    void run_full_check();
    // Opens the dialog on `report` (window-modal, does not block).
    void show_report(const LedgerReport &report);
    bool running() const;

    // The status bar's notice of what the quick check found; null until first shown.
    QWidget *notice() const { return notice_; }
    QLabel *notice_label() const { return notice_label_; }
    QPushButton *notice_button() const { return notice_button_; }
    QToolButton *notice_dismiss() const { return notice_dismiss_; }
    // While a full check runs.
    QProgressDialog *progress() const { return progress_; }
    // The dialog while it is open.
    LedgerCheckDialog *dialog() const;
    // The last quick check's report, once it has ended without an error.
    const std::optional<LedgerReport> &quick_report() const { return quick_report_; }

Q_SIGNALS:
    // A check ended: `error` is empty when `report` is its result.
    void check_finished(const tarvik::LedgerReport &report, const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool is_admin() const;
    void apply_role();
    void retranslate();
    void quick_check_done(const LedgerReport &report, const QString &error);
    void full_check_done(const LedgerReport &report, const QString &error);
    void show_notice(const LedgerReport &report);
    void retranslate_notice();

    CommandContext &context_;
    std::function<QStatusBar *()> status_bar_;
    QAction *action_ = nullptr;
    QWidget *notice_ = nullptr;
    QLabel *notice_label_ = nullptr;
    QPushButton *notice_button_ = nullptr;
    QToolButton *notice_dismiss_ = nullptr;
    QProgressDialog *progress_ = nullptr;
    LedgerCheckJob *quick_job_ = nullptr;
    LedgerCheckJob *full_job_ = nullptr;
    bool full_cancelled_ = false;
    std::optional<LedgerReport> quick_report_;
    QPointer<LedgerCheckDialog> dialog_;
};

} // namespace tarvik

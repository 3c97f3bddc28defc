#pragma once

// The data check in the main window: the quick check after the window first shows (on a
// worker; problems become a notice in the status bar that an admin can open, and a log
// line for everyone), and the admin's full check from the Data menu with a busy
// indication, both ending in LedgerCheckDialog. MainWindow only creates this, puts
// `action` in its Data menu and enables it by role.

#include "store/ledger_check.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QProgressDialog;
class QPushButton;
class QToolButton;
class QWidget;

namespace tarvik {

class LedgerCheckDialog;
class LedgerCheckJob;
class MainWindow;

class LedgerCheckCommands : public QObject {
    Q_OBJECT
public:
    // `refresh_product` shows a corrected product anew in the window.
    LedgerCheckCommands(MainWindow &window, std::function<void(std::int64_t)> refresh_product);
    ~LedgerCheckCommands() override;

    // Puts the action into `menu` with the window's current texts (the menus are built
    // anew on a change of language, and so is this).
    void add_to_menu(QMenu *menu);

    // The quick check on a worker; the window's first show starts it.
    void start_quick_check();
    // The full check on a worker, then the dialog (the menu entry).
    void run_full_check();
    // Opens the dialog on `report` (window-modal, does not block).
    void show_report(const LedgerReport &report);
    bool running() const;

    QAction *action = nullptr;
    // The status bar's notice of what the quick check found; made on first use.
    QWidget *notice = nullptr;
    QLabel *notice_label = nullptr;
    QPushButton *notice_button = nullptr;
    QToolButton *notice_dismiss = nullptr;
    QProgressDialog *progress = nullptr; // while a full check runs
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
    void quick_check_done(const LedgerReport &report, const QString &error);
    void full_check_done(const LedgerReport &report, const QString &error);
    void show_notice(const LedgerReport &report);
    void retranslate_notice();

    MainWindow &window_;
    std::function<void(std::int64_t)> refresh_product_;
    LedgerCheckJob *quick_job_ = nullptr;
    LedgerCheckJob *full_job_ = nullptr;
    bool full_cancelled_ = false;
    std::optional<LedgerReport> quick_report_;
    QPointer<LedgerCheckDialog> dialog_;
};

} // namespace tarvik

#pragma once

// The audit log for administrators: filters (user, action, days, free text), the rows
// newest first read a page at a time as the table scrolls, and an Excel export of every
// row that passes the filter.

#include "store/audit_query.h"
#include "base/texts.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace tarvik {

class AuditExportJob;
class AuditLogModel;
class Database;

class AuditLogDialog : public QDialog {
    Q_OBJECT
public:
    // How long the text field waits after the last key before it filters.
    static constexpr int TEXT_DEBOUNCE_MS = 250;

    // Opens the dialog (modeless, deleted when closed) for an administrator; anyone else
    // gets a warning and no dialog. The role is read from the store at this moment.
    static AuditLogDialog *open_for(Database &db, const QString &username, const TextTable &T,
                                    QWidget *parent = nullptr);

    // A dialog built for someone who is not an administrator shows no rows at all.
    AuditLogDialog(Database &db, const QString &username, const TextTable &T, QWidget *parent = nullptr);
    ~AuditLogDialog() override;

    // The filter as the widgets set it now.
    AuditFilter current_filter() const;
    bool export_running() const { return export_job_ != nullptr; }

    QComboBox *user_combo = nullptr;
    QComboBox *action_combo = nullptr;
    QCheckBox *from_check = nullptr;
    QDateEdit *from_edit = nullptr;
    QCheckBox *to_check = nullptr;
    QDateEdit *to_edit = nullptr;
    QLineEdit *text_edit = nullptr;
    QTableView *table = nullptr;
    AuditLogModel *model = nullptr;
    QLabel *count_label = nullptr;
    QLabel *status_label = nullptr;
    QProgressBar *export_progress = nullptr;
    QPushButton *cancel_button = nullptr;
    QPushButton *export_button = nullptr;
    QTimer *text_timer = nullptr;

public Q_SLOTS:
    // Reads the first page of the filter the widgets set.
    void apply_filter();
    void export_to_excel();
    void cancel_export();

Q_SIGNALS:
    void export_finished();

private:
    void _load_choices();
    void _update_count(int rows);
    void _finish_export(const QString &path, const QString &error, bool cancelled, qint64 rows);

    Database &db_;
    TextTable T;
    bool allowed_ = false;
    AuditExportJob *export_job_ = nullptr;
};

} // namespace tarvik

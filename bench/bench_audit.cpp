// The audit log viewer on a large log: the dialog opening with its first page shown,
// opening filtered by a user, an action, days and text, the lists of users and actions,
// and scrolling to the next pages. Each figure is the median of a few runs with the
// slowest beside it.
//
//   bench_audit [--rows N] [--runs R]          (default: 1000000 rows, 5 runs)
//
// The log is generated once per row count and kept in the temporary folder.

#include "bench/audit_log_generator.h"
#include "bench/bench_environment.h"
#include "store/audit_query.h"
#include "store/database.h"
#include "store/sql.h"
#include "ui/audit_export_job.h"
#include "ui/audit_log_model.h"
#include "ui/dialogs/audit_log_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarvik;

namespace {

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

struct Figure {
    double median = 0;
    double worst = 0;
};

Figure measure(int runs, const std::function<double()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(run());
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

void print(const char *what, const Figure &f, const char *goal = "")
{
    std::printf("  %-52s %8.1f ms  (slowest %7.1f ms)%s\n", what, f.median, f.worst, goal);
}

// Lets the worker's page arrive and the table paint it.
void wait_for_page(AuditLogDialog &dialog)
{
    while (dialog.model->loading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    dialog.repaint();
}

// Builds the dialog, shows it and lets it paint its first page: until then the user sees
// nothing.
double open_dialog(Database &db, const std::function<void(AuditLogDialog &)> &set_filter = {},
                   int *rows_shown = nullptr)
{
    QElapsedTimer t;
    t.start();
    AuditLogDialog dialog(db, QStringLiteral("zelvoran"), TR);
    if (set_filter)
        set_filter(dialog);
    dialog.show();
    wait_for_page(dialog);
    const double elapsed = ms(t);
    if (rows_shown)
        *rows_shown = dialog.model->rowCount();
    return elapsed;
}

QString cached_audit_file(int rows)
{
    const QString dir = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                            .filePath(QStringLiteral("tarvik-bench-audit"));
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(QStringLiteral("audit_%1.db").arg(rows));
    if (!QFileInfo::exists(file)) {
        QElapsedTimer t;
        t.start();
        const double index_ms = bench::generate_audit_log(file, rows);
        std::printf("  generated %d rows in %.1f s; the store's first open built the indexes in %.0f ms\n", rows,
                    ms(t) / 1000.0, index_ms);
    }
    return file;
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    int rows = 1000000;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows"))
            rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
    }
    std::printf("Audit log viewer, %d rows\n", rows);
    const QString file = cached_audit_file(rows);
    Database db(file);
    sql::Connection &c = db.connection();

    // The program's main window is up before the dialog opens: Qt's first window costs
    // (fonts, style) are paid here, not in the dialog's figure.
    {
        QDialog warm;
        auto *layout = new QVBoxLayout(&warm);
        layout->addWidget(new QComboBox);
        layout->addWidget(new QDateEdit);
        layout->addWidget(new QLineEdit);
        layout->addWidget(new QTableView);
        warm.show();
        QApplication::processEvents();
    }
    // First of all, while nothing of the file is in the engine's cache.
    int shown = 0;
    std::printf("  %-52s %8.1f ms  (goal <= 100)\n", "first dialog open, first page shown (cold)",
                open_dialog(db, {}, &shown));
    print("dialog open, first page shown", measure(runs, [&] { return open_dialog(db, {}, &shown); }),
          "  (goal <= 100)");
    std::printf("  %-52s %8d\n", "rows shown at open", shown);

    const auto by = [&](const char *what, const std::function<void(AuditLogDialog &)> &set) {
        int n = 0;
        const Figure f = measure(runs, [&] { return open_dialog(db, set, &n); });
        std::printf("  %-52s %8.1f ms  (slowest %7.1f ms)  %d rows\n", what, f.median, f.worst, n);
    };
    const auto pick = [](QComboBox *combo, const QString &value) { combo->setCurrentIndex(combo->findData(value)); };
    by("open filtered by a busy user", [&](AuditLogDialog &d) { pick(d.user_combo, QStringLiteral("zelvoran")); });
    by("open filtered by a quiet user", [&](AuditLogDialog &d) { pick(d.user_combo, bench::rare_audit_user()); });
    by("open filtered by a rare action", [&](AuditLogDialog &d) { pick(d.action_combo, QStringLiteral("user_deleted")); });
    by("open filtered by a common text (\"izmir\")", [&](AuditLogDialog &d) {
        d.text_edit->setText(QStringLiteral("izmir"));
        d.apply_filter();
    });
    by("open filtered by a text in no row (whole log read)", [&](AuditLogDialog &d) {
        d.text_edit->setText(QStringLiteral("yok böyle bir şey"));
        d.apply_filter();
    });
    by("open filtered by user and a rare text", [&](AuditLogDialog &d) {
        pick(d.user_combo, bench::rare_audit_user());
        d.text_edit->setText(QStringLiteral("iğdır"));
        d.apply_filter();
    });
    const QDate today = QDate::currentDate();
    const QDate oldest = today.addDays(-qint64(rows) * 90 / 86400);
    by("open filtered by one day in the middle", [&](AuditLogDialog &d) {
        const QDate middle = oldest.addDays(oldest.daysTo(today) / 2);
        d.from_edit->setDate(middle);
        d.to_edit->setDate(middle);
        d.from_check->setChecked(true);
        d.to_check->setChecked(true);
    });
    by("open filtered by the oldest year", [&](AuditLogDialog &d) {
        d.from_edit->setDate(oldest);
        d.to_edit->setDate(oldest.addYears(1));
        d.from_check->setChecked(true);
        d.to_check->setChecked(true);
    });

    // Typing on while a text that occurs nowhere is still being looked for: the old reading
    // stops and the new text's page comes at once.
    print("new text typed while a whole-log read runs", measure(runs, [&] {
              AuditLogDialog dialog(db, QStringLiteral("zelvoran"), TR);
              dialog.show();
              wait_for_page(dialog);
              dialog.text_edit->setText(QStringLiteral("yok böyle bir şey"));
              dialog.apply_filter();
              QElapsedTimer busy;
              busy.start();
              while (busy.elapsed() < 30)
                  QApplication::processEvents();
              QElapsedTimer t;
              t.start();
              dialog.text_edit->setText(QStringLiteral("izmir"));
              dialog.apply_filter();
              wait_for_page(dialog);
              return ms(t);
          }));

    print("distinct users and actions", measure(runs, [&] {
              QElapsedTimer t;
              t.start();
              const QStringList users = audit_log_users(c);
              const QStringList actions = audit_log_actions(c);
              const double elapsed = ms(t);
              if (users.isEmpty() || actions.isEmpty())
                  std::printf("  (no users or actions?)\n");
              return elapsed;
          }));

    // Scrolling: the view asks for the next page when its end comes into sight.
    {
        AuditLogDialog dialog(db, QStringLiteral("zelvoran"), TR);
        dialog.show();
        wait_for_page(dialog);
        std::vector<double> times;
        for (int page = 0; page < 20; ++page) {
            const int before = dialog.model->rowCount();
            QElapsedTimer t;
            t.start();
            dialog.table->verticalScrollBar()->setValue(dialog.table->verticalScrollBar()->maximum());
            QApplication::processEvents();
            wait_for_page(dialog);
            times.push_back(ms(t));
            if (dialog.model->rowCount() == before)
                break;
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-52s %8.1f ms  (slowest %7.1f ms)  %d rows after %zu scrolls\n",
                    "scroll to the end: next page read and shown", times[times.size() / 2], times.back(),
                    dialog.model->rowCount(), times.size());
    }
    {
        // Deep in the log: a page below the oldest rows costs what the first one does.
        AuditFilter all;
        print("one page of 200 rows below id 1000", measure(runs, [&] {
                  QElapsedTimer t;
                  t.start();
                  audit_log_page(c, all, 1000, AuditLogModel::PAGE_SIZE);
                  return ms(t);
              }));
    }
    {
        // The export reads on its own connection and writes every matching row.
        AuditFilter quiet;
        quiet.username = bench::rare_audit_user();
        const QString path = QDir(environment.home()).filePath(QStringLiteral("audit.xlsx"));
        qint64 written = 0;
        QString failure;
        bool done = false;
        QElapsedTimer t;
        t.start();
        AuditExportJob job(path, sql::Address{file, {}}, quiet, TR);
        QObject::connect(&job, &AuditExportJob::finished, [&](const QString &error, bool, qint64 rows) {
            failure = error;
            written = rows;
            done = true;
        });
        job.start();
        while (!done)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("  %-52s %8.1f ms  %lld rows%s\n", "export of a quiet user's rows to Excel", ms(t),
                    static_cast<long long>(written), failure.isEmpty() ? "" : qPrintable(QStringLiteral("  FAILED: ") + failure));
    }
    std::printf("  %-52s %8.1f MB\n", "file size", double(QFileInfo(file).size()) / 1e6);
    std::printf("  %-52s %8ld KiB\n", "peak memory", bench::peak_rss_kb());
    return 0;
}

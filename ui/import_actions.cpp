#include "ui/import_actions.h"

#include "exchange/csv_reader.h"
#include "exchange/xlsx_reader.h"
#include "store/database.h"
#include "ui/dialogs/import_preview_dialog.h"
#include "ui/main_window.h"
#include "ui/prompts.h"
#include "ui/resource_icon.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStatusBar>
#include <QThread>

#include <memory>

namespace tarvik {

ImportActions::ImportActions(MainWindow &window) : QObject(&window), window_(window)
{
    action_ = new QAction(ui::action_icon("excel.png"), window_.T[u"action.import"], &window_);
    action_->setObjectName(QStringLiteral("ImportAction"));
    connect(action_, &QAction::triggered, this, &ImportActions::import_file);
}

ImportActions::~ImportActions()
{
    if (thread_) {
        cancel_ = true;
        thread_->wait();
        delete thread_;
    }
}

void ImportActions::retranslate() { action_->setText(window_.T[u"action.import"]); }

void ImportActions::import_file()
{
    if (running())
        return;
    const TextTable &T = window_.T;
    const QString path =
        ui::Prompts::current().get_open_file_name(&window_, T[u"import.open_title"], QString(), T[u"import.file_filter"]);
    if (!path.isEmpty())
        import_path(path);
}

std::optional<Sheet> ImportActions::read_sheet(const QString &path)
{
    const TextTable &T = window_.T;
    QString why;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::optional<Sheet> sheet = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? read_csv_file(path)
                                                                                                 : read_xlsx_file(path);
        QApplication::restoreOverrideCursor();
        return sheet;
    } catch (const SheetReadError &e) {
        static constexpr const char16_t *kWhy[] = {u"import.why.cannot_open", u"import.why.not_workbook",
                                                   u"import.why.missing_part", u"import.why.bad_xml",
                                                   u"import.why.too_large"};
        why = T[QStringView(kWhy[int(e.kind())])];
        if (!e.detail().isEmpty())
            why += QStringLiteral(" (%1)").arg(e.detail());
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    ui::Prompts::current().critical(&window_, T[u"title.error"],
                                    T.format(u"import.read_error", {QFileInfo(path).fileName(), why}));
    return std::nullopt;
}

void ImportActions::import_path(const QString &path)
{
    if (running())
        return;
    try {
        std::optional<Sheet> sheet = read_sheet(path);
        if (!sheet)
            return;
        const ImportCatalogue catalogue = ImportCatalogue::read(window_.db);
        const Sheet &rows = *sheet;
        ImportPreviewDialog dialog(window_.T, QFileInfo(path).fileName(),
                                   [&rows, &catalogue](const ImportOptions &o) { return plan_import(rows, catalogue, o); },
                                   &window_);
        if (dialog.exec() != QDialog::Accepted)
            return;
        ImportRunOptions options;
        options.username = window_.current_user;
        options.file_name = QFileInfo(path).fileName();
        options.update_existing = dialog.options().update_existing;
        start(dialog.plan(), options);
    } catch (const std::exception &e) {
        ui::Prompts::current().critical(&window_, window_.T[u"title.error"],
                                        window_.T.format(u"import.failed", {QString::fromUtf8(e.what())}));
    }
}

void ImportActions::start(ImportPlan plan, const ImportRunOptions &options)
{
    cancel_ = false;
    const qsizetype total = qsizetype(plan.rows.size());
    progress_ = new QProgressDialog(window_.T[u"import.progress"], window_.T[u"excel.cancel"], 0, 100, &window_);
    progress_->setObjectName(QStringLiteral("ImportProgress"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, &ImportActions::cancel);
    action_->setEnabled(false);

    const QString db_file = window_.db.db_file();
    auto shared_plan = std::make_shared<const ImportPlan>(std::move(plan));
    thread_ = QThread::create([this, db_file, shared_plan, options, total] {
        ImportResult result;
        QString error;
        bool cancelled = false;
        try {
            // The window's connection belongs to its thread: the worker opens its own.
            Database db(db_file);
            result = run_import(db, *shared_plan, options, [this, total](qsizetype rows) {
                const int percent = int(rows * 100 / std::max<qsizetype>(1, total));
                QMetaObject::invokeMethod(this, [this, percent] {
                    if (progress_)
                        progress_->setValue(percent);
                }, Qt::QueuedConnection);
                return !cancel_.load();
            });
        } catch (const ImportCancelled &) {
            cancelled = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            if (error.isEmpty())
                error = QStringLiteral("?");
        }
        QMetaObject::invokeMethod(this, [this, result, error, cancelled] { done(result, error, cancelled); },
                                  Qt::QueuedConnection);
    });
    thread_->start();
}

void ImportActions::cancel() { cancel_ = true; }

void ImportActions::done(const ImportResult &result, const QString &error, bool cancelled)
{
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    action_->setEnabled(true);
    const TextTable &T = window_.T;
    if (cancelled) {
        window_.status_bar->showMessage(T[u"import.cancelled"], 6000);
    } else if (!error.isEmpty()) {
        ui::Prompts::current().critical(&window_, T[u"title.error"], T.format(u"import.failed", {error}));
    } else {
        window_.reload_products_in_background();
        window_.status_bar->showMessage(T.format(u"import.done", {QString::number(result.added),
                                                                  QString::number(result.updated),
                                                                  QString::number(result.skipped)}),
                                        6000);
    }
    Q_EMIT finished(error, cancelled);
}

} // namespace tarvik

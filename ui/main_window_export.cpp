// Excel export: the table as it is shown at this moment (visible columns in model order,
// the rows that pass the filter in view order) to a workbook the user picks.
//
// Threads: the window's thread owns the store connection and the table's model. The
// export's worker thread touches neither: it gets the headers, the column numbers and
// a copy of the rows taken here, and writes the file from those alone.

#include "ui/main_window.h"

#include "ui/excel_export_job.h"
#include "ui/product_table_model.h"
#include "ui/prompts.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include <vector>

namespace tarvik {

void MainWindow::export_to_excel()
{
    if (export_running())
        return;
    const QString path = ui::ask_xlsx_save_path(this, T, T[u"excel.default_name"]);
    if (path.isEmpty())
        return;

    // Model order, not the order the user dragged the columns into; never the id.
    std::vector<int> columns;
    QStringList headers;
    for (int column = 1; column < model->columnCount(); ++column) {
        if (product_table->isColumnHidden(column))
            continue;
        columns.push_back(column);
        headers << model->headerData(column, Qt::Horizontal).toString();
    }
    // The rows that pass the filter, in view order. The proxy keeps the model's column
    // numbers and shows the model's texts, so the copy is taken from the model's rows.
    const int row_count = proxy_model->rowCount();
    std::vector<int> order(size_t(row_count), 0);
    for (int row = 0; row < row_count; ++row)
        order[size_t(row)] = proxy_model->mapToSource(proxy_model->index(row, 0)).row();

    export_job_ = new ExcelExportJob(path, headers, std::move(columns), model->snapshot(order), this);
    connect(export_job_, &ExcelExportJob::progress, this, [this, row_count](qsizetype written) {
        export_progress->setValue(int(written * 100 / std::max(1, row_count)));
    });
    ExcelExportJob *job = export_job_;
    connect(export_job_, &ExcelExportJob::finished, this, [this, job, path](const QString &error, bool cancelled) {
        if (job != export_job_)
            return;
        _finish_export(path, error, cancelled);
    });

    export_label->setText(T.format(u"excel.progress", {QFileInfo(path).fileName()}));
    export_cancel_btn->setText(T[u"excel.cancel"]);
    export_cancel_btn->setEnabled(true);
    export_progress->setValue(0);
    export_label->show();
    export_progress->show();
    export_cancel_btn->show();
    export_excel_action->setEnabled(false);
    export_job_->start();
}

void MainWindow::cancel_excel_export()
{
    if (!export_running())
        return;
    export_cancel_btn->setEnabled(false);
    export_job_->cancel();
}

bool MainWindow::export_running() const { return export_job_ != nullptr; }

void MainWindow::_finish_export(const QString &path, const QString &error, bool cancelled)
{
    // The worker has sent its last signal; the job waits for its end when deleted.
    export_job_->deleteLater();
    export_job_ = nullptr;
    export_label->hide();
    export_progress->hide();
    export_cancel_btn->hide();
    export_excel_action->setEnabled(true);
    if (cancelled)
        status_bar->showMessage(T[u"excel.cancelled"], 4000);
    else if (!error.isEmpty())
        ui::Prompts::current().critical(this, T[u"title.error"], T.format(u"excel.error", {error}));
    else
        status_bar->showMessage(T.format(u"excel.ok", {QFileInfo(path).fileName()}), 4000);
    Q_EMIT excel_export_finished();
}

} // namespace tarvik

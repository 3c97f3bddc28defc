// Threads: the window's thread owns the store connection and the table's model. The
// export's worker thread touches neither: it gets the headers, the column numbers and
// a copy of the rows taken here, and writes the file from those alone.

#include "ui/export_commands.h"

#include "ui/command_context.h"
#include "ui/excel_export_job.h"
#include "ui/product_table_model.h"
#include "ui/prompts.h"
#include "ui/resource_icon.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace tarvik {

ExportCommands::ExportCommands(CommandContext &context, QObject *parent) : QObject(parent), context_(context)
{
    setObjectName(QStringLiteral("ExportCommands"));
    export_excel_action_ = new QAction(ui::action_icon("excel.png"), context_.texts()[u"action.export_excel"], this);
    export_excel_action_->setObjectName(QStringLiteral("export_excel_action"));
    connect(export_excel_action_, &QAction::triggered, this, &ExportCommands::export_to_excel);
    connect(&context_, &CommandContext::language_changed, this, &ExportCommands::_retranslate);
}

void ExportCommands::attach(const QTableView *table, QStatusBar *status_bar)
{
    table_ = table;
    const TextTable &T = context_.texts();
    label_ = new QLabel(status_bar);
    progress_ = new QProgressBar(status_bar);
    progress_->setObjectName(QStringLiteral("ExportProgress"));
    progress_->setRange(0, 100);
    progress_->setFixedWidth(200);
    cancel_button_ = new QPushButton(T[u"excel.cancel"], status_bar);
    cancel_button_->setObjectName(QStringLiteral("ExportCancelButton"));
    connect(cancel_button_, &QPushButton::clicked, this, &ExportCommands::cancel);
    for (QWidget *w : std::initializer_list<QWidget *>{label_, progress_, cancel_button_}) {
        status_bar->addPermanentWidget(w);
        w->hide();
    }
}

void ExportCommands::_retranslate()
{
    const TextTable &T = context_.texts();
    export_excel_action_->setText(T[u"action.export_excel"]);
    if (cancel_button_)
        cancel_button_->setText(T[u"excel.cancel"]);
}

void ExportCommands::export_to_excel()
{
    if (running())
        return;
    context_.run("export_excel", [this] {
        const TextTable &T = context_.texts();
        const QString path = ui::ask_xlsx_save_path(context_.window(), T, T[u"excel.default_name"]);
        if (!path.isEmpty())
            _start(path);
    });
}

void ExportCommands::_start(const QString &path)
{
    const auto *proxy = table_ ? qobject_cast<const QAbstractProxyModel *>(table_->model()) : nullptr;
    const auto *model = proxy ? qobject_cast<const ProductTableModel *>(proxy->sourceModel()) : nullptr;
    if (!model || !label_)
        throw std::logic_error("the export has no product table to read");

    // Model order, not the order the user dragged the columns into; never the id.
    std::vector<int> columns;
    QStringList headers;
    for (int column = 1; column < model->columnCount(); ++column) {
        if (table_->isColumnHidden(column))
            continue;
        columns.push_back(column);
        headers << model->headerData(column, Qt::Horizontal).toString();
    }
    // The rows that pass the filter, in view order. The proxy keeps the model's column
    // numbers and shows the model's texts, so the copy is taken from the model's rows.
    const int row_count = proxy->rowCount();
    std::vector<int> order(size_t(row_count), 0);
    for (int row = 0; row < row_count; ++row)
        order[size_t(row)] = proxy->mapToSource(proxy->index(row, 0)).row();

    job_ = new ExcelExportJob(path, headers, std::move(columns), model->snapshot(order), this);
    connect(job_, &ExcelExportJob::progress, this, [this, row_count](qsizetype written) {
        progress_->setValue(int(written * 100 / std::max(1, row_count)));
    });
    ExcelExportJob *job = job_;
    connect(job_, &ExcelExportJob::finished, this, [this, job, path](const QString &error, bool cancelled) {
        if (job != job_)
            return;
        _finish(path, error, cancelled);
    });

    const TextTable &T = context_.texts();
    label_->setText(T.format(u"excel.progress", {QFileInfo(path).fileName()}));
    cancel_button_->setText(T[u"excel.cancel"]);
    cancel_button_->setEnabled(true);
    progress_->setValue(0);
    label_->show();
    progress_->show();
    cancel_button_->show();
    export_excel_action_->setEnabled(false);
    job_->start();
}

void ExportCommands::cancel()
{
    if (!running())
        return;
    cancel_button_->setEnabled(false);
    job_->cancel();
}

void ExportCommands::_finish(const QString &path, const QString &error, bool cancelled)
{
    // The worker has sent its last signal; the job waits for its end when deleted.
    job_->deleteLater();
    job_ = nullptr;
    label_->hide();
    progress_->hide();
    cancel_button_->hide();
    export_excel_action_->setEnabled(true);
    const TextTable &T = context_.texts();
    if (cancelled)
        context_.show_status(T[u"excel.cancelled"], 4000);
    else if (!error.isEmpty())
        ui::Prompts::current().critical(context_.window(), T[u"title.error"], T.format(u"excel.error", {error}));
    else
        context_.show_status(T.format(u"excel.ok", {QFileInfo(path).fileName()}), 4000);
    Q_EMIT finished();
}

} // namespace tarvik

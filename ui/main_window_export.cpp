// Excel export: the table as it is shown at this moment (visible columns in model order,
// the rows that pass the filter in view order) to a workbook the user picks.

#include "ui/main_window.h"

#include "ui/excel_writer.h"
#include "ui/product_table_model.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QFileInfo>
#include <QStatusBar>
#include <QTableView>

#include <exception>
#include <vector>

namespace tarvik {

void MainWindow::export_to_excel()
{
    ui::Prompts &prompts = ui::Prompts::current();
    QString path = prompts.get_save_file_name(this, T[u"excel.save_title"], T[u"excel.default_name"],
                                              T[u"excel.file_filter"]);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        path += QLatin1String(".xlsx");
        // The file dialog asked about the name as typed, not about this one.
        if (QFileInfo::exists(path)
            && !prompts.question(this, T[u"title.warning"], T.format(u"excel.overwrite", {QFileInfo(path).fileName()})))
            return;
    }

    // Model order, not the order the user dragged the columns into; never the id.
    std::vector<int> columns;
    QStringList headers;
    for (int column = 1; column < model->columnCount(); ++column) {
        if (product_table->isColumnHidden(column))
            continue;
        columns.push_back(column);
        headers << model->headerData(column, Qt::Horizontal).toString();
    }

    // The proxy keeps the model's column numbers and shows the model's texts, so each
    // row is read straight from the model's storage.
    const auto row_cells = [this, &columns](qsizetype row, QStringView *cells) {
        const int source_row = proxy_model->mapToSource(proxy_model->index(int(row), 0)).row();
        for (std::size_t i = 0; i < columns.size(); ++i)
            cells[i] = model->cell(source_row, columns[i]);
    };

    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        write_excel_workbook(path, headers, proxy_model->rowCount(), row_cells);
    } catch (const std::exception &error) {
        QApplication::restoreOverrideCursor();
        prompts.critical(this, T[u"title.error"], T.format(u"excel.error", {QString::fromUtf8(error.what())}));
        return;
    }
    QApplication::restoreOverrideCursor();
    status_bar->showMessage(T.format(u"excel.ok", {QFileInfo(path).fileName()}), 4000);
}

} // namespace tarvik

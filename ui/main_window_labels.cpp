// Label printing for the selected products: the action, which follows the selection, and
// the command that fills the label dialog from the table.

#include "ui/main_window.h"

#include "ui/command_errors.h"
#include "ui/dialogs/label_dialog.h"
#include "ui/product_table_model.h"
#include "ui/resource_icon.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace tarvik {

namespace {

// The table's columns that a label shows besides name and price.
constexpr int CODE_COLUMN = 3;
constexpr int BARCODE_COLUMN = 4;

const QString LABEL_LAYOUT_SETTING = QStringLiteral("labels/layout");

} // namespace

void MainWindow::_create_label_action()
{
    print_labels_action = new QAction(ui::action_icon("labels.png"), T[u"action.print_labels"], this);
    print_labels_action->setEnabled(false);
    connect(print_labels_action, &QAction::triggered, this, &MainWindow::print_labels);
}

void MainWindow::_follow_selection_for_labels()
{
    // Any role may print labels; there must be something to print.
    connect(product_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        print_labels_action->setEnabled(product_table->selectionModel()->hasSelection());
    });
}

void MainWindow::print_labels()
{
    ui::run_command(*this, "print_labels", [this] {
        // The selected rows in the order the table shows them, as it shows them.
        std::vector<int> rows;
        for (const QModelIndex &index : product_table->selectionModel()->selectedIndexes())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (rows.empty())
            return;

        std::vector<labels::LabelProduct> products;
        for (const int row : rows) {
            const int source = proxy_model->mapToSource(proxy_model->index(row, 0)).row();
            const QString barcode = model->cell(source, BARCODE_COLUMN).toString();
            products.push_back({model->cell(source, ProductTableModel::NAME_COLUMN).toString(),
                                ProductTableModel::shown_price(model->cell(source, ProductTableModel::PRICE_COLUMN),
                                                               T.language()),
                                barcode.isEmpty() ? std::nullopt : std::optional<QString>(barcode),
                                model->cell(source, CODE_COLUMN).toString()});
        }

        LabelDialog dialog(std::move(products), T, this);
        dialog.select_layout(settings.value(LABEL_LAYOUT_SETTING).toString());
        if (dialog.exec() != QDialog::Accepted)
            return;
        settings.setValue(LABEL_LAYOUT_SETTING, dialog.selected_layout().id);
        if (const std::optional<int> printed = dialog.printed_labels())
            status_bar->showMessage(T.format(u"labels.printed", {QString::number(*printed)}), 4000);
    });
}

} // namespace tarvik

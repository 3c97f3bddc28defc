/*
 * Turns the selected table rows into label data and hands them to a modal label dialog.
 * follow_selection() must be given a selection model first: it drives the action's enabled state
 * and is also where print_labels() finds the rows and, through its model, the cells. selection_ is
 * a QPointer, so a table that goes away leaves the command with nothing to do instead of a
 * dangling pointer.
 */
#include "ui/label_commands.h"

#include "ui/command_context.h"
#include "ui/dialogs/label_dialog.h"
#include "ui/product_table_model.h"
#include "ui/resource_icon.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QItemSelectionModel>
#include <QSettings>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvik {

namespace {

// The table's columns that a label shows besides name and price.
constexpr int CODE_COLUMN = 3;
// Both numbers are column indexes counted from 0 in the model behind the selection, so they must
// move along when its columns do.
constexpr int BARCODE_COLUMN = 4;

// Read before the dialog opens and written after it is accepted; under another key the remembered
// layout would be lost.
const QString LABEL_LAYOUT_SETTING = QStringLiteral("labels/layout");

} // namespace

LabelCommands::LabelCommands(CommandContext &context, QObject *parent) : QObject(parent), context_(context)
{
    setObjectName(QStringLiteral("LabelCommands"));
    print_labels_action_ =
        new QAction(ui::action_icon("labels.png"), context_.texts()[u"action.print_labels"], this);
    print_labels_action_->setObjectName(QStringLiteral("print_labels_action"));
    print_labels_action_->setEnabled(false); // nothing selected yet
    connect(print_labels_action_, &QAction::triggered, this, &LabelCommands::print_labels);
    connect(&context_, &CommandContext::language_changed, this, &LabelCommands::_retranslate);
}

void LabelCommands::follow_selection(QItemSelectionModel *selection)
{
    // Without this the old selection would go on switching the action after a new one has been
    // set.
    if (selection_)
        disconnect(selection_, nullptr, this, nullptr);
    selection_ = selection;
    // Sets the state at once, since selectionChanged reports later changes and not what is
    // selected already. A null selection turns the action off.
    print_labels_action_->setEnabled(selection && selection->hasSelection());
    if (!selection)
        return;
    // Any role may print labels; there must be something to print.
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this] { print_labels_action_->setEnabled(selection_ && selection_->hasSelection()); });
}

void LabelCommands::_retranslate()
{
    print_labels_action_->setText(context_.texts()[u"action.print_labels"]);
}

void LabelCommands::print_labels()
{
    context_.run("print_labels", [this] {
        if (!selection_)
            return;
        // The selected rows in the order the table shows them, as it shows them.
        std::vector<int> rows;
        for (const QModelIndex &index : selection_->selectedIndexes())
            rows.push_back(index.row());
        // selectedIndexes() lists cells, not rows, and in no set order. unique() drops neighbours
        // only, hence the sort first: cells in rows 5, 5, 2, 2 become 2, 2, 5, 5 and then 2, 5.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (rows.empty())
            return;

        const TextTable &T = context_.texts();
        // The edit role gives a cell as stored: the price in the table's own form, shown
        // here in the window's language.
        const QAbstractItemModel &table = *selection_->model();
        const auto cell = [&table](int row, int column) {
            return table.index(row, column).data(Qt::EditRole).toString();
        };
        std::vector<labels::LabelProduct> products;
        for (const int row : rows) {
            const QString barcode = cell(row, BARCODE_COLUMN);
            // The values are matched by position: name, price, barcode, code. A product with an
            // empty barcode cell gets no barcode at all instead of an empty one.
            products.push_back({cell(row, ProductTableModel::NAME_COLUMN),
                                ProductTableModel::shown_price(cell(row, ProductTableModel::PRICE_COLUMN),
                                                               T.language()),
                                barcode.isEmpty() ? std::nullopt : std::optional<QString>(barcode),
                                cell(row, CODE_COLUMN)});
        }

        LabelDialog dialog(std::move(products), T, context_.window());
        QSettings settings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik"));
        dialog.select_layout(settings.value(LABEL_LAYOUT_SETTING).toString());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Reached only after the dialog was accepted, so a layout tried out and then dismissed is
        // not remembered.
        settings.setValue(LABEL_LAYOUT_SETTING, dialog.selected_layout().id);
        if (const std::optional<int> printed = dialog.printed_labels())
            context_.show_status(T.format(u"labels.printed", {QString::number(*printed)}), 4000);
    });
}

} // namespace tarvik

/*
 * Shows one product's stock movements with the balance after each. The constructor sums the
 * changes from the oldest row to the newest, fills the table and keeps the stored type and date of
 * each row. retranslate_ui sets the titles and rewrites the type and date cells from those stored
 * values, so it can run any number of times, but only once the table is filled.
 */
#include "ui/dialogs/movement_history_dialog.h"

#include "ui/dialogs/glass.h"
#include "base/number_text.h"
#include "base/texts.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {
namespace {

// The order of the cells array and of the header labels follows this one; NOTES must stay the last
// column, as the widths are set for the columns before it.
enum Column { DATE, TYPE, CHANGE, BALANCE, USER, CUSTOMER, INVOICE, NOTES, COLUMN_COUNT };

} // namespace

MovementHistoryDialog::MovementHistoryDialog(const QString &product_name,
                                             const std::vector<MovementRow> &movements,
                                             QWidget *parent)
    : QDialog(parent), product_name(product_name)
{
    setMinimumSize(820, 520);

    QVBoxLayout *card = setup_glass_dialog(this, QLatin1String(GLASS_CARD_HISTORY), 16);

    // The stock is the sum of its movements: the balance after a movement is the sum of
    // it and every older one. The list is newest first, so the sum runs from the bottom.
    std::vector<std::int64_t> balances(movements.size());
    std::int64_t balance = 0;
    // With changes of -2, +5 and +10 from newest to oldest the balances become 13, 15 and 10. The
    // index is tested before it is lowered, so an empty list never enters the loop.
    for (std::size_t i = movements.size(); i-- > 0;) {
        balance += movements[i].quantity_change;
        balances[i] = balance;
    }

    // The table has no parent until addWidget puts it into the card's layout, which gives it one.
    table = new QTableWidget(int(movements.size()), COLUMN_COUNT);
    table->setObjectName(QStringLiteral("MovementHistoryTable"));
    table->setWordWrap(false);
    table->setAlternatingRowColors(true);
    int row = 0;
    for (const MovementRow &m : movements) {
        const QString change = QString::number(m.quantity_change);
        const QString cells[COLUMN_COUNT] = {m.movement_date,
                                             m.movement_type,
                                             change,
                                             QString::number(balances[std::size_t(row)]),
                                             m.username.value_or(QString()),
                                             m.customer.value_or(QString()),
                                             m.invoice_number.value_or(QString()),
                                             m.notes.value_or(QString())};
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            if (column == CHANGE || column == BALANCE)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, item);
        }
        // Kept as stored, since the cell texts are overwritten with translated ones and could not
        // be translated a second time.
        movement_types_.push_back(m.movement_type);
        movement_dates_.push_back(m.movement_date);
        ++row;
    }
    // Every column as wide as its title and its values, so no title is ever cut; the
    // notes take what is left.
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < NOTES; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(48);
    // Only now that every row has its items: retranslate_ui writes into the type and date cells
    // without checking that they exist.
    retranslate_ui(TR);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    card->addWidget(table);

    finish_glass_dialog(this);
}

void MovementHistoryDialog::retranslate_ui(const TextTable &T)
{
    setWindowTitle(T.format(u"dlg.t.history", {product_name}));
    table->setHorizontalHeaderLabels({T[u"history.h.date"], T[u"history.h.type"], T[u"history.h.change"],
                                      T[u"history.h.balance"], T[u"history.h.user"], T[u"history.h.customer"],
                                      T[u"history.h.invoice"], T[u"history.h.notes"]});
    // A direction the store does not name is shown as stored.
    for (int row = 0; row < int(movement_types_.size()); ++row) {
        const QString &type = movement_types_[std::size_t(row)];
        const QString shown = type == MOVEMENT_IN           ? T[u"history.type.in"]
                              : type == MOVEMENT_OUT        ? T[u"history.type.out"]
                              : type == MOVEMENT_OPENING    ? T[u"history.type.opening"]
                              : type == MOVEMENT_ADJUSTMENT ? T[u"history.type.adjustment"]
                              : type == MOVEMENT_IMPORT     ? T[u"history.type.import"]
                                                            : type;
        table->item(row, TYPE)->setText(shown);
        // Formatted from the stored date and not from the cell, which may already hold the date as
        // another language writes it.
        table->item(row, DATE)->setText(date_time_text(movement_dates_[std::size_t(row)], T.language()));
    }
}

} // namespace tarvik

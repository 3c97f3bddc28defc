#include "ui/dialogs/movement_history_dialog.h"

#include "ui/dialogs/glass.h"
#include "ui/texts.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {

MovementHistoryDialog::MovementHistoryDialog(const QString &product_name,
                                             const std::vector<MovementRow> &movements,
                                             QWidget *parent)
    : QDialog(parent), product_name(product_name)
{
    setMinimumSize(820, 520);

    QVBoxLayout *card = setup_glass_dialog(this, QLatin1String(GLASS_CARD_HISTORY), 16);

    constexpr int columns = 7;
    table = new QTableWidget(int(movements.size()), columns);
    int row = 0;
    for (const MovementRow &m : movements) {
        const QString cells[columns] = {m.movement_date,
                                        m.movement_type,
                                        QString::number(m.quantity_change),
                                        m.username.value_or(QString()),
                                        m.customer.value_or(QString()),
                                        m.invoice_number.value_or(QString()),
                                        m.notes.value_or(QString())};
        for (int column = 0; column < columns; ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        movement_types_.push_back(m.movement_type);
        ++row;
    }
    retranslate_ui(TR);
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    card->addWidget(table);

    finish_glass_dialog(this);
}

void MovementHistoryDialog::retranslate_ui(const TextTable &T)
{
    setWindowTitle(T.format(u"dlg.t.history", {product_name}));
    table->setHorizontalHeaderLabels({T[u"history.h.date"], T[u"history.h.type"], T[u"history.h.change"],
                                      T[u"history.h.user"], T[u"history.h.customer"], T[u"history.h.invoice"],
                                      T[u"history.h.notes"]});
    // A direction the store does not name is shown as stored.
    for (int row = 0; row < int(movement_types_.size()); ++row) {
        const QString &type = movement_types_[std::size_t(row)];
        const QString shown = type == MOVEMENT_IN           ? T[u"history.type.in"]
                              : type == MOVEMENT_OUT        ? T[u"history.type.out"]
                              : type == MOVEMENT_OPENING    ? T[u"history.type.opening"]
                              : type == MOVEMENT_ADJUSTMENT ? T[u"history.type.adjustment"]
                              : type == MOVEMENT_IMPORT     ? T[u"history.type.import"]
                                                            : type;
        table->item(row, 1)->setText(shown);
    }
}

} // namespace tarvik

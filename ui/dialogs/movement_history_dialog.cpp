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
    : QDialog(parent)
{
    setWindowTitle(product_name + QStringLiteral(" - Stok Hareket Geçmişi"));
    setMinimumSize(820, 520);

    QVBoxLayout *card = setup_glass_dialog(this, QLatin1String(GLASS_CARD_HISTORY), 16);

    table = new QTableWidget(int(movements.size()), 6);
    table->setHorizontalHeaderLabels({QStringLiteral("Tarih"), QStringLiteral("İşlem Tipi"),
                                      QStringLiteral("Değişim"), QStringLiteral("Müşteri/Departman"),
                                      QStringLiteral("Fatura No"), QStringLiteral("Notlar")});
    int row = 0;
    for (const MovementRow &m : movements) {
        const QString cells[6] = {m.movement_date,
                                  m.movement_type,
                                  QString::number(m.quantity_change),
                                  m.customer.value_or(QString()),
                                  m.invoice_number.value_or(QString()),
                                  m.notes.value_or(QString())};
        for (int column = 0; column < 6; ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    card->addWidget(table);

    finish_glass_dialog(this);
}

void MovementHistoryDialog::retranslate_ui(const TextTable &T)
{
    setWindowTitle(T.get(u"dlg.t.history", QStringLiteral("Stock Movement History")));
}

} // namespace tarvik

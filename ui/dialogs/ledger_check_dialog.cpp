/*
 * Shows the result of a ledger check and lets stock differences be corrected one product at a
 * time. The constructor copies the differences into rows_ and show_row draws each; row r of the
 * table stands for rows_[r] throughout, since nothing here adds, removes or sorts rows afterwards.
 * A Correct button leads to correct_row, which asks, books through LedgerCheck::correct, reads the
 * product's state again and redraws the row from it. The other problems are shown below as
 * read-only text.
 */
#include "ui/dialogs/ledger_check_dialog.h"

#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/prompts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {
namespace {

// Up to this many rows the table is only as high as they are.
constexpr std::size_t FITTED_ROWS = 12;

// Puts a plus sign before positive numbers only: 3 becomes "+3", while 0 and -2 stay as QString
// writes them.
QString signed_number(std::int64_t n) { return n > 0 ? QStringLiteral("+%1").arg(n) : QString::number(n); }

QTableWidgetItem *number_item(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

LedgerCheckDialog::LedgerCheckDialog(const LedgerReport &report, const TextTable &T, Database *db, QString username,
                                     QWidget *parent)
    : QDialog(parent), T_(T), db_(db), username_(std::move(username)), rows_(report.differences)
{
    setWindowTitle(T[u"ledger.t.dialog"]);
    resize(880, 540);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    summary_label = new QLabel(report.ok() ? T[u"ledger.ok"]
                                           : T.format(u"ledger.summary.problems", {QString::number(report.problem_count())}),
                               this);
    summary_label->setObjectName(QStringLiteral("LedgerSummary"));
    summary_label->setWordWrap(true);
    QFont big = summary_label->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.15);
    summary_label->setFont(big);
    layout->addWidget(summary_label);

    scope_label = new QLabel(T[report.depth == LedgerReport::Depth::Full ? u"ledger.scope.full" : u"ledger.scope.quick"],
                             this);
    scope_label->setEnabled(false); // the muted colour of the theme
    layout->addWidget(scope_label);

    differences_title = new QLabel(T[u"ledger.differences"], this);
    differences_table = new QTableWidget(int(rows_.size()), COLUMN_COUNT, this);
    differences_table->setHorizontalHeaderLabels({T[u"ledger.h.product"], T[u"ledger.h.code"], T[u"ledger.h.stored"],
                                                  T[u"ledger.h.sum"], T[u"ledger.h.difference"],
                                                  T[u"ledger.h.action"]});
    differences_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    differences_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    differences_table->verticalHeader()->setVisible(false);
    for (int row = 0; row < int(rows_.size()); ++row)
        show_row(row, rows_[std::size_t(row)], false);
    QHeaderView *header = differences_table->horizontalHeader();
    differences_table->resizeColumnsToContents();
    // Set after the columns were sized to their contents, so the other columns keep that width and
    // the product name takes the rest.
    header->setSectionResizeMode(PRODUCT, QHeaderView::Stretch);
    // A few rows take only their height, leaving the rest to the other problems.
    if (rows_.size() <= FITTED_ROWS) {
        // Header, frame at top and bottom, and the rows: with a header of 25, a frame of 1 and
        // three rows of 30 the limit is 25 + 2 + 90 = 117 pixels.
        int height = header->sizeHint().height() + 2 * differences_table->frameWidth();
        for (int row = 0; row < int(rows_.size()); ++row)
            height += differences_table->rowHeight(row);
        differences_table->setMaximumHeight(height);
    }
    differences_table->setCurrentIndex(QModelIndex()); // no row looks chosen before one is
    layout->addWidget(differences_title);
    layout->addWidget(differences_table, 3);
    differences_title->setVisible(!rows_.empty());
    differences_table->setVisible(!rows_.empty());

    // Everything but the differences, as the report words it.
    LedgerReport others = report;
    // With its differences gone, ok() of the copy answers for the other problems alone, which
    // decides below whether their title and list are shown.
    others.differences.clear();
    other_title = new QLabel(T[u"ledger.other_problems"], this);
    other_list = new QPlainTextEdit(this);
    other_list->setReadOnly(true);
    other_list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    if (!others.ok())
        other_list->setPlainText(others.lines(T).join(u'\n'));
    layout->addWidget(other_title);
    layout->addWidget(other_list, 1);
    other_title->setVisible(!others.ok());
    other_list->setVisible(!others.ok());
    // With the text list hidden and the table perhaps limited in height, the stretch takes the
    // spare room and keeps the labels at the top.
    if (others.ok())
        layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Return closes the dialog at first, rather than pressing one of the Correct buttons in the
    // table.
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    buttons->button(QDialogButtonBox::Close)->setFocus();
    if (report.ok())
        resize(520, 180);
}

void LedgerCheckDialog::show_row(int row, const LedgerDifference &d, bool corrected)
{
    differences_table->setItem(row, PRODUCT, new QTableWidgetItem(d.product_name));
    differences_table->setItem(row, CODE, new QTableWidgetItem(d.product_code));
    differences_table->setItem(row, STORED, number_item(QString::number(d.stored_quantity)));
    differences_table->setItem(row, SUM, number_item(QString::number(d.movement_sum)));
    differences_table->setItem(row, DIFFERENCE, number_item(signed_number(d.difference())));
    // A cell widget covers the item of its cell, so the old button would hide the corrected note.
    differences_table->removeCellWidget(row, ACTION);
    if (corrected) {
        differences_table->setItem(row, ACTION, new QTableWidgetItem(T_[u"ledger.corrected"]));
    } else if (db_) {
        differences_table->setItem(row, ACTION, new QTableWidgetItem());
        auto *button = new QPushButton(T_[u"ledger.btn.correct"]);
        // Copied, because `d` is only a reference and need not exist any more when the button is
        // clicked.
        const std::int64_t id = d.product_id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            // Found by product, since rows never move but a row number is only a position.
            for (int r = 0; r < int(rows_.size()); ++r) {
                if (rows_[std::size_t(r)].product_id == id)
                    correct_row(r);
            }
        });
        differences_table->setCellWidget(row, ACTION, button);
    }
}

QPushButton *LedgerCheckDialog::correct_button(int row) const
{
    return qobject_cast<QPushButton *>(differences_table->cellWidget(row, ACTION));
}

void LedgerCheckDialog::correct_row(int row)
{
    if (!db_ || row < 0 || row >= int(rows_.size()))
        return;
    const LedgerDifference seen = rows_[std::size_t(row)];
    ui::Prompts &prompts = ui::Prompts::current();
    if (!prompts.question(this, T_[u"ledger.t.correct"],
                          T_.format(u"ledger.correct_confirm",
                                    {seen.product_name, seen.product_code, signed_number(seen.difference()),
                                     QString::number(seen.stored_quantity)})))
        return;

    LedgerCorrection result;
    std::optional<LedgerDifference> now;
    // The state is read after the booking, so the row shows what the store holds now rather than
    // what this dialog expects.
    const bool done = ui::run_guarded(this, T_, "ledger_correct", [&] {
        result = LedgerCheck::correct(*db_, seen.product_id, username_);
        now = LedgerCheck(*db_).product_state(seen.product_id);
    });
    // After a failure the row keeps its old figures and its button, so the correction can be tried
    // again.
    if (!done)
        return;
    if (result.outcome == LedgerCorrection::Outcome::ProductGone || !now) {
        prompts.information(this, T_[u"ledger.t.correct"], T_[u"ledger.correct_gone"]);
        // There is nothing left to correct: a dash replaces the button, while rows_ and the other
        // cells keep the last known figures.
        differences_table->removeCellWidget(row, ACTION);
        differences_table->setItem(row, ACTION, new QTableWidgetItem(QStringLiteral("—")));
        return;
    }
    if (result.outcome == LedgerCorrection::Outcome::AlreadyBalanced)
        prompts.information(this, T_[u"ledger.t.correct"], T_[u"ledger.correct_balanced"]);
    rows_[std::size_t(row)] = *now;
    // The row counts as corrected only if the state just read balances; should stock and movements
    // have come apart again meanwhile, it gets the new figures and a new button.
    show_row(row, *now, now->difference() == 0);
    // An already balanced product had nothing booked, so listeners are not told of a change.
    if (result.outcome == LedgerCorrection::Outcome::Booked)
        Q_EMIT product_corrected(seen.product_id);
}

} // namespace tarvik

/*
 * Asks for the details of one stock movement, in or out, and returns them as a signed quantity
 * with its texts. The movement type given at construction decides whether the form has a customer
 * row, which title it shows and which sign the quantity gets. validate_and_accept() closes the
 * form only when the quantity and the texts pass, so get_data() is meant to be called after
 * acceptance. retranslate_ui() sets both the texts and the language in which the quantity is read.
 */
#include "ui/dialogs/stock_movement_dialog.h"

#include "store/records.h"
#include "store/text_rules.h"
#include "ui/dialogs/glass.h"
#include "base/number_text.h"
#include "ui/prompts.h"
#include "base/texts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tarvik {

StockMovementDialog::StockMovementDialog(const QString &product_name, const QString &movement_type,
                                         QWidget *parent)
    : QDialog(parent), product_name(product_name), movement_type(movement_type)
{
    setModal(true);
    setFixedSize(420, 320);

    QVBoxLayout *card = setup_glass_dialog(this, QLatin1String(GLASS_CARD_STOCK), 16);

    form_layout = new QFormLayout;
    quantity_input = new QLineEdit(QStringLiteral("1"));
    customer_input = new QLineEdit;
    invoice_input = new QLineEdit;
    notes_input = new QLineEdit;
    quantity_label = new QLabel;
    customer_label = new QLabel;
    invoice_label = new QLabel;
    notes_label = new QLabel;
    quantity_label->setBuddy(quantity_input);
    customer_label->setBuddy(customer_input);
    invoice_label->setBuddy(invoice_input);
    notes_label->setBuddy(notes_input);

    form_layout->addRow(quantity_label, quantity_input);
    if (is_stock_out()) {
        form_layout->addRow(customer_label, customer_input);
    } else {
        // Kept so that the members are always valid, but never part of a stock-in form.
        for (QWidget *w : {static_cast<QWidget *>(customer_label), static_cast<QWidget *>(customer_input)}) {
            // Outside the layout these two would have no owner; the dialog as parent deletes them
            // with itself. The explicit hide() keeps them from appearing when the dialog is shown.
            w->setParent(this);
            w->hide();
        }
    }
    form_layout->addRow(invoice_label, invoice_input);
    form_layout->addRow(notes_label, notes_input);
    card->addLayout(form_layout);
    // The sheet's padding makes each field taller than a line of text; a label as tall as
    // its field stands level with the field's text instead of above it.
    for (int row = 0; row < form_layout->rowCount(); ++row) {
        // Each row was added as a label and field pair, so both items exist: four rows for stock
        // out, three for stock in.
        QWidget *label = form_layout->itemAt(row, QFormLayout::LabelRole)->widget();
        QWidget *field = form_layout->itemAt(row, QFormLayout::FieldRole)->widget();
        // Qt normally applies the style sheet only when a widget is first shown; without this the
        // size hint could be taken before the padding counts.
        field->ensurePolished();
        label->setMinimumHeight(field->sizeHint().height());
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_button = new QPushButton;
    cancel_button->setObjectName(QLatin1String(GLASS_SECONDARY_BUTTON));
    ok_button = new QPushButton;
    // Return in a field confirms; left to Qt, the first button (cancel) would take it.
    ok_button->setDefault(true);
    buttons->addWidget(cancel_button);
    buttons->addWidget(ok_button);
    card->addLayout(buttons);

    connect(ok_button, &QPushButton::clicked, this, &StockMovementDialog::validate_and_accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    // Must follow the creation of the widgets, since it writes to the labels and buttons, which
    // have no text until now. It also gives language its first value from a table.
    retranslate_ui(TR);
    finish_glass_dialog(this);
}

// Any type other than MOVEMENT_OUT is treated as stock in.
bool StockMovementDialog::is_stock_out() const { return movement_type == MOVEMENT_OUT; }

std::optional<std::int64_t> StockMovementDialog::quantity() const
{
    return read_count(quantity_input->text(), language, STOCK_MOVE_MIN, STOCK_MOVE_MAX);
}

void StockMovementDialog::validate_and_accept()
{
    const TextTable T(language);
    if (!quantity()) {
        mark_invalid_field(quantity_input);
        ui::Prompts::current().critical(this, T[u"form.invalid_title"], T[u"form.invalid_stock_quantity"]);
        return;
    }
    // Told here, by field: the store would only refuse the booking.
    const std::pair<QLineEdit *, QLabel *> texts[] = {
        {customer_input, customer_label}, {invoice_input, invoice_label}, {notes_input, notes_label}};
    for (const auto &[field, label] : texts) {
        // Clears the mark of an earlier try first, so a corrected field does not stay marked. The
        // loop stops at the first fault, so one message is shown at a time.
        mark_invalid_field(field, false);
        if (const TextFault fault = text_fault(field->text(), TextKind::Free); fault != TextFault::None) {
            mark_invalid_field(field);
            ui::Prompts::current().critical(this, T[u"form.invalid_title"],
                                            text_fault_message(T, fault, TextKind::Free, label->text()));
            return;
        }
    }
    accept();
}

StockMovementDialog::Data StockMovementDialog::get_data() const
{
    // Stock out turns a typed 5 into -5, stock in leaves it 5. A quantity that cannot be read
    // becomes 0, which cannot happen straight after validate_and_accept() has accepted the form.
    // For stock in the customer is returned empty, as its field is not on the form.
    const std::int64_t pieces = quantity().value_or(0);
    return {is_stock_out() ? -pieces : pieces, is_stock_out() ? customer_input->text() : QString(),
            invoice_input->text(), notes_input->text()};
}

void StockMovementDialog::retranslate_ui(const TextTable &T)
{
    // quantity() reads the field in this language from now on; text already typed there is left as
    // it is.
    language = T.language();
    // The product name is the user's text: filled in whole, never read as a pattern.
    setWindowTitle(T.format(is_stock_out() ? u"dlg.t.stock_out" : u"dlg.t.stock_in", {product_name}));
    quantity_label->setText(T[u"stock.l.quantity"]);
    customer_label->setText(T[u"stock.l.customer"]);
    invoice_label->setText(T[u"stock.l.invoice"]);
    notes_label->setText(T[u"stock.l.notes"]);
    notes_input->setPlaceholderText(T[u"stock.ph.notes"]);
    cancel_button->setText(T[u"dlg.btn.cancel"]);
    ok_button->setText(T[u"stock.btn.ok"]);
}

} // namespace tarvik

/*
 * Builds the counter's widgets and passes the user's clicks on as signals. The constructor makes
 * the widgets without texts, wires them and ends in retranslate_ui, which fills the texts in. From
 * then on state comes in through the show_ methods, and clicks go out as mode_changed,
 * undo_requested and add_product_requested. The panel keeps the mode, the last totals and the last
 * unknown code, so that it can redraw or answer a click without asking the session again.
 */
#include "ui/counter/counter_panel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvik::ui {
namespace {

// 999 pieces a scan: a longer number is far more likely a scan's digits gone astray
// than a count anyone means.
constexpr int MAX_MULTIPLIER_DIGITS = 3;

// Takes no keyboard focus, so a click on a mode leaves the focus where it was and a following
// Enter cannot press the button.
QToolButton *mode_button(QWidget *parent, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Enabled but neither selectable nor editable. The table owns the item once setItem has placed it.
QTableWidgetItem *item(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *i = new QTableWidgetItem(text);
    i->setTextAlignment(alignment);
    i->setFlags(Qt::ItemIsEnabled);
    return i;
}

} // namespace

CounterPanel::CounterPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CounterPanel"));
    // Its own background from the theme, not the dock's default.
    setAttribute(Qt::WA_StyledBackground, true);

    // A child of the panel only until it is placed elsewhere; it is never added to the panel's own
    // layout.
    mode_switch = new QWidget(this);
    mode_switch->setObjectName(QStringLiteral("CounterModeSwitch"));
    auto *switch_layout = new QHBoxLayout(mode_switch);
    switch_layout->setContentsMargins(6, 0, 6, 0);
    switch_layout->setSpacing(2);
    off_btn = mode_button(mode_switch, "CounterOffButton");
    sale_btn = mode_button(mode_switch, "CounterSaleButton");
    receiving_btn = mode_button(mode_switch, "CounterReceivingButton");
    mode_group_ = new QButtonGroup(this);
    mode_group_->setExclusive(true);
    // The button ids are the enum values: idClicked casts them back to a mode, and show_mode finds
    // its button by them.
    mode_group_->addButton(off_btn, int(CounterMode::Off));
    mode_group_->addButton(sale_btn, int(CounterMode::Sale));
    mode_group_->addButton(receiving_btn, int(CounterMode::Receiving));
    off_btn->setChecked(true);
    switch_layout->addWidget(off_btn);
    switch_layout->addWidget(sale_btn);
    switch_layout->addWidget(receiving_btn);
    switch_layout->addSpacing(8);
    auto *multiplier_label = new QLabel(mode_switch);
    multiplier_label->setObjectName(QStringLiteral("CounterMultiplierLabel"));
    switch_layout->addWidget(multiplier_label);
    multiplier_input = new QLineEdit(mode_switch);
    multiplier_input->setObjectName(QStringLiteral("CounterMultiplierInput"));
    // Lets through up to three digits and one star: "12*" can be typed, "1234" cannot. An empty
    // field and a lone "*" pass too, and multiplier() reads both as 1.
    multiplier_input->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}\\*?").arg(MAX_MULTIPLIER_DIGITS)), multiplier_input));
    multiplier_input->setAlignment(Qt::AlignCenter);
    multiplier_input->setFixedWidth(multiplier_input->fontMetrics().horizontalAdvance(QStringLiteral("0000*")) + 16);
    multiplier_input->setText(QStringLiteral("1"));
    // Connected after the first setText: "1" is the plain state, so there is nothing to restyle
    // yet.
    connect(multiplier_input, &QLineEdit::textChanged, this, &CounterPanel::show_multiplier_state);
    switch_layout->addWidget(multiplier_input);
    multiplier_label->setBuddy(multiplier_input);

    // Below the table: the list takes the width, what was said and the totals stand beside it.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(12);

    bookings_table = new QTableWidget(0, 4, this);
    bookings_table->setObjectName(QStringLiteral("CounterBookings"));
    bookings_table->verticalHeader()->hide();
    bookings_table->verticalHeader()->setDefaultSectionSize(bookings_table->fontMetrics().height() + 8);
    bookings_table->setSelectionMode(QAbstractItemView::NoSelection);
    bookings_table->setFocusPolicy(Qt::NoFocus);
    bookings_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Time, change and stock are as wide as their contents; the product name gets the rest and is
    // elided when it does not fit.
    for (int c : {0, 2, 3})
        bookings_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    bookings_table->setTextElideMode(Qt::ElideRight);
    bookings_table->setAlternatingRowColors(true);
    bookings_table->setWordWrap(false);
    bookings_table->setMinimumHeight(120);
    layout->addWidget(bookings_table, 3);

    auto *side = new QVBoxLayout();
    message_label = new QLabel(this);
    message_label->setObjectName(QStringLiteral("CounterMessage"));
    message_label->setTextFormat(Qt::PlainText);
    message_label->setWordWrap(true);
    message_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    side->addWidget(message_label, 1);
    add_product_btn = new QPushButton(this);
    add_product_btn->setObjectName(QStringLiteral("CounterAddProductButton"));
    add_product_btn->setFocusPolicy(Qt::NoFocus); // never takes a scan's Enter
    add_product_btn->hide();
    side->addWidget(add_product_btn, 0, Qt::AlignLeft);
    totals_label = new QLabel(this);
    totals_label->setObjectName(QStringLiteral("CounterTotals"));
    side->addWidget(totals_label);
    undo_btn = new QPushButton(this);
    undo_btn->setObjectName(QStringLiteral("CounterUndoButton"));
    undo_btn->setFocusPolicy(Qt::NoFocus);
    undo_btn->setEnabled(false);
    side->addWidget(undo_btn, 0, Qt::AlignLeft);
    layout->addLayout(side, 2);
    setMaximumHeight(220);

    // A click on the button already checked reports its id as well; the comparison drops it. The
    // mode is stored before the signal goes out, so a slot that reads mode() sees the new one, and
    // one that calls show_mode() has the last word.
    connect(mode_group_, &QButtonGroup::idClicked, this, [this](int id) {
        const auto mode = CounterMode(id);
        if (mode == mode_)
            return;
        mode_ = mode;
        Q_EMIT mode_changed(mode);
    });
    connect(undo_btn, &QPushButton::clicked, this, &CounterPanel::undo_requested);
    // Works on a copy: a slot that shows a new message clears unknown_code_ while the signal is
    // still being delivered, and a reference to the member would turn empty under it.
    connect(add_product_btn, &QPushButton::clicked, this, [this] {
        const QString code = unknown_code_;
        if (!code.isEmpty())
            Q_EMIT add_product_requested(code);
    });
    retranslate_ui(T);
}

// The totals are rebuilt from the numbers show_bookings kept, as no session is at hand here.
void CounterPanel::retranslate_ui(const TextTable &table)
{
    T = table;
    off_btn->setText(T[u"counter.mode.off"]);
    sale_btn->setText(T[u"counter.mode.sale"]);
    receiving_btn->setText(T[u"counter.mode.receiving"]);
    // Searched from mode_switch, not from the panel, so the label is found wherever the switch was
    // placed. The name must match the one set in the constructor, as the result is used unchecked.
    mode_switch->findChild<QLabel *>(QStringLiteral("CounterMultiplierLabel"))->setText(T[u"counter.multiplier"]);
    multiplier_input->setToolTip(T[u"counter.multiplier_tip"]);
    bookings_table->setHorizontalHeaderLabels({T[u"counter.col.time"], T[u"counter.col.product"],
                                               T[u"counter.col.change"], T[u"counter.col.stock"]});
    undo_btn->setText(T[u"counter.undo"]);
    add_product_btn->setText(T[u"counter.add_product"]);
    totals_label->setText(T.format(u"counter.totals", {QString::number(pieces_in_), QString::number(pieces_out_)}));
}

// setChecked does not raise idClicked, which only a click does, so no signal results. Each mode
// passed in needs a button in the group.
void CounterPanel::show_mode(CounterMode mode)
{
    mode_ = mode;
    mode_group_->button(int(mode))->setChecked(true);
}

// "5*" loses its star and gives 5; "*" becomes empty and gives 1; "0" gives 0, just like text that
// is no number.
std::int64_t CounterPanel::multiplier() const
{
    QString text = multiplier_input->text().trimmed();
    if (text.endsWith(QLatin1Char('*')))
        text.chop(1);
    if (text.isEmpty())
        return 1;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    return ok && n > 0 ? n : 0;
}

void CounterPanel::reset_multiplier()
{
    // When this changes the text, textChanged runs show_multiplier_state, which takes the
    // highlight off again.
    multiplier_input->setText(QStringLiteral("1"));
    // Selected, so that the next number typed replaces it.
    multiplier_input->selectAll();
}

void CounterPanel::show_multiplier_state()
{
    // Anything but one piece stands out, so that nobody scans on without seeing it.
    const bool set = multiplier() != 1;
    // The property remembers the style in force; unset, it reads as false. Going from "5" to "50"
    // stops here, so the style sheet is not set anew on every keystroke.
    if (multiplier_input->property("set").toBool() == set)
        return;
    multiplier_input->setProperty("set", set);
    multiplier_input->setStyleSheet(set ? QStringLiteral("QLineEdit { background: #f5a623; color: #1a1a1a; "
                                                         "font-weight: bold; border: 2px solid #d0021b; }")
                                        : QString());
}

// Rebuilds the whole list each time: setRowCount drops surplus rows, and setItem replaces and
// deletes the old items.
void CounterPanel::show_bookings(const CounterSession &session)
{
    const std::vector<CounterBooking> &bookings = session.bookings();
    bookings_table->setRowCount(int(bookings.size()));
    // Newest on top, where the eye is after a scan.
    for (std::size_t i = 0; i < bookings.size(); ++i) {
        // With three bookings, row 0 takes index 2 and row 2 takes index 0.
        const CounterBooking &b = bookings[bookings.size() - 1 - i];
        const int row = int(i);
        bookings_table->setItem(row, 0, item(b.time.toString(QStringLiteral("HH:mm:ss"))));
        QTableWidgetItem *name = item(b.product_name);
        name->setToolTip(b.product_name);
        bookings_table->setItem(row, 1, name);
        // A negative number brings its own sign, so only a gain needs one added: 5 becomes "+5",
        // -2 stays "-2".
        const QString change = (b.change > 0 ? QStringLiteral("+") : QString()) + QString::number(b.change);
        QTableWidgetItem *change_item = item(change, Qt::AlignRight | Qt::AlignVCenter);
        if (b.is_undo) {
            QFont f = change_item->font();
            f.setItalic(true);
            change_item->setFont(f);
            name->setFont(f);
        }
        bookings_table->setItem(row, 2, change_item);
        bookings_table->setItem(row, 3, item(QString::number(b.stock_after), Qt::AlignRight | Qt::AlignVCenter));
    }
    pieces_in_ = session.pieces_in();
    pieces_out_ = session.pieces_out();
    totals_label->setText(T.format(u"counter.totals", {QString::number(pieces_in_), QString::number(pieces_out_)}));
    undo_btn->setEnabled(session.last_undoable().has_value());
}

void CounterPanel::show_unknown_code(const QString &text, const QString &code)
{
    // Must come first: show_message clears the code and hides the button, which the next lines set
    // again. With an empty code the button stays hidden.
    show_message(text, true);
    unknown_code_ = code;
    add_product_btn->setVisible(!code.isEmpty());
}

// Each new message drops the previous unknown code, so the add button never stands beside a
// message it does not belong to.
void CounterPanel::show_message(const QString &text, bool refusal)
{
    unknown_code_.clear();
    add_product_btn->hide();
    message_label->setText(text);
    message_label->setProperty("refusal", refusal);
    message_label->setStyleSheet(refusal ? QStringLiteral("color: #d64541; font-weight: bold;") : QString());
}

} // namespace tarvik::ui

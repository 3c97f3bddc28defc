#pragma once

#include "store/counter_session.h"
#include "base/texts.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace tarvik::ui {

// The counter's controls: the mode switch and multiplier that sit in the toolbar, and the
// panel with this session's bookings, their totals and the undo button. It shows what it
// is told and says what the user asked for; CounterController does the booking.
class CounterPanel : public QWidget {
    Q_OBJECT
public:
    explicit CounterPanel(QWidget *parent = nullptr);

    // For the toolbar: three exclusive buttons and the multiplier field.
    QWidget *mode_switch = nullptr;
    QToolButton *off_btn = nullptr;
    QToolButton *sale_btn = nullptr;
    QToolButton *receiving_btn = nullptr;
    QLineEdit *multiplier_input = nullptr;

    QLabel *message_label = nullptr;
    // Beside a message about a code the catalogue does not have: adds it when clicked.
    QPushButton *add_product_btn = nullptr;
    QTableWidget *bookings_table = nullptr;
    QLabel *totals_label = nullptr;
    QPushButton *undo_btn = nullptr;

    void retranslate_ui(const TextTable &T);

    CounterMode mode() const { return mode_; }
    // Sets the buttons without emitting mode_changed.
    void show_mode(CounterMode mode);
    // The pieces the next scan books: the number typed into the multiplier ("5" or "5*"),
    // 1 when it is empty; 0 when it is no number.
    std::int64_t multiplier() const;
    void reset_multiplier();

    // Shows the session's list and totals.
    void show_bookings(const CounterSession &session);
    // A line above the list: refusals in the warning colour, everything else plainly.
    void show_message(const QString &text, bool refusal);
    // A refusal for a code the catalogue does not have, with the button that adds it.
    // No box: the next scan books as usual while this stays in sight.
    void show_unknown_code(const QString &text, const QString &code);
    QString unknown_code() const { return unknown_code_; }

Q_SIGNALS:
    void mode_changed(CounterMode mode);
    void undo_requested();
    void add_product_requested(const QString &code);

private:
    CounterMode mode_ = CounterMode::Off;
    std::int64_t pieces_in_ = 0;
    std::int64_t pieces_out_ = 0;
    TextTable T{TextTable::Language::Turkish};
    QButtonGroup *mode_group_ = nullptr;
    QString unknown_code_;
    void show_multiplier_state();
};

} // namespace tarvik::ui

#pragma once

// The stock commands: booking stock into and out of the table's selected product, and a
// product's movement history. The window keeps the table and says which product is
// selected; a booking is announced as the context's product_changed(id).

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;

namespace tarvik {

class CommandContext;

// A product as the table shows it. The booking form names it as the user sees it, and
// opens without asking the store, which is asked only for the booking.
struct SelectedProduct {
    qint64 id = 0;
    QString name;
};

class StockCommands : public QObject {
    Q_OBJECT
public:
    // `selected` gives the table's first selected product, or nothing.
    using Selection = std::function<std::optional<SelectedProduct>()>;

    StockCommands(CommandContext &context, Selection selected, QObject *parent);

    // "Stock In" and "Stock Out" of the selected product, for roles that may book stock.
    QAction *stock_in_action() const { return stock_in_action_; }
    QAction *stock_out_action() const { return stock_out_action_; }

public Q_SLOTS:
    // The booking form for the selected product; `movement_type` is MOVEMENT_IN or
    // MOVEMENT_OUT, stored as such whatever the window's language.
    void open_stock_movement_dialog(const QString &movement_type);
    void show_movement_history(qint64 id);

private:
    void _retranslate();
    void _apply_role();

    CommandContext &context_;
    Selection selected_;
    QAction *stock_in_action_ = nullptr;
    QAction *stock_out_action_ = nullptr;
};

} // namespace tarvik

#pragma once

// The product commands: the New Product action, and changing, duplicating, deleting and
// looking at one product, named by its id. The window keeps the table and hands the ids
// over; every write is announced as the context's product_changed(id).

#include <QObject>
#include <QString>
#include <QStringView>

#include <optional>

class QAction;

namespace tarvik {

class AddProductDialog;
class CommandContext;

class ProductCommands : public QObject {
    Q_OBJECT
public:
    ProductCommands(CommandContext &context, QObject *parent);

    // "New Product": the add form. Enabled for roles that may edit products.
    QAction *new_product_action() const { return new_product_action_; }

    // The add form with `code` as its barcode, for a scanned code no product has. Not
    // bound to the action's role: the counter asks its own right first. Returns the new
    // product's id, or nothing when the form was cancelled. A store failure outside the
    // form reaches the caller, whose command reports it.
    std::optional<qint64> add_product_with_code(const QString &code);

public Q_SLOTS:
    void open_add_product_dialog();
    void modify_product(qint64 id);
    // The edit form, or the form to look at for a role that may not edit.
    void open_product(qint64 id);
    // The add form filled in from the product, its code, barcode and stock left empty.
    void duplicate_product(qint64 id);
    // Asks first, naming the product.
    void delete_product(qint64 id);
    void show_product_image(qint64 id);

private:
    void _retranslate();
    void _apply_role();
    // Runs an add or duplicate form and stores what it gives; `error_key` names the
    // warning shown when the store refused it. The stored product's id, if any.
    std::optional<qint64> _store_new_product(AddProductDialog &dialog, QStringView error_key);

    CommandContext &context_;
    QAction *new_product_action_ = nullptr;
};

} // namespace tarvik

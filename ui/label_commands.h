#pragma once

// Barcode labels for the selected products: the File menu's action, which follows the
// product table's selection, and the command that fills the label dialog from the
// table as it shows the rows. Every role may print labels: they change nothing.

#include <QObject>
#include <QPointer>

class QAction;
class QItemSelectionModel;

namespace tarvik {

class CommandContext;

class LabelCommands : public QObject {
    Q_OBJECT
public:
    LabelCommands(CommandContext &context, QObject *parent);

    // Enabled while products are selected.
    QAction *print_labels_action() const { return print_labels_action_; }

    // The product table's selection: labels are printed for its rows, and the action
    // follows it. The window hands it over once its table exists.
    void follow_selection(QItemSelectionModel *selection);

public Q_SLOTS:
    // The label dialog for the selected rows, in the order and form the table shows them.
    void print_labels();

private:
    void _retranslate();

    CommandContext &context_;
    QAction *print_labels_action_ = nullptr;
    QPointer<QItemSelectionModel> selection_;
};

} // namespace tarvik

#pragma once

// The category commands of the File menu: add, rename, delete an empty one, move all
// products of one into another. They are reached only through their actions, which the
// role decides, so they do not check the role themselves.
//
// A change shows in the table's affected rows only (category_renamed, products_moved);
// the category lists follow the context's categories_changed().

#include <QObject>
#include <QString>

class QAction;

namespace tarvik {

class CommandContext;

class CategoryCommands : public QObject {
    Q_OBJECT
public:
    // Past this many products the table is read again on a worker (the context's
    // products_changed()) instead of being changed row by row on the window's thread.
    // A changed row costs a few microseconds and a pass through the filter: five thousand
    // of a hundred thousand rows take some 25 ms, under what a user notices, and the
    // cost grows with the count. Past that the reload's reading is better left to a
    // worker, and it frees the old texts that rewritten rows leave behind until then.
    static constexpr qint64 MAX_ROW_UPDATES = 5000;

    CategoryCommands(CommandContext &context, QObject *parent);

    QAction *add_action() const { return add_action_; }
    QAction *rename_action() const { return rename_action_; }
    QAction *delete_action() const { return delete_action_; }
    QAction *reassign_action() const { return reassign_action_; }

public Q_SLOTS:
    void add_new_category();
    void rename_category();
    void delete_category();
    void reassign_products_between_categories();

Q_SIGNALS:
    // The category's products are shown under its new name.
    void category_renamed(qint64 id, const QString &name);
    // Every product of `from` is shown in `to`, named `to_name`.
    void products_moved(qint64 from, qint64 to, const QString &to_name);

private:
    void _retranslate();
    void _apply_role();

    CommandContext &context_;
    QAction *add_action_ = nullptr;
    QAction *rename_action_ = nullptr;
    QAction *delete_action_ = nullptr;
    QAction *reassign_action_ = nullptr;
};

} // namespace tarvik

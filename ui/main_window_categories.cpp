// Category commands: add, rename, delete an empty one, move all products of one into
// another. They are reached only through their actions, which the role rules disable,
// so they do not check the role themselves.

#include "ui/main_window.h"

#include "store/database.h"
#include "ui/command_errors.h"
#include "ui/prompts.h"

#include <QStatusBar>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvik {
namespace {

QStringList names_of(const std::vector<CategoryRow> &categories)
{
    QStringList names;
    names.reserve(qsizetype(categories.size()));
    for (const CategoryRow &c : categories)
        names << c.category_name;
    return names;
}

// Names are unique, so the first equal one is the one.
std::optional<std::int64_t> id_of(const std::vector<CategoryRow> &categories, const QString &name)
{
    for (const CategoryRow &c : categories) {
        if (c.category_name == name)
            return c.id;
    }
    return std::nullopt;
}

struct PickedCategory {
    std::int64_t id;
    QString name;
};

// Lists the categories and lets the user choose one; no value when there is none, the
// choice was cancelled or the name is gone.
std::optional<PickedCategory> pick_category(MainWindow &w, QStringView title_key, QStringView label_key)
{
    ui::Prompts &prompts = ui::Prompts::current();
    const std::vector<CategoryRow> categories = w.db.get_all_categories();
    if (categories.empty()) {
        prompts.information(&w, w.T[u"title.info"], w.T[u"msg.no_categories"]);
        return std::nullopt;
    }
    const std::optional<QString> picked = prompts.get_item(&w, w.T[title_key], w.T[label_key], names_of(categories));
    if (!picked)
        return std::nullopt;
    const std::optional<std::int64_t> id = id_of(categories, *picked);
    if (!id)
        return std::nullopt;
    return PickedCategory{*id, *picked};
}

} // namespace

void MainWindow::add_new_category()
{
    ui::run_command(*this, "add_new_category", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        // Taken as typed, not trimmed. A refused name (taken, or only spaces) is offered
        // again for mending until the store takes one or the user cancels.
        const std::optional<QString> name = prompts.get_text_until(
            this, T[u"dlg.t.new_category"], T[u"dlg.t.new_category_label"],
            [this](const QString &typed) { return db.add_category(typed); }, T[u"title.error"],
            T[u"msg.cat_add_fail"]);
        if (!name)
            return;
        // No product is in the new category yet: the filter is all that changes.
        populate_category_filter();
        // A line, not a box: the next name is often typed straight away, and a box
        // would take its keys.
        status_bar->showMessage(T.format(u"msg.cat_added_ok", {*name}), 5000);
    });
}

void MainWindow::rename_category()
{
    ui::run_command(*this, "rename_category", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        const std::optional<PickedCategory> picked = pick_category(*this, u"dlg.t.rename_category", u"dlg.t.select_category");
        if (!picked)
            return;
        const std::optional<QString> new_name = prompts.get_text_until(
            this, T[u"dlg.t.new_name"], T.format(u"dlg.t.new_name_label", {picked->name}),
            [this, id = picked->id](const QString &typed) { return db.update_category(id, typed); },
            T[u"title.error"], T[u"msg.cat_rename_fail"]);
        if (!new_name)
            return;
        load_products();
        prompts.information(this, T[u"title.success"], T[u"msg.cat_rename_ok"]);
    });
}

void MainWindow::delete_category()
{
    ui::run_command(*this, "delete_category", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        const std::optional<PickedCategory> picked = pick_category(*this, u"dlg.t.delete_category", u"dlg.t.delete_select");
        if (!picked)
            return;
        // The store would delete a used category and leave its products without one;
        // the user is sent to the move command instead.
        if (const std::int64_t in_use = db.get_category_usage_count(picked->id); in_use > 0) {
            prompts.warning(this, T[u"title.blocked"], T.format(u"msg.cat_delete_block", {QString::number(in_use)}));
            return;
        }
        if (!prompts.question(this, T[u"dlg.t.are_you_sure"], picked->name))
            return;
        if (!db.delete_category(picked->id)) {
            prompts.warning(this, T[u"title.error"], T[u"msg.cat_delete_fail"]);
            return;
        }
        load_products();
        prompts.information(this, T[u"title.success"], T[u"msg.cat_deleted_ok"]);
    });
}

void MainWindow::reassign_products_between_categories()
{
    ui::run_command(*this, "reassign_products_between_categories", [this] {
        ui::Prompts &prompts = ui::Prompts::current();
        const std::vector<CategoryRow> categories = db.get_all_categories();
        if (categories.size() < 2) {
            prompts.information(this, T[u"title.info"], T[u"msg.no_two_categories"]);
            return;
        }
        const QStringList names = names_of(categories);
        const std::optional<QString> source = prompts.get_item(this, T[u"dlg.t.source_category"],
                                                               T[u"dlg.t.source_category_label"], names);
        if (!source)
            return;
        QStringList targets = names;
        targets.removeOne(*source);
        const std::optional<QString> target = prompts.get_item(this, T[u"dlg.t.target_category"],
                                                               T[u"dlg.t.target_category_label"], targets);
        if (!target)
            return;
        const std::optional<std::int64_t> source_id = id_of(categories, *source);
        const std::optional<std::int64_t> target_id = id_of(categories, *target);
        if (!source_id || !target_id)
            return;
        if (db.get_category_usage_count(*source_id) == 0) {
            prompts.information(this, T[u"title.info"], T[u"msg.transfer_fail"]);
            return;
        }
        if (!db.reassign_category(*source_id, *target_id)) {
            prompts.information(this, T[u"title.info"], T[u"msg.transfer_fail"]);
            return;
        }
        load_products();
        prompts.information(this, T[u"title.success"], T.format(u"msg.transfer_ok", {*source, *target}));
    });
}

} // namespace tarvik

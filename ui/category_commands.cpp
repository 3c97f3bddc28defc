/*
 * Carries out the four category commands, each as one body under context_.run(), so an exception
 * from the store ends the command in an error box. A command first asks what it needs through the
 * prompts, then has the store make the change, and emits signals only once the store has accepted
 * it. Rename and move also count the products concerned beforehand, and that count decides whether
 * the table is changed row by row or read again. The actions follow the context: its role signal
 * enables or disables them and its language signal renews their texts.
 */
#include "ui/category_commands.h"

#include "store/database.h"
#include "ui/command_context.h"
#include "ui/prompts.h"
#include "ui/resource_icon.h"
#include "ui/text_rule_prompt.h"

#include <QAction>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvik {
namespace {

// Keeps the order of the rows, so the user is offered the names as the store returned them. The
// cast is there because a vector's size is unsigned while QStringList reserves by a signed one.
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
        // An exact comparison, case included: "Tea" does not find "tea". That is enough here,
        // because the names looked up were picked from this same list.
        if (c.category_name == name)
            return c.id;
    }
    return std::nullopt;
}

// The name travels with the id so that a caller can put it in a question or a label without
// reading the category again.
struct PickedCategory {
    std::int64_t id;
    QString name;
};

// Lists the categories and lets the user choose one; no value when there is none, the
// choice was cancelled or the name is gone.
std::optional<PickedCategory> pick_category(CommandContext &context, QStringView title_key, QStringView label_key)
{
    ui::Prompts &prompts = ui::Prompts::current();
    const TextTable &T = context.texts();
    // One read serves both the list offered and the lookup of the id afterwards, so the picked
    // name is matched against the rows the user saw.
    const std::vector<CategoryRow> categories = context.db().get_all_categories();
    // With nothing to choose from, the user is told so here; callers see only the missing value
    // and end without a message of their own.
    if (categories.empty()) {
        prompts.information(context.window(), T[u"title.info"], T[u"msg.no_categories"]);
        return std::nullopt;
    }
    const std::optional<QString> picked =
        prompts.get_item(context.window(), T[title_key], T[label_key], names_of(categories));
    if (!picked)
        return std::nullopt;
    const std::optional<std::int64_t> id = id_of(categories, *picked);
    if (!id)
        return std::nullopt;
    return PickedCategory{*id, *picked};
}

} // namespace

// Creates the actions as children of this object, with texts in the language of the moment, and
// ties them to the commands and to the context. The context is kept by reference and has to
// outlive this object.
CategoryCommands::CategoryCommands(CommandContext &context, QObject *parent) : QObject(parent), context_(context)
{
    setObjectName(QStringLiteral("CategoryCommands"));
    const TextTable &T = context_.texts();
    // T is captured by reference, which is fine because the lambda is used only within this
    // constructor. The object name is fixed and independent of the language, so an action can be
    // found by it whatever its text says.
    const auto make = [this, &T](const char *icon, const char16_t *key, const char *name) {
        auto *action = new QAction(ui::action_icon(icon), T[QStringView(key)], this);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    add_action_ = make("category_add.png", u"action.cat_add", "cat_add_action");
    rename_action_ = make("category_rename.png", u"action.cat_rename", "cat_rename_action");
    delete_action_ = make("category_delete.png", u"action.cat_delete", "cat_delete_action");
    reassign_action_ = make("category_move.png", u"action.cat_reassign", "cat_reassign_action");
    connect(add_action_, &QAction::triggered, this, &CategoryCommands::add_new_category);
    connect(rename_action_, &QAction::triggered, this, &CategoryCommands::rename_category);
    connect(delete_action_, &QAction::triggered, this, &CategoryCommands::delete_category);
    connect(reassign_action_, &QAction::triggered, this, &CategoryCommands::reassign_products_between_categories);

    connect(&context_, &CommandContext::language_changed, this, &CategoryCommands::_retranslate);
    connect(&context_, &CommandContext::role_changed, this, &CategoryCommands::_apply_role);
    // role_changed() is sent only when the role becomes a different one, so the starting role has
    // to be applied by hand. The texts need no such call: make() has already set them.
    _apply_role();
}

// Uses the same keys as the constructor. An action added there needs its line here too, or it
// keeps its old text after a language switch.
void CategoryCommands::_retranslate()
{
    const TextTable &T = context_.texts();
    add_action_->setText(T[u"action.cat_add"]);
    rename_action_->setText(T[u"action.cat_rename"]);
    delete_action_->setText(T[u"action.cat_delete"]);
    reassign_action_->setText(T[u"action.cat_reassign"]);
}

// Two separate rights are at work: a role with AddCategories but not ManageCategories gets the add
// action alone, and the other three stay disabled.
void CategoryCommands::_apply_role()
{
    add_action_->setEnabled(context_.may(Permission::AddCategories));
    for (QAction *a : {rename_action_, delete_action_, reassign_action_})
        a->setEnabled(context_.may(Permission::ManageCategories));
}

void CategoryCommands::add_new_category()
{
    // A return inside the body leaves just the body. run() counts that as a normal end, so a
    // cancelled prompt brings no error box.
    context_.run("add_new_category", [this] {
        const TextTable &T = context_.texts();
        // Taken as typed, not trimmed. A refused name (taken, or only spaces) is offered
        // again for mending until the store takes one or the user cancels.
        QString refusal;
        // The store is called from within the prompt, through the lambda. Once `name` has a value
        // the category is already stored, and announcing it is all that is left to do.
        const std::optional<QString> name = ui::Prompts::current().get_text_until(
            context_.window(), T[u"dlg.t.new_category"], T[u"dlg.t.new_category_label"],
            ui::take_key_text(T, T.headers().value(1), T[u"msg.cat_add_fail"], refusal,
                              [this](const QString &typed) { return context_.db().add_category(typed, context_.user()); }),
            T[u"title.error"], refusal);
        if (!name)
            return;
        // No product is in the new category yet: the lists are all that change.
        Q_EMIT context_.categories_changed();
        // A line, not a box: the next name is often typed straight away, and a box
        // would take its keys.
        context_.show_status(T.format(u"msg.cat_added_ok", {*name}), 5000);
    });
}

void CategoryCommands::rename_category()
{
    context_.run("rename_category", [this] {
        const TextTable &T = context_.texts();
        ui::Prompts &prompts = ui::Prompts::current();
        Database &db = context_.db();
        // The id is what the store is asked to change; the old name only goes into the label of
        // the next prompt.
        const std::optional<PickedCategory> picked =
            pick_category(context_, u"dlg.t.rename_category", u"dlg.t.select_category");
        if (!picked)
            return;
        // Asked before the rename, so that a failing store leaves the name as it was.
        const std::int64_t in_use = db.get_category_usage_count(picked->id);
        QString refusal;
        // Works as in add_new_category(): the rename itself happens inside the prompt. The id is
        // copied into the lambda, so each attempt goes to the category picked at the start,
        // whatever name is typed.
        const std::optional<QString> new_name = prompts.get_text_until(
            context_.window(), T[u"dlg.t.new_name"], T.format(u"dlg.t.new_name_label", {picked->name}),
            ui::take_key_text(T, T.headers().value(1), T[u"msg.cat_rename_fail"], refusal,
                              [this, &db, id = picked->id](const QString &typed) {
                                  return db.update_category(id, typed, context_.user());
                              }),
            T[u"title.error"], refusal);
        // Cancelled, so the store has taken no new name and nothing is announced.
        if (!new_name)
            return;
        // With 5000 products the rows are changed in place through category_renamed(); with 5001
        // the whole table is read again. Just one of the two signals is sent, so the same change
        // is not shown twice.
        if (in_use > MAX_ROW_UPDATES)
            Q_EMIT context_.products_changed();
        else
            Q_EMIT category_renamed(picked->id, *new_name);
        // Sent whatever the count was, even for a category without products, because the lists
        // that offer categories show the name as well.
        Q_EMIT context_.categories_changed();
        prompts.information(context_.window(), T[u"title.success"], T[u"msg.cat_rename_ok"]);
    });
}

// The steps run from harmless to final: pick, count the products, ask, delete. A category in use
// is turned away before the question, so the user is not asked to confirm something that will be
// blocked.
void CategoryCommands::delete_category()
{
    context_.run("delete_category", [this] {
        const TextTable &T = context_.texts();
        ui::Prompts &prompts = ui::Prompts::current();
        Database &db = context_.db();
        QWidget *window = context_.window();
        const std::optional<PickedCategory> picked =
            pick_category(context_, u"dlg.t.delete_category", u"dlg.t.delete_select");
        if (!picked)
            return;
        // The store would delete a used category and leave its products without one;
        // the user is sent to the move command instead.
        if (const std::int64_t in_use = db.get_category_usage_count(picked->id); in_use > 0) {
            prompts.warning(window, T[u"title.blocked"], T.format(u"msg.cat_delete_block", {QString::number(in_use)}));
            return;
        }
        // The name is the whole text of the question, so the user sees which category is about to
        // go.
        if (!prompts.question(window, T[u"dlg.t.are_you_sure"], picked->name))
            return;
        // False means the store refused, and the user gets a plain warning. A store that fails by
        // throwing does not get this far; run() reports it.
        if (!db.delete_category(picked->id, context_.user())) {
            prompts.warning(window, T[u"title.error"], T[u"msg.cat_delete_fail"]);
            return;
        }
        // It held no product: no row changes.
        Q_EMIT context_.categories_changed();
        prompts.information(window, T[u"title.success"], T[u"msg.cat_deleted_ok"]);
    });
}

void CategoryCommands::reassign_products_between_categories()
{
    context_.run("reassign_products_between_categories", [this] {
        const TextTable &T = context_.texts();
        ui::Prompts &prompts = ui::Prompts::current();
        Database &db = context_.db();
        QWidget *window = context_.window();
        const std::vector<CategoryRow> categories = db.get_all_categories();
        // A move needs a source and a different target, so one category is as little use as none.
        if (categories.size() < 2) {
            prompts.information(window, T[u"title.info"], T[u"msg.no_two_categories"]);
            return;
        }
        // Both prompts and both id lookups work on this one reading of the categories.
        const QStringList names = names_of(categories);
        const std::optional<QString> source =
            prompts.get_item(window, T[u"dlg.t.source_category"], T[u"dlg.t.source_category_label"], names);
        if (!source)
            return;
        QStringList targets = names;
        // Takes the source out so that a category cannot be moved into itself: of A, B and C with
        // B as source, A and C are offered. With at least two categories, at least one target
        // remains.
        targets.removeOne(*source);
        const std::optional<QString> target =
            prompts.get_item(window, T[u"dlg.t.target_category"], T[u"dlg.t.target_category_label"], targets);
        if (!target)
            return;
        const std::optional<std::int64_t> source_id = id_of(categories, *source);
        const std::optional<std::int64_t> target_id = id_of(categories, *target);
        if (!source_id || !target_id)
            return;
        // Counted before the move, since afterwards the source no longer holds these products. An
        // empty source ends the command without a write, with the same message as a refused move.
        const std::int64_t moving = db.get_category_usage_count(*source_id);
        if (moving == 0) {
            prompts.information(window, T[u"title.info"], T[u"msg.transfer_fail"]);
            return;
        }
        if (!db.reassign_category(*source_id, *target_id, context_.user())) {
            prompts.information(window, T[u"title.info"], T[u"msg.transfer_fail"]);
            return;
        }
        // The same limit as for a rename: up to 5000 moved products are changed row by row, and
        // from 5001 on the table is read again. products_moved() carries the target's name, so the
        // rows can be given their new text without a lookup.
        if (moving > MAX_ROW_UPDATES)
            Q_EMIT context_.products_changed();
        else
            Q_EMIT products_moved(*source_id, *target_id, *target);
        Q_EMIT context_.categories_changed();
        prompts.information(window, T[u"title.success"], T.format(u"msg.transfer_ok", {*source, *target}));
    });
}

} // namespace tarvik

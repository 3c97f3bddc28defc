#pragma once

// What a command of the main window may use, and nothing more: the window its boxes open
// over, the store, the signed-in session with its rights, the texts in the window's
// language and the status line. A command announces what it changed through the
// signals here; the window shows it (one row, the whole table, the category lists).
// Commands are tested with a context over a store and a bare widget, without a window.

#include "base/texts.h"
#include "store/permissions.h"
#include "ui/command_errors.h"

#include <QObject>
#include <QString>

#include <utility>

class QWidget;

namespace tarvik {

class Database;

class CommandContext : public QObject {
    Q_OBJECT
public:
    CommandContext(QWidget *window, Database &db, const QString &user, const QString &role, TextTable texts,
                   QObject *parent = nullptr)
        : QObject(parent), window_(window), db_(db), user_(user), role_(role), texts_(texts)
    {
    }

    QWidget *window() const { return window_; }
    Database &db() const { return db_; }
    const QString &user() const { return user_; }
    const QString &role() const { return role_; }
    bool may(Permission permission) const { return role_may(role_, permission); }
    // Keep the reference: it follows the window's language.
    const TextTable &texts() const { return texts_; }

    // The signed-in user's role changed (an admin changed their own).
    void set_role(const QString &role)
    {
        if (role == role_)
            return;
        role_ = role;
        Q_EMIT role_changed();
    }
    void set_texts(TextTable texts)
    {
        texts_ = texts;
        Q_EMIT language_changed();
    }

    // A short note in the window's status line.
    void show_status(const QString &text, int timeout_ms) { Q_EMIT status_message(text, timeout_ms); }

    // Runs `body`; an exception ends it with an error box over the window (run_guarded).
    template <typename Body> bool run(const char *command, Body &&body) const
    {
        return ui::run_guarded(window_, texts_, command, std::forward<Body>(body));
    }

Q_SIGNALS:
    void status_message(const QString &text, int timeout_ms);
    // The product was added, changed or removed: its row is read again.
    void product_changed(qint64 id);
    // Many products changed at once: the table is read again.
    void products_changed();
    // Categories were added, renamed or removed: the lists that offer them are read again.
    void categories_changed();
    void role_changed();
    void language_changed();

private:
    QWidget *window_;
    Database &db_;
    QString user_;
    QString role_;
    TextTable texts_;
};

} // namespace tarvik

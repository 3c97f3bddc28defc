#pragma once

#include <QString>

class QWidget;

namespace tarvik::ui {

// Every message box of the windows goes through here, so that tests can read what would
// have been shown and give the answer a user would.
class Prompts {
public:
    enum class Kind { Information, Warning, Critical, Question };

    virtual ~Prompts() = default;

    // A modal box with one OK button.
    virtual void message(Kind kind, QWidget *parent, const QString &title, const QString &text);
    // Yes / No, No being the default; true for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text);

    void information(QWidget *parent, const QString &title, const QString &text)
    { message(Kind::Information, parent, title, text); }
    void warning(QWidget *parent, const QString &title, const QString &text)
    { message(Kind::Warning, parent, title, text); }
    void critical(QWidget *parent, const QString &title, const QString &text)
    { message(Kind::Critical, parent, title, text); }

    // The prompts in use: the real boxes unless a test installed its own.
    static Prompts &current();
    // Installs `prompts` (not owned); nullptr restores the real boxes.
    static void install(Prompts *prompts);
};

} // namespace tarvik::ui

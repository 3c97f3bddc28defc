#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <optional>

class QWidget;

namespace tarvik {
class TextTable;
}

namespace tarvik::ui {

// Every message box, input dialog and file dialog of the windows goes through here, so
// that tests can read what would have been shown and give the answer a user would.
class Prompts {
public:
    enum class Kind { Information, Warning, Critical, Question };

    virtual ~Prompts() = default;

    // A modal box with one OK button. Texts are shown as plain text, so a name a user
    // typed ("<b>x</b>") shows as typed; only the program's own markup asks for
    // Qt::RichText.
    virtual void message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                         Qt::TextFormat format = Qt::PlainText);
    // Yes / No, No being the default; true for Yes. Plain text.
    virtual bool question(QWidget *parent, const QString &title, const QString &text);

    void information(QWidget *parent, const QString &title, const QString &text)
    { message(Kind::Information, parent, title, text); }
    void warning(QWidget *parent, const QString &title, const QString &text)
    { message(Kind::Warning, parent, title, text); }
    void critical(QWidget *parent, const QString &title, const QString &text)
    { message(Kind::Critical, parent, title, text); }

    // QInputDialog::getText with a normal line (its label as plain text); no value when cancelled. An empty text
    // that was confirmed comes back as an empty text.
    virtual std::optional<QString> get_text(QWidget *parent, const QString &title, const QString &label,
                                            const QString &text = QString());
    // QInputDialog::getItem (label and items as plain text); no value when cancelled.
    virtual std::optional<QString> get_item(QWidget *parent, const QString &title, const QString &label,
                                            const QStringList &items, int current = 0,
                                            bool editable = false);
    // QFileDialog::getOpenFileName / getSaveFileName; an empty text when cancelled.
    virtual QString get_open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter);
    virtual QString get_save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter);

    // The prompts in use: the real boxes unless a test installed its own.
    static Prompts &current();
    // Installs `prompts` (not owned); nullptr restores the real boxes.
    static void install(Prompts *prompts);

    // get_text until `take` accepts the answer: after each refusal a warning with
    // `refused_title` and `refused_text`, then the same question with the refused text in
    // the field, so that nothing typed is lost. No value when cancelled or left empty.
    std::optional<QString> get_text_until(QWidget *parent, const QString &title, const QString &label,
                                          const std::function<bool(const QString &)> &take,
                                          const QString &refused_title, const QString &refused_text);
};

// Asks where to save an Excel workbook, offering `default_name`. A name typed without
// ".xlsx" gets it, and a file of that new name is only overwritten when confirmed.
// Empty when the user gave up.
QString ask_xlsx_save_path(QWidget *parent, const TextTable &T, const QString &default_name);

} // namespace tarvik::ui

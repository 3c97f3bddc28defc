/*
 * Puts up the application's modal boxes, input dialogs and file dialogs and hands back what the
 * user answered. Callers reach them through one process-wide pointer to a replaceable object, and
 * the methods are built on each other: message boxes all end in one helper, input dialogs in
 * another. The asking loop and the save-path helper call the virtual prompts rather than Qt, so an
 * installed replacement answers them too. Each call blocks in a nested event loop until the user
 * is done.
 */
#include "ui/prompts.h"

#include "base/texts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

namespace tarvik::ui {
namespace {
Prompts g_real;
// Starts at the built-in object and is never null, since install() turns a null into &g_real;
// current() can therefore dereference it unchecked.
Prompts *g_current = &g_real;

// QMessageBox guesses rich text from the look of the text; a product called "<b>x</b>"
// must not come out bold, so the format is always set.
QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                     const QString &text, Qt::TextFormat format,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(format);
    box.setDefaultButton(default_button);
    return QMessageBox::StandardButton(box.exec());
}

// Runs an input dialog whose label is shown as plain text; false when cancelled.
bool run_input(QInputDialog &dialog, const QString &title, const QString &label)
{
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // QInputDialog gives no access to its label, so it is looked up among the children, after
    // setLabelText has made sure there is one.
    for (QLabel *l : dialog.findChildren<QLabel *>())
        l->setTextFormat(Qt::PlainText);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void Prompts::message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                      Qt::TextFormat format)
{
    switch (kind) {
    case Kind::Information:
        show_box(QMessageBox::Information, parent, title, text, format, QMessageBox::Ok, QMessageBox::Ok);
        break;
    case Kind::Warning:
        show_box(QMessageBox::Warning, parent, title, text, format, QMessageBox::Ok, QMessageBox::Ok);
        break;
    case Kind::Critical:
        show_box(QMessageBox::Critical, parent, title, text, format, QMessageBox::Ok, QMessageBox::Ok);
        break;
    // The answer is dropped here and `format` is not passed on, as question() always shows plain
    // text. A caller that needs the answer calls question() itself.
    case Kind::Question:
        question(parent, title, text);
        break;
    }
}

bool Prompts::question(QWidget *parent, const QString &title, const QString &text)
{
    // Escape or closing the box counts as No, because Qt takes the only button with the No role as
    // the escape button.
    return show_box(QMessageBox::Question, parent, title, text, Qt::PlainText,
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> Prompts::get_text(QWidget *parent, const QString &title, const QString &label,
                                         const QString &text)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(text);
    if (!run_input(dialog, title, label))
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> Prompts::get_text_until(QWidget *parent, const QString &title, const QString &label,
                                               const std::function<bool(const QString &)> &take,
                                               const QString &refused_title, const QString &refused_text)
{
    std::optional<QString> answer;
    // The field starts empty and then holds the last refused answer: "abc" refused gives the
    // warning, then the same question with "abc" filled in.
    for (QString typed;; typed = *answer) {
        answer = get_text(parent, title, label, typed);
        // Tested before `take`, which is therefore never called with an empty text.
        if (!answer || answer->isEmpty())
            return std::nullopt;
        // `take` runs once for each answer that is not empty, so it may do the work itself, not
        // just check the text.
        if (take(*answer))
            return answer;
        warning(parent, refused_title, refused_text);
    }
}

std::optional<QString> Prompts::get_item(QWidget *parent, const QString &title, const QString &label,
                                         const QStringList &items, int current, bool editable)
{
    QInputDialog dialog(parent);
    dialog.setComboBoxItems(items);
    // An index outside the list, such as -1 or 3 with three items, is ignored rather than passed
    // to at(), which requires a valid one.
    if (current >= 0 && current < items.size())
        dialog.setTextValue(items.at(current));
    dialog.setComboBoxEditable(editable);
    if (!run_input(dialog, title, label))
        return std::nullopt;
    return dialog.textValue();
}

QString Prompts::get_open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompts::get_save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

Prompts &Prompts::current() { return *g_current; }

void Prompts::install(Prompts *prompts) { g_current = prompts ? prompts : &g_real; }

QString ask_xlsx_save_path(QWidget *parent, const TextTable &T, const QString &default_name)
{
    Prompts &prompts = Prompts::current();
    QString path = prompts.get_save_file_name(parent, T[u"excel.save_title"], default_name, T[u"excel.file_filter"]);
    // Must come before the suffix is added, or a cancelled dialog would turn into a file named
    // ".xlsx".
    if (path.isEmpty())
        return path;
    // "Report.XLSX" stays as it is, while "report.xls" becomes "report.xls.xlsx": the suffix is
    // appended, never exchanged.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        path += QLatin1String(".xlsx");
        // The file dialog asked about the name as typed, not about this one.
        if (QFileInfo::exists(path)
            && !prompts.question(parent, T[u"title.warning"], T.format(u"excel.overwrite", {QFileInfo(path).fileName()})))
            return QString();
    }
    return path;
}

} // namespace tarvik::ui

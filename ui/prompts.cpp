#include "ui/prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tarvik::ui {
namespace {
Prompts g_real;
Prompts *g_current = &g_real;
} // namespace

void Prompts::message(Kind kind, QWidget *parent, const QString &title, const QString &text)
{
    switch (kind) {
    case Kind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case Kind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case Kind::Critical:
        QMessageBox::critical(parent, title, text);
        break;
    case Kind::Question:
        question(parent, title, text);
        break;
    }
}

bool Prompts::question(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> Prompts::get_text(QWidget *parent, const QString &title, const QString &label,
                                         const QString &text)
{
    bool ok = false;
    const QString result = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<QString> Prompts::get_item(QWidget *parent, const QString &title, const QString &label,
                                         const QStringList &items, int current, bool editable)
{
    bool ok = false;
    const QString result = QInputDialog::getItem(parent, title, label, items, current, editable, &ok);
    if (!ok)
        return std::nullopt;
    return result;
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

} // namespace tarvik::ui

#include "ui/prompts.h"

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

Prompts &Prompts::current() { return *g_current; }

void Prompts::install(Prompts *prompts) { g_current = prompts ? prompts : &g_real; }

} // namespace tarvik::ui

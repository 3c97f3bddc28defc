#pragma once

#include "ui/prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik::test {

// Stands in for the real message boxes, input dialogs and file dialogs: records every one
// and answers with preset answers. With no answer left, a question is answered No (the
// boxes' default button) and every input or file dialog counts as cancelled.
class RecordingPrompts : public ui::Prompts {
public:
    struct Shown {
        Kind kind;
        QString title;
        QString text;
        QWidget *parent = nullptr;
        Qt::TextFormat format = Qt::PlainText; // how the box would have shown the text
    };

    enum class Input { Text, Item, OpenFile, SaveFile };
    struct Asked {
        Input what;
        QString title; // the caption of a file dialog
        QString label;
        QString text;  // the initial text of get_text, the start folder of a file dialog
        QStringList items;
        int current = 0;
        bool editable = false;
        QString filter;
        QWidget *parent = nullptr;
    };

    RecordingPrompts() { install(this); }
    ~RecordingPrompts() override { install(nullptr); }

    void message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                 Qt::TextFormat format = Qt::PlainText) override
    {
        shown.append({kind, title, text, parent, format});
    }
    bool question(QWidget *parent, const QString &title, const QString &text) override
    {
        shown.append({Kind::Question, title, text, parent});
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    std::optional<QString> get_text(QWidget *parent, const QString &title, const QString &label,
                                    const QString &text) override
    {
        asked.append({Input::Text, title, label, text, {}, 0, false, {}, parent});
        return text_answers.isEmpty() ? std::nullopt : text_answers.takeFirst();
    }
    std::optional<QString> get_item(QWidget *parent, const QString &title, const QString &label,
                                    const QStringList &items, int current, bool editable) override
    {
        asked.append({Input::Item, title, label, {}, items, current, editable, {}, parent});
        return item_answers.isEmpty() ? std::nullopt : item_answers.takeFirst();
    }
    QString get_open_file_name(QWidget *parent, const QString &caption, const QString &dir,
                               const QString &filter) override
    {
        asked.append({Input::OpenFile, caption, {}, dir, {}, 0, false, filter, parent});
        return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
    }
    QString get_save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                               const QString &filter) override
    {
        asked.append({Input::SaveFile, caption, {}, dir, {}, 0, false, filter, parent});
        return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
    }

    QList<Shown> shown;
    QList<bool> answers;

    QList<Asked> asked;
    QList<std::optional<QString>> text_answers; // get_text; std::nullopt cancels
    QList<std::optional<QString>> item_answers; // get_item; std::nullopt cancels
    QList<QString> file_answers;                // both file dialogs; empty cancels
};

} // namespace tarvik::test

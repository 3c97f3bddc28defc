#pragma once

#include "ui/prompts.h"

#include <QList>
#include <QString>

namespace tarvik::test {

// Stands in for the real message boxes: records every box and answers questions with
// preset answers (No when none is left, like the boxes' default button).
class RecordingPrompts : public ui::Prompts {
public:
    struct Shown {
        Kind kind;
        QString title;
        QString text;
    };

    RecordingPrompts() { install(this); }
    ~RecordingPrompts() override { install(nullptr); }

    void message(Kind kind, QWidget *, const QString &title, const QString &text) override
    {
        shown.append({kind, title, text});
    }
    bool question(QWidget *, const QString &title, const QString &text) override
    {
        shown.append({Kind::Question, title, text});
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    QList<Shown> shown;
    QList<bool> answers;
};

} // namespace tarvik::test

#pragma once

// How the main window's commands deal with a store that fails without refusing (a locked
// or damaged file): the command stops where it is, the user gets an error box, and the
// program and the table carry on as they were.

#include "app/app_logging.h"
#include "ui/main_window.h"
#include "ui/prompts.h"

#include <QString>
#include <QStringView>

#include <exception>
#include <utility>

namespace tarvik::ui {

// The Turkish wording of "msg.unexpected_error"; windows show the table's text.
inline constexpr QStringView UNEXPECTED_ERROR_TEXT = u"Beklenmedik bir hata oluştu.";

inline void report_command_failure(MainWindow &window, const char *command, const std::exception &error)
{
    get_logger(QStringLiteral("ui")).error("%s başarısız: %s", command, error);
    Prompts::current().critical(&window, window.T[u"title.error"],
                                window.T[u"msg.unexpected_error"] + QLatin1Char('\n') + QString::fromUtf8(error.what()));
}

// Runs a command's body; an exception ends the command with the error box. Nothing is
// reloaded after a failure, so the table keeps what it showed.
template <typename Body> void run_command(MainWindow &window, const char *command, Body &&body)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception &error) {
        report_command_failure(window, command, error);
    }
}

} // namespace tarvik::ui

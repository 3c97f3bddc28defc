#pragma once

// How commands deal with a store that fails without refusing (a locked, full, read-only
// or damaged file, a server out of reach): the command stops where it is, the user gets an error box, and the
// program and its windows carry on as they were.

#include "base/logging.h"
#include "store/engine/database_error.h"
#include "ui/prompts.h"
#include "base/texts.h"

#include <QString>
#include <QStringView>

#include <exception>
#include <utility>

class QWidget;

namespace tarvik::ui {

// The Turkish wording of "msg.unexpected_error"; windows show the table's text.
inline constexpr QStringView UNEXPECTED_ERROR_TEXT = u"Beklenmedik bir hata oluştu.";

inline void report_failure(QWidget *parent, const TextTable &T, const char *command, const std::exception &error)
{
    get_logger(QStringLiteral("ui")).error("%s başarısız: %s", command, error);
    // A server that went away is no fault of the program: the user is told what happened
    // and that the next command connects again.
    const auto *store_error = dynamic_cast<const sql::DatabaseError *>(&error);
    const bool lost = store_error && store_error->is_connection_lost();
    Prompts::current().critical(parent, T[u"title.error"],
                                T[lost ? u"msg.connection_lost" : u"msg.unexpected_error"] + QLatin1Char('\n')
                                    + QString::fromUtf8(error.what()));
}

// Runs `body`; an exception ends it with the error box over `parent`. Returns whether the
// body ran to its end. Nothing is reloaded after a failure, so what was shown stays.
template <typename Body> bool run_guarded(QWidget *parent, const TextTable &T, const char *command, Body &&body)
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception &error) {
        report_failure(parent, T, command, error);
        return false;
    }
}


} // namespace tarvik::ui

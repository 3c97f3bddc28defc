// Test helper for test_reliability: runs the program's start-up on whatever store file the
// caller laid in $APPDATA/Tarvik and reports how it went, instead of waiting for a user:
//   startup_child
// Prints every message box as "box:<kind>|<title>|<text>" (newlines as "\n"), then
// "started" when the sign-in window came up. Ends with the start-up's own exit code, or 0
// when the program would have gone on to its event loop.
// The caller provides APPDATA, HOME and XDG_CONFIG_HOME inside its own temporary folder.

#include "app/login_window.h"
#include "app/main_application.h"
#include "ui/prompts.h"
#include "update/http.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

namespace {

void print_line(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class PrintingPrompts : public tarvik::ui::Prompts {
public:
    void message(Kind kind, QWidget *, const QString &title, const QString &text, Qt::TextFormat) override
    {
        const char *name = kind == Kind::Critical ? "critical" : kind == Kind::Warning ? "warning" : "other";
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        print_line(QStringLiteral("box:%1|%2|%3").arg(QLatin1String(name), title, flat));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    tarvik::http::set_test_loopback_only(true);
    QApplication qt_app(argc, argv);
    PrintingPrompts prompts;
    tarvik::ui::Prompts::install(&prompts);
    tarvik::MainApplication application(argc, argv);
    if (const std::optional<int> code = application.startup_exit_code())
        return *code;
    if (application.login_window && application.login_window->isVisible())
        print_line(QStringLiteral("started"));
    return 0;
}

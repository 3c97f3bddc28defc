// Runs the start-up's update step against the manifest at the URL it is given and refuses
// the update dialog the way a user closing it would, for test_update_dialog:
//   update_startup_child <manifest url> [--as-built] [--deadline-ms N]
// --as-built keeps this build's own settings (whether it updates itself at all) instead of
// turning self-update on; --deadline-ms shortens the check's deadline.
// Prints the offered version when the dialog shows and every message box as it is shown,
// and "took:<ms>" with the step's time when it comes back.
// Ends with 0 only when the program itself ends there; 7 when the step came back.
// The caller provides APPDATA, HOME and XDG_CONFIG_HOME inside its own temporary folder.

#include "base/config.h"
#include "app/main_application.h"
#include "ui/prompts.h"
#include "update/http.h"
#include "ui/dialogs/update_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>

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
        print_line(QStringLiteral("box:%1|%2|%3").arg(QLatin1String(name), title, text));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    tarvik::AppConfig config = tarvik::AppConfig::defaults();
    config.SELF_UPDATE = true;
    config.UPDATE_MANIFEST_URL = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QByteArray option = argv[i];
        if (option == "--as-built")
            config.SELF_UPDATE = tarvik::AppConfig::defaults().SELF_UPDATE;
        else if (option == "--deadline-ms" && i + 1 < argc)
            config.UPDATE_CHECK_DEADLINE_MS = QByteArray(argv[++i]).toInt();
        else
            return 2;
    }
    QStandardPaths::setTestModeEnabled(true);
    tarvik::http::set_test_loopback_only(true);
    QApplication qt_app(argc, argv);
    PrintingPrompts prompts;
    tarvik::ui::Prompts::install(&prompts);
    tarvik::MainApplication application(argc, argv);

    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<tarvik::UpdateDialog *>(QApplication::activeModalWidget())) {
            print_line(QStringLiteral("dialog:%1").arg(dialog->info.version));
            dialog->reject();
        }
    });
    closer.start(20);

    QElapsedTimer timer;
    timer.start();
    application._check_for_updates(config);
    print_line(QStringLiteral("took:%1").arg(timer.elapsed()));
    print_line(QStringLiteral("returned"));
    return 7;
}

// Grabs the main window while an Excel export runs, to look at its progress bar and
// Cancel button: opens a window on a generated catalogue, starts an export, waits until
// the bar has moved and saves a picture of the window.
//
//   export_progress_shot OUTPUT.png [--products N] [--language TR|EN] [--select-all]
//                                                            (default: 100000, TR)

#include "base/paths.h"
#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "tests/recording_prompts.h"
#include "ui/export_commands.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QProgressBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace tarvik;

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: export_progress_shot OUTPUT.png [--products N] [--language TR|EN]\n");
        return 2;
    }
    int products = 100000;
    QString language = QStringLiteral("TR");
    const bool select_all = args.contains(QStringLiteral("--select-all"));
    for (int i = 2; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--products"))
            products = args[++i].toInt();
        else if (args[i] == QLatin1String("--language"))
            language = args[++i];
    }
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), language);

    Database db(cached_catalogue_file(products));
    MainWindow w(db, QStringLiteral("zelvoran"));
    const test::WindowParts ui(w);
    w.resize(1400, 900);
    w.show();
    QApplication::processEvents();
    if (select_all)
        ui.select_all_action->trigger();

    test::RecordingPrompts prompts;
    prompts.file_answers << QDir(environment.home()).filePath(QStringLiteral("liste.xlsx"));
    auto *exports = w.findChild<ExportCommands *>(QStringLiteral("ExportCommands"));
    const auto *progress = w.findChild<QProgressBar *>(QStringLiteral("ExportProgress"));
    exports->export_to_excel();
    bench::wait_until([&] { return !exports->running() || progress->value() >= 35; }, 60000);
    if (!exports->running()) {
        std::fprintf(stderr, "the export ended before it could be grabbed\n");
        return 1;
    }
    const bool saved = w.grab().save(args[1]);
    exports->cancel();
    while (exports->running())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(args[1]));
    return saved ? 0 : 1;
}

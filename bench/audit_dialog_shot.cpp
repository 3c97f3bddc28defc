// A picture of the audit log viewer as the Data menu opens it over the main window, on
// a generated log, to look at.
//
//   audit_dialog_shot OUTPUT.png [--language TR|EN] [--theme light|dark] [--text TEXT]

#include "bench/audit_log_generator.h"
#include "bench/bench_environment.h"
#include "store/database.h"
#include "ui/dialogs/audit_log_dialog.h"
#include "ui/audit_log_commands.h"
#include "ui/audit_log_model.h"
#include "tests/named.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>

#include <cstdio>

using namespace tarvik;

int main(int argc, char *argv[])
{
    // Declared before the application object, so it is also destroyed after it; its home() folder
    // holds the generated log.
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: audit_dialog_shot OUTPUT.png [--language TR|EN] [--theme light|dark] [--text T]\n");
        return 2;
    }
    QString language = QStringLiteral("TR");
    QString theme = QStringLiteral("light");
    QString text;
    // Stops one short of the end so that an option has a value to read: with "out.png --theme
    // dark", --theme is at 2 and ++i takes 3. A last option without a value is ignored.
    for (int i = 2; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--language"))
            language = args[++i];
        else if (args[i] == QLatin1String("--theme"))
            theme = args[++i];
        else if (args[i] == QLatin1String("--text"))
            text = args[++i];
    }
    QSettings(QStringLiteral("Zelvoran"), QStringLiteral("Tarvik")).setValue(QStringLiteral("language"), language);

    const QString file = QDir(environment.home()).filePath(QStringLiteral("stok.db"));
    // Rows stand 90 s apart, so 3000 of them span 270,000 s, a little over three days up to now.
    bench::generate_audit_log(file, 3000);
    Database db(file);
    MainWindow w(db, QStringLiteral("zelvoran"), language);
    // Any theme other than "light" gives the dark one.
    test::named(w, theme == QLatin1String("light") ? "light_theme_action" : "dark_theme_action")->trigger();
    w.resize(1300, 820);
    w.show();
    QApplication::processEvents();
    w.findChild<QAction *>(QStringLiteral("audit_log_action"))->trigger();
    auto *dialog = w.findChild<AuditLogDialog *>();
    if (!dialog) {
        std::fprintf(stderr, "audit_dialog_shot: the dialog did not open\n");
        return 1;
    }
    if (!text.isEmpty()) {
        // The filter is applied before the wait below, so the rows waited for are the filtered
        // ones.
        dialog->text_edit->setText(text);
        dialog->apply_filter();
    }
    // The rows are read on the model's worker.
    while (dialog->model->loading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // One more pass for events still queued when loading ended, before the picture is taken.
    QApplication::processEvents();
    // Renders the dialog alone, without the main window; the suffix of the path picks the image
    // format.
    if (!dialog->grab().save(args[1])) {
        std::fprintf(stderr, "audit_dialog_shot: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    std::printf("%s\n", qPrintable(args[1]));
    return 0;
}

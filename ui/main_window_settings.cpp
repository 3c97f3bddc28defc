// Window settings, themes, the interface language and the help boxes.

#include "ui/main_window.h"

#include "ui/command_context.h"

#include "base/logging.h"
#include "base/paths.h"
#include "base/version.h"
#include "ui/product_table_model.h"
#include "base/qt_translation.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTableView>

#include <algorithm>

namespace tarvik {
namespace {

// Keeps the window's look and language from one run to the next and applies them. Loading goes in
// a fixed order: language, geometry, toolbars, table header, theme, and last the texts of the
// window. A language switch is stored at once, while apply_theme() only notes the theme for
// save_settings() to write. Failures to find or read a theme are logged and leave the present
// style sheet in place.
const Logger &log() { return get_logger(QStringLiteral("ui")); }

// One argument is enough, since arg() replaces every %1: "#fff" lands in all five rules.
QString fixed_theme_rules(const QString &colour)
{
    return QStringLiteral("QMenuBar { color: %1; }\n"
                          "QMenuBar::item { color: %1; }\n"
                          "QMenu { color: %1; }\n"
                          "QMenu::item { color: %1; }\n"
                          "QLabel, QCheckBox, QRadioButton { color: %1; }")
        .arg(colour);
}

// A geometry saved on a larger screen (or saved too large) is shrunk to the screen this
// window opens on and moved fully onto it.
void bring_onto_screen(QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // What the title bar and borders add. On a 1366×728 area with a 16×39 frame, the window itself
    // may take at most 1350×689.
    const QSize frame_extra = window.frameGeometry().size() - window.geometry().size();
    const QSize fitted = window.size().boundedTo(available.size() - frame_extra);
    if (fitted != window.size())
        window.resize(fitted);
    // Read again, because the resize above may have changed the frame.
    const QRect frame = window.frameGeometry();
    // right() is left + width - 1, hence the + 1. On an area 0 to 1365, a frame 1000 wide may
    // start at 366 at most, so a saved 1900 becomes 366. std::max() keeps the upper bound from
    // falling below the lower one, which std::clamp() forbids, when the frame is larger than the
    // screen; it then sits at the top left.
    const QPoint top_left(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width())),
                          std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height())));
    if (top_left != frame.topLeft())
        window.move(top_left);
}

} // namespace

void MainWindow::save_settings()
{
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState());
    settings.setValue(QStringLiteral("tableHeader"), product_table->horizontalHeader()->saveState());
    // Anything but "dark" is stored as "light", so only these two names reach the settings from
    // here.
    settings.setValue(QStringLiteral("theme"),
                      theme_ == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light"));
    settings.setValue(QStringLiteral("language"), language);
    settings.sync();
}

void MainWindow::load_settings()
{
    // With nothing saved, the language already set is kept; a saved empty code becomes TR.
    QString code = settings.value(QStringLiteral("language"), language).toString();
    if (code.isEmpty())
        code = QStringLiteral("TR");
    language = code.toUpper();
    // The table must be in place before Qt's texts, the commands and the window take their words
    // from it.
    T = table_for_language(language);
    QtTranslation::apply(T);
    // The commands' texts follow the saved language too, not only a switch.
    context_->set_texts(T);

    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // Nothing saved gives an empty array, and the window then keeps its default place.
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
        bring_onto_screen(*this);
    }
    const QByteArray state = settings.value(QStringLiteral("windowState")).toByteArray();
    if (!state.isEmpty())
        restoreState(state);
    const QByteArray header = settings.value(QStringLiteral("tableHeader")).toByteArray();
    if (!header.isEmpty()) {
        product_table->horizontalHeader()->restoreState(header);
        // The id column stays hidden whatever an older state says.
        product_table->setColumnHidden(ProductTableModel::ID_COLUMN, true);
    }

    // The dark theme is the default when none was saved.
    apply_theme(settings.value(QStringLiteral("theme"), QStringLiteral("dark")).toString());
    retranslate_ui();
}

void MainWindow::apply_theme(const QString &theme)
{
    QString file_name;
    QString colour;
    if (theme == QLatin1String("light")) {
        file_name = QStringLiteral("light_theme.qss");
        colour = QStringLiteral("#000");
        light_theme_action->setChecked(true);
    } else if (theme == QLatin1String("dark")) {
        file_name = QStringLiteral("dark_theme.qss");
        colour = QStringLiteral("#fff");
        dark_theme_action->setChecked(true);
    } else {
        log().warning("Tema bulunamadı: %s", theme);
        return;
    }
    // Noted before the file is read, so the choice is saved even if its style sheet cannot be
    // loaded.
    theme_ = theme;

    const QString path = resource_path(file_name);
    if (!QFileInfo::exists(path)) {
        log().error("Tema dosyası bulunamadı: %s", path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log().error("Tema yüklenemedi: %s", file.errorString());
        return;
    }
    // The fixed rules come last: between rules of equal weight the later one wins.
    setStyleSheet(QString::fromUtf8(file.readAll()) + QLatin1Char('\n') + fixed_theme_rules(colour));
}

void MainWindow::switch_language(const QString &code)
{
    // Upper case, as in load_settings(), so "tr" and "TR" pick the same table.
    language = code.toUpper();
    T = table_for_language(language);
    settings.setValue(QStringLiteral("language"), language);
    settings.sync();
    // Qt's own texts (standard buttons, Qt's dialogs) follow from the next box on.
    QtTranslation::apply(T);
    context_->set_texts(T);
    retranslate_ui();
}

void MainWindow::show_about_dialog()
{
    QMessageBox box(this);
    box.setWindowTitle(T[u"msg.about_title"]);
    const QPixmap logo(resource_path(QStringLiteral("icons/app_icon.png")));
    // A logo that cannot be loaded gives a null pixmap, and the standard icon takes its place.
    // Scaling keeps the proportions: 128×64 becomes 64×32.
    if (!logo.isNull())
        box.setIconPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::RichText);
    const QString version = QString::fromLatin1(APP_VERSION).isEmpty() ? QStringLiteral("1.0.0")
                                                                        : QString::fromLatin1(APP_VERSION);
    // The maker's name is the same in both languages; the rest follows the table.
    const QString maker = QStringLiteral("Zelvoran Yazılım Ltd. Şti.");
    // All values go into a single arg() call, so a "%1" inside a text is not replaced in turn. The
    // table's texts are escaped because the box reads rich text.
    box.setText(QStringLiteral(
                    "<div style=\"min-width:420px; font-family:'Segoe UI', Arial; line-height:1.35;\">"
                    "<span style=\"font-size:18px; font-weight:600;\">Tarvik</span> "
                    "<span style=\"font-size:13px; font-weight:400; color:#888;\">v%1</span>"
                    "<hr>"
                    "<p><b>%2</b><br>© %3 %2 %4</p>"
                    "<p>%5</p>"
                    "</div>")
                    .arg(version, maker, QString::number(QDate::currentDate().year()),
                         T[u"about.rights"].toHtmlEscaped(), T[u"about.notice"].toHtmlEscaped()));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace tarvik

/*
 * Installs or removes the translator for Qt's own texts so that they follow the interface
 * language. No pointer is kept between calls: the translator is a named child of the application
 * object, and finding that child is how installed() and apply() learn the current state. So
 * apply() can be called repeatedly, but it needs the application object to exist first.
 */
#include "base/qt_translation.h"

#include "base/logging.h"
#include "base/paths.h"
#include "base/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace tarvik {
namespace {

constexpr char kCatalogue[] = "qtbase_tr.qm";
constexpr char kTranslatorName[] = "tarvik_qt_translation";

QTranslator *current_translator()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app ? app->findChild<QTranslator *>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly)
               : nullptr;
}

} // namespace

QString QtTranslation::catalogue_path()
{
    const QString shipped = resource_path(QStringLiteral("translations/") + QLatin1String(kCatalogue));
    // isFile() also turns down a folder of that name, and the search then goes on to Qt's own
    // directory.
    if (QFileInfo(shipped).isFile())
        return shipped;
    const QString system =
        QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QLatin1String(kCatalogue));
    return QFileInfo(system).isFile() ? system : QString();
}

bool QtTranslation::installed() { return current_translator() != nullptr; }

bool QtTranslation::apply(const TextTable &table)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    QTranslator *translator = current_translator();
    if (table.language() != TextTable::Language::Turkish) {
        // Removing sends the language change to every widget; deleting alone would too,
        // but only once the translator is gone from the application's list.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        return true;
    }
    if (translator)
        return true;

    const QString path = catalogue_path();
    auto loaded = std::make_unique<QTranslator>();
    if (path.isEmpty() || !loaded->load(path)) {
        get_logger(QStringLiteral("ui")).warning("Qt çevirisi yüklenemedi: %s",
                                                 path.isEmpty() ? QString::fromLatin1(kCatalogue) : path);
        return false;
    }
    // current_translator() searches by this name; without it the next call would install a second
    // translator.
    loaded->setObjectName(QLatin1String(kTranslatorName));
    loaded->setParent(app);
    QCoreApplication::installTranslator(loaded.get());
    // The application is the parent and deletes the translator, so the unique_ptr must give it up
    // here instead of destroying it on return.
    loaded.release();
    return true;
}

} // namespace tarvik

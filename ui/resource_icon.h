#pragma once

#include "base/paths.h"

#include <QFileInfo>
#include <QIcon>

namespace tarvik::ui {

// An icon from the resource folder, or no icon at all when the file is missing: a menu
// given an icon that cannot be drawn still reserves room for it.
inline QIcon resource_icon(const QString &relative_path)
{
    const QString path = resource_path(relative_path);
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

inline QIcon action_icon(const char *file_name)
{
    return resource_icon(QStringLiteral("icons/") + QLatin1String(file_name));
}

} // namespace tarvik::ui

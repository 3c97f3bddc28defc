/*
 * Builds the shared configuration once, on the first call, from the update origin compiled in.
 */
#include "app/config.h"

namespace tarvik {

const AppConfig &AppConfig::defaults()
{
    static const AppConfig config = [] {
        AppConfig c;
        const QString origin = QStringLiteral(TARVIK_UPDATE_ORIGIN);
        if (!origin.isEmpty()) {
            QString trimmed = origin;
            // The manifest path starts with a slash, so one left here would be doubled.
            while (trimmed.endsWith(QLatin1Char('/')))
                trimmed.chop(1);
            c.UPDATE_MANIFEST_URL = trimmed + QLatin1String(UPDATE_MANIFEST_PATH);
        }
        return c;
    }();
    return config;
}

} // namespace tarvik

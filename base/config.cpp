/*
 * Builds the default configuration once, from macros fixed at build time, and returns the same
 * constant object on every call.
 */
#include "base/config.h"

namespace tarvik {

const AppConfig &AppConfig::defaults()
{
    static const AppConfig config = [] {
        AppConfig c;
        c.SELF_UPDATE = TARVIK_SELF_UPDATE != 0;
        c.UPDATE_PUBLIC_KEY = QByteArrayLiteral(TARVIK_UPDATE_PUBLIC_KEY).trimmed();
        const QString origin = QStringLiteral(TARVIK_UPDATE_ORIGIN);
        if (!origin.isEmpty()) {
            QString trimmed = origin;
            // Trailing slashes go because the appended path brings its own.
            while (trimmed.endsWith(QLatin1Char('/')))
                trimmed.chop(1);
            c.UPDATE_MANIFEST_URL = trimmed + QLatin1String(UPDATE_MANIFEST_PATH);
        }
        return c;
    }();
    return config;
}

} // namespace tarvik

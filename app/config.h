#pragma once

#include <QString>

namespace tarvik {

// Built-in configuration; the program reads no configuration file.
struct AppConfig {
    // Empty when the build set no update server, which turns the start-up check off.
    QString UPDATE_MANIFEST_URL;
    bool UPDATE_CHECK_ON_START = true;

    static const AppConfig &defaults();
};

inline constexpr char UPDATE_MANIFEST_PATH[] = "/downloads/tarvik/latest.json";

} // namespace tarvik

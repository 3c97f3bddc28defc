#pragma once

#include <QByteArray>
#include <QString>

namespace tarvik {

// Built-in configuration; the program reads no configuration file.
struct AppConfig {
    // Empty when the build set no update server, which turns the start-up check off.
    QString UPDATE_MANIFEST_URL;
    bool UPDATE_CHECK_ON_START = true;
    // Whether this build updates itself (the Windows installer); elsewhere the package
    // manager does, and the start-up never asks the update server.
    bool SELF_UPDATE = false;
    // Base64 of the Ed25519 key that signs the manifest; empty: manifests are not signed.
    QByteArray UPDATE_PUBLIC_KEY;
    // The start-up check's whole time, whatever the server does.
    int UPDATE_CHECK_DEADLINE_MS = 10000;

    static const AppConfig &defaults();
};

inline constexpr char UPDATE_MANIFEST_PATH[] = "/downloads/tarvik/latest.json";

} // namespace tarvik

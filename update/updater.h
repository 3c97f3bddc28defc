#pragma once

#include "app/version.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvik {

// An update that the manifest on the server offers.
struct UpdateInfo {
    QString version;  // trimmed
    QString url;      // of the installer, trimmed
    QString sha256;   // expected digest of the installer, lower-case hex, trimmed
    bool mandatory = false;
    QString notes;    // as the manifest gave them
};

// One or more non-negative whole numbers. A number too large for 64 bits counts as the
// largest one that fits.
using ParsedVersion = std::vector<std::uint64_t>;

// "1.2.3" -> (1, 2, 3); "2.0-beta" -> (2, 0); "v1.2" -> (0); never empty.
ParsedVersion parse_version(const QString &v);
// True when `remote` is strictly newer than `local`; missing trailing parts count as 0.
bool is_newer(const QString &remote, const QString &local);

// Asks the manifest at `manifest_url` whether a version newer than `current_version` exists.
// Every network, HTTP and JSON failure, an unusable manifest and an offer that is not newer
// give no value and a line in the log. Throws tarvik::Error only when the manifest is JSON
// whose top level is not an object. `timeout` is in seconds.
std::optional<UpdateInfo> check_for_update(const QString &manifest_url,
                                           const QString &current_version = QString::fromLatin1(APP_VERSION),
                                           int timeout = 8);

// Bytes written so far, and the length the server announced (0 when it announced none).
using DownloadProgress = std::function<void(qint64 downloaded, qint64 total)>;
// Asked once for every chunk received, before it is written; true stops the download.
using DownloadCancel = std::function<bool()>;

// Downloads the installer at `url` into a new file "Tarvik_Setup_<random>.exe" in the
// system's temporary folder and returns its path. With an expected digest, a file whose
// SHA-256 differs is deleted and the download fails. Failures throw tarvik::Error whose text
// is meant for the user. `timeout` is in seconds.
QString download_installer(const QString &url, const QString &expected_sha256 = QString(),
                           const DownloadProgress &progress_cb = {}, const DownloadCancel &cancel_cb = {},
                           int timeout = 30);

// Starts the installer as an independent process and ends this process at once with exit
// code 0, without any clean-up. Comes back only by throwing tarvik::Error: the text is the
// path when the file is missing, otherwise the system's reason.
[[noreturn]] void run_installer_and_exit(const QString &installer_path, bool silent = false);

// The installer's argument list: the path, then Inno Setup's unattended switches when silent.
QStringList installer_arguments(const QString &installer_path, bool silent);

namespace detail {
// One command line that CommandLineToArgvW (and so the C run-time of the started program)
// splits back into exactly `arguments`.
QString windows_command_line(const QStringList &arguments);
} // namespace detail

} // namespace tarvik

#pragma once

#include "base/version.h"
#include "update/manifest.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvik {

// How long the whole start-up check may take, signature included, whatever the server does.
inline constexpr std::chrono::milliseconds UPDATE_CHECK_DEADLINE{10000};

struct UpdateCheck {
    QString manifest_url;
    QString current_version = QString::fromLatin1(APP_VERSION);
    // For everything: look-up, connection, TLS, the manifest and its signature.
    std::chrono::milliseconds deadline = UPDATE_CHECK_DEADLINE;
    // Base64 of the raw Ed25519 public key. With one, the manifest must come with a valid
    // signature at manifest_url + ".sig" and must not be past its "expires"; without
    // one, manifests are taken as they come.
    QByteArray public_key_base64;
};

// Asks the manifest whether a version newer than `current_version` exists. Every network,
// HTTP and JSON failure, an unusable, unsigned, badly signed or expired manifest and an
// offer that is not newer give no value and a line in the log. Throws tarvik::Error only
// when the manifest is JSON whose top level is not an object.
std::optional<UpdateInfo> check_for_update(const UpdateCheck &check);
std::optional<UpdateInfo> check_for_update(const QString &manifest_url,
                                           const QString &current_version = QString::fromLatin1(APP_VERSION),
                                           std::chrono::milliseconds deadline = UPDATE_CHECK_DEADLINE);

// Bytes written so far, and the length the server announced (0 when it announced none).
using DownloadProgress = std::function<void(qint64 downloaded, qint64 total)>;
// Asked several times a second, also while the server sends nothing; true stops the
// download within a fraction of a second.
using DownloadCancel = std::function<bool()>;

// Downloads the installer at `url` into a new file "Tarvik_Setup_<random>.exe" in the
// system's temporary folder and returns its path. With an expected digest, a file whose
// SHA-256 differs fails the download. A failed or cancelled download leaves no file.
// Failures throw tarvik::Error whose text is meant for the user (http::Cancelled when
// cancelled) and write one warning line. `timeout` is in seconds, for each wait.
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

#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace tarvik {

inline constexpr char APP_NAME[] = "Tarvik";

// Read-only files installed with the program: resource_dir_for() the executable's folder.
QString base_dir();

// The resource folder of a program whose executable lies in `exe_dir`: that folder when
// it holds "styles.qss" (the Windows installation, a developer build), else
// `exe_dir`/../share/tarvik when that holds it (the Linux package), else `exe_dir`.
QString resource_dir_for(const QString &exe_dir);

// `relative` joined to base_dir(), made absolute with "." / ".." removed and links
// followed. An absolute argument (a stored image path, say) comes back normalised.
QString resource_path(const QString &relative);

// Writable per-user folder: %APPDATA%\Tarvik, or ~/AppData/Roaming/Tarvik when APPDATA
// is unset or empty. Created on every call; throws tarvik::Error with the system's text
// when that fails.
QString user_data_dir();

// user_data_dir() joined with the parts; only the user data folder itself is created.
QString user_path(const QStringList &parts);
inline QString user_path(const QString &part) { return user_path(QStringList{part}); }

// "logs" inside the user data folder, created on every call.
QString logs_dir();

// user_path("stok_takip.db").
QString database_path();

inline constexpr char DATABASE_FILE_NAME[] = "stok_takip.db";

// What holds the user's data is for its owner alone on Linux: folders 0700, files 0600,
// whatever the umask. On Windows the per-user profile already keeps others out and
// these leave the system's defaults alone.
//
// Creates `dir` and any missing parent; each folder this creates is owner-only. Throws
// tarvik::Error with the system's text when that fails or `dir` is not a folder.
QString make_private_dir(const QString &dir);
// Opens `file` in `mode`; a file that the open creates is owner-only from the start.
bool open_private(QFile &file, QIODevice::OpenMode mode);
// Makes an existing file owner-only; true when done (always on Windows).
bool restrict_to_owner(const QString &path);

// Tests point the resource folder somewhere of their own; an empty text restores the
// executable's folder.
void set_base_dir_override(const QString &dir);

} // namespace tarvik

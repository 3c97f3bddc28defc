#pragma once

// Account constants, the password rule and the records of the accounts part of the store.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace tarvik {

inline constexpr int PBKDF2_ITER = 200000;
inline constexpr int SALT_BYTES = 16;
inline constexpr int MAX_FAILED_ATTEMPTS = 5;
inline constexpr int LOCKOUT_SECONDS = 300;
inline constexpr int MIN_PASSWORD_LENGTH = 8;
inline const QStringList VALID_ROLES = {QStringLiteral("admin"), QStringLiteral("editor"),
                                        QStringLiteral("viewer"), QStringLiteral("user")};

inline constexpr char DEFAULT_ADMIN_USERNAME[] = "zelvoran";
inline constexpr char CREDENTIALS_FILE_NAME[] = "ILK_GIRIS_BILGILERI.txt";

struct PolicyResult {
    bool accepted = false;
    QString message; // empty when accepted
};

// At least MIN_PASSWORD_LENGTH characters, a letter of any alphabet and a digit; the
// first broken rule decides the message.
PolicyResult validate_password_policy(const std::optional<QString> &password);

// `length` characters drawn uniformly from 56 (letters and digits without the look-alikes
// I l 1 O o 0) with a secure random source, drawn again until the policy accepts them.
QString _generate_strong_password(int length = 14);

struct UserRow {
    std::int64_t id = 0;
    QString username;
    QString password_hash;
    std::optional<QString> password_salt;
    std::optional<std::int64_t> must_change_pw;
    std::optional<QString> role;
};

struct LockStatus {
    bool locked = false;
    std::int64_t remaining_seconds = 0; // whole seconds; 0 when not locked
    bool operator==(const LockStatus &) const = default;
};

struct AuditRow {
    QString ts;
    std::optional<QString> username;
    QString action;
    std::optional<QString> detail;
};

struct UserRoleRow {
    QString username;
    std::optional<QString> role;
};

} // namespace tarvik

// What one sign-in check costs next to a bare PBKDF2 of the same strength, measured in
// the same run: a right password, a wrong one and a user name that no account has
// should all cost one derivation, so that timing tells nothing about either.
//
// Usage: bench_verify [repetitions]   (default 5; the median is printed)

#include "store/accounts.h"
#include "store/database.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double elapsed_ms(const std::function<void()> &fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void raw_pbkdf2(const QByteArray &password, const unsigned char *salt)
{
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), salt, 16, 200000, EVP_sha256(), int(sizeof out),
                          out) != 1) {
        std::fprintf(stderr, "PKCS5_PBKDF2_HMAC failed\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Everything the store writes (database, credentials file, log) stays in here.
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    qputenv("APPDATA", QDir(tmp.path()).filePath(QStringLiteral("appdata")).toLocal8Bit());
    qputenv("HOME", tmp.path().toLocal8Bit());

    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    tarvik::Database db(QDir(tmp.path()).filePath(QStringLiteral("bench.db")));
    const QString name = QStringLiteral("olcum");
    const QString password = QStringLiteral("Olcum2024parola");
    if (!db.add_user(name, password)) {
        std::fprintf(stderr, "cannot create the account\n");
        return 1;
    }

    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1) {
        std::fprintf(stderr, "RAND_bytes failed\n");
        return 1;
    }
    const QByteArray raw_password = password.toUtf8();

    struct Case {
        const char *label;
        QString username;
        QString password;
        bool expected;
    };
    const Case cases[] = {
        {"verify_user (right password)", name, password, true},
        {"verify_user (wrong password)", name, QStringLiteral("Olcum2024parolb"), false},
        {"verify_user (unknown user)  ", QStringLiteral("kimse"), password, false},
    };

    std::printf("%d repetitions each, median; PBKDF2-HMAC-SHA256, %d iterations\n", reps, tarvik::PBKDF2_ITER);
    for (const Case &c : cases) {
        // One unmeasured round so that first-use costs (pages, caches) stay out.
        if (db.verify_user(c.username, c.password) != c.expected) {
            std::fprintf(stderr, "%s: unexpected result\n", c.label);
            return 1;
        }
        raw_pbkdf2(raw_password, salt);

        // Alternated so that a change of machine load falls on both alike.
        std::vector<double> verify_times, raw_times;
        for (int i = 0; i < reps; ++i) {
            verify_times.push_back(elapsed_ms([&] { db.verify_user(c.username, c.password); }));
            raw_times.push_back(elapsed_ms([&] { raw_pbkdf2(raw_password, salt); }));
        }
        const double v = median(verify_times);
        const double r = median(raw_times);
        std::printf("%s: %.1f ms   raw PBKDF2: %.1f ms   ratio %.2f (goal <= 1.10)\n", c.label, v, r, v / r);
    }
    return 0;
}

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tarvik {

// The main window's texts in one language: a constant table from a dotted key
// ("msg.stock_saved") to its text. Every value is a text except "table.headers", which is
// the list of the product table's 14 column titles. Both languages hold the same keys in
// the same order.
//
// A TextTable is only a tag naming the language; the data is built once on first use, so
// TR and EN are constant from the start of the program and safe to use from any static
// initialiser. Copying or comparing a table is free.
class TextTable {
public:
    enum class Language : unsigned char { Turkish, English };

    explicit constexpr TextTable(Language language) noexcept : language_(language) {}

    // Strict lookup of a key that must be present. A missing key is a programming error:
    // it asserts in debug builds and, in release builds, logs a warning and returns the key
    // itself so that the typo shows on screen. "table.headers" is a list, not a text; use
    // headers().
    const QString &text(QStringView key) const;
    const QString &operator[](QStringView key) const { return text(key); }

    // The key's text when this table holds it, otherwise `fallback`.
    QString get(QStringView key, const QString &fallback) const;

    bool contains(QStringView key) const;

    // "table.headers": the product table's column titles by column index.
    const QStringList &headers() const;

    // Every key in table order, "table.headers" included.
    QStringList keys() const;

    // The key's text with each "{}" replaced by the next argument (see fill_placeholders).
    QString format(QStringView key, const QStringList &args) const;

    // "TR" or "EN".
    QString code() const;

    constexpr Language language() const noexcept { return language_; }

    friend constexpr bool operator==(TextTable, TextTable) noexcept = default;

private:
    Language language_;
};

inline constexpr TextTable TR{TextTable::Language::Turkish};
inline constexpr TextTable EN{TextTable::Language::English};

// The table for a language code, ignoring case: "TR" is Turkish, an empty code counts as
// "TR", every other code is English.
const TextTable &table_for_language(const QString &code);

// The language chosen in the window settings (organisation "Zelvoran", application
// "Tarvik", value "language"; "TR" when absent), for the windows that come before or
// without the main window.
QString saved_language_code();
const TextTable &saved_language_table();

// Replaces each "{}" of `pattern` by the next argument, left to right, in one pass (braces
// inside an argument are not placeholders). Placeholders beyond the last argument are left
// as they are; surplus arguments are ignored.
QString fill_placeholders(const QString &pattern, const QStringList &args);

} // namespace tarvik

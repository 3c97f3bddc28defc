#pragma once

// Text as the program searches and sorts it. The data is Turkish whatever the interface
// language: case is ignored with I, ı, İ and i taken as one letter (a user typing
// "istanbul" means "İstanbul" and "ISTANBUL" alike), and text sorts in the Turkish
// alphabet. The product table and the audit log search both fold with these, so the two
// find the same things.

#include <QChar>
#include <QString>
#include <QStringView>

namespace tarvik {

inline bool is_turkish_i(char16_t c) { return c == u'i' || c == u'I' || c == u'\u0131' || c == u'\u0130'; }

// ---------------------------------------------------------------- case folding

// One code point as searches see it: Unicode's simple case folding, with I, ı and İ
// folded to i as well, which Unicode leaves apart (it folds only I, and to the English i).
// Simple folding keeps every letter one letter, so folded texts line up with the originals.
// Inline: the audit log search folds every character of every row it reads.
inline char32_t fold_code_point(char32_t c)
{
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    if (c == U'\u0130' || c == U'\u0131')
        return U'i';
    return QChar::toCaseFolded(c);
}

// The same per UTF-16 unit, as a table of 65,536 entries, for scanning many texts fast.
// Surrogates stay as they are; texts holding them are searched through a regular
// expression (which folds whole code points) or through fold_for_search().
const char16_t *fold_table();

// A whole text folded code point by code point.
QString fold_for_search(QStringView text);

// ---------------------------------------------------------------- collation

// Per UTF-16 unit, its primary weight for sorting text: ASCII punctuation and spaces by
// code, then digits, then letters in the Turkish alphabet with case ignored (I is the
// capital of ı, İ of i) and other accents folded to their letter (â as a, î as i), then
// everything else by its lower-case code. Every weight of ASCII, a digit or a Turkish
// letter is below 0x200.
const char16_t *weight_table();

// Orders two texts by weight_table(), then the shorter first, then by code units, so the
// order is total: <0 when `a` goes first, 0 only for equal texts, >0 otherwise.
int compare_text(QStringView a, QStringView b);

// ---------------------------------------------------------------- regular expressions

// The regular expression `pattern` with every literal I, ı, İ and i standing for all
// four (escapes, group names, options and property names are left as they are). Meant
// for case-insensitive matching. A valid pattern never comes back invalid: where the
// rewriting would break it, it comes back as it is.
QString turkish_i_pattern(const QString &pattern);

// A fixed text as a regular expression. Only ASCII punctuation is escaped; letters stay
// plain so that turkish_i_pattern() still sees the i's.
QString literal_pattern(const QString &text);

} // namespace tarvik

#pragma once

#include "base/texts.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tarvik {

// Numbers as people type them into a form of the given language.
//
// Turkish: "," is the decimal mark; "." or a space groups digits in threes. English swaps
// "," and "." (a space groups in both). The group mark also stands for a decimal point
// when it is followed by other than exactly three digits and no decimal mark comes after
// it, so "1.50" is 1,5 in a Turkish form. What is read:
//   - blanks around the number are ignored;
//   - only ASCII digits, the two marks and spaces; no sign, exponent, "inf" or "nan";
//   - groups after the first are exactly three digits and the first is one to three
//     digits not starting with 0 ("12.34.567" and "0.500" are refused), with one kind of
//     group mark per number;
//   - a decimal part needs digits on both sides of its mark (",5" and "5," are refused);
//   - a text with too many decimals, or a value out of range, is refused: nothing is ever
//     rounded or cut to fit.
// An empty text reads as nothing; the caller decides what an empty field means.

// An amount of money: at most `max_decimals` decimals, 0 to `maximum`.
std::optional<double> read_amount(const QString &text, TextTable::Language language, int max_decimals,
                                  double maximum);

// A whole count, `minimum` to `maximum`; any decimal part is refused, even ",0".
std::optional<std::int64_t> read_count(const QString &text, TextTable::Language language, std::int64_t minimum,
                                       std::int64_t maximum);

// An amount written so that read_amount() in the same language reads it back: no
// grouping, the language's decimal mark, at most `max_decimals` decimals (fewer when they
// are zeros) and always at least one ("12,0", "12,5" in Turkish; "12.5" in English).
QString amount_text(double value, TextTable::Language language, int max_decimals);

// A price as a reader of the language expects it: grouped in threes, two decimals, then
// the currency. Turkish "1.234,50 TL" (the lira's code TRY is written "TL", others by
// their code: "89,90 USD"), English "1,234.50 TRY". No currency: the amount alone.
QString money_text(double amount, const QString &currency, TextTable::Language language);

// A point in time as every window of the language writes it: "16.12.2026 18:52:35" in
// Turkish, "16 Dec 2026 18:52:35" in English. An invalid time is an empty text.
QString date_time_text(const QDateTime &time, TextTable::Language language);
// The same for a stored time stamp ("2026-12-16 18:52:35", also with "T" or fractions);
// a text that is no time stamp is given back as it is.
QString date_time_text(const QString &stored, TextTable::Language language);

} // namespace tarvik

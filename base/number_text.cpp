/*
 * Reads typed numbers and writes amounts, prices and times in the style of a language. Reading
 * takes two steps: split_number checks the characters and separates the whole digits from the
 * fraction, then read_amount or read_count parses the plain digits with from_chars, which ignores
 * the system locale. A failure in either step gives no value. Readers and number writers take
 * their marks from marks_of, so both sides agree on them.
 */
#include "base/number_text.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <system_error>

namespace tarvik {
namespace {

struct Marks {
    QChar decimal;
    QChar group;
};

Marks marks_of(TextTable::Language language)
{
    return language == TextTable::Language::Turkish ? Marks{u',', u'.'} : Marks{u'.', u','};
}

// ASCII only, unlike QChar::isDigit, so the later toLatin1 calls lose nothing.
bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// Empty text fails too, which is what refuses a number with nothing before or after its decimal
// mark.
bool all_digits(QStringView text)
{
    for (QChar c : text)
        if (!is_digit(c))
            return false;
    return !text.isEmpty();
}

// The digits of a whole part that may be grouped in threes by `group` or by spaces, one
// kind per number; no value when the grouping is wrong.
std::optional<QString> ungroup(QStringView text, QChar group)
{
    const bool by_mark = text.contains(group);
    const bool by_space = text.contains(u' ');
    if (by_mark && by_space)
        return std::nullopt;
    // Leading zeros pass when nothing is grouped: "007" reads as 7.
    if (!by_mark && !by_space)
        return all_digits(text) ? std::optional<QString>(text.toString()) : std::nullopt;
    // Empty pieces are kept, so a doubled mark or space yields a group of size 0 and is refused
    // below.
    const QList<QStringView> groups = text.split(by_mark ? group : QChar(u' '));
    const QStringView first = groups.front();
    // "0.500" groups nothing worth grouping; better refused than read as five hundred.
    if (!all_digits(first) || first.size() > 3 || first.front() == u'0')
        return std::nullopt;
    QString digits = first.toString();
    for (qsizetype i = 1; i < groups.size(); ++i) {
        if (groups[i].size() != 3 || !all_digits(groups[i]))
            return std::nullopt;
        digits += groups[i];
    }
    return digits;
}

struct Parts {
    QString whole;
    QString fraction; // empty when the text has no decimal part
};

// Finds the decimal point first, then checks the two sides separately: the fraction must be bare
// digits, while the whole part may be grouped.
std::optional<Parts> split_number(const QString &typed, TextTable::Language language)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const Marks marks = marks_of(language);
    for (QChar &c : text) {
        if (c.isSpace())
            c = u' '; // no-break and thin spaces group as a space does
        else if (!is_digit(c) && c != marks.decimal && c != marks.group)
            return std::nullopt;
    }

    // Index of the mark that acts as the decimal point, or -1 for a whole number.
    qsizetype point = -1;
    const qsizetype decimals = text.count(marks.decimal);
    if (decimals > 1)
        return std::nullopt;
    if (decimals == 1) {
        point = text.indexOf(marks.decimal);
    } else if (const qsizetype last_group = text.lastIndexOf(marks.group); last_group >= 0) {
        // A group mark not followed by exactly three digits can only be a decimal point.
        const QStringView tail = QStringView(text).mid(last_group + 1);
        // In Turkish, "1.500" keeps its mark as grouping and gives 1500, while "1.234.5" splits at
        // the last mark into 1234 and 5.
        if (!(tail.size() == 3 && all_digits(tail)))
            point = last_group;
    }

    Parts parts;
    QStringView whole = text;
    if (point >= 0) {
        const QStringView fraction = QStringView(text).mid(point + 1);
        // Also refuses group marks after the decimal mark, such as "1,234.567" in Turkish.
        if (!all_digits(fraction))
            return std::nullopt;
        parts.fraction = fraction.toString();
        whole = QStringView(text).left(point);
    }
    const std::optional<QString> digits = ungroup(whole, marks.group);
    if (!digits)
        return std::nullopt;
    parts.whole = *digits;
    return parts;
}

} // namespace

std::optional<double> read_amount(const QString &text, TextTable::Language language, int max_decimals,
                                  double maximum)
{
    const std::optional<Parts> parts = split_number(text, language);
    // Digits are counted as typed, so "1,500" in Turkish is refused at two decimals even though
    // its last zeros add nothing.
    if (!parts || parts->fraction.size() > max_decimals)
        return std::nullopt;
    QByteArray c_text = parts->whole.toLatin1();
    if (!parts->fraction.isEmpty())
        c_text += '.' + parts->fraction.toLatin1();
    double value = 0;
    const char *first = c_text.constData();
    const char *last = first + c_text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // No sign gets past split_number, so the value cannot be negative and only the upper bound
    // needs checking.
    if (error != std::errc() || end != last || !std::isfinite(value) || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> read_count(const QString &text, TextTable::Language language, std::int64_t minimum,
                                       std::int64_t maximum)
{
    const std::optional<Parts> parts = split_number(text, language);
    // The fraction's presence decides, not its value; "1.500" in Turkish has none and counts as
    // 1500.
    if (!parts || !parts->fraction.isEmpty())
        return std::nullopt;
    const QByteArray c_text = parts->whole.toLatin1();
    std::int64_t value = 0;
    const char *first = c_text.constData();
    const char *last = first + c_text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // A number too large for 64 bits comes back as an error from from_chars, so it never wraps
    // into the permitted range.
    if (error != std::errc() || end != last || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

QString amount_text(double value, TextTable::Language language, int max_decimals)
{
    if (value == 0.0)
        value = 0.0; // no "-0,0"
    QString text = QString::number(value, 'f', max_decimals);
    if (max_decimals > 0) {
        // Stops at the last zero after the point: "12.50" becomes "12.5", and "12.00" becomes
        // "12.0".
        while (text.endsWith(u'0') && text.at(text.size() - 2) != u'.')
            text.chop(1);
    }
    // QString::number writes "." whatever the locale, so the language's mark is put in only after
    // the trimming that looks for it.
    text.replace(u'.', marks_of(language).decimal);
    return text;
}

QString money_text(double amount, const QString &currency, TextTable::Language language)
{
    if (amount == 0.0)
        amount = 0.0; // no "-0,00"
    const Marks marks = marks_of(language);
    // The sign is set aside before grouping; left in, "-123456" would be counted as seven
    // characters and get a mark right after the minus.
    const bool negative = amount < 0;
    // Rounded once to cents, then the whole part grouped by hand: QLocale's groups
    // differ between Qt versions and systems (a no-break space, a lone four-digit group).
    QString digits = QString::number(negative ? -amount : amount, 'f', 2);
    const qsizetype point = digits.indexOf(u'.');
    QString whole = digits.left(point);
    // Works from the right so that the positions still to come stay valid: "1234567" becomes
    // "1234.567", then "1.234.567" in Turkish.
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, marks.group);
    QString text = (negative ? QStringLiteral("-") : QString()) + whole + marks.decimal + digits.mid(point + 1);
    const QString code = currency.trimmed();
    if (code.isEmpty())
        return text;
    const bool lira = language == TextTable::Language::Turkish && code.compare(u"TRY", Qt::CaseInsensitive) == 0;
    return text + QLatin1Char(' ') + (lira ? QStringLiteral("TL") : code);
}

QString date_time_text(const QDateTime &time, TextTable::Language language)
{
    if (!time.isValid())
        return {};
    // Month names in the window's language, not the system's.
    const TextTable &T = language == TextTable::Language::Turkish ? TR : EN;
    const QLocale locale(language == TextTable::Language::Turkish ? QLocale::Turkish : QLocale::English);
    return locale.toString(time, T[u"audit.time_format"]);
}

QString date_time_text(const QString &stored, TextTable::Language language)
{
    QString text = stored.trimmed();
    text.replace(u'T', u' ');
    // The date and time take exactly 19 characters, so a fraction's point can only stand at index
    // 19.
    const qsizetype fraction = text.indexOf(u'.', 19);
    if (fraction == 19)
        text.truncate(19);
    const QDateTime time = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Anything else left after the seconds, such as a "Z", makes the text longer than 19, and the
    // stored form is returned untouched.
    return time.isValid() && text.size() == 19 ? date_time_text(time, language) : stored;
}

} // namespace tarvik

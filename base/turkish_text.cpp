#include "base/turkish_text.h"

#include <QRegularExpression>

#include <QList>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvik {

// ---------------------------------------------------------------- case folding

const char16_t *fold_table()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char32_t folded = QChar::isSurrogate(c) ? c : fold_code_point(c);
            t[c] = folded > 0xFFFF ? char16_t(c) : char16_t(folded);
        }
        return t;
    }();
    return table.data();
}

QString fold_for_search(QStringView text)
{
    std::u32string folded;
    folded.reserve(std::size_t(text.size()));
    for (const char32_t c : text.toUcs4())
        folded.push_back(fold_code_point(c));
    return QString::fromUcs4(folded.data(), qsizetype(folded.size()));
}

// ---------------------------------------------------------------- collation

namespace {

// The Turkish alphabet, with q, w and x where other Latin alphabets keep them.
constexpr char16_t kAlphabet[] = u"abc\u00e7defg\u011fh\u0131ijklmno\u00f6pqrs\u015ftu\u00fcvwxyz";

} // namespace

const char16_t *weight_table()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000);
        const auto letter_weight = [](char32_t lower) -> int {
            for (int i = 0; kAlphabet[i]; ++i) {
                if (kAlphabet[i] == lower)
                    return 0x100 + i;
            }
            return -1;
        };
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c < 0x80 && !QChar::isLetterOrNumber(c)) {
                t[c] = char16_t(c);
                continue;
            }
            if (c >= u'0' && c <= u'9') {
                t[c] = char16_t(0x80 + (c - u'0'));
                continue;
            }
            if (QChar::isSurrogate(c)) {
                t[c] = char16_t(c + 0x200);
                continue;
            }
            char32_t lower = c == u'I' ? U'\u0131' : c == u'\u0130' ? U'i' : QChar::toLower(c);
            if (lower > 0xFFFF)
                lower = c;
            int weight = letter_weight(lower);
            if (weight < 0 && QChar::decompositionTag(lower) == QChar::Canonical) {
                const QString parts = QChar::decomposition(lower);
                if (!parts.isEmpty() && parts.at(0).unicode() < 0x80)
                    weight = letter_weight(parts.at(0).toLower().unicode());
            }
            t[c] = weight >= 0 ? char16_t(weight) : char16_t(std::min<char32_t>(lower + 0x200, 0xFFFF));
        }
        return t;
    }();
    return table.data();
}

int compare_text(QStringView a, QStringView b)
{
    const char16_t *weight = weight_table();
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        const char16_t wx = weight[x[i]];
        const char16_t wy = weight[y[i]];
        if (wx != wy)
            return wx < wy ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// ---------------------------------------------------------------- Turkish i in patterns

QString literal_pattern(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            out += QLatin1String("\\x{0}");
        else if (u < 0x80 && !c.isLetterOrNumber() && u != u'_')
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out;
}

namespace {

const QString kAnyI = QStringLiteral("[i\u0131I\u0130]");

// Copies a pattern, standing each literal i for the four. Whatever is not a literal
// character (escapes and their arguments, group names, options, verbs, POSIX class
// names) is copied as it is, so a valid pattern stays valid and means what it meant.
class TurkishIRewriter {
public:
    explicit TurkishIRewriter(const QString &pattern)
        : p_(pattern), n_(pattern.size()), extended_(pattern.contains(extended_option()))
    {
    }

    QString run()
    {
        QString out;
        out.reserve(n_ + 16);
        while (i_ < n_) {
            const QChar c = p_[i_];
            if (c == QLatin1Char('\\')) {
                escape(out, nullptr);
            } else if (c == QLatin1Char('[')) {
                char_class(out);
            } else if (c == QLatin1Char('(') && at(i_ + 1) == u'?') {
                group_head(out);
            } else if (c == QLatin1Char('(') && at(i_ + 1) == u'*') {
                verb(out);
            } else if (c == QLatin1Char('#') && extended_) {
                // A comment of the extended form, as it is through its line end. Where the
                // form is on only further on, an i after a '#' keeps its case: no harm.
                take_through(out, u'\n');
            } else {
                out += is_turkish_i(c.unicode()) ? kAnyI : QString(c);
                ++i_;
            }
        }
        return out;
    }

private:
    char16_t at(qsizetype k) const { return k < n_ ? p_[k].unicode() : 0; }

    void take(QString &out, qsizetype count)
    {
        count = std::min(count, n_ - i_);
        out += QStringView(p_).mid(i_, count);
        i_ += count;
    }

    // Copies through the first `close` at or after the current position (or to the end).
    void take_through(QString &out, char16_t close)
    {
        const qsizetype end = p_.indexOf(QChar(close), i_);
        take(out, end < 0 ? n_ - i_ : end - i_ + 1);
    }

    // At a backslash. Inside a class (`class_has_i` set) a quoted i is kept and noted.
    void escape(QString &out, bool *class_has_i)
    {
        const char16_t e = at(i_ + 1);
        const char16_t next = at(i_ + 2);
        if (e == u'Q') {
            // \Q...\E: each quoted character as a literal of its own.
            i_ += 2;
            qsizetype end = p_.indexOf(QStringLiteral("\\E"), i_);
            if (end < 0)
                end = n_;
            for (; i_ < end; ++i_) {
                const QChar c = p_[i_];
                if (is_turkish_i(c.unicode())) {
                    if (class_has_i) {
                        *class_has_i = true;
                        out += c;
                    } else {
                        out += kAnyI;
                    }
                } else if (c.isSpace() || c.category() == QChar::Other_Control) {
                    // By its number: the extended form (?x) would pass over it as a space.
                    out += QStringLiteral("\\x{%1}").arg(c.unicode(), 0, 16);
                } else {
                    out += literal_pattern(QString(c));
                }
            }
            i_ = std::min(end + 2, n_);
        } else if ((e == u'p' || e == u'P') && next != u'{') {
            take(out, 3); // \pL
        } else if (e == u'c') {
            take(out, 3); // \cI is a control character
        } else if (next == u'{' && (e == u'p' || e == u'P' || e == u'x' || e == u'o' || e == u'N' || e == u'g' ||
                                    e == u'k')) {
            take_through(out, u'}');
        } else if ((e == u'g' || e == u'k') && (next == u'<' || next == u'\'')) {
            take(out, 3);
            take_through(out, next == u'<' ? u'>' : u'\'');
        } else {
            take(out, 2);
        }
    }

    // At '['. A class holding a literal i becomes a group that also takes the other
    // three; appending them inside could turn a trailing '-' into a range.
    void char_class(QString &out)
    {
        QString body = QStringLiteral("[");
        ++i_;
        bool negated = false;
        if (at(i_) == u'^') {
            negated = true;
            take(body, 1);
        }
        if (at(i_) == u']') // a ']' first is a literal
            take(body, 1);
        bool has_i = false;
        bool closed = false;
        while (i_ < n_) {
            const char16_t c = at(i_);
            if (c == u']') {
                take(body, 1);
                closed = true;
                break;
            }
            if (c == u'\\') {
                escape(body, &has_i);
            } else if (c == u'[' && (at(i_ + 1) == u':' || at(i_ + 1) == u'.' || at(i_ + 1) == u'=')
                       && posix_class_end(i_) >= 0) {
                // [:alpha:] and the like: copy the name through its ":]".
                take(body, posix_class_end(i_) - i_);
            } else {
                has_i = has_i || is_turkish_i(c);
                take(body, 1);
            }
        }
        if (!closed || !has_i)
            out += body;
        else if (negated)
            out += QStringLiteral("(?:(?!") + kAnyI + QLatin1Char(')') + body + QLatin1Char(')');
        else
            out += QStringLiteral("(?:") + body + QLatin1Char('|') + kAnyI + QLatin1Char(')');
    }

    // Where a POSIX class such as [:alpha:] that starts at `from` ends (past its ":]"),
    // or -1 when the "[:" starts none: a "]" or another "[:" before the ":]" makes it a
    // plain "[" and ":", as the regular expression library reads it.
    qsizetype posix_class_end(qsizetype from) const
    {
        const char16_t terminator = at(from + 1);
        for (qsizetype k = from + 2; k < n_; ++k) {
            const char16_t c = at(k);
            if (c == u'\\' && (at(k + 1) == u']' || at(k + 1) == u'\\'))
                ++k;
            else if ((c == u'[' && at(k + 1) == terminator) || c == u']')
                return -1;
            else if (c == terminator && at(k + 1) == u']')
                return k + 2;
        }
        return -1;
    }

    // At "(?": copies what comes before the group's pattern (names, options, conditions).
    void group_head(QString &out)
    {
        take(out, 2);
        const char16_t c = at(i_);
        const char16_t next = at(i_ + 1);
        switch (c) {
        case u':': case u'=': case u'!': case u'>': case u'|': case u'*':
            return; // the pattern follows
        case u'<':
            if (next == u'=' || next == u'!')
                return; // look-behind
            take_through(out, u'>');
            return;
        case u'\'':
            take(out, 1);
            take_through(out, u'\'');
            return;
        case u'P':
            if (next == u'<')
                take_through(out, u'>');
            else
                take_through(out, u')');
            return;
        case u'(':
            if (next == u'?' || next == u'*')
                return; // an assertion as the condition: a group of its own
            take_through(out, u')');
            return;
        case u'#': case u'&': case u'R': case u'C': case u'+':
            take_through(out, u')');
            return;
        default:
            if (QChar::isDigit(c) || (c == u'-' && QChar::isDigit(next))) {
                take_through(out, u')');
                return;
            }
            // Options such as (?i) or (?x-i: ...
            while (i_ < n_ && (QChar::isLetter(at(i_)) || at(i_) == u'-' || at(i_) == u'^'))
                take(out, 1);
        }
    }

    // At "(*": verbs and start options are copied whole; an assertion written out in
    // lower case, such as (*positive_lookahead: ...), goes on to its pattern.
    void verb(QString &out)
    {
        qsizetype k = i_ + 2;
        while (k < n_ && (QChar::isLetter(at(k)) || at(k) == u'_'))
            ++k;
        if (k > i_ + 2 && QChar::isLower(at(i_ + 2)) && at(k) == u':') {
            take(out, k + 1 - i_);
            return;
        }
        take_through(out, u')');
    }

    // An option setting that turns the extended form (?x) on somewhere.
    static const QRegularExpression &extended_option()
    {
        static const QRegularExpression option(QStringLiteral("\\(\\?[A-Za-z^-]*x"));
        return option;
    }

    const QString &p_;
    const qsizetype n_;
    const bool extended_;
    qsizetype i_ = 0;
};

} // namespace

QString turkish_i_pattern(const QString &pattern)
{
    QString rewritten = TurkishIRewriter(pattern).run();
    // The rewriter reads the pattern as far as i's go; what it does not follow (comments
    // of the extended form, which may hold anything) could come out broken. A pattern
    // that works is then kept as it is rather than lost.
    if (rewritten != pattern && !QRegularExpression(rewritten).isValid() && QRegularExpression(pattern).isValid())
        return pattern;
    return rewritten;
}

} // namespace tarvik

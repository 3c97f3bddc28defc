// SQL text with ?N placeholders turned into PostgreSQL's $N: checked against a scan of
// our own that cuts the text into code, quoted literals ('...', E'...', $tag$...$tag$),
// quoted identifiers and comments. Only placeholders in code change; the parameter count
// is the highest number; a literal or comment left open, or a number out of range, is
// refused with DatabaseError.

#include "store/engine/postgres.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// Names the broken property before stopping, so that a crash report says which.
#define CHECK(ok) ((ok) ? void() : broken(#ok, __LINE__))

[[noreturn]] void broken(const char *what, int line)
{
    std::fprintf(stderr, "broken at line %d: %s\n", line, what);
    std::abort();
}

constexpr long kHighestNumber = 32766;

bool identifier_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

struct Expected {
    bool refused = false;
    QByteArray text;
    int count = 0;
    std::vector<bool> used;
};

class Scan {
public:
    explicit Scan(std::string_view sql) : s_(sql) {}

    Expected run()
    {
        while (i_ < s_.size() && !e_.refused)
            step();
        return e_;
    }

private:
    // The end of a '...' literal that starts at `from` (its opening quote), or npos.
    // Two quotes stand for one inside any literal; E'...' also takes backslash escapes.
    std::size_t literal_end(std::size_t from, bool escapes) const
    {
        std::size_t j = from + 1;
        while (j < s_.size()) {
            if (escapes && s_[j] == '\\' && j + 1 < s_.size()) {
                j += 2;
            } else if (s_[j] == '\'') {
                if (j + 1 < s_.size() && s_[j + 1] == '\'')
                    j += 2;
                else
                    return j + 1;
            } else {
                ++j;
            }
        }
        return std::string_view::npos;
    }

    std::size_t block_comment_end(std::size_t from) const
    {
        int depth = 0;
        std::size_t j = from;
        while (j < s_.size()) {
            if (s_.substr(j, 2) == "/*") {
                ++depth;
                j += 2;
            } else if (s_.substr(j, 2) == "*/") {
                j += 2;
                if (--depth == 0)
                    return j;
            } else {
                ++j;
            }
        }
        return std::string_view::npos;
    }

    // Copies s_[i_, end) unchanged; npos refuses the text.
    void keep_until(std::size_t end)
    {
        if (end == std::string_view::npos) {
            e_.refused = true;
            return;
        }
        e_.text.append(s_.data() + i_, qsizetype(end - i_));
        i_ = end;
    }

    long number_at(std::size_t &j) const
    {
        long value = 0;
        while (j < s_.size() && digit(s_[j])) {
            value = std::min(value * 10 + (s_[j] - '0'), 10L * kHighestNumber);
            ++j;
        }
        return value;
    }

    bool use(long number)
    {
        if (number < 1 || number > kHighestNumber) {
            e_.refused = true;
            return false;
        }
        e_.count = std::max(e_.count, int(number));
        if (e_.used.size() < std::size_t(number))
            e_.used.resize(std::size_t(number), false);
        e_.used[std::size_t(number) - 1] = true;
        return true;
    }

    void step()
    {
        const char c = s_[i_];
        const bool after_word = i_ > 0 && identifier_char(s_[i_ - 1]);
        const std::string_view two = s_.substr(i_, 2);
        if (c == '\'') {
            const bool escapes = i_ > 0 && (s_[i_ - 1] == 'E' || s_[i_ - 1] == 'e')
                                 && !(i_ > 1 && identifier_char(s_[i_ - 2]));
            keep_until(literal_end(i_, escapes));
        } else if (c == '"') {
            const std::size_t close = s_.find('"', i_ + 1);
            keep_until(close == std::string_view::npos ? close : close + 1);
        } else if (two == "--") {
            const std::size_t newline = s_.find('\n', i_);
            keep_until(newline == std::string_view::npos ? s_.size() : newline);
        } else if (two == "/*") {
            keep_until(block_comment_end(i_));
        } else if (c == '?') {
            std::size_t j = i_ + 1;
            const long number = j < s_.size() && digit(s_[j]) ? number_at(j) : long(e_.count) + 1;
            if (use(number))
                e_.text.append('$').append(QByteArray::number(qlonglong(number)));
            i_ = j;
        } else if (c == '$' && !after_word && i_ + 1 < s_.size() && digit(s_[i_ + 1])) {
            std::size_t j = i_ + 1;
            if (use(number_at(j)))
                keep_until(j);
        } else if (c == '$' && !after_word) {
            std::size_t j = i_ + 1;
            while (j < s_.size() && identifier_char(s_[j]))
                ++j;
            if (j < s_.size() && s_[j] == '$') {
                const std::string_view tag = s_.substr(i_, j + 1 - i_);
                const std::size_t close = s_.find(tag, j + 1);
                keep_until(close == std::string_view::npos ? close : close + tag.size());
            } else {
                keep_until(i_ + 1);
            }
        } else {
            keep_until(i_ + 1);
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    Expected e_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view sql(reinterpret_cast<const char *>(data), size);
    const Expected expected = Scan(sql).run();

    int count = -1;
    std::vector<bool> used{true};
    QByteArray text;
    bool refused = false;
    try {
        text = tarvik::pg::translate_placeholders(sql, &count, &used);
    } catch (const tarvik::pg::DatabaseError &) {
        refused = true;
    }
    CHECK(refused == expected.refused);
    if (refused)
        return 0;
    CHECK(text == expected.text);
    CHECK(count == expected.count);
    CHECK(used == expected.used);
    // Neither output is needed to translate.
    CHECK(tarvik::pg::translate_placeholders(sql, nullptr) == text);
    return 0;
}

// Search patterns with the Turkish i: the rewritten pattern is valid whenever the user's
// is, has the same groups and matches the same texts that hold no i of any kind; a fixed
// text as a pattern matches itself with each of its i's written as any of I, ı, İ and i.
// Input: a pattern, then after the first zero byte a text to match (without one, the
// pattern's own text).

#include "base/turkish_text.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Names the broken property before stopping, so that a crash report says which.
#define CHECK(ok) ((ok) ? void() : broken(#ok, __LINE__))

[[noreturn]] void broken(const char *what, int line)
{
    std::fprintf(stderr, "broken at line %d: %s\n", line, what);
    std::abort();
}

const char16_t kIs[] = {u'i', u'I', u'\u0131', u'\u0130'};

bool has_turkish_i(const QString &text)
{
    for (const QChar c : text) {
        if (tarvik::is_turkish_i(c.unicode()))
            return true;
    }
    return false;
}

// Each i written as kIs[(first + its place among the i's) % 4], or always as kIs[first]
// when `rotate` is off.
QString with_is(QString text, int first, bool rotate)
{
    int k = first;
    for (QChar &c : text) {
        if (tarvik::is_turkish_i(c.unicode())) {
            c = QChar(kIs[k % 4]);
            if (rotate)
                ++k;
        }
    }
    return text;
}

QString without_is(QString text)
{
    text.removeIf([](QChar c) { return tarvik::is_turkish_i(c.unicode()); });
    return text;
}

void check_pattern(const QString &pattern, const QString &subject)
{
    const QString rewritten = tarvik::turkish_i_pattern(pattern);
    if (!has_turkish_i(pattern) && !pattern.contains(QLatin1String("\\Q")))
        CHECK(rewritten == pattern);

    const QRegularExpression original(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!original.isValid())
        return;
    const QRegularExpression turkish(rewritten, QRegularExpression::CaseInsensitiveOption);
    CHECK(turkish.isValid());
    CHECK(turkish.captureCount() == original.captureCount());
    CHECK(turkish.namedCaptureGroups() == original.namedCaptureGroups());

    // Where there is no i to stand for the others, the two mean the same.
    for (const QString &text : {without_is(subject), without_is(pattern)})
        CHECK(turkish.match(text).hasMatch() == original.match(text).hasMatch());
}

void check_literal(const QString &text)
{
    const QString pattern = tarvik::turkish_i_pattern(QLatin1String("\\A(?:") + tarvik::literal_pattern(text)
                                                      + QLatin1String(")\\z"));
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    CHECK(re.isValid());
    CHECK(re.match(text).hasMatch());

    const QString folded = tarvik::fold_for_search(text);
    CHECK(folded.size() == text.size());
    for (int first = 0; first < 4; ++first) {
        for (const bool rotate : {false, true}) {
            const QString variant = with_is(text, first, rotate);
            CHECK(re.match(variant).hasMatch());
            CHECK(tarvik::fold_for_search(variant) == folded);
        }
    }
}

// At most `limit` bytes: the matching stays quick whatever the pattern.
QString cut_text(const QByteArray &bytes, qsizetype limit) { return QString::fromUtf8(bytes.left(limit)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QString pattern = cut_text(cut < 0 ? bytes : bytes.left(cut), 160);
    const QString subject = cut_text(cut < 0 ? bytes : bytes.mid(cut + 1), 48);

    check_pattern(pattern, subject);
    check_literal(pattern);
    check_literal(subject);
    return 0;
}

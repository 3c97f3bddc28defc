// Version numbers from the manifest: parsing never fails and the order is a strict one.
// Input: two version texts separated by the first line break.

#include "update/manifest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\n');
    const QString a = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString b = QString::fromUtf8(cut < 0 ? QByteArray() : bytes.mid(cut + 1));

    if (tarvik::parse_version(a).empty() || tarvik::parse_version(b).empty())
        std::abort();
    if (tarvik::is_newer(a, a) || (tarvik::is_newer(a, b) && tarvik::is_newer(b, a)))
        std::abort();
    // Surrounding blanks never change a version.
    if (tarvik::parse_version(a) != tarvik::parse_version(QLatin1Char(' ') + a + QLatin1Char('\t')))
        std::abort();
    return 0;
}

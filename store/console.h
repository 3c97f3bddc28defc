#pragma once

// The store's few diagnostics go to standard output, not to the log.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace tarvik::store_detail {

inline void print_line(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace tarvik::store_detail

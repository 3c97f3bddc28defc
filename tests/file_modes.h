#pragma once

// Permission bits as Linux has them, for the owner-only checks; nothing on Windows.

#include <QFile>
#include <QString>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <sys/types.h>

namespace tarvik::test {

// The permission bits of `path` itself (a link is not followed), or -1 when it is missing.
inline int mode_of(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The process umask for one scope; the old one comes back at its end.
class ScopedUmask {
public:
    explicit ScopedUmask(int mask) : old_(::umask(mode_t(mask))) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t old_;
};

} // namespace tarvik::test
#endif

#pragma once

#include <QString>
#include <stdexcept>

namespace tarvik {

// The one exception type of ours. Its text is UTF-8 so that what() stays usable by
// code that knows nothing of Qt; message() gives it back as a QString.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace tarvik

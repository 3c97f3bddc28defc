#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

class QAction;

namespace tarvik::test {

// The action, widget or command named `name` under `root`, found as a user would find
// it rather than through a member. A missing one ends the test function with a failure
// (Qt Test reports the exception) instead of a crash on a null pointer.
template <typename T = QAction> T *named(const QObject &root, const char *name)
{
    if (T *found = root.findChild<T *>(QLatin1String(name)))
        return found;
    throw std::runtime_error(std::string("no object named ") + name + " of the asked type");
}

} // namespace tarvik::test

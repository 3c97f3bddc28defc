#pragma once

// The name of an audit action as every window, export and the command line give it.
// Plain text lookup, so the core library (the command line) has it without widgets.

#include "base/texts.h"

#include <QString>

namespace tarvik {

// An action as the window names it; an action this program has no name for shows as stored.
inline QString audit_action_text(const TextTable &T, const QString &action)
{
    return T.get(QStringLiteral("audit.action.") + action, action);
}

} // namespace tarvik

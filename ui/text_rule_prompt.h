#pragma once

// Names typed into a prompt that asks again until the store takes one
// (Prompts::get_text_until), told apart by why they were refused: a name the text rule
// refuses is not tried, and the user reads what is wrong with it rather than the
// store's general refusal.

#include "base/texts.h"
#include "store/text_rules.h"

#include <QString>

#include <functional>
#include <utility>

namespace tarvik::ui {

// `take` with the text rule for keys in front of it, for get_text_until. Pass `refusal`
// as get_text_until's refusal text: it reads that text each time `take` refuses, and
// this sets it before every try, to `otherwise` when the store itself refused.
inline std::function<bool(const QString &)> take_key_text(const TextTable &texts, const QString &caption,
                                                          const QString &otherwise, QString &refusal,
                                                          std::function<bool(const QString &)> take)
{
    return [texts, caption, otherwise, &refusal, take = std::move(take)](const QString &typed) {
        const TextFault fault = text_fault(typed, TextKind::Key);
        refusal = fault == TextFault::None ? otherwise : text_fault_message(texts, fault, TextKind::Key, caption);
        return fault == TextFault::None && take(typed);
    };
}

} // namespace tarvik::ui

#pragma once

// The look shared by the product, stock movement, history and image dialogs: a fully
// transparent window holding one rounded, faintly tinted card, light translucent fields
// and gradient buttons. On Windows the desktop behind the window is blurred.

#include <QString>

class QDialog;
class QVBoxLayout;
class QWidget;

namespace tarvik {

// Set on each glass dialog itself, so that it also reaches the message boxes and input
// dialogs that the dialog opens over itself.
extern const QString GLASS_QSS;

// Object names of the cards, one per dialog, and of the widgets the sheet picks out.
inline constexpr char GLASS_CARD_PRODUCT[] = "GlassCard";
inline constexpr char GLASS_CARD_STOCK[] = "GlassCardSM";
inline constexpr char GLASS_CARD_HISTORY[] = "GlassCardHist";
inline constexpr char GLASS_CARD_IMAGE[] = "GlassCardImg";
inline constexpr char GLASS_SECTION_FRAME[] = "DialogFrame";
inline constexpr char GLASS_SECONDARY_BUTTON[] = "Secondary";

// Turns `dialog` into a glass dialog: translucent window, GLASS_QSS, a 16 px margin around
// one card frame named `card_name`. Returns the card's layout (margins `card_margin` on all
// sides), which takes all of the dialog's content.
QVBoxLayout *setup_glass_dialog(QDialog *dialog, const QString &card_name, int card_margin);

// The last step of a glass dialog's constructor: asks Windows for the acrylic blur behind
// the window (it needs the native window, which this creates). Does nothing elsewhere.
void finish_glass_dialog(QDialog *dialog);

// Sets or clears the dynamic property "invalid" of a field that a form refused (GLASS_QSS
// draws it red) and re-polishes it so that a style sheet sees the change; a field marked
// invalid also takes the focus.
void mark_invalid_field(QWidget *field, bool invalid = true);

} // namespace tarvik

#include "ui/dialogs/glass.h"

#include <QChildEvent>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#ifdef Q_OS_WIN
#include "ui/dialogs/glass_win.h"
#endif

#ifdef TARVIK_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

// The arrows live in a resource file of this static library; nothing would pull its
// registration into the program unless asked by name (which must be outside a namespace).
static void init_glass_resources() { Q_INIT_RESOURCE(glass); }

namespace tarvik {

// Alpha values in rgba() below 1 are fractions of full opacity (Qt reads them so).
const QString GLASS_QSS = QStringLiteral(R"(
QDialog, QLabel, QLineEdit, QTextEdit, QComboBox, QSpinBox, QPushButton {
    color: #0E1116;
    font-size: 14px;
}
QDialog {
    background: transparent;
}
QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget {
    background: transparent; border: 0;
}
#GlassCard {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1,
        stop:0 rgba(124, 58, 237, 0.14),
        stop:1 rgba(20, 184, 166, 0.14) );
    border-radius: 18px;
    border: 1px solid rgba(255,255,255,0.36);
}
#GlassCardSM, #GlassCardHist, #GlassCardImg {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1,
        stop:0 rgba(124, 58, 237, 0.14),
        stop:1 rgba(20, 184, 166, 0.14) );
    border-radius: 16px;
    border: 1px solid rgba(255,255,255,0.36);
}
QFrame#DialogFrame {
    background: transparent;
}
QLineEdit, QTextEdit, QComboBox, QSpinBox {
    background: rgba(255,255,255,0.70);
    border: 1px solid rgba(148,163,184,0.55);
    border-radius: 12px;
    padding: 8px 10px;
}
QLineEdit:hover, QTextEdit:hover, QComboBox:hover, QSpinBox:hover {
    border-color: rgba(124, 58, 237, 0.65);
}
QLineEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus {
    border: 1px solid rgba(20, 184, 166, 0.95);
    background: rgba(255,255,255,0.85);
}
QLineEdit[invalid="true"] {
    border: 1px solid #DC2626;
}
/* The open list of a combo box: its own light colours, or the dark theme of the window
   behind (it cascades into the popup) puts the dark item text on a dark ground. */
QComboBox QAbstractItemView {
    color: #0E1116;
    background: #ffffff;
    border: 1px solid rgba(148,163,184,0.55);
    outline: 0;
    selection-color: #ffffff;
    selection-background-color: #7c3aed;
}
QPushButton {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0,
        stop:0 rgba(124, 58, 237, 0.90),
        stop:1 rgba(20, 184, 166, 0.90) );
    color: #ffffff;
    border: none;
    border-radius: 12px;
    padding: 10px 16px;
    font-weight: 600;
    letter-spacing: .2px;
}
QPushButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0,
        stop:0 rgba(124, 58, 237, 1.0),
        stop:1 rgba(20, 184, 166, 1.0) );
}
QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0,
        stop:0 rgba(124, 58, 237, 0.85),
        stop:1 rgba(20, 184, 166, 0.85) );
}
QPushButton#Secondary {
    background: rgba(0,0,0,0.0);
    color: #0E1116;
    border: 1px solid rgba(148,163,184,0.55);
}
QPushButton#Secondary:hover {
    background: rgba(148,163,184,0.12);
}
QTableWidget {
    color: #0E1116;
    background: rgba(255,255,255,0.70);
    alternate-background-color: rgba(241,245,249,0.85);
    gridline-color: rgba(148,163,184,0.35);
    border: 1px solid rgba(148,163,184,0.55);
    border-radius: 12px;
    selection-color: #ffffff;
    selection-background-color: #7c3aed;
}
QTableWidget QHeaderView {
    background: transparent;
}
QTableWidget QTableCornerButton::section {
    background: rgba(241,245,249,0.95);
    border: none;
    border-bottom: 1px solid rgba(148,163,184,0.55);
}
QTableWidget QHeaderView::section {
    color: #334155;
    background: rgba(241,245,249,0.95);
    border: none;
    border-right: 1px solid rgba(148,163,184,0.35);
    border-bottom: 1px solid rgba(148,163,184,0.55);
    padding: 6px 8px;
    font-weight: 600;
}
QLabel[sectionTitle="true"] {
    color: #0E1116;
    font-weight: 700;
    margin-top: 4px;
    margin-bottom: 2px;
    padding-left: 8px;
    border-left: 6px solid transparent;
    border-image: linear-gradient(to bottom, rgba(124,58,237,0.95), rgba(20,184,166,0.95)) 1;
}
)");

namespace {

constexpr int OUTER_MARGIN = 16;

// Details that GLASS_QSS means but Qt does not draw from it, set on the card so that they
// reach only the dialog's own widgets:
// - the sheet rounds and pads combo and spin boxes but leaves their buttons to the
//   platform style, which then draws square boxes across the rounded corners (and, for
//   the spin box squeezed by the padding, no arrows at all); these rules give the buttons
//   room inside the rounded field;
// - Qt has no linear-gradient() for the section titles' border-image, so their 6 px left
//   border would stay transparent; it gets the purple-to-teal bar as a gradient border
//   colour instead (Qt draws a label's border only when a background is set).
const QString CARD_DETAILS = QStringLiteral(R"(
QComboBox::drop-down {
    subcontrol-origin: border;
    subcontrol-position: center right;
    width: 28px;
    border: none;
    background: transparent;
}
QComboBox::down-arrow {
    image: url(:/glass/arrow_down.png);
    width: 12px;
    height: 12px;
}
QSpinBox {
    padding-right: 28px;
}
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: border;
    width: 26px;
    border: none;
    background: transparent;
}
QSpinBox::up-button {
    subcontrol-position: top right;
    margin-top: 3px;
    margin-right: 4px;
}
QSpinBox::down-button {
    subcontrol-position: bottom right;
    margin-bottom: 3px;
    margin-right: 4px;
}
QSpinBox::up-arrow {
    image: url(:/glass/arrow_up.png);
    width: 12px;
    height: 12px;
}
QSpinBox::down-arrow {
    image: url(:/glass/arrow_down.png);
    width: 12px;
    height: 12px;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background: rgba(124, 58, 237, 0.12);
    border-radius: 6px;
}
QLabel[sectionTitle="true"] {
    background: transparent;
    border-image: none;
    border-left-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 rgba(124, 58, 237, 0.95), stop:1 rgba(20, 184, 166, 0.95));
}
)");

// A light, nearly opaque surface. The sheet draws its near-black text on tints of 14 %
// and fields of 70 % white, which only read well over something light; the blur gives
// that on Windows, this gives it everywhere else.
const QColor FROSTED(247, 248, 252, 250);
const QColor FROSTED_OPAQUE(247, 248, 252);

// Paints the surface under the glass where the window system provides none:
// - under the card of a translucent glass dialog on systems without the Windows blur, so
//   that the card reads the same over a dark desktop or a light one;
// - under the whole of a glass dialog that cannot be translucent (X11 without a
//   compositing manager), and under every message box, input dialog or file dialog opened
//   over a glass dialog, on all systems: these inherit the sheet's transparent QDialog
//   background but are opaque windows, which would otherwise show black behind dark text.
class GlassSurface : public QObject {
public:
    GlassSurface(QDialog *dialog, QFrame *card, int radius)
        : QObject(dialog), dialog_(dialog), card_(card), radius_(radius)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *w = static_cast<QWidget *>(watched);
            if (!w->testAttribute(Qt::WA_TranslucentBackground)) {
                QPainter p(w);
                p.fillRect(w->rect(), FROSTED_OPAQUE);
            } else if (watched == dialog_) {
#ifndef Q_OS_WIN
                paint_under_card();
#endif
            }
        } else if (event->type() == QEvent::ChildPolished) {
            // Sent once the child is complete and about to show; nested boxes (a message
            // box over a file dialog) arrive here through the outer box.
            auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
            if (child && child->isWindow() && !child->testAttribute(Qt::WA_TranslucentBackground)
                && !watched_.contains(child)) {
                watched_.append(child);
                child->installEventFilter(this);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void paint_under_card()
    {
        if (!card_)
            return;
        QPainter p(dialog_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r = QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A faint shadow in the transparent margin lifts the card off a plain background.
        for (int i = 1; i <= 4; ++i) {
            QPainterPath shadow;
            shadow.addRoundedRect(r.adjusted(-i, -i + 2, i, i + 2), radius_ + i, radius_ + i);
            p.fillPath(shadow, QColor(15, 23, 42, 10));
        }
        QPainterPath surface;
        surface.addRoundedRect(r, radius_, radius_);
        p.fillPath(surface, FROSTED);
    }

    QDialog *dialog_;
    QPointer<QFrame> card_;
    int radius_;
    QList<QPointer<QWidget>> watched_;
};

// Whether a window with an alpha channel is shown blended with what lies behind it. Only
// X11 can say no: without a compositing manager the transparent parts come out black.
bool window_system_blends_windows()
{
#ifdef TARVIK_HAVE_XCB
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return true; // Wayland, Windows, the offscreen platform: nothing to ask
    xcb_connection_t *c = x11->connection();
    // The manager of screen 0 owns this selection while it runs (EWMH).
    static const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(name) - 1, name), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool running = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return running;
#else
    return true;
#endif
}

} // namespace

QVBoxLayout *setup_glass_dialog(QDialog *dialog, const QString &card_name, int card_margin)
{
    static const bool resources_ready = (init_glass_resources(), true);
    Q_UNUSED(resources_ready);
    dialog->setAttribute(Qt::WA_TranslucentBackground, window_system_blends_windows());
    dialog->setStyleSheet(GLASS_QSS);

    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(OUTER_MARGIN, OUTER_MARGIN, OUTER_MARGIN, OUTER_MARGIN);
    auto *card = new QFrame(dialog);
    card->setObjectName(card_name);
    card->setStyleSheet(CARD_DETAILS);
    outer->addWidget(card);

    auto *content = new QVBoxLayout(card);
    content->setContentsMargins(card_margin, card_margin, card_margin, card_margin);

    const int radius = card_name == QLatin1String(GLASS_CARD_PRODUCT) ? 18 : 16;
    new GlassSurface(dialog, card, radius);
    return content;
}

void mark_invalid_field(QWidget *field, bool invalid)
{
    if (field->property("invalid").toBool() != invalid) {
        field->setProperty("invalid", invalid);
        field->style()->unpolish(field);
        field->style()->polish(field);
    }
    if (invalid)
        field->setFocus();
}

void finish_glass_dialog(QDialog *dialog)
{
#ifdef Q_OS_WIN
    platform::_enable_win_acrylic(reinterpret_cast<void *>(dialog->winId()), 0x40FFFFFF, true);
#else
    Q_UNUSED(dialog);
#endif
}

} // namespace tarvik

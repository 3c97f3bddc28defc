#include "ui/counter/scan_recognizer.h"

#include <QApplication>
#include <QWidget>

namespace tarvik::ui {
namespace {

bool is_modifier_key(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

bool ends_a_burst(const QKeyEvent *event)
{
    const int key = event->key();
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab)
           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// One printable character typed without a command modifier (Shift is how a scanner types
// capitals; AltGr arrives as Control+Alt on some systems and types characters too).
bool is_typed_character(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || text.size() > 2 || !text.at(0).isPrint())
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool altgr = (mods & Qt::ControlModifier) && (mods & Qt::AltModifier);
    return altgr || !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

ScanRecognizer::ScanRecognizer(QWidget *window, Settings settings) : QObject(window), window_(window), settings_(settings)
{
    release_timer_.setSingleShot(true);
    connect(&release_timer_, &QTimer::timeout, this, &ScanRecognizer::release_held_keys);
    qApp->installEventFilter(this);
}

ScanRecognizer::~ScanRecognizer()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void ScanRecognizer::set_enabled(bool on)
{
    if (!on)
        release_held_keys();
    enabled_ = on;
}

bool ScanRecognizer::watches(QObject *receiver) const
{
    if (!window_ || !receiver->isWidgetType())
        return false;
    const auto *widget = static_cast<QWidget *>(receiver);
    return widget->window() == window_ && QApplication::activeModalWidget() == nullptr;
}

void ScanRecognizer::hold(QObject *target, const QKeyEvent *event)
{
    held_.push_back(HeldKey{target, event->key(), event->modifiers(), event->text(), event->nativeScanCode(),
                            event->nativeVirtualKey(), event->nativeModifiers(), event->timestamp()});
}

QString ScanRecognizer::held_text() const
{
    QString text;
    for (const HeldKey &k : held_)
        text += k.text;
    return text;
}

void ScanRecognizer::release_held_keys()
{
    release_timer_.stop();
    if (held_.empty())
        return;
    std::vector<HeldKey> keys;
    keys.swap(held_);
    replaying_ = true;
    for (const HeldKey &k : keys) {
        if (!k.target)
            continue;
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.native_scan_code, k.native_virtual_key,
                        k.native_modifiers, k.text);
        press.setTimestamp(k.timestamp);
        QApplication::sendEvent(k.target, &press);
    }
    replaying_ = false;
}

bool ScanRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    if (replaying_ || !enabled_)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto *key_event = static_cast<QKeyEvent *>(event);
    // The window system's window sees each key before the widget with the focus does.
    if (!watched->isWidgetType())
        return false;
    if (!watches(watched)) {
        // Keys for another window or a dialog: whatever was held belongs before them.
        if (type == QEvent::KeyPress)
            release_held_keys();
        return false;
    }
    // Keys made up without a time (by a program, not a keyboard) cannot be judged.
    if (key_event->timestamp() == 0) {
        if (type == QEvent::KeyPress)
            release_held_keys();
        return false;
    }

    if (type == QEvent::ShortcutOverride) {
        // Claimed for the key press that follows, so that no shortcut (Return on the table,
        // say) acts on a key that belongs to a burst.
        const bool claim = !held_.empty() && key_event->timestamp() - last_timestamp_ <= quint64(settings_.max_gap_ms)
                           && (is_typed_character(key_event) || ends_a_burst(key_event));
        if (claim)
            key_event->accept();
        return claim;
    }

    // A press the focused widget ignored goes on to its parents as the same event object;
    // the filter sees it again there and must let it pass. (The address alone says
    // nothing: the next press may well be made at the same place.)
    auto *widget = static_cast<QWidget *>(watched);
    if (event == last_seen_ && key_event->timestamp() == last_seen_timestamp_ && key_event->key() == last_seen_key_
        && last_seen_receiver_ && widget != last_seen_receiver_ && widget->isAncestorOf(last_seen_receiver_))
        return false;
    last_seen_ = event;
    last_seen_timestamp_ = key_event->timestamp();
    last_seen_key_ = key_event->key();
    last_seen_receiver_ = widget;
    return on_key_press(watched, key_event);
}

bool ScanRecognizer::on_key_press(QObject *target, QKeyEvent *event)
{
    const quint64 now = event->timestamp();
    if (is_modifier_key(event->key()))
        return false; // Shift and the like neither join nor break a burst
    const bool in_time = !held_.empty() && now >= last_timestamp_ && now - last_timestamp_ <= quint64(settings_.max_gap_ms);
    if (!held_.empty() && !in_time)
        release_held_keys();

    if (ends_a_burst(event)) {
        if (in_time && held_.size() >= std::size_t(settings_.min_length)) {
            const QString code = held_text();
            held_.clear();
            release_timer_.stop();
            Q_EMIT scanned(code);
            return true;
        }
        release_held_keys();
        return false;
    }
    if (event->isAutoRepeat() || !is_typed_character(event)) {
        release_held_keys();
        return false;
    }
    hold(target, event);
    last_timestamp_ = now;
    // A little more than the gap: the next key of a burst is normally here by then.
    release_timer_.start(settings_.max_gap_ms + 15);
    return true;
}

} // namespace tarvik::ui

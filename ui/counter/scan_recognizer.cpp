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
    connect(&release_timer_, &QTimer::timeout, this, &ScanRecognizer::release_timer_fired);
    deferred_timer_.setInterval(100);
    connect(&deferred_timer_, &QTimer::timeout, this, &ScanRecognizer::report_deferred);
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

ScanRecognizer::Watch ScanRecognizer::watches(QObject *receiver) const
{
    if (!window_ || !window_->isVisible() || !receiver->isWidgetType())
        return Watch::No;
    const auto *widget = static_cast<QWidget *>(receiver);
    const QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return widget->window() == window_ ? Watch::Window : Watch::No;
    // A box over the window: its buttons must not take a scan's digits and Enter. A text
    // field of a dialog is where a code may well be scanned on purpose.
    if (widget->window() != modal || (modal->parentWidget() && modal->parentWidget()->window() != window_))
        return Watch::No;
    if (widget->testAttribute(Qt::WA_InputMethodEnabled))
        return Watch::No;
    return Watch::ModalBox;
}

void ScanRecognizer::report(const QString &code, bool over_a_box)
{
    // Scans keep their order: one made after a deferred one waits behind it.
    if (!over_a_box && deferred_.isEmpty()) {
        Q_EMIT scanned(code);
        return;
    }
    deferred_.append(code);
    deferred_timer_.start();
}

void ScanRecognizer::report_deferred()
{
    if (QApplication::activeModalWidget() != nullptr)
        return;
    deferred_timer_.stop();
    // A scan reported here may open a box of its own: the rest wait for that one.
    while (!deferred_.isEmpty() && QApplication::activeModalWidget() == nullptr) {
        const QString code = deferred_.takeFirst();
        Q_EMIT scanned(code);
    }
    if (!deferred_.isEmpty())
        deferred_timer_.start();
}

void ScanRecognizer::release_timer_fired()
{
    if (draining_ || held_.empty())
        return;
    const quint64 last_held = last_timestamp_;
    const std::size_t held_count = held_.size();
    // Keys that arrived while the window was busy are still in the queue, behind this
    // timer: they are judged by their own time stamps before anything is given back.
    const QPointer<ScanRecognizer> alive(this);
    draining_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!alive)
        return; // the window closed meanwhile
    draining_ = false;
    if (held_.empty() || held_.size() != held_count || last_timestamp_ != last_held)
        return; // the burst went on (or ended as a scan); its own timer decides now
    // Fired far later than asked: the window was stalled, and the keyboard's next keys
    // may not have reached the queue yet. One more gap for them.
    if (release_started_.isValid() && release_started_.elapsed() > 2 * (settings_.max_gap_ms + 15)) {
        release_started_.invalidate();
        release_timer_.start(settings_.max_gap_ms + 15);
        return;
    }
    release_held_keys();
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
    release_started_.invalidate();
    if (held_.empty())
        return;
    holding_for_box_ = false;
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
    const Watch watch = watches(watched);
    if (watch == Watch::No) {
        // Keys for another window or a dialog: whatever was held belongs before them.
        if (type == QEvent::KeyPress)
            release_held_keys();
        return false;
    }
    if (type == QEvent::KeyPress && !held_.empty() && holding_for_box_ != (watch == Watch::ModalBox))
        release_held_keys(); // a box opened or closed between two keys: not one burst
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
    if (held_.empty())
        holding_for_box_ = watch == Watch::ModalBox;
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
            const bool over_a_box = holding_for_box_;
            holding_for_box_ = false;
            report(code, over_a_box);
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
    release_started_.start();
    return true;
}

} // namespace tarvik::ui

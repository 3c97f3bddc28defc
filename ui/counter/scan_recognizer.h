#pragma once

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace tarvik::ui {

// Tells a barcode scanner's typing apart from a person's in one window. A scanner types
// its code as a burst of key presses far faster than anyone types and ends it with Enter
// or Tab. Key presses of the window are held back while a burst may be forming; a burst
// that ends with Enter or Tab is a scan and its keys never reach the focused widget, any
// other keys are handed to it as typed, in order. The gaps are read from the key events'
// own time stamps, so keys a busy window handles late keep their real rhythm; the timer
// that gives held keys back drains the keys already waiting first, so a burst queued
// behind a stall is still one scan.
//
// While a modal box is open (a question, a message) a scan is not typed into it: it is
// held and reported once the box has closed. A dialog whose focus is in a text field
// takes the scanner's keys as typing (a barcode scanned into the product form).
struct ScanSettings {
    int max_gap_ms = 35;  // between two keys of a burst, and before its Enter or Tab
    int min_length = 4;   // characters before the Enter or Tab
};

class ScanRecognizer : public QObject {
    Q_OBJECT
public:
    using Settings = ScanSettings;

    // Watches the key presses of `window` and its children (installed on the application,
    // so that whatever widget has the focus is covered) while no modal dialog is open.
    explicit ScanRecognizer(QWidget *window, Settings settings = {});
    ~ScanRecognizer() override;

    const Settings &settings() const { return settings_; }
    void set_settings(const Settings &settings) { settings_ = settings; }
    // Off: every key goes through at once.
    void set_enabled(bool on);
    bool is_enabled() const { return enabled_; }

    // Hands the held keys back now (a scan in progress is cut short as typed keys).
    void release_held_keys();
    // What the release timer does when it fires: the keys waiting in the event queue are
    // taken first, and the held keys go back only when none of them continued the burst.
    void release_timer_fired();
    // Scans made while a modal box was open, reported once no box is open.
    int deferred_scans() const { return int(deferred_.size()); }

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void scanned(const QString &code);

private:
    struct HeldKey {
        QPointer<QObject> target;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 native_scan_code;
        quint32 native_virtual_key;
        quint32 native_modifiers;
        quint64 timestamp;
    };

    enum class Watch { No, Window, ModalBox };
    Watch watches(QObject *receiver) const;
    void report(const QString &code, bool over_a_box);
    void report_deferred();
    bool on_key_press(QObject *target, QKeyEvent *event);
    void hold(QObject *target, const QKeyEvent *event);
    QString held_text() const;

    QPointer<QWidget> window_;
    Settings settings_;
    bool enabled_ = true;
    std::vector<HeldKey> held_;
    quint64 last_timestamp_ = 0;
    // A key given back goes through the filter again: it must pass untouched.
    bool replaying_ = false;
    // The same key event reaches the filter once more for each parent it propagates to.
    const QEvent *last_seen_ = nullptr;
    quint64 last_seen_timestamp_ = 0;
    int last_seen_key_ = 0;
    QPointer<QWidget> last_seen_receiver_;
    // Gives the keys back when no further key comes: a person's typing is held no longer
    // than the gap (plus a little).
    QTimer release_timer_;
    QElapsedTimer release_started_;
    bool draining_ = false;
    // Keys held while a modal box had the keyboard: their scan waits for it to close.
    bool holding_for_box_ = false;
    QStringList deferred_;
    QTimer deferred_timer_;
};

} // namespace tarvik::ui

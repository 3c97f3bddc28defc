#pragma once

#include <QObject>

class QWidget;

namespace tarvik::ui {

// Every dialog, and the sign-in window, as it is shown: no larger than the screen it
// opens on (less the taskbar and its frame), wide enough that its title is not cut
// short, and centred over its parent or, without one, on that screen, wholly inside it.
// A counter PC is often a 1366×768 laptop with a taskbar: nothing may hang off it.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    // Watches every window the application shows.
    static void install();

    // Fits one window now (what a show does; for a window already on screen).
    static void fit(QWidget &window);

    // The least width at which a window title reads whole in the frame of the system:
    // the text in the title font with room for the icon and the frame's buttons.
    static int title_width(const QWidget &window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace tarvik::ui

#include "ui/screen_fit.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tarvik::ui {
namespace {

// A frame's size before the window has one: a title bar and thin borders.
constexpr int FRAME_WIDTH = 16;
constexpr int FRAME_HEIGHT = 40;
// Beside the title: the icon, and the minimize / maximize / close buttons.
constexpr int TITLE_FURNITURE = 170;

bool is_fitted(const QWidget *widget)
{
    return qobject_cast<const QDialog *>(widget) != nullptr || widget->objectName() == QLatin1String("LoginWindow");
}

} // namespace

void ScreenFit::install()
{
    static ScreenFit *fitter = nullptr;
    if (fitter)
        return;
    fitter = new ScreenFit(qApp);
    qApp->installEventFilter(fitter);
}

int ScreenFit::title_width(const QWidget &window)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + TITLE_FURNITURE;
}

void ScreenFit::fit(QWidget &window)
{
    const QWidget *parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen *screen = parent && parent->isVisible() ? parent->screen() : window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize room(available.width() - FRAME_WIDTH, available.height() - FRAME_HEIGHT);

    // The title whole, where the screen has room for it.
    const int title = std::min(title_width(window), room.width());
    if (window.minimumWidth() < title)
        window.setMinimumWidth(title);
    // A minimum larger than the screen is given up: a dialog that scrolls is better than
    // one whose buttons are off the screen.
    if (window.minimumWidth() > room.width())
        window.setMinimumWidth(room.width());
    if (window.minimumHeight() > room.height())
        window.setMinimumHeight(room.height());
    window.ensurePolished();
    const QSize wanted = window.size().expandedTo(window.minimumSizeHint()).expandedTo(window.minimumSize());
    const QSize size = wanted.boundedTo(room);
    if (size != window.size())
        window.resize(size);

    QRect place(QPoint(), QSize(size.width() + FRAME_WIDTH, size.height() + FRAME_HEIGHT));
    place.moveCenter(parent && parent->isVisible() ? parent->frameGeometry().center() : available.center());
    place.moveLeft(std::clamp(place.left(), available.left(), std::max(available.left(), available.right() + 1 - place.width())));
    place.moveTop(std::clamp(place.top(), available.top(), std::max(available.top(), available.bottom() + 1 - place.height())));
    window.move(place.topLeft());
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && is_fitted(widget) && !(widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            fit(*widget);
    }
    return false;
}

} // namespace tarvik::ui

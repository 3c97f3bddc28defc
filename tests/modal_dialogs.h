#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace tarvik::test {

// Runs `handle` on the next modal dialog of type T once it is up. Modal dialogs run an
// event loop of their own, so a test answers them from a timer.
template <typename T> void when_modal(std::function<void(T *)> handle)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            handle(dialog);
        }
    });
    timer->start();
}

} // namespace tarvik::test

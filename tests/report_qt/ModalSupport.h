// Driving a modal dialog from a test: a step runs as soon as the dialog's
// event loop starts, finds the dialog's widgets by name and ends it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vrel::test {

// Runs `step` with the active modal widget once one is shown (checked every
// 10 ms, for at most 5 s; then the step gets nullptr).
inline void WhenModal(std::function<void(QWidget*)> step, int triesLeft = 500) {
    QTimer::singleShot(10, [step, triesLeft] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && triesLeft > 0) return WhenModal(step, triesLeft - 1);
        step(modal);
    });
}

template <typename T>
T* Child(QWidget* parent, const char* name) {
    return parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
}

inline void Click(QWidget* parent, const char* name) {
    if (auto* button = Child<QAbstractButton>(parent, name)) button->click();
}

}  // namespace vrel::test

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

// Runs `step` with the modal widget named `name` once it is the active one
// (checked every 10 ms, for at most 30 s; then the step gets nullptr). Unlike
// WhenModal it does not take the dialog that opens the named one, which may
// still be active when the first check runs. With `activated`, it also waits
// for the dialog's window to be activated, so its focus is where a person
// would find it.
inline void WhenModalNamed(const char* name, std::function<void(QWidget*)> step, int triesLeft = 3000,
                           bool activated = false) {
    QTimer::singleShot(10, [name, step, triesLeft, activated] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool found = modal && modal->objectName() == QLatin1String(name) &&
                           (!activated || modal->isActiveWindow());
        if (!found && triesLeft > 0) return WhenModalNamed(name, step, triesLeft - 1, activated);
        step(found ? modal : nullptr);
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

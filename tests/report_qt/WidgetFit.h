// Whether a window shows its texts whole: the captions (labels, buttons,
// group titles) that are narrower or lower than their text needs, a label
// that shows the "&" meant to mark a shortcut, and the widgets that overlap
// a sibling.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

namespace vrel::test {

inline std::string NameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
}

// The widgets the window places itself: in the window, a group box or a
// plain panel (not the parts of a combo box, a scroll area or a splitter).
inline QList<QWidget*> PlacedWidgets(QWidget* top) {
    QList<QWidget*> placed;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        const QWidget* parent = w->parentWidget();
        if (parent == top || qobject_cast<const QGroupBox*>(parent) ||
            QLatin1String(parent->metaObject()->className()) == QLatin1String("QWidget"))
            placed << w;
    }
    return placed;
}

// One line for every fault found among the widgets shown in `top`.
inline std::vector<std::string> CutOrOverlapping(QWidget* top) {
    std::vector<std::string> faults;
    const QList<QWidget*> all = PlacedWidgets(top);
    for (QWidget* w : all) {
        if (!w->isVisibleTo(top)) continue;
        const bool caption = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w);
        if (caption) {
            const QSize need = w->sizeHint();
            if (w->width() < need.width() || w->height() < need.height())
                faults.push_back(NameOf(w) + " is " + std::to_string(w->width()) + "x" + std::to_string(w->height()) +
                                 ", its text needs " + std::to_string(need.width()) + "x" +
                                 std::to_string(need.height()));
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->buddy() && label->text().contains('&'))
            faults.push_back(NameOf(w) + " shows a literal \"&\": " + label->text().toStdString());
    }
    for (QWidget* a : all)
        for (QWidget* b : all)
            if (a < b && a->parentWidget() == b->parentWidget() && a->isVisibleTo(top) && b->isVisibleTo(top) &&
                a->geometry().intersects(b->geometry()))
                faults.push_back(NameOf(a) + " overlaps " + NameOf(b));
    return faults;
}

}  // namespace vrel::test

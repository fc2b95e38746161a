// What the program's two dialogs share: a fixed border, the dialog font, a place at the centre
// of the screen, and controls placed at fixed positions.
#pragma once

#include <QLatin1String>
#include <QSize>
#include <QString>

#include "common/layout.h"

class QDialog;

namespace tarvelin::ui {

// Fixes the client size (no resizing, no minimize or maximize box), sets the 11-pixel sans font,
// and centres the dialog on its screen.
void ApplyFormStyle(QDialog* form, layout::Size clientSize);

// One of the texts the windows share.
inline QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Names a control and places it in its box inside its parent.
template <typename Control>
Control* Place(Control* control, const char* name, const layout::Box& box) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(box.left, box.top, box.width, box.height);
    return control;
}

}  // namespace tarvelin::ui

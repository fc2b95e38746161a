// What the program's two dialogs share: a fixed border, the dialog font, a place at the centre
// of the screen, and controls placed at fixed positions.
#pragma once

#include <QLatin1String>
#include <QSize>
#include <QString>

class QDialog;

namespace tarvelin::ui {

// Fixes the client size (no resizing, no minimize or maximize box), sets the 11-pixel sans font,
// and centres the dialog on its screen.
void ApplyFormStyle(QDialog* form, QSize clientSize);

// One of the texts the windows share.
inline QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Names a control and places it at `left`, `top` inside its parent, `width` by `height`.
template <typename Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QLatin1String(name));
    control->setGeometry(left, top, width, height);
    return control;
}

}  // namespace tarvelin::ui

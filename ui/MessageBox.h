// The simple message box: one text, an OK button, the application's title as caption.
#pragma once

#include <QString>

class QWidget;

namespace tarvelin::ui {

// The title of the application, as set at start-up: the caption of the main window and of every
// message box.
QString ApplicationTitle();

// Shows `text` in a modal box and returns when the user closes it.
void ShowMessage(QWidget* parent, const QString& text);

}  // namespace tarvelin::ui

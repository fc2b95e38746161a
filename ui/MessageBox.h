// The simple message box: one text, an OK button, the application's title as caption.
#pragma once

#include <QString>

#include "common/message_kind.h"

class QWidget;

namespace tarvelin::ui {

// The title of the application: the caption of the main window and of every message box.
QString ApplicationTitle();

using tarvelin::MessageKind;

// Shows `text` in a modal box with the icon of its kind and returns when the user closes it.
void ShowMessage(QWidget* parent, const QString& text, MessageKind kind);

}  // namespace tarvelin::ui

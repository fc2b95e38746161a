// The simple message box: one text, an OK button, the application's title as caption.
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

#include "common/message_kind.h"

class QWidget;

namespace tarvelin::ui {

// The title of the application: the caption of the main window and of every message box.
QString ApplicationTitle();

using tarvelin::MessageKind;

// The box that ShowMessage shows, made but not shown.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text, MessageKind kind);

// Shows `text` in a modal box with the icon of its kind and returns when the user closes it.
void ShowMessage(QWidget* parent, const QString& text, MessageKind kind);

}  // namespace tarvelin::ui

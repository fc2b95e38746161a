#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace tarvelin::ui {

QString ApplicationTitle() {
    return QApplication::applicationDisplayName();
}

void ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace tarvelin::ui

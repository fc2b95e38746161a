#include "MessageBox.h"

#include <QMessageBox>

#include "common/texts.h"

namespace tarvelin::ui {

QString ApplicationTitle() {
    return QString::fromUtf8(texts::kApplicationTitle);
}

void ShowMessage(QWidget* parent, const QString& text, MessageKind kind) {
    QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace tarvelin::ui

/*
 * Builds the application's modal message boxes, so that those shown and those only made share
 * caption, icon and button.
 */
#include "MessageBox.h"

#include <QMessageBox>

#include "common/texts.h"

namespace tarvelin::ui {

QString ApplicationTitle() {
    return QString::fromUtf8(texts::kApplicationTitle);
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text,
                                            MessageKind kind) {
    return std::make_unique<QMessageBox>(
        kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
        ApplicationTitle(), text, QMessageBox::Ok, parent);
}

void ShowMessage(QWidget* parent, const QString& text, MessageKind kind) {
    // The temporary pointer lives until exec() returns, so the box is destroyed then.
    MakeMessageBox(parent, text, kind)->exec();
}

}  // namespace tarvelin::ui

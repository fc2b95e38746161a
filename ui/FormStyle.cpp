#include "FormStyle.h"

#include <QDialog>
#include <QFont>
#include <QScreen>

namespace tarvelin::ui {

void ApplyFormStyle(QDialog* form, layout::Size client) {
    const QSize clientSize(client.width, client.height);
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
    form->setFixedSize(clientSize);
    // The design's "MS Sans Serif" is rarely installed here; the style hint picks the nearest
    // sans font.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    form->setFont(font);
    if (const QScreen* screen = form->screen()) {
        const QRect area = screen->availableGeometry();
        form->move(area.center() - QPoint(clientSize.width() / 2, clientSize.height() / 2));
    }
}

}  // namespace tarvelin::ui

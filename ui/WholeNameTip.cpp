/*
 * Shows an item's full text as a tooltip when the viewport is too narrow for it. Tooltip events
 * filtered from the viewport serve the mouse, and a single-shot timer serves the current item.
 * Both paths ask the same width test first.
 */
#include "WholeNameTip.h"

#include <QHelpEvent>
#include <QToolTip>

namespace tarvelin::ui {

WholeNameTip::WholeNameTip(QListWidget* list) : QObject(list), list_(list) {
    list->viewport()->installEventFilter(this);
    pause_.setSingleShot(true);
    pause_.setInterval(kPauseMs);
    connect(&pause_, &QTimer::timeout, this, &WholeNameTip::showForCurrentItem);
    connect(list, &QListWidget::currentItemChanged, this, [this] {
        QToolTip::hideText();
        // start() restarts a running timer, so moving quickly through the list shows no tip until
        // the current item rests.
        if (list_->hasFocus())
            pause_.start();
    });
}

bool WholeNameTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport() || event->type() != QEvent::ToolTip)
        return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QListWidgetItem* item = list_->itemAt(help->pos());
    if (item != nullptr && isCut(item))
        QToolTip::showText(help->globalPos(), item->text(), list_->viewport(),
                           list_->visualItemRect(item));
    else
        QToolTip::hideText();
    return true;
}

bool WholeNameTip::isCut(const QListWidgetItem* item) const {
    const QRect shown = list_->visualItemRect(item);
    const int needed = list_->sizeHintForIndex(list_->indexFromItem(item)).width();
    // With left 2, a needed width of 180 and a viewport of 150, 182 > 150: the item is cut.
    return shown.left() + needed > list_->viewport()->width();
}

void WholeNameTip::showForCurrentItem() {
    const QListWidgetItem* item = list_->currentItem();
    // The focus may have left, or the list been emptied, during the pause.
    if (item == nullptr || !list_->hasFocus() || !isCut(item))
        return;
    const QRect shown = list_->visualItemRect(item);
    QToolTip::showText(list_->viewport()->mapToGlobal(shown.bottomLeft()), item->text(),
                       list_->viewport(), shown);
}

}  // namespace tarvelin::ui

// Shows the whole name of a list's item that the list cuts: under the mouse, and for the
// current item after a short pause, so that a keyboard user reads it too.
#pragma once

#include <QListWidget>
#include <QObject>
#include <QTimer>

namespace tarvelin::ui {

class WholeNameTip : public QObject {
    Q_OBJECT

public:
    // Pause, after the current item changes, before its whole name shows.
    static constexpr int kPauseMs = 600;

    // Made a child of `list`, it lives as long as the list.
    explicit WholeNameTip(QListWidget* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isCut(const QListWidgetItem* item) const;
    void showForCurrentItem();

    QListWidget* list_;
    QTimer pause_;
};

}  // namespace tarvelin::ui

#include "ProgramIcon.h"

// Resources compiled into a static library are not registered on their own.
static void RegisterResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tarvelin::ui {

QIcon ProgramIcon() {
    static const bool registered = (RegisterResources(), true);
    Q_UNUSED(registered);
    QIcon icon(QStringLiteral(":/icons/tarvelin-32.png"));
    icon.addFile(QStringLiteral(":/icons/tarvelin-48.png"));
    return icon;
}

}  // namespace tarvelin::ui

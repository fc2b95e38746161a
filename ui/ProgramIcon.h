// The program's icon: a sheet splitting into several.
#pragma once

#include <QIcon>

namespace tarvelin::ui {

QIcon ProgramIcon();

}  // namespace tarvelin::ui

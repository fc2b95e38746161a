// The program's one setting: the directory the main window showed when it was last closed.
#pragma once

#include <QByteArray>
#include <QString>

#include "common/texts.h"

namespace tarvelin::ui {

// The per-user key "\Software\Tarvelin": the registry on Windows, the file Tarvelin.conf of the
// user's configuration directory elsewhere. Loading and storing go through the same key and
// the same value name.
class SettingsKey {
public:
    static constexpr const char* kLastDir = texts::kLastDirValue;

    SettingsKey();

    // The path stored as `name`, or an empty one when the key or the value is missing or
    // can't be read.
    QByteArray readPath(const QString& name) const;
    // Stores the path `value` as `name`, creating the key when missing; false when it can't be
    // stored. A UTF-8 path is stored as a string; any other as its bytes.
    bool writePath(const QString& name, const QByteArray& value);

    // Where the key lives, to name it to the user.
    QString location() const { return location_; }

private:
    QString location_;
};

}  // namespace tarvelin::ui

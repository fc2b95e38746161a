// The program's one setting: the directory the main window showed when it was last closed.
#pragma once

#include <QString>

namespace tarvelin::ui {

// The per-user key "\Software\Tarvelin": the registry on Windows, the file Tarvelin.conf of the
// user's configuration directory elsewhere. Loading and storing go through the same key and
// the same value name.
class SettingsKey {
public:
    static constexpr const char* kLastDir = "LastDir";

    SettingsKey();

    // The string value `name`, or an empty text when the key or the value is missing or
    // can't be read.
    QString readString(const QString& name) const;
    // Stores the string value `name`, creating the key when missing; false when it can't be
    // stored.
    bool writeString(const QString& name, const QString& value);

    // Where the key lives, to name it to the user.
    QString location() const { return location_; }

private:
    QString location_;
};

}  // namespace tarvelin::ui

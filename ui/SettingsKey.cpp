/*
 * Reads and writes paths as bytes in a per-user INI file, opening QSettings anew on one fixed
 * location at each call.
 */
#include "SettingsKey.h"

#include <QSettings>
#include <QStandardPaths>

namespace tarvelin::ui {
namespace {

// The Qt window is the Linux one: the key is a file in the user's configuration folder.
constexpr QSettings::Format kFormat = QSettings::IniFormat;
QString KeyLocation() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarvelin.conf");
}

}  // namespace

SettingsKey::SettingsKey() : location_(KeyLocation()) {}

QByteArray SettingsKey::readPath(const QString& name) const {
    const QSettings settings(location_, kFormat);
    const QVariant value = settings.value(name);
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return QByteArray();
}

bool SettingsKey::writePath(const QString& name, const QByteArray& value) {
    QSettings settings(location_, kFormat);
    const QString text = QString::fromUtf8(value);
    // Invalid UTF-8 decodes to U+FFFD: a lone byte E9 would come back as EF BF BD, so such a path
    // is stored raw.
    if (text.toUtf8() == value)
        settings.setValue(name, text);
    else
        settings.setValue(name, value);
    // setValue() changes memory only; writing now lets status() report a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace tarvelin::ui

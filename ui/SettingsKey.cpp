#include "SettingsKey.h"

#include <QSettings>
#include <QStandardPaths>

namespace tarvelin::ui {
namespace {

#ifdef Q_OS_WIN
constexpr QSettings::Format kFormat = QSettings::NativeFormat;
QString KeyLocation() {
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Tarvelin");
}
#else
constexpr QSettings::Format kFormat = QSettings::IniFormat;
QString KeyLocation() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarvelin.conf");
}
#endif

}  // namespace

SettingsKey::SettingsKey() : location_(KeyLocation()) {}

QString SettingsKey::readString(const QString& name) const {
    const QSettings settings(location_, kFormat);
    const QVariant value = settings.value(name);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool SettingsKey::writeString(const QString& name, const QString& value) {
    QSettings settings(location_, kFormat);
    settings.setValue(name, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace tarvelin::ui

#include "LocalPaths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <algorithm>

namespace tarvelin::ui {

QString DisplayName(const QByteArray& name) {
    return QString::fromUtf8(name);
}

QString DisplayFileName(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return DisplayName(slash < 0 || path == "/" ? path : path.mid(slash + 1));
}

QByteArray CleanAbsolutePath(const QByteArray& path) {
    QByteArray absolute = path;
    if (!path.startsWith('/')) {
        char* current = ::getcwd(nullptr, 0);
        if (current != nullptr)
            absolute = JoinPath(current, path);
        ::free(current);
    }
    // Latin-1 maps every byte to one character and back, so Qt's path cleaning, which only
    // looks at "/" and ".", leaves every other byte as it was.
    return QDir::cleanPath(QString::fromLatin1(absolute)).toLatin1();
}

QByteArray JoinPath(const QByteArray& directory, const QByteArray& name) {
    return directory.endsWith('/') ? directory + name : directory + '/' + name;
}

QByteArray ParentPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool IsEnterableDirectory(const QByteArray& path) {
    struct stat status;
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

bool IsRegularFile(const QByteArray& path) {
    struct stat status;
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

QList<QByteArray> ListEntries(const QByteArray& directory, EntryKind kind) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(directory.constData());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat status;
        if (::fstatat(dirfd(dir), entry->d_name, &status, 0) != 0)
            continue;
        if (kind == EntryKind::File ? S_ISREG(status.st_mode) : S_ISDIR(status.st_mode))
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    // As people read: "barre.txt" before "Données été.txt", whatever the case and accents.
    QCollator collator{QLocale(QLocale::French, QLocale::France)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&collator](const QByteArray& a, const QByteArray& b) {
        const int order = collator.compare(DisplayName(a), DisplayName(b));
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

}  // namespace tarvelin::ui

#include "LocalPaths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <algorithm>
#include <vector>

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

namespace {

// The kind of entry: the directory's own word for it, and a stat only for a link, which
// counts as what it leads to, or where the file system does not say.
bool IsOfKind(DIR* dir, const dirent* entry, EntryKind kind) {
    const unsigned char wanted = kind == EntryKind::File ? DT_REG : DT_DIR;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return entry->d_type == wanted;
    struct stat status;
    if (::fstatat(dirfd(dir), entry->d_name, &status, 0) != 0)
        return false;
    return kind == EntryKind::File ? S_ISREG(status.st_mode) : S_ISDIR(status.st_mode);
}

}  // namespace

QList<QByteArray> ListEntries(const QByteArray& directory, EntryKind kind) {
    struct Entry {
        QByteArray name;
        QCollatorSortKey key;
    };
    // As people read: "barre.txt" before "Données été.txt", whatever the case and accents.
    // Each name's key is made once: comparing names themselves took most of a second over a
    // folder of 30,000 group files.
    QCollator collator{QLocale(QLocale::French, QLocale::France)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::vector<Entry> entries;
    DIR* dir = ::opendir(directory.constData());
    if (dir == nullptr)
        return {};
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || !IsOfKind(dir, entry, kind))
            continue;
        QByteArray name(entry->d_name);
        QCollatorSortKey key = collator.sortKey(DisplayName(name));
        entries.push_back({std::move(name), std::move(key)});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    QList<QByteArray> names;
    names.reserve(qsizetype(entries.size()));
    for (Entry& entry : entries)
        names.append(std::move(entry.name));
    return names;
}

}  // namespace tarvelin::ui

// Paths of the local file system as the bytes the system gives, whatever their encoding: a name
// that is not UTF-8 (a Latin-1 name from an old archive) must still be listed, entered and
// converted, and Qt's own file classes skip such names.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarvelin::ui {

// How a name is shown: UTF-8, with each undecodable byte shown as U+FFFD, as file managers do.
QString DisplayName(const QByteArray& name);

// The path's last component, shown; the root is shown whole.
QString DisplayFileName(const QByteArray& path);

// `path` made absolute against the current directory, with ".", ".." and doubled separators
// taken out (links are not followed).
QByteArray CleanAbsolutePath(const QByteArray& path);

// `directory` and `name` with one separator between them.
QByteArray JoinPath(const QByteArray& directory, const QByteArray& name);

// The folder that holds `path`; the root holds itself.
QByteArray ParentPath(const QByteArray& path);

bool IsEnterableDirectory(const QByteArray& path);
bool IsRegularFile(const QByteArray& path);

enum class EntryKind { File, Directory };

// The names in `directory` of regular files or of directories (links count as what they point
// to), sorted as shown; names beginning with "." are left out.
QList<QByteArray> ListEntries(const QByteArray& directory, EntryKind kind);

}  // namespace tarvelin::ui

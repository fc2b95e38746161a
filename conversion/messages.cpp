/*
 * Builds each French sentence shown to the user by joining fixed text with the paths, names,
 * numbers and causes passed in. An error number is turned into words by Cause, and that text then
 * goes into Problem or FolderRefusesWriting as their `cause`; CommitFailed does both steps itself.
 * Nothing is kept between calls, so they may come in any order. Results are new strings, so the
 * views passed in need to live only for the call.
 */
#include "conversion/messages.h"

#include <cerrno>

#include "conversion/paths.h"
#include "platform/native_files.h"

namespace tarvelin::messages {
namespace {

// One row of the table searched by Cause. The text is a view of a string literal, so it stays
// valid for the whole run.
struct KnownCause {
    int error;
    std::string_view text;
};

// The same table on every platform; Windows' own errors reach us through the C runtime's
// mapping to these numbers.
constexpr KnownCause kCauses[] = {
    {ENOENT, "fichier introuvable"},
    {EACCES, "accès refusé"},
    {EPERM, "accès refusé"},
    {EISDIR, "c'est un dossier"},
    {kNotARegularFile, "ce n'est pas un fichier ordinaire"},
    {ENOSPC, "plus de place sur le disque"},
    {kQuotaExceeded, "quota de disque dépassé"},
    {EROFS, "support en lecture seule"},
    {EMFILE, "trop de fichiers ouverts"},
    {ENFILE, "trop de fichiers ouverts"},
    {ENAMETOOLONG, "nom trop long"},
    {EFBIG, "fichier trop grand"},
    {EILSEQ, "nom refusé par le système"},
    {kNameRefused, "nom refusé par le système"},
    {EEXIST, "un fichier de ce nom existe déjà et n'a pas pu être retiré"},
    {kFileInUse, "le fichier est utilisé par un autre programme"},
    {ELOOP, "lien symbolique refusé"},
    {kForeignLink, "lien symbolique d'un autre utilisateur"},
    {EIO, "erreur d'entrée-sortie"},
    {ENOMEM, "mémoire insuffisante"},
    {kInternalError, "erreur interne du programme"},
};

}  // namespace

// The table is searched in order and the first row with the number wins, so a row placed later
// with an equal number would never be reached. A number without a row is still reported, as
// "erreur système N".
std::string Cause(int error) {
    for (const KnownCause& known : kCauses) {
        if (known.error != error)
            continue;
        // The limit tells whether to raise it (ulimit -n) or to convert with fewer groups.
        if (const std::optional<std::uint64_t> limit = OpenFilesLimit(); error == EMFILE && limit)
            return std::string(known.text) + " (limite : " + std::to_string(*limit) + ")";
        // Reached for every known cause but EMFILE, and for EMFILE too when no limit could be
        // told.
        return std::string(known.text);
    }
    return "erreur système " + std::to_string(error);
}

// One separator at most is cut: "/d/" becomes "/d", while "/" stays because of its length and
// "C:\" because of the colon before its separator. An empty directory is shown as ".".
std::string FolderRefusesWriting(std::string_view directory, std::string_view cause) {
    // Named as the user would type it: without its last separator, unless it is a root.
    if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\') &&
        directory[directory.size() - 2] != ':')
        directory.remove_suffix(1);
    return "Le dossier " + std::string(directory.empty() ? "." : directory) +
           " n'accepte pas l'écriture : " + std::string(cause);
}

std::string Problem(std::string_view message, std::string_view path, std::string_view cause,
                    std::uint64_t line) {
    std::string text = std::string(message) + std::string(path) + " : " + std::string(cause);
    if (line > 0)
        text += " (ligne " + std::to_string(line) + ")";
    return text;
}

// The 9 is part of the text, so it must be changed along with the number of fields a record needs.
std::string IncompleteRecord(std::uint64_t line, std::size_t fields, bool finalDelimiter,
                             std::string_view exportPath) {
    return "Enregistrement incomplet (" + std::to_string(fields) +
           (fields == 1 ? " champ" : " champs") + " au lieu de 9" +
           (finalDelimiter ? " ; le « ; » final n'ouvre pas de champ vide" : "") + ") à la ligne " +
           std::to_string(line) + std::string(kIncompleteRecordFile) + std::string(exportPath);
}

// Shares kIncompleteRecordFile with IncompleteRecord: rewording that constant changes both
// messages.
std::string TextAfterCtrlZ(std::uint64_t line, std::string_view exportPath) {
    return std::string(kCtrlZLine) + std::to_string(line) + std::string(kIncompleteRecordFile) +
           std::string(exportPath) + std::string(kUnreadAfterCtrlZ);
}

std::string ForbiddenCharacter(char character) {
    // NUL is spelled out because a zero byte inside the text would end it early wherever it is
    // read as a C string.
    const std::string named =
        character == '\0' ? std::string("NUL") : "« " + std::string(1, character) + " »";
    return "caractère " + named + " interdit dans un nom de groupe";
}

// Has three endings: the bare sentence when the lock's start is the export's whole base name, the
// other export's path when the holder is known and differs from this one, and otherwise a hint
// that another export may be the one running.
std::string AlreadyRunning(std::string_view exportPath, std::string_view sharedStart,
                           std::string_view holderExport) {
    std::string text = "Conversion déjà en cours pour " + std::string(exportPath);
    const SplitPath split = SplitAtFileName(exportPath);
    if (SplitAtFileName(BasePath(exportPath)).fileName == sharedStart)
        return text;
    // Worded to follow a noun, since it comes after a file's path in one ending and after
    // "dossier" in the other.
    const std::string shares =
        "dont les fichiers de groupe commencent aussi par « " + std::string(sharedStart) + "- »";
    // `holderExport` is a bare file name, compared with this export's own and then shown behind
    // this export's directory: for "/d/x-1.txt", the holder "x-2.txt" is shown as "/d/x-2.txt".
    if (!holderExport.empty() && holderExport != split.fileName) {
        return text + " : " + std::string(split.directory) + std::string(holderExport) + ", " +
               shares + ", est en cours de conversion";
    }
    return text + " (ou pour un autre export du dossier " + shares + ")";
}

// Here the name in parentheses is the lock file's owner, whereas in LockHeldByAnotherUser it is
// whoever holds the file open.
std::string ForeignLock(std::string_view exportPath, std::string_view lockPath,
                        std::string_view owner) {
    return "Conversion impossible pour " + std::string(exportPath) + " : le fichier de verrou " +
           std::string(lockPath) + " appartient à un autre utilisateur (" + std::string(owner) +
           "), qui le tient ouvert";
}

std::string LockHeldByAnotherUser(std::string_view exportPath, std::string_view lockPath,
                                  std::string_view user) {
    return "Conversion impossible pour " + std::string(exportPath) + " : le fichier de verrou " +
           std::string(lockPath) + " est tenu ouvert par un autre utilisateur (" +
           std::string(user) + ")";
}

namespace {

// The first of `paths`, then " (et à N autres noms)".
std::string FirstOf(const std::vector<std::string>& paths) {
    // Three paths give the first one and "(et à 2 autres noms)". An empty list gives an empty
    // text, which would leave the caller's sentence naming no file.
    std::string text = paths.empty() ? std::string() : paths.front();
    if (paths.size() > 1)
        text += " (et à " + std::to_string(paths.size() - 1) + " autres noms)";
    return text;
}

// Gives an opening without final punctuation, which both callers continue: one with " : ", the
// other with " une fois".
std::string PreviousRun(std::string_view exportName) {
    return exportName.empty() ? std::string("Une conversion précédente avait été interrompue")
                              : "La conversion précédente de " + std::string(exportName) +
                                    " avait été interrompue";
}

}  // namespace

std::string PreviousRunDiscarded(std::string_view exportName, bool oldLost) {
    return PreviousRun(exportName) +
           (oldLost ? " : elle a été abandonnée ; les anciens fichiers de groupe, supprimés pour "
                      "lui faire de la place, sont perdus."
                    : " : elle a été abandonnée, les fichiers de groupe sont restés tels qu'ils "
                      "étaient.");
}

std::string PreviousRunFinished(std::string_view exportName) {
    return PreviousRun(exportName) +
           " une fois son résultat complet et enregistré : il a été mis en place.";
}

// Problem is called without a line, so its text ends at the cause and the fate of the old files
// can follow after " ; ".
std::string CommitFailed(std::string_view path, int error, bool oldKept) {
    return Problem(kWriteError, path, Cause(error)) +
           (oldKept ? " ; les fichiers de groupe sont restés tels qu'ils étaient."
                    : " ; les anciens fichiers de groupe n'ont pas pu être gardés.");
}

std::string NotPlaced(const std::vector<std::string>& paths, std::string_view keptIn) {
    return "Conversion enregistrée, mais ce qui se trouve à " + FirstOf(paths) +
           " n'est pas un fichier de groupe qu'elle puisse remplacer et reste tel quel ; les "
           "nouveaux fichiers de ces noms restent dans " +
           std::string(keptIn) + ".";
}

std::string OldOutputsLeft(const std::vector<std::string>& paths) {
    return "Conversion terminée, mais l'ancien fichier de groupe " + FirstOf(paths) +
           " n'a pas pu être supprimé et reste tel quel.";
}

}  // namespace tarvelin::messages

// The texts the conversion shows the user: what failed, on which file, and why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/own_errors.h"

namespace tarvelin::messages {

// Each is followed by the name of the file concerned, then " : " and the cause.
inline constexpr std::string_view kOpenError = "Erreur lors de l'ouverture du fichier ";
inline constexpr std::string_view kReadError = "Erreur lors de la lecture du fichier ";
inline constexpr std::string_view kWriteError = "Erreur lors de l'écriture du fichier ";
inline constexpr std::string_view kConvertError = "Erreur lors de la conversion du fichier ";
// A record line with fewer than nine fields, counted as the reader counts them: "Enregistrement
// incomplet (8 champs au lieu de 9 ; le « ; » final n'ouvre pas de champ vide) à la ligne 502 du
// fichier /d/export.txt". The rule is told when the line ends with its delimiter: a user counting
// the columns of `…;;;` sees one field more than the reader does.
std::string IncompleteRecord(std::uint64_t line, std::size_t fields, bool finalDelimiter,
                             std::string_view exportPath);
inline constexpr std::string_view kIncompleteRecordFile = " du fichier ";
// A Ctrl-Z ended the export with more than line breaks after it: followed by the line holding
// it, kIncompleteRecordFile, the export's path and kUnreadAfterCtrlZ.
inline constexpr std::string_view kCtrlZLine = "Fin de fichier (Ctrl-Z) à la ligne ";
inline constexpr std::string_view kUnreadAfterCtrlZ = " : la suite n'est pas lue";
std::string TextAfterCtrlZ(std::uint64_t line, std::string_view exportPath);
inline constexpr std::string_view kCancelled =
    "Conversion annulée : les fichiers de groupe sont restés tels qu'ils étaient.";
// Annuler after the old group files were given up for disk space.
inline constexpr std::string_view kCancelledOldLost =
    "Conversion annulée : les anciens fichiers de groupe n'ont pas pu être gardés ; ceux de cette "
    "conversion sont incomplets.";
// "Conversion déjà en cours pour /d/e.txt". When the lock is shared with other exports of the
// folder (`sharedStart` is shorter than the base's name), says which one converts when
// `holderExport` names it, else that it may be another.
std::string AlreadyRunning(std::string_view exportPath, std::string_view sharedStart,
                           std::string_view holderExport);
// The lock file is another user's own file, not a conversion's: they hold it, and it can't be
// removed.
std::string ForeignLock(std::string_view exportPath, std::string_view lockPath,
                        std::string_view owner);
// The user's own lock file, held open by another user.
std::string LockHeldByAnotherUser(std::string_view exportPath, std::string_view lockPath,
                                  std::string_view user);

// What a run says of the private folder that an earlier run, killed, left: discarded, nothing
// of it having reached the folder (`oldLost`: save that the old group files had been given up
// for disk space), or finished, its result complete and committed. `exportName` may be empty
// when the folder did not say.
std::string PreviousRunDiscarded(std::string_view exportName, bool oldLost);
std::string PreviousRunFinished(std::string_view exportName);
// A commit that could not be written: "Erreur lors de l'écriture du fichier PATH : CAUSE", then
// what became of the old group files.
std::string CommitFailed(std::string_view path, int error, bool oldKept);
// Names beside the export that held what a run may not replace, once its result was committed:
// their new files wait in `keptIn`.
std::string NotPlaced(const std::vector<std::string>& paths, std::string_view keptIn);
// Old group files that no new one replaced, and that could not be removed.
std::string OldOutputsLeft(const std::vector<std::string>& paths);

// Causes of our own, beside the system's error numbers.
using tarvelin::kFileInUse;
using tarvelin::kForeignLink;
using tarvelin::kInternalError;
using tarvelin::kNotARegularFile;

// Why a file could not be opened, read or written, in French: one of the causes a user can act
// on, else "erreur système N". Never the C library's English text.
std::string Cause(int error);

// No file may be made in the export's folder, `directory` as the export's path gives it (with
// its separator, or empty for the working directory).
std::string FolderRefusesWriting(std::string_view directory, std::string_view cause);

// "message" + path + " : " + cause, then " (ligne N)" when the record is known (line > 0).
std::string Problem(std::string_view message, std::string_view path, std::string_view cause,
                    std::uint64_t line = 0);

// The cause of a key field holding a character a group name can't take: \, /, : or NUL.
std::string ForbiddenCharacter(char character);

}  // namespace tarvelin::messages

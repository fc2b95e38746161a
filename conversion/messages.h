// The texts the conversion shows the user: what failed, on which file, and why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelin::messages {

// Each is followed by the name of the file concerned, then " : " and the cause.
inline constexpr std::string_view kOpenError = "Erreur lors de l'ouverture du fichier ";
inline constexpr std::string_view kReadError = "Erreur lors de la lecture du fichier ";
inline constexpr std::string_view kWriteError = "Erreur lors de l'écriture du fichier ";
inline constexpr std::string_view kConvertError = "Erreur lors de la conversion du fichier ";
// Followed by the line number, kIncompleteRecordFile and the export's path.
inline constexpr std::string_view kIncompleteRecordLine =
    "Enregistrement incomplet (moins de neuf champs) à la ligne ";
inline constexpr std::string_view kIncompleteRecordFile = " du fichier ";
inline constexpr std::string_view kCancelled =
    "Conversion annulée : les fichiers de groupe sont restés tels qu'ils étaient.";
// Annuler after the old group files were given up for disk space, or could not be set aside.
inline constexpr std::string_view kCancelledOldLost =
    "Conversion annulée : les anciens fichiers de groupe n'ont pas pu être gardés ; ceux de cette "
    "conversion sont incomplets.";
// "Conversion déjà en cours pour /d/e-x", and when the base's file name is longer than the
// start it shares its lock with ("e"), that another export of that start may be the one
// converting.
std::string AlreadyRunning(std::string_view base, std::string_view sharedStart);

// Causes of our own, beside the system's error numbers.
inline constexpr int kNotARegularFile = -1;  // a FIFO, a device
inline constexpr int kFileInUse = -2;        // open in another program, on Windows

// Why a file could not be opened, read or written, in French: one of the causes a user can act
// on, else "erreur système N". Never the C library's English text.
std::string Cause(int error);

// "message" + path + " : " + cause, then " (ligne N)" when the record is known (line > 0).
std::string Problem(std::string_view message, std::string_view path, std::string_view cause,
                    std::uint64_t line = 0);

// The cause of a key field holding a character a group name can't take: \, /, : or NUL.
std::string ForbiddenCharacter(char character);

}  // namespace tarvelin::messages

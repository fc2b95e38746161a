// The texts the conversion shows the user; each is followed by the name of the file concerned.
#pragma once

#include <string_view>

namespace tarvelin::messages {

inline constexpr std::string_view kOpenError = "Erreur lors de l'ouverture du fichier ";
inline constexpr std::string_view kReadError = "Erreur lors de la lecture du fichier ";
inline constexpr std::string_view kWriteError = "Erreur lors de l'écriture du fichier ";
// Followed by the line number, kIncompleteRecordFile and the export's path.
inline constexpr std::string_view kIncompleteRecordLine =
    "Enregistrement incomplet (moins de neuf champs) à la ligne ";
inline constexpr std::string_view kIncompleteRecordFile = " du fichier ";
inline constexpr std::string_view kCancelled = "Conversion annulée";
// Followed by the base path that another conversion is writing.
inline constexpr std::string_view kAlreadyRunning = "Conversion déjà en cours pour ";

}  // namespace tarvelin::messages

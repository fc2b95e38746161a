// What the two windows say, in UTF-8: the Qt window on Linux and the Win32 one on Windows show
// the same texts.
#pragma once

#include "tarvelin_version.h"

namespace tarvelin::texts {

inline constexpr const char* kApplicationTitle = "Tarvelin v2.0";
inline constexpr const char* kConversionDone = "Conversion terminée";
// After kConversionDone when no record went to a group file.
// A run that converts no record changes nothing: a wrong period or a failed download looks so.
inline constexpr const char* kNothingConverted =
    "aucun enregistrement converti ; les fichiers de groupe précédents sont restés en place.";
// What a run is doing, above its bar.
inline constexpr const char* kStagePreparing = "Préparation…";
inline constexpr const char* kStageConverting = "Conversion…";
inline constexpr const char* kStageWritingOut = "Écriture des fichiers de groupe…";
inline constexpr const char* kStageDiscarding = "Annulation : suppression des nouveaux fichiers…";
inline constexpr const char* kCancel = "Annuler";
// Followed by where the value lives.
inline constexpr const char* kCannotStoreLastDir =
    "Impossible d'enregistrer le dernier répertoire dans ";
// Followed by the path given on the command line.
inline constexpr const char* kFileNotFound = "Fichier introuvable : ";

// The window program's command line.
inline constexpr const char* kWindowUsage =
    "Usage : tarvelin [--] [FICHIER | DOSSIER]\n"
    "        tarvelin -h | --help | --version\n"
    "\n"
    "Ouvre la fenêtre de Tarvelin sur le dossier du FICHIER, qu'elle sélectionne, prêt à être\n"
    "converti, ou sur le DOSSIER.\n";
inline constexpr const char* kWindowVersion = "tarvelin " TARVELIN_VERSION "\n";
// After a usage error: where the help is.
inline constexpr const char* kWindowHelpPointer = "« tarvelin --help » pour l'aide.";
// Where Qt would end the program in English, without a word a user could act on.
inline constexpr const char* kNoDisplay =
    "aucun affichage disponible : la fenêtre a besoin d'un affichage graphique (DISPLAY ou "
    "WAYLAND_DISPLAY) ; tarvelin-convert convertit sans fenêtre.";

// The main window.
inline constexpr const char* kFileNameLabel = "Nom du Fichier :";
inline constexpr const char* kDirectoryLabel = "Répertoire :";
// What a screen reader calls the controls that have no label of their own.
inline constexpr const char* kDriveSelectorName = "Lecteur";
inline constexpr const char* kProgressName = "Progression de la conversion";
inline constexpr const char* kProgramIconName = "Icône de Tarvelin";
// Followed by the path the directory list has open: its description for a screen reader.
inline constexpr const char* kOpenDirectory = "Dossier ouvert : ";
inline constexpr const char* kInfosButton = "&Infos";
inline constexpr const char* kConvertButton = "&Convertir";
inline constexpr const char* kQuitButton = "&Quitter";

// The About box.
inline constexpr const char* kAboutCaption = "A propos";
inline constexpr const char* kProductName = "tarvelin";
inline constexpr const char* kVersion = "Version 2.1";
inline constexpr const char* kMakerName = "Tarvelin";
inline constexpr const char* kMakerWebAddress = "tarvelin.example";
inline constexpr const char* kMakerMailAddress = "info@tarvelin.example";
inline constexpr const char* kOk = "OK";

// Where the remembered directory lives.
inline constexpr const char* kSettingsKey = "Software\\Tarvelin";
inline constexpr const char* kLastDirValue = "LastDir";

}  // namespace tarvelin::texts

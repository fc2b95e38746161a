// Names in the order a file manager lists them: case and accents aside, numbers by value, a
// group file before its export.
// Both windows' tests hold their lists to it, so that the two sort alike.
#pragma once

namespace tarvelin::testing {

inline constexpr const char* kNamesInReadingOrder[] = {
    "2.txt",           "9.txt",      "10.txt",       "alpha.txt",  "Barre.txt",
    "Données été.txt", "Éclair.txt", "export-G.csv", "export.txt", "page 2.txt",
    "page 10.txt",     "Zèbre.txt",  "zzz.txt"};

}  // namespace tarvelin::testing

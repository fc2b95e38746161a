// tarvelin-convert: converts exports from the command line, as the window's Convert button does.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "conversion/conversion.h"

namespace {

constexpr const char* kUsage =
    "Usage : tarvelin-convert [--] FICHIER...\n"
    "Convertit chaque export FICHIER en fichiers de groupe CSV écrits à côté de lui,\n"
    "après avoir supprimé ceux d'une conversion précédente.\n"
    "Les messages d'erreur sont écrits sur la sortie d'erreur.\n"
    "Code de sortie : 0 si toutes les conversions ont réussi, 1 sinon, 2 en cas d'usage "
    "incorrect.\n";

int UsageError(const std::string& problem) {
    std::cerr << "tarvelin-convert : " << problem << '\n' << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError("option inconnue « " + argument + " »");
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty())
        return UsageError("aucun fichier à convertir");

    const tarvelin::MessageSink toStandardError = [](const std::string& message) {
        std::cerr << message << '\n';
    };
    bool allConverted = true;
    for (const std::string& file : files) {
        allConverted = tarvelin::ConvertFile(file, toStandardError) && allConverted;
    }
    return allConverted ? 0 : 1;
}

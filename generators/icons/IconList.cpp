// Writes the names of the icons in the order of the albums' slots.

#include <fstream>

#include "generators/icons/outlines/IconOutlines.h"

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    std::ofstream file{std::string(argv[1]) + "/data/icons/p2_icons.json"};
    const char* separator = "[";
    for (const auto& icon : morvane::icons::loadIconOutlines()) {
        file << separator << "\n  {\"name\": \"" << icon.name << "\"}";
        separator = ",";
    }
    file << "\n]\n";
    file.close();
    return file ? EXIT_SUCCESS : EXIT_FAILURE;
}

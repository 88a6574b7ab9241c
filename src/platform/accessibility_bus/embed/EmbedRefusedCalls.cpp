// At build time: the relay's table of refused calls read as the program reads it, and written into the program.
#include "platform/accessibility_bus/RefusedCalls.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    // Exactly a table path and an output path are needed; a usage error exits with 2, kept apart
    // from the 1 of a read, parse or write failure.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <table> <source to write>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked after reading: a file that never opened reads as empty text, so is_open must be
    // tested before that text is trusted.
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    // The table goes through the same reader the program uses, so a table the program would refuse
    // fails the build here instead of at run time.
    if (const auto read = parlane::platform::relay::readRefusedCalls(text); !read) {
        std::fprintf(stderr, "%s: %s\n", argv[1], read.error().c_str());
        return 1;
    }
    std::ostringstream source;
    source << "// Written by the build from RefusedCalls.txt.\n#include <string_view>\n"
              "namespace parlane::platform::relay {\nextern const std::string_view kRefusedCallsText;\n"
              "namespace {\nconstexpr char kRefusedCallsBytes[] = {";
    for (const char c : text)
        source << int(static_cast<unsigned char>(c)) << ',';
    // The closing 0 ends the array, and the size minus one keeps it out of the view, so an empty
    // table gives an empty view.
    source << "0};\n}\nconst std::string_view kRefusedCallsText(kRefusedCallsBytes, sizeof kRefusedCallsBytes - 1);\n}\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source.str();
    // The flush result reports whether the file opened and every byte was written.
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}

// At build time: one of the relay's tables (its refused calls, or the properties it lets be asked for) read as the
// program reads it, and written into the program.
#include "platform/accessibility_bus/RefusedCalls.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    using namespace parlane::platform::relay;
    const std::string_view kind = argc == 4 ? argv[1] : "";
    if (kind != "calls" && kind != "properties") {
        std::fprintf(stderr, "usage: %s calls|properties <table> <source to write>\n", argv[0]);
        return 2;
    }
    const char* table = argv[2];
    std::ifstream in(table, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "%s: cannot be read\n", table);
        return 1;
    }
    std::string fault;
    if (kind == "calls") {
        if (const auto read = readRefusedCalls(text); !read)
            fault = read.error();
    } else if (const auto read = readServedProperties(text); !read) {
        fault = read.error();
    }
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", table, fault.c_str());
        return 1;
    }
    // Bytes as numbers of an unsigned char each: any byte of the text builds (UTF-8 in its comments too).
    const std::string name = kind == "calls" ? "kRefusedCallsText" : "kServedPropertiesText";
    std::ostringstream source;
    source << "// Written by the build from " << std::filesystem::path(table).filename().string()
           << ".\n#include <string_view>\n"
           << "namespace parlane::platform::relay {\nextern const std::string_view " << name << ";\n"
           << "namespace {\nconstexpr unsigned char " << name << "Bytes[] = {";
    for (const char c : text)
        source << unsigned(static_cast<unsigned char>(c)) << ',';
    source << "0};\n}\nconst std::string_view " << name << "(reinterpret_cast<const char*>(" << name
           << "Bytes), sizeof " << name << "Bytes - 1);\n}\n";
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << source.str();
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[3]);
        return 1;
    }
    return 0;
}

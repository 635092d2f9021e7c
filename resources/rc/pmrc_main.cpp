// pmrc DEFINITION OUTPUT.cpp [--raw DIR]
//
// Compiles Pathmoor's resource definition into a C++ source that embeds the
// compiled resources. With --raw it also writes each compiled resource to
// DIR/TYPE-ID.bin (string-1.bin, pointer-1.bin, ...). On a malformed
// definition it prints "FILE:LINE: error: ..." and exits 1 without touching
// OUTPUT, so the build stops at the definition's faulty line.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "pmrc.h"

namespace {

bool WriteFile(const std::string &path, const void *data, size_t size) {
    // Written beside the target and renamed into place, so that a failed run
    // never leaves a half-written file for the next build step.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
        if (!f.flush()) {
            f.close();
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

int Usage() {
    std::cerr << "usage: pmrc DEFINITION OUTPUT.cpp [--raw DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 5) return Usage();
    const std::string input = argv[1];
    const std::string output = argv[2];
    std::string rawDir;
    if (argc == 5) {
        if (std::string(argv[3]) != "--raw") return Usage();
        rawDir = argv[4];
    }

    std::optional<std::string> text = pmrc::ReadWholeFile(input);
    if (!text) {
        std::cerr << "pmrc: cannot read " << input << "\n";
        return 1;
    }
    std::vector<pmrc::Resource> resources;
    std::string error;
    if (!pmrc::Compile(*text, input, pmrc::ReadWholeFile, &resources, &error)) {
        std::cerr << error << "\n";
        return 1;
    }
    const std::string source = pmrc::EmitCpp(resources, input.substr(input.find_last_of('/') + 1));
    if (!WriteFile(output, source.data(), source.size())) {
        std::cerr << "pmrc: cannot write " << output << "\n";
        return 1;
    }
    if (!rawDir.empty()) {
        for (const auto &r : resources) {
            const std::string kind = r.type == pmrc::kTypeString ? "string" : r.type == pmrc::kTypePointer ? "pointer" : std::to_string(r.type);
            const std::string path = rawDir + "/" + kind + "-" + std::to_string(r.id) + ".bin";
            if (!WriteFile(path, r.bytes.data(), r.bytes.size())) {
                std::cerr << "pmrc: cannot write " << path << "\n";
                return 1;
            }
        }
    }
    return 0;
}

// pm_iconpng OUTDIR SIZE...
//
// Writes the program's frame icon, decoded from the compiled resources that
// the program embeds, as OUTDIR/pathmoor-SIZE.png for each SIZE (scaled by
// nearest neighbour), for desktop integration and for people to look at.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/resource.h"
#include "resources/ids.h"

namespace {

bool WritePng(const std::string &path, const pm::IconImage &img) {
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Set only after the last call that can jump back here.
    volatile bool ok = false;
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                     PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < img.height; ++y)
            png_write_row(png, &img.rgba[static_cast<size_t>(y) * img.width * 4]);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(f) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::cerr << "usage: pm_iconpng OUTDIR SIZE...\n";
        return 2;
    }
    pm::IconImage icon;
    if (!pm::LoadProgramIcon(ID_FRAME, &icon)) {
        std::cerr << "pm_iconpng: the program has no valid icon " << ID_FRAME << "\n";
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        char *end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size < 1 || size > 1024) {
            std::cerr << "pm_iconpng: bad size " << argv[i] << "\n";
            return 2;
        }
        const std::string path = std::string(argv[1]) + "/pathmoor-" + std::to_string(size) + ".png";
        if (!WritePng(path, pm::ScaleIconNearest(icon, static_cast<int>(size)))) {
            std::cerr << "pm_iconpng: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}

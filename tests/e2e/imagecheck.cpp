// twimagecheck: looks at a screenshot (binary PPM, as `convert shot.png shot.ppm` writes it) for the end-to-end
// scenarios.
//
//   twimagecheck FILE pixel X Y            prints "R G B" of one pixel
//   twimagecheck FILE stats [X0 Y0 X1 Y1]  counts over the rectangle [X0, X1) x [Y0, Y1) (default: whole image),
//                                          one "name value" pair per line: width, height, pixels, black, white,
//                                          green (pure green pixels: red and blue 0, green above 0),
//                                          green_shades (how many different green levels those have), other
//   twimagecheck FILE count R G B [X0 Y0 X1 Y1]   pixels of exactly that colour
//   twimagecheck FILE diff OTHER           pixels that differ between two images of the same size
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool readToken(std::istream &in, std::string &token)
{
    token.clear();
    int c;
    while ((c = in.get()) != EOF) {
        if (c == '#') {
            while ((c = in.get()) != EOF && c != '\n') {}
        } else if (!std::isspace(c)) {
            token.push_back(char(c));
            break;
        }
    }
    while ((c = in.peek()) != EOF && !std::isspace(c)) token.push_back(char(in.get()));
    return !token.empty();
}

bool readPpm(const char *path, Image &img, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot open file", false;
    std::string magic, w, h, max;
    if (!readToken(in, magic) || magic != "P6") return error = "not a binary PPM (P6)", false;
    if (!readToken(in, w) || !readToken(in, h) || !readToken(in, max)) return error = "short PPM header", false;
    img.width = std::atoi(w.c_str());
    img.height = std::atoi(h.c_str());
    const int maxval = std::atoi(max.c_str());
    if (img.width <= 0 || img.height <= 0 || img.width > 16384 || img.height > 16384 || maxval <= 0 ||
        maxval > 65535)
        return error = "bad PPM size or range", false;
    in.get();  // the single white-space character before the pixels
    const size_t values = size_t(img.width) * img.height * 3;
    const int bytesPerValue = maxval > 255 ? 2 : 1;
    std::vector<unsigned char> raw(values * bytesPerValue);
    if (!in.read(reinterpret_cast<char *>(raw.data()), std::streamsize(raw.size())))
        return error = "PPM pixel data cut short", false;
    img.rgb.resize(values);
    for (size_t i = 0; i < values; ++i) {
        int v = bytesPerValue == 2 ? (raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
        img.rgb[i] = static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
    }
    return true;
}

bool parseInts(char **args, int count, int *out)
{
    for (int i = 0; i < count; ++i) {
        char *end = nullptr;
        long v = std::strtol(args[i], &end, 10);
        if (end == args[i] || *end != '\0' || v < -100000 || v > 100000) return false;
        out[i] = int(v);
    }
    return true;
}

// Clips the rectangle from the optional four arguments at args (or the whole image) to the image.
bool region(const Image &img, char **args, int count, int r[4])
{
    r[0] = 0, r[1] = 0, r[2] = img.width, r[3] = img.height;
    if (count == 4 && !parseInts(args, 4, r)) return false;
    if (count != 0 && count != 4) return false;
    r[0] = std::max(r[0], 0), r[1] = std::max(r[1], 0);
    r[2] = std::min(r[2], img.width), r[3] = std::min(r[3], img.height);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: twimagecheck FILE pixel X Y | stats [X0 Y0 X1 Y1] | count R G B [X0 Y0 X1 Y1] | "
                         "diff OTHER\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return usage();
    Image img;
    std::string error;
    if (!readPpm(argv[1], img, error)) {
        std::fprintf(stderr, "twimagecheck: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string what = argv[2];
    if (what == "pixel" && argc == 5) {
        int xy[2];
        if (!parseInts(argv + 3, 2, xy)) return usage();
        if (xy[0] < 0 || xy[1] < 0 || xy[0] >= img.width || xy[1] >= img.height) {
            std::fprintf(stderr, "twimagecheck: (%d, %d) is outside the %dx%d image\n", xy[0], xy[1], img.width,
                         img.height);
            return 1;
        }
        const unsigned char *p = img.at(xy[0], xy[1]);
        std::printf("%d %d %d\n", p[0], p[1], p[2]);
        return 0;
    }
    if (what == "stats") {
        int r[4];
        if (!region(img, argv + 3, argc - 3, r)) return usage();
        long pixels = 0, black = 0, white = 0, green = 0, other = 0;
        std::set<int> shades;
        for (int y = r[1]; y < r[3]; ++y)
            for (int x = r[0]; x < r[2]; ++x) {
                const unsigned char *p = img.at(x, y);
                ++pixels;
                if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++black;
                else if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
                else if (p[0] == 0 && p[2] == 0) ++green, shades.insert(p[1]);
                else ++other;
            }
        std::printf("width %d\nheight %d\npixels %ld\nblack %ld\nwhite %ld\ngreen %ld\ngreen_shades %zu\n"
                    "other %ld\n", img.width, img.height, pixels, black, white, green, shades.size(), other);
        return 0;
    }
    if (what == "count" && argc >= 6) {
        int c[3], r[4];
        if (!parseInts(argv + 3, 3, c) || !region(img, argv + 6, argc - 6, r)) return usage();
        long n = 0;
        for (int y = r[1]; y < r[3]; ++y)
            for (int x = r[0]; x < r[2]; ++x) {
                const unsigned char *p = img.at(x, y);
                n += p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
            }
        std::printf("%ld\n", n);
        return 0;
    }
    if (what == "diff" && argc == 4) {
        Image other;
        if (!readPpm(argv[3], other, error)) {
            std::fprintf(stderr, "twimagecheck: %s: %s\n", argv[3], error.c_str());
            return 1;
        }
        if (other.width != img.width || other.height != img.height) {
            std::fprintf(stderr, "twimagecheck: the images differ in size\n");
            return 1;
        }
        long n = 0;
        for (size_t i = 0; i < img.rgb.size(); i += 3)
            n += img.rgb[i] != other.rgb[i] || img.rgb[i + 1] != other.rgb[i + 1] || img.rgb[i + 2] != other.rgb[i + 2];
        std::printf("%ld\n", n);
        return 0;
    }
    return usage();
}

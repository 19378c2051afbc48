// kvartgen: draws artwork from a small scene description into Windows bitmap
// (.bmp) and icon (.ico) files, at build time.
//
//   kvartgen SCENE OUTDIR
//
// The scene is text, one command a line, "#" starting a comment. An image
// begins with one of
//   bitmap FILE WIDTH HEIGHT       an 8-bit bitmap with a 256-entry colour
//                                  table (every colour the drawing uses must
//                                  fit in it, else the build fails)
//   icon FILE                      an icon drawn on a 32 x 32 grid, written
//                                  as 16 x 16 and 32 x 32 in 16 colours (the
//                                  nearest of the standard 16) and 32 x 32 in
//                                  256 colours; what is not drawn is
//                                  transparent
// and the commands below draw into it, in order, each pixel taking the
// colour of the last shape that covers its centre. Colours are #rrggbb.
//   fill COLOUR
//   rect X Y W H COLOUR
//   gradient X Y W H TOP BOTTOM STEPS    vertical, in STEPS bands
//   disc CX CY R COLOUR
//   ring CX CY R WIDTH COLOUR
//   polygon COLOUR X1 Y1 X2 Y2 ...       even-odd filled
//   line X1 Y1 X2 Y2 WIDTH COLOUR
//   text X Y SCALE COLOUR "TEXT"         a 5 x 7 block font, SCALE pixels a dot
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Ends the program with status 1, so the build step fails. std::exit does not unwind the stack,
// which is why a call from inside the try block in main does not reach its catch.
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "kvartgen: %s: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

using tColour = uint32_t; // 0xRRGGBB; kNone is transparent
// The top byte is set, and six hex digits reach no higher than 0xFFFFFF, so no drawn colour can
// equal it.
constexpr tColour kNone = 0xFF000000;

// One drawing command. v holds its numbers in the order of the scene line, except that a
// gradient's STEPS comes last, as v[4]; a polygon has x and y in turn. There is one colour, or top
// and bottom for a gradient.
struct cShape {
    std::string kind;
    std::vector<double> v;
    std::vector<tColour> colours;
    std::string text;
};

// Five columns by seven rows, the top row first, "#" a dot.
const std::map<char, std::array<const char*, 7>> kFont = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};

// Tells whether a point, in scene units, lies in the shape. It indexes v without checks and relies
// on main having counted the words of each command.
bool Covers(const cShape& s, double x, double y)
{
    const auto& v = s.v;
    if (s.kind == "fill")
        return true;
    if (s.kind == "rect" || s.kind == "gradient")
        return x >= v[0] && x < v[0] + v[2] && y >= v[1] && y < v[1] + v[3];
    if (s.kind == "disc")
        return (x - v[0]) * (x - v[0]) + (y - v[1]) * (y - v[1]) <= v[2] * v[2];
    if (s.kind == "ring") {
        double d = std::sqrt((x - v[0]) * (x - v[0]) + (y - v[1]) * (y - v[1]));
        // The width is measured inwards from R: R 10 and WIDTH 3 cover the distances 7 to 10.
        return d <= v[2] && d >= v[2] - v[3];
    }
    if (s.kind == "polygon") {
        bool inside = false;
        size_t n = v.size() / 2;
        // j trails i by one vertex and starts at the last, which closes the outline. Each edge
        // crossed by a ray going right from the point flips the answer. In the square 0,0 4,0 4,4
        // 0,4 the point 2,2 meets only the edge at x = 4, so it is inside.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            double xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
            // The first test passes only edges with ends on different sides of y. That also rules
            // out level edges, for which the division would be by zero.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside;
    }
    if (s.kind == "line") {
        double dx = v[2] - v[0], dy = v[3] - v[1];
        double len2 = dx * dx + dy * dy;
        // t is the place of the nearest point along the line, 0 at its start and 1 at its end.
        // Clamping it below gives round ends, and a line of no length becomes a disc as wide as
        // WIDTH.
        double t = len2 > 0 ? ((x - v[0]) * dx + (y - v[1]) * dy) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        double px = v[0] + t * dx - x, py = v[1] + t * dy - y;
        // Compares squares to save the root: half the width squared is WIDTH * WIDTH / 4.
        return px * px + py * py <= v[4] * v[4] / 4;
    }
    if (s.kind == "text") {
        double scale = v[2];
        // Counts in dots from the text's corner. Each character takes 6 columns, five of font and
        // one blank: with SCALE 2, a point 17 to the right is in column 8, so character 1, dot 2.
        int col = static_cast<int>(std::floor((x - v[0]) / scale));
        int row = static_cast<int>(std::floor((y - v[1]) / scale));
        if (col < 0 || row < 0 || row >= 7 || x < v[0] || y < v[1])
            return false;
        size_t glyph = static_cast<size_t>(col / 6);
        int inGlyph = col % 6;
        if (glyph >= s.text.size() || inGlyph == 5)
            return false;
        // at() finds every character here because main turns away text with characters the font
        // lacks.
        return kFont.at(s.text[glyph])[row][inGlyph] == '#';
    }
    return false;
}

// The y passed in must be the one Covers accepted, as a gradient's band is worked out from it.
tColour ColourAt(const cShape& s, double y)
{
    if (s.kind != "gradient")
        return s.colours[0];
    int steps = static_cast<int>(s.v[4]);
    // With height 8 and 4 steps, a point 5 below the top gives 5 / 8 * 4 = 2.5, so band 2. The
    // clamp keeps the band in range if rounding pushes it out.
    int band = static_cast<int>((y - s.v[1]) / s.v[3] * steps);
    band = band < 0 ? 0 : band >= steps ? steps - 1 : band;
    // The first band is exactly the top colour and the last exactly the bottom one. Band 2 of 4
    // gives t = 2/3, so from 0 to 255 a channel becomes 170. A single step gives t = 0, the top
    // colour throughout.
    double t = steps > 1 ? static_cast<double>(band) / (steps - 1) : 0;
    tColour out = 0;
    for (int shift : {16, 8, 0}) {
        double a = (s.colours[0] >> shift) & 0xFF, b = (s.colours[1] >> shift) & 0xFF;
        out |= static_cast<tColour>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

// One output file and its shapes in drawing order. where is the scene line that began it, for
// errors found only while drawing or writing.
struct cImage {
    std::string kind;
    std::string file;
    int width = 0;
    int height = 0;
    std::vector<cShape> shapes;
    std::string where;
};

// The picture at a size: the scene's grid is `grid` units wide.
std::vector<tColour> Render(const cImage& image, int width, int height, double grid)
{
    // Pixels that no shape covers keep kNone: an icon makes them transparent, a bitmap gets black
    // for them in Index.
    std::vector<tColour> pixels(static_cast<size_t>(width) * height, kNone);
    // The scene units one pixel spans, used for both directions so that pixels are square. A 32
    // unit grid at 16 pixels gives 2, with the first centre at 1; at 32 pixels the first centre is
    // at 0.5.
    double unit = grid / width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sx = (x + 0.5) * unit, sy = (y + 0.5) * unit;
            // There is no early exit, as a later shape has to paint over an earlier one.
            for (const cShape& s : image.shapes)
                if (Covers(s, sx, sy))
                    pixels[static_cast<size_t>(y) * width + x] = ColourAt(s, sy);
        }
    return pixels;
}

// Low byte first, as bitmap and icon files require, whatever the byte order of the build machine.
// Bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// BITMAPINFOHEADER, colour table and bits (bottom-up), and for icons the
// AND mask; the palette has 1 << bits entries.
std::vector<uint8_t> Dib(const std::vector<uint8_t>& indices, const std::vector<bool>& transparent, int width,
                         int height, int bits, const std::vector<tColour>& palette, bool icon)
{
    std::vector<uint8_t> b;
    // Rows are padded to a multiple of four bytes: 10 pixels of 8 bits are 80 bits, rounded up to
    // 96, so 12 bytes. The mask has one bit a pixel and the same padding, so 16 pixels take 4
    // bytes.
    int stride = ((width * bits + 31) / 32) * 4;
    int maskStride = ((width + 31) / 32) * 4;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    // An icon's height counts the colour rows and the mask rows together, hence the doubling.
    Put32(b, static_cast<uint32_t>(icon ? 2 * height : height));
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(bits));
    Put32(b, 0); // BI_RGB
    Put32(b, static_cast<uint32_t>(stride * height + (icon ? maskStride * height : 0)));
    Put32(b, 2835); // 72 dots an inch
    Put32(b, 2835);
    Put32(b, 0); // every colour of the table counts
    Put32(b, 0);
    // The table is always written in full, unused entries as black, because the header promises
    // the full count and WriteBitmap's offset to the bits assumes 256 entries. Each entry is blue,
    // green, red and a zero.
    for (int i = 0; i < (1 << bits); ++i) {
        tColour c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c >> 16));
        b.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            uint8_t v = indices[static_cast<size_t>(y) * width + x];
            // Only 8 and 4 bits are handled. At 4 bits two pixels share a byte, the left one in
            // the high half: indices 3 and 10 give 0x3A.
            if (bits == 8)
                row[static_cast<size_t>(x)] = v;
            else
                row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    if (icon)
        for (int y = height - 1; y >= 0; --y) {
            std::vector<uint8_t> row(static_cast<size_t>(maskStride), 0);
            // A set bit means transparent, with the leftmost pixel in the top bit: x = 10 sets
            // 0x20 in byte 1.
            for (int x = 0; x < width; ++x)
                if (transparent[static_cast<size_t>(y) * width + x])
                    row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            b.insert(b.end(), row.begin(), row.end());
        }
    return b;
}

// Indices into a palette of the colours used (at most `limit`), or into a
// fixed palette by nearest colour.
std::vector<uint8_t> Index(const std::vector<tColour>& pixels, std::vector<tColour>& palette, bool fixed,
                           size_t limit, const std::string& where)
{
    std::vector<uint8_t> out;
    // Remembers the index given to each colour, so a colour enters a growing palette once and the
    // nearest match is searched for once.
    std::map<tColour, uint8_t> seen;
    for (tColour p : pixels) {
        // Transparent pixels are stored as black: where the mask keeps the background, black is
        // the value that leaves it unaltered. In a growing palette this takes up an entry like any
        // other colour.
        tColour c = p == kNone ? 0 : p;
        auto it = seen.find(c);
        if (it == seen.end()) {
            size_t best = 0;
            if (fixed) {
                // -1 stands for no candidate yet. The distance is the sum of squared channel
                // differences: 0x900000 is 256 from 0x800000 but 12321 from 0xFF0000, so it gets
                // index 1. On a tie the earlier entry stays.
                long bestDistance = -1;
                for (size_t i = 0; i < palette.size(); ++i) {
                    long d = 0;
                    for (int shift : {16, 8, 0}) {
                        long e = static_cast<long>((c >> shift) & 0xFF) - static_cast<long>((palette[i] >> shift) & 0xFF);
                        d += e * e;
                    }
                    if (bestDistance < 0 || d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
            } else {
                // Checked before the colour is added, so with a limit of 256 the highest index is
                // 255 and fits in a byte.
                if (palette.size() >= limit)
                    Fail(where, "the drawing uses more than " + std::to_string(limit) + " colours");
                best = palette.size();
                palette.push_back(c);
            }
            it = seen.emplace(c, static_cast<uint8_t>(best)).first;
        }
        out.push_back(it->second);
    }
    return out;
}

// The order matters, as Index returns positions in this list and Dib writes the same list as the
// colour table. The 16 entries fill a 4-bit table exactly.
const std::vector<tColour> kStandard16 = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                          0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                          0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

void Write(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& where)
{
    // The data goes to a temporary name first and is renamed when complete, so a failed write does
    // not leave half a file under the real name.
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    // The tests run left to right and stop at the first failure. Closing is checked too, since
    // buffered bytes may reach the disk only then, and the rename must come after it.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), path.c_str()) != 0)
        Fail(where, "cannot write " + path);
}

void WriteBitmap(const cImage& image, const std::string& dir)
{
    // The grid is as wide as the image, so one scene unit is one pixel.
    std::vector<tColour> pixels = Render(image, image.width, image.height, image.width);
    std::vector<tColour> palette;
    std::vector<uint8_t> indices = Index(pixels, palette, false, 256, image.where);
    std::vector<uint8_t> dib = Dib(indices, {}, image.width, image.height, 8, palette, false);
    std::vector<uint8_t> file = {'B', 'M'};
    // 14 is the size of the file header that goes before the DIB. The last field is where the
    // pixel bits start: 14 + 40 for the two headers and 1024 for the table, 1078.
    Put32(file, static_cast<uint32_t>(14 + dib.size()));
    Put32(file, 0);
    Put32(file, 14 + 40 + 256 * 4);
    file.insert(file.end(), dib.begin(), dib.end());
    Write(dir + "/" + image.file, file, image.where);
}

void WriteIcon(const cImage& image, const std::string& dir)
{
    struct cVariant {
        int size;
        int bits;
    };
    const cVariant variants[] = {{16, 4}, {32, 4}, {32, 8}};
    std::vector<std::vector<uint8_t>> images;
    for (const cVariant& v : variants) {
        // The grid stays 32 for both sizes, so the small image is drawn anew from the shapes and
        // not scaled down from the large one.
        std::vector<tColour> pixels = Render(image, v.size, v.size, 32);
        std::vector<bool> transparent;
        for (tColour p : pixels)
            transparent.push_back(p == kNone);
        // At 4 bits the palette is given and Index only picks from it; at 8 bits it starts empty
        // and Index fills it, afresh for each variant.
        std::vector<tColour> palette = v.bits == 4 ? kStandard16 : std::vector<tColour>{};
        std::vector<uint8_t> indices = Index(pixels, palette, v.bits == 4, 256, image.where);
        images.push_back(Dib(indices, transparent, v.size, v.size, v.bits, palette, true));
    }
    std::vector<uint8_t> file;
    // The icon header: a reserved zero, type 1 for an icon, and the number of images, which must
    // match the variants above.
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, 3);
    // The images follow the 6 byte header and three 16 byte entries, so the first starts at 54. It
    // is 40 + 64 + 128 + 64 = 296 bytes long, which puts the second at 350.
    uint32_t offset = 6 + 16 * 3;
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<uint8_t>(variants[i].size));
        file.push_back(static_cast<uint8_t>(variants[i].size));
        // The colour count has a single byte, in which 256 does not fit; 0 stands for it.
        file.push_back(static_cast<uint8_t>(variants[i].bits == 4 ? 16 : 0));
        file.push_back(0);
        Put16(file, 1);
        Put16(file, static_cast<uint32_t>(variants[i].bits));
        Put32(file, static_cast<uint32_t>(images[i].size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    // The images must go out in the order of the entries, as the offsets were added up that way.
    for (const auto& img : images)
        file.insert(file.end(), img.begin(), img.end());
    Write(dir + "/" + image.file, file, image.where);
}

tColour ParseColour(const std::string& s, const std::string& where)
{
    if (s.size() != 7 || s[0] != '#')
        Fail(where, "a colour is #rrggbb: " + s);
    // Text that does not start as a hex number makes stoul throw, and main reports that with the
    // scene line.
    return static_cast<tColour>(std::stoul(s.substr(1), nullptr, 16));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kvartgen SCENE OUTDIR\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in)
        Fail(argv[1], "cannot be read");
    std::vector<cImage> images;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string where = std::string(argv[1]) + ":" + std::to_string(number);
        std::string text;
        // The quoted text is cut off first, so a "#" inside it is not taken for a comment and its
        // blanks do not split it into words. Anything after the closing quote goes with it.
        size_t quote = line.find('"');
        if (quote != std::string::npos) {
            size_t end = line.find('"', quote + 1);
            if (end == std::string::npos)
                Fail(where, "unterminated text");
            text = line.substr(quote + 1, end - quote - 1);
            line.erase(quote);
        }
        // A comment is a "#" followed by a blank or the end of the line
        // (colours are "#" followed by digits).
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')) {
                line.erase(i);
                break;
            }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        // stoi, stod and stoul throw invalid_argument or out_of_range, both logic_errors, so one
        // catch serves every number on the line.
        try {
            if (w[0] == "bitmap" && w.size() == 4) {
                images.push_back({"bitmap", w[1], std::stoi(w[2]), std::stoi(w[3]), {}, where});
                continue;
            }
            if (w[0] == "icon" && w.size() == 2) {
                // Only the drawing grid; WriteIcon picks the real sizes itself.
                images.push_back({"icon", w[1], 32, 32, {}, where});
                continue;
            }
            if (images.empty())
                Fail(where, "drawing before any bitmap or icon line");
            cShape s;
            s.kind = w[0];
            s.text = text;
            // For each command, how many numbers and then how many colours follow it. A gradient's
            // STEPS stands after its colours, so it is counted apart, as extra. The quoted text is
            // already gone and is not counted.
            static const std::map<std::string, std::pair<size_t, size_t>> kArity = {
                {"fill", {0, 1}}, {"rect", {4, 1}}, {"gradient", {4, 2}}, {"disc", {3, 1}},
                {"ring", {4, 1}}, {"line", {5, 1}}, {"text", {3, 1}}};
            if (s.kind == "polygon") {
                // The command, a colour and three corners make 8 words. An even total keeps the
                // coordinates in pairs, and Covers needs at least one pair to find its last
                // vertex.
                if (w.size() < 8 || w.size() % 2)
                    Fail(where, "polygon COLOUR X1 Y1 X2 Y2 X3 Y3 ...");
                s.colours.push_back(ParseColour(w[1], where));
                for (size_t i = 2; i < w.size(); ++i)
                    s.v.push_back(std::stod(w[i]));
            } else {
                auto it = kArity.find(s.kind);
                if (it == kArity.end())
                    Fail(where, "unknown command " + s.kind);
                size_t numbers = it->second.first, colours = it->second.second;
                size_t extra = s.kind == "gradient" ? 1 : 0;
                // For a gradient that is 1 + 4 + 2 + 1 = 8 words, for a rect 1 + 4 + 1 = 6.
                if (w.size() != 1 + numbers + colours + extra)
                    Fail(where, "wrong number of words for " + s.kind);
                for (size_t i = 0; i < numbers; ++i)
                    s.v.push_back(std::stod(w[1 + i]));
                for (size_t i = 0; i < colours; ++i)
                    s.colours.push_back(ParseColour(w[1 + numbers + i], where));
                // Pushed after the four numbers, which makes it v[4], where ColourAt looks for it.
                if (extra)
                    s.v.push_back(std::stod(w.back()));
                if (s.kind == "text")
                    for (char c : text)
                        if (!kFont.count(c))
                            Fail(where, std::string("the font has no '") + c + "'");
            }
            // A shape belongs to the image line last seen above it.
            images.back().shapes.push_back(s);
        } catch (const std::logic_error&) {
            Fail(where, "not a number");
        }
    }
    // Writing starts only after the whole scene has been read, so a mistake in any line stops the
    // run before an output file is touched. Too many colours show up only here, when earlier
    // images may already be written.
    for (const cImage& image : images) {
        if (image.kind == "bitmap")
            WriteBitmap(image, argv[2]);
        else
            WriteIcon(image, argv[2]);
    }
    return 0;
}

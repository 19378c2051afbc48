// kvlaunch as a real process, on an X server of the test's own.
#include "kvlaunch/launchres.h"
#include "platform/dialog/win32gdi.h"
#include "platform/nativetext.h"
#include "platform/win32registry.h"
#include "tests/support/runprogram.h"
#include "tests/support/testsupport.h"
#include "tests/support/xvfb.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using kvtest::cTempDir;

// Runs the built launcher, whose path the build supplies in this macro, as a separate process and
// judges it from outside by exit code, output streams, window geometry, screenshots and a marker
// file. A test gives it a registry directory through the environment, waits for the dialog by its
// title, then sends keys. Without the wait, keys could arrive before there is a window to take
// them.
const std::string kLauncher = KV_LAUNCH_PROGRAM;

// The launcher started in the background in a directory, with environment
// entries over the test's own ("NAME=value" sets, "NAME" alone removes).
class cProgram : public kvtest::cBackgroundProgram {
public:
    cProgram(const std::vector<std::string>& argv, std::vector<std::string> env, const std::string& cwd,
             const cTempDir& dir) :
        cBackgroundProgram(argv[0], Options(argv, std::move(env), cwd), dir.Path())
    {
    }

private:
    // Static because the constructor calls it while the base class is still unbuilt. The
    // environment is taken by value so that an entry can be added without touching the caller's
    // list.
    static kvtest::cProgramOptions Options(const std::vector<std::string>& argv, std::vector<std::string> env,
                                           const std::string& cwd)
    {
        // In the sanitizer build: the toolkit's libraries keep caches to the end.
        env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" KV_LSAN_SUPPRESSIONS);
        // The program's own path goes to the base class separately, so the arguments start at the
        // second element. An empty argv is not allowed, as argv[0] is read without a check.
        return {.args = std::vector<std::string>(argv.begin() + 1, argv.end()), .env = env, .workingDirectory = cwd};
    }
};

// Standard output of a command on the display.
std::string Capture(const std::string& display, const std::string& command)
{
    // The text goes to a shell unquoted, and the assignment in front holds for this one command.
    // Errors are thrown away, so a failed command looks the same as one that printed nothing.
    std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    FILE* p = ::popen(line.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // Waits for the command to end, so a caller can rely on the key having been sent or the file
    // written once Capture returns.
    if (p)
        ::pclose(p);
    return out;
}

// The geometry "WxH+X+Y" of the top-level window of that title, once it is
// there (empty after five seconds).
std::string WindowGeometry(const std::string& display, const std::string& title)
{
    for (int i = 0; i < 500; ++i) {
        std::string tree = Capture(display, "xwininfo -root -tree");
        // The quotes and the colon demand the whole title. The class names that xwininfo prints in
        // brackets on the same line are quoted too, but have no colon after them.
        size_t at = tree.find("\"" + title + "\":");
        if (at != std::string::npos) {
            // A line reads: id, "title":, ("name" "Class"), geometry, absolute position. The
            // geometry is the first word after the closing bracket, for example 517x375+253+196.
            size_t close = tree.find(')', at);
            size_t start = tree.find_first_not_of(' ', close + 1);
            return tree.substr(start, tree.find(' ', start) - start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

void Keys(const std::string& display, const std::string& keys)
{
    // The pointer is moved first so that the keys reach the window under it. 512,384 is the middle
    // of a 1024 x 768 screen and lies inside the centred dialog, which covers 253 to 769 across
    // and 196 to 570 down.
    Capture(display, "xdotool mousemove 512 384 key " + keys);
}

// A screenshot of the whole screen (xwd), as 0xRRGGBB values.
struct cScreen {
    int width = 0;
    int height = 0;
    // Stored row by row from the top, so the pixel at x, y has the index y * width + x. Screenshot
    // appends without clearing, so it must be given a fresh cScreen.
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Reads a big-endian value, the byte order of the header fields in an xwd file. The casts to
// uint8_t keep a byte such as 0xFF from being sign-extended and spoiling the higher bits.
uint32_t Be32(const std::string& d, size_t at)
{
    return (static_cast<uint8_t>(d[at]) << 24) | (static_cast<uint8_t>(d[at + 1]) << 16) |
           (static_cast<uint8_t>(d[at + 2]) << 8) | static_cast<uint8_t>(d[at + 3]);
}

bool Screenshot(const std::string& display, const cTempDir& dir, cScreen& screen)
{
    std::string file = dir.Join("screen.xwd");
    Capture(display, "xwd -root -silent -out " + file);
    std::string d = kvtest::ReadFileBytes(file);
    // The fixed part of the xwd header is 100 bytes long, so a shorter result has no complete
    // header to read.
    if (d.size() < 100)
        return false;
    uint32_t headerSize = Be32(d, 0), width = Be32(d, 16), height = Be32(d, 20), byteOrder = Be32(d, 28),
             bpp = Be32(d, 44), bpl = Be32(d, 48), colours = Be32(d, 76);
    std::map<uint32_t, COLORREF> map;
    // The header size also counts the window name stored behind the fixed fields, so the colour
    // table starts here. It has 12 bytes per entry, and after the loop the offset stands at the
    // first pixel row.
    size_t at = headerSize;
    for (uint32_t i = 0; i < colours; ++i, at += 12) {
        uint32_t pixel = Be32(d, at);
        auto c16 = [&](size_t o) { return static_cast<uint32_t>(static_cast<uint8_t>(d[at + o])); };
        map[pixel] = (c16(4) << 16) | (c16(6) << 8) | c16(8); // the high byte of each 16-bit value
    }
    if (d.size() < at + static_cast<size_t>(bpl) * height)
        return false;
    screen.width = static_cast<int>(width);
    screen.height = static_cast<int>(height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are bytes-per-line apart, which may be more than the width needs because of
            // padding.
            size_t p = at + static_cast<size_t>(y) * bpl;
            if (bpp == 8) {
                // At 8 bits a pixel is a number to be looked up in the colour table. One the table
                // lacks comes out as 0, black.
                screen.pixels.push_back(map[static_cast<uint8_t>(d[p + x])]);
            } else {
                const auto* q = reinterpret_cast<const uint8_t*>(d.data() + p + 4 * x);
                // Byte order 0 means the lowest byte comes first: 33 66 99 00 gives 0x996633.
                // Otherwise the unused byte leads and red, green and blue follow it.
                uint32_t v = byteOrder == 0 ? (q[0] | (q[1] << 8) | (q[2] << 16)) : ((q[1] << 16) | (q[2] << 8) | q[3]);
                screen.pixels.push_back(v & 0xFFFFFF);
            }
        }
    return true;
}

void RequireTools()
{
    for (const char* tool : {"xwininfo", "xwd", "xdotool"})
        if (!kvtest::HaveProgram(tool))
            GTEST_SKIP() << tool << " is missing (Debian x11-utils, x11-apps, xdotool)";
}

// A registry that starts out empty, so whatever is installed on the machine has no influence on
// the test.
struct cRegistry {
    cTempDir dir;
    std::string Env() const { return "KORVANE_REGISTRY=" + dir.Path(); }
};

TEST(Kvlaunch, EndsAtOnceWithoutAWindowWhenTheProductIsInstalled)
{
    cRegistry registry;
    {
        // The key is created by the test process itself, so its own environment has to name the
        // directory as well. The launcher is given the same directory through Env().
        kvtest::cScopedEnv env("KORVANE_REGISTRY", registry.dir.Path().c_str());
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quellion\\Korvane 2.2.1", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    cTempDir dir;
    // No display at all: the program must not need one.
    cProgram run({kLauncher}, {registry.Env(), "DISPLAY"}, dir.Path(), dir);
    EXPECT_EQ(run.Wait(10000), 0);
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(run.Err(), "");
}

TEST(Kvlaunch, WithoutTheKeyTheDialogIsShownAndNeedsADisplay)
{
    cRegistry registry;
    cTempDir dir;
    cProgram run({kLauncher}, {registry.Env(), "DISPLAY=:9876"}, dir.Path(), dir);
    // The failure to open the display is the proof that the launcher got as far as the dialog.
    // With the product installed it ends with 0 and prints nothing.
    EXPECT_EQ(run.Wait(10000), 1);
    EXPECT_EQ(run.Out(), "");
    EXPECT_EQ(run.Err(), "cannot open display \":9876\"\n");
}

TEST(Kvlaunch, TheVersionInformationTravelsWithTheProgram)
{
    TSTRING self = NativeToWide(kLauncher);
    DWORD size = GetFileVersionInfoSizeW(self.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, data.data()));
    LPVOID value;
    UINT length;
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", &value, &length));
    VS_FIXEDFILEINFO fixed;
    // The value points into the data buffer, so that must stay alive. Copying the structure out
    // avoids reading it through a byte buffer's alignment.
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000002u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000002u);
    const struct {
        const char16_t* name;
        const char16_t* text;
    } strings[] = {{u"FileDescription", u"Kvlaunch Application"}, {u"ProductName", u"Kvlaunch Application"},
                   {u"InternalName", u"kvlaunch.exe"},          {u"OriginalFilename", u"kvlaunch.exe"},
                   {u"CompanyName", u"Quellion"}};
    for (const auto& s : strings) {
        TSTRING path = TSTRING(u"\\StringFileInfo\\040904B0\\") + s.name;
        ASSERT_TRUE(VerQueryValueW(data.data(), path.c_str(), &value, &length)) << WideToNativeLossy(s.name);
        EXPECT_EQ(TSTRING(static_cast<const WCHAR*>(value)), s.text);
    }
    for (const char16_t* absent : {u"Comments", u"LegalTrademarks", u"SpecialBuild"}) {
        TSTRING path = TSTRING(u"\\StringFileInfo\\040904B0\\") + absent;
        EXPECT_FALSE(VerQueryValueW(data.data(), path.c_str(), &value, &length));
    }
}

// The screen shows the dialog where the layout puts it, with the picture.
void CheckWindowAndPicture(int depth)
{
    RequireTools();
    KV_USE_XVFB(x, depth);
    cRegistry registry;
    cTempDir dir;
    cProgram run({kLauncher}, {registry.Env(), "DISPLAY=" + x.Display()}, dir.Path(), dir);
    // No frame is added here. (1024 - 517) / 2 gives 253 and (768 - 375) / 2 gives 196, both
    // rounded down.
    ASSERT_EQ(WindowGeometry(x.Display(), "Korvane 2.2.1"), "517x375+253+196") << run.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first paint

    // The expected pixels come from the launcher's own resources. Loading it as a data file reads
    // them without running its code.
    HMODULE module = LoadLibraryExW(NativeToWide(kLauncher).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HBITMAP bitmap = LoadImageA(module, MAKEINTRESOURCEA(IDB_PICTURE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    ASSERT_NE(bitmap, nullptr);
    auto dib = DibOfHandle(bitmap);
    cScreen screen;
    ASSERT_TRUE(Screenshot(x.Display(), dir, screen));
    // Counting the differences gives one message for all 162855 pixels. The picture starts at the
    // window's top left corner, hence the offset of 253,196.
    int wrong = 0;
    for (int y = 0; y < 315; ++y)
        for (int px = 0; px < 517; ++px)
            wrong += screen.At(253 + px, 196 + y) != dib->Pixel(px, y);
    EXPECT_EQ(wrong, 0) << "pixels of the picture not as the bitmap has them at depth " << depth;
    DeleteObject(bitmap);
    FreeLibrary(module);

    Keys(x.Display(), "Escape");
    EXPECT_EQ(run.Wait(5000), 0);
    EXPECT_EQ(run.Err(), "");
}

TEST(Kvlaunch, ThePictureIsDrawnInTrueColour) { CheckWindowAndPicture(24); }
// Here the screen holds colour numbers, so the comparison goes through the colour table that
// Screenshot reads.
TEST(Kvlaunch, ThePictureIsDrawnWithItsOwnPaletteOn256Colours) { CheckWindowAndPicture(8); }

// A medium: a copy of the launcher and, when asked, an installer of the
// test's own that notes its directory and ends.
std::string MakeMedium(const cTempDir& medium, const std::string& installerName)
{
    // The copy makes the medium the launcher's own directory, which is where it looks for the
    // installer.
    std::string launcher = medium.WriteFile("kvlaunch", kvtest::ReadFileBytes(kLauncher));
    ::chmod(launcher.c_str(), 0755);
    if (!installerName.empty()) {
        // The script writes its directory first and then the number of its arguments, in two
        // separate steps. The launcher has to pass KV_MARKER on to it.
        std::string setup = medium.WriteFile(installerName, "#!/bin/sh\npwd > \"$KV_MARKER\"\necho \"$#\" >> \"$KV_MARKER\"\n");
        ::chmod(setup.c_str(), 0755);
    }
    return launcher;
}

TEST(Kvlaunch, InstallStartsTheInstallerBesideTheLauncherAndCloses)
{
    RequireTools();
    KV_USE_XVFB(x, 24);
    cRegistry registry;
    cTempDir medium, elsewhere, dir;
    std::string launcher = MakeMedium(medium, "Setup.exe"); // media are often mounted in lower case
    elsewhere.WriteFile("SETUP.EXE", "#!/bin/sh\nexit 0\n"); // the current directory's is not the one
    std::string marker = dir.Join("installer ran");
    cProgram run({launcher}, {registry.Env(), "DISPLAY=" + x.Display(), "KV_MARKER=" + marker}, elsewhere.Path(), dir);
    ASSERT_FALSE(WindowGeometry(x.Display(), "Korvane 2.2.1").empty()) << run.Err();
    Keys(x.Display(), "Return");
    EXPECT_EQ(run.Wait(5000), 0);
    // The launcher may end before the installer has written anything, so the first line is awaited
    // for about five seconds. The short sleep after it leaves time for the second line.
    for (int i = 0; i < 500 && kvtest::ReadFileBytes(marker).find('\n', 0) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char real[PATH_MAX];
    // The marker is compared with the path after symbolic links are resolved, as the temporary
    // directory may be reached through one. The 0 below it shows that the installer got no
    // arguments.
    ASSERT_NE(::realpath(medium.Path().c_str(), real), nullptr);
    EXPECT_EQ(kvtest::ReadFileBytes(marker), std::string(real) + "\n0\n");
}

TEST(Kvlaunch, AMissingInstallerShowsTheErrorAndTheDialogStays)
{
    RequireTools();
    KV_USE_XVFB(x, 24);
    cRegistry registry;
    cTempDir medium, dir;
    std::string launcher = MakeMedium(medium, "");
    // The current directory is the medium too, so neither place offers an installer.
    cProgram run({launcher}, {registry.Env(), "DISPLAY=" + x.Display()}, medium.Path(), dir);
    ASSERT_FALSE(WindowGeometry(x.Display(), "Korvane 2.2.1").empty()) << run.Err();
    Keys(x.Display(), "Return");
    EXPECT_FALSE(WindowGeometry(x.Display(), "kvlaunch").empty()) << "no message box";
    EXPECT_TRUE(run.Running());
    Keys(x.Display(), "Return"); // OK
    for (int i = 0; i < 200 && Capture(x.Display(), "xwininfo -root -tree").find("\"kvlaunch\"") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(run.Running()) << "the dialog must stay";
    Keys(x.Display(), "Escape");
    EXPECT_EQ(run.Wait(5000), 0);
}

TEST(Kvlaunch, TheSystemMenuOpensTheAboutBox)
{
    RequireTools();
    KV_USE_XVFB(x, 24);
    cRegistry registry;
    cTempDir dir;
    cProgram run({kLauncher}, {registry.Env(), "DISPLAY=" + x.Display()}, dir.Path(), dir);
    ASSERT_FALSE(WindowGeometry(x.Display(), "Korvane 2.2.1").empty()) << run.Err();
    // Alt+Space opens the system menu at the dialog's corner: Close, then About.
    Capture(x.Display(), "xdotool mousemove 512 384 key alt+space");
    // The menu has to be open before the next keys are sent, or they would go to the dialog.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Capture(x.Display(), "xdotool key Down Down Return");
    // 235 * 1.5 = 352.5 and 46 * 1.625 = 74.75 round up to 353 and 75. The corner is (1024 - 353)
    // / 2 = 335 and (768 - 75) / 2 = 346.
    EXPECT_EQ(WindowGeometry(x.Display(), "About kvlaunch"), "353x75+335+346"); // 235 x 46 units, centred
    // Return closes the About box, after which Escape reaches the dialog and ends the program.
    Keys(x.Display(), "Return");
    Keys(x.Display(), "Escape");
    EXPECT_EQ(run.Wait(5000), 0);
}

} // namespace

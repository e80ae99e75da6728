/*
 * Turns the argument words into an Options value and bounds the numbers that come out of them.
 * parse_options looks each word up in one table, whose setters write straight into the caller's
 * Options, so the effects follow the order of the command line. It stores numbers as they were
 * read and calls none of the bounding functions: bounded_window_scale, cycles_per_line_for and
 * clamp_hires are separate steps for whoever uses the value. Data discovery and the default save
 * folder are likewise left to the caller, since an empty data_path or save_dir simply stays empty
 * here.
 */
#include "host/options.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "host/emulation.h"

namespace host {

namespace {

// Kept by hand beside option_table, with nothing to tie the two together, so a new option has to
// be added in both. The table also accepts words that this text leaves out, such as --coverage and
// --ram-dump.
const char* const kUsage =
    "usage: vorn [options] [data]\n"
    "  data             path to the original .adf disk image, or a\n"
    "                   directory of unpacked disk files (legacy)\n"
    "                   (default: looks for a nearby .adf or ./assets)\n"
    "  --scale N        window scale (default 3)\n"
    "  --save DIR       directory for config/pilot log\n"
    "                   (default: $XDG_DATA_HOME/vorn-skylance)\n"
    "  --speed X        CPU speed multiplier (default 4: smooth 15 fps;\n"
    "                   1 = stock A500 speed, 6-8 fps in flight)\n"
    "  --verbose        log OS calls\n"
    "  --trace          trace every instruction (very slow)\n"
    "  --screenshot N FILE  save frame N as PPM\n"
    "  --frames N       quit after N frames\n"
    "  --fast           run unthrottled\n"
    "  --hires N        remaster: render the 3D view at N times resolution\n"
    "  --gl N           remaster: render the 3D view with OpenGL at N times resolution\n"
    "  --analog         remaster: analog flight stick (left stick)\n"
    "  --full-detail    debug: nearest level of detail for every object\n"
    "  --text-pace      remaster: menu texts and flight messages at stock A500 pace\n"
    "  --stats          debug: overlay with game world statistics\n"
    "  --wav FILE       record audio\n"
    "  --interpret      use the 68000 interpreter instead of recompiled code\n"
    "  --native MODE    on (default): use hand-translated C++ routines;\n"
    "                   off: original code only; verify: run both and compare\n"
    "  --misses FILE    list program addresses that had to be interpreted\n"
    "  --script FILE    scripted input (see source)\n"
    "  --mesh-dump DIR  decode the object models, write one PPM per LOD to DIR\n"
    "  --world-dump FILE  write the world database (object maps, missions) as text\n"
    "  --world FILE     remaster: use an edited world file (docs/world_format.md)\n"
    "  --map-dump FILE  top-down map (water, objects) of the world as PPM\n"
    "  --grab           capture the mouse at start (off by default; F12 toggles)\n"
    "keys: F9/Insert debug menu, F10 mesh viewer,\n"
    "      F12 grab/release mouse (port 1), F11 fullscreen,\n"
    "      Pause fast-forward.  Game controller (see README):\n"
    "      stick/d-pad fly, A fire, B weapon, X target, Y map,\n"
    "      LT/RT throttle, LB systems pie, RB views pie, Start pause.\n"
    "      Keyboard: cursor fly, F1-F10/=/- throttle, SPACE fire,\n"
    "      RETURN weapon, numpad views (full list in the manual).\n";

// The setter gets a pointer to its first argument and may read a[0] to a[nargs - 1] only. With
// nargs 0 the pointer can lie one past the last word, so it must not be read at all.
struct OptionDef {
    const char* name;
    int nargs;
    std::function<void(Options&, const std::string*)> set;
};

// The table is built once, on the first call. The lookup stops at the first equal name, so names
// have to be unique.
const std::vector<OptionDef>& option_table() {
    static const std::vector<OptionDef> table = {
        {"--scale", 1, [](Options& o, const std::string* a) { o.window_scale = read_int(a[0]); }},
        {"--save", 1, [](Options& o, const std::string* a) { o.save_dir = a[0]; }},
        {"--speed", 1, [](Options& o, const std::string* a) { o.speed = std::atof(a[0].c_str()); }},
        {"--verbose", 0, [](Options& o, const std::string*) { o.verbose = true; }},
        {"--trace", 0, [](Options& o, const std::string*) { o.trace = true; }},
        {"--screenshot", 2,
         [](Options& o, const std::string* a) {
             o.shot_frame = read_int(a[0]);
             o.shot_file = a[1];
         }},
        {"--frames", 1, [](Options& o, const std::string* a) { o.frame_limit = read_int(a[0]); }},
        {"--fast", 0, [](Options& o, const std::string*) { o.fast = true; }},
        {"--analog", 0, [](Options& o, const std::string*) { o.analog = true; }},
        {"--full-detail", 0, [](Options& o, const std::string*) { o.full_detail = true; }},
        {"--text-pace", 0, [](Options& o, const std::string*) { o.text_pace = true; }},
        {"--stats", 0, [](Options& o, const std::string*) { o.stats = true; }},
        {"--hires", 1, [](Options& o, const std::string* a) { o.hires_scale = read_int(a[0]); }},
        {"--gl", 1,
         [](Options& o, const std::string* a) {
             o.hires_scale = read_int(a[0]);
             // "--gl 4" sets both fields to 4. A later "--hires 2" changes hires_scale alone and
             // leaves gl_request at 4.
             o.gl_request = o.hires_scale;
         }},
        {"--wav", 1, [](Options& o, const std::string* a) { o.wav_file = a[0]; }},
        {"--coverage", 1, [](Options& o, const std::string* a) { o.coverage_file = a[0]; }},
        {"--interpret", 0, [](Options& o, const std::string*) { o.interpret = true; }},
        {"--vbl-time", 0, [](Options& o, const std::string*) { o.vbl_time = true; }},
        {"--det-timing", 0, [](Options& o, const std::string*) { o.det_timing = true; }},
        {"--ram-hash", 1, [](Options& o, const std::string* a) { o.ram_hash_interval = read_int(a[0]); }},
        {"--ram-dump", 2,
         [](Options& o, const std::string* a) {
             o.ram_dump_frame = read_int(a[0]);
             o.ram_dump_file = a[1];
         }},
        {"--native", 1, [](Options& o, const std::string* a) { o.native_mode = a[0]; }},
        {"--misses", 1, [](Options& o, const std::string* a) { o.misses_file = a[0]; }},
        {"--script", 1, [](Options& o, const std::string* a) { o.script_file = a[0]; }},
        {"--mesh-dump", 1, [](Options& o, const std::string* a) { o.mesh_dump_dir = a[0]; }},
        {"--world-dump", 1, [](Options& o, const std::string* a) { o.world_dump_file = a[0]; }},
        {"--world", 1, [](Options& o, const std::string* a) { o.world_file = a[0]; }},
        {"--map-dump", 1, [](Options& o, const std::string* a) { o.map_dump_file = a[0]; }},
        {"--grab", 0, [](Options& o, const std::string*) { o.grab = true; }},
        {"--no-grab", 0, [](Options& o, const std::string*) { o.grab = false; }},
    };
    return table;
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool is_dir_or_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// Stricter than is_dir_or_file: a folder that carries an image's name is passed over.
bool is_regular(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

const std::string& usage_text() {
    static const std::string text = kUsage;
    return text;
}

// strtol itself stops at the range of long; the two tests bring a wider long down to int. "12abc"
// gives 12, and "99999999999" gives INT_MAX.
int read_int(const std::string& s) {
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// Writes only the fields that the words name, so defaults already in out survive. When it returns
// help, the options before that word have been applied.
ParseResult parse_options(const std::vector<std::string>& args, Options& out) {
    size_t i = 0;
    while (i < args.size()) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") return ParseResult::help;
        const OptionDef* def = nullptr;
        for (const OptionDef& d : option_table()) {
            if (a == d.name) {
                def = &d;
                break;
            }
        }
        // The last argument sits at i + nargs and must still be a valid index. For "--screenshot
        // 10" alone that is 0 + 2 < 2, which fails, so "--screenshot" becomes the data path and
        // then "10" replaces it. Arguments taken here are skipped unread, so in "--save --help"
        // the second word is a folder name and no call for help.
        if (def && i + size_t(def->nargs) < args.size()) {
            def->set(out, args.data() + i + 1);
            i += 1 + size_t(def->nargs);
            continue;
        }
        // Anything else, an unknown option or one without its arguments, names the game data.
        out.data_path = a;
        ++i;
    }
    return ParseResult::run;
}

int bounded_window_scale(int scale) {
    if (scale < 1) return 1;
    if (scale > kMaxWindowScale) return kMaxWindowScale;
    return scale;
}

// The factor is bounded before the multiplication, so the conversion to an integer gets a finite
// value that fits. Speed 4 gives 1820, speed 0 is raised to 0.1 and gives 45 (45.5 cut), and
// anything above 100 gives 45500.
int64_t cycles_per_line_for(double speed) {
    long double x = speed;
    if (!(x >= 0.1L)) x = 0.1L;  // also catches NaN
    if (x > (long double)kMaxSpeed) x = kMaxSpeed;
    return int64_t(std::trunc(x * 455.0L));
}

// The comparison is exact, so "OFF" in capitals gives 1.
int native_mode_value(const std::string& text) {
    if (text == "off") return 0;
    if (text == "verify") return 2;
    return 1;
}

// Keeps 0 to 8: -3 becomes 0 and 12 becomes 8.
int clamp_hires(int n) { return n < 0 ? 0 : n > 8 ? 8 : n; }

// The order of the list is the order of preference, and any image wins over a folder. The result
// lacks dir, so it opens as it stands only when dir is the current folder.
std::string discover_data(const std::filesystem::path& dir) {
    static const char* const images[] = {
        "Morvane Skylance (1988)(Brightforge).adf",
        "Morvane Skylance.adf",
        "vorn.adf",
        "Torvane Skylance.adf",
        "disk.adf",
    };
    for (const char* name : images)
        if (is_regular(dir / name)) return name;
    // The folder's own existence is not enough: it has to contain the game executable.
    for (const char* folder : {"assets", "data"})
        if (is_dir_or_file(dir / folder / kGameExecutable)) return folder;
    return {};
}

// An empty xdg_data_home counts as unset. This only builds the path; it creates no folder.
std::string default_save_dir(const char* xdg_data_home, const char* home) {
    if (xdg_data_home && *xdg_data_home) return std::string(xdg_data_home) + "/vorn-skylance";
    if (home) return std::string(home) + "/.local/share/vorn-skylance";
    return ".";
}

}  // namespace host

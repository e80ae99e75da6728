// Scripted input: the script file and the per-frame step that plays it.
#include "host/script.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "amiga/read_file.h"
#include "amiga/state_files.h"
#include "host/emulation.h"
#include "host/keys.h"
#include "host/sdl_host.h"
#include "m68k/bus.h"

namespace {

// One-word forms of SDL key names. "Left Shift" holds a blank, at which split_words would cut it
// in two.
struct Alias {
    const char* word;
    const char* sdl_name;
};
const Alias kAliases[] = {
    {"lshift", "Left Shift"}, {"rshift", "Right Shift"}, {"ctrl", "Left Ctrl"}, {"lalt", "Left Alt"},
    {"ralt", "Right Alt"},    {"equals", "="},           {"minus", "-"},        {"comma", ","},
    {"period", "."},          {"enter", "Keypad Enter"}};

// needs is a minimum, and extra words are let through. usage appears only in the message for too
// few arguments, so commands that need none leave it empty.
struct Known {
    const char* word;
    size_t needs;
    const char* usage;
};
// Every command word with the number of arguments it cannot do without.
const Known kCommands[] = {
    {"key", 1, "key NAME [down|up]"},
    {"joy", 0, ""},
    {"lmb", 1, "lmb 0|1"},
    {"rmb", 1, "rmb 0|1"},
    {"mouse", 2, "mouse DX DY"},
    {"analog", 0, ""},
    {"stats", 0, ""},
    {"textpace", 0, ""},
    {"detail", 0, ""},
    {"poke", 2, "poke ADDR VAL [b|w|l]"},
    {"shot", 1, "shot FILE"},
    {"menu", 0, ""},
    {"quit", 0, ""},
    {"savestate", 1, "savestate SLOT"},
    {"loadstate", 1, "loadstate SLOT"},
};

// A prefix is skipped only when something follows it: "0x" alone is read from its start and fails
// at the x.
bool is_hex_number(const std::string& s) {
    size_t i = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 2 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Takes no sign and sets no limit on length, so a caller that needs a number still has to check
// its range.
bool is_decimal(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A word of the script in quotes for a message: a long one is cut, so a line of a megabyte does
// not become a message of a megabyte, and bytes that are no printable text are written as \xNN,
// so none of them reaches the terminal as a control code.
std::string quoted(const std::string& word) {
    constexpr size_t kShown = 60;
    std::string out = "\"";
    for (size_t i = 0; i < word.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c >= 32 && c < 127) {
            out += char(c);
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (word.size() > kShown) return out + "...\" (" + std::to_string(word.size()) + " characters)";
    return out + "\"";
}

// There is no quoting, so an argument cannot contain a blank: "shot my file" has the arguments
// "my" and "file", and only the first is used.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// What is wrong with a command's words; empty when it can run.
std::string check_command(const ScriptCommand& c) {
    // A line with a frame number alone is valid. It does nothing when played, but later "+" lines
    // count from its frame.
    if (c.command.empty()) return {};
    const Known* known = nullptr;
    for (const Known& k : kCommands)
        if (c.command == k.word) known = &k;
    if (!known) return "unknown command " + quoted(c.command);
    if (c.args.size() < known->needs) return quoted(c.command) + " needs its arguments: " + known->usage;
    if (c.command == "key") {
        bool exact = false;
        // The returned code cannot show a misspelt name, because script_raw_key gives some byte
        // for any text; only the flag tells.
        script_raw_key(c.args[0], &exact);
        if (!exact) return quoted(c.args[0]) + " is neither a key name nor a hexadecimal raw key";
    } else if (c.command == "poke") {
        for (size_t i = 0; i < 2; ++i)
            if (!is_hex_number(c.args[i])) return quoted(c.args[i]) + " is not a hexadecimal number";
    } else if (c.command == "savestate" || c.command == "loadstate") {
        // The slot becomes part of a file name in the save folder: digits only.
        if (!is_decimal(c.args[0])) return "the state slot " + quoted(c.args[0]) + " is not a number";
    }
    return {};
}

}  // namespace

// Key names are tried before hexadecimal, so "a" means the A key while "0x0a" is a raw code. exact
// may be null.
int script_raw_key(const std::string& name, bool* exact) {
    std::string n = name;
    for (const Alias& a : kAliases)
        if (n == a.word) n = a.sdl_name;
    const SDL_Scancode sc = SDL_GetScancodeFromName(n.c_str());
    // SDL's scancodes from A (4) to Right GUI (231). An unknown name gives 0 and falls through to
    // the hexadecimal reading.
    if (sc >= 4 && sc <= 231) {
        const uint8_t raw = host::amiga_key(int(sc));
        if (raw != host::kNoKey) {
            if (exact) *exact = true;
            return raw;
        }
    }
    if (exact) *exact = is_hex_number(name);
    // Keeps the low byte, so "145" gives 0x45. Text without hexadecimal digits gives 0, with exact
    // false.
    return int(std::strtol(name.c_str(), nullptr, 16) & 0xFF);
}

// All or nothing: the first bad line empties commands and ends the reading. Steps keep the file's
// order and are not sorted by frame. name serves the messages only.
bool parse_script(const std::string& text, const std::string& name, std::vector<ScriptCommand>& commands,
                  std::string& error) {
    commands.clear();
    // The frame of the last line read, from which a "+" line counts: 100, +20, +5 give 100, 120
    // and 125.
    long long running = 0;
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // For a last line without a newline this lands one past the end of the text, which ends
        // the loop.
        pos = end + 1;
        ++line_no;
        // Files with CRLF line ends leave a carriage return here. Without this a blank line would
        // fail as an unreadable frame field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;

        auto fail = [&](const std::string& why) {
            error = "script " + name + ":" + std::to_string(line_no) + ": " + why;
            commands.clear();
            return false;
        };
        std::vector<std::string> words = split_words(line);
        if (words.empty()) return fail("a line of blanks only (an empty line must be empty)");
        const std::string& field = words[0];
        const bool relative = field[0] == '+';
        // Just one sign is taken off, so "+-5" leaves "-5" and is refused; from_chars below would
        // have read it as a step backwards.
        const std::string digits = field.substr(relative || field[0] == '-' ? 1 : 0);
        if (!is_decimal(digits)) {
            std::string why = "the frame field " + quoted(field) + " is not a number";
            if (field[0] == '#') why += " (a comment needs # as the first character of the line)";
            return fail(why);
        }
        long long value = 0;
        // from_chars accepts a leading minus but no plus, so the plus has to be skipped.
        const auto r = std::from_chars(field.data() + (relative ? 1 : 0), field.data() + field.size(), value);
        // A relative frame is judged before it is added: the running frame lies within an int, so
        // only the step can take the sum out of range.
        const bool parsed = r.ec == std::errc() && (!relative || value <= INT_MAX - running);
        const long long frame = !parsed ? 0 : relative ? running + value : value;
        if (!parsed || frame > INT_MAX || frame < INT_MIN)
            return fail("the frame field " + quoted(field) + " is out of range");
        running = frame;

        ScriptCommand c;
        c.frame = int(frame);
        if (words.size() > 1) c.command = words[1];
        // With the frame field alone, begin() + 2 would lie past the end; the smaller offset gives
        // an empty list.
        c.args.assign(words.begin() + std::min<std::ptrdiff_t>(2, std::ptrdiff_t(words.size())), words.end());
        const std::string wrong = check_command(c);
        if (!wrong.empty()) return fail(wrong);
        commands.push_back(std::move(c));
    }
    return true;
}

// The path doubles as the script's name, so a parse error reads as path and line. After a failure
// commands is empty, with nothing left of an earlier script.
bool load_script(const std::string& path, std::vector<ScriptCommand>& commands, std::string& error) {
    commands.clear();
    std::vector<uint8_t> bytes;
    // Checked before a byte is read: a FIFO would block the start for ever, a device or a huge
    // file would exhaust memory.
    const amiga::FileRead r = amiga::read_regular_file(path, kMaxScriptBytes, bytes);
    if (!r) {
        error = "cannot read the script file " + path + ": " + r.reason;
        return false;
    }
    return parse_script(std::string(bytes.begin(), bytes.end()), path, commands, error);
}

// Releases run before commands, so a key released and pressed again on the same frame ends up
// held. Order in the file beats frame order: after a step for frame 100, one for frame 90 waits
// and then runs in the same call.
void SdlHost::run_script() {
    // Due key releases first, in the order they were added; later ones wait their turn.
    for (size_t i = 0; i < releases.size();) {
        if (releases[i].frame <= frame_count) {
            send_key(uint8_t(releases[i].key & 0xFF), false);
            // The next entry moves into place i, so i stays where it is.
            releases.erase(releases.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // Commands in file order; the first one still in the future holds back all after it.
    while (next_step < script.size() && script[next_step].frame <= frame_count) {
        const ScriptCommand& c = script[next_step];
        // Advanced before the command runs, because several branches leave with continue and would
        // otherwise repeat the same step for ever.
        ++next_step;
        const std::vector<std::string>& a = c.args;
        const std::string& w = c.command;
        if (w == "key") {
            if (a.empty()) continue;
            const int raw = script_raw_key(a[0]);
            const std::string mode = a.size() > 1 ? a[1] : std::string();
            if (mode == "down") {
                send_key(uint8_t(raw), true);
            } else if (mode == "up") {
                send_key(uint8_t(raw), false);
            } else {
                send_key(uint8_t(raw), true);
                // A plain "key" is a tap: pressed on frame 100, it is released on 104. The count
                // starts at the frame the command ran on, not the one in the script. A later "up"
                // or "down" for the same key does not cancel the queued release.
                releases.push_back({frame_count + 4, raw});
            }
        } else if (w == "joy") {
            // Each joy command sets all five inputs: "joy uf" holds up and fire and lets go of the
            // rest, and a bare "joy" lets go of everything.
            const std::string letters = a.empty() ? std::string() : a[0];
            auto has = [&](char ch) { return letters.find(ch) != std::string::npos; };
            script_joy.up = has('u');
            script_joy.down = has('d');
            script_joy.left = has('l');
            script_joy.right = has('r');
            script_joy.fire = has('f');
        } else if (w == "lmb" || w == "rmb") {
            if (a.empty()) continue;
            // Any word but "0" presses the button.
            machine->mouse_button(w == "lmb" ? 0 : 1, a[0] != "0");
        } else if (w == "mouse") {
            if (a.size() < 2) continue;
            machine->mouse_move(std::atoi(a[0].c_str()), std::atoi(a[1].c_str()));
        } else if (w == "analog") {
            // Both values are needed; a single one switches the stick off, just as none does.
            if (a.size() >= 2) machine->analog_stick(float(std::atof(a[0].c_str())), float(std::atof(a[1].c_str())));
            else machine->analog_stick_off();
        } else if (w == "stats") {
            // Whatever is not exactly "on", a missing word included, turns the overlay off.
            stats_on = !a.empty() && a[0] == "on";
        } else if (w == "textpace") {
            machine->set_text_pace(!a.empty() && a[0] == "on");
        } else if (w == "detail") {
            machine->set_full_detail(!a.empty() && a[0] == "full");
        } else if (w == "poke") {
            if (a.size() < 2) continue;
            // Both numbers are hexadecimal with or without 0x: "poke 100 12" writes 0x12 at 0x100.
            // The mask keeps the address within the bus.
            const uint32_t addr = uint32_t(std::strtoul(a[0].c_str(), nullptr, 16)) & m68k::Bus::kAddrMask;
            const uint32_t value = uint32_t(std::strtoul(a[1].c_str(), nullptr, 16));
            // The first letter alone decides, and anything but l or w means a byte, so "poke 100
            // 1234" writes just 0x34.
            const char width = a.size() > 2 && !a[2].empty() ? a[2][0] : 'b';
            m68k::Bus& memory = machine->memory();
            if (width == 'l') memory.write32(addr, value);
            else if (width == 'w') memory.write16(addr, uint16_t(value));
            else memory.write8(addr, uint8_t(value));
        } else if (w == "shot") {
            // One name is held, so of two shot commands run in the same call only the second
            // remains.
            if (!a.empty()) script_shot = a[0];
        } else if (w == "menu") {
            menu_requested = true;
        } else if (w == "quit") {
            // Only sets the flag: steps after this one that are already due still run in this
            // call.
            quit = true;
        } else if (w == "savestate" || w == "loadstate") {
            // Only a slot number: the name stays inside the save folder.
            if (a.empty() || !is_decimal(a[0])) continue;
            const std::string path = amiga::state_file(machine->config().save_dir, a[0]);
            if (w == "savestate") machine->request_save(path);
            else machine->request_load(path);
        }
    }
}

#pragma once
// Scripted input: commands keyed by host frame number, read from a text file.
//
// One command per line: "FRAME COMMAND ARGS...", words split at blanks and tabs. FRAME is a
// number (absolute) or +N (N frames after the previous command line); the first presented frame
// is 1. Empty lines and lines whose first character is '#' are skipped. Commands:
//   key NAME [down|up]   press and release four frames later (or only press / only release);
//                        NAME is an SDL key name, lshift rshift ctrl lalt ralt equals minus
//                        comma period enter, or a hexadecimal Amiga raw key
//   joy [udlrf]          hold stick directions and fire (none: let go)
//   lmb 0|1, rmb 0|1     mouse buttons; mouse DX DY moves the mouse
//   analog X Y           analog stick values (fewer words: stick off)
//   stats on, textpace on, detail full   (any other word or none: off)
//   poke ADDR VAL [b|w|l]  hexadecimal write into emulated memory
//   shot FILE            PPM of the next frame (and FILE.stats.ppm with the overlay on)
//   menu                 debug menu (only with VORN_MENU_SHOT, whose file gets its picture)
//   savestate N, loadstate N   state slot files in the save folder
//   quit                 end the run after this frame
#include <cstdint>
#include <string>
#include <vector>

struct ScriptCommand {
    int frame = 0;
    std::string command;
    std::vector<std::string> args;
};

// Scripts are short texts; a larger file is refused unread.
constexpr uint64_t kMaxScriptBytes = 4u << 20;

// Reads the whole script file into commands. False, with a message naming the file (and the line
// for a line that cannot be used) in error, when the file cannot be read or a line is wrong.
bool load_script(const std::string& path, std::vector<ScriptCommand>& commands, std::string& error);

// The same over text already read; `name` is the file name the messages use.
bool parse_script(const std::string& text, const std::string& name, std::vector<ScriptCommand>& commands,
                  std::string& error);

// The raw key a script key name stands for: an alias, an SDL key name with an Amiga key, or else
// the name's leading hexadecimal digits. `exact` (when given) tells whether the name was a key
// name or a whole hexadecimal number.
int script_raw_key(const std::string& name, bool* exact = nullptr);

#pragma once
// Scripted input: commands keyed by host frame number, read from a text file.
//
// One command per line: "FRAME COMMAND ARGS...", words split at blanks and tabs. FRAME is a
// number (absolute) or +N (N frames after the previous command line). Empty lines and lines whose
// first character is '#' are skipped.
#include <string>
#include <vector>

struct ScriptCommand {
    int frame = 0;
    std::string command;
    std::vector<std::string> args;
};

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

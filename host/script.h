#pragma once
// Scripted input: commands keyed by host frame number, read from a text file.
#include <string>
#include <vector>

struct ScriptCommand {
    int frame = 0;
    std::string command;
    std::vector<std::string> args;
};

// Reads the whole script file; empty when it cannot be opened (the caller checks readability first).
std::vector<ScriptCommand> load_script(const std::string& path);

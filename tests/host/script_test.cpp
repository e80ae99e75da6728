// Scripted input: the file format and its refusals, key names, and the per-frame step against the
// recording stand-in machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "fake_machine.h"
#include "host/script.h"
#include "host/sdl_host.h"
#include "run_program.h"

namespace {

using Keys = std::vector<std::pair<int, bool>>;

// The fields of a ScriptCommand that the parser tests compare, in a type with its own equality and
// printing, so that a failed EXPECT_EQ shows the commands as words.
struct Cmd {
    int frame;
    std::string command;
    std::vector<std::string> args;
};

std::vector<Cmd> plain(const std::vector<ScriptCommand>& v) {
    std::vector<Cmd> out;
    for (const ScriptCommand& c : v) out.push_back({c.frame, c.command, c.args});
    return out;
}

bool operator==(const Cmd& a, const Cmd& b) { return a.frame == b.frame && a.command == b.command && a.args == b.args; }

// Each word is quoted, which keeps an empty command visible: a line holding only the frame 100
// prints as {100 ''}.
std::ostream& operator<<(std::ostream& os, const Cmd& c) {
    os << "{" << c.frame << " '" << c.command << "'";
    for (const std::string& a : c.args) os << " '" << a << "'";
    return os << "}";
}

}  // namespace

// A "+N" frame counts from the frame of the line before, or from 0 on the first line. A line with
// only a frame still moves that base (100, then +5, gives 105), while a comment line does not (3,
// #y, +1 gives 4). Frames may go backwards or below zero: -3 and then +5 gives 2.
TEST(ScriptParser, LinesFramesAndWords) {
    struct Case {
        const char* text;
        std::vector<Cmd> expect;
    };
    const Case cases[] = {
        // clang-format off
        {"", {}},
        {"# only a comment\n\n", {}},
        {"+10 key a\n", {{10, "key", {"a"}}}},
        {"100 key a\n+5 key b\n", {{100, "key", {"a"}}, {105, "key", {"b"}}}},
        {"100\n+5 quit\n", {{100, "", {}}, {105, "quit", {}}}},
        {"50 quit\n20 menu\n", {{50, "quit", {}}, {20, "menu", {}}}},
        {"5 quit", {{5, "quit", {}}}},
        {"1 key a\r\n2 joy uf\r\n", {{1, "key", {"a"}}, {2, "joy", {"uf"}}}},
        {"7\tkey   a \t down  \n", {{7, "key", {"a", "down"}}}},
        {"#x\n3 quit now please\n#y\n+1 stats on\n", {{3, "quit", {"now", "please"}}, {4, "stats", {"on"}}}},
        {"120 key return\n+30 joy uf\n", {{120, "key", {"return"}}, {150, "joy", {"uf"}}}},
        {"-3 quit\n+5 menu\n", {{-3, "quit", {}}, {2, "menu", {}}}},
        // A step to the last frame an int holds is taken; a frame given whole is no step.
        {"1 quit\n+2147483646 quit\n", {{1, "quit", {}}, {2147483647, "quit", {}}}},
        {"2000000000 quit\n2100000000 quit\n", {{2000000000, "quit", {}}, {2100000000, "quit", {}}}},
        {"1 poke 0x5abd2 ff w\n2 savestate 02\n3 loadstate 4\n4 shot a.ppm\n",
         {{1, "poke", {"0x5abd2", "ff", "w"}}, {2, "savestate", {"02"}}, {3, "loadstate", {"4"}}, {4, "shot", {"a.ppm"}}}},
        {"1 mouse 3 -4\n1 lmb 1\n1 rmb 0\n1 analog\n1 textpace on\n1 detail full\n1 key 45\n1 key lshift up\n",
         {{1, "mouse", {"3", "-4"}},
          {1, "lmb", {"1"}},
          {1, "rmb", {"0"}},
          {1, "analog", {}},
          {1, "textpace", {"on"}},
          {1, "detail", {"full"}},
          {1, "key", {"45"}},
          {1, "key", {"lshift", "up"}}}},
        // clang-format on
    };
    for (const Case& c : cases) {
        std::vector<ScriptCommand> got;
        std::string error;
        // ASSERT rather than EXPECT: after a refusal there is no command list worth comparing, and
        // the parser's message explains the failure.
        ASSERT_TRUE(parse_script(c.text, "s.txt", got, error)) << c.text << ": " << error;
        EXPECT_EQ(plain(got), c.expect) << c.text;
    }
}

TEST(ScriptParser, LinesThatCannotBeUsedNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* where;
        const char* why;
    };
    // Some refusals sit right beside accepted forms. An empty line is fine but one of blanks is
    // not, and "#" starts a comment only in the first column. A state slot takes digits alone,
    // which shuts out "-1" as well as paths. The step 1 + 2147483647 ends one past the largest
    // int, and the 19-digit step would overflow even a 64-bit sum. The escape byte comes back as
    // the text \x1b, so a message cannot drive the terminal.
    const Case cases[] = {
        {"   \n", "s.txt:1: ", "blanks"},
        {"1 quit\n # note\n", "s.txt:2: ", "\"#\" is not a number"},
        {"abc key a\n", "s.txt:1: ", "\"abc\" is not a number"},
        {"+ quit\n", "s.txt:1: ", "\"+\" is not a number"},
        {"10x quit\n", "s.txt:1: ", "\"10x\" is not a number"},
        {"# a\n\n1 quit\n2 kye a\n", "s.txt:4: ", "unknown command \"kye\""},
        {"1 Quit\n", "s.txt:1: ", "unknown command \"Quit\""},
        {"1 mouse 5\n", "s.txt:1: ", "mouse DX DY"},
        {"1 key\n", "s.txt:1: ", "key NAME"},
        {"1 poke 100\n", "s.txt:1: ", "poke ADDR VAL"},
        {"1 shot\n", "s.txt:1: ", "shot FILE"},
        {"1 savestate\n", "s.txt:1: ", "savestate SLOT"},
        {"1 savestate ../../etc/x\n", "s.txt:1: ", "slot \"../../etc/x\" is not a number"},
        {"1 loadstate 1/../../x\n", "s.txt:1: ", "slot \"1/../../x\" is not a number"},
        {"1 loadstate -1\n", "s.txt:1: ", "slot \"-1\" is not a number"},
        {"1 poke zz 1\n", "s.txt:1: ", "\"zz\" is not a hexadecimal number"},
        {"1 poke 100 12g\n", "s.txt:1: ", "\"12g\" is not a hexadecimal number"},
        {"1 key retrun\n", "s.txt:1: ", "\"retrun\" is neither a key name nor a hexadecimal raw key"},
        {"99999999999 quit\n", "s.txt:1: ", "out of range"},
        {"2000000000 quit\n+2000000000 quit\n", "s.txt:2: ", "out of range"},
        {"1\n+9223372036854775807 quit\n", "s.txt:2: ", "out of range"},
        {"1 quit\n+2147483647 quit\n", "s.txt:2: ", "out of range"},
        {"1 key \x1b[2J\n", "s.txt:1: ", "\"\\x1b[2J\" is neither"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptCommand> got;
        std::string error;
        EXPECT_FALSE(parse_script(c.text, "s.txt", got, error)) << c.text;
        // Position 0 is required, so the message must open with the file and line; the reason
        // below may stand anywhere in it.
        EXPECT_EQ(error.find(std::string("script ") + c.where), 0u) << c.text << ": " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
        // Holds for the cases whose first line was good as well: commands parsed before the bad
        // line are not handed out.
        EXPECT_TRUE(got.empty()) << c.text;
    }
}

TEST(ScriptParser, MessagesQuoteAtMostSixtyCharactersOfAWord) {
    const std::string word(100000, 'k');
    // A longer word is cut to its first 60 characters, followed by its full length, which keeps
    // the message to one readable line even for a word of 100000.
    const std::string shown = "\"" + word.substr(0, 60) + "...\" (100000 characters)";
    const std::pair<std::string, std::string> cases[] = {
        {"1 " + word + "\n", "unknown command " + shown},
        {word + " quit\n", "the frame field " + shown + " is not a number"},
        {"1 poke 100 " + word + "\n", shown + " is not a hexadecimal number"},
    };
    for (const auto& [text, why] : cases) {
        std::vector<ScriptCommand> got;
        std::string error;
        EXPECT_FALSE(parse_script(text, "s.txt", got, error));
        EXPECT_EQ(error, "script s.txt:1: " + why);
    }
    // Sixty characters are shown whole.
    std::vector<ScriptCommand> got;
    std::string error;
    EXPECT_FALSE(parse_script("1 " + word.substr(0, 60) + "\n", "s.txt", got, error));
    EXPECT_EQ(error, "script s.txt:1: unknown command \"" + word.substr(0, 60) + "\"");
}

TEST(ScriptParser, LoadScriptReadsTheFileOrSaysWhyNot) {
    // clang-format off
    testrun::TempDir tmp("script");
    // Mixes a CRLF comment, a CRLF command and a last line with no line end; the step gives 10 + 5
    // = 15.
    testrun::write_file(tmp / "ok.txt", "# demo\r\n10 key a\r\n+5 quit");
    std::vector<ScriptCommand> got;
    std::string error;
    ASSERT_TRUE(load_script(tmp / "ok.txt", got, error)) << error;
    EXPECT_EQ(plain(got), (std::vector<Cmd>{{10, "key", {"a"}}, {15, "quit", {}}}));

    testrun::write_file(tmp / "bad.txt", "10 key a\n\n20 bogus\n");
    EXPECT_FALSE(load_script(tmp / "bad.txt", got, error));
    EXPECT_EQ(error, "script " + (tmp / "bad.txt") + ":3: unknown command \"bogus\"");

    // Refused before a byte is read, with one line saying why: a FIFO nobody writes would block
    // the start for ever, an endless device or a huge file would exhaust memory.
    std::filesystem::create_directories(tmp / "folder");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    // A link to the device, not the device itself: the refusal has to come from what the path
    // leads to, as a check of the link alone would not see the endless target.
    std::filesystem::create_symlink("/dev/zero", tmp / "zero");
    testrun::write_file(tmp / "huge.txt", "10 quit\n");
    // resize_file pads with zero bytes, so these two files lie one byte over the limit and exactly
    // on it without their content being written out.
    std::filesystem::resize_file(tmp / "huge.txt", kMaxScriptBytes + 1);
    testrun::write_file(tmp / "largest.txt", "10 quit\n");
    std::filesystem::resize_file(tmp / "largest.txt", kMaxScriptBytes);
    const std::pair<std::string, std::string> refused[] = {
        {tmp / "missing.txt", "No such file or directory"},
        {tmp / "folder", "a folder"},
        {tmp / "fifo", "not a regular file"},
        {tmp / "zero", "not a regular file"},
        {tmp / "huge.txt", "larger than " + std::to_string(kMaxScriptBytes) + " bytes"},
    };
    for (const auto& [p, why] : refused) {
        EXPECT_FALSE(load_script(p, got, error)) << p;
        EXPECT_EQ(error, "cannot read the script file " + p + ": " + why);
        EXPECT_TRUE(got.empty());
    }
    // The largest script is read: its second line, the zero bytes the file was padded with, is
    // refused with a message of a line.
    EXPECT_FALSE(load_script(tmp / "largest.txt", got, error));
    // "10 quit" and its line end take 8 bytes, so the second line is kMaxScriptBytes - 8 zero
    // bytes. The cut at 60 counts characters of the word, not of the message: each zero byte is
    // shown as the four characters \x00, which makes 240 shown characters.
    const std::string zeros = "\"" + [] {
        std::string z;
        for (int i = 0; i < 60; ++i) z += "\\x00";
        return z;
    }() + "...\" (" + std::to_string(kMaxScriptBytes - 8) + " characters)";
    EXPECT_EQ(error, "script " + (tmp / "largest.txt") + ":2: the frame field " + zeros + " is not a number")
        << error.substr(0, 400);
    // clang-format on
}

// Key names are matched first and without regard to case; what is no name is read as a hexadecimal
// raw key cut to its low byte. So "a" is 0x20 and not 0x0A, "F1" is the key 0x50, but "F11" is no
// name here and 0xF11 becomes 0x11. With bad text the leading digits still count ("4g" gives 4,
// "zz" gives 0) and exact turns false.
TEST(ScriptKeys, NamesAliasesAndHexadecimal) {
    struct Case {
        const char* name;
        int raw;
        bool exact;
    };
    const Case cases[] = {
        {"a", 0x20, true},      {"A", 0x20, true},      {"b", 0x35, true},       {"return", 0x44, true},
        {"Escape", 0x45, true}, {"space", 0x40, true},  {"F1", 0x50, true},      {"1", 0x01, true},
        {"lshift", 0x60, true}, {"rshift", 0x61, true}, {"ctrl", 0x63, true},    {"lalt", 0x64, true},
        {"ralt", 0x65, true},   {"equals", 0x0C, true}, {"minus", 0x0B, true},   {"comma", 0x38, true},
        {"period", 0x39, true}, {"enter", 0x43, true},  {"up", 0x4C, true},      {"60", 0x60, true},
        {"45", 0x45, true},     {"0x45", 0x45, true},   {"1ff", 0xFF, true},     {"F11", 0x11, true},
        {"zz", 0x00, false},    {"4g", 0x04, false},    {"retrun", 0x00, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // the check.
        bool exact = !c.exact;
        EXPECT_EQ(script_raw_key(c.name, &exact), c.raw) << c.name;
        EXPECT_EQ(exact, c.exact) << c.name;
    }
}

namespace {

// Runs scripts on an SdlHost over the recording machine, with no real frame loop: a test loads
// text, calls frame() once per frame and reads the effects from fake::log(), the machine and the
// host's own fields. The log is shared by all tests, hence its reset in SetUp. A test may call
// SetUp again to start over with zeroed memory and a new host.
class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        fake::log() = {};
        ram.assign(0x80000, 0);
        machine.bus.ram = ram.data();
        machine.bus.ram_size = uint32_t(ram.size());
        machine.configured.save_dir = "./s";
        host = std::make_unique<SdlHost>(&machine);
    }
    void TearDown() override {
        // The bus only borrows the vector's memory, so it is detached before the fixture's members
        // are destroyed.
        machine.bus.ram = nullptr;
        machine.bus.ram_size = 0;
    }
    void load(const std::string& text) {
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
        // with whatever the script holds.
        ASSERT_TRUE(parse_script(text, "t", host->script, error)) << error;
    }
    // The script step of the next frame, as the per-frame step runs it.
    void frame() {
        // The count goes up before the step, so the first call on a new host runs as frame 1.
        host->frame_count += 1;
        host->run_script();
    }
    // Keys sent during each of frames 1..n.
    std::vector<Keys> keys_per_frame(int n) {
        std::vector<Keys> out;
        for (int i = 0; i < n; ++i) {
            // Cleared before every step, so entry i holds just the keys of frame i + 1; an idle
            // frame gives an empty list.
            fake::log().keys.clear();
            frame();
            out.push_back(fake::log().keys);
        }
        return out;
    }

    std::vector<uint8_t> ram;
    fake::Machine machine;
    std::unique_ptr<SdlHost> host;
};

}  // namespace

// A key command without a direction is a tap: pressed at frame 10, it is released by the host
// itself at 10 + 4 = 14. With "down" the key is held until the script's own "up", and no release
// is queued. The loop also checks that the other frames send nothing.
TEST_F(ScriptRun, KeyTapIsReleasedAtTheStartOfTheFourthFrameAfter) {
    load("10 key a\n12 key b down\n16 key b up\n");
    const std::vector<Keys> k = keys_per_frame(20);
    for (int f = 1; f <= 20; ++f) {
        Keys expect;
        if (f == 10) expect = {{0x20, true}};
        if (f == 12) expect = {{0x35, true}};
        if (f == 14) expect = {{0x20, false}};
        if (f == 16) expect = {{0x35, false}};
        EXPECT_EQ(k[size_t(f - 1)], expect) << "frame " << f;
    }
    EXPECT_TRUE(host->releases.empty());
}

TEST_F(ScriptRun, DueReleasesGoFirstAndInTheOrderAdded) {
    // At frame 5 the entries for frames 5, 3 and 5 are due, the overdue one included. They go out
    // in list order, not sorted by frame, and 0x1FF is sent as its low byte 0xFF. Only then does
    // the script press c, whose own release joins the list behind the entry for frame 9 that
    // stays.
    host->releases = {{5, 0x11}, {3, 0x12}, {9, 0x13}, {5, 0x1FF}};
    load("5 key c\n");
    host->frame_count = 4;
    fake::log().keys.clear();
    frame();
    EXPECT_EQ(fake::log().keys, (Keys{{0x11, false}, {0x12, false}, {0xFF, false}, {0x33, true}}));
    ASSERT_EQ(host->releases.size(), 2u);
    EXPECT_EQ(host->releases[0].frame, 9);
    EXPECT_EQ(host->releases[1].frame, 9) << "the tap of frame 5 is released at frame 9";
    EXPECT_EQ(host->releases[1].key, 0x33);
}

// Steps run strictly in file order, and the first one not yet due holds back the rest. The line
// for 20 therefore runs at 50, right after the one before it, and the line for 55 runs at 60.
TEST_F(ScriptRun, ALaterCommandWithAnEarlierFrameWaitsForTheOneBeforeIt) {
    load("50 key b down\n20 key c down\n60 key d down\n55 key e down\n");
    const std::vector<Keys> k = keys_per_frame(60);
    for (int f = 1; f <= 60; ++f) {
        Keys expect;
        if (f == 50) expect = {{0x35, true}, {0x33, true}};
        if (f == 60) expect = {{0x22, true}, {0x12, true}};
        EXPECT_EQ(k[size_t(f - 1)], expect) << "frame " << f;
    }
    EXPECT_EQ(host->next_step, 4u);
}

// A step is due once its frame is no later than the current one. Counting starts at 1, so a step
// for frame 0 runs there too, ahead of the one for frame 1.
TEST_F(ScriptRun, FramesZeroAndOneRunInTheFirstFrame) {
    load("0 key a down\n1 key b down\n2 key c down\n");
    const std::vector<Keys> k = keys_per_frame(2);
    EXPECT_EQ(k[0], (Keys{{0x20, true}, {0x35, true}}));
    EXPECT_EQ(k[1], (Keys{{0x33, true}}));
}

// The third word picks the width by its first letter: w (also "wide") for 16 bits, l for 32, and
// otherwise a byte. The value keeps its low bits, so 123456789 as a long stores 23456789, and the
// address keeps 24 bits, so 1005ABD2 becomes 05ABD2. A long goes out as two words, high word
// first, and each finds its own target: at 7FFFE the first lands in RAM and the second at 80000
// becomes an I/O write; at FFFFFE the second wraps to address 0.
TEST_F(ScriptRun, PokeWidthsAndTheAddressCut) {
    struct Case {
        const char* line;
        std::vector<std::pair<uint32_t, uint8_t>> ram;
        std::vector<fake::IoWrite> io;
    };
    const Case cases[] = {
        {"poke 5ABD2 1234 w", {{0x5ABD2, 0x12}, {0x5ABD3, 0x34}}, {}},
        {"poke 1005ABD2 12", {{0x5ABD2, 0x12}}, {}},
        {"poke 100 ABCD", {{0x100, 0xCD}}, {}},
        {"poke 100 ABCD x", {{0x100, 0xCD}}, {}},
        {"poke 100 ABCD wide", {{0x100, 0xAB}, {0x101, 0xCD}}, {}},
        {"poke 0x100 12345678 l", {{0x100, 0x12}, {0x101, 0x34}, {0x102, 0x56}, {0x103, 0x78}}, {}},
        {"poke 100 1234 l", {{0x100, 0x00}, {0x101, 0x00}, {0x102, 0x12}, {0x103, 0x34}}, {}},
        {"poke 100 123456789 l", {{0x100, 0x23}, {0x101, 0x45}, {0x102, 0x67}, {0x103, 0x89}}, {}},
        {"poke DFF180 0FFF w", {}, {{0xDFF180, 0x0FFF, 16}}},
        {"poke BFE001 3", {}, {{0xBFE001, 0x03, 8}}},
        {"poke DFF180 12345678 l", {}, {{0xDFF180, 0x1234, 16}, {0xDFF182, 0x5678, 16}}},
        {"poke 7FFFE 11223344 l", {{0x7FFFE, 0x11}, {0x7FFFF, 0x22}}, {{0x80000, 0x3344, 16}}},
        {"poke FFFFFE 11223344 l", {{0x0, 0x33}, {0x1, 0x44}}, {{0xFFFFFE, 0x1122, 16}}},
    };
    for (const Case& c : cases) {
        // Each case needs an empty log, zeroed memory and a host back at its first frame and step,
        // because every line is written for frame 1.
        SetUp();
        load(std::string("1 ") + c.line + "\n");
        const std::vector<uint8_t> before = ram;
        frame();
        std::vector<uint8_t> expect = before;
        for (const auto& [a, v] : c.ram) expect[a] = v;
        // The whole memory is compared, which also catches a stray write beside the target; the
        // loop below repeats the named bytes so that a failure shows an address.
        EXPECT_TRUE(ram == expect) << c.line;
        for (const auto& [a, v] : c.ram) EXPECT_EQ(ram[a], v) << c.line << " at " << std::hex << a;
        EXPECT_EQ(fake::log().io_writes, c.io) << c.line;
    }
}

TEST_F(ScriptRun, SettingsMouseAndJoystick) {
    // Each joy command replaces the whole stick state: "fu" sets up and fire, "xdrl" drops both,
    // ignores the x and sets the other three, and a bare "joy" lets go of everything.
    load(
        "1 joy fu\n2 joy xdrl\n3 joy\n"
        "4 lmb 1\n4 lmb 00\n4 lmb 0\n4 rmb on\n4 rmb 0\n"
        "5 mouse 3 -4\n5 mouse x 7\n"
        "6 analog 0.25 -1.5\n7 analog 0.5\n"
        "8 stats on\n8 textpace on\n8 detail full\n9 stats ON\n9 textpace\n9 detail low\n");
    frame();
    EXPECT_TRUE(host->script_joy.up && host->script_joy.fire);
    EXPECT_FALSE(host->script_joy.down || host->script_joy.left || host->script_joy.right);
    frame();
    EXPECT_TRUE(host->script_joy.down && host->script_joy.left && host->script_joy.right);
    EXPECT_FALSE(host->script_joy.up || host->script_joy.fire);
    frame();
    EXPECT_FALSE(host->script_joy.up || host->script_joy.down || host->script_joy.left || host->script_joy.right ||
                 host->script_joy.fire);
    frame();
    // Only the exact word 0 releases a button; "00" and "on" both press it.
    EXPECT_EQ(fake::log().buttons,
              (std::vector<std::pair<int, bool>>{{0, true}, {0, true}, {0, false}, {1, true}, {1, false}}));
    frame();
    // A word that is no number counts as 0, so "x 7" still moves by 7 on the second axis.
    EXPECT_EQ(fake::log().moves, (std::vector<std::pair<int, int>>{{3, -4}, {0, 7}}));
    frame();
    EXPECT_TRUE(machine.analog_active);
    EXPECT_FLOAT_EQ(machine.analog_x, 0.25f);
    EXPECT_FLOAT_EQ(machine.analog_y, -1.5f) << "not clamped";
    frame();
    EXPECT_FALSE(machine.analog_active) << "one value switches the stick off";
    frame();
    EXPECT_TRUE(host->stats_on);
    EXPECT_TRUE(machine.configured.text_pace);
    EXPECT_TRUE(machine.configured.full_detail);
    frame();
    // Anything but the exact word switches the setting off: "ON" in capitals, a missing word, and
    // "low" where detail expects "full".
    EXPECT_FALSE(host->stats_on) << "only the exact word on";
    EXPECT_FALSE(machine.configured.text_pace);
    EXPECT_FALSE(machine.configured.full_detail);
}

TEST_F(ScriptRun, ShotMenuQuitAndStateFiles) {
    // Frame 1 has no step, which shows that the requests come from the script and are not there
    // from the start.
    load("2 shot out/a.ppm\n3 menu\n4 savestate 3\n5 loadstate 02\n6 quit\n");
    frame();
    EXPECT_TRUE(host->script_shot.empty());
    frame();
    EXPECT_EQ(host->script_shot, "out/a.ppm");
    EXPECT_FALSE(host->menu_requested);
    frame();
    EXPECT_TRUE(host->menu_requested);
    frame();
    ASSERT_EQ(machine.state_requests.size(), 1u);
    EXPECT_EQ(machine.state_requests[0].op, fake::StateOp::save);
    // The path is the save folder plus "state", the slot as written and ".sav". The slot's text is
    // kept, so "02" below names state02.sav and not state2.sav.
    EXPECT_EQ(machine.state_requests[0].path, "./s/state3.sav");
    frame();
    ASSERT_EQ(machine.state_requests.size(), 2u);
    EXPECT_EQ(machine.state_requests[1].op, fake::StateOp::load);
    EXPECT_EQ(machine.state_requests[1].path, "./s/state02.sav");
    EXPECT_FALSE(host->quit);
    frame();
    // quit only raises a flag on the host; calling frame() again still works and finds no step
    // left to run.
    EXPECT_TRUE(host->quit);
    EXPECT_EQ(host->next_step, 5u);
    frame();
    EXPECT_EQ(host->next_step, 5u) << "nothing runs after the last command";
}

// The step checks the slot again, on its own, before a path is built from it. The four cases are a
// climb out of the folder, an absolute path, a climb hidden behind a digit, and an empty slot, and
// none may reach the machine.
TEST_F(ScriptRun, AStateSlotNeverNamesAFileOutsideTheSaveFolder) {
    // clang-format off
    // Commands put in place without the loader (it refuses these already).
    host->script = {{1, "savestate", {"../../x"}}, {1, "loadstate", {"/etc/passwd"}}, {1, "savestate", {"1/../2"}},
                    {1, "loadstate", {""}}};
    frame();
    EXPECT_TRUE(machine.state_requests.empty());
    // clang-format on
}

TEST_F(ScriptRun, StateRequestsOfOneFrameStayInTheOrderAsked) {
    // clang-format off
    load("5 loadstate 1\n5 savestate 2\n5 savestate 3\n5 loadstate 4\n");
    // Frames 1 to 4 run nothing and all four commands fall in frame 5. The requests must queue up:
    // a single pending slot would keep only the last, and grouping saves and loads would change
    // which state is loaded.
    for (int i = 0; i < 5; ++i) frame();
    using Op = fake::StateOp;
    const std::pair<Op, const char*> want[] = {
        {Op::load, "./s/state1.sav"}, {Op::save, "./s/state2.sav"}, {Op::save, "./s/state3.sav"}, {Op::load, "./s/state4.sav"}};
    ASSERT_EQ(machine.state_requests.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(machine.state_requests[i].op, want[i].first) << i;
        EXPECT_EQ(machine.state_requests[i].path, want[i].second) << i;
    }
    // clang-format on
}

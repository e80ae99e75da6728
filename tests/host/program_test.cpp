// The program as a child process: the stand-in machine's build for the whole start-up, run and
// finish with SDL's dummy drivers, and the real program where the machine is not reached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fake_machine.h"
#include "host/options.h"
#include "host/ppm.h"
#include "run_program.h"

namespace fs = std::filesystem;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

namespace {

std::vector<std::string> programs_without_machine() {
    std::vector<std::string> p{VORN_FAKE_PROGRAM};
#ifdef VORN_PROGRAM
    p.push_back(VORN_PROGRAM);
#endif
    return p;
}

// Gives each test its own folder tree, since GoogleTest builds a new fixture object per test.
// Launches start in "cwd" with "home" as HOME, so relative paths and default folders end up inside
// the tree.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() : tmp("program") {
        fs::create_directories(tmp / "home");
        fs::create_directories(tmp / "cwd");
        testrun::write_file(tmp / "game.adf", "stand-in disk");
    }
    // Only describes a launch and starts nothing, so a test can still change the arguments or
    // single environment entries before handing it to testrun::run or testrun::Child.
    Launch launch(std::vector<std::string> args, const std::string& program = VORN_FAKE_PROGRAM) {
        Launch s;
        s.program = program;
        s.args = std::move(args);
        s.cwd = tmp / "cwd";
        // HOME and XDG_DATA_HOME decide the default save folder, so both are set here and the
        // settings of whoever runs the tests do not affect the result.
        s.env = {{"SDL_VIDEODRIVER", "dummy"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"HOME", tmp / "home"},
                 {"XDG_DATA_HOME", std::nullopt}};
        return s;
    }
    // A run of the stand-in on its disk for `frames` frames with extra arguments.
    Result run_game(std::vector<std::string> extra, int frames = 1) {
        std::vector<std::string> args{"--frames", std::to_string(frames)};
        args.insert(args.end(), extra.begin(), extra.end());
        // The data path goes in as the last positional argument, after the extra options and their
        // values.
        args.push_back(tmp / "game.adf");
        return testrun::run(launch(args));
    }
    // Where saves go when neither --save nor XDG_DATA_HOME names a place.
    std::string default_save() { return tmp / "home/.local/share/vorn-skylance"; }

    TempDir tmp;
};

// Reads four bytes, lowest first; the caller makes sure that at + 3 is inside the string. The step
// through uint8_t matters where char is signed: in 80 BB 00 00 (48000) the byte BB would otherwise
// widen to FFFFFFBB and spoil the upper bytes.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

}  // namespace

TEST_F(ProgramTest, HelpWritesTheUsageAndSucceeds) {
    for (const std::string& program : programs_without_machine()) {
        SCOPED_TRACE(program);
        // The last set puts --help between an unknown option and one that lacks its value: help
        // still wins over both errors.
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--bogus", "--help", "--scale"}}) {
            const Result r = testrun::run(launch(args, program));
            EXPECT_EQ(r.status, 0);
            // Usage goes to the error stream, and comparing the whole text also rules out a
            // complaint about --bogus ahead of it.
            EXPECT_EQ(r.err, host::usage_text());
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(ProgramTest, MissingDataCreatesTheDefaultSaveFolderAndFails) {
    const std::string message =
        "Cannot find the game data.\nPass the path to the original ADF (or an unpacked assets directory).\n";
    for (const std::string& program : programs_without_machine()) {
        SCOPED_TRACE(program);
        // The previous program in the loop has left the folder behind, and with it still there the
        // check below would pass without this program making anything.
        fs::remove_all(tmp / "home/.local");
        Result r = testrun::run(launch({}, program));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message + host::usage_text());
        EXPECT_TRUE(fs::is_directory(default_save())) << "made before the data check";

        Launch s = launch({}, program);
        s.env["XDG_DATA_HOME"] = tmp / "xdg";
        r = testrun::run(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(fs::is_directory(tmp / "xdg/vorn-skylance"));

        // The first run of this round made the default folder, so it has to go before an empty
        // XDG_DATA_HOME can be seen to bring it back.
        fs::remove_all(tmp / "home/.local");
        s.env["XDG_DATA_HOME"] = "";
        r = testrun::run(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(fs::is_directory(default_save())) << "an empty XDG_DATA_HOME counts as unset";

        s.args = {"--save", tmp / "deep/er/saves"};
        r = testrun::run(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(fs::is_directory(tmp / "deep/er/saves")) << "parents are made too";
    }
}

TEST_F(ProgramTest, SaveFolderThatCannotBeMadeIsReported) {
    // A regular file in the middle of a path stops folder creation whatever the user's rights are,
    // so this also fails as intended when the tests run as root.
    testrun::write_file(tmp / "plain", "a file, not a folder");
    for (const std::string& program : programs_without_machine()) {
        SCOPED_TRACE(program);
        Launch s = launch({tmp / "game.adf"}, program);
        s.env["HOME"] = tmp / "plain";
        Result r = testrun::run(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(tmp / "plain/.local/share/vorn-skylance"), std::string::npos) << r.err;
        // Exactly one line: the usage text, which follows the message about missing data, must not
        // appear here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

        // HOME still points at the plain file, so finding "plain/sub" in the message shows that
        // the folder given with --save was the one tried.
        s.args = {"--save", tmp / "plain/sub", tmp / "game.adf"};
        r = testrun::run(s);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(tmp / "plain/sub"), std::string::npos) << r.err;
    }
}

TEST_F(ProgramTest, HeadlessRunWritesScreenshotAndRecording) {
    const std::string shot = tmp / "shot.ppm", wav = tmp / "rec.wav";
    // The screenshot is asked for on frame 60 of 60, so the picture of the very last frame must
    // still be written before the program ends.
    const Result r = run_game({"--native", "off", "--screenshot", "60", shot, "--wav", wav}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("native=0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("running in interpreter mode\n"), std::string::npos) << r.err;

    const std::vector<uint32_t> golden = fake::bars(false);
    const std::vector<uint8_t> expect = host::ppm_bytes(golden.data(), 320, 200);
    EXPECT_EQ(testrun::read_file(shot), std::string(expect.begin(), expect.end()));

    const std::string w = testrun::read_file(wav);
    // 800 stereo frames of 16-bit samples per picture make 3200 bytes; 60 of them are 192000
    // bytes, one second at 48000 Hz.
    const uint32_t data = 60 * 800 * 4;
    ASSERT_EQ(w.size(), 44u + data) << "every presented frame's sound, the last one included";
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples,
    // 192036 here.
    EXPECT_EQ(le32(w, 4), data + 36);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(w, 16), 16u);
    // Two 16-bit fields read as one word: the low half 1 is PCM, the high half 2 the number of
    // channels.
    EXPECT_EQ(le32(w, 20), 0x00020001u);
    EXPECT_EQ(le32(w, 24), 48000u);
    EXPECT_EQ(le32(w, 28), 192000u);
    // Again two fields at once: 4 bytes per stereo frame in the low half, 16 bits per sample in
    // the high half.
    EXPECT_EQ(le32(w, 32), 0x00100004u);
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le32(w, 40), data);
    // A step of 59 visits just frames 0 and 59, so the first and the last block are compared. The
    // last one starts at 44 + 59 * 3200 = 188844 and ends with the file.
    for (uint64_t f = 0; f < 60; f += 59) {
        const std::vector<int16_t> block = fake::tone_block(f);
        EXPECT_EQ(std::memcmp(w.data() + 44 + f * 3200, block.data(), 3200), 0) << "frame " << f;
    }
}

TEST_F(ProgramTest, OutputsThroughLinksAndIntoPipes) {
    const std::vector<uint32_t> bars = fake::bars(false);
    const std::vector<uint8_t> ppm = host::ppm_bytes(bars.data(), 320, 200);
    const std::string shot(ppm.begin(), ppm.end());
    std::string sound;
    for (uint64_t f = 0; f < 3; ++f) {
        const std::vector<int16_t> block = fake::tone_block(f);
        sound.append(reinterpret_cast<const char*>(block.data()), block.size() * 2);
    }
    const std::string misses = "020000\n020010\n03abcd\n";
    fs::create_directories(tmp / "elsewhere");
    struct Case {
        std::string option;  // followed by its file
        std::vector<std::string> before;
        std::string want;  // what the file receives; for the WAV file its samples after the header
    };
    const Case cases[] = {
        {"--screenshot", {"1"}, shot},
        {"--wav", {}, sound},
        {"--misses", {}, misses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const bool wav = c.option == "--wav";
        // Builds the option with its leading values and the given file, so the link run and the
        // pipe run differ only in where the output goes.
        auto args = [&](const std::string& file) {
            std::vector<std::string> a{c.option};
            a.insert(a.end(), c.before.begin(), c.before.end());
            a.push_back(file);
            return a;
        };
        // A link: the file it names is written, the link stays.
        const std::string name = c.option.substr(2), target = tmp / ("elsewhere/" + name),
                          link = tmp / (name + ".link");
        // The target has old content, so a match below also shows that this was replaced and not
        // added to.
        testrun::write_file(target, "old");
        fs::create_symlink(target, link);
        Result r = run_game(args(link), 3);
        EXPECT_EQ(r.status, 0) << r.err;
        // Writing a new file and renaming it over the name would put a plain file where the link
        // was.
        EXPECT_TRUE(fs::is_symlink(link));
        const std::string got = testrun::read_file(target);
        // The min keeps substr from throwing when a recording is shorter than its header.
        // Comparing inside EXPECT_TRUE prints only the size on failure, not some 190000 bytes of
        // picture.
        EXPECT_TRUE((wav ? got.substr(std::min<size_t>(44, got.size())) : got) == c.want) << got.size();
        if (wav) {
            ASSERT_GE(got.size(), 44u);
            EXPECT_EQ(le32(got, 40), 3u * 3200);
        }

        // A pipe with a reader: written in place. A recording cannot go back to its header there:
        // its placeholder stays and the run says so.
        const std::string fifo = tmp / (name + ".fifo");
        // The reading end is set up before the program starts, because an ordinary open of a FIFO
        // for writing waits until somebody reads.
        testrun::FifoReader reader(fifo);
        std::vector<std::string> a{"--frames", "3"};
        for (const std::string& w : args(fifo)) a.push_back(w);
        a.push_back(tmp / "game.adf");
        // A child is used instead of run_game because the pipe must be read while the program
        // runs: the picture is 192015 bytes, more than a Linux pipe holds by default, so writing
        // it could not finish without a reader.
        testrun::Child program(launch(a));
        const std::string piped = reader.wait();
        r = program.wait(60);
        EXPECT_TRUE(fs::is_fifo(fifo));
        if (wav) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("cannot write WAV file " + fifo + ": Illegal seek"), std::string::npos) << r.err;
            // All 3 * 3200 = 9600 sample bytes still arrive behind the 44 zero bytes, so the
            // failure concerns only the header.
            EXPECT_TRUE(piped == std::string(44, '\0') + c.want) << piped.size();
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(piped == c.want) << piped.size();
        }
    }
}

TEST_F(ProgramTest, AnOutputWhoseReaderLeavesFailsAndTheRunGoesOn) {
    // Each output into a pipe whose reader takes ten bytes and goes, beside a second output into
    // a file that shows the run went on to its last frame.
    constexpr int kFrames = 30;
    const std::vector<uint32_t> bars = fake::bars(false);
    const std::vector<uint8_t> shot = host::ppm_bytes(bars.data(), 320, 200);
    struct Case {
        std::vector<std::string> piped, beside;
        std::string message;
    };
    const std::string fifo = tmp / "out.fifo", wav = tmp / "rec.wav", ppm = tmp / "shot.ppm";
    const Case cases[] = {
        {{"--screenshot", "1", fifo}, {"--wav", wav}, "vorn: screenshot: cannot write " + fifo + ": Broken pipe"},
        {{"--wav", fifo}, {"--screenshot", std::to_string(kFrames), ppm}, "cannot write WAV file " + fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piped[0]);
        // Both cases use the same names, so earlier outputs are cleared and what is found after a
        // run was made by that run.
        fs::remove(fifo);
        fs::remove(wav);
        fs::remove(ppm);
        testrun::FifoReader reader(fifo);
        std::vector<std::string> a{"--frames", std::to_string(kFrames)};
        a.insert(a.end(), c.piped.begin(), c.piped.end());
        a.insert(a.end(), c.beside.begin(), c.beside.end());
        a.push_back(tmp / "game.adf");
        testrun::Child program(launch(a));
        // Both piped outputs are larger than the 65536 bytes a Linux pipe holds by default, 192015
        // for the picture and 44 + 30 * 3200 = 96044 for the sound, so they cannot vanish into the
        // buffer before the reader goes.
        EXPECT_EQ(reader.leave_after(10).size(), 10u);
        const Result r = program.wait(60);
        // Not ended by the signal: the failed output is reported and makes the run a failure.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Either file proves that frame 30 was reached: the recording by its full length, the
        // screenshot by existing at all, since it was asked for on the last frame.
        if (c.beside[0] == "--wav") {
            EXPECT_EQ(testrun::read_file(wav).size(), 44u + kFrames * 3200u);
        } else {
            EXPECT_TRUE(testrun::read_file(ppm) == std::string(shot.begin(), shot.end()));
        }
    }
}

TEST_F(ProgramTest, ScreenshotFrameAndFrameLimitEdges) {
    const std::string shot = tmp / "s.ppm", wav = tmp / "w.wav";
    // Zero means two things here: as a screenshot number it turns the picture off, as a frame
    // limit it still lets one frame through.
    Result r = run_game({"--screenshot", "0", shot, "--wav", wav}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(shot)) << "--screenshot 0 writes nothing";
    EXPECT_EQ(fs::file_size(wav), 44u + 3200) << "--frames 0 ends after the first frame";
    r = run_game({"--screenshot", "1", shot, "--wav", wav}, 3);
    ASSERT_EQ(r.status, 0) << r.err;
    // The header "P6\n320 200\n255\n" is 15 bytes long, followed by three bytes per pixel: 192015
    // in all.
    EXPECT_EQ(fs::file_size(shot), 15u + 320 * 200 * 3);
    EXPECT_EQ(fs::file_size(wav), 44u + 3 * 3200);
}

TEST_F(ProgramTest, MachineConfiguration) {
    struct Case {
        std::vector<std::string> args;
        // Pieces of text that must each occur in the error output. Many end in a space so that a
        // number matches whole: "cycles_per_line=45 " is not found in 455 or 45500.
        std::vector<std::string> expect;
    };
    // Speed 1 is 455 cycles per line, so the default 1820 is four times that, and speed 0 still
    // gives 45, about a tenth. Anything above 100 runs at 100 with a note, while exactly 100 gives
    // none. With --det-timing the value is 2^50 whatever --speed says. --hires is held to 0..8,
    // "Off" with a capital is not taken as "off", and a --ram-dump of -1 shows up as the highest
    // 64-bit value.
    const Case cases[] = {
        {{}, {"cycles_per_line=1820 det=0 hires=0 native=1 ", "recomp=1", "save=" + default_save() + " "}},
        {{"--speed", "0"}, {"cycles_per_line=45 "}},
        {{"--speed", "1"}, {"cycles_per_line=455 "}},
        {{"--speed", "inf"},
         {"cycles_per_line=45500 ", "vorn: --speed inf is more than the front end can use; running at 100\n"}},
        {{"--speed", "1e6"}, {"cycles_per_line=45500 ", "vorn: --speed 1e+06 is more than the front end can use"}},
        {{"--speed", "100"}, {"cycles_per_line=45500 "}},
        {{"--det-timing", "--speed", "2"}, {"cycles_per_line=1125899906842624 det=1 "}},
        {{"--hires", "12"}, {"hires=8 "}},
        {{"--hires", "-1"}, {"hires=0 "}},
        {{"--gl", "9"}, {"hires=8 ", "gl: not available ("}},
        {{"--gl", "2", "--hires", "0"}, {"hires=0 ", "gl: not available ("}},
        {{"--native", "verify"}, {"native=2 ", "fake: native statistics\n"}},
        {{"--native", "Off"}, {"native=1 "}},
        {{"--verbose", "--trace"}, {"verbose=1 trace=1 ", "fake: native statistics\n"}},
        {{"--analog", "--full-detail", "--text-pace", "--interpret", "--vbl-time"},
         {"analog=1 full_detail=1 text_pace=1 recomp=0 vbl=1 "}},
        {{"--ram-hash", "5", "--ram-dump", "-1", "ram.bin", "--coverage", "cov.bin"},
         {"ram_hash=5 ram_dump=18446744073709551615:ram.bin coverage=cov.bin"}},
        {{"--save", "mine", "--scale", "0"}, {"save=mine "}},
        {{"--scale", "2147483647"}, {"cycles_per_line=1820 "}},
    };
    for (const Case& c : cases) {
        const Result r = run_game(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& e : c.expect) EXPECT_NE(r.err.find(e), std::string::npos) << e << "\n" << r.err;
        // Statistics are expected from "--native verify" and --verbose, so cases with either
        // option are left out; all others must stay silent about them.
        if (std::find(c.args.begin(), c.args.end(), "--native") == c.args.end() &&
            std::find(c.args.begin(), c.args.end(), "--verbose") == c.args.end()) {
            EXPECT_EQ(r.err.find("native statistics"), std::string::npos) << r.err;
        }
    }
    // A relative --save counts from the folder the program was started in.
    EXPECT_TRUE(fs::is_directory(tmp / "cwd/mine"));
}

TEST_F(ProgramTest, DataDiscoveryInTheCurrentFolder) {
    fs::create_directories(tmp / "cwd/assets");
    testrun::write_file(tmp / "cwd/assets/Torvane Skylance", "exe");
    // launch is used directly because run_game would add a data path, and then nothing would be
    // searched for.
    Result r = testrun::run(launch({"--frames", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("fake: data=assets "), std::string::npos) << r.err;
    // The assets folder stays in place, so this shows that a disk image is preferred when both are
    // present.
    testrun::write_file(tmp / "cwd/disk.adf", "adf");
    r = testrun::run(launch({"--frames", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("fake: data=disk.adf "), std::string::npos) << r.err;
    // Only the last positional counts: "x" names nothing in this folder, yet causes no failure.
    r = testrun::run(launch({"--frames", "1", "", "x", ""}));
    EXPECT_NE(r.err.find("fake: data=disk.adf "), std::string::npos) << "an empty last positional lets discovery run";
}

TEST_F(ProgramTest, BootFailureEndsWithBootsMessage) {
    // A data path that names nothing, or a device, is no disk image and no folder: boot says why in
    // one line (the stand-in's boot knows only the first).
    fs::create_symlink("/dev/zero", tmp / "zero.adf");
    struct Case {
        std::string path, line;
        bool stand_in;
    };
    const Case cases[] = {
        {tmp / "nothing-here.adf", "cannot open " + (tmp / "nothing-here.adf") + ": No such file or directory\n", true},
        {tmp / "zero.adf", "cannot open " + (tmp / "zero.adf") + ": not a regular file or a folder\n", false},
    };
    for (const std::string& program : programs_without_machine()) {
        for (const Case& c : cases) {
            if (program == VORN_FAKE_PROGRAM && !c.stand_in) continue;
            SCOPED_TRACE(program + " " + c.path);
            const Result r = testrun::run(launch({c.path}, program));
            EXPECT_EQ(r.status, 1);
            // The full comparison also shows that no usage text follows, unlike when no data path
            // was given.
            EXPECT_EQ(r.err, c.line);
        }
    }
}

TEST_F(ProgramTest, MissesFileListsAddressesInOrder) {
    const std::string misses = tmp / "misses.txt";
    const Result r = run_game({"--misses", misses});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testrun::read_file(misses), "020000\n020010\n03abcd\n");
}

TEST_F(ProgramTest, FailuresAreReportedAndEndWithStatusOne) {
    fs::create_directories(tmp / "a-folder");
    struct Case {
        std::vector<std::string> args;
        std::string names;
    };
    // Three ways for a path to fail: its parent folder is missing, it is a folder itself, or a
    // script to be read does not exist. Each message must name the path.
    const Case cases[] = {
        {{"--wav", tmp / "no/such/dir/rec.wav"}, tmp / "no/such/dir/rec.wav"},
        {{"--wav", tmp / "a-folder"}, tmp / "a-folder"},
        {{"--screenshot", "1", tmp / "no/such/dir/s.ppm"}, tmp / "no/such/dir/s.ppm"},
        {{"--misses", tmp / "no/such/dir/m.txt"}, tmp / "no/such/dir/m.txt"},
        {{"--script", tmp / "no-such-script.txt"}, tmp / "no-such-script.txt"},
        {{"--script", tmp / "a-folder"}, tmp / "a-folder"},
    };
    for (const Case& c : cases) {
        const Result r = run_game(c.args);
        EXPECT_EQ(r.status, 1) << c.names << "\n" << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    }
    // No frame limit is given, as this launch is expected to end at SDL_Init, before any frame.
    Launch s = launch({tmp / "game.adf"});
    s.env["SDL_VIDEODRIVER"] = "no-such-driver";
    const Result r = testrun::run(s);
    EXPECT_EQ(r.status, 1);
    // The first and the last occurrence being the same place means the prefix is not printed
    // twice. Both searches would also agree on finding nothing, which the next check rules out.
    EXPECT_EQ(r.err.rfind("SDL_Init: "), r.err.find("SDL_Init: ")) << r.err;
    EXPECT_NE(r.err.find("SDL_Init: "), std::string::npos) << r.err;
}

TEST_F(ProgramTest, BatchModesDispatchInTheirOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string not_message;
    };
    // Where two modes are requested together, only the one named first may speak: models ahead of
    // the world, the world ahead of the map.
    const Case cases[] = {
        {{"--mesh-dump", tmp / "models"}, "mesh-dump: ", "world: "},
        {{"--mesh-dump", tmp / "models", "--world", tmp / "w.txt"}, "mesh-dump: ", "world: "},
        {{"--world-dump", tmp / "w.txt", "--map-dump", tmp / "m.ppm"}, "world: ", "map: "},
        {{"--map-dump", tmp / "m.ppm"}, "map: ", "world: "},
        {{"--world", tmp / "w.txt"}, "world: ", "running "},
    };
    for (const Case& c : cases) {
        const Result r = run_game(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(c.not_message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("running in"), std::string::npos) << "no run after a batch mode: " << r.err;
    }
    EXPECT_TRUE(fs::is_directory(tmp / "models")) << "the model folder is made first";
}

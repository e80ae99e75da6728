// The program's start-up and finish: options, game data, save folder, machine set-up and boot,
// batch modes, the SDL host, the run and its finish.
#include "host/front_end.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "amiga/write_file.h"
#include "host/batch.h"
#include "host/emulation.h"
#include "host/options.h"
#include "host/quit_on_signals.h"
#include "host/script.h"
#include "host/sdl_host.h"

namespace {

void write_usage() { std::fputs(host::usage_text().c_str(), stderr); }

// Creates the folder and its parents; false (after one line naming it) when it is not a folder after.
bool make_save_folder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::error_code ec2;
    if (std::filesystem::is_directory(dir, ec2)) return true;
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    std::fprintf(stderr, "vorn: cannot create the save folder %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
}

bool write_misses(const std::string& path, const std::set<uint32_t>& misses) {
    amiga::OutputFile out;
    std::string why;
    if (!out.open(path, why)) {
        std::fprintf(stderr, "vorn: cannot create the misses file %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    for (uint32_t a : misses) std::fprintf(out.stream(), "%06x\n", a);
    if (!out.commit(why)) {
        std::fprintf(stderr, "vorn: cannot write the misses file %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

}  // namespace

namespace host {

namespace {

// The SDL host, the run and its finish; the exit status, with every output whole or said to have
// failed.
int run_and_finish(Emulation& machine, const Options& opt) {
    std::fprintf(stderr, "%s\n", machine.recompiled() ? "running recompiled code" : "running in interpreter mode");

    if (!opt.misses_file.empty()) machine.collect_misses();

    SdlHost sdl_host(&machine);
    sdl_host.shot_frame = opt.shot_frame;
    sdl_host.shot_file = opt.shot_file;
    sdl_host.frame_limit = opt.frame_limit;
    sdl_host.fast = opt.fast;
    sdl_host.stats_on = opt.stats;
    if (!opt.script_file.empty()) {
        std::string error;
        if (!load_script(opt.script_file, sdl_host.script, error)) {
            std::fprintf(stderr, "vorn: %s\n", error.c_str());
            return 1;
        }
    }

    if (int rc = sdl_host.setup(host::bounded_window_scale(opt.window_scale), opt.gl_request, opt.grab)) return rc;

    if (!opt.wav_file.empty()) {
        std::string error;
        if (!sdl_host.wav.open(opt.wav_file, error)) {
            std::fprintf(stderr, "vorn: %s\n", error.c_str());
            SDL_Quit();
            return 1;
        }
    }

    int status = 1;
    try {
        status = machine.run(sdl_host);
    } catch (const std::exception& e) {
        // Still finish the recording and the other outputs below.
        std::fprintf(stderr, "vorn: the run stopped: %s\n", e.what());
    }

    // A requested output that could not be written makes the run a failure.
    bool outputs_ok = !sdl_host.output_failed;
    {
        std::string error;
        if (!sdl_host.wav.finish(error)) {
            std::fprintf(stderr, "vorn: %s\n", error.c_str());
            outputs_ok = false;
        }
    }
    if (opt.native_mode == "verify" || machine.config().verbose) machine.print_native_stats();
    if (!opt.misses_file.empty() && machine.misses())
        outputs_ok = write_misses(opt.misses_file, *machine.misses()) && outputs_ok;

    sdl_host.release();
    SDL_Quit();
    if (status == 0 && !outputs_ok) status = 1;
    return status;
}

}  // namespace


int front_end(int argc, char* argv[], const std::function<std::unique_ptr<Emulation>()>& make_emulation) {
    // An output whose reader has gone (a pipe, a FIFO) fails its write with EPIPE and is reported
    // like any other failed output, instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a write past a file size limit (ulimit -f) fails with EFBIG instead of ending the
    // run: the save is refused with its cause, a game's Write answered as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    host::Options opt;
    if (host::parse_options(args, opt) == host::ParseResult::help) {
        write_usage();
        return 0;
    }

    if (opt.data_path.empty()) opt.data_path = host::discover_data(".");

    std::string save_dir = opt.save_dir;
    if (save_dir.empty()) save_dir = host::default_save_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (!make_save_folder(save_dir)) return 1;

    if (opt.data_path.empty()) {
        std::fputs("Cannot find the game data.\nPass the path to the original ADF (or an unpacked assets directory).\n",
                   stderr);
        write_usage();
        return 1;
    }

    MachineConfig config;
    config.verbose = opt.verbose;
    config.trace = opt.trace;
    if (!opt.det_timing) {
        config.cycles_per_line = host::cycles_per_line_for(opt.speed);
        if (opt.speed > host::kMaxSpeed)
            std::fprintf(stderr, "vorn: --speed %g is more than the front end can use; running at %g\n", opt.speed,
                         host::kMaxSpeed);
    }
    config.save_dir = save_dir;
    config.analog = opt.analog;
    config.full_detail = opt.full_detail;
    config.text_pace = opt.text_pace;
    config.hires_scale = host::clamp_hires(opt.hires_scale);
    config.coverage_path = opt.coverage_file;
    config.use_recomp = !opt.interpret;
    config.vbl_time = opt.vbl_time;
    if (opt.det_timing) {
        config.det_timing = true;
        // Lines never end while code executes; only idling advances time.
        config.cycles_per_line = int64_t(1) << 50;
    }
    config.ram_hash_interval = opt.ram_hash_interval;
    config.ram_dump_frame = uint64_t(int64_t(opt.ram_dump_frame));
    config.ram_dump_path = opt.ram_dump_file;
    config.native_mode = host::native_mode_value(opt.native_mode);
    const std::unique_ptr<Emulation> emulation = make_emulation();
    Emulation& machine = *emulation;
    machine.configure(config);

    if (!machine.boot(opt.data_path)) return 1;

    if (!opt.mesh_dump_dir.empty()) return host::mesh_dump(machine, opt.mesh_dump_dir);
    if (!opt.world_file.empty()) {
        if (!host::apply_world(machine, opt.world_file)) return 1;
    }
    if (!opt.world_dump_file.empty()) return host::world_dump(machine, opt.world_dump_file);
    if (!opt.map_dump_file.empty()) return host::map_dump(machine, opt.map_dump_file);

    // SIGINT, SIGTERM, SIGHUP and SIGXCPU end the run through the machine's quit flag from here on,
    // and once it is finished, the process with the run's status. SDL keeps out of them: its
    // handlers only queue a quit event, which is read at frame ends, and a game that never waits
    // under deterministic timing never ends a frame.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    host::QuitOnSignals quit_on_signals(machine.quit_flag());

    return quit_on_signals.exit_with(run_and_finish(machine, opt));
}

}  // namespace host

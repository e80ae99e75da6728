// What a save state may hold, held to what a run holds: every list, string and the free memory
// list past its bound is refused where its count is read, before anything of it is built or
// looked up, and a run that holds more saves no state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "amiga/ser.h"
#include "tests/amiga/entries_seam.h"
#include "tests/amiga/state_fixture.h"

namespace {

using amiga::Hle;
using amiga::Machine;
using fixtures::path_below;
using namespace state_test;

// The state `b` with one more entry in a container whose count lies at `count_at` and whose last
// entry, of `entry` bytes, ends at `end`: a copy of that entry under the number `number`.
std::vector<uint8_t> one_more(std::vector<uint8_t> b, size_t count_at, size_t end, size_t entry, uint32_t number) {
    std::vector<uint8_t> copy(b.begin() + long(end - entry), b.begin() + long(end));
    put_at(copy, 0, number);
    b.insert(b.begin() + long(end), copy.begin(), copy.end());
    put_at(b, count_at, get_at<uint32_t>(b, count_at) + 1);
    return b;
}

TEST_F(StateFile, AStateItsLoadWouldRefuseIsNotSaved) {
    auto m = populated(saves);
    const std::vector<uint8_t> good = saved(*m);
    // Past what a load reads, and each path past what the host's calls take: made by hand, as dos
    // bounds its locks and their paths far below it. The first path past its bound says why.
    for (uint32_t i = 0; i < 65; ++i) m->hle->locks[0x100 + i] = std::string(1 << 20, 'x');
    EXPECT_FALSE(m->save_state_now(slot));
    EXPECT_EQ(m->status,
              "save failed: the running machine holds 1048576 bytes in a lock's path, more than the 4095 a run may have");
    EXPECT_EQ(fixtures::read_bytes(slot), good);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"saves", "slot1.state"})) << "nothing left beside the slot";
    // A lock more than a run may hold: neither saved nor loaded, and both say why.
    auto many = populated(saves);
    for (uint32_t i = 0; i < Hle::kMaxLocks; ++i) many->hle->locks[0x100 + i] = "adf:Data";
    EXPECT_FALSE(many->save_state_now(slot));
    EXPECT_EQ(many->status, "save failed: the running machine holds 1025 locks, more than the 1024 a run may have");
    EXPECT_EQ(fixtures::read_bytes(slot), good);
    many->hle->locks.erase(0x100);
    const std::vector<uint8_t> full = saved(*many);
    // The locks close the block but for the data-folder marks, the counter, IoErr and the resume
    // mark; each is its number and the string "adf:Data".
    constexpr size_t kLockEntry = 4 + 4 + 8;
    const size_t end = full.size() - kLocksEndFromEnd, count_at = end - Hle::kMaxLocks * kLockEntry - 4;
    ASSERT_EQ(u32_at(full, count_at), Hle::kMaxLocks);
    ASSERT_TRUE(fixtures::write_bytes(slot, one_more(full, count_at, end, kLockEntry, 0x0FFFFFF0)));
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    EXPECT_FALSE(target->load_state_now(slot));
    EXPECT_EQ(target->status, "load failed: the state holds 1025 locks, more than the 1024 a run may have");
    EXPECT_EQ(fingerprint(*target), before);
}

TEST_F(StateFile, AStateWithMoreOpenFilesThanARunMayHaveIsRefused) {
    auto m = populated(saves);
    // Made by hand up to the bound that Open keeps: the files need no streams to be saved.
    const std::string host = saves + "/in.dat", name = "df0:in.dat";
    for (size_t i = m->hle->files.size(); i < Hle::kMaxOpenFiles; ++i) {
        Hle::File& f = m->hle->files[m->hle->next_handle++];
        f.host = host;
        f.name = name;
    }
    const std::vector<uint8_t> full = saved(*m);
    // One more is no state.
    Hle::File& extra = m->hle->files[m->hle->next_handle++];
    extra.host = host;
    extra.name = name;
    EXPECT_FALSE(m->save_state_now(slot));
    EXPECT_EQ(m->status, "save failed: the running machine holds 257 open files, more than the 256 a run may have");
    EXPECT_EQ(fixtures::read_bytes(slot), full);
    // Made by hand in the file, it loads as none. The files come first, after their count: the
    // first is the one written, the last one made by hand; then the one lock.
    const std::string first = saves + "/Logs/out.dat";
    const size_t count_at =
        size_t(std::search(full.begin(), full.end(), first.begin(), first.end()) - full.begin()) - 12;
    ASSERT_EQ(u32_at(full, count_at), Hle::kMaxOpenFiles);
    const size_t entry = 4 + 4 + host.size() + 4 + name.size() + 1 + 8 + 1 + 8 + 1;
    const size_t end = full.size() - kLocksEndFromEnd - 4 - (4 + 4 + 8);
    ASSERT_TRUE(fixtures::write_bytes(slot, one_more(full, count_at, end, entry, 0x0FFFFFF0)));
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    EXPECT_FALSE(target->load_state_now(slot));
    EXPECT_EQ(target->status, "load failed: the state holds 257 open files, more than the 256 a run may have");
    EXPECT_EQ(fingerprint(*target), before);
}

// A list of the operating system as a case of the tests: how many entries a run holds of it and
// what a refusal calls them; what makes it hold n entries, and for a list of numbered or placed
// entries, the number or address of entry i, which its first four stored bytes hold.
struct List {
    std::string what;
    size_t most;
    std::function<void(Hle&, size_t)> hold;
    std::function<uint32_t(uint32_t)> key;
};

// From two states alike but for one list, which holds entries 0 to n - 2 in `fewer` and 0 to
// n - 1 in `at`: the state with one entry more than `at`, a copy of entry n - 1, as entry n where
// the list numbers or places its entries. The list's count is where the two states first differ,
// its new entry where they differ next.
// Two states that are not so give an empty file, and the test goes on to fail its expectations.
std::vector<uint8_t> one_past(const std::vector<uint8_t>& fewer, std::vector<uint8_t> at, const List& list) {
    auto differ = [&](size_t from) {
        while (from < fewer.size() && fewer[from] == at[from]) ++from;
        return from;
    };
    if (at.size() <= fewer.size()) {
        ADD_FAILURE() << "the state with more entries is no longer";
        return {};
    }
    const size_t count_at = differ(0), entry_at = differ(count_at + 4), entry = at.size() - fewer.size();
    if (count_at + 4 > at.size() || entry_at + entry > at.size()) {
        ADD_FAILURE() << "the states differ past the end of the longer";
        return {};
    }
    std::vector<uint8_t> copy(at.begin() + long(entry_at), at.begin() + long(entry_at + entry));
    if (list.key) {
        EXPECT_EQ(get_at<uint32_t>(copy, 0), list.key(uint32_t(list.most - 1))) << "the new entry's place";
        put_at(copy, 0, list.key(uint32_t(list.most)));
    }
    at.insert(at.begin() + long(entry_at + entry), copy.begin(), copy.end());
    put_at(at, count_at, get_at<uint32_t>(at, count_at) + 1);
    return at;
}

// The list holds entries 0 to n - 1, made by `make`.
template <class Seq, class Make>
void resize_to(Seq& list, size_t n, Make make) {
    list.resize(std::min(list.size(), n));
    while (list.size() < n) list.push_back(make(uint32_t(list.size())));
}

// What the game's 8 MiB of RAM holds: structures of `bytes` each.
constexpr size_t in_ram(size_t bytes) { return (size_t(8) << 20) / bytes; }

// Addresses `step` apart from `base`: the lists' entries lie in ranges of their own, as a request
// is pending once, on one device.
std::function<uint32_t(uint32_t)> placed(uint32_t base, uint32_t step = 2) {
    return [base, step](uint32_t i) { return base + step * i; };
}

// A list of addresses, the ones `key` gives.
template <class Member>
List addresses(std::string what, size_t most, Member member, std::function<uint32_t(uint32_t)> key) {
    return {std::move(what), most, [member, key](Hle& h, size_t n) { resize_to(member(h), n, key); }, key};
}

std::vector<List> os_lists() {
    return {
        addresses(
            "servers of interrupt 5", in_ram(22), [](Hle & h) -> auto& { return h.servers[5]; }, placed(0x40000)),
        addresses(
            "keyboard reads", in_ram(48), [](Hle & h) -> auto& { return h.kbd_reads; }, placed(0x100000)),
        addresses(
            "gameport reads", in_ram(48), [](Hle & h) -> auto& { return h.gameport_reads; }, placed(0x200000)),
        {"key events",
         64,
         [](Hle& h, size_t n) {
             resize_to(h.key_queue, n, [](uint32_t i) { return Hle::KeyEv{uint8_t(i), true, 0}; });
         },
         {}},
        {"fire-button changes",
         16,
         [](Hle& h, size_t n) { resize_to(h.fire_queue, n, [](uint32_t i) { return i % 2 == 0; }); },
         {}},
        {"timer requests", in_ram(40),
         [](Hle& h, size_t n) {
             resize_to(h.timer_reqs, n, [](uint32_t i) { return Hle::TimerReq{placed(0x300000)(i), 1ull << 40}; });
         },
         placed(0x300000)},
        addresses(
            "input handlers", in_ram(22), [](Hle & h) -> auto& { return h.input_handlers; }, placed(0x500000)),
        // A copper list is a block of 4112 bytes; a built one notes the moves of 16 ViewPorts.
        {"copper lists", in_ram(4112),
         [](Hle& h, size_t n) {
             h.copper_lists.clear();
             for (uint32_t i = 0; i < n; ++i) h.copper_lists.insert(placed(0x100000, 4112)(i));
         },
         placed(0x100000, 4112)},
        {"ViewPorts with colour moves", 16 * in_ram(4112),
         [](Hle& h, size_t n) {
             h.color_moves.clear();
             for (uint32_t i = 0; i < n; ++i) h.color_moves[placed(0x600000, 16)(i)] = {0x100000 + 4 * i};
         },
         placed(0x600000, 16)},
        addresses(
            "colour moves of one ViewPort", 32, [](Hle & h) -> auto& { return h.color_moves[0x1D00]; },
            placed(0x1D04, 4)),
    };
}

TEST_F(StateFile, EachListOfTheSystemAtItsBoundSavesAndLoadsAndOneMoreIsRefusedByName) {
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    for (const List& list : os_lists()) {
        SCOPED_TRACE(list.what);
        auto m = populated(saves);
        list.hold(*m->hle, list.most - 1);
        const std::vector<uint8_t> fewer = saved(*m);
        list.hold(*m->hle, list.most);
        const std::vector<uint8_t> full = saved(*m);
        const std::string past = " holds " + std::to_string(list.most + 1) + " " + list.what + ", more than the " +
                                 std::to_string(list.most) + " a run may have";
        // One more, made by hand: the machine writes no state, and the slot keeps the one it had.
        list.hold(*m->hle, list.most + 1);
        EXPECT_FALSE(m->save_state_now(slot));
        EXPECT_EQ(m->status, "save failed: the running machine" + past);
        EXPECT_EQ(fixtures::read_bytes(slot), full);
        // One more in the file: refused as its count is read, and the running game is unchanged.
        ASSERT_TRUE(fixtures::write_bytes(slot, one_past(fewer, full, list)));
        EXPECT_FALSE(target->load_state_now(slot));
        EXPECT_EQ(target->status, "load failed: the state" + past);
        EXPECT_EQ(fingerprint(*target), before);
    }
}

// Free blocks of 8 bytes one byte apart from `from` to the end of RAM: the most a run can leave.
std::map<uint32_t, uint32_t> sparse_free_list(uint32_t from) {
    std::map<uint32_t, uint32_t> out;
    for (uint64_t at = from; at + 8 <= Machine::kRamSize; at += 9) out.emplace(uint32_t(at), 8u);
    return out;
}

// Every list of the system but the files and locks as long as a run may hold it: each chain of
// servers, and each ViewPort's colour moves.
void hold_every_list(Hle& h) {
    for (const List& list : os_lists()) list.hold(h, list.most);
    for (std::vector<uint32_t>& chain : h.servers)
        resize_to(chain, in_ram(22), [](uint32_t i) { return 0x40000 + 2 * i; });
    h.color_moves.clear();
    for (uint32_t i = 0; i < 16 * in_ram(4112); ++i)
        resize_to(h.color_moves[0x600000 + 16 * i], 32, [](uint32_t k) { return 0x100000 + 4 * k; });
}

TEST_F(StateFile, AStateWithEveryListAtItsBoundSavesAndLoads) {
    auto m = populated(saves);
    Hle& h = *m->hle;
    hold_every_list(h);
    while (h.files.size() < Hle::kMaxOpenFiles) ASSERT_NE(h.dos_open("df0:in.dat", kModeOldFile), 0u);
    while (h.locks.size() < Hle::kMaxLocks) h.locks[h.next_handle++] = "adf:Data";
    const std::vector<uint8_t> state = saved(*m);
    auto b = loaded_elsewhere();
    EXPECT_EQ(b->hle->servers[15].size(), in_ram(22));
    EXPECT_EQ(b->hle->timer_reqs.size(), in_ram(40));
    EXPECT_EQ(b->hle->color_moves.size(), 16 * in_ram(4112));
    const std::string again = dir.file("again.state");
    ASSERT_TRUE(b->save_state_now(again)) << b->status;
    EXPECT_EQ(fixtures::read_bytes(again), state);
}

// Counts every look at the host's entries that dos takes.
class CountedEntries : public hle_dos_test::EntriesSeam {
public:
    explicit CountedEntries(Machine& m) : EntriesSeam(m) {
        entries.lstat = [this](const std::string& path, struct stat& st) {
            ++looks;
            return own.lstat(path, st);
        };
        entries.readlink = [this](const std::string& path, std::string& target) {
            ++looks;
            return own.readlink(path, target);
        };
        entries.list = [this](const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
            ++looks;
            return own.list(folder, fd, each);
        };
    }
    int looks = 0;
};

TEST_F(StateFile, OpenFilesAndLocksPastTheirBoundsAreRefusedBeforeAnyEntryIsLookedUp) {
    const std::string in = saves + "/in.dat";
    // Made by hand, as dos bounds its own far below, numbered from 0x100.
    const std::function<uint32_t(uint32_t)> numbered = placed(0x100, 1);
    auto locks = [numbered](const std::string& path) {
        return [numbered, path](Hle& h, size_t n) {
            h.locks.clear();
            for (uint32_t i = 0; i < n; ++i) h.locks[numbered(i)] = path;
        };
    };
    struct Case {
        const char* name;
        bool version5;
        List list;
    } cases[] = {
        {"locks on a save-folder file", false, {"locks", 1024, locks(in), numbered}},
        {"locks on a save-folder file, version 5", true, {"locks", 1024, locks(in), numbered}},
        {"locks with an empty path", false, {"locks", 1024, locks(""), numbered}},
        {"read-only files of the save folder",
         false,
         {"open files", 256,
          [in, numbered](Hle& h, size_t n) {
              h.close_files();
              for (uint32_t i = 0; i < n; ++i) {
                  Hle::File& f = h.files[numbered(i)];
                  f.host = in;
                  f.name = "df0:in.dat";
                  f.home = Hle::Home::save;
              }
          },
          numbered}},
        {"locks marked as the data folder's",
         false,
         {"locks on the data folder", 1024,
          [numbered, on = locks(in)](Hle& h, size_t n) {
              on(h, 1024);
              h.data_locks.clear();
              for (uint32_t i = 0; i < n; ++i) h.data_locks.insert(numbered(i));
          },
          numbered}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto as_saved = [&](std::vector<uint8_t> state) { return c.version5 ? fixtures::as_version5(state) : state; };
        auto m = populated(saves);
        c.list.hold(*m->hle, c.list.most - 1);
        const std::vector<uint8_t> fewer = as_saved(saved(*m));
        c.list.hold(*m->hle, c.list.most);
        const std::vector<uint8_t> full = as_saved(saved(*m));
        auto target = populated(saves);
        const std::vector<uint8_t> before = fingerprint(*target);
        ASSERT_TRUE(fixtures::write_bytes(slot, one_past(fewer, full, c.list)));
        {
            CountedEntries seen(*target);
            EXPECT_FALSE(target->load_state_now(slot));
            EXPECT_EQ(seen.looks, 0);
        }
        EXPECT_EQ(target->status, "load failed: the state holds " + std::to_string(c.list.most + 1) + " " +
                                      c.list.what + ", more than the " + std::to_string(c.list.most) +
                                      " a run may have");
        EXPECT_EQ(fingerprint(*target), before);
        // At the bound the load looks its entries up, and goes on.
        ASSERT_TRUE(fixtures::write_bytes(slot, full));
        CountedEntries seen(*target);
        EXPECT_TRUE(target->load_state_now(slot)) << target->status;
        EXPECT_GT(seen.looks, 0);
    }
}

TEST_F(StateFile, ARequestPendingTwiceIsRefused) {
    // populated holds the keyboard read 1a40, the gameport reads 1a80 and 1ac0 and the timer
    // request 1b00.
    struct Case {
        const char* name;
        uint32_t from, to;
    } cases[] = {
        {"on the gameport", 0x1AC0, 0x1A80},
        {"on the keyboard and the gameport", 0x1A80, 0x1A40},
        {"on the keyboard and the timer", 0x1B00, 0x1A40},
    };
    auto m = populated(saves);
    const std::vector<uint8_t> good = saved(*m);
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        const uint8_t* from = reinterpret_cast<const uint8_t*>(&c.from);
        const auto at = std::search(b.begin() + long(base()), b.end(), from, from + 4);
        ASSERT_NE(at, b.end());
        put_at(b, size_t(at - b.begin()), c.to);
        ASSERT_TRUE(fixtures::write_bytes(slot, b));
        EXPECT_FALSE(target->load_state_now(slot));
        char want[100];
        std::snprintf(want, sizeof want,
                      "load failed: the state holds the request at %06x pending twice, which a run holds once", c.to);
        EXPECT_EQ(target->status, want);
        EXPECT_EQ(fingerprint(*target), before);
    }
    // A machine that holds one so writes no state.
    ASSERT_TRUE(fixtures::write_bytes(slot, good));
    m->hle->timer_reqs.push_back({0x1A40, 5});
    EXPECT_FALSE(m->save_state_now(slot));
    EXPECT_EQ(m->status,
              "save failed: the running machine holds the request at 001a40 pending twice, which a run holds once");
    EXPECT_EQ(fixtures::read_bytes(slot), good);
}

// A string a state stores, as a case of the tests: what a refusal calls it, the most a run holds
// in it, and how a machine comes to hold a given text in it.
struct Stored {
    std::string what;
    size_t most;
    std::function<std::string(size_t)> text;
    std::function<void(Machine&, const std::string&)> hold;
};

// A file held open without a stream, as a state keeps it: made by hand, as dos bounds its
// names and paths far below these.
void hold_file(Machine& m, const std::string& host, const std::string& name) {
    Hle::File& f = m.hle->files[m.hle->next_handle++];
    f.host = host;
    f.name = name;
    f.home = Hle::Home::save;
}

std::vector<Stored> stored_strings(const std::string& saves) {
    const std::string in = saves + "/in.dat";
    auto below = [saves](size_t n) { return path_below(saves, n); };
    return {
        {"bytes in an open file's host path", 4095, below,
         [](Machine& m, const std::string& s) { hold_file(m, s, "df0:held"); }},
        {"bytes in an open file's name", 256, [](size_t n) { return path_below("df0:held", n); },
         [in](Machine& m, const std::string& s) { hold_file(m, in, s); }},
        {"bytes in a lock's path", 4095, below,
         [](Machine& m, const std::string& s) { m.hle->locks[m.hle->next_handle++] = s; }},
        {"bytes in the save folder's path", 4095, below, [](Machine& m, const std::string& s) { m.save_dir = s; }},
        {"bytes in the data folder's path", 4095, below,
         [](Machine& m, const std::string& s) {
             m.from_image = false;
             m.data_path = s;
         }},
    };
}

TEST_F(StateFile, EachStringOnePastWhatARunHoldsIsRefusedByNameBeforeAnyPathIsLookedUp) {
    for (const Stored& c : stored_strings(saves)) {
        SCOPED_TRACE(c.what);
        const std::string at = c.text(c.most), past = c.text(c.most + 1);
        ASSERT_EQ(at.size(), c.most);
        ASSERT_EQ(past.size(), c.most + 1);
        const std::string holds = " holds " + std::to_string(c.most + 1) + " " + c.what + ", more than the " +
                                  std::to_string(c.most) + " a run may have";
        auto m = populated(saves);
        c.hold(*m, at);
        const std::vector<uint8_t> full = saved(*m);
        // One byte more: the machine writes no state, and the slot keeps the one it had.
        auto more = populated(saves);
        c.hold(*more, past);
        EXPECT_FALSE(more->save_state_now(slot));
        EXPECT_EQ(more->status, "save failed: the running machine" + holds);
        EXPECT_EQ(fixtures::read_bytes(slot), full);
        // One byte more in the file: refused as its length is read, before the load looks up any
        // entry, and the running game is unchanged.
        std::vector<uint8_t> crafted = full;
        ASSERT_TRUE(fixtures::replace_stored(crafted, at, past));
        ASSERT_TRUE(fixtures::write_bytes(slot, crafted));
        auto target = populated(saves);
        const std::vector<uint8_t> before = fingerprint(*target);
        {
            CountedEntries seen(*target);
            EXPECT_FALSE(target->load_state_now(slot));
            EXPECT_EQ(seen.looks, 0);
        }
        EXPECT_EQ(target->status, "load failed: the state" + holds);
        EXPECT_EQ(fingerprint(*target), before);
        // At its bound the state loads.
        ASSERT_TRUE(fixtures::write_bytes(slot, full));
        EXPECT_TRUE(target->load_state_now(slot)) << target->status;
    }
}

TEST_F(StateFile, AStateHoldingAllARunMayHoldIsWithinWhatALoadReadsAndLoads) {
    // A file whose path is as long as the host's calls take, held open as often as a run may and
    // locked as often, each handle under the longest name dos reads; every other list at its
    // bound, and the free memory in as many blocks as RAM holds.
    const std::string file = path_below(saves, Hle::kMaxHostPath - 2) + "/f";
    ASSERT_EQ(file.size(), Hle::kMaxHostPath);
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_TRUE(fixtures::write_bytes(file, std::vector<uint8_t>(5, 'f')));
    auto m = populated(saves);
    Hle& h = *m->hle;
    h.close_files();
    h.locks.clear();
    for (size_t i = 0; i < Hle::kMaxOpenFiles; ++i) {
        std::string name = path_below("df0:held", Hle::kMaxNameLength);
        name.replace(name.size() - 4, 4, std::to_string(1000 + i));
        hold_file(*m, file, name);
        h.files.rbegin()->second.fp = std::fopen(file.c_str(), "rb");
    }
    while (h.locks.size() < Hle::kMaxLocks) h.locks[h.next_handle++] = file;
    hold_every_list(h);
    m->free_list = sparse_free_list(0);
    const std::vector<uint8_t> state = saved(*m);
    EXPECT_LE(state.size(), size_t(64) << 20) << "more than a load reads";
    auto b = loaded_elsewhere();
    EXPECT_EQ(b->free_list.size(), Machine::kMaxFreeBlocks);
    EXPECT_EQ(b->hle->servers[15].size(), in_ram(22));
    EXPECT_EQ(b->hle->files.size(), Hle::kMaxOpenFiles);
    for (const auto& [handle, f] : b->hle->files) {
        EXPECT_NE(f.fp, nullptr) << handle;
        EXPECT_EQ(f.host, file);
        EXPECT_EQ(f.name.size(), Hle::kMaxNameLength);
    }
    EXPECT_EQ(b->hle->locks.size(), Hle::kMaxLocks);
    EXPECT_EQ(b->hle->locks.begin()->second, file);
    const std::string again = dir.file("again.state");
    ASSERT_TRUE(b->save_state_now(again)) << b->status;
    EXPECT_EQ(fixtures::read_bytes(again), state);
}

TEST_F(StateFile, AFreeListPastWhatRamHoldsIsRefusedByItsCountAndTheMostARunMakesLoads) {
    // A run's own FreeMem calls leave blocks of 8 bytes one byte apart through all of its free
    // memory: made so, the list loads and saves again as it was.
    auto m = kit::booted();
    const auto [start, size] = *m->free_list.begin();
    ASSERT_EQ(m->alloc(size, false), start);
    for (uint64_t at = start; at + 8 <= Machine::kRamSize; at += 9) m->free(uint32_t(at), 8);
    ASSERT_EQ(m->free_list, sparse_free_list(start));
    m->save_dir = saves;
    ASSERT_TRUE(m->save_state_now(slot)) << m->status;
    auto b = kit::booted();
    b->save_dir = saves;
    ASSERT_TRUE(b->load_state_now(slot)) << b->status;
    EXPECT_EQ(b->free_list, m->free_list);
    // From the start of RAM the list holds as many blocks as RAM can.
    auto most = populated(saves);
    most->free_list = sparse_free_list(0);
    ASSERT_EQ(most->free_list.size(), Machine::kMaxFreeBlocks);
    const std::vector<uint8_t> full = saved(*most);
    const std::string holds = " holds " + std::to_string(Machine::kMaxFreeBlocks + 1) +
                              " free memory blocks, more than the " + std::to_string(Machine::kMaxFreeBlocks) +
                              " a run may have";
    // One more: no state of the machine, and none loaded from the file.
    most->free_list.emplace(Machine::kRamSize - 1, 8);
    EXPECT_FALSE(most->save_state_now(slot));
    EXPECT_EQ(most->status, "save failed: the running machine" + holds);
    EXPECT_EQ(fixtures::read_bytes(slot), full);
    const size_t count_at = base() + 1021;
    ASSERT_EQ(get_at<uint32_t>(full, count_at), Machine::kMaxFreeBlocks);
    const size_t end = count_at + 4 + 8 * size_t(Machine::kMaxFreeBlocks);
    ASSERT_TRUE(fixtures::write_bytes(slot, one_more(full, count_at, end, 8, Machine::kRamSize - 1)));
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    EXPECT_FALSE(target->load_state_now(slot));
    EXPECT_EQ(target->status, "load failed: the state" + holds);
    EXPECT_EQ(fingerprint(*target), before);
}

}  // namespace

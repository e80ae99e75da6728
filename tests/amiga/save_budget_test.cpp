// What a run adds to its save folder: counted by the files themselves, from what each took when
// the run first met it, with a block for every entry.
#include "amiga/save_budget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"

namespace {

namespace fs = std::filesystem;
using amiga::SaveBudget;
constexpr int64_t kBlock = SaveBudget::kEntryBytes;

class Budget : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    SaveBudget budget{10 * kBlock};

    std::string at(const std::string& name) { return dir.file(name); }
    // Makes or rewrites a file of `size` bytes as a run would: asked, made, settled.
    bool make(const std::string& name, size_t size) {
        if (!budget.allows(at(name), int64_t(size))) return false;
        EXPECT_TRUE(fixtures::write_bytes(at(name), std::vector<uint8_t>(size, 'x')));
        budget.settle(at(name));
        return true;
    }
    void remove(const std::string& name) {
        const SaveBudget::Id id = budget.meet(at(name));
        fs::remove(at(name));
        budget.gone(id);
    }
};

TEST_F(Budget, CountsWhatTheRunAddsAndGivesBackWhatItFrees) {
    // The player's file of before: rewriting it costs only what it grows by.
    ASSERT_TRUE(fixtures::write_bytes(at("mine"), std::vector<uint8_t>(3 * kBlock, 'm')));
    EXPECT_TRUE(make("mine", 4 * kBlock));
    EXPECT_EQ(budget.added(), kBlock);
    // A new file costs its bytes and its entry.
    EXPECT_TRUE(make("new", 100));
    EXPECT_EQ(budget.added(), 2 * kBlock + 100);
    // Past the bound nothing is made; shrinking is always allowed.
    EXPECT_FALSE(make("big", 7 * kBlock));
    EXPECT_FALSE(fs::exists(at("big")));
    EXPECT_TRUE(make("mine", 0));
    EXPECT_EQ(budget.added(), -3 * kBlock + kBlock + 100);
    // Removed files give back all they took; the player's was there before the run.
    remove("new");
    remove("mine");
    EXPECT_EQ(budget.added(), -4 * kBlock);
    EXPECT_TRUE(make("big", 12 * kBlock)) << "the room the player's file left";
    EXPECT_EQ(budget.added(), 9 * kBlock);
    // A new file fits in the block left, but not with a folder made for it: the two count as one.
    EXPECT_TRUE(budget.allows(at("c/x"), 0));
    EXPECT_FALSE(budget.allows(at("c/x"), 0, 1));
}

TEST_F(Budget, AFileMovedTakesItsCountWithIt) {
    // Moved under another name, a file stays what it was: removing it under the new name gives
    // back what it took, no more, and its old name is free.
    fs::create_directories(at("a"));
    budget.settle(at("a"));
    EXPECT_TRUE(make("a/f", 2 * kBlock));
    EXPECT_EQ(budget.added(), 4 * kBlock);
    fs::rename(at("a"), at("b"));
    EXPECT_TRUE(make("a2", 0));
    EXPECT_EQ(budget.added(), 5 * kBlock);
    remove("b/f");
    EXPECT_EQ(budget.added(), 2 * kBlock);
    // Made again, it costs as a new file does.
    EXPECT_TRUE(make("b/f", 2 * kBlock));
    EXPECT_EQ(budget.added(), 5 * kBlock);
}

}  // namespace

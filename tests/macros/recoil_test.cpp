/*
 * Tests the macro pattern store over a fresh temporary directory per test. SetUp builds a
 * PatternStore on that directory and the binary's bin folder, then calls prepare(). prepare() lays
 * down msMacro.ini and the four pattern files that every test reads back through INI lookups. The
 * tests then cover bullet save and load, repair of a damaged file, import, export and reset, and
 * the size limit applied when the device image is built.
 */
#include "kavrel/macros/recoil.h"
#include "kavrel/os/ini.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace kavrel::macros {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

class RecoilTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::make_unique<PatternStore>(dir_.path(), fs::path(KAVREL_BINARY_DIR) / "bin");
        // prepare() is what creates the files the tests inspect, so it runs before every test
        // body.
        store_->prepare();
    }
    std::string action(std::size_t g, std::size_t i) {
        // Raw text of action i in pattern g's MACROACTION section, or an empty string when that
        // key is missing.
        return os::readProfileString(store_->patternPath(g), "MACROACTION", std::to_string(i), "");
    }
    test::TempDir dir_;
    std::unique_ptr<PatternStore> store_;
};

TEST_F(RecoilTest, PreparationKeepsFilesAlreadyThere) {
    // Entry 3 names name_4, and below pattern 1 lives in name_2.cur, so file names run one above
    // the index.
    EXPECT_EQ(os::readProfileString(dir_ / "msMacro.ini", "CURSORNAME", "3"), "name_4");
    for (std::size_t g = 0; g < 4; ++g)
        EXPECT_EQ(readBytes(store_->patternPath(g)), factoryPatternText(g)) << g;
    // Entries gone, files edited: the entries come back, the files stay.
    store_->save(1, 0, Bullet{7, 1, true, 2, false});
    std::string edited = readBytes(dir_ / "name_2.cur");
    fs::remove(dir_ / "msMacro.ini");
    // A second prepare() restores the removed index file but must not overwrite the pattern that
    // was already edited.
    store_->prepare();
    EXPECT_EQ(readBytes(dir_ / "name_2.cur"), edited);
}

TEST_F(RecoilTest, SaveWritesTheBulletsThreeActions) {
    // Bullet 2: actions 15 (delay), 16 (horizontal), 17 (vertical). The editor clamps 300 to 255.
    std::string before14 = action(0, 14);
    // Each bullet owns six actions, and its saved three are 6b+3 to 6b+5: for bullet 2 that is 15,
    // 16 and 17.
    ASSERT_TRUE(store_->save(0, 2, Bullet{300, 300, true, 12, false}));
    EXPECT_EQ(action(0, 16), "0,0,132,255,1,mouse_move_to_left_text");
    EXPECT_EQ(action(0, 17), "0,0,5,12,0,mouse_move_to_down_text");
    EXPECT_EQ(parseRecord(action(0, 15))->delay(), 300u);
    EXPECT_EQ(action(0, 14), before14);
    EXPECT_EQ(store_->load(0, 2), (Bullet{300, 255, true, 12, false}));
    ASSERT_TRUE(store_->save(0, 2, Bullet{0, 3, false, 4, true}));
    EXPECT_EQ(action(0, 16), "0,0,4,3,0,mouse_move_to_right_text");
    // The first and the last bullet.
    ASSERT_TRUE(store_->save(3, 0, Bullet{1, 2, false, 3, true}));
    ASSERT_TRUE(store_->save(3, 29, Bullet{65535, 9, true, 8, false}));
    EXPECT_EQ(store_->load(3, 0), (Bullet{1, 2, false, 3, true}));
    EXPECT_EQ(store_->load(3, 29), (Bullet{65535, 9, true, 8, false}));
    // 30 bullets of 6 actions give 180 once the last bullet is written.
    EXPECT_EQ(os::readProfileInt(store_->patternPath(3), "MACROACTIONCOUNT", "count"), 180);
}

TEST_F(RecoilTest, DamagedBulletReadsZerosAndIsWrittenBackWhole) {
    // The header claims 3 actions but holds one malformed entry.
    writeBytes(store_->patternPath(0), "[MACROACTIONCOUNT]\r\ncount=3\r\n[MACROACTION]\r\n0=1,2\r\n");
    EXPECT_EQ(store_->load(0, 1), Bullet{});
    ASSERT_TRUE(store_->save(0, 1, Bullet{20, 1, false, 2, false}));
    EXPECT_EQ(store_->load(0, 1), (Bullet{20, 1, false, 2, false}));
    // Saving bullet 1 fills actions up to 11, so the count becomes 12.
    EXPECT_EQ(os::readProfileInt(store_->patternPath(0), "MACROACTIONCOUNT", "count"), 12);
    // Every action up to the bullet parses, so the image carries the bullet where it belongs.
    for (std::size_t i = 6; i < 12; ++i) EXPECT_TRUE(parseRecord(action(0, i))) << i;
}

TEST_F(RecoilTest, ImportLimitAndExport) {
    auto file = [&](int count) {
        std::string text = "[MACROACTIONCOUNT]\r\ncount=" + std::to_string(count) + "\r\n[MACROACTION]\r\n";
        // Every line is a valid action; 181 of them is one past the 180 limit.
        for (int i = 0; i < count; ++i) text += std::to_string(i) + "=0,0,4,1,0,mouse_move_to_right_text\r\n";
        return text;
    };
    writeBytes(dir_ / "big.cur", file(181));
    writeBytes(dir_ / "full.cur", file(180));
    std::string before = readBytes(store_->patternPath(2));
    EXPECT_EQ(store_->importFile(2, dir_ / "big.cur"), PatternStore::ImportStatus::TooManyActions);
    // A rejected import leaves the pattern file byte for byte as it was.
    EXPECT_EQ(readBytes(store_->patternPath(2)), before);
    EXPECT_EQ(store_->importFile(2, dir_ / "full.cur"), PatternStore::ImportStatus::Ok);
    EXPECT_EQ(readBytes(store_->patternPath(2)), file(180));
    ASSERT_TRUE(store_->exportFile(2, dir_ / "out.cur"));
    EXPECT_EQ(readBytes(dir_ / "out.cur"), file(180));
    ASSERT_TRUE(store_->reset(2));
    EXPECT_EQ(readBytes(store_->patternPath(2)), factoryPatternText(2));
}

TEST_F(RecoilTest, HandEditedCountAbove180IsNotSent) {
    // The four factory patterns give a 2920-byte image; a count of 200 empties the image and the
    // problem text names the count.
    EXPECT_EQ(store_->buildImage().bytes.size(), 2920u);
    os::writeProfileString(store_->patternPath(1), "MACROACTIONCOUNT", "count", "200");
    auto image = store_->buildImage();
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_NE(image.problem.find("200"), std::string::npos);
}

TEST(RecoilFactory, PatternsDiffer) {
    for (std::size_t g = 0; g < 4; ++g) {
        auto bullets = factoryPatternBullets(g);
        ASSERT_EQ(bullets.size(), kBullets);
        // Each pattern is compared against every earlier one.
        for (std::size_t h = 0; h < g; ++h) EXPECT_NE(bullets, factoryPatternBullets(h));
    }
}

} // namespace
} // namespace kavrel::macros

/*
 * Tests the Recorder, which turns key and mouse window messages into MacroAction rows. start(t)
 * sets the clock that takeDelay measures from. keyEvent and mouseEvent return an action only for
 * recordable, non-repeated events. The static append adds a row and carries a delay for the
 * recording.
 */
#include "kavrel/macros/recorder.h"

#include <gtest/gtest.h>

namespace kavrel::macros {
namespace {

// Window message codes; in the flags below, 1 marks an extended key and 0x80 a release.
constexpr unsigned kDown = 0x100, kUp = 0x101, kSysDown = 0x104;

TEST(Recorder, AutoRepeatGivesOnePressAndOneRelease) {
    Recorder r;
    r.start(0);
    int rows = 0;
    for (unsigned msg : {kDown, kDown, kDown, kUp})
        if (r.keyEvent(msg, 'A', msg == kUp ? 0x80 : 0)) ++rows;
    // The repeated downs are dropped, so only the first press and the release give rows.
    EXPECT_EQ(rows, 2);
    // After the release the same key records again.
    EXPECT_TRUE(r.keyEvent(kDown, 'A', 0));
}

TEST(Recorder, WhatKeysBecome) {
    struct Case {
        unsigned msg;
        std::uint32_t vk, flags;
        bool recorded;
        std::uint8_t kind, code;
        const char* text;
    };
    const Case cases[] = {
        {kDown, 0x0D, 1, true, 0x8A, 0x58, "keyboard_key_Num Enter"},  // numeric Enter (extended)
        {kUp, 0x0D, 129, true, 0x0A, 0x58, "keyboard_key_Num Enter"},
        {kDown, 0x0D, 0, true, 0x8A, 0x28, "keyboard_key_Enter"},
        {kSysDown, 0xA4, 0, true, 0x89, 0x04, "keyboard_key_LAlt"},     // modifiers record their mask
        {kUp, 0xA3, 0x81, true, 0x09, 0x10, "keyboard_key_RCtrl"},
        {kDown, 0xAF, 1, false, 0, 0, ""},                              // Volume Up: not recordable
        {kDown, 0, 0, false, 0, 0, ""},                                 // a key without a code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder r;
        r.start(0);
        auto a = r.keyEvent(c.msg, c.vk, c.flags);
        ASSERT_EQ(a.has_value(), c.recorded);
        if (!a) continue;
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->code, c.code);
        // isDown mirrors the top bit of kind.
        EXPECT_EQ(a->isDown, (c.kind & 0x80) ? 1 : 0);
        EXPECT_EQ(a->text, c.text);
    }
}

TEST(Recorder, MouseEvents) {
    Recorder r;
    r.start(0);
    EXPECT_FALSE(r.mouseEvent(0x20B, true)); // extra buttons
    EXPECT_FALSE(r.mouseEvent(0x20A, true)); // wheel
    EXPECT_FALSE(r.mouseEvent(0x200, true)); // movement
    // Only button messages record, and only when the second argument selects clicks.
    EXPECT_FALSE(r.mouseEvent(0x201, false)); // clicks not selected
    auto a = r.mouseEvent(0x204, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, 0x81);
    EXPECT_EQ(a->code, 0x02);
    EXPECT_EQ(a->text, "mouse_key_right");
    // A repeated identical button message is dropped, while its release (0x205) still records.
    EXPECT_FALSE(r.mouseEvent(0x204, true)); // the same message again
    EXPECT_TRUE(r.mouseEvent(0x205, true));
}

TEST(Recorder, DelayIsTheWaitUntilTheNextEvent) {
    for (bool fixed : {false, true}) {
        Recorder r;
        r.start(1000);
        std::vector<MacroAction> rows;
        std::uint64_t t = 1000;
        for (unsigned gap : {40u, 120u, 300u, 100000u}) {
            t += gap;
            // Fixed mode gives 50 for every gap; otherwise the measured gap is capped at 65535.
            unsigned d = r.takeDelay(t, fixed);
            // The delay passed with an event is stored on the row before it, as the expected
            // delays show.
            Recorder::append(rows, *r.keyEvent(kDown, 'A' + rows.size(), 0), d);
        }
        ASSERT_EQ(rows.size(), 4u);
        std::vector<unsigned> delays;
        for (const auto& a : rows) delays.push_back(a.delay());
        // The first event's own wait (40) is stored nowhere; the last row waits 0.
        EXPECT_EQ(delays, fixed ? (std::vector<unsigned>{50, 50, 50, 0}) : (std::vector<unsigned>{120, 300, 65535, 0}));
    }
}

} // namespace
} // namespace kavrel::macros

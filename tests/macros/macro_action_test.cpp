/*
 * Checks the six-field macro record text (delay low byte, delay high byte, kind, code, isDown,
 * text). parseRecord turns one line into a MacroAction or refuses it, and recordText prints an
 * accepted action back. setDelay splits a delay into two bytes and delay() joins them again.
 */
#include "kavrel/macros/macro_action.h"

#include <gtest/gtest.h>

namespace kavrel::macros {
namespace {

TEST(MacroRecord, PressOfAWithItsDelay) {
    auto a = parseRecord("50,0,138,4,1,keyboard_key_A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->delay(), 50u);
    EXPECT_EQ(a->actionClass(), ActionClass::Key);
    EXPECT_TRUE(a->pressed());
    EXPECT_FALSE(a->isMouse());
    EXPECT_EQ(a->code, 4);
    EXPECT_EQ(a->isDown, 1);
    EXPECT_EQ(a->text, "keyboard_key_A");
    // Printing the parsed action gives back the input line exactly.
    EXPECT_EQ(recordText(*a), "50,0,138,4,1,keyboard_key_A");
}

TEST(MacroRecord, AcceptedForms) {
    struct Case {
        const char* line;
        unsigned delay;
        std::uint8_t kind, code;
        std::uint16_t isDown;
        const char* text;
    };
    // The delay is delayHigh*256 + delayLow, so "255,255" gives 65535 and " 16 , 1 " gives
    // 1*256+16 = 272.
    const Case cases[] = {
        {"255,255,1,1,0,mouse_key_left", 65535, 1, 1, 0, "mouse_key_left"},
        {" 16 , 1 ,+133,7,65535,", 272, 133, 7, 65535, ""},           // blanks, sign, empty text
        {"0,0,138,88,1,keyboard_key_Num Enter", 0, 138, 88, 1, "keyboard_key_Num Enter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto a = parseRecord(c.line);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->delay(), c.delay);
        EXPECT_EQ(a->kind, c.kind);
        EXPECT_EQ(a->code, c.code);
        EXPECT_EQ(a->isDown, c.isDown);
        EXPECT_EQ(a->text, c.text);
    }
}

TEST(MacroRecord, RefusedForms) {
    // Field widths are enforced: the two delay fields take one byte each, isDown takes 16 bits,
    // and exactly six comma-separated fields are required.
    for (const char* line : {
             "",                             // nothing
             "0",                            // no comma
             "50,0,138,4,keyboard_key_A",    // four numbers
             "9,50,0,138,4,1,keyboard_key_A", // surplus number in front
             "256,0,138,4,1,x",              // delayLow above a byte
             "0,0,138,4,65536,x",            // isDown above 16 bits
             "-1,0,138,4,1,x",               // negative
             "0,0,abc,4,1,x",                // not a number
             "0,0,13 8,4,1,x",               // digits split by a blank
             "0,0,,4,1,x",                   // empty field
             "99999999999999999999,0,1,1,1,x", // overflow
         }) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(parseRecord(line));
    }
}

TEST(MacroRecord, DelaySplitsAndSaturates) {
    MacroAction a;
    // 300 = 1*256 + 44, so the high byte is 1 and the low byte 44.
    a.setDelay(300);
    EXPECT_EQ(a.delayLow, 44);
    EXPECT_EQ(a.delayHigh, 1);
    // Values above 65535 saturate at 65535 rather than keeping only their low 16 bits.
    a.setDelay(70000);
    EXPECT_EQ(a.delay(), 65535u);
}

} // namespace
} // namespace kavrel::macros

// The message lines the player sees: what show_message puts there and how long each line stays.
#include <gtest/gtest.h>

#include <string>

#include "app/frameloop.h"
#include "app/messages.h"
#include "app/settings.h"
#include "common/log.h"

namespace {

struct MessageTest : ::testing::Test {
    void SetUp() override
    {
        settings_reset_defaults();
        message_ring_clear();
        // With game_clock at 100, the expiry times below read as seconds since the messages were
        // shown: 101.9 is 1.9 s, 102.1 is 2.1 s.
        game_clock = 100;
    }
};

TEST_F(MessageTest, LongMessageIsCutOnScreen)
{
    std::string text(200, 'm');
    show_message(text.c_str());
    ASSERT_EQ(message_ring.visible, 1);
    // A 200-character message keeps only its first 127 characters on screen.
    EXPECT_EQ(std::string(message_ring_visible_line(0)), text.substr(0, 127));
}

TEST_F(MessageTest, BurstStaysTwoSecondsThenGoesOneEveryFiveSeconds)
{
    for (int i = 0; i < 6; i++) show_messagef("message %d", i);
    EXPECT_EQ(message_ring.visible, 5);
    EXPECT_STREQ(message_ring_visible_line(0), "message 1");
    EXPECT_STREQ(message_ring_visible_line(4), "message 5");

    message_ring_expire(101.9);
    EXPECT_EQ(message_ring.visible, 5);
    message_ring_expire(102.1);
    EXPECT_EQ(message_ring.visible, 4);
    EXPECT_STREQ(message_ring_visible_line(0), "message 2");
    // After the first line goes at just past 102, the next waits until just past 107, five seconds
    // later.
    message_ring_expire(106.9);
    EXPECT_EQ(message_ring.visible, 4);
    message_ring_expire(107.2);
    EXPECT_EQ(message_ring.visible, 3);
}

TEST_F(MessageTest, RingWrapsAndKeepsOrder)
{
    for (int i = 0; i < 1002; i++) show_messagef("m%d", i);
    EXPECT_EQ(message_ring.write_index, 2);
    EXPECT_STREQ(message_ring.lines[0], "m1000");
    for (int k = 0; k < 5; k++) EXPECT_EQ(std::string(message_ring_visible_line(k)), "m" + std::to_string(997 + k));
    // Past the five visible lines there is no line, only nullptr.
    EXPECT_EQ(message_ring_visible_line(5), nullptr);
}

}  // namespace

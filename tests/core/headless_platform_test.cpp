// The headless platform itself: its event scripts as the window messages they
// become, and its debugger channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

using qv::Message;
using qv::MessageKind;

// Builds an expected message whose x and y stay 0 unless given; in these tests, only mouse moves
// pass them.
Message Msg(MessageKind kind, int param = 0, int x = 0, int y = 0) {
    Message m{kind, param};
    m.x = x;
    m.y = y;
    return m;
}

// Each line arrives as its window messages once that many frames have been
// presented, and not a frame earlier.
TEST(HeadlessScript, EachEventKindArrivesAsItsWindowMessageAtItsFrame) {
    struct Case {
        const char* line;
        int frame;
        std::vector<Message> messages;
    };
    // A wheel line of -2 expects two messages of -1 each, not one of -2. A numbered button expects
    // a param one lower than its number, so button 5 gives 4, while left, right and middle give 0,
    // 1 and 2.
    const Case cases[] = {
        {"12 key Z down   # trailing comment", 12, {Msg(MessageKind::kKeyDown, 0x2C)}},
        {"3 key up up", 3, {Msg(MessageKind::kKeyUp, 0xC8)}},
        {"0 key NUMPADENTER down", 0, {Msg(MessageKind::kKeyDown, 0x9C)}},
        {"40 mouse 120 220", 40, {Msg(MessageKind::kMouseMove, 0, 120, 220)}},
        {"41 button left down", 41, {Msg(MessageKind::kButtonDown, 0)}},
        {"2 button right up", 2, {Msg(MessageKind::kButtonUp, 1)}},
        {"2 button middle down", 2, {Msg(MessageKind::kButtonDown, 2)}},
        {"2 button 5 up", 2, {Msg(MessageKind::kButtonUp, 4)}},
        {"50 wheel -2", 50, {Msg(MessageKind::kWheel, -1), Msg(MessageKind::kWheel, -1)}},
        {"5 wheel 1", 5, {Msg(MessageKind::kWheel, 1)}},
        {"60 focus lost", 60, {Msg(MessageKind::kActivate, 0)}},
        {"61 focus gained", 61, {Msg(MessageKind::kActivate, 1)}},
        {"70 device lost", 70, {Msg(MessageKind::kDeviceLost)}},
        {"90 close", 90, {Msg(MessageKind::kClose)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        qv::headless::Reset();
        std::string error;
        // Each script also opens with a comment line and a blank line, so every case shows that
        // both are skipped.
        ASSERT_TRUE(qv::headless::LoadEventScript(std::string("# a comment line\n\n") + c.line + "\n", &error))
            << error;
        qv::WindowService& window = *qv::HeadlessPlatform().window;
        Message m{};
        // Polls once before each present. For frame 12, that makes twelve polls that must come
        // back empty, and the messages are due only after the twelfth present.
        for (int frame = 0; frame < c.frame; ++frame) {
            ASSERT_FALSE(window.PollMessage(m)) << "arrived at frame " << frame;
            window.PresentFrame(qv::ScreenFrame{}, qv::PresentKind::kFrame);
        }
        for (const Message& expected : c.messages) {
            ASSERT_TRUE(window.PollMessage(m));
            EXPECT_EQ(m.kind, expected.kind);
            EXPECT_EQ(m.param, expected.param);
            EXPECT_EQ(m.x, expected.x);
            EXPECT_EQ(m.y, expected.y);
        }
        // Nothing may be queued beyond the expected messages.
        EXPECT_FALSE(window.PollMessage(m));
    }
}

// A scripted button carries no place of its own: it is pressed where the
// cursor is, as a real one would be.
TEST(HeadlessScript, ButtonsArePressedWhereTheCursorIs) {
    qv::headless::Reset();
    // The mouse move is due at frame 0 and both buttons at frame 1, so exactly one present
    // separates them.
    ASSERT_TRUE(qv::headless::LoadEventScript("0 mouse 30 40\n1 button left down\n1 button left up\n", nullptr));
    qv::WindowService& window = *qv::HeadlessPlatform().window;
    Message m{};
    // Takes the mouse move off the queue, so the next two polls must be the buttons.
    ASSERT_TRUE(window.PollMessage(m));
    window.PresentFrame(qv::ScreenFrame{}, qv::PresentKind::kFrame);
    for (const MessageKind kind : {MessageKind::kButtonDown, MessageKind::kButtonUp}) {
        ASSERT_TRUE(window.PollMessage(m));
        EXPECT_EQ(m.kind, kind);
        EXPECT_EQ(m.x, 30);
        EXPECT_EQ(m.y, 40);
    }
}

TEST(HeadlessScript, NamesTheLineOfABadEventAndSchedulesNoneOfItsLines) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"1 key Z down\nx key Z down\n", "line 2: expected a frame number"},
        {"3 key ZZ down\n", "line 1: unknown key name 'ZZ'"},
        {"3 key Z sideways\n", "line 1: a key goes 'down' or 'up'"},
        {"\n\n4 mouse 1\n", "line 3: unknown event"},
        {"4 button 9 down\n", "line 1: unknown button '9'"},
        {"5 wheel 0\n", "line 1: wheel needs a nonzero number of notches"},
        {"-1 close\n", "line 1: expected a frame number"},
        {"0 close\n6 explode\n", "line 2: unknown event"},
        {"7 device found\n", "line 1: unknown event"},
    };
    for (const Case& c : cases) {
        qv::headless::Reset();
        std::string error;
        EXPECT_FALSE(qv::headless::LoadEventScript(c.script, &error)) << c.script;
        // rfind at position 0 only checks that the error begins with the expected text, so more
        // detail after it is allowed.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        qv::WindowService& window = *qv::HeadlessPlatform().window;
        // Ten presents pass every frame these scripts name (at most 7), so any line that had been
        // scheduled from a failing script, even a valid first line, would arrive here.
        for (int frame = 0; frame < 10; ++frame) window.PresentFrame(qv::ScreenFrame{}, qv::PresentKind::kFrame);
        Message m{};
        EXPECT_FALSE(window.PollMessage(m)) << c.script;
    }
}

// A long run (fuzzing, a replayed session) writes the log's text to the
// debugger channel all the time; only its newest 64 KiB are kept.
TEST(HeadlessDebugChannel, KeepsExactlyTheNewestTail) {
    constexpr size_t kKept = 64 * 1024;
    struct Case {
        const char* name;
        size_t chunk;   // bytes per write
        size_t total;   // bytes written in all
    };
    const Case cases[] = {
        {"short run kept whole", 1000, 50000},
        {"many lines", 37, 3 * 1024 * 1024},
        {"one write larger than the tail", 200000, 200000},
        {"exactly the tail", 1024, kKept},
    };
    qv::SystemService& system = *qv::HeadlessPlatform().system;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::headless::Reset();
        std::string written;
        for (size_t n = 0; written.size() < c.total; ++n) {
            // Each chunk starts with its own index, so a tail of the right size taken from the
            // wrong place cannot compare equal.
            std::string chunk = std::to_string(n) + ":";
            // Pads the chunk with a letter, or cuts it, to what is left of the total. With 37-byte
            // chunks and 3 MiB, 85019 full chunks make 3145703 bytes, and the last chunk is 25
            // bytes.
            chunk.resize(std::min(c.chunk, c.total - written.size()), char('a' + n % 26));
            system.DebugOutput(chunk.data(), chunk.size());
            written += chunk;
        }
        const std::string& kept = qv::headless::DebugOutput();
        // For 50000 bytes the whole run is kept; for 3 MiB and for the 200000-byte single write,
        // only the last 65536 bytes are kept.
        EXPECT_EQ(kept.size(), std::min(kKept, c.total));
        // Compares with a plain bool, so a mismatch fails without printing the texts.
        EXPECT_TRUE(kept == written.substr(written.size() - std::min(kKept, written.size())));
    }
}

TEST(HeadlessDebugChannel, ClearEmptiesItAndItCollectsAgain) {
    qv::headless::Reset();
    qv::SystemService& system = *qv::HeadlessPlatform().system;
    // One write larger than the 64 KiB tail, so the clear must empty a full buffer.
    const std::string big(100000, 'x');
    system.DebugOutput(big.data(), big.size());
    qv::headless::ClearDebugOutput();
    EXPECT_TRUE(qv::headless::DebugOutput().empty());
    system.DebugOutput("after", 5);
    // After clearing, collection starts again from empty, with no leftover of the earlier write.
    EXPECT_EQ(qv::headless::DebugOutput(), "after");
}

}  // namespace

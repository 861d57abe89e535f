// The text-input buffer as the window procedure fills it: typed characters,
// and the control characters that editing keys stand for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text_input.h"
#include "engine_fixture.h"

namespace {

using qv::MessageKind;

// Each test starts the headless engine in SetUp, so messages that are scheduled or posted later go
// through the live window procedure when PumpMessages runs.
class TextInput : public qvtest::HeadlessEngineTest {
protected:
    void SetUp() override {
        HeadlessEngineTest::SetUp();
        ASSERT_EQ(InitEngine(), 0);
    }
    // Builds the string from the returned count, not from a terminator, so embedded control
    // characters and an empty result of count 0 compare exactly; taking also empties the buffer
    // for the next case.
    static std::string Take() {
        char bytes[300];
        const int count = qv::TakeTextInput(bytes, sizeof bytes);
        return std::string(bytes, count);
    }
    // Sends one character as a text message at time 0; strncpy copies at most one byte less than
    // the field holds, so longer input is cut.
    static void Type(const char* character) {
        qv::Message m{MessageKind::kText};
        std::strncpy(m.text, character, sizeof m.text - 1);
        qv::headless::ScheduleMessage(0, m);
    }
};

TEST_F(TextInput, EditingKeysBecomeControlCharacters) {
    struct Case {
        int key;
        const char* text;
    };
    const Case cases[] = {
        {0x0E, "\b"},   {0x0F, "\t"},   {0x1C, "\r"},   {0x9C, "\r"},   {0x01, "\x1b"},
        {0xD3, "\x7f"}, {0xD2, "\x12"}, {0xC7, "\x0b"}, {0xCF, "\x05"}, {0xCD, "\x1c"},
        {0xCB, "\x1d"}, {0xC8, "\x1e"}, {0xD0, "\x1f"},
        {0x2C, ""},  // a letter arrives as a character of its own, not from its key
        {0x3B, ""},  // a function key edits nothing
    };
    // Each key gets a down and an up in the same pump, and Take empties the buffer afterwards, so
    // one case's output cannot leak into the next.
    for (const Case& c : cases) {
        qv::headless::PostWindowMessage(MessageKind::kKeyDown, c.key);
        qv::headless::PostWindowMessage(MessageKind::kKeyUp, c.key);
        ASSERT_EQ(PumpMessages(), 0);
        EXPECT_EQ(Take(), c.text) << "key " << c.key;
    }
}

TEST_F(TextInput, CharactersAreStoredAndStrayControlCharactersDropped) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    // Newline is stored as carriage return; besides backspace, tab, return, escape and 0x10, every
    // control character listed here is dropped.
    const Case cases[] = {
        {"a", "a"},       {"妬", "妬"},       {"\n", "\r"},     {"\r", "\r"},     {"\b", "\b"},
        {"\t", "\t"},     {"\x1b", "\x1b"}, {"\x10", "\x10"}, {"\x01", ""},     {"\x07", ""},
        {"\x0b", ""},     {"\x0c", ""},     {"\x0e", ""},     {"\x11", ""},     {"\x1a", ""},
        {"\x1c", ""},     {"\x1f", ""},
    };
    for (const Case& c : cases) {
        Type(c.typed);
        ASSERT_EQ(PumpMessages(), 0);
        EXPECT_EQ(Take(), c.stored) << "character " << int(static_cast<unsigned char>(c.typed[0]));
    }
}

TEST_F(TextInput, AltEnterThatTogglesTheModeTypesNothing) {
    // Allowing the toggle is enough, with no callback; the second key, which the first test shows
    // storing a return, must store nothing here.
    SetModeToggle(1, nullptr, nullptr);
    // Neither key-down gets a key-up, so the first key is still held when the second arrives.
    qv::headless::PostWindowMessage(MessageKind::kKeyDown, 0x38);
    qv::headless::PostWindowMessage(MessageKind::kKeyDown, 0x1C);
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(Take(), "");
}

TEST_F(TextInput, AFullBufferTakesNoMoreKeys) {
    // Three hundred characters overfill the buffer; the test asks only for more than 200 stored,
    // so it does not depend on the exact capacity.
    for (int i = 0; i < 300; ++i) Type("a");
    ASSERT_EQ(PumpMessages(), 0);
    // An editing key on a full buffer must not add its control character: the stored text stays
    // all letters.
    qv::headless::PostWindowMessage(MessageKind::kKeyDown, 0x0E);
    ASSERT_EQ(PumpMessages(), 0);
    const std::string stored = Take();
    EXPECT_GT(stored.size(), 200u);
    EXPECT_EQ(stored, std::string(stored.size(), 'a'));
}

}  // namespace

// The mailbox command: a slot number 1 to 8, a space and a name that fits a settings entry, the name pointing into
// the text.
#include <gtest/gtest.h>

#include <string>

#include "voices/mailbox_command.h"

namespace {

TEST(MailboxCommand, SlotDigitSpaceAndAShortName) {
    const std::string name255(255, 'n');
    const struct {
        std::string text;
        int slot;  // -1: not a command
        std::string name;
    } cases[] = {
        {"1 a.wav", 0, "a.wav"},
        {"8 $inf$", 7, "$inf$"},
        {"3 ", 2, ""},  // an empty name is a command; its load fails later
        {"2 a b\n", 1, "a b\n"},
        {"3 " + name255, 2, name255},
        {"3 " + name255 + "x", -1, ""},
        {"\t 5 x.wav", 4, "5 x.wav"},  // white space before the number is skipped, as atoi does
        {"\t 4294967297 x", -1, ""},   // wraps to 1 as an int: not a slot
        {"\t 99999999999999999999999 x", -1, ""},
        {"\t -7 x", -1, ""},
        {"9 x", -1, ""},
        {"0 x", -1, ""},
        {"12 x", -1, ""},
        {"1x", -1, ""},
        {"+1 x", -1, ""},
        {"01 x", -1, ""},
        {"1", -1, ""},
        {"", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        MailboxCommand command{-1, nullptr};
        bool parsed = parseMailboxCommand(c.text.c_str(), command);
        EXPECT_EQ(parsed, c.slot >= 0);
        if (!parsed) continue;
        EXPECT_EQ(command.slot, c.slot);
        EXPECT_EQ(std::string(command.name), c.name);
        EXPECT_EQ(command.name, c.text.c_str() + 2) << "the name is the rest of the text";
    }
}

}  // namespace

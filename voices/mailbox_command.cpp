#include "voices/mailbox_command.h"

#include <cstdlib>
#include <cstring>

#include "program/settings.h"
#include "program/slots.h"

bool parseMailboxCommand(const char* text, MailboxCommand& command) {
    // The number is read as atoi reads it, but as a long that cannot overflow: a value beyond the int range is
    // simply not a slot.
    long number = std::strtol(text, nullptr, 10);
    if (number < 1 || number > kSlots) return false;
    if (text[0] == '\0' || text[1] != ' ') return false;
    const char* name = text + 2;
    if (std::strlen(name) >= static_cast<size_t>(kFileNameSize)) return false;
    command.slot = static_cast<int>(number - 1);
    command.name = name;
    return true;
}

// A mailbox command as the voice bank reads it: which slot to load and the name of the file to load into it.
#pragma once

// One mailbox command: a slot digit 1 to 8, a space, and the name of the file to load into that slot.
struct MailboxCommand {
    int slot;          // 0..7
    const char* name;  // points into the text; shorter than a settings file-name entry
};

// Parses a received text; false for anything that is not a command. The slot is the text's leading decimal
// number (after white space and an optional sign), the second character must be a space, and the name is the
// rest of the text.
bool parseMailboxCommand(const char* text, MailboxCommand& command);

// The command mailbox: another program drops a one-line command into a file; we read it about once a second.
#pragma once

class StringReceiver {
public:
    char* buffer = nullptr;  // the last text received, NUL-terminated; owned
    int length = 0;          // bytes read into buffer, the NUL not counted

    static StringReceiver* createN();
    ~StringReceiver();

    // The text of the mailbox file, which is then deleted; null when there is none. The text stays valid until
    // the next receive that finds a file. Only a regular file is read, and only its first 4096
    // bytes; anything else standing at the mailbox's place (a FIFO, a device, a directory) is deleted unread.
    const char* receive();
};

// Where the mailbox file is looked for, relative to the working directory.
extern const char* const kMailboxPath;

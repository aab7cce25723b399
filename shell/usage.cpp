#include "shell/usage.h"

#ifndef TW_VERSION
#define TW_VERSION "0.0.0"
#endif

void printVersion(FILE* out) { std::fprintf(out, "tonewanderer %s\n", TW_VERSION); }

void printUsage(FILE* out) {
    std::fputs(
        "Usage: tonewanderer [OPTION]... [FILE]...\n"
        "A musical instrument played with the mouse and the keyboard: eight slots sound continuously;\n"
        "hold a slot's key and move the mouse to change its volume (up/down) and pitch (left/right).\n"
        "\n"
        "Options (either letter case):\n"
        "  -NB          no background animation\n"
        "  -F           full screen (falls back to a window); keeps the mouse captured\n"
        "  -Kletters    key letters of the slots, from slot 1 on (default QWERASDFTYUIGHJK)\n"
        "  -Rdigit      panels side by side, 1..9 (default 1)\n"
        "  -Wnumber     screen width in pixels (default 640)\n"
        "  -Hnumber     screen height in pixels (default 480)\n"
        "  -Bnumber     sound buffer length in frames at 44100 Hz, at least 735 (default 1536)\n"
        "  -M           keep the mouse captured even while no slot key is held\n"
        "  --record FILE.wav  also write everything the instrument sounds into FILE.wav\n"
        "  --midi-connect NAME  link the MIDI source NAME to the MIDI port at the start\n"
        "  --help       show this help and exit\n"
        "  --version    show the version and exit\n"
        "\n"
        "Files: up to 16 names fill the slots from slot 1 on; slots 1..8 are played.\n"
        "The defaults are ./data/s1.wav .. ./data/s8.wav; a name in ./data that is missing there is taken from\n"
        "the installed data folder, which also holds the demo song: try  tonewanderer data/demo.xm\n"
        "A slot's instrument is chosen by its name:\n"
        "  a name containing $inf$ or $INF$   an endless-scale tone (no file is read)\n"
        "  a name ending in .mod .xm .s3m .it a tracker module (MOD, XM, S3M or IT)\n"
        "  anything else                      a sample file (WAV)\n"
        "\n"
        "Controls:\n"
        "  slot key (Q W E R A S D F)  hold to play that slot with the mouse; 3 plays all slots\n"
        "  mouse up/down               volume; mouse left/right: pitch over two octaves\n"
        "  Left Control                snap to semitones       Left Shift   freeze the pitch\n"
        "  Space                       fade out (Caps Lock inverts)\n"
        "  Alt                         dive                    Tab          restart the slot\n"
        "  left/right mouse button     bend down/up            Escape       quit\n"
        "\n"
        "MIDI: while PipeWire plays, the port tonewanderer-midi:midi_in takes a keyboard (pw-link or a\n"
        "patchbay): channel n plays slot n, note 60 at the slot's own pitch; [midi] in allegro.cfg sets\n"
        "input = auto|pipewire|alsa|off and mode = channels|held (notes to the slots whose keys are held).\n"
        "\n"
        "Mailbox: write \"N FILE\" (slot digit 1..8, a space, a file name) into\n"
        "./temp/for_tonewanderer.dat; about once a second the program loads FILE into slot N and deletes\n"
        "the mailbox file.\n",
        out);
}

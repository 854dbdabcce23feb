/* The embedded assets for the WebAssembly build (the page), whose assembler wants a data
   segment per symbol and its size: the same files as intro_assets.S, where the desktop
   build checks their sizes. */

#include "intro/asset_facts.h"

#define ASSET(name, file, bytes)             \
        .section .rodata.name,"",@;          \
        .globl name;                         \
        .p2align 4;                          \
name:                                        \
        .incbin file;                        \
        .size name, bytes

        ASSET(IntroMusic, "assets/music.ogg", INVITRO_MUSIC_BYTES)
        ASSET(IntroBackground, "assets/background.png", INVITRO_BACKGROUND_BYTES)
        ASSET(IntroBall, "assets/ball.png", INVITRO_BALL_BYTES)

        .section .rodata.IntroScrollText,"",@
        .globl IntroScrollText
IntroScrollText:
        .incbin "assets/scroll.txt"
        .byte 0
        .size IntroScrollText, INVITRO_SCROLL_TEXT_LENGTH + 1

/* The embedded assets for the WebAssembly build (the page), whose assembler wants a data
   segment per symbol and its size: the same files as intro_assets.S, where the desktop
   build checks their sizes. */
#define ASSET(name, file, bytes)             \
        .section .rodata.name,"",@;          \
        .globl name;                         \
        .p2align 4;                          \
name:                                        \
        .incbin file;                        \
        .size name, bytes

        ASSET(IntroMusic, "assets/music.ogg", 945818)
        ASSET(IntroBackground, "assets/background.png", 96139)
        ASSET(IntroBall, "assets/ball.png", 3101)

        .section .rodata.IntroScrollText,"",@
        .globl IntroScrollText
IntroScrollText:
        .incbin "assets/scroll.txt"
        .byte 0
        .size IntroScrollText, 1295

/* The embedded assets: each file is carried in the program image as it lies in assets/,
   and the build fails when a file does not have the size the intro hands over. */

/* 32-bit Windows names C symbols with a leading underscore. */
#if defined(_WIN32) && defined(__i386__)
#define IntroMusic _IntroMusic
#define IntroBackground _IntroBackground
#define IntroBall _IntroBall
#define IntroScrollText _IntroScrollText
#endif

#ifdef __ELF__
        .section .rodata
#else
        .section .rdata,"dr"
#endif
        .balign 16
        .globl IntroMusic, IntroBackground, IntroBall, IntroScrollText

IntroMusic:
        .incbin "assets/music.ogg"
IntroMusicEnd:
        .balign 16
IntroBackground:
        .incbin "assets/background.png"
IntroBackgroundEnd:
        .balign 16
IntroBall:
        .incbin "assets/ball.png"
IntroBallEnd:
        .balign 16
IntroScrollText:
        .incbin "assets/scroll.txt"
IntroScrollTextEnd:
        .byte 0

        .if (IntroMusicEnd - IntroMusic) - 945818
        .error "assets/music.ogg must be 945,818 bytes"
        .endif
        .if (IntroBackgroundEnd - IntroBackground) - 96139
        .error "assets/background.png must be 96,139 bytes"
        .endif
        .if (IntroBallEnd - IntroBall) - 3101
        .error "assets/ball.png must be 3,101 bytes"
        .endif
        .if (IntroScrollTextEnd - IntroScrollText) - 1294
        .error "assets/scroll.txt must be 1,294 characters without a line break"
        .endif

#ifdef __ELF__
        /* The assets ask for no executable stack. */
        .section .note.GNU-stack,"",@progbits
#endif

/* The embedded assets: each file is carried in the program image as it lies in assets/,
   and the build fails when a file does not have the size the intro hands over. */

#include "intro/asset_facts.h"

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

        .if (IntroMusicEnd - IntroMusic) - INVITRO_MUSIC_BYTES
        .error "assets/music.ogg differs from INVITRO_MUSIC_BYTES (intro/asset_facts.h)"
        .endif
        .if (IntroBackgroundEnd - IntroBackground) - INVITRO_BACKGROUND_BYTES
        .error "assets/background.png differs from INVITRO_BACKGROUND_BYTES (intro/asset_facts.h)"
        .endif
        .if (IntroBallEnd - IntroBall) - INVITRO_BALL_BYTES
        .error "assets/ball.png differs from INVITRO_BALL_BYTES (intro/asset_facts.h)"
        .endif
        .if (IntroScrollTextEnd - IntroScrollText) - INVITRO_SCROLL_TEXT_LENGTH
        .error "assets/scroll.txt differs from INVITRO_SCROLL_TEXT_LENGTH (intro/asset_facts.h)"
        .endif

#ifdef __ELF__
        /* The assets ask for no executable stack. */
        .section .note.GNU-stack,"",@progbits
#endif

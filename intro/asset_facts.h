/* Facts of the assets the intro embeds, written once for everything that depends on them:
   the assembler file that embeds the files (and refuses a file of another size), the
   intro, which hands the sizes over, the generators in tools/ that make the files, and the
   tests. Plain macros, since the assembler file includes this header too. */
#ifndef INVITRO_ASSET_FACTS_H
#define INVITRO_ASSET_FACTS_H

#define INVITRO_MUSIC_BYTES 945818      /* assets/music.ogg */
#define INVITRO_BACKGROUND_BYTES 96139  /* assets/background.png */
#define INVITRO_BALL_BYTES 3101         /* assets/ball.png */
#define INVITRO_SCROLL_TEXT_LENGTH 1294 /* assets/scroll.txt: characters, no line break */

#endif

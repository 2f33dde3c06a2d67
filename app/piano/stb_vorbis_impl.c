/* The one translation unit that compiles the installed stb_vorbis implementation. */
#include <stb/stb_vorbis.h>

/* The one translation unit that compiles the installed stb_vorbis implementation.
 *
 * stb_vorbis sizes its setup allocations from signed header fields; a hostile stream can turn
 * one into a request for exabytes. Every allocation it makes goes through this cap, so such a
 * stream fails with "out of memory" instead of reaching the allocator. */
#include <stdlib.h>

static void* zuvio_vorbis_malloc(size_t size) {
    return size > ((size_t)64 << 20) ? NULL : malloc(size);
}
#define malloc zuvio_vorbis_malloc
#include <stb/stb_vorbis.h>

/* The one translation unit that compiles the installed stb_vorbis implementation.
 *
 * stb_vorbis sizes its setup allocations from header fields of the stream; a hostile stream
 * can ask for gigabytes. Every allocation it makes goes through a per-thread budget, so such
 * a stream fails with "out of memory" instead. A decode runs start to finish on one thread,
 * and the budget is reset before each one (zuvio_vorbis_reset_budget). */
#include <stddef.h>
#include <stdlib.h>

#define ZUVIO_VORBIS_BUDGET ((size_t)256 << 20)

typedef union {
    size_t size;
    max_align_t align;
} zuvio_vorbis_header;

static _Thread_local size_t zuvio_vorbis_in_use;

void zuvio_vorbis_reset_budget(void) { zuvio_vorbis_in_use = 0; }

static void* zuvio_vorbis_malloc(size_t size) {
    if (size > ZUVIO_VORBIS_BUDGET - zuvio_vorbis_in_use) return NULL;
    zuvio_vorbis_header* h = malloc(sizeof *h + size);
    if (!h) return NULL;
    h->size = size;
    zuvio_vorbis_in_use += size;
    return h + 1;
}

static void zuvio_vorbis_free(void* p) {
    if (!p) return;
    zuvio_vorbis_header* h = (zuvio_vorbis_header*)p - 1;
    zuvio_vorbis_in_use -= h->size < zuvio_vorbis_in_use ? h->size : zuvio_vorbis_in_use;
    free(h);
}

static void* zuvio_vorbis_realloc(void* p, size_t size) {
    if (!p) return zuvio_vorbis_malloc(size);
    zuvio_vorbis_header* h = (zuvio_vorbis_header*)p - 1;
    const size_t old = h->size;
    if (size > old && size - old > ZUVIO_VORBIS_BUDGET - zuvio_vorbis_in_use) return NULL;
    zuvio_vorbis_header* n = realloc(h, sizeof *n + size);
    if (!n) return NULL;
    zuvio_vorbis_in_use = zuvio_vorbis_in_use - old + size;
    n->size = size;
    return n + 1;
}

#define malloc zuvio_vorbis_malloc
#define free zuvio_vorbis_free
#define realloc zuvio_vorbis_realloc
#include <stb/stb_vorbis.h>

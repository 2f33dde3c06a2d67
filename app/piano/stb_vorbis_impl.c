/* The one translation unit that compiles the installed stb_vorbis implementation.
 *
 * Every allocation stb_vorbis makes goes through a per-thread ledger:
 * - a budget: it sizes its setup allocations from header fields of the stream, so a hostile
 *   stream could ask for gigabytes; past the budget it gets "out of memory" instead;
 * - a list of live blocks: when a stream's headers are broken it forgets some of its setup
 *   allocations. A decode runs start to finish on one thread, so whatever is still listed
 *   once its decoder is closed is such a leftover and is freed (zuvio_vorbis_end). */
#include <stddef.h>
#include <stdlib.h>

#define ZUVIO_VORBIS_BUDGET ((size_t)256 << 20)

typedef struct zuvio_vorbis_fields {
    union zuvio_vorbis_header* prev;
    union zuvio_vorbis_header* next;
    size_t size;
} zuvio_vorbis_fields;

typedef union zuvio_vorbis_header {
    zuvio_vorbis_fields f;
    max_align_t align;
} zuvio_vorbis_header;

static _Thread_local zuvio_vorbis_header* zuvio_vorbis_live;
static _Thread_local size_t zuvio_vorbis_in_use;

static void zuvio_vorbis_link(zuvio_vorbis_header* h) {
    h->f.prev = NULL;
    h->f.next = zuvio_vorbis_live;
    if (zuvio_vorbis_live) zuvio_vorbis_live->f.prev = h;
    zuvio_vorbis_live = h;
}

static void zuvio_vorbis_unlink(zuvio_vorbis_header* h) {
    if (h->f.prev)
        h->f.prev->f.next = h->f.next;
    else
        zuvio_vorbis_live = h->f.next;
    if (h->f.next) h->f.next->f.prev = h->f.prev;
}

/* Frees what a finished decode left behind and resets the budget. */
void zuvio_vorbis_end(void) {
    while (zuvio_vorbis_live) {
        zuvio_vorbis_header* next = zuvio_vorbis_live->f.next;
        free(zuvio_vorbis_live);
        zuvio_vorbis_live = next;
    }
    zuvio_vorbis_in_use = 0;
}

static void* zuvio_vorbis_malloc(size_t size) {
    if (size > ZUVIO_VORBIS_BUDGET - zuvio_vorbis_in_use) return NULL;
    zuvio_vorbis_header* h = malloc(sizeof *h + size);
    if (!h) return NULL;
    h->f.size = size;
    zuvio_vorbis_in_use += size;
    zuvio_vorbis_link(h);
    return h + 1;
}

static void zuvio_vorbis_free(void* p) {
    if (!p) return;
    zuvio_vorbis_header* h = (zuvio_vorbis_header*)p - 1;
    zuvio_vorbis_unlink(h);
    zuvio_vorbis_in_use -= h->f.size;
    free(h);
}

static void* zuvio_vorbis_realloc(void* p, size_t size) {
    if (!p) return zuvio_vorbis_malloc(size);
    zuvio_vorbis_header* h = (zuvio_vorbis_header*)p - 1;
    const size_t old = h->f.size;
    if (size > old && size - old > ZUVIO_VORBIS_BUDGET - zuvio_vorbis_in_use) return NULL;
    zuvio_vorbis_unlink(h);
    zuvio_vorbis_header* n = realloc(h, sizeof *n + size);
    if (!n) {
        zuvio_vorbis_link(h);
        return NULL;
    }
    zuvio_vorbis_in_use = zuvio_vorbis_in_use - old + size;
    n->f.size = size;
    zuvio_vorbis_link(n);
    return n + 1;
}

#define malloc zuvio_vorbis_malloc
#define free zuvio_vorbis_free
#define realloc zuvio_vorbis_realloc
#include <stb/stb_vorbis.h>

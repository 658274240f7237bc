/* A stand-in descrambler library for the tests. It is written in C on purpose:
 * the decoder object is built by hand as the interface lays it out (the first
 * word points to a table of five operations, each taking the object first),
 * so it checks the host's calling convention instead of sharing its header.
 *
 * Behaviour, set with b25test_configure: packets are held back and released
 * in batches of `batch` (1 = pass-through), scrambling bits are cleared when
 * `descramble` is set, every `failEvery`-th decode fails. The output buffer is
 * freed and replaced on every call, so a caller that keeps using old output
 * is caught by the address sanitizer. Variants are chosen at compile time:
 * TEST_NULL_FACTORY, TEST_INIT_FAILS, TEST_NO_EXPORT. A program that loads it
 * on its own takes the behaviour from B25TEST_BATCH and B25TEST_DESCRAMBLE
 * in the environment. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

typedef void (*ObserverFn)(const char* event, void* context);

static ObserverFn g_observer;
static void* g_observerContext;
static unsigned g_batch = 1;
static int g_descramble;
static unsigned g_failEvery;

static void Tell(const char* event)
{
    if (g_observer)
        g_observer(event, g_observerContext);
}

typedef struct Decoder {
    const void* const* vtable;
    uint8_t* pending;
    uint32_t pendingLength;
    uint32_t pendingPackets;
    uint8_t* out;
    unsigned decodes;
} Decoder;

/* Hands the pending bytes over as the new output; the old output dies. */
static void Release(Decoder* d, uint8_t** out, uint32_t* outLength)
{
    free(d->out);
    d->out = d->pending;
    *out = d->out;
    *outLength = d->pendingLength;
    d->pending = NULL;
    d->pendingLength = 0;
    d->pendingPackets = 0;
}

static int32_t OpInitialize(Decoder* d, uint32_t round)
{
    (void)d;
    char text[32];
    snprintf(text, sizeof text, "initialize %u", round);
    Tell(text);
#ifdef TEST_INIT_FAILS
    return 0;
#else
    return round == 4;
#endif
}

static void OpRelease(Decoder* d)
{
    Tell("release");
    free(d->pending);
    free(d->out);
    free(d);
}

static int32_t OpDecode(Decoder* d, const uint8_t* in, uint32_t inLength, uint8_t** out, uint32_t* outLength)
{
    Tell("decode");
    ++d->decodes;
    if (g_failEvery && d->decodes % g_failEvery == 0)
        return 0;
    uint8_t* grown = realloc(d->pending, d->pendingLength + inLength);
    if (!grown)
        return 0;
    d->pending = grown;
    memcpy(d->pending + d->pendingLength, in, inLength);
    /* Every unit the engine hands over starts with its packet header. */
    if (g_descramble && inLength >= 4)
        d->pending[d->pendingLength + 3] &= 0x3F;
    d->pendingLength += inLength;
    if (++d->pendingPackets >= g_batch) {
        Release(d, out, outLength);
    } else {
        *out = d->out;  /* stale or null: the length says there is nothing */
        *outLength = 0;
    }
    return 1;
}

static int32_t OpFlush(Decoder* d, uint8_t** out, uint32_t* outLength)
{
    Tell("flush");
    Release(d, out, outLength);
    return 1;
}

static int32_t OpReset(Decoder* d)
{
    Tell("reset");
    free(d->pending);
    free(d->out);
    d->pending = NULL;
    d->out = NULL;
    d->pendingLength = 0;
    d->pendingPackets = 0;
    return 1;
}

static const void* const kVtable[5] __attribute__((unused)) = {
    (const void*)OpInitialize, (const void*)OpRelease, (const void*)OpDecode, (const void*)OpFlush,
    (const void*)OpReset,
};

#ifndef TEST_NO_EXPORT
EXPORT void* CreateB25Decoder(void)
{
    Tell("create");
    if (getenv("B25TEST_BATCH"))
        g_batch = (unsigned)atoi(getenv("B25TEST_BATCH"));
    if (g_batch == 0)
        g_batch = 1;
    if (getenv("B25TEST_DESCRAMBLE"))
        g_descramble = 1;
#ifdef TEST_NULL_FACTORY
    return NULL;
#else
    Decoder* d = calloc(1, sizeof *d);
    if (d)
        d->vtable = kVtable;
    return d;
#endif
}
#else
/* Something exported, so that only the factory is missing. */
EXPORT void* CreateSomethingElse(void)
{
    return (void*)kVtable;
}
#endif

EXPORT void b25test_observe(ObserverFn observer, void* context)
{
    g_observer = observer;
    g_observerContext = context;
}

EXPORT void b25test_configure(unsigned batch, int descramble, unsigned failEvery)
{
    g_batch = batch ? batch : 1;
    g_descramble = descramble;
    g_failEvery = failEvery;
}

/* A client of the public header alone: it creates an engine, posts to a loopback server, cancels a request that never
 * gets a reply, and destroys the engine. Arguments: the URL to post to, the URL that never answers. */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <threads.h>

#include "libs/parvo/parvo.h"

enum Outcome { PENDING, COMPLETED, FAILED, CANCELLED };

/* The array counts its closing NUL: sizeof gives 23 for 22 characters, so the code below that
   speaks of the body's length subtracts one. */
static const char kBody[] = "a body posted from C11";
static atomic_int g_outcome = PENDING;
static atomic_int g_status = 0;
static char g_reply[4096];
static atomic_size_t g_replyLength = 0;

static void onCompletion(parvo_handle engine, void* context) {
    (void)engine;
    (void)context;
    atomic_store(&g_outcome, COMPLETED);
}

static void onError(parvo_handle engine, parvo_error error, const char* message, void* context) {
    (void)engine;
    (void)context;
    fprintf(stderr, "error %d: %s\n", error, message);
    atomic_store(&g_outcome, FAILED);
}

static void onCancellation(parvo_handle engine, void* context) {
    (void)engine;
    (void)context;
    atomic_store(&g_outcome, CANCELLED);
}

static void onStatusLine(parvo_handle engine, const char* version, parvo_http_status status, const char* text,
                         void* context) {
    (void)engine;
    (void)version;
    (void)text;
    (void)context;
    atomic_store(&g_status, status);
}

static void onRequestBody(parvo_handle engine, uint64_t position, void* buffer, uint64_t* supplied, uint64_t size,
                          void* context) {
    /* A worked case: with position 0 and a size of 16 the callback supplies 16 bytes, and at
       position 16 it supplies the last 6. At position 22 nothing is left, and *supplied becomes 0. */
    uint64_t left = sizeof kBody - 1 - position;
    (void)engine;
    (void)context;
    *supplied = left < size ? left : size;
    memcpy(buffer, kBody + position, (size_t)*supplied);
}

static void onRequestBodyLength(parvo_handle engine, uint64_t* length, void* context) {
    (void)engine;
    (void)context;
    *length = sizeof kBody - 1;
}

static void onResponseBody(parvo_handle engine, uint64_t position, const void* data, uint64_t length, void* context) {
    (void)engine;
    (void)context;
    /* The strict comparison keeps one byte free for the NUL that main writes at g_replyLength. A
       piece that would reach past that is dropped whole, and the length stays as it was. */
    if (position + length < sizeof g_reply) {
        memcpy(g_reply + position, data, (size_t)length);
        atomic_store(&g_replyLength, (size_t)(position + length));
    }
}

/* Polls up to 2000 times with a pause of 10 ms, so it gives up after about 20 seconds. The first
   outcome other than PENDING ends the wait, so an unwanted one fails at once. */
static int waitFor(int wanted) {
    int i;
    for (i = 0; i < 2000 && atomic_load(&g_outcome) == PENDING; ++i) {
        struct timespec pause = {0, 10 * 1000 * 1000};
        thrd_sleep(&pause, NULL);
    }
    return atomic_load(&g_outcome) == wanted;
}

int main(int argc, char** argv) {
    parvo_handle engine;
    parvo_async_token token = 7;
    parvo_configuration configuration;
    char expected[64];

    /* Each check that fails returns its own exit status, which tells the step at which a run
       stopped. */
    if (argc != 3) return 2;
    memset(&configuration, 0, sizeof configuration);
    configuration.workerPoolLowerLimit = 1;
    configuration.workerPoolUpperLimit = 2;
    configuration.logOutputOff = 1;
    configuration.appName = "c11-client";
    engine = parvoCreate(&configuration);
    if (!engine) return 3;
    if (strcmp(parvoVersion(), "0.17.6") != 0) return 4;

    /* No callback is registered yet, so the engine must refuse this request and overwrite the 7 in
       token with NOTHING_ASYNC_TOKEN. */
    if (parvoSendRequest(engine, PARVO_HTTP_POST, argv[1], PARVO_PRIORITY_NORMAL, 0, NULL, &token) !=
            PARVO_ERROR_NO_COMPLETION_CALLBACK ||
        token != NOTHING_ASYNC_TOKEN)
        return 5;
    parvoRegisterCompletionCallback(engine, onCompletion);
    parvoRegisterErrorCallback(engine, onError);
    parvoRegisterCancellationCallback(engine, onCancellation);
    parvoRegisterStatusLineCallback(engine, onStatusLine);
    parvoRegisterRequestBodyCallback(engine, onRequestBody, onRequestBodyLength);
    parvoRegisterResponseBodyCallback(engine, onResponseBody);

    if (parvoSendRequest(engine, PARVO_HTTP_POST, argv[1], PARVO_PRIORITY_NORMAL, 0, NULL, &token) != PARVO_ERROR_NONE ||
        token == NOTHING_ASYNC_TOKEN)
        return 6;
    if (!waitFor(COMPLETED) || atomic_load(&g_status) != 200) return 7;
    g_reply[atomic_load(&g_replyLength)] = '\0';
    /* The server's reply is expected to state the size it received, here "body_size": 22. */
    snprintf(expected, sizeof expected, "\"body_size\": %u", (unsigned)(sizeof kBody - 1));
    if (!strstr(g_reply, expected)) {
        fprintf(stderr, "reply: %s\n", g_reply);
        return 8;
    }

    /* The reset has to come before the send. COMPLETED left from the first request would end the
       next wait at once, and a reset after the send could wipe out an outcome already reported. */
    atomic_store(&g_outcome, PENDING);
    if (parvoSendRequest(engine, PARVO_HTTP_GET, argv[2], PARVO_PRIORITY_NORMAL, 0, NULL, &token) != PARVO_ERROR_NONE)
        return 9;
    {
        /* The 200 ms give the request time to get under way before it is cancelled. */
        struct timespec pause = {0, 200 * 1000 * 1000};
        thrd_sleep(&pause, NULL);
    }
    if (parvoCancel(engine, token) != PARVO_ERROR_NONE) return 10;
    if (!waitFor(CANCELLED)) return 11;

    /* The call takes the handle's address and sets the handle to NULL. The second call therefore
       passes a valid address with a null handle, which is a different error from a null address. */
    if (parvoDestroy(&engine) != PARVO_ERROR_NONE || engine != NULL) return 12;
    if (parvoDestroy(&engine) != PARVO_ERROR_INSTANCE_RELEASED) return 13;
    if (parvoDestroy(NULL) != PARVO_ERROR_INVALID_PARAMETERS) return 14;
    puts("c11 client: posted, cancelled and destroyed");
    return 0;
}

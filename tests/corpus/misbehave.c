/* A library that misbehaves as libraries under development do, each way
 * chosen by the document's file name (its part before the first '.'). The
 * corpus tests run it under folivox-probe to show that whatever it does costs
 * that document only. Every process it starts is listed, one pid a line, in
 * the file named by MISBEHAVE_PIDS, so that a test can see none is left. */

#define _GNU_SOURCE
#include <Folivox.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static char result[1024];
static char* big;

static void note_pid(pid_t pid) {
    const char* file = getenv("MISBEHAVE_PIDS");
    if (file == NULL) {
        return;
    }
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        dprintf(fd, "%d\n", (int)pid);
        close(fd);
    }
}

/* A sleep of a minute that ran to its end, noted in the file named by
 * MISBEHAVE_WOKE: a run that is done before a minute has passed did not
 * wait for it. */
static void sleep_a_minute(const char* behaviour) {
    sleep(60);
    const char* file = getenv("MISBEHAVE_WOKE");
    if (file == NULL) {
        return;
    }
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        dprintf(fd, "%s woke after a minute\n", behaviour);
        close(fd);
    }
}

static void* forever(void* unused) {
    (void)unused;
    for (;;) {
        sleep(1);
    }
    return NULL;
}

/* The file name without its folder and from its first '.' on. */
static void behaviour_of(const char* path, char* out, size_t size) {
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    size_t n = strcspn(name, ".");
    if (n >= size) {
        n = size - 1;
    }
    memcpy(out, name, n);
    out[n] = '\0';
}

static int is(const char* behaviour, const char* name) {
    return strcmp(behaviour, name) == 0;
}

static void flood(FILE* stream, size_t bytes) {
    static char line[4096];
    memset(line, 'x', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    for (size_t done = 0; done < bytes; done += sizeof line) {
        fwrite(line, 1, sizeof line, stream);
    }
}

FOLIVOX_EXPORT const char* FOLIVOX_CALL GetFolivox(const char* pdfPath, int32_t option,
                                                   int32_t hashAsResult, int32_t fastWay,
                                                   const char* targetPath, int32_t noLeadingSpaces,
                                                   const char* pagePrefix, int32_t withPositions,
                                                   int32_t pageNumber, int32_t sandclock,
                                                   int32_t noMultipleSpaces,
                                                   int32_t timeLimitSeconds, int32_t wordList) {
    (void)option, (void)hashAsResult, (void)fastWay, (void)targetPath, (void)noLeadingSpaces;
    (void)pagePrefix, (void)withPositions, (void)pageNumber, (void)sandclock;
    (void)noMultipleSpaces, (void)timeLimitSeconds, (void)wordList;
    char b[256];
    behaviour_of(pdfPath, b, sizeof b);
    if (is(b, "print-line")) {
        printf("debug: opening %s\n", pdfPath);
        fprintf(stderr, "warning: a line on standard error\n");
    } else if (is(b, "print-flood")) {
        flood(stdout, 10u << 20);
        flood(stderr, 10u << 20);
    } else if (is(b, "print-abort")) {
        printf("debug: about to give up on %s\n", pdfPath);
        abort();
    } else if (is(b, "read-stdin")) {
        char buffer[100];
        const ssize_t n = read(0, buffer, sizeof buffer);
        snprintf(result, sizeof result, "read %d bytes from standard input", (int)n);
        return result;
    } else if (is(b, "close-low")) {
        for (int fd = 0; fd < 64; ++fd) {
            close(fd);
        }
    } else if (is(b, "close-all")) {
        for (int fd = 0; fd < 65536; ++fd) {
            close(fd);
        }
    } else if (is(b, "close-stdout-sleep")) {
        close(1);
        sleep_a_minute(b);
    } else if (is(b, "fork-hold")) {
        const pid_t child = fork();
        if (child == 0) {
            sleep_a_minute(b);
            _exit(0);
        }
        note_pid(child);
    } else if (is(b, "fork-daemon")) {
        // A daemon as a library would start one: fork, a new session, fork
        // again, the middle process reaped. The middle one leaves once the
        // daemon has noted itself, so that every pid is noted before the
        // call returns, however slow the machine.
        int noted[2];
        if (pipe(noted) != 0) {
            abort();
        }
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                note_pid(getpid());
                close(noted[1]);
                sleep_a_minute(b);
                _exit(0);
            }
            close(noted[1]);
            char byte;
            while (read(noted[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(noted[1]);
        close(noted[0]);
        note_pid(child);
        waitpid(child, NULL, 0);
    } else if (is(b, "stop-self")) {
        raise(SIGSTOP);
    } else if (is(b, "ignore-hang")) {
        signal(SIGTERM, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, NULL);
        for (;;) {
            sleep(1);
        }
    } else if (is(b, "thread-forever")) {
        pthread_t thread;
        pthread_create(&thread, NULL, forever, NULL);
        pthread_detach(thread);
    } else if (is(b, "chdir")) {
        if (chdir("/") != 0) {
            return "ERROR: chdir failed";
        }
    } else if (is(b, "big-text")) {
        const size_t size = 300u << 20;
        free(big);
        big = malloc(size + 1);
        memset(big, 'w', size);
        for (size_t i = 5; i < size; i += 6) {
            big[i] = ' ';
        }
        big[size] = '\0';
        return big;
    } else if (is(b, "allocate-big")) {
        /* 400 MB in small blocks, as a PDF engine takes it, all freed but
         * the last, which keeps the heap from shrinking from its top. */
        enum { kBlock = 4000, kBlocks = 100000 };
        static char* blocks[kBlocks];
        for (int i = 0; i < kBlocks; ++i) {
            blocks[i] = malloc(kBlock);
            memset(blocks[i], 1, kBlock);
        }
        for (int i = 0; i < kBlocks - 1; ++i) {
            free(blocks[i]);
        }
    } else if (is(b, "sleep")) {
        sleep(30);
    } else if (is(b, "no-deliver")) {
        return "wrote it, honestly";
    }
    snprintf(result, sizeof result, "text of %s", b);
    return result;
}

FOLIVOX_EXPORT int32_t FOLIVOX_CALL GetPDFPageCount(const char* pdfPath) {
    (void)pdfPath;
    return 1;
}

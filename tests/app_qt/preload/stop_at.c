/* Preloaded into the program by email_road_check.py: the process stops
 * itself (SIGSTOP) right after it renames a new file over a name ending with
 * VREL_STOP_RENAME_SUFFIX whose bytes hold VREL_STOP_RENAME_TEXT, the first
 * time only, after writing the file named by VREL_STOP_RENAME_MARK. So a
 * test freezes the program at one chosen point of its work (the delivery
 * journal written after an address was delivered, and before the next
 * address is tried) without guessing at times. Without the three variables
 * it only renames. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int stopped;

/* Whether the file holds the text (at most 1 MiB of it is read). */
static int holds(const char* path, const char* text) {
    static char buffer[1 << 20];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer + got, sizeof buffer - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    buffer[got] = '\0';
    return memmem(buffer, got, text, strlen(text)) != NULL;
}

static int ends_with(const char* text, const char* suffix) {
    const size_t a = strlen(text), b = strlen(suffix);
    return a >= b && strcmp(text + a - b, suffix) == 0;
}

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const char* suffix = getenv("VREL_STOP_RENAME_SUFFIX");
    const char* text = getenv("VREL_STOP_RENAME_TEXT");
    const char* mark = getenv("VREL_STOP_RENAME_MARK");
    const int chosen = !stopped && suffix && text && mark && ends_with(to, suffix) && holds(from, text);
    const int result = real(from, to);
    if (chosen) {
        stopped = 1;
        const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
        raise(SIGSTOP);
    }
    return result;
}

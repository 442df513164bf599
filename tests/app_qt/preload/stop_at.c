/* Preloaded into the program by email_road_check.py: the process stops
 * itself (SIGSTOP) at one chosen point of its work, the first time only,
 * after writing the file named by VREL_STOP_MARK (VREL_STOP_RENAME_MARK is
 * read too). So a test freezes the program at a step of its work without
 * guessing at times. The points, each chosen by its variables:
 *
 *   a file renamed over a name ending with VREL_STOP_RENAME_SUFFIX whose
 *   bytes hold VREL_STOP_RENAME_TEXT: stops right after the rename (the
 *   delivery journal written after an address, a DANFE written);
 *
 *   a statement that writes to the SQLite database whose text, with the
 *   values bound to it, holds VREL_STOP_SQL_TEXT, once VREL_STOP_SQL_SKIP
 *   such statements (0 when unset) went by: stops right before it runs, or
 *   right after when VREL_STOP_SQL_AFTER is 1 (a claim taken, a history
 *   row, a status);
 *
 *   a connection to TCP port VREL_STOP_CONNECT_PORT, once
 *   VREL_STOP_CONNECT_SKIP such connections (0 when unset) went by: stops
 *   right before it is made (an SMTP session opened).
 *
 * Without the variables it only passes every call on. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int stopped;

static void stop_here(void) {
    stopped = 1;
    const char* mark = getenv("VREL_STOP_MARK");
    if (!mark) mark = getenv("VREL_STOP_RENAME_MARK");
    if (mark) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    raise(SIGSTOP);
}

static long number_from(const char* name) {
    const char* text = getenv(name);
    return text ? strtol(text, NULL, 10) : 0;
}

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
    const int chosen = !stopped && suffix && text && ends_with(to, suffix) && holds(from, text);
    const int result = real(from, to);
    if (chosen) stop_here();
    return result;
}

typedef struct sqlite3_stmt sqlite3_stmt;
typedef struct sqlite3 sqlite3;

/* The connection whose transaction's end stops the process (the "commit"
 * stop), once its chosen statement ran; null while none is awaited. */
static sqlite3* awaited_end;

/* Stops when the awaited connection is out of any transaction now. */
static void stop_at_transaction_end(sqlite3* connection) {
    int (*autocommit)(sqlite3*) = (int (*)(sqlite3*))dlsym(RTLD_DEFAULT, "sqlite3_get_autocommit");
    if (stopped || !awaited_end || connection != awaited_end || !autocommit || !autocommit(connection)) return;
    awaited_end = NULL;
    stop_here();
}

static int at_commit(void) {
    const char* after = getenv("VREL_STOP_SQL_AFTER");
    return after && strcmp(after, "commit") == 0;
}

int sqlite3_exec(sqlite3* connection, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                 char** error) {
    int (*real)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**) =
        (int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**))dlsym(RTLD_NEXT,
                                                                                                  "sqlite3_exec");
    const int result = real(connection, sql, callback, argument, error);
    stop_at_transaction_end(connection);
    return result;
}

int sqlite3_step(sqlite3_stmt* statement) {
    static long seen;
    int (*real)(sqlite3_stmt*) = (int (*)(sqlite3_stmt*))dlsym(RTLD_NEXT, "sqlite3_step");
    sqlite3* (*owner)(sqlite3_stmt*) = (sqlite3 * (*)(sqlite3_stmt*)) dlsym(RTLD_DEFAULT, "sqlite3_db_handle");
    const char* text = getenv("VREL_STOP_SQL_TEXT");
    int chosen = 0;
    if (!stopped && text) {
        int (*readonly)(sqlite3_stmt*) = (int (*)(sqlite3_stmt*))dlsym(RTLD_DEFAULT, "sqlite3_stmt_readonly");
        char* (*expanded)(sqlite3_stmt*) = (char* (*)(sqlite3_stmt*))dlsym(RTLD_DEFAULT, "sqlite3_expanded_sql");
        void (*release)(void*) = (void (*)(void*))dlsym(RTLD_DEFAULT, "sqlite3_free");
        if (readonly && expanded && release && !readonly(statement)) {
            char* sql = expanded(statement);
            if (sql && strstr(sql, text) && seen++ == number_from("VREL_STOP_SQL_SKIP")) chosen = 1;
            release(sql);
        }
    }
    const int after = chosen && number_from("VREL_STOP_SQL_AFTER") == 1;
    if (chosen && at_commit()) {
        if (owner) awaited_end = owner(statement);
    } else if (chosen && !after) {
        stop_here();
    }
    const int result = real(statement);
    if (after) stop_here();
    if (owner) stop_at_transaction_end(owner(statement));
    return result;
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
    static long seen;
    int (*real)(int, const struct sockaddr*, socklen_t) =
        (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    const long port = number_from("VREL_STOP_CONNECT_PORT");
    if (!stopped && port > 0 && address && address->sa_family == AF_INET &&
        ntohs(((const struct sockaddr_in*)address)->sin_port) == port &&
        seen++ == number_from("VREL_STOP_CONNECT_SKIP"))
        stop_here();
    return real(fd, address, length);
}

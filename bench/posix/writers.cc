// The writer processes on POSIX: forks of the driver, told to start by the end of a pipe.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/writers.h"

namespace bench {

namespace {

// A forked writer's ends of the two pipes.
struct WriterPipes {
    int ready = -1;  // one byte written when ready
    int start = -1;  // its end, seen when the parent closes the other
};
WriterPipes writerPipes;

}  // namespace

double RunWriters(int n, const std::vector<std::string>& words, WriterRole role) {
    int ready[2];
    int start[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    if (pipe(start) != 0) {
        close(ready[0]);
        close(ready[1]);
        return -1;
    }
    std::vector<pid_t> children;
    bool started = true;
    for (int i = 0; i < n; ++i) {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid < 0) {
            started = false;
            break;
        }
        if (pid == 0) {
            close(ready[0]);
            close(start[1]);
            writerPipes = WriterPipes{ready[1], start[0]};
            std::vector<std::string> own = words;
            own.push_back(std::to_string(i));
            _exit(role(own));
        }
        children.push_back(pid);
    }
    close(ready[1]);
    close(start[0]);
    // A writer that ends before it is ready closes its end: once all have, the read sees the
    // end of the pipe.
    int readyCount = 0;
    for (char byte = 0; started && readyCount < n && read(ready[0], &byte, 1) == 1;) {
        ++readyCount;
    }
    close(ready[0]);
    auto begin = std::chrono::steady_clock::now();
    // Every writer sees the end of the pipe at once.
    close(start[1]);
    bool failed = !started || readyCount < n;
    for (pid_t child : children) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
        }
    }
    auto end = std::chrono::steady_clock::now();
    return failed ? -1 : std::chrono::duration<double>(end - begin).count();
}

bool WriterReady() {
    char byte = 'r';
    if (write(writerPipes.ready, &byte, 1) != 1) {
        return false;
    }
    close(writerPipes.ready);
    while (read(writerPipes.start, &byte, 1) > 0) {
    }
    close(writerPipes.start);
    return true;
}

bool WriterWords(int, char**, std::vector<std::string>*) {
    return false;  // every writer here is a fork, which never comes through main
}

int CurrentProcessId() {
    return static_cast<int>(getpid());
}

}  // namespace bench

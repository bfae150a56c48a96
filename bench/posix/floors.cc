// The floors on POSIX: flock on a lock file, open with O_APPEND, write(2), an inotify watch
// looked at through epoll, and spdlog's daily file sink.
#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/floors.h"

namespace bench {

namespace {

std::shared_ptr<spdlog::logger> MakeSpdlogger(const FloorPaths& paths) {
    auto sink =
        std::make_shared<spdlog::sinks::daily_file_sink_mt>(paths.spdlogBase + ".txt", 0, 0);
    auto logger = std::make_shared<spdlog::logger>("bench", sink);
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, ""));
    logger->flush_on(spdlog::level::trace);
    return logger;
}

void CloseIfOpen(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace

struct FloorWriter {
    Floor floor = Floor::kKeptOpen;
    std::string floorFile;
    int fd = -1;      // (a) and (d): the floor file kept open
    int lockFd = -1;  // (b)
    // (d): a change watch on the alarm directory, looked at through epoll.
    int watchFd = -1;
    int pollFd = -1;
    std::shared_ptr<spdlog::logger> logger;  // (c)
};

const char* FloorName(Floor floor) {
    switch (floor) {
        case Floor::kKeptOpen:
            return "(a) write(2), file kept open";
        case Floor::kLockOpenClose:
            return "(b) flock + open, write, close";
        case Floor::kSpdlog:
            return "(c) spdlog daily file sink";
        case Floor::kOwnCalls:
            return "(d) the usual record's system calls";
    }
    return "?";
}

const char* FloorNotMeasured(Floor) {
    return nullptr;
}

std::string FloorLockName(const std::string& root, int files, int) {
    return root + "/floor" + std::to_string(files) + ".lock";
}

bool PrepareFloors(const FloorPaths& paths) {
    if (!WriteTextFile(paths.lockName, "")) {
        return false;
    }
    // The sink makes its file of today.
    MakeSpdlogger(paths).reset();
    return true;
}

std::vector<std::string> FloorFilesOf(Floor floor, const FloorPaths& paths, int) {
    if (floor != Floor::kSpdlog) {
        return {paths.floorFile};
    }
    // The sink's file of today: the only *.txt file of the directory.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(paths.alarmDir, error)) {
        if (entry.path().extension() == ".txt") {
            return {entry.path().string()};
        }
    }
    return {""};
}

// (d): the system calls of the library's usual record, made straight: one look at a change
// watch on the alarm directory (the record's window: epoll_wait with no wait) and one write(2)
// on the day's file kept open with O_APPEND. The record takes no machine-wide lock; what the
// settings, ALARM.INI, the directory's listing, the stamp and the day's file would cost besides,
// the library's caches answer without a system call of their own while the watch tells of no
// change. The library's distance from (d) is its work in user space.
FloorWriter* OpenFloorWriter(Floor floor, const FloorPaths& paths, int) {
    auto writer = std::make_unique<FloorWriter>();
    writer->floor = floor;
    writer->floorFile = paths.floorFile;
    bool ok = true;
    switch (floor) {
        case Floor::kKeptOpen:
            writer->fd = open(paths.floorFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ok = writer->fd >= 0;
            break;
        case Floor::kLockOpenClose:
            writer->lockFd = open(paths.lockName.c_str(), O_RDONLY | O_CLOEXEC);
            ok = writer->lockFd >= 0;
            break;
        case Floor::kSpdlog:
            writer->logger = MakeSpdlogger(paths);
            break;
        case Floor::kOwnCalls: {
            writer->fd = open(paths.floorFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            writer->watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            writer->pollFd = epoll_create1(EPOLL_CLOEXEC);
            epoll_event event{};
            event.events = EPOLLIN;
            ok = writer->fd >= 0 && writer->watchFd >= 0 && writer->pollFd >= 0 &&
                 inotify_add_watch(writer->watchFd, paths.alarmDir.c_str(),
                                   IN_CREATE | IN_DELETE | IN_MOVE | IN_ATTRIB | IN_DELETE_SELF |
                                       IN_MOVE_SELF) >= 0 &&
                 epoll_ctl(writer->pollFd, EPOLL_CTL_ADD, writer->watchFd, &event) == 0;
            break;
        }
    }
    if (!ok) {
        CloseFloorWriter(writer.release());
        return nullptr;
    }
    return writer.release();
}

bool WriteFloorRecord(FloorWriter* writer, const char* text, size_t length) {
    if (writer == nullptr) {
        return false;
    }
    const auto whole = static_cast<ssize_t>(length);
    switch (writer->floor) {
        case Floor::kKeptOpen:
            return write(writer->fd, text, length) == whole;
        case Floor::kLockOpenClose: {
            flock(writer->lockFd, LOCK_EX);
            int file = open(writer->floorFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            bool ok = file >= 0 && write(file, text, length) == whole;
            CloseIfOpen(file);
            flock(writer->lockFd, LOCK_UN);
            return ok;
        }
        case Floor::kSpdlog:
            writer->logger->info(spdlog::string_view_t(text, length));
            return true;
        case Floor::kOwnCalls: {
            epoll_event event{};
            const bool quiet = epoll_wait(writer->pollFd, &event, 1, 0) == 0;
            return write(writer->fd, text, length) == whole && quiet;
        }
    }
    return false;
}

void CloseFloorWriter(FloorWriter* writer) {
    if (writer == nullptr) {
        return;
    }
    CloseIfOpen(writer->fd);
    CloseIfOpen(writer->lockFd);
    CloseIfOpen(writer->watchFd);
    CloseIfOpen(writer->pollFd);
    delete writer;
}

bool AppendOnce(const std::string& path, const char* text, size_t length) {
    int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool ok = file >= 0 && write(file, text, length) == static_cast<ssize_t>(length);
    CloseIfOpen(file);
    return ok;
}

std::string BenchMutexName(int driverPid) {
    return "/TarvoBench." + std::to_string(driverPid) + ".EvntLogSem";
}

void RemoveBenchMutex(const std::string& name) {
    unlink(("/dev/shm" + name).c_str());
}

void TraceMark(const std::string& name) {
    access(("/TarvoBenchMark." + name).c_str(), F_OK);
}

}  // namespace bench

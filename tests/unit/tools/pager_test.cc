// show on a terminal (a pseudo-terminal of the test's own): its output goes through the pager
// of TARVO_PAGER, a script that records what it read and the environment it was given; and not
// with --no-pager, with --follow, off a terminal, or without a pager to start. A pager that
// quits before the end ends show quietly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_util.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;
#endif

namespace {

#ifndef _WIN32

const std::string kWriterFormat = "--date-format=%d.%m.%y %H:%M:%S";

struct TerminalRun {
    int status = -1;       // the exit status; -1 when it ended otherwise (killed)
    std::string terminal;  // what reached the terminal
    std::string errors;    // standard error
};

// Runs the tool with standard output on the slave of a new pseudo-terminal, standard error into
// a file, standard input from /dev/null, and the test's environment without the variables of a
// pager, plus those given. Reads what reaches the terminal until the tool ends; with until, the
// tool is killed (by its pid) once the terminal shows that text, or after 20 s in any case.
TerminalRun RunOnTerminal(const testutil::TempDir& dir, std::vector<std::string> arguments,
                          const std::vector<std::string>& variables, const char* until = nullptr) {
    TerminalRun run;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string e = *entry;
        bool dropped = false;
        for (const char* name : {"TARVO_PAGER=", "PAGER=", "LESS=", "LV=", "SUDO_UID=",
                                 "PKEXEC_UID=", "TARVO_PAGERSECURE=", "LESSSECURE="}) {
            dropped = dropped || e.rfind(name, 0) == 0;
        }
        if (!dropped) {
            environment.push_back(e);
        }
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = testutil::HelperPath("tarvo-eventlog");
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string errors = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    if (error != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(error);
        close(master);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool ended = false;
    while (!ended) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                run.terminal.append(buffer, static_cast<size_t>(got));
                continue;
            }
        }
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended && ((until != nullptr && run.terminal.find(until) != std::string::npos) ||
                       std::chrono::steady_clock::now() > deadline)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ended = true;
        }
    }
    // What the tool wrote last, until the terminal's every writer is gone.
    for (char buffer[4096];;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            break;
        }
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        run.terminal.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = testutil::ReadFile(errors);
    return run;
}

class Pager : public testing::Test {
  protected:
    void SetUp() override {
        day_ = dir_.File("240305.EVT");
        std::string records;
        for (int i = 0; i < 3000; ++i) {  // more than a pipe holds: 3000 lines of about 60 bytes
            records +=
                "05.03.24 09:05:00 [PUMPCTL.EXE] Pump " + std::to_string(i) + " started\r\n\r\n";
        }
        testutil::WriteFile(day_, records);
        // The pager: what it reads and the environment it got, each into a file.
        script_ = dir_.File("pager.sh");
        testutil::WriteFile(script_, "#!/bin/sh\nenv > '" + dir_.File("pager.env") + "'\ncat > '" +
                                         dir_.File("pager.in") + "'\n");
        chmod(script_.c_str(), 0755);
    }
    std::string Paged() {
        return testutil::FileExists(dir_.File("pager.in"))
                   ? testutil::ReadFile(dir_.File("pager.in"))
                   : std::string("(no pager ran)");
    }
    void Forget() {
        std::remove(dir_.File("pager.in").c_str());
        std::remove(dir_.File("pager.env").c_str());
    }

    testutil::TempDir dir_;
    std::string day_, script_;
};

TEST_F(Pager, OnATerminalTheOutputGoesThroughThePagerWithJournalctlsLess) {
    const TerminalRun run =
        RunOnTerminal(dir_, {"show", kWriterFormat, day_}, {"TARVO_PAGER=" + script_});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ("", run.errors);
    const std::string paged = Paged();
    EXPECT_EQ(0u, paged.find("2024-03-05T09:05:00 PUMPCTL.EXE Pump 0 started\n")) << paged;
    EXPECT_NE(std::string::npos, paged.find("Pump 2999 started\n")) << "to the end";
    EXPECT_EQ(std::string::npos, run.terminal.find("Pump")) << "nothing straight to the terminal";
    const std::string env = testutil::ReadFile(dir_.File("pager.env"));
    EXPECT_NE(std::string::npos, env.find("\nLESS=FRXMK\n")) << env;
    EXPECT_NE(std::string::npos, env.find("\nLV=-c\n")) << env;
    EXPECT_EQ(std::string::npos, env.find("LESSSECURE")) << env;

    // The user's own LESS stays; PAGER serves where TARVO_PAGER is not set.
    Forget();
    const TerminalRun own = RunOnTerminal(dir_, {"show", kWriterFormat, "-n", "1", day_},
                                          {"PAGER=" + script_, "LESS=S"});
    EXPECT_EQ(0, own.status) << own.errors;
    EXPECT_EQ("2024-03-05T09:05:00 PUMPCTL.EXE Pump 2999 started\n", Paged());
    const std::string ownEnv = testutil::ReadFile(dir_.File("pager.env"));
    EXPECT_NE(std::string::npos, ownEnv.find("\nLESS=S\n")) << ownEnv;
}

TEST_F(Pager, NoPagerWithNoPagerFollowOffATerminalOrAnEmptyOrCatPager) {
    const struct {
        std::vector<std::string> arguments;
        std::string pager;
        const char* until;  // --follow: killed once the last record is shown
    } cases[] = {
        {{"--no-pager", "-n", "2"}, script_, nullptr},
        {{"--follow", "-n", "2"}, script_, "Pump 2999 started"},
        {{"-n", "2"}, "", nullptr},
        {{"-n", "2"}, " cat ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " TARVO_PAGER=" + c.pager);
        Forget();
        std::vector<std::string> arguments = {"show", kWriterFormat};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(day_);
        const TerminalRun run = RunOnTerminal(dir_, arguments, {"TARVO_PAGER=" + c.pager}, c.until);
        if (c.until == nullptr) {
            EXPECT_EQ(0, run.status) << run.errors;
        }
        EXPECT_NE(std::string::npos, run.terminal.find("Pump 2998 started\r\n")) << run.terminal;
        EXPECT_NE(std::string::npos, run.terminal.find("Pump 2999 started\r\n")) << run.terminal;
        EXPECT_EQ("(no pager ran)", Paged());
    }
    // Off a terminal: standard output is a file.
    Forget();
    testutil::ScopedEnv pager("TARVO_PAGER", script_.c_str());
    std::string output;
    EXPECT_EQ(0, testutil::RunHelper("tarvo-eventlog", {"show", kWriterFormat, "-n", "1", day_},
                                     &output));
    EXPECT_EQ("2024-03-05T09:05:00 PUMPCTL.EXE Pump 2999 started\n", output);
    EXPECT_EQ("(no pager ran)", Paged());
}

// The reader types q after the first lines: the pager goes, show's next write finds no reader
// (EPIPE, not SIGPIPE), and show ends with 0 and says nothing.
TEST_F(Pager, APagerThatQuitsEarlyEndsShowQuietly) {
    const std::string quitter = dir_.File("quit.sh");
    testutil::WriteFile(quitter, "#!/bin/sh\nhead -c 100 > '" + dir_.File("pager.in") + "'\n");
    chmod(quitter.c_str(), 0755);
    for (const char* output : {"text", "raw", "json"}) {
        SCOPED_TRACE(output);
        for (const char* lines : {"all", "2000"}) {
            const TerminalRun run =
                RunOnTerminal(dir_, {"show", kWriterFormat, "-o", output, "-n", lines, day_},
                              {"TARVO_PAGER=" + quitter});
            EXPECT_EQ(0, run.status) << lines << ": " << run.errors;
            EXPECT_EQ("", run.errors) << lines;
            EXPECT_EQ(100u, Paged().size()) << lines;
        }
    }
    const TerminalRun reversed =
        RunOnTerminal(dir_, {"show", kWriterFormat, "-r", day_}, {"TARVO_PAGER=" + quitter});
    EXPECT_EQ(0, reversed.status) << reversed.errors;
    EXPECT_EQ("", reversed.errors);
    // show stops reading there: a FILE after the first, which it could not read, is never
    // come to (else it would be named, and the exit status 1).
    const TerminalRun stopped = RunOnTerminal(
        dir_, {"show", kWriterFormat, day_, dir_.File("261231.EVT")}, {"TARVO_PAGER=" + quitter});
    EXPECT_EQ(0, stopped.status) << stopped.errors;
    EXPECT_EQ("", stopped.errors);

    // What the reader may not have seen is not passed by a cursor file: it stays as it was,
    // and a pager that read to the end has the file written.
    const std::string cursor = dir_.File("cursor");
    const TerminalRun quit = RunOnTerminal(
        dir_, {"show", kWriterFormat, "--cursor-file", cursor, day_}, {"TARVO_PAGER=" + quitter});
    EXPECT_EQ(0, quit.status) << quit.errors;
    EXPECT_FALSE(testutil::FileExists(cursor));
    const TerminalRun read =
        RunOnTerminal(dir_, {"show", kWriterFormat, "-n", "1", "--cursor-file", cursor, day_},
                      {"TARVO_PAGER=" + script_});
    EXPECT_EQ(0, read.status) << read.errors;
    EXPECT_NE(std::string::npos, testutil::ReadFile(cursor).find(day_ + ":")) << "written";
}

// A pager that cannot be started is named with the system's reason, one too long to read is
// named too; the output goes straight to the terminal.
TEST_F(Pager, APagerThatCannotStartIsNamedAndTheOutputGoesStraightOut) {
    const std::string missing = dir_.File("no-such-pager");
    const std::string notRunnable = dir_.File("not-runnable");
    testutil::WriteFile(notRunnable, "#!/bin/sh\ncat\n");
    chmod(notRunnable.c_str(), 0644);
    const struct {
        std::string pager;
        std::string says;
    } cases[] = {
        {missing + " -R", "cannot start the pager \"" + missing + " -R\": No such file"},
        {"tarvo-no-such-pager", "cannot start the pager \"tarvo-no-such-pager\": No such file"},
        {notRunnable, "cannot start the pager \"" + notRunnable + "\": Permission denied"},
        {std::string(5000, 'x'), "TARVO_PAGER is longer than 4096 bytes (5000): not used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pager.substr(0, 80));
        const TerminalRun run = RunOnTerminal(dir_, {"show", kWriterFormat, "-n", "1", day_},
                                              {"TARVO_PAGER=" + c.pager});
        EXPECT_EQ(0, run.status) << run.errors;
        EXPECT_NE(std::string::npos, run.errors.find(c.says)) << run.errors;
        EXPECT_NE(std::string::npos, run.terminal.find("Pump 2999 started\r\n")) << run.terminal;
    }
}

#endif  // !_WIN32

}  // namespace

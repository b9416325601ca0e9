#include "ToolProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

StartedTool startTool(const std::string &program, const std::vector<std::string> &arguments,
                      const std::filesystem::path &folder, const ToolLimits &limits)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Programs started together each write output files of their own.
    static std::atomic<unsigned> started{0};
    const std::string stem = std::filesystem::path(program).filename().string() + "." +
                             std::to_string(getpid()) + "." + std::to_string(started++);
    StartedTool tool;
    tool.outPath = (folder / (stem + ".out")).string();
    tool.errPath = (folder / (stem + ".err")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, tool.outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, tool.errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child inherits the limit and the ignored signal; this process has them only while it
    // starts the child, writing nothing meanwhile.
    rlimit before{};
    struct sigaction previous {};
    if (limits.fileSize != 0) {
        getrlimit(RLIMIT_FSIZE, &before);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previous);
        rlimit limited = before;
        limited.rlim_cur = rlim_t(limits.fileSize);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    pid_t pid = 0;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (limits.fileSize != 0) {
        setrlimit(RLIMIT_FSIZE, &before);
        sigaction(SIGXFSZ, &previous, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + program);
    tool.pid = pid;
    return tool;
}

ToolRun finishTool(const StartedTool &started)
{
    int status = 0;
    waitpid(started.pid, &status, 0);
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(started.outPath);
    run.err = readFile(started.errPath);
    std::filesystem::remove(started.outPath);
    std::filesystem::remove(started.errPath);
    return run;
}

ToolRun runTool(const std::string &program, const std::vector<std::string> &arguments,
                const std::filesystem::path &folder)
{
    return finishTool(startTool(program, arguments, folder));
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

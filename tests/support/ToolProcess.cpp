/*
 * Runs a child program to its end and gathers what it printed, with small helpers that read and
 * write whole files. Both output streams go to files and not pipes, so a child that prints a lot
 * cannot block on a full pipe while the parent waits. The files are read only after the child has
 * ended. Failures to start, read or write are thrown as runtime_error.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

ToolRun runTool(const std::string &program, const std::vector<std::string> &arguments,
                const std::filesystem::path &folder)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn.
    for (std::string &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Named after the program and this process, so two runs of one program in the same folder must
    // not overlap within a process.
    const std::string stem =
        std::filesystem::path(program).filename().string() + "." + std::to_string(getpid());
    const std::string outPath = (folder / (stem + ".out")).string();
    const std::string errPath = (folder / (stem + ".err")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // Does not search PATH, so `program` must be a usable path. The error comes back as the
    // result.
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + program);

    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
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

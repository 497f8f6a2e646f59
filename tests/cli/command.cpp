/*
 * Runs the program in a child process and gathers its exit status and output. Without a terminal
 * the output goes to temporary files, read after the child has ended, so no pipe can fill up and
 * block it. With one, the parent reads the terminal's master side as the text arrives, typing keys
 * or hanging up when the awaited text appears. Both ways end in exec_program in the child and
 * status_of in the parent.
 */
#include "cli/command.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/unprivileged.h"
#include "support/quiet_fork.h"

namespace cli_test {
namespace {

std::string read_and_remove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  ::unlink(path.c_str());
  return bytes.str();
}

// mkstemp replaces the X's in place and creates the file, which is why the child can open it
// without O_CREAT.
std::string temporary_file() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-cli-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

// In the child: the working directory, the environment, the program.
[[noreturn]] void exec_program(const Command& command) {
  // An unprivileged run hands its directory to exec_unprivileged instead. Status 126 tells a
  // failed chdir from a failed exec, 127.
  if (!command.unprivileged && !command.dir.empty() && ::chdir(command.dir.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : command.env) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::string> args = {TARVEL_BINARY};
  args.insert(args.end(), command.args.begin(), command.args.end());
  // These pointers refer into args, which must not change from here on.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (command.unprivileged) screen_test::exec_unprivileged(TARVEL_BINARY, argv.data(), command.dir);
  ::execv(TARVEL_BINARY, argv.data());
  _exit(127);
}

int status_of(pid_t pid) {
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // A death by signal is told as a shell tells it: SIGHUP, 1, gives 129.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

constexpr auto kTimeLimit = std::chrono::seconds(20);

}  // namespace

Outcome run_command(const Command& command) {
  Outcome outcome;
  const std::string err_file = temporary_file();
  const std::string out_file = temporary_file();
  if (!command.on_terminal) {
    pid_t pid = test_support::quiet_fork();
    if (pid == 0) {
      int in = ::open(command.input.empty() ? "/dev/null" : command.input.c_str(), O_RDONLY);
      int out = ::open(out_file.c_str(), O_WRONLY | O_TRUNC);
      int err = ::open(err_file.c_str(), O_WRONLY | O_TRUNC);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      exec_program(command);
    }
    outcome.status = status_of(pid);
    outcome.out = read_and_remove(out_file);
    outcome.err = read_and_remove(err_file);
    return outcome;
  }

  int master = -1;
  winsize size{static_cast<unsigned short>(command.rows), static_cast<unsigned short>(command.cols), 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    int err = ::open(err_file.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(err, 2);
    if (command.output_to_file) {
      int out = ::open(out_file.c_str(), O_WRONLY | O_TRUNC);
      ::dup2(out, 1);
    }
    exec_program(command);
  }
  // Everything the terminal receives, until the program and its terminal are gone. A
  // program that should have refused the terminal but waits on it is stopped.
  auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  // With no keys to type, the wait for keys_after is skipped.
  bool keys_sent = command.keys.empty();
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fd{master, POLLIN, 0};
    // The short timeout lets a silent program still meet the deadline check.
    if (::poll(&fd, 1, 100) <= 0) continue;
    char block[4096];
    ssize_t n = ::read(master, block, sizeof block);
    // On Linux this read fails with EIO once the terminal's last user has closed it, so an error
    // is an ordinary end here.
    if (n <= 0) break;
    outcome.out.append(block, static_cast<std::size_t>(n));
    // Searching all the text so far finds a phrase split between two reads.
    if (!command.hang_up_on.empty() && outcome.out.find(command.hang_up_on) != std::string::npos) break;
    if (!keys_sent && outcome.out.find(command.keys_after) != std::string::npos) {
      [[maybe_unused]] ssize_t ignored = ::write(master, command.keys.data(), command.keys.size());
      keys_sent = true;
    }
  }
  ::close(master);
  // The master is closed before this wait: that hangs up the terminal, and SIGHUP ends a program
  // still waiting on it.
  outcome.status = status_of(pid);
  if (command.output_to_file) outcome.out = read_and_remove(out_file);
  ::unlink(out_file.c_str());
  outcome.err = read_and_remove(err_file);
  return outcome;
}

}  // namespace cli_test

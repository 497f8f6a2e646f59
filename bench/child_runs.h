// Shared by the whole-register benchmarks: each figure measured in a process of its own,
// the program itself run again as a child, so that its peak memory is its own.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

[[noreturn]] inline void die(const std::string& why) {
  std::fprintf(stderr, "bench: %s: %s\n", why.c_str(), std::strerror(errno));
  std::exit(1);
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The path of this program, to run it again as a child.
inline std::string self_path(const char* argv0) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv0);
}

// What a child run reports: the numbers it printed on standard output, its peak memory, and
// the time of the whole process (from the fork to its end, its start and exit included).
struct ChildRun {
  std::vector<double> figures;
  double peak_mib = 0;
  double process_seconds = 0;
};

// Runs `self` with `args`; a child that fails ends the benchmark.
inline ChildRun run_child(const std::string& self, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) die("pipe");
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(self.c_str(), argv.data());
    _exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto ended = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: child %s failed\n", args.empty() ? "" : args.back().c_str());
    std::exit(1);
  }
  ChildRun run;
  run.process_seconds = std::chrono::duration<double>(ended - started).count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  char* p = text.data();
  for (;;) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    run.figures.push_back(v);
    p = end;
  }
  return run;
}

// What a run of the program itself gives: the time from the fork to its end, its peak
// memory, and its exit status (-1 when it did not exit).
struct ProgramRun {
  double seconds = 0;
  double peak_mib = 0;
  int status = 0;
};

// Runs `program` with `args` in the directory `dir`, its standard output into the file
// `out` ("/dev/null" to drop it), its standard error dropped.
inline ProgramRun run_program(const std::string& program, const std::string& dir,
                              const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    if (o < 0 || null < 0) _exit(127);
    ::dup2(o, 1);
    ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ProgramRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The command line of a benchmark: [--runs N] [--dir DIR] [PART...].
struct Arguments {
  int runs = 5;
  std::string dir = "bench-data";
  std::vector<std::string> parts;
};

inline Arguments parse_arguments(const std::vector<std::string>& args) {
  Arguments a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--runs" && i + 1 < args.size()) {
      a.runs = std::stoi(args[++i]);
    } else if (args[i] == "--dir" && i + 1 < args.size()) {
      a.dir = args[++i];
    } else {
      a.parts.push_back(args[i]);
    }
  }
  return a;
}

}  // namespace bench

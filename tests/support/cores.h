// Work run as if the process had fewer cores: the paths taken on one core, on two and on
// many are each taken on whatever machine the tests run on.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>

namespace test_support {

// Runs `f` with this thread limited to the first `cores` cores it may use (all: 0).
template <class F>
void on_cores(std::size_t cores, F&& f) {
  cpu_set_t all, some;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  some = all;
  if (cores > 0) {
    CPU_ZERO(&some);
    for (int c = 0, kept = 0; c < CPU_SETSIZE && kept < static_cast<int>(cores); ++c) {
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &some);
        ++kept;
      }
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
  f();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace test_support

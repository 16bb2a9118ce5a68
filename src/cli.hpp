// The command-line front end: parse, validate, scan, review, render, exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util.hpp"

namespace tarnwick::cli {

// The status of a run ended by SIGINT (128 + the signal's number).
inline constexpr uint8_t kInterrupted = 130;

// argv[0] is the program name shown in usage lines. Returns the exit status
// (0, 1, 2, or kInterrupted after SIGINT) or the run's error.
Result<uint8_t> run_cli(const std::vector<std::string>& argv);

}  // namespace tarnwick::cli

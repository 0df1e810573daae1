#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qserver {

// A program and its arguments, run directly (never through a shell).
using Argv = std::vector<std::string>;

// Absolute path of `program` found on PATH (or `program` itself when it contains a '/'),
// empty when there is none.
std::string findProgram(const std::string &program);

// Runs the commands as a pipeline (each one's standard output feeds the next one's
// standard input), writes `input` to the first one's standard input and returns what the
// last one writes. Standard error goes to /dev/null. Throws std::runtime_error when a
// program is missing, exits with a failure or the whole run exceeds `timeout` (the
// processes are then killed).
std::string runPipeline(const std::vector<Argv> &commands, const std::string &input,
                        std::chrono::milliseconds timeout);

} // namespace qserver

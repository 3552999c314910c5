// Runs a program's work with temporary files standing in for its standard
// streams, and hands back what it wrote and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/standard_streams.h"

namespace velmoravad::testing {

struct RunResult {
  int status;
  std::string output;
  std::string error;
};

inline std::string ReadAll(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  return text;
}

// `run` takes the StandardStreams and returns the exit status.
template <class Run>
RunResult WithCapturedStreams(Run&& run) {
  std::FILE* output = std::tmpfile();
  std::FILE* error = std::tmpfile();
  EXPECT_TRUE(output != nullptr && error != nullptr);
  RunResult result;
  result.status = run(StandardStreams{output, error});
  result.output = ReadAll(output);
  result.error = ReadAll(error);
  std::fclose(output);
  std::fclose(error);
  return result;
}

}  // namespace velmoravad::testing

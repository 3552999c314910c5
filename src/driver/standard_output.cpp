/*
 * Wraps the CRT calls on the stored stdio stream, each made while an InvalidParameterScope is held
 * for that one call.
 */
#include "driver/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include "base/invalid_parameter_scope.h"

namespace velmoravad {

int PlatformStandardOutput::SetBinaryMode() {
  const InvalidParameterScope failInsteadOfEnding;
  return _setmode(_fileno(output_), _O_BINARY);
}

void PlatformStandardOutput::SetUnbuffered() {
  const InvalidParameterScope failInsteadOfEnding;
  std::setvbuf(output_, nullptr, _IONBF, 0);
}

std::size_t PlatformStandardOutput::Write(const std::int16_t* samples, std::size_t count) {
  const InvalidParameterScope failInsteadOfEnding;
  // Returns the number of whole samples written; the loop compares it with count, and fewer means
  // the block did not fully go out.
  return std::fwrite(samples, sizeof(std::int16_t), count, output_);
}

}  // namespace velmoravad

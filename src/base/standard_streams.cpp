/*
 * Writes, then flushes, with the invalid-parameter scope alive across both calls until WriteText
 * returns.
 */
#include "base/standard_streams.h"

#include "base/invalid_parameter_scope.h"

namespace velmoravad {

void WriteText(std::FILE* stream, std::string_view text) {
  const InvalidParameterScope failInsteadOfEnding;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace velmoravad

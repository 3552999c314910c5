// The scope's handler, looked at directly: Wine's C runtime never calls the
// handler for the calls the scope guards, so a run cannot show it.
#include "base/invalid_parameter_scope.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace velmoravad {
namespace {

void OwnHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t) {}

// Installs `handler` where the scope does, returning the one before.
_invalid_parameter_handler Install(_invalid_parameter_handler handler) {
#ifdef _MSC_VER
  return _set_thread_local_invalid_parameter_handler(handler);
#else
  return _set_invalid_parameter_handler(handler);
#endif
}

_invalid_parameter_handler Current() {
  const _invalid_parameter_handler current = Install(nullptr);
  Install(current);
  return current;
}

// Within the scope a handler that returns is in place, so that the call fails
// with errno set; afterwards the one from before is back.
TEST(InvalidParameterScope, ReturnsFromInvalidParametersAndPutsThePreviousHandlerBack) {
  const _invalid_parameter_handler outside = Install(&OwnHandler);
  {
    const InvalidParameterScope scope;
    const _invalid_parameter_handler within = Current();
    ASSERT_NE(within, nullptr);
    EXPECT_NE(within, &OwnHandler);
    within(nullptr, nullptr, nullptr, 0, 0);  // returns
  }
  EXPECT_EQ(Current(), &OwnHandler);
  Install(outside);
}

}  // namespace
}  // namespace velmoravad

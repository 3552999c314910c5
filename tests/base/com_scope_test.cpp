// COM as a scope: uninitialised once at the end after an initialisation that
// succeeded, S_FALSE (COM already there on the thread) included, and never
// after one that failed.
#include "base/com_scope.h"

#include <gtest/gtest.h>

namespace velmoravad {
namespace {

class CountingComLibrary final : public ComLibrary {
 public:
  explicit CountingComLibrary(HRESULT result) : result_(result) {}
  HRESULT InitializeCom() override { return result_; }
  void UninitializeCom() override { ++uninitialized; }

  int uninitialized = 0;

 private:
  HRESULT result_;
};

TEST(ComScope, UninitialisesOnceAfterEverySuccessAndNeverAfterAFailure) {
  for (const auto& [result, uninitialized] :
       {std::pair{S_OK, 1}, {S_FALSE, 1}, {RPC_E_CHANGED_MODE, 0}, {E_OUTOFMEMORY, 0}}) {
    SCOPED_TRACE(result);
    CountingComLibrary com(result);
    { const ComScope scope(com); }
    EXPECT_EQ(com.uninitialized, uninitialized);
  }
}

}  // namespace
}  // namespace velmoravad

#include "platform/fault_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "support/guarded_string.h"

namespace morvane {

namespace {

// One readable page followed by an inaccessible one.
class GuardPage : public ::testing::Test {
 protected:
  void SetUp() override { InstallFaultGuard(); }

  const volatile char* Readable() const { return region_.Begin(); }
  const volatile char* Forbidden() const { return region_.End(); }

  GuardedRegion region_{1};
};

struct SetOnDestruction {
  bool& flag;
  ~SetOnDestruction() { flag = true; }
};

char ReadUnder(const volatile char* address, bool& destructor_ran) {
  SetOnDestruction marker{destructor_ran};
  FaultGuard guard;
  return *address;
}

TEST_F(GuardPage, AGuardedFaultBecomesAnExceptionEveryTime) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool destructor_ran = false;
    try {
      ReadUnder(Forbidden(), destructor_ran);
      FAIL() << "the read of an inaccessible page did not fault";
    } catch (const EProcessorFault& fault) {
      EXPECT_NE(std::string(fault.what()).find("Access violation at address"), std::string::npos);
    }
    EXPECT_TRUE(destructor_ran) << "attempt " << attempt;
  }
  bool destructor_ran = false;
  EXPECT_EQ(ReadUnder(Readable(), destructor_ran), 0);  // the readable page still reads
}

TEST_F(GuardPage, AnUnguardedFaultStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ [[maybe_unused]] char c = *Forbidden(); }, "");
}

}  // namespace

}  // namespace morvane

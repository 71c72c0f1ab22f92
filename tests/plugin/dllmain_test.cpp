// The entry point's thread notifications, called directly: TRUE, and no attach step runs.
#include <windows.h>

#include <gtest/gtest.h>

#include "hostbind/code/image.h"
#include "hostbind/code/symbols.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);

namespace {

TEST(DllMain, ThreadNotificationsReturnTrueAndTouchNothing) {
  for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE) << reason;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << reason;
  }
  EXPECT_EQ(ImageBase, nullptr);
  EXPECT_EQ(ImageSize, 0u);
  EXPECT_EQ(tsh_BlPrintf, nullptr);
}

}  // namespace

// A Result and the Windows codes it stands for at the functions with Windows names.

#include <gtest/gtest.h>

#include "core/result.h"
#include "core/windows_codes.h"

namespace {

using winsim::core::Fault;
using winsim::core::Result;

TEST(ResultTest, SuccessCarriesNoFaultAndNoCause) {
    const Result success;
    EXPECT_TRUE(success);
    EXPECT_TRUE(success.cause().empty());
    EXPECT_FALSE(success == Fault::NotFound);
    EXPECT_EQ(ERROR_SUCCESS, winsim::core::Win32CodeOf(success));
    EXPECT_EQ(S_OK, winsim::core::HresultOf(success));
    EXPECT_TRUE(winsim::core::FromWin32Code(ERROR_SUCCESS));
}

// Each fault has a Win32 error of its own, which reads back as the same fault: a code that
// passes from a registry function through winsim's own code comes out as it went in.
TEST(ResultTest, EveryFaultHasItsOwnWin32CodeBothWays) {
    for (int value = 0; value <= static_cast<int>(Fault::UnknownAccount); ++value) {
        const auto fault = static_cast<Fault>(value);
        SCOPED_TRACE(value);
        const Result failure = Result::Failure(fault, "why");
        EXPECT_FALSE(failure);
        EXPECT_EQ("why", failure.cause());
        const LONG code = winsim::core::Win32CodeOf(failure);
        EXPECT_NE(ERROR_SUCCESS, code);
        EXPECT_TRUE(winsim::core::FromWin32Code(code) == fault);
        EXPECT_EQ(HRESULT_FROM_WIN32(static_cast<unsigned long>(code)),
                  winsim::core::HresultOf(failure));
    }
}

} // namespace

#pragma once

// Each of these takes the thread's error information, as a client would.

#include "com/platform.h"

#include <gtest/gtest.h>

#include <string_view>

/// How long a test waits for something that must come. Only a failing test waits that long.
inline constexpr DWORD kPatienceMs = 30000;

#define EXPECT_OK(call) EXPECT_TRUE(IsOk(call))
#define ASSERT_OK(call) ASSERT_TRUE(IsOk(call))
/// EXPECT_FAILS(call, code) or EXPECT_FAILS(call, code, "part of the text").
#define EXPECT_FAILS(call, ...) EXPECT_TRUE(Fails(call, __VA_ARGS__))
#define EXPECT_FAILS_WITHOUT_TEXT(call, code) EXPECT_TRUE(FailsWithoutText(call, code))
/// EXPECT_FAILS_WITH_TRANSPORT_TEXT(call, code) or EXPECT_FAILS_WITH_TRANSPORT_TEXT(call, code, "part").
#define EXPECT_FAILS_WITH_TRANSPORT_TEXT(call, ...) EXPECT_TRUE(FailsWithTransportText(call, __VA_ARGS__))

/// Exactly S_OK.
testing::AssertionResult IsOk(HRESULT result);
/// That code, with a text of its own.
testing::AssertionResult Fails(HRESULT result, DWORD code, std::string_view textPart = {});
testing::AssertionResult FailsWithoutText(HRESULT result, DWORD code);
/// That code, with the error information that the transport left and that the DLL passed on untouched: the
/// simulated transport's text, or none from a plain one.
testing::AssertionResult FailsWithTransportText(HRESULT result, DWORD code, std::string_view textPart = {});

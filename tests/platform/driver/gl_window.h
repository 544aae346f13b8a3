/// The real OpenGL driver, loaded as the engine loads it, with a small window of its own (SDL's offscreen one in
/// the tests), and the means to read back and save what it drew.
#pragma once

#include "kiv/3d/driver/driver.h"
#include "kiv/misc/rgba.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KVTEST
{

using namespace KV3D;

class CGLWindow : public ::testing::Test
{
protected:
	static constexpr uint32 Width = 64;
	static constexpr uint32 Height = 48;

	void SetUp() override;
	void TearDown() override;

	/// The whole frame, rows from the top.
	[[nodiscard]] std::vector<CRGBA> frame() const;
	/// Pixel (x, y) of a frame, x from the left and y from the bottom.
	[[nodiscard]] static CRGBA at(const std::vector<CRGBA> &frame, uint32 x, uint32 y)
	{
		return frame[size_t(Height - 1 - y) * Width + x];
	}
	/// Saves the frame as name.png in the test's run folder, to be looked at.
	static void savePng(const std::vector<CRGBA> &frame, const std::string &name);

	std::unique_ptr<IDriver> Driver;
};

/// Whether two colours differ by at most tolerance in every channel, with both shown when they do not.
::testing::AssertionResult near(const CRGBA &actual, const CRGBA &expected, int tolerance = 2);

} // namespace KVTEST

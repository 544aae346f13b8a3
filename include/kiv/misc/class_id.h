/// The 64-bit identifier of a class: the key by which the scene creates models and the observers that show them
/// in each traversal, and the kind of an event.
#pragma once

#include "kiv/misc/types.h"

#include <compare>

namespace KVMISC
{

class CClassId
{
public:
	static const CClassId Null;

	constexpr CClassId() = default;
	constexpr CClassId(uint32 first, uint32 second) : _First(first), _Second(second) {}

	[[nodiscard]] constexpr uint32 first() const { return _First; }
	[[nodiscard]] constexpr uint32 second() const { return _Second; }

	constexpr bool operator==(const CClassId &other) const = default;

	/// Registries and maps compare the second word first, then the first, both unsigned.
	constexpr std::strong_ordering operator<=>(const CClassId &other) const
	{
		if (auto order = _Second <=> other._Second; order != 0)
			return order;
		return _First <=> other._First;
	}

private:
	uint32 _First = 0;
	uint32 _Second = 0;
};

inline constexpr CClassId CClassId::Null{};

} // namespace KVMISC

/// The base of the emitters: bindables whose owner elements emit new elements into a second located, the emitted
/// type.
#pragma once

#include "kiv/3d/particle/ps_located_bindable.h"

namespace KV3D
{

class CPSEmitter : public CPSLocatedBindable
{
public:
	[[nodiscard]] TPSBindableKind getKind() const override { return PSEmitterKind; }
	[[nodiscard]] uint32 getPriority() const override { return 500; }

	/// Emits quantity times the generation count from owner element index, now.
	virtual void emitNow(uint32 index, uint32 quantity) = 0;
};

} // namespace KV3D

/// What one read of a particle system creates, kept so that the read can check the links between its objects before
/// anything steps them, and take them all down when the stream is damaged.
///
/// A stored system is a graph: its processes, their bindables, the bindables' owner and target locateds and the
/// locateds' observer lists all point at each other by stream identifier. A damaged stream can name an object that
/// nothing owns, give one object two owners, or leave one side of a link without the other. The read notes every
/// located, bindable and system it creates; the outermost system read then checks the graph and, when it fails,
/// unlinks and deletes everything before the error goes on.
#pragma once

#include "kiv/misc/types.h"

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

class CParticleSystem;
class CPSLocated;
class CPSLocatedBindable;

class CPSReadCheck
{
public:
	/// Called by the objects' own reads; nothing happens outside a system read.
	static void noteLocated(CPSLocated *located);
	static void noteBindable(CPSLocatedBindable *bindable);

	/// Runs the body of a system's read. The outermost read checks the graph once its body is read; a read inside
	/// it is of a system the stream should not hold, which the outer check refuses.
	template <class TBody>
	static void readSystem(CParticleSystem *system, KVMISC::IStream &f, TBody &&body)
	{
		if (!enter(system))
		{
			body();
			return;
		}
		try
		{
			body();
		}
		catch (...)
		{
			takeDown(system);
			leave();
			throw;
		}
		const bool sound = check(system);
		if (!sound)
			takeDown(system);
		leave();
		if (!sound)
			refuse(f);
	}

private:
	static bool enter(CParticleSystem *system);
	static void leave();
	static bool check(CParticleSystem *system);
	/// Leaves the system owning every object read, unlinked, so that deleting it deletes them all.
	static void takeDown(CParticleSystem *system);
	[[noreturn]] static void refuse(KVMISC::IStream &f);
};

} // namespace KV3D

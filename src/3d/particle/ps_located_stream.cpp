// The stored form of a located: its elements, its settings, its observers and its bindables.
#include "kiv/3d/particle/particle_system.h"
#include "kiv/3d/particle/ps_located.h"
#include "src/3d/particle/ps_read_check.h"

#include <algorithm>

namespace KV3D
{

namespace
{

/// A bool, then the maker or the constant.
void serializeMakerOrConstant(IStream &f, CPSAttribMaker<float> *&maker, float &constant)
{
	bool hasMaker = maker != nullptr;
	f.serialize(hasMaker);
	if (hasMaker)
		serializeAttribMaker(f, maker);
	else
		f.serialize(constant);
}

} // namespace

void CPSLocated::checkStoredArrays(IStream &f) const
{
	// Every per-element array must describe exactly the stored elements: the counts are used as bounds later.
	if (_Capacity >= PSMaxElementCount || _Size > _Capacity)
		throw EInvalidDataStream(f);
	for (uint32 n :
	     {_InverseMasses.getSize(), _Positions.getSize(), _Speeds.getSize(), _Ages.getSize(), _AgeRates.getSize()})
	{
		if (n != _Size)
			throw EInvalidDataStream(f);
	}
	if ((_CollisionInfo != nullptr) != (_CollisionInfoNbRef > 0))
		throw EInvalidDataStream(f);
	if (_CollisionInfo && _CollisionInfo->getSize() != _Size)
		throw EInvalidDataStream(f);
}

void CPSLocated::serialize(IStream &f)
{
	if (f.isReading())
		CPSReadCheck::noteLocated(this);
	const uint32 version = f.serializeVersion(4);
	CParticleSystemProcess::serialize(f);
	f.serialize(_LocatedName);
	f.serialize(_InverseMasses, _Positions, _Speeds, _Ages, _AgeRates);
	f.serialize(_Size, _Capacity, _InfiniteLife);
	f.serializePtr(_CollisionInfo);
	f.serialize(_CollisionInfoNbRef);
	if (f.isReading())
	{
		checkStoredArrays(f);
		deleteMakers();
	}
	serializeMakerOrConstant(f, _LifeMaker, _ConstantLife);
	if (!f.isReading() && !_MassMaker)
		kvassertAs(_InitialMass > 0, "_InitialMass > 0");
	serializeMakerOrConstant(f, _MassMaker, _InitialMass);
	if (f.isReading() && !_MassMaker && !(_InitialMass > 0))
		throw EInvalidDataStream(f);
	f.serialize(_FrameSkip);
	f.serializePolyPointerVector(_DtorObserversVect);
	if (f.isReading() &&
	    std::find(_DtorObserversVect.begin(), _DtorObserversVect.end(), nullptr) != _DtorObserversVect.end())
		throw EInvalidDataStream(f);

	uint32 pending = uint32(_PendingCreations.size());
	f.serialize(pending);
	if (f.isReading())
	{
		_PendingCreations.clear();
		for (uint32 k = 0; k < pending; ++k)
		{
			CPSCreationRequest request;
			f.serializeCVector(request.Pos);
			f.serializeCVector(request.Speed);
			_PendingCreations.push_back(request);
		}
	}
	else
	{
		for (CPSCreationRequest &request : _PendingCreations)
		{
			f.serializeCVector(request.Pos);
			f.serializeCVector(request.Speed);
		}
	}
	f.serialize(_CreationLock);
	// The lock only lives during a notification loop; a stored one would defer every creation for ever.
	if (f.isReading())
		_CreationLock = false;

	if (f.isReading())
	{
		// Deleted before the read: they are the bindables of the located as it was.
		deleteBindables();
	}
	f.serializePolyPointerVector(_LocatedBoundCont);
	if (f.isReading() &&
	    std::find(_LocatedBoundCont.begin(), _LocatedBoundCont.end(), nullptr) != _LocatedBoundCont.end())
		throw EInvalidDataStream(f);
	if (version >= 2)
		f.serialize(_LodThinning);
	if (version >= 3)
		f.serialize(_ParametricMotion);
	if (f.isReading())
	{
		updateMaxFaceCount();
		// A stored flag holds only while no force forbids the closed form. A force that acts on the located has
		// registered by now when it is one of its bindables or an observer read above; one read later stops the
		// motion as it registers.
		if (_ParametricMotion && !supportParametricMotion())
			_ParametricMotion = false;
		if (_ParametricMotion)
			rebuildParametricInfos();
		// Every bindable takes the located's motion, whatever it stored of its own: a trail that took itself for
		// parametric under a located without paths would be drawn from whatever points were there before.
		for (CPSLocatedBindable *bindable : _LocatedBoundCont)
		{
			if (bindable && bindable->getOwner() == this)
				bindable->parametricMotionChanged(_ParametricMotion);
		}
	}
	if (version >= 4)
		f.serialize(_EmitOnDeath, _DeathTriggerId);
}

} // namespace KV3D

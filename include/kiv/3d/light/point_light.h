/// The engine's static light: an omni point light, a spot light or an ambient-only light, with a position, three
/// colours, a linear distance attenuation and, for spots, a cone. Instance groups and zones store them (through
/// `CNamedPointLight`), the light influence manager weighs them per model, and `fillDriverLight` turns one into the
/// record the driver takes, with the driver's attenuation fitted to the linear one.
///
/// A light also lists the scene models that it lights at the moment, so that a light that moves or dies can make them
/// compute their lighting again. The list's nodes come from one pool shared by every light, since models join and
/// leave lights whenever their lighting is recomputed. Not thread-safe: the pool and the fitting scratch are shared.
#pragma once

#include "kiv/3d/light/driver_light.h"
#include "kiv/misc/block_memory.h"

#include <list>
#include <string>

namespace KVMISC
{
class IStream;
}

namespace KV3D
{

class CTransform;

class CPointLight
{
public:
	enum TLightKind : uint32
	{
		PointKind = 0,
		SpotKind,
		AmbientKind,
	};

	using TTransformList = std::list<CTransform *, CBlockPoolAllocator<CTransform *>>;
	using ItTransformList = TTransformList::iterator;

	/// A point light at the origin, black ambient, white diffuse and specular, full strength up to 10 and none past
	/// 30, a cone of pi/4 to pi/2 along +Y. Copies the derived factors of these defaults from a cache.
	CPointLight();
	/// Every field but the list of lighted models: a copy lights nothing yet, and a light given new values keeps
	/// the models it lights, whose places in its list stay valid.
	CPointLight(const CPointLight &other);
	CPointLight &operator=(const CPointLight &other);
	/// The models it lit compute their lighting again.
	~CPointLight();

	void setType(TLightKind kind) { _Kind = kind; }
	[[nodiscard]] TLightKind getKind() const { return _Kind; }

	void setPosition(const CVector &position) { _Position = position; }
	[[nodiscard]] const CVector &getPosition() const { return _Position; }
	void setAmbient(CRGBA color) { _Ambient = color; }
	void setDiffuse(CRGBA color) { _Diffuse = color; }
	void setSpecular(CRGBA color) { _Specular = color; }
	[[nodiscard]] CRGBA getAmbient() const { return _Ambient; }
	[[nodiscard]] CRGBA getDiffuse() const { return _Diffuse; }
	[[nodiscard]] CRGBA getSpecular() const { return _Specular; }

	/// begin = max (begin, 0), end = max (end, begin). An end of 0 means no attenuation.
	void setAttenuation(float begin, float end);
	[[nodiscard]] float getAttenuationBegin() const { return _AttenuationBegin; }
	[[nodiscard]] float getAttenuationEnd() const { return _AttenuationEnd; }

	/// Stored normalised; a zero vector stays zero.
	void setSpotDirection(const CVector &direction);
	[[nodiscard]] const CVector &getSpotDirection() const { return _SpotDirection; }
	/// Radians: begin clamped to [0, pi], then end to [begin, pi].
	void setSpotAngle(float begin, float end);
	[[nodiscard]] float getSpotAngleBegin() const { return _SpotAngleBegin; }
	[[nodiscard]] float getSpotAngleEnd() const { return _SpotAngleEnd; }

	/// The light's strength, 0 to 1, on a sphere of that radius whose centre pos lies at distance from the light.
	[[nodiscard]] float computeSphereAttenuation(const CVector &pos, float distance, float radius) const;
	[[nodiscard]] float computeAttenuation(const CVector &pos) const;

	/// The driver record with the colours scaled by factor (255 keeps them): a spot or an omni light with the
	/// fitted attenuation.
	void fillDriverLight(CDriverLight &out, uint8 factor) const;
	/// The same colours as an omni light without attenuation, whatever the kind.
	void fillDriverLightNoAttenuation(CDriverLight &out, uint8 factor) const;

	/// The model keeps the place returned, and leaves the list through it.
	ItTransformList appendLightedModel(CTransform *model);
	void removeLightedModel(ItTransformList it);
	/// Makes every lighted model compute its lighting again; each takes itself out of the list.
	void resetLightedModels();
	[[nodiscard]] const TTransformList &getLightedModels() const { return _LightedModels; }

	/// Version 1: kind, spot direction and angles, position, colours, attenuation distances. Values read are kept
	/// as stored (no clamps) and the derived factors recomputed.
	void serialize(IStream &f);

	// The derived factors, for the driver record and for the tests of their fitting.
	[[nodiscard]] float getDriverConstant() const { return _DriverConstant; }
	[[nodiscard]] float getDriverLinear() const { return _DriverLinear; }
	[[nodiscard]] float getDriverQuadratic() const { return _DriverQuadratic; }
	[[nodiscard]] float getInvAttenuationRange() const { return _InvAttenuationRange; }
	[[nodiscard]] float getCosSpotEnd() const { return _CosSpotEnd; }
	[[nodiscard]] float getInvCosSpotRange() const { return _InvCosSpotRange; }
	[[nodiscard]] float getSpotExponent() const { return _SpotExponent; }

private:
	/// Fields at their initialisers, derived factors not computed: for filling the cache of the defaults.
	explicit CPointLight(int);

	void updateAttenuationFactors();
	void updateSpotFactors();
	void copyValues(const CPointLight &other);

	TLightKind _Kind = PointKind;
	CVector _Position{0, 0, 0};
	CRGBA _Ambient = CRGBA::Black;
	CRGBA _Diffuse = CRGBA::White;
	CRGBA _Specular = CRGBA::White;
	float _AttenuationBegin = 10.f;
	float _AttenuationEnd = 30.f;
	float _InvAttenuationRange = 0.f;
	float _DriverConstant = 1.f;
	float _DriverLinear = 0.f;
	float _DriverQuadratic = 0.f;
	CVector _SpotDirection{0, 1, 0};
	float _SpotAngleBegin = 0.f;
	float _SpotAngleEnd = 0.f;
	float _CosSpotEnd = 0.f;
	float _InvCosSpotRange = 0.f;
	float _SpotExponent = 0.f;
	TTransformList _LightedModels;
};

/// A point light with its light group's name and the colours it had when exported, so that a group can be switched
/// or recoloured at run time and set back.
class CNamedPointLight : public CPointLight
{
public:
	/// An unnamed light whose default colours are its current ones.
	CNamedPointLight();

	/// Version 0: the point light, the name, the three default colours.
	void serialize(IStream &f);
	/// Each current colour becomes its default colour times factor, channel by channel (255 scales by 255/256).
	void applyFactor(CRGBA factor);

	std::string _Name;
	CRGBA _DefaultAmbient;
	CRGBA _DefaultDiffuse;
	CRGBA _DefaultSpecular;
};

} // namespace KV3D

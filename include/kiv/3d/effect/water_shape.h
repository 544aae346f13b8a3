/// The two water shapes of a `.shape` file.
///
/// `CWaterShape` is a flat water surface bounded by a polygon in its local XY plane, shaded with environment, bump and
/// colour maps; its height comes from the height map of the water pool it names, which many surfaces may share. The
/// shape owns its textures through counted pointers; the two bump textures are always its own `CTextureBump`
/// objects, made by `setHeightMap` from the height pictures it is given. `CWaveMakerShape` is an invisible emitter
/// that disturbs the height map of one pool. In a scene each creates one model (`CWaterModel`, `CWaveMakerModel`).
#pragma once

#include "kiv/3d/animation/track_default.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/aabbox.h"
#include "kiv/misc/polygon.h"
#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/vector_xy.h"

#include <array>

namespace KV3D
{

class CTextureBump;

class CWaterShape : public IShape
{
public:
	CWaterShape();
	~CWaterShape() override;

	std::string getClassName() override { return "CWaterShape"; }
	/// Version 2; version 0 ends after the height factor and version 1 adds the unused streamed flag. Reading throws
	/// EInvalidDataStream on an empty outline or on a bump texture that is not a `CTextureBump`.
	void serialize(IStream &f) override;

	/// A `CWaterModel` placed at the default position, rotation and scale.
	CTransformShape *createInstance(CScene &scene) override;
	/// False when every corner of the local box lies in front of one of the planes.
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	/// The water model's render observer draws: the shape draws nothing itself.
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	/// Height map k then environment map k for k = 0, 1, then the colour map, each when present.
	void flushTextures(IDriver &driver) override;
	void getAABBox(CAxisBox &box) const override { box = _LocalBox; }
	float getNumTriangles(float distance) override;

	/// The outline of the surface; it must not be empty.
	void setShape(const CPolygonXY &poly);
	[[nodiscard]] const CPolygonXY &getShape() const { return _Poly; }

	/// Index 0: the map seen from above the surface; index 1: from below.
	void setEnvMap(uint32 index, ITexture *texture);
	[[nodiscard]] ITexture *getEnvMap(uint32 index) const;
	/// Makes bump texture k (0: displacement, 1: bump) derive from heightMap, creating it on first use.
	void setHeightMap(uint32 k, ITexture *heightMap);
	/// The source picture of bump texture k, or null.
	[[nodiscard]] ITexture *getHeightMap(uint32 k) const;
	/// Bump texture k itself, or null.
	[[nodiscard]] CTextureBump *getBumpTexture(uint32 k) const;
	void setHeightMapScale(uint32 k, const CVectorXY &scale);
	[[nodiscard]] CVectorXY getHeightMapScale(uint32 k) const;
	/// In UV units per second.
	void setHeightMapSpeed(uint32 k, const CVectorXY &speed);
	[[nodiscard]] CVectorXY getHeightMapSpeed(uint32 k) const;
	void setColorMap(ITexture *texture);
	[[nodiscard]] ITexture *getColorMap() const { return _ColorMap; }
	/// The affine map from world XY to colour-map UV: u = column0.x x + column1.x y + pos.x, v likewise with y.
	void setColorMapMat(const CVectorXY &column0, const CVectorXY &column1, const CVectorXY &pos);
	void getColorMapMat(CVectorXY &column0, CVectorXY &column1, CVectorXY &pos) const;
	/// m0 .. m5: column 0, column 1, position.
	[[nodiscard]] const std::array<float, 6> &getColorMapMatValues() const { return _ColorMapMat; }

	void setWaterPoolId(uint32 id) { _WaterPoolId = id; }
	[[nodiscard]] uint32 getWaterPoolId() const { return _WaterPoolId; }
	/// Multiplier of the height-map values: the wave amplitude.
	void setHeightFactor(float factor) { _HeightFactor = factor; }
	[[nodiscard]] float getHeightFactor() const { return _HeightFactor; }
	/// Fraction of the camera's far distance up to which the surface is drawn as an animated grid.
	void setTransitionRatio(float ratio) { _TransitionRatio = ratio; }
	[[nodiscard]] float getTransitionRatio() const { return _TransitionRatio; }
	[[nodiscard]] bool getStreamedFlag() const { return _StreamedFlag; }

	CTrackDefaultVector &getDefaultPos() { return _DefaultPos; }
	CTrackDefaultVector &getDefaultScale() { return _DefaultScale; }
	CTrackDefaultQuat &getDefaultRotQuat() { return _DefaultRotQuat; }

	/// Recomputes the normalisation factor of each bump texture whose source changed; 1 for an absent one.
	void updateHeightMapNormalizationFactors();
	[[nodiscard]] float getHeightMapNormalizationFactor(uint32 k) const;
	/// Keeps the shape in the pool manager's list exactly while one of its environment maps is a blend texture.
	void envMapUpdate();

private:
	void computeBBox();

	CAxisBox _LocalBox;
	CPolygonXY _Poly;
	uint32 _WaterPoolId = 0;
	CCountedPtr<ITexture> _EnvMaps[2];
	CCountedPtr<ITexture> _HeightMaps[2];
	CCountedPtr<ITexture> _ColorMap;
	CVectorXY _HeightMapScales[2] = {{1.f, 1.f}, {1.f, 1.f}};
	CVectorXY _HeightMapSpeeds[2] = {{0.f, 0.f}, {0.f, 0.f}};
	std::array<float, 6> _ColorMapMat = {1.f, 0.f, 0.f, 1.f, 0.f, 0.f};
	CTrackDefaultVector _DefaultPos{CVector(0, 0, 0)};
	CTrackDefaultVector _DefaultScale{CVector(1, 1, 1)};
	CTrackDefaultQuat _DefaultRotQuat{CQuat(0, 0, 0, 1)};
	float _TransitionRatio = 0.6f;
	float _HeightFactor = 3.f;
	bool _StreamedFlag = false;
	bool _HeightMapNormalizationDirty[2] = {true, true};
	float _HeightMapNormalizationFactors[2] = {1.f, 1.f};
};

class CWaveMakerShape : public IShape
{
public:
	std::string getClassName() override { return "CWaveMakerShape"; }
	/// Version 0: period, radius, intensity, pool id, impulsion mode. The default position is not streamed.
	void serialize(IStream &f) override;

	/// A `CWaveMakerModel` at the default position.
	CTransformShape *createInstance(CScene &scene) override;
	/// False when the maker lies farther than half its pool's extent in front of one of the planes.
	bool clip(const std::vector<CPlane> &pyramid, const CMatrix &worldMatrix) override;
	void render(IDriver *driver, CTransformShape *instance, bool opaquePass) override;
	void flushTextures(IDriver &driver) override;
	float getNumTriangles(float distance) override;

	/// Seconds between impulses, or of one sine cycle.
	void setPeriod(float period) { _Period = period; }
	[[nodiscard]] float getPeriod() const { return _Period; }
	/// In height-map cells.
	void setRadius(float radius) { _Radius = radius; }
	[[nodiscard]] float getRadius() const { return _Radius; }
	void setWaterPoolId(uint32 id) { _WaterPoolId = id; }
	[[nodiscard]] uint32 getWaterPoolId() const { return _WaterPoolId; }
	void setIntensity(float intensity) { _Intensity = intensity; }
	[[nodiscard]] float getIntensity() const { return _Intensity; }
	/// True: one short impulse per period; false: a continuous sine.
	void setImpulsionMode(bool on) { _ImpulsionMode = on; }
	[[nodiscard]] bool getImpulsionMode() const { return _ImpulsionMode; }
	CTrackDefaultVector &getDefaultPos() { return _DefaultPos; }

private:
	float _Period = 1.f;
	float _Radius = 3.f;
	uint32 _WaterPoolId = 0;
	float _Intensity = 1.f;
	bool _ImpulsionMode = true;
	CTrackDefaultVector _DefaultPos{CVector(0, 0, 0)};
};

} // namespace KV3D

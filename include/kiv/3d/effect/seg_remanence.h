/// The scene model of a segment remanence: it samples the world position of every corner of its shape once per
/// frame into one `CRibbon` each, and draws the trail through the shape's shared vertex buffer.
///
/// States: stopped -> start -> running (the ribbons collapse onto the corners at the next sampling and the texture
/// unrolls over slices x slice time seconds) -> stop -> stopping (sampling goes on while the texture rolls up) ->
/// stopped. A model that misses a frame restarts, or stops at once when it was stopping.
#pragma once

#include "kiv/3d/effect/ribbon.h"
#include "kiv/3d/scene/transform_shape.h"

#include <memory>
#include <vector>

namespace KV3D
{

class CAnimatedMaterial;
class CMaterial;
class CRenderPrimitiveBlock;
class CVertexBuffer;

class CSegRemanence : public CTransformShape
{
public:
	/// The touch bit set when an animated value of the material changed.
	static constexpr uint32 OwnerBit = 6;

	static void registerModelClass();
	static IModel *creator() { return new CSegRemanence; }

	CSegRemanence();
	~CSegRemanence() override;

	[[nodiscard]] bool canStartStop() override { return true; }
	/// Restarts when stopped or while stopping.
	void start() override;
	/// The ribbon keeps running until its texture has rolled up.
	void stop() override;
	[[nodiscard]] bool isStarted() const override { return _Started; }
	void stopImmediately();
	/// Back to running: the ribbons collapse at the next sampling and the texture unrolls again.
	void restart();
	[[nodiscard]] bool isStopping() const { return _Stopping; }
	[[nodiscard]] float getUnrollRatio() const { return _UnrollRatio; }

	/// Takes ownership; the material's value changes then set the touch bit.
	void setAnimatedMaterial(CAnimatedMaterial *material);
	[[nodiscard]] CAnimatedMaterial *getAnimatedMaterial() const { return _AnimatedMaterial.get(); }
	void registerToChannelMixer(CChanMixer *chanMixer, const std::string &prefix) override;

	/// Sizes the ribbons for the shape's corners and slices, and takes the opacity flags from its material.
	void updateFromShape();
	/// One sample per corner at that date, in world space.
	void samplePos(float date);
	/// Fills the shape's vertex buffer from the ribbons and draws it, then advances the unroll.
	void renderRibbons(IDriver &driver, CVertexBuffer &vb, CRenderPrimitiveBlock &pb, CMaterial &material);

	[[nodiscard]] const std::vector<CRibbon> &getRibbons() const { return _Ribbons; }

	CScene *_Scene = nullptr;

private:
	std::vector<CRibbon> _Ribbons;
	uint32 _NumSlices = 0;
	uint32 _NumCorners = 0;
	bool _Started = false;
	bool _Stopping = false;
	bool _Restarted = false;
	float _UnrollRatio = 0.f;
	std::unique_ptr<CAnimatedMaterial> _AnimatedMaterial;
};

class CSegRemanenceAnimDetailObs : public CTransformAnimDetailObs
{
public:
	static IObs *creator() { return new CSegRemanenceAnimDetailObs; }

	void traverse(IObs *caller) override;

	uint64 LastFrameNumber = 0;
};

} // namespace KV3D

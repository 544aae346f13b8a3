/// Fan lights: every element drawn as a flickering star of light, a triangle fan that faces the viewer, centred on
/// the element, whose rim radius varies from one fan vertex to the next and from one moment to the next.
///
/// The variation is read from a static table of smoothed random phases at an offset that moves with the element's
/// time, so each light shimmers without any state of its own. The centre takes the element's colour and the rim
/// fades to black; an optional texture is spread around the rim. Vertex buffers and index lists are shared
/// process-wide, one set per fan count and vertex kind, built on first use and kept for the life of the process.
#pragma once

#include "kiv/3d/particle/ps_particle_basic.h"

#include <vector>

namespace KV3D
{

class CVertexBuffer;

class CPSFanLight : public CPSParticle,
                    public CPSColoredParticle,
                    public CPSSizedParticle,
                    public CPSRotated2DParticle,
                    public CPSMaterial,
                    public CPSTexturedParticleNoAnim
{
public:
	/// Fans drawn by one driver call at most (the size of the scratch arrays of sizes and angles).
	static constexpr uint32 MaxFansPerBatch = 128;
	static constexpr uint32 PhaseRows = 32;
	static constexpr uint32 PhaseRowLength = 128;

	enum TFanFlag : uint8
	{
		/// The material must be set up again.
		MaterialTouched = 0x01,
		/// The last set-up saw a global-colour maker on the system.
		GlobalColorUsed = 0x02,
	};

	/// nbFans triangles per fan, at least 3.
	explicit CPSFanLight(uint32 nbFans = 7);

	std::string getClassName() override { return "CPSFanLight"; }
	/// Version 2: the particle, colour, size and angle parts, the fan count, the material part, then (from 2) the
	/// smoothing, the amplitude and the texture. Reading ends with init.
	void serialize(IStream &f) override;

	void elementCreated(CPSLocated *emitterLocated, uint32 emitterIndex) override;
	void elementRemoved(uint32 index) override;
	void capacityChanged(uint32 capacity) override;
	[[nodiscard]] bool drawsTransparent() const override { return blendMode() != BlendAlphaTest; }
	void draw(bool opaque) override;
	/// One triangle per fan of every element of the located's capacity.
	[[nodiscard]] uint32 maxFaceCount() const override;

	/// Unlit, double-sided material in white; the stages are set up again before the next draw.
	virtual void init();

	CPSLocated *colorOwner() override { return _Owner; }
	CPSLocated *sizeOwner() override { return _Owner; }
	CPSLocated *angleOwner() override { return _Owner; }
	void refreshForColorChange() override { _FanFlags |= MaterialTouched; }
	void setTexture(ITexture *texture) override;
	[[nodiscard]] ITexture *getTexture() const override;

	[[nodiscard]] uint32 getNbFans() const { return _FanCount; }
	/// The phase row (31 at most is used), and the rim steps over which the radius blends back to the first one.
	void setFlickerSmoothing(uint32 smoothing) { _FlickerSmoothing = smoothing; }
	[[nodiscard]] uint32 getFlickerSmoothing() const { return _FlickerSmoothing; }
	/// The strength of the radius variation, relative to half the element's size.
	void setFlickerAmplitude(float amplitude) { _FlickerAmplitude = amplitude; }
	[[nodiscard]] float getFlickerAmplitude() const { return _FlickerAmplitude; }
	/// The phase advance per unit of the element's time.
	void setFlickerSpeed(float speed) { _FlickerSpeed = speed; }
	[[nodiscard]] float getFlickerSpeed() const { return _FlickerSpeed; }

	/// Fans that one vertex buffer holds: about 512 vertices, at least one fan.
	[[nodiscard]] uint32 getNumFansInBuffer() const;

	/// Builds the table of smoothed random phases; run once by the registration.
	static void buildRandomPhaseTab();
	/// Row k (below 32): a random curve made of slopes k + 1 entries long, smoothed 2k times.
	[[nodiscard]] static const uint8 *randomPhaseRow(uint32 row) { return _RandomPhaseTab[row & 31]; }

private:
	void getBuffers(CVertexBuffer *&vb, std::vector<uint32> *&indices);
	void updateMaterial();
	void drawFanLights(uint32 numToProcess, uint32 step);

	uint32 _FanCount = 7;
	uint32 _FlickerSmoothing = 0;
	float _FlickerAmplitude = 1.5f;
	CCountedPtr<ITexture> _Texture;
	float _FlickerSpeed = 256.f;
	uint8 _FanFlags = MaterialTouched;

	static inline uint8 _RandomPhaseTab[PhaseRows][PhaseRowLength] = {};
	static inline bool _RandomPhaseTabInitialized = false;
};

} // namespace KV3D

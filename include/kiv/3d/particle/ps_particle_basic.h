/// The base of every renderable particle kind, and the small attribute classes (mixins) that each hold one visual
/// attribute of the particles: colour, size, 2D angle, plane basis, texture, second texture stage, material.
///
/// A particle kind is a bindable of one located, which owns the positions, speeds and ages; the kind owns nothing per
/// element except what its mixins' makers keep. Each mixin holds either one constant shared by every element or an
/// owned maker that computes the value per element, forwards the element events to that maker when it asks for
/// them, and streams the maker or the constant.
#pragma once

#include "kiv/3d/material/material.h"
#include "kiv/3d/particle/ps_attrib_maker.h"
#include "kiv/3d/particle/ps_located_bindable.h"
#include "kiv/3d/particle/ps_plane_basis.h"
#include "kiv/misc/rgba.h"
#include "kiv/misc/smart_ptr.h"

#include <string>

namespace KV3D
{

class CPSLocated;
class CTextureGrouped;
class IDriver;
class ITexture;

class CPSParticle : public CPSLocatedBindable
{
public:
	CPSParticle() = default;

	/// Version 2: the bindable part, then (from 2) the automatic LOD switch.
	void serialize(IStream &f) override;

	[[nodiscard]] TPSBindableKind getKind() const override { return PSParticleKind; }
	[[nodiscard]] uint32 getPriority() const override { return 1000; }
	/// The solid pass draws opaque content, the blend pass transparent content, the tool pass the editor icons.
	void step(TPSStepPass pass, float ellapsedTime, float realEllapsedTime) override;
	/// Whether the located holds at least one element.
	[[nodiscard]] bool containsParticles() const override;

	[[nodiscard]] virtual bool drawsTransparent() const = 0;
	[[nodiscard]] virtual bool drawsOpaque() const { return !drawsTransparent(); }
	/// Draws every element of the located in the opaque or the transparent pass.
	virtual void draw(bool opaque) { (void)opaque; }
	/// The editor icon of every element: a ten-sided star.
	virtual void drawEditorIcons();
	/// The largest number of faces the kind can draw, from the located's capacity.
	[[nodiscard]] virtual uint32 maxFaceCount() const = 0;

	/// The automatic level of detail: a 16.16 step through the elements and how many to draw. The k-th drawn element
	/// reads the attributes of element (k * step) >> 16.
	void lodSourceStep(uint32 &step, uint32 &numToProcess) const;
	void disableAutoLod(bool off) { _AutoLodOff = off; }
	[[nodiscard]] bool isAutoLodDisabled() const { return _AutoLodOff; }

protected:
	bool _AutoLodOff = false;
};

/// The colour of the particles: a constant, or an owned colour maker.
class CPSColoredParticle
{
public:
	CPSColoredParticle() = default;
	virtual ~CPSColoredParticle();
	CPSColoredParticle(const CPSColoredParticle &) = delete;
	CPSColoredParticle &operator=(const CPSColoredParticle &) = delete;

	/// The constant colour; the maker is deleted.
	void setColor(CRGBA color);
	[[nodiscard]] CRGBA getColor() const { return _ConstantColor; }
	/// Takes the maker (null: back to the constant) and deletes the previous one.
	void setColorScheme(CPSAttribMaker<CRGBA> *maker);
	[[nodiscard]] CPSAttribMaker<CRGBA> *getColorScheme() const { return _ColorScheme; }

	/// The located whose elements the maker follows.
	[[nodiscard]] virtual CPSLocated *colorOwner() = 0;
	/// The kind re-derives its material and vertex-buffer choice after the colour source changed.
	virtual void refreshForColorChange() = 0;

protected:
	void newColorElement(CPSLocated *emitterLocated, uint32 emitterIndex)
	{
		makerElementCreated(_ColorScheme, emitterLocated, emitterIndex);
	}
	void deleteColorElement(uint32 index) { makerElementRemoved(_ColorScheme, index); }
	void resizeColorMaker(uint32 size);
	/// Version 1: bool (maker present), then the maker or the four bytes of the constant.
	void serializeColorScheme(IStream &f);

	CRGBA _ConstantColor{255, 255, 255, 255};
	CPSAttribMaker<CRGBA> *_ColorScheme = nullptr;
};

/// The size of the particles.
class CPSSizedParticle
{
public:
	CPSSizedParticle() = default;
	virtual ~CPSSizedParticle();
	CPSSizedParticle(const CPSSizedParticle &) = delete;
	CPSSizedParticle &operator=(const CPSSizedParticle &) = delete;

	void setSize(float size);
	[[nodiscard]] float getSize() const { return _ConstantSize; }
	void setSizeScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getSizeScheme() const { return _SizeMaker; }

	[[nodiscard]] virtual CPSLocated *sizeOwner() = 0;

protected:
	void newSizeElement(CPSLocated *emitterLocated, uint32 emitterIndex)
	{
		makerElementCreated(_SizeMaker, emitterLocated, emitterIndex);
	}
	void deleteSizeElement(uint32 index) { makerElementRemoved(_SizeMaker, index); }
	void resizeSizeMaker(uint32 size);
	/// Version 1: bool (maker present), then the maker or the float constant.
	void serializeSizeScheme(IStream &f);

	float _ConstantSize = 0.3f;
	CPSAttribMaker<float> *_SizeMaker = nullptr;
};

/// The rotation of the particles in the view plane, in 1/256 of a turn.
class CPSRotated2DParticle
{
public:
	CPSRotated2DParticle() = default;
	virtual ~CPSRotated2DParticle();
	CPSRotated2DParticle(const CPSRotated2DParticle &) = delete;
	CPSRotated2DParticle &operator=(const CPSRotated2DParticle &) = delete;

	void setAngle(float angle);
	[[nodiscard]] float getAngle() const { return _ConstantAngle; }
	void setAngleScheme(CPSAttribMaker<float> *maker);
	[[nodiscard]] CPSAttribMaker<float> *getAngleScheme() const { return _AngleMaker; }

	[[nodiscard]] virtual CPSLocated *angleOwner() = 0;

	/// 256 entries of 4 floats: entry i holds the corners (-1, 1) and (1, 1) of a unit square turned by i / 256 of a
	/// turn; the two other corners are their negations.
	[[nodiscard]] static const float *angleTable();
	/// Built once by the particle class registration.
	static void buildAngleTable();

protected:
	void newAngle2DElement(CPSLocated *emitterLocated, uint32 emitterIndex)
	{
		makerElementCreated(_AngleMaker, emitterLocated, emitterIndex);
	}
	void deleteAngle2DElement(uint32 index) { makerElementRemoved(_AngleMaker, index); }
	void resizeAngleMaker(uint32 size);
	/// Version 1: bool (maker present), then the maker or the float constant.
	void serializeAngle2DScheme(IStream &f);

	float _ConstantAngle = 0.f;
	CPSAttribMaker<float> *_AngleMaker = nullptr;

	static inline float _AngleTable[256 * 4] = {};
	static inline bool _InitializedRotTab = false;
};

/// The orientation of each particle as a plane basis.
class CPSRotated3DPlaneParticle
{
public:
	CPSRotated3DPlaneParticle() = default;
	virtual ~CPSRotated3DPlaneParticle();
	CPSRotated3DPlaneParticle(const CPSRotated3DPlaneParticle &) = delete;
	CPSRotated3DPlaneParticle &operator=(const CPSRotated3DPlaneParticle &) = delete;

	void setPlaneBasis(const CPlaneBasis &basis);
	[[nodiscard]] const CPlaneBasis &getPlaneBasis() const { return _ConstantBasis; }
	void setPlaneBasisScheme(CPSAttribMaker<CPlaneBasis> *maker);
	[[nodiscard]] CPSAttribMaker<CPlaneBasis> *getPlaneBasisScheme() const { return _BasisMaker; }

	[[nodiscard]] virtual CPSLocated *basisOwner() = 0;

protected:
	void newPlaneBasisElement(CPSLocated *emitterLocated, uint32 emitterIndex)
	{
		makerElementCreated(_BasisMaker, emitterLocated, emitterIndex);
	}
	void deletePlaneBasisElement(uint32 index) { makerElementRemoved(_BasisMaker, index); }
	void resizeBasisMaker(uint32 size);
	/// Version 1: the maker as a pointer that may be null; without one, the constant's six floats.
	void serializePlaneBasisScheme(IStream &f);

	CPSAttribMaker<CPlaneBasis> *_BasisMaker = nullptr;
	CPlaneBasis _ConstantBasis;
};

/// One texture, or a group of same-sized textures chosen per element by index.
class CPSTexturedParticle
{
public:
	CPSTexturedParticle();
	virtual ~CPSTexturedParticle();
	CPSTexturedParticle(const CPSTexturedParticle &) = delete;
	CPSTexturedParticle &operator=(const CPSTexturedParticle &) = delete;

	/// The single texture: the index maker and the group go.
	void setTexture(ITexture *texture);
	[[nodiscard]] ITexture *getTexture() const;
	/// The group: the single texture goes.
	void setTextureGroup(CTextureGrouped *group);
	[[nodiscard]] CTextureGrouped *getTextureGroup() const;
	void setTextureIndex(sint32 index);
	[[nodiscard]] sint32 getTextureIndex() const { return _ConstantTextureIndex; }
	void setTextureIndexScheme(CPSAttribMaker<sint32> *maker);
	[[nodiscard]] CPSAttribMaker<sint32> *getTextureIndexScheme() const { return _TextureIndexMaker; }

	[[nodiscard]] virtual CPSLocated *textureOwner() = 0;
	/// The kind puts the new texture into its material and re-chooses its vertex buffer.
	virtual void refreshForTextureChange() = 0;

protected:
	void newTextureIndexElement(CPSLocated *emitterLocated, uint32 emitterIndex)
	{
		makerElementCreated(_TextureIndexMaker, emitterLocated, emitterIndex);
	}
	void deleteTextureIndexElement(uint32 index) { makerElementRemoved(_TextureIndexMaker, index); }
	void resizeTextureIndexMaker(uint32 size);
	/// Version 1: bool (group present); with a group, the group, bool (index maker present), then the maker or the
	/// constant index; without one, the texture.
	void serializeTextureScheme(IStream &f);

	CCountedPtr<ITexture> _Texture;
	CCountedPtr<CTextureGrouped> _TextureGroup;
	CPSAttribMaker<sint32> *_TextureIndexMaker = nullptr;
	sint32 _ConstantTextureIndex = 0;
};

/// The optional second texture stage of the quad kinds: a second texture combined with the first, bump mapping with
/// a fallback when the driver cannot do it, and scrolling speeds.
class CPSMultiTexturedParticle
{
public:
	enum TTextureOp : sint32
	{
		StageAdd = 0,
		StageModulate = 1,
		StageDecal = 2,
		StageBumpMap = 3,
	};
	enum TMultiTextureFlag : uint8
	{
		NeedsSetup = 0x01,
		MultiTextureOn = 0x02,
		FallbackTextureOn = 0x04,
		FallbackTextureInUse = 0x08,
		BumpMapInUse = 0x10,
		BasicCapsOnly = 0x20,
		ScrollLocalTime = 0x40,
		FallbackScrollLocalTime = 0x80,
	};
	struct CScrollSpeed
	{
		float U = 0.f;
		float V = 0.f;
	};

	CPSMultiTexturedParticle();
	CPSMultiTexturedParticle(const CPSMultiTexturedParticle &) = delete;
	CPSMultiTexturedParticle &operator=(const CPSMultiTexturedParticle &) = delete;

	void enableMultiTexture(bool on);
	[[nodiscard]] bool multiTextureOn() const { return (_MultiTextureFlags & MultiTextureOn) != 0; }
	void enableFallbackTexture(bool on);
	[[nodiscard]] bool fallbackTextureOn() const { return (_MultiTextureFlags & FallbackTextureOn) != 0; }
	[[nodiscard]] bool fallbackTextureInUse() const { return (_MultiTextureFlags & FallbackTextureInUse) != 0; }
	[[nodiscard]] bool bumpMapInUse() const { return (_MultiTextureFlags & BumpMapInUse) != 0; }
	[[nodiscard]] uint8 getMultiTextureFlags() const { return _MultiTextureFlags; }
	void setScrollLocalTime(bool fallback, bool on);

	void setMainTexOp(TTextureOp op);
	[[nodiscard]] TTextureOp getMainTexOp() const { return _PrimaryOperator; }
	void setAlternateTexOp(TTextureOp op);
	[[nodiscard]] TTextureOp getAlternateTexOp() const { return _FallbackOperator; }
	void setTexture2(ITexture *texture);
	[[nodiscard]] ITexture *getTexture2() const;
	void setTexture2Alternate(ITexture *texture);
	[[nodiscard]] ITexture *getTexture2Alternate() const;
	/// Stage 0 or 1.
	void setScrollSpeed(uint stage, const CScrollSpeed &speed);
	[[nodiscard]] const CScrollSpeed &getScrollSpeed(uint stage) const { return _ScrollSpeeds[stage & 1]; }
	void setAlternateScrollSpeed(uint stage, const CScrollSpeed &speed);
	[[nodiscard]] const CScrollSpeed &getAlternateScrollSpeed(uint stage) const
	{
		return _FallbackScrollSpeeds[stage & 1];
	}
	void setBumpScale(float scale) { _BumpScale = scale; }
	[[nodiscard]] float getBumpScale() const { return _BumpScale; }

	/// Programs mat's stages for the primary texture and the second stage, choosing the fallback when the driver
	/// cannot bump map; the material is only reprogrammed after a change.
	void setupMaterial(ITexture *primary, IDriver *driver, CMaterial &mat);
	static void setupTextureStages(TTextureOp op, ITexture *tex1, ITexture *tex2, CMaterial &mat);
	/// Never set by the system: every driver is used with its full capabilities.
	static inline bool _BasicCapsOnly = false;

protected:
	/// The kind asks for a new set-up (a texture changed while multitexturing is on).
	void touchMultiTexture() { _MultiTextureFlags |= NeedsSetup; }
	/// Version 1: the flag byte with all eight bits, then the operators, textures and scroll speeds it enables.
	void serializeMultiTex(IStream &f);

	TTextureOp _PrimaryOperator = StageModulate;
	TTextureOp _FallbackOperator = StageModulate;
	CCountedPtr<ITexture> _SecondTexture;
	CCountedPtr<ITexture> _FallbackSecondTexture;
	CScrollSpeed _ScrollSpeeds[2];
	CScrollSpeed _FallbackScrollSpeeds[2];
	uint8 _MultiTextureFlags = NeedsSetup;
	float _BumpScale = 1.f;
};

/// The material a kind renders with, with the blending modes of the particles.
class CPSMaterial
{
public:
	enum TBlendMode : sint32
	{
		BlendAdd = 0,
		BlendModulate = 1,
		BlendAlpha = 2,
		BlendAlphaTest = 3,
	};

	/// Additive blending without z-write.
	CPSMaterial();
	CPSMaterial(const CPSMaterial &) = delete;
	CPSMaterial &operator=(const CPSMaterial &) = delete;

	void setBlendMode(TBlendMode mode);
	/// Read back from the material's blending flag and factors.
	[[nodiscard]] TBlendMode blendMode() const;
	/// With force, stage 1 multiplies the output of stage 0 by colour (the system's global colour); without it, a
	/// texture on stage 1 is dropped.
	void useConstantColorModulation(bool force, const CRGBA &color);
	/// Every stage below count without a texture gets a white pixel; every stage from count on loses its texture.
	void forceTextureStages(uint count);
	[[nodiscard]] CMaterial &getMaterial() { return _Material; }
	[[nodiscard]] const CMaterial &getMaterial() const { return _Material; }

protected:
	/// Version 1: the blending mode, applied again after the exchange.
	void serializeMaterial(IStream &f);

	CMaterial _Material;
};

/// A texture without animation (fan lights, ribbons).
class CPSTexturedParticleNoAnim
{
public:
	virtual ~CPSTexturedParticleNoAnim() = default;
	virtual void setTexture(ITexture *texture) = 0;
	[[nodiscard]] virtual ITexture *getTexture() const = 0;
};

/// The trail kinds.
class CPSTailParticle
{
public:
	virtual ~CPSTailParticle() = default;
	virtual void setTrailFading(bool on) = 0;
	[[nodiscard]] virtual bool trailFading() const = 0;
	virtual void setTrailSegments(uint32 nbSegs) = 0;
	[[nodiscard]] virtual uint32 trailSegments() const = 0;
	virtual void setTrailInSystemBasis(bool on) = 0;
	[[nodiscard]] virtual bool trailInSystemBasis() const = 0;
};

/// Particles that may share a few precomputed rotations.
class CPSHintParticleRotateTheSame
{
public:
	virtual ~CPSHintParticleRotateTheSame() = default;
	virtual void setSharedRotations(uint32 nbConfiguration, float minAngularVelocity, float maxAngularVelocity) = 0;
	void clearSharedRotations();
	/// The number of configurations, and the angular velocity range.
	virtual uint32 querySharedRotations(float &minAngularVelocity, float &maxAngularVelocity) const = 0;
};

/// Particles drawn as a shape, by name.
class CPSShapeParticle
{
public:
	virtual ~CPSShapeParticle() = default;
	virtual void setShape(const std::string &shape) = 0;
	[[nodiscard]] virtual std::string getShape() const = 0;
};

/// Programs one stage to colour = argument 0 x argument 1, alpha likewise.
void setModulateStage(CMaterial &mat, uint stage, CMaterial::TEnvSource source0, CMaterial::TEnvSource source1);

} // namespace KV3D

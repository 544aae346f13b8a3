/// The vertex program that bends trees in the wind: three hierarchical levels of displacement (trunk, branches,
/// leaves), each a cosine of its own phase. A vertex's red channel says how far up the hierarchy it sits and its
/// green and blue channels pick one of four phase offsets for the second and third levels.
///
/// The sixteen program texts (point lights 0..3, specular or not, normalised or not) are built once per process.
/// Phases advance only when the scene time changes, so all instances drawn in a frame share one update; each
/// instance adds its own random phase.
#pragma once

#include "kiv/3d/mesh/mesh_vertex_program.h"
#include "kiv/misc/vector.h"

namespace KV3D
{

class CMeshVPWindTree : public IMeshVertexProgram
{
public:
	static constexpr uint NumLevels = 3;

	std::string getClassName() override { return "CMeshVPWindTree"; }
	/// Version 0: the five settings of each level, then the specular flag.
	void serialize(IStream &f) override;

	/// Builds the programs on the first call of the process, and gives the instance its random phase.
	void compilePrograms(CMeshBaseInstance *instance) override;
	/// False without vertex programs, or with emulated ones.
	bool beginRender(IDriver *driver, CScene *scene, CMeshBaseInstance *instance, const CMatrix &inverseWorld,
	                 const CVector &eyePos) override;
	void endRender(IDriver *driver) override;
	void prepareMaterialHardVB(CMaterial &material, IDriver *driver, CScene *scene, IVertexBufferHard *buffer) override;
	void prepareMaterialVB(CMaterial &material, IDriver *driver, CScene *scene, CVertexBuffer &buffer) override;
	[[nodiscard]] bool requiresTangentSpace() const override { return false; }

	/// Cycles per second of each level, and the extra cycles per unit of wind power.
	float _Frequency[NumLevels] = {1.f, 1.f, 1.f};
	float _FrequencyWindFactor[NumLevels] = {};
	/// Bending amplitudes per unit of wind power.
	float _PowerXY[NumLevels] = {};
	float _PowerZ[NumLevels] = {};
	/// Added to the cosine of each level.
	float _Bias[NumLevels] = {};
	bool _SpecularLighting = false;

	[[nodiscard]] float getPhase(uint level) const { return _Phases[level]; }
	[[nodiscard]] const CVector &getMaxDelta(uint level) const { return _MaxDeltas[level]; }

private:
	float _Phases[NumLevels] = {};
	double _LastTime = 0;
	/// Nothing bends before the first phase update.
	CVector _MaxDeltas[NumLevels] = {};
};

} // namespace KV3D

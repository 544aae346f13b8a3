/// The vertex program of per-pixel (bump) lighting: it brings the strongest light's vector, and with specular its
/// half vector, into the tangent space of each vertex for the pixel stages, and lights the other lights per vertex.
/// It reads the tangent from texture coordinate set 1.
///
/// The eight program texts (directional or point light, specular or not, normalised or not) are built once per
/// process.
#pragma once

#include "kiv/3d/mesh/mesh_vertex_program.h"

namespace KV3D
{

class CMeshVPPerPixelLight : public IMeshVertexProgram
{
public:
	std::string getClassName() override { return "CMeshVPPerPixelLight"; }
	/// Version 0, then the specular flag.
	void serialize(IStream &f) override;

	void compilePrograms(CMeshBaseInstance *instance) override;
	/// False without (real) vertex programs, without per-pixel lighting, or without a directional or point light.
	bool beginRender(IDriver *driver, CScene *scene, CMeshBaseInstance *instance, const CMatrix &inverseWorld,
	                 const CVector &eyePos) override;
	void endRender(IDriver *driver) override;
	void prepareMaterialHardVB(CMaterial &material, IDriver *driver, CScene *scene, IVertexBufferHard *buffer) override;
	void prepareMaterialVB(CMaterial &material, IDriver *driver, CScene *scene, CVertexBuffer &buffer) override;
	[[nodiscard]] bool requiresTangentSpace() const override { return true; }

	/// Switches the program on for a per-pixel lit material, off for any other; true when that changed the
	/// driver's program.
	bool setupForMaterial(CMaterial &material, IDriver *driver, CScene *scene);

	bool _SpecularLighting = true;

	[[nodiscard]] bool isEnabled() const { return _Enabled; }
	[[nodiscard]] bool isPointLight() const { return _IsPointLight; }

private:
	void enable(bool on, IDriver *driver);

	bool _Enabled = false;
	bool _IsPointLight = false;
};

} // namespace KV3D

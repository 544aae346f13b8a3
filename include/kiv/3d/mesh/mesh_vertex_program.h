/// The vertex program object that a mesh geometry may carry (wind trees, per-pixel lighting). The geometry owns at
/// most one, streams it by class name and drives it around each draw: compile once per instance, begin (which may
/// refuse, and the mesh is then drawn by the fixed pipeline), a set-up per material, end.
#pragma once

#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/stream.h"

namespace KVMISC
{
class CMatrix;
class CVector;
} // namespace KVMISC

namespace KV3D
{
using namespace KVMISC;

class CMaterial;
class CMeshBaseInstance;
class CScene;
class CVertexBuffer;
class IDriver;
class IVertexBufferHard;

class IMeshVertexProgram : public IStreamable, public CRefCount
{
public:
	~IMeshVertexProgram() override = default;

	/// Called when a geometry prepares a new instance.
	virtual void compilePrograms(CMeshBaseInstance *instance) = 0;
	/// Whether the program is used for this draw. inverseWorld takes world space into the instance's space.
	virtual bool beginRender(IDriver *driver, CScene *scene, CMeshBaseInstance *instance, const CMatrix &inverseWorld,
	                         const CVector &eyePos) = 0;
	virtual void endRender(IDriver *driver) = 0;
	/// The per-material set-up, drawing from a hard or from a plain vertex buffer.
	virtual void prepareMaterialHardVB(CMaterial &material, IDriver *driver, CScene *scene,
	                                   IVertexBufferHard *buffer) = 0;
	virtual void prepareMaterialVB(CMaterial &material, IDriver *driver, CScene *scene, CVertexBuffer &buffer) = 0;
	/// True when the program reads tangents from texture set 1.
	[[nodiscard]] virtual bool requiresTangentSpace() const = 0;
};

} // namespace KV3D

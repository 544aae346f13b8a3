// A particle-system object names a shape file of its own: the exporter reads that shape and places it where the
// node stands.

#include "scene_exporter.h"

#include "kiv/3d/particle/particle_system_shape.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file_stream.h"
#include "platform/max/inode.h"
#include "platform/max/object.h"
#include "platform/max/script_listener.h"

#include <memory>

using namespace KV3D;
using namespace KVMISC;

namespace
{

/// The chunk of the particle-system object that holds the path of its shape file.
constexpr uint32 ParticleSystemFileId = 1970;

void printInListener(const std::string &text)
{
	init_thread_locals();
	if (CharStream *out = thread_locals()->current_stdout)
		out->puts(text.c_str());
}

} // namespace

IShape *CSceneExporter::makeParticleSystemShape(INode *node, TimeValue time)
{
	Object *object = node->EvalWorldState(time).obj;
	kvassertAs(object, "obj");
	if (!object)
		return nullptr;
	const std::string fileName = readAppDataString(object, ParticleSystemFileId, "");
	if (fileName.empty())
		return nullptr;

	CIFile file;
	if (!file.open(fileName))
	{
		printInListener("Error : Can't find " + fileName + " while exporting a particle system \n");
		return nullptr;
	}
	CShapeStream stream;
	stream.serialize(file);
	std::unique_ptr<IShape> read(stream.getShape());
	auto *shape = dynamic_cast<CParticleSystemShape *>(read.get());
	if (!shape)
	{
		reportError(
		    ("The file " + fileName + " of the particle system " + nodeNameString(node) + " holds no particle system")
		        .c_str());
		return nullptr;
	}

	Matrix3 local;
	nodeLocalMatrix(local, node, time);
	CVector scale, position;
	CQuat rotation;
	splitMatrix(scale, rotation, position, local);
	shape->getScaleTrack().setDefaultValue(scale);
	shape->getRotationTrack().setDefaultValue(rotation);
	shape->getPositionTrack().setDefaultValue(position);
	read.release();
	return shape;
}

// Names, and the conversions of host matrices, points and colours into engine ones. Both sides use the same
// axes; only the sign of a quaternion's w differs.

#include "scene_exporter.h"

#include "kiv/misc/file.h"
#include "platform/max/color.h"
#include "platform/max/decomp.h"
#include "platform/max/inode.h"
#include "platform/max/matrix3.h"
#include "platform/max/object.h"

#include <algorithm>
#include <cstring>

using namespace KVMISC;

std::string CSceneExporter::nodeNameString(INode *node)
{
	return node && node->GetName() ? node->GetName() : "";
}

std::string CSceneExporter::toStdString(const MSTR &text)
{
	return text.str();
}

namespace
{

const Class_ID SettingsClassId(NodeAppDataClassIdA, NodeAppDataClassIdB);

/// The chunk's text up to its first zero byte; false when there is no chunk.
bool chunkText(Animatable *owner, KVMISC::uint32 id, std::string &text)
{
	const AppDataChunk *chunk = owner->GetAppDataChunk(SettingsClassId, NodeAppDataSuperClassId, id);
	if (!chunk)
		return false;
	const char *data = static_cast<const char *>(chunk->data);
	text = data ? std::string(data, strnlen(data, chunk->length)) : std::string();
	return true;
}

} // namespace

std::string CSceneExporter::getShapeName(INode *node)
{
	if (!node)
		return {};
	std::string text;
	if (chunkText(node, AppDataInstanceShape, text))
		return text.empty() ? nodeNameString(node) : text;
	if (Object *object = node->EvalWorldState(0).obj)
		if (chunkText(object, AppDataInstanceShape, text) && !text.empty())
			return CFile::getFilename(text);
	return nodeNameString(node);
}

void CSceneExporter::nodeLocalMatrix(Matrix3 &out, INode *node, TimeValue time)
{
	out = node->GetNodeTM(time);
	if (INode *parent = node->GetParentNode())
		out = out * Inverse(parent->GetNodeTM(time));
}

void CSceneExporter::maxToEngineMatrix(CMatrix &out, const Matrix3 &in)
{
	out.setIdentity();
	const Point3 i = in.GetRow(0), j = in.GetRow(1), k = in.GetRow(2), t = in.GetRow(3);
	out.setRotationAxes(CVector(i.x, i.y, i.z), CVector(j.x, j.y, j.z), CVector(k.x, k.y, k.z));
	out.setTranslation(CVector(t.x, t.y, t.z));
}

void CSceneExporter::engineToMaxMatrix(Matrix3 &out, const CMatrix &in)
{
	out.IdentityMatrix();
	const CVector i = in.getAxisI(), j = in.getAxisJ(), k = in.getAxisK(), t = in.getPos();
	out.SetRow(0, Point3(i.x, i.y, i.z));
	out.SetRow(1, Point3(j.x, j.y, j.z));
	out.SetRow(2, Point3(k.x, k.y, k.z));
	out.SetRow(3, Point3(t.x, t.y, t.z));
	out.ClearIdentFlag(POS_IDENT);
}

void CSceneExporter::splitMatrix(CVector &scale, CQuat &rotation, CVector &position, const Matrix3 &in)
{
	AffineParts parts;
	decomp_affine(in, &parts);
	position = CVector(parts.t.x, parts.t.y, parts.t.z);
	rotation = CQuat(parts.q.x, parts.q.y, parts.q.z, -parts.q.w);

	// The stretch in the frame of the matrix: its diagonal is the scale along the node's own axes.
	Matrix3 u;
	parts.u.MakeMatrix(u);
	const Matrix3 stretch = Inverse(u) * ScaleMatrix(parts.k) * u;
	CMatrix converted;
	maxToEngineMatrix(converted, stretch);
	scale =
	    CVector(parts.f * converted.getAxisI().x, parts.f * converted.getAxisJ().y, parts.f * converted.getAxisK().z);
}

void CSceneExporter::textureMatrixToEngine(const Matrix3 &in, CMatrix &out)
{
	// Texture transforms go over as they are: no V flip.
	maxToEngineMatrix(out, in);
}

void CSceneExporter::pointToVector(CVector &out, const Point3 &in)
{
	out = CVector(in.x, in.y, in.z);
}

namespace
{

uint8 toByte(float component)
{
	return uint8(std::clamp(component * 255.f + 0.5f, 0.f, 255.f));
}

} // namespace

void CSceneExporter::colorToRGBA(CRGBA &out, const Color &in)
{
	out = CRGBA(toByte(in.r), toByte(in.g), toByte(in.b), 255);
}

void CSceneExporter::composeTransform(CMatrix &result, const CVector &scale, const CQuat &rotation,
                                      const CVector &position)
{
	result.setIdentity();
	result.translate(position);
	result.rotateQuat(rotation);
	result.scaleAxes(scale);
}

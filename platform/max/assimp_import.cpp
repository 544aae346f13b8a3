// Scene import through assimp: the node hierarchy with unique names, turned Z up; each node's meshes, light or
// camera; materials; skins as Skin modifiers bound in the pose the file gives; morph targets as hidden nodes under
// a Morpher; and the first animation as linear keyed controllers.
#include "platform/max/assimp_import.h"

#include "platform/max/camera.h"
#include "platform/max/control.h"
#include "platform/max/decomp.h"
#include "platform/max/helper.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/light.h"
#include "platform/max/morpher.h"
#include "platform/max/mtl.h"
#include "platform/max/node_names.h"
#include "platform/max/param_block.h"
#include "platform/max/skin.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace
{

using namespace assimp_import;

// Rebuilds an assimp scene inside the open scene. importSceneFile reads and checks the file, then
// hands the result to a SceneImport. Its run goes in a fixed order: index the names, make the
// nodes from parent to child, bind the skins, then key the first animation. The later passes find
// their nodes through the containers that makeNode and makeMorphTargets fill, so the whole tree
// has to exist before they start.
constexpr float DegreesPerRadian = 57.29577951308232f;
// Used by animate when the file gives no positive rate: tick 50 then falls at 2 seconds.
constexpr float DefaultTicksPerSecond = 25.0f;

// Each host row is a column of m, and the fourth column, the translation, becomes the last row.
// Products therefore read left to right, the child's matrix before its parent's.
Matrix3 hostMatrix(const aiMatrix4x4 &m)
{
	// assimp's matrices act on column vectors, the host's on row vectors.
	return Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3),
	               Point3(m.a4, m.b4, m.c4));
}

Point3 hostPoint(const aiVector3D &v)
{
	return Point3(v.x, v.y, v.z);
}

// Goes through a matrix laid out as in hostMatrix instead of copying the four components, so the
// host's own conversion settles the sign convention.
Quat hostRotation(const aiQuaternion &q)
{
	const aiMatrix3x3 m = q.GetMatrix();
	return Quat(Matrix3(Point3(m.a1, m.b1, m.c1), Point3(m.a2, m.b2, m.c2), Point3(m.a3, m.b3, m.c3), Point3()));
}

// Rounds to the nearest host tick and limits the result to 2^30 either way, so that it fits a
// TimeValue. The rate must not be zero; animate passes only positive ones.
TimeValue hostTime(double ticks, double ticksPerSecond)
{
	const double seconds = ticks / ticksPerSecond;
	return TimeValue(std::clamp(std::lround(seconds * TIME_TICKSPERSEC), -(1L << 30), 1L << 30));
}

/// A light's or camera's frame in its node: placed at position, looking down its -Z along direction.
void placeLooking(INode *node, const aiVector3D &position, const aiVector3D &direction, const aiVector3D &up)
{
	// The view runs down -Z, so z points against it: looking along (0, 0, -1) gives z = (0, 0, 1).
	Point3 z = -hostPoint(direction).Normalize();
	if (z.Length() == 0.0f)
		return;
	Point3 y = hostPoint(up);
	// An up vector that is zero or parallel to the view gives no side axis. Y replaces it unless z
	// lies close to Y: z = (0, 1, 0) takes (0, 0, 1) instead.
	if ((y ^ z).Length() < 1e-4f)
		y = std::fabs(z.y) < 0.9f ? Point3(0.0f, 1.0f, 0.0f) : Point3(0.0f, 0.0f, 1.0f);
	const Point3 x = (y ^ z).Normalize();
	// Rebuilt from z and x, so the three axes stay perpendicular even when the given up vector
	// leans.
	y = z ^ x;
	// The offset moves only the object, so the node's own transform and its children stay as the
	// file has them.
	node->SetObjOffsetPos(hostPoint(position));
	node->SetObjOffsetRot(Quat(Matrix3(x, y, z, Point3())));
}

// Holds the scene and the interface by reference, so both must outlive it. Its containers are only
// added to, which suits one run per instance.
class SceneImport
{
public:
	SceneImport(const aiScene &scene, const std::string &folder, Interface &ip)
	    : _Scene(scene), _Ip(ip), _Names(ip.GetRootNode()), _Materials(scene, folder)
	{
	}

	void run()
	{
		// Comes first because hostNode, which the skin and animation passes call, starts from
		// these names.
		gatherNames(_Scene.mRootNode);
		// The file's scene is Y up, the host's Z up: a quarter turn about X stands it up.
		const Matrix3 standUp(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, -1.0f, 0.0f), Point3());
		// With the turn, a point at (0, 1, 0) goes to (0, 0, 1) and one at (0, 0, 1) goes to (0,
		// -1, 0).
		const Matrix3 up = zUp() ? Matrix3() : standUp;
		const aiNode &root = *_Scene.mRootNode;
		if (carriesNothing(root))
		{
			// An empty root is the file's container, not a node of the scene: its children stand in its place.
			const Matrix3 above = hostMatrix(root.mTransformation) * up;
			// The dropped root's transform goes into each child's local matrix, so the children
			// keep their place in the world.
			for (unsigned i = 0; i < root.mNumChildren; ++i)
				makeNode(*root.mChildren[i], _Ip.GetRootNode(), above, Matrix3());
		}
		else
			makeNode(root, _Ip.GetRootNode(), up, Matrix3());
		// Waits for the whole tree, since a skin's bones may come later in it than the mesh.
		for (const auto &entry : _Nodes)
			bindSkin(entry.second);
		if (_Scene.mNumAnimations > 0 && _Scene.mAnimations[0])
			animate(*_Scene.mAnimations[0]);
	}

private:
	bool zUp() const
	{
		// Stays 1 when the lookup fails, so a file without this entry counts as Y up; only the
		// value 2 skips the turn.
		int axis = 1;
		return _Scene.mMetaData && _Scene.mMetaData->Get("UpAxis", axis) && axis == 2;
	}

	void gatherNames(const aiNode *node)
	{
		// Names may repeat in the file, hence a multimap. A root that run leaves out is indexed as
		// well.
		_ByName.emplace(node->mName.C_Str(), node);
		for (unsigned i = 0; i < node->mNumChildren; ++i)
			gatherNames(node->mChildren[i]);
	}

	bool isBone(const aiNode &node) const
	{
		// Walks every bone of every mesh, which is affordable because only the test of the root
		// asks.
		for (unsigned m = 0; m < _Scene.mNumMeshes; ++m)
			for (unsigned b = 0; b < _Scene.mMeshes[m]->mNumBones; ++b)
				if (_Scene.mMeshes[m]->mBones[b]->mName == node.mName)
					return true;
		return false;
	}

	bool carriesNothing(const aiNode &node) const
	{
		// A root that is lit, viewed through, skinned to or keyed must become a node, or that data
		// would have nothing to attach to. One without children is kept too, since dropping it
		// would import nothing.
		return node.mNumMeshes == 0 && !findLight(node.mName) && !findCamera(node.mName) && !isBone(node) &&
		       !animated(node.mName) && node.mNumChildren > 0;
	}

	const aiLight *findLight(const aiString &name) const
	{
		// assimp ties a light to its node by name alone, so the names must be equal.
		for (unsigned i = 0; i < _Scene.mNumLights; ++i)
			if (_Scene.mLights[i]->mName == name)
				return _Scene.mLights[i];
		return nullptr;
	}

	const aiCamera *findCamera(const aiString &name) const
	{
		for (unsigned i = 0; i < _Scene.mNumCameras; ++i)
			if (_Scene.mCameras[i]->mName == name)
				return _Scene.mCameras[i];
		return nullptr;
	}

	bool animated(const aiString &name) const
	{
		// Looks only at the first animation, the same one that run passes to animate.
		if (_Scene.mNumAnimations == 0 || !_Scene.mAnimations[0])
			return false;
		const aiAnimation &anim = *_Scene.mAnimations[0];
		for (unsigned c = 0; c < anim.mNumChannels; ++c)
			if (anim.mChannels[c]->mNodeName == name)
				return true;
		return false;
	}

	/// Makes the node and its subtree; above is what the file's matrices of the node stand in (the empty root and
	/// the turn to Z up) for a node directly under the host's root, identity deeper down.
	void makeNode(const aiNode &source, INode *parent, const Matrix3 &above, const Matrix3 &parentWorld)
	{
		std::vector<unsigned> meshes(source.mMeshes, source.mMeshes + source.mNumMeshes);
		// Gives a null object when no mesh has a usable triangle; the node then counts as having
		// no geometry.
		MergedMesh merged = mergeMeshes(_Scene, meshes);
		Object *object = merged.object;
		// Geometry wins over a light or camera of the same name. A node with none of them becomes
		// a dummy, which keeps its place for children and bones.
		if (!object)
		{
			if (const aiLight *light = findLight(source.mName))
				object = makeLight(*light);
			else if (const aiCamera *camera = findCamera(source.mName))
				object = makeCamera(*camera);
			else
				object = new DummyObject;
		}
		INode *node = _Ip.CreateObjectNode(object);
		// The name taken may differ from the file's, so later lookups go by the source node and
		// not by the host's name.
		node->SetName(_Names.take(source.mName.C_Str()).c_str());
		if (parent != _Ip.GetRootNode())
			parent->AttachChild(node, FALSE);
		// The node's own matrix acts first, then what stood above it: in a Y up file an offset of
		// (0, 2, 0) under the host's root becomes (0, 0, 2).
		const Matrix3 local = hostMatrix(source.mTransformation) * above;
		setLocal(node, local);
		const Matrix3 world = local * parentWorld;
		_Nodes.emplace_back(&source, node);
		// The world matrix of the file's pose, built up along the recursion; bindSkin reads it.
		_Static[node] = world;
		// Kept because animate has to apply the same matrix to each key of the node.
		_Above[node] = above;

		if (object->SuperClassID() == LIGHT_CLASS_ID)
		{
			// Cannot be null: the object is a light only because this same lookup succeeded above.
			const aiLight &light = *findLight(source.mName);
			placeLooking(node, light.mPosition, light.mDirection, light.mUp);
		}
		else if (object->SuperClassID() == CAMERA_CLASS_ID)
		{
			const aiCamera &camera = *findCamera(source.mName);
			placeLooking(node, camera.mPosition, camera.mLookAt, camera.mUp);
		}
		if (merged.object)
		{
			// Must come before the move below, which empties merged.
			node->SetMtl(materialFor(merged, source.mName.C_Str()));
			_Merged[node] = std::move(merged);
			// Needs the entry just stored in _Merged and the local transform set above.
			makeMorphTargets(node, parent);
		}
		// The children get identity for above, since this node already carries the turn; applying
		// it again would turn them twice.
		for (unsigned i = 0; i < source.mNumChildren; ++i)
			makeNode(*source.mChildren[i], node, Matrix3(), world);
	}

	void setLocal(INode *node, const Matrix3 &local)
	{
		// Every node made here passes through setLocal, so animate can count on a transform
		// controller being there.
		if (!node->GetTMController())
			node->SetTMController(NewDefaultMatrix3Controller());
		Matrix3 m = local;
		node->GetTMController()->SetValue(0, &m, 1, CTRL_ABSOLUTE);
	}

	Mtl *materialFor(const MergedMesh &merged, const std::string &nodeName)
	{
		// With one mesh all faces have material id 0 and the material goes on directly. With more,
		// the faces of mesh i have id i, so the sub-materials must follow the order of
		// merged.meshes.
		if (merged.meshes.size() == 1)
			return _Materials.get(merged.meshes[0]->mMaterialIndex);
		MultiMtl *multi = NewDefaultMultiMtl();
		multi->SetName(MSTR(nodeName + " materials"));
		multi->SetNumSubMtls(int(merged.meshes.size()));
		for (size_t i = 0; i < merged.meshes.size(); ++i)
			multi->SetSubMtl(int(i), _Materials.get(merged.meshes[i]->mMaterialIndex));
		return multi;
	}

	Object *makeLight(const aiLight &light)
	{
		// Point, ambient, area and undefined lights all end up as omni lights.
		const int type = light.mType == aiLightSource_SPOT          ? FSPOT_LIGHT
		                 : light.mType == aiLightSource_DIRECTIONAL ? DIR_LIGHT
		                                                            : OMNI_LIGHT;
		GenLight *made = NewDefaultLight(type);
		Point3 colour(light.mColorDiffuse.r, light.mColorDiffuse.g, light.mColorDiffuse.b);
		// File colours can exceed 1, so the largest component moves into the intensity: (4, 2, 0)
		// becomes colour (1, 0.5, 0) at intensity 4. The floor of 1 leaves dimmer colours as they
		// are.
		const float intensity = std::max({colour.x, colour.y, colour.z, 1.0f});
		colour = colour / intensity;
		made->SetRGBColor(0, colour);
		made->SetIntensity(0, intensity);
		if (type == FSPOT_LIGHT)
		{
			// Cone angles come in radians: 0.7854 gives 45 degrees. The lower limit of 1 also
			// keeps the hotspot's range below valid, from 0.5 up to the falloff.
			const float falloff = std::clamp(light.mAngleOuterCone * DegreesPerRadian, 1.0f, 179.0f);
			made->SetFallsize(0, falloff);
			made->SetHotspot(0, std::clamp(light.mAngleInnerCone * DegreesPerRadian, 0.5f, falloff));
		}
		return made;
	}

	Object *makeCamera(const aiCamera &camera)
	{
		auto *made = new GenCamera(FREE_CAMERA);
		// The readers of the common formats give the whole horizontal angle, whatever assimp's header says.
		if (camera.mHorizontalFOV > 0.0f)
			made->SetFOV(0, camera.mHorizontalFOV);
		// A zero distance means the file gives none, and the camera keeps its default. The far
		// plane is taken only when it lies beyond the near one.
		if (camera.mClipPlaneNear > 0.0f)
			made->SetClipDist(0, CAM_HITHER_CLIP, camera.mClipPlaneNear);
		if (camera.mClipPlaneFar > camera.mClipPlaneNear)
			made->SetClipDist(0, CAM_YON_CLIP, camera.mClipPlaneFar);
		return made;
	}

	// ---- Skins -------------------------------------------------------------------------------------------------

	INode *hostNode(const aiString &name) const
	{
		// Goes from the name to the file's node and from there to the host's. The result is null
		// for an unknown name and for a root that was left out, so callers must check.
		const auto found = _ByName.find(name.C_Str());
		if (found == _ByName.end())
			return nullptr;
		for (const auto &[source, node] : _Nodes)
			if (source == found->second)
				return node;
		return nullptr;
	}

	void bindSkin(INode *node)
	{
		const auto found = _Merged.find(node);
		if (found == _Merged.end())
			return;
		const MergedMesh &merged = found->second;
		// One mesh with bones is enough to give the whole merged object a skin.
		bool boned = false;
		for (const aiMesh *mesh : merged.meshes)
			boned = boned || mesh->mNumBones > 0;
		if (!boned)
			return;

		auto *skin = new SkinMod;
		AddModifierToNode(node, skin);
		// Bound as the file's scene stands, not as its animation starts.
		const Matrix3 meshWorld = _Static[node];
		skin->SetSkinTm(node, meshWorld, meshWorld);

		// The influences of each welded vertex come from the first source vertex that welded into it.
		const int vertexCount = merged.object->GetMesh().getNumVerts();
		// A mesh index of -1 marks a welded vertex that no source vertex has claimed yet.
		std::vector<std::pair<int, unsigned>> firstSource(static_cast<size_t>(vertexCount), {-1, 0u});
		for (size_t m = 0; m < merged.meshes.size(); ++m)
			for (unsigned v = 0; v < merged.weld[m].size(); ++v)
				if (firstSource[size_t(merged.weld[m][v])].first < 0)
					firstSource[size_t(merged.weld[m][v])] = {int(m), v};
		// Influences are collected per welded vertex across all bones, because AddWeights takes a
		// vertex's bones and weights together.
		std::vector<Tab<INode *>> bones(static_cast<size_t>(vertexCount));
		std::vector<Tab<float>> weights(static_cast<size_t>(vertexCount));
		for (size_t m = 0; m < merged.meshes.size(); ++m)
		{
			const aiMesh &mesh = *merged.meshes[m];
			for (unsigned b = 0; b < mesh.mNumBones; ++b)
			{
				const aiBone &bone = *mesh.mBones[b];
				INode *boneNode = hostNode(bone.mName);
				if (!boneNode)
					continue;
				skin->AddBoneEx(boneNode, 0);
				// The offset matrix takes the mesh's space into the bone's as they stood when bound.
				aiMatrix4x4 toBone = bone.mOffsetMatrix;
				// The inverse offset takes the bone's space into the mesh's, and meshWorld takes
				// that into the world. With the mesh at x = 10 and an offset of -2 along x, the
				// bone was bound at x = 12.
				const Matrix3 bind = Inverse(hostMatrix(toBone)) * meshWorld;
				skin->SetBoneTm(boneNode, bind, bind);
				for (unsigned w = 0; w < bone.mNumWeights; ++w)
				{
					const aiVertexWeight &weight = bone.mWeights[w];
					// A larger id would index past the end of this mesh's weld table.
					if (weight.mVertexId >= mesh.mNumVertices)
						continue;
					const int welded = merged.weld[m][weight.mVertexId];
					// If vertex 7 of mesh 0 and vertex 2 of mesh 1 weld together, only vertex 7's
					// weights count; adding both would list the influences twice.
					if (firstSource[size_t(welded)] != std::pair<int, unsigned>(int(m), weight.mVertexId))
						continue;
					bones[size_t(welded)].Append(1, &boneNode);
					weights[size_t(welded)].Append(1, &weight.mWeight);
				}
			}
		}
		// Vertices that no bone influences are passed over.
		for (int v = 0; v < vertexCount; ++v)
			if (bones[size_t(v)].Count() > 0)
				skin->AddWeights(node, v, bones[size_t(v)], weights[size_t(v)]);
	}

	// ---- Morph targets -----------------------------------------------------------------------------------------

	void makeMorphTargets(INode *node, INode *parent)
	{
		const MergedMesh &merged = _Merged[node];
		MorpherMod *morpher = nullptr;
		// Channels are numbered on across all the merged meshes, up to MORPHER_CHANNELS for the
		// node.
		int channel = 0;
		for (size_t m = 0; m < merged.meshes.size(); ++m)
		{
			const aiMesh &mesh = *merged.meshes[m];
			for (unsigned a = 0; a < mesh.mNumAnimMeshes && channel < MORPHER_CHANNELS; ++a)
			{
				const aiAnimMesh &target = *mesh.mAnimMeshes[a];
				// The weld table maps vertices one to one, so a target without positions or with
				// another vertex count cannot be used.
				if (!target.mVertices || target.mNumVertices != mesh.mNumVertices)
					continue;
				RemapDir remap;
				// Cloning the whole merged mesh gives the target the same vertices as the node's
				// mesh; the parts from other source meshes keep their rest shape.
				auto *object = static_cast<TriObject *>(merged.object->Clone(remap));
				Mesh &shape = object->GetMesh();
				for (unsigned v = 0; v < target.mNumVertices; ++v)
					shape.setVert(merged.weld[m][v], hostPoint(target.mVertices[v]));
				shape.InvalidateGeomCache();
				INode *targetNode = _Ip.CreateObjectNode(object);
				const std::string wanted =
				    target.mName.length ? target.mName.C_Str() : std::string(node->GetName()) + "_target";
				targetNode->SetName(_Names.take(wanted).c_str());
				if (parent != _Ip.GetRootNode())
					parent->AttachChild(targetNode, FALSE);
				Matrix3 local;
				Interval valid;
				// Reads back the node's local transform so that the target, under the same parent,
				// stands where the node does.
				node->GetTMController()->GetValue(0, &local, valid, CTRL_ABSOLUTE);
				setLocal(targetNode, local);
				targetNode->SetMtl(node->GetMtl());
				targetNode->Hide(TRUE);
				// The modifier is made at the first usable target, so a node without one gets no
				// Morpher.
				if (!morpher)
				{
					morpher = new MorpherMod;
					AddModifierToNode(node, morpher);
				}
				morpher->SetTarget(channel, targetNode);
				// The file's weights are fractions, the channel's are percentages: 0.25 becomes
				// 25.
				morpher->SetWeight(channel, 0, target.mWeight * 100.0f);
				_MorphChannels[node].push_back(channel);
				++channel;
			}
		}
	}

	// ---- Animation ---------------------------------------------------------------------------------------------

	template <typename Key>
	Control *keyed(SClass_ID superClass, ulong classId, const std::vector<Key> &keys)
	{
		// The class id must name the linear controller that matches Key. The keys may come in any
		// order, as they are sorted after the last one is added.
		Control *control = CreateBuiltinController(superClass, Class_ID(classId, 0));
		IKeyControl *keyControl = GetKeyControlInterface(control);
		for (Key key : keys)
			keyControl->AppendKey(&key);
		keyControl->SortKeys();
		return control;
	}

	void animate(const aiAnimation &anim)
	{
		const double tps = anim.mTicksPerSecond > 0.0 ? anim.mTicksPerSecond : DefaultTicksPerSecond;
		TimeValue last = 0;
		for (unsigned c = 0; c < anim.mNumChannels; ++c)
		{
			const aiNodeAnim &channel = *anim.mChannels[c];
			INode *node = hostNode(channel.mNodeName);
			// Channels for nodes that were not made are skipped.
			if (!node)
				continue;
			Control *prs = node->GetTMController();
			// Keys are local to the file's parent; a node directly under the host's root also takes what stood
			// above it (the empty root and the turn to Z up), whose stretch is taken as uniform.
			const Matrix3 above = _Above[node];
			AffineParts parts;
			// Splits above into a turn, a stretch and a sign, because rotation and scale keys each
			// take only their share. For a plain Y up file that is the quarter turn and a stretch
			// of 1.
			decomp_affine(above, &parts);
			Matrix3 aboveTurn;
			parts.q.MakeMatrix(aboveTurn);
			const float aboveScale = (parts.k.x + parts.k.y + parts.k.z) / 3.0f * parts.f;

			// A part without keys keeps the value that setLocal gave it.
			if (channel.mNumPositionKeys > 0)
			{
				std::vector<ILinPoint3Key> keys;
				for (unsigned k = 0; k < channel.mNumPositionKeys; ++k)
				{
					ILinPoint3Key key;
					key.time = hostTime(channel.mPositionKeys[k].mTime, tps);
					// The full matrix applies here, its translation included, because positions
					// are points in the parent's space.
					key.val = hostPoint(channel.mPositionKeys[k].mValue) * above;
					keys.push_back(key);
					last = std::max(last, key.time);
				}
				prs->SetPositionController(keyed(CTRL_POSITION_CLASS_ID, LININTERP_POSITION_CLASS_ID, keys));
			}
			if (channel.mNumRotationKeys > 0)
			{
				std::vector<ILinRotKey> keys;
				Quat previous;
				for (unsigned k = 0; k < channel.mNumRotationKeys; ++k)
				{
					ILinRotKey key;
					key.time = hostTime(channel.mRotationKeys[k].mTime, tps);
					Matrix3 turn;
					hostRotation(channel.mRotationKeys[k].mValue).MakeMatrix(turn);
					// A quaternion and its negative are the same turn. Taking the sign nearer the
					// previous key keeps the interpolation from going the long way round.
					key.val = MakeClosest(Quat(turn * aboveTurn), previous);
					previous = key.val;
					keys.push_back(key);
					last = std::max(last, key.time);
				}
				prs->SetRotationController(keyed(CTRL_ROTATION_CLASS_ID, LININTERP_ROTATION_CLASS_ID, keys));
			}
			if (channel.mNumScalingKeys > 0)
			{
				std::vector<ILinScaleKey> keys;
				for (unsigned k = 0; k < channel.mNumScalingKeys; ++k)
				{
					ILinScaleKey key;
					key.time = hostTime(channel.mScalingKeys[k].mTime, tps);
					// With a stretch of 0.01 above, a key of (2, 1, 1) becomes (0.02, 0.01, 0.01).
					const Point3 s = hostPoint(channel.mScalingKeys[k].mValue);
					// A uniform stretch above adds to the scale along the node's own axes.
					key.val = ScaleValue(s * std::fabs(aboveScale));
					keys.push_back(key);
					last = std::max(last, key.time);
				}
				prs->SetScaleController(keyed(CTRL_SCALE_CLASS_ID, LININTERP_SCALE_CLASS_ID, keys));
			}
		}
		for (unsigned c = 0; c < anim.mNumMorphMeshChannels; ++c)
			last = std::max(last, animateMorph(*anim.mMorphMeshChannels[c], tps));
		// Only ever moves the end later; the start stays, and a shorter animation leaves the range
		// alone.
		if (last > _Ip.GetAnimRange().End())
			_Ip.SetAnimRange(Interval(_Ip.GetAnimRange().Start(), last));
	}

	TimeValue animateMorph(const aiMeshMorphAnim &channel, double tps)
	{
		// Named after the node, with "*" and the mesh's number after it where a node has several.
		std::string name = channel.mName.C_Str();
		// "Body*1" becomes "Body"; without a "*" the whole name is kept.
		name = name.substr(0, name.find('*'));
		INode *node = hostNode(aiString(name));
		const auto channels = node ? _MorphChannels.find(node) : _MorphChannels.end();
		// An unknown node, or one without morph targets, has nothing to key, and the 0 returned
		// cannot lower the caller's latest time.
		if (channels == _MorphChannels.end())
			return 0;
		MorpherMod *morpher = findMorpher(node);
		if (!morpher)
			return 0;
		TimeValue last = 0;
		std::vector<std::vector<ILinFloatKey>> keys(channels->second.size());
		for (unsigned k = 0; k < channel.mNumKeys; ++k)
		{
			const aiMeshMorphKey &key = channel.mKeys[k];
			const TimeValue t = hostTime(key.mTime, tps);
			last = std::max(last, t);
			// Each list gets a key at each time, so back() below is the key of time t in whichever
			// list is picked.
			for (auto &channelKeys : keys)
			{
				ILinFloatKey zero;
				zero.time = t;
				channelKeys.push_back(zero);
			}
			// A value is a position in the node's list of channels, and its weight becomes a
			// percentage: value 1 with weight 0.5 sets 50 in the second list. Positions past the
			// end are ignored.
			for (unsigned v = 0; v < key.mNumValuesAndWeights; ++v)
				if (key.mValues[v] < keys.size())
					keys[key.mValues[v]].back().val = float(key.mWeights[v] * 100.0);
		}
		for (size_t i = 0; i < keys.size(); ++i)
			morpher->GetChannelBlock(channels->second[i])
			    ->SetController(0, keyed(CTRL_FLOAT_CLASS_ID, LININTERP_FLOAT_CLASS_ID, keys[i]), FALSE);
		return last;
	}

	static MorpherMod *findMorpher(INode *node)
	{
		// A node's object is a derived one only once it has a modifier; without any there is
		// nothing to search.
		Object *object = node->GetObjectRef();
		if (!object || object->ClassID() != derivObjClassID)
			return nullptr;
		auto *derived = static_cast<IDerivedObject *>(object);
		for (int i = 0; i < derived->NumModifiers(); ++i)
			if (derived->GetModifier(i)->ClassID() == MORPHER_CLASS_ID)
				return static_cast<MorpherMod *>(derived->GetModifier(i));
		return nullptr;
	}

	const aiScene &_Scene;
	Interface &_Ip;
	NodeNames _Names;
	Materials _Materials;
	std::multimap<std::string, const aiNode *> _ByName;
	// In the order of creation, parents before their children.
	std::vector<std::pair<const aiNode *, INode *>> _Nodes;
	std::map<INode *, Matrix3> _Static;
	std::map<INode *, Matrix3> _Above;
	// Only nodes with geometry have an entry, and bindSkin relies on that.
	std::map<INode *, MergedMesh> _Merged;
	std::map<INode *, std::vector<int>> _MorphChannels;
};

} // namespace

void importSceneFile(const char *path)
{
	// Owns the scene that ReadFile returns, so it must live until the import has run.
	Assimp::Importer importer;
	// Otherwise the FBX reader splits pivots into extra helper nodes, which would appear in the
	// hierarchy.
	importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
	// Applies only to meshes that come without normals, since the generating step leaves existing
	// ones alone.
	importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 60.0f);
	// Together with sorting by type this drops points and lines and leaves meshes of triangles.
	importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
	const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_SortByPType |
	                                                   aiProcess_GenSmoothNormals | aiProcess_ValidateDataStructure);
	if (!scene)
		throw MaxFileError(std::string("the file cannot be imported: ") + importer.GetErrorString());
	// A scene without meshes counts as incomplete to assimp, but lights, cameras and empty nodes make a scene.
	if (!scene->mRootNode || (scene->mNumMeshes == 0 && scene->mNumLights == 0 && scene->mNumCameras == 0 &&
	                          scene->mRootNode->mNumChildren == 0))
		throw MaxFileError("the file cannot be imported: it holds no scene");
	// Empty when path is a bare file name; the current folder then stands in for it.
	const std::string folder = std::filesystem::path(path).parent_path().string();
	SceneImport(*scene, folder.empty() ? "." : folder, *GetCOREInterface()).run();
}

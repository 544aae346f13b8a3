// The record of the node-properties dialog: the settings of several nodes merged into one, and written back.
// Every setting is a row of one of the tables below, which give its field, its chunk, the default the dialog
// shows for a node that never stored it, and how a disagreement between nodes is marked.

#include "node_properties.h"

#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include "platform/max/inode.h"

#include <algorithm>
#include <array>

using KVMISC::uint32;

namespace
{

using P = CNodePropertiesParam;

// A marker stands for "the nodes disagree" and write() skips it, so it must be a value the setting
// never really takes. A check is 0 or 1, which leaves 2 for its third state.
constexpr int CheckMarker = 2;
constexpr int ChoiceMarker = -1;
// Shared by every row of FloatSettings, so none of those settings can use -1 as a real value:
// write() would leave it unstored.
constexpr float FloatMarker = -1.f;
/// What the instance texts show where the nodes disagree; typed by the user it means "leave as it is".
const char *const InstanceMarker = "...";

/// A setting held as an int: a three-state check (marker 2) or a radio group or flag word (marker -1).
struct CIntSetting
{
	// A pointer to member, so that one loop in read() and one in write() can serve every row.
	int P::*Field;
	uint32 Id;
	// Used for the first node and for each merged one, so a node without the chunk counts as
	// holding this value. A node storing 32 for Accelerator and a node storing nothing therefore
	// agree.
	int Default;
	int Marker;
};

// A row here is all a plain int setting needs to be read, merged and written. VertexProgram is
// kept out because with several nodes it always becomes the marker, even where they agree.
const CIntSetting IntSettings[] = {
    {&P::LodBlendIn, AppDataLodBlendIn, 0, CheckMarker},
    {&P::LodBlendOut, AppDataLodBlendOut, 0, CheckMarker},
    {&P::LodCoarseMesh, AppDataLodCoarseMesh, 0, CheckMarker},
    {&P::LodDynamicMesh, AppDataLodDynamicMesh, 0, CheckMarker},
    {&P::ActiveMrm, AppDataActiveMrm, 0, CheckMarker},
    {&P::MrmSkinReduction, AppDataMrmSkinReduction, 1, ChoiceMarker},
    {&P::LodCharacter, AppDataLodCharacter, 0, CheckMarker},
    {&P::Accelerator, AppDataAccelerator, 32, ChoiceMarker},
    {&P::InterfaceNormalsFromSceneObjects, AppDataInterfaceNormalsFromSceneObjects, 0, CheckMarker},
    {&P::DontAddToScene, AppDataDontAddToScene, 0, CheckMarker},
    {&P::DontExport, AppDataDontExport, 0, CheckMarker},
    {&P::RealTimeLight, AppDataRealTimeLight, 1, CheckMarker},
    {&P::LightmapLight, AppDataLightmapLight, 1, CheckMarker},
    {&P::RealTimeSunLight, AppDataRealTimeSunLight, 0, CheckMarker},
    {&P::VertexLightAttenuation, AppDataVertexLightAttenuation, 0, CheckMarker},
    {&P::AnimatedDynamicLight, AppDataAnimatedDynamicLight, 0, CheckMarker},
    {&P::FloatingObject, AppDataFloatingObject, 0, CheckMarker},
    {&P::SkeletonWeightEnable, AppDataSkeletonWeightEnable, 0, CheckMarker},
    {&P::ZoneSymmetry, AppDataZoneSymmetry, 0, CheckMarker},
    {&P::UseRemanence, AppDataUseRemanence, 0, CheckMarker},
    {&P::RemanenceShiftTexture, AppDataRemanenceShiftTexture, 1, CheckMarker},
    {&P::RemanenceSliceNumber, AppDataRemanenceSliceNumber, 16, ChoiceMarker},
    {&P::ExportNodeAnimation, AppDataExportNodeAnimation, 0, CheckMarker},
    {&P::ExportAnimationPrefixName, AppDataExportAnimationPrefixName, 0, CheckMarker},
    {&P::ExportNoteTrack, AppDataExportNoteTrack, 0, CheckMarker},
    {&P::ExportAnimatedMaterials, AppDataExportAnimatedMaterials, 0, CheckMarker},
    {&P::AutomaticAnimation, AppDataAutomaticAnimation, 0, CheckMarker},
    {&P::Vegetable, AppDataVegetable, 0, CheckMarker},
    {&P::VegetableAlphaBlend, AppDataVegetableAlphaBlend, 0, ChoiceMarker},
    {&P::VegetableAlphaBlendOnLighted, AppDataVegetableAlphaBlendOnLighted, 0, ChoiceMarker},
    {&P::VegetableAlphaBlendOffLighted, AppDataVegetableAlphaBlendOffLighted, 0, ChoiceMarker},
    {&P::VegetableDoubleSided, AppDataVegetableDoubleSided, 0, CheckMarker},
    {&P::VegetableForceBestSidedLighting, AppDataVegetableForceBestSidedLighting, 0, CheckMarker},
    {&P::VegetableBendCenter, AppDataVegetableBendCenter, 0, ChoiceMarker},
    {&P::Collision, AppDataCollision, 0, CheckMarker},
    {&P::CollisionExterior, AppDataCollisionExterior, 0, CheckMarker},
    {&P::BoneScale, AppDataBoneScale, 0, CheckMarker},
};

/// A number the user types: shown as the text of the stored number, stored as the text typed.
struct CNumberTextSetting
{
	// Empty text is the marker for these rows: read() sets it on a disagreement and write() then
	// leaves each node's stored number alone.
	std::string P::*Field;
	uint32 Id;
	float Default;
	// Selects the int reader and formatter; the default is then cast, so 11.f is used as 11.
	bool Integer;
};

const CNumberTextSetting NumberTextSettings[] = {
    {&P::LodDistMax, AppDataLodDistMax, 1000.f, false},
    {&P::LodBlendLength, AppDataLodBlendLength, 5.f, false},
    {&P::MrmStepCount, AppDataMrmStepCount, 11.f, true},
    {&P::MrmDivisor, AppDataMrmDivisor, 20.f, true},
    {&P::MrmDistFinest, AppDataMrmDistFinest, 5.f, false},
    {&P::MrmDistMiddle, AppDataMrmDistMiddle, 30.f, false},
    {&P::MrmDistCoarsest, AppDataMrmDistCoarsest, 200.f, false},
    {&P::VegetableBendFactor, AppDataVegetableBendFactor, 1.f, false},
    {&P::SkeletonWeight, AppDataSkeletonWeight, 0.f, false},
    {&P::ZoneRotation, AppDataZoneRotation, 0.f, true},
};

// A free text. Unlike the number texts, each row picks its own marker, because an empty string can
// be a real value, as for the instance texts.
struct CStringSetting
{
	std::string P::*Field;
	uint32 Id;
	/// The default; null for the text of DefaultNumber.
	const char *Default;
	// Read only when Default is null. It goes through floatToText, so the default has the same
	// form as other formatted numbers.
	float DefaultNumber;
	const char *Marker;
	/// A single node stores even the marker text.
	bool AlwaysForOneNode;
};

// Where the marker is the empty string, the last column decides whether an emptied field is stored
// for a single node: it is for LightGroupName, it is not for LumelSizeMul.
const CStringSetting StringSettings[] = {
    {&P::InstanceShape, AppDataInstanceShape, "", 0.f, InstanceMarker, true},
    {&P::InstanceName, AppDataInstanceName, "", 0.f, InstanceMarker, false},
    {&P::InstanceGroupName, AppDataInstanceGroupName, "", 0.f, InstanceMarker, false},
    {&P::InterfaceFile, AppDataInterfaceFile, "", 0.f, "", false},
    {&P::LumelSizeMul, AppDataLumelSizeMul, "1.0", 0.f, "", false},
    {&P::SoftShadowRadius, AppDataSoftShadowRadius, nullptr, 1.4f, "", false},
    {&P::SoftShadowConeLength, AppDataSoftShadowConeLength, nullptr, 15.f, "", false},
    {&P::LightGroupName, AppDataLightGroupName, "(Use KivLight Modifier)", 0.f, "", true},
    {&P::BoneScaleNameExt, AppDataBoneScaleNameExt, "", 0.f, "", true},
};

struct CFloatSetting
{
	float P::*Field;
	uint32 Id;
	float Default;
};

const CFloatSetting FloatSettings[] = {
    {&P::InterfaceThreshold, AppDataInterfaceThreshold, 0.1f},
    {&P::RemanenceSamplingPeriod, AppDataRemanenceSamplingPeriod, 0.02f},
    {&P::RemanenceRollupRatio, AppDataRemanenceRollupRatio, 1.f},
};

// Nodes are compared by this text, not by the number, so two values that format alike count as
// equal.
std::string numberText(INode *node, const CNumberTextSetting &setting)
{
	if (setting.Integer)
		return CSceneExporter::intToText(CSceneExporter::readAppDataInt(node, setting.Id, int(setting.Default)));
	return CSceneExporter::floatToText(CSceneExporter::readAppDataFloat(node, setting.Id, setting.Default));
}

std::string stringOf(INode *node, const CStringSetting &setting)
{
	const std::string fallback =
	    setting.Default ? std::string(setting.Default) : CSceneExporter::floatToText(setting.DefaultNumber);
	return CSceneExporter::readAppDataString(node, setting.Id, fallback);
}

// Kept out of NumberTextSettings because write() stores this one as a float after limiting it, not
// as the typed text.
std::string boneLodDistanceText(INode *node)
{
	return CSceneExporter::floatToText(CSceneExporter::readAppDataFloat(node, AppDataBoneLodDistance, 0.f));
}

// The chunks are numbered consecutively from AppDataRadialNormals, one for each k below
// RadialNormalCount; read() and write() must use the same offset.
std::string radialNormalOf(INode *node, int k)
{
	return CSceneExporter::readAppDataString(node, AppDataRadialNormals + uint32(k), "");
}

/// The names of the node's LOD list, at most the ten the dialog keeps, without the empty ones.
std::vector<std::string> lodNamesOf(INode *node)
{
	// The stored count is not relied on: -3 gives no names, and a count above MaxLodNames is cut
	// to it, which also keeps the chunk ids within the range of the list.
	const int count = std::clamp(CSceneExporter::readAppDataInt(node, AppDataLodNameCount, 0), 0, int(MaxLodNames));
	std::vector<std::string> names;
	for (int i = 0; i < count; ++i)
	{
		std::string name = CSceneExporter::readAppDataString(node, AppDataLodName + uint32(i), "");
		// Since gaps are dropped, the lists "a", "", "b" and "a", "b" compare equal in read().
		if (!name.empty())
			names.push_back(std::move(name));
	}
	return names;
}

/// The field keeps the marker once two nodes disagreed.
template <class T>
void merge(T &field, const T &other, const T &marker)
{
	// Checks reading 0, 1, 0 go from 0 to 2 at the second node and stay 2 at the third, because 2
	// differs from 0 as well.
	if (field != other)
		field = marker;
}

} // namespace

// Loads the first node's values into the fields, then merges every other node into them. The set
// is ordered by pointer, so "first" does not mean first selected. With no nodes, all fields except
// Nodes keep their previous values.
void CNodePropertiesParam::read(const std::set<INode *> &nodes)
{
	// write() goes over these same pointers later, so the nodes must still exist then.
	Nodes = nodes;
	if (nodes.empty())
		return;
	INode *first = *nodes.begin();

	// Set again on each read, since an earlier one may have ended with differing lists.
	ListActive = true;
	LodNames = lodNamesOf(first);
	for (const CIntSetting &s : IntSettings)
		this->*s.Field = CSceneExporter::readAppDataInt(first, s.Id, s.Default);
	for (const CNumberTextSetting &s : NumberTextSettings)
		this->*s.Field = numberText(first, s);
	for (const CStringSetting &s : StringSettings)
		this->*s.Field = stringOf(first, s);
	for (const CFloatSetting &s : FloatSettings)
		this->*s.Field = CSceneExporter::readAppDataFloat(first, s.Id, s.Default);
	BoneLodDistance = boneLodDistanceText(first);
	for (int k = 0; k < RadialNormalCount; ++k)
		RadialNormals[k] = radialNormalOf(first, k);
	VertexProgram = CSceneExporter::readAppDataInt(first, AppDataVertexProgram, 0);
	CSceneExporter::readWindTreeAppData(first, WindTree);
	int shader = 0;
	// Judged on the first node alone. The override below has to come after the IntSettings loop,
	// which would otherwise put the stored attenuation back.
	MaterialNeedsVertexProgram = CSceneExporter::hasPerPixelLightingMaterial(first, 0, shader);
	// The material's own vertex program does the lighting attenuation.
	if (MaterialNeedsVertexProgram)
		VertexLightAttenuation = 0;

	// Starts at the second node. For a single node the body never runs, so no marker is set and
	// VertexProgram keeps its stored value.
	for (auto it = std::next(nodes.begin()); it != nodes.end(); ++it)
	{
		INode *node = *it;
		// The LOD list is compared as a whole, order included. One difference empties it and
		// clears ListActive, which makes write() leave every node's own list untouched.
		if (ListActive && lodNamesOf(node) != LodNames)
		{
			LodNames.clear();
			ListActive = false;
		}
		for (const CIntSetting &s : IntSettings)
			merge(this->*s.Field, CSceneExporter::readAppDataInt(node, s.Id, s.Default), s.Marker);
		for (const CNumberTextSetting &s : NumberTextSettings)
			merge(this->*s.Field, numberText(node, s), std::string());
		for (const CStringSetting &s : StringSettings)
			merge(this->*s.Field, stringOf(node, s), std::string(s.Marker));
		for (const CFloatSetting &s : FloatSettings)
			merge(this->*s.Field, CSceneExporter::readAppDataFloat(node, s.Id, s.Default), FloatMarker);
		merge(BoneLodDistance, boneLodDistanceText(node), std::string());
		for (int k = 0; k < RadialNormalCount; ++k)
			merge(RadialNormals[k], radialNormalOf(node, k), std::string());
		// One vertex program is never set on several nodes at once; the wind-tree panel shows the first node's.
		VertexProgram = ChoiceMarker;
	}
}

// Stores each field that is not a marker into all the nodes, so settings on which they disagree
// stay as they were in each. Defaults are stored too: a node that had no chunk for a setting gets
// one.
void CNodePropertiesParam::write() const
{
	// With one node nothing can disagree, so an empty or marker text may be a deliberate value.
	const bool oneNode = Nodes.size() == 1;
	for (INode *node : Nodes)
	{
		for (const CIntSetting &s : IntSettings)
			if (this->*s.Field != s.Marker)
				CSceneExporter::writeAppDataInt(node, s.Id, this->*s.Field);
		for (const CNumberTextSetting &s : NumberTextSettings)
			if (!(this->*s.Field).empty())
				CSceneExporter::writeAppDataString(node, s.Id, this->*s.Field);
		for (const CStringSetting &s : StringSettings)
		{
			const std::string &text = this->*s.Field;
			// For one node, "..." typed as InstanceShape is stored, but typed as InstanceName it
			// is skipped. For several nodes both are skipped.
			if ((oneNode && s.AlwaysForOneNode) || text != s.Marker)
				CSceneExporter::writeAppDataString(node, s.Id, text);
		}
		for (const CFloatSetting &s : FloatSettings)
			if (this->*s.Field != FloatMarker)
				CSceneExporter::writeAppDataFloat(node, s.Id, this->*s.Field);
		if (!BoneLodDistance.empty())
		{
			// Whatever is not above 0, a typed "nan" too, means the bone is always active.
			const float distance = CSceneExporter::textToFloat(BoneLodDistance.c_str());
			CSceneExporter::writeAppDataFloat(node, AppDataBoneLodDistance, distance > 0.f ? distance : 0.f);
		}
		// One node can have a normal cleared by empty text; for several, empty text may mean
		// disagreement and is skipped.
		for (int k = 0; k < RadialNormalCount; ++k)
			if (oneNode || !RadialNormals[k].empty())
				CSceneExporter::writeAppDataString(node, AppDataRadialNormals + uint32(k), RadialNormals[k]);
		if (VertexProgram != ChoiceMarker)
		{
			CSceneExporter::writeAppDataInt(node, AppDataVertexProgram, VertexProgram);
			// The wind-tree settings are stored only along with program 1; for another value the
			// node's existing ones are not touched.
			if (VertexProgram == 1)
				CSceneExporter::writeWindTreeAppData(node, WindTree);
		}
		if (ListActive)
		{
			const size_t count = std::min(LodNames.size(), size_t(MaxLodNames));
			// Cutting a list from five names to two leaves the last three chunks in place, but
			// lodNamesOf() reads only as many as this count, so they no longer appear.
			CSceneExporter::writeAppDataInt(node, AppDataLodNameCount, int(count));
			for (size_t i = 0; i < count; ++i)
				CSceneExporter::writeAppDataString(node, AppDataLodName + uint32(i), LodNames[i]);
		}
	}
}

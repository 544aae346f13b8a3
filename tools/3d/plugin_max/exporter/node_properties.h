/// The node-properties dialog: where an artist sets the export settings of one node, or of several at once.
///
/// `editNodeProperties` reads the settings of every node of a set into one record, in which a setting on which the
/// nodes disagree holds its marker (indeterminate), shows the modal dialog with eight pages over that record, and,
/// when the user accepts, writes back to every node each setting that does not hold its marker. What the user left
/// indeterminate stays as it was on each node.
#pragma once

#include "tools/3d/plugin_max/mesh_export/node_app_data.h"

#include "platform/windows/types.h"

#include <set>
#include <string>
#include <vector>

class INode;

/// The settings of the edited nodes, as the pages show them. Markers: a three-state check holds 2, a radio
/// group -1, a text "" (the instance texts "..."), a float -1. Numbers shown in edit boxes are held as text.
struct CNodePropertiesParam
{
	static constexpr int PageCount = 8;
	static constexpr int RadialNormalCount = 4;

	/// The LOD list may be edited: every node has the same one.
	bool ListActive = true;
	std::vector<std::string> LodNames;
	int LodBlendIn = 0;
	int LodBlendOut = 0;
	int LodCoarseMesh = 0;
	int LodDynamicMesh = 0;
	std::string LodDistMax;
	std::string LodBlendLength;
	int ActiveMrm = 0;
	/// 0 "Min", 1 "Max", 2 "Best".
	int MrmSkinReduction = 1;
	std::string MrmStepCount;
	std::string MrmDivisor;
	std::string MrmDistFinest;
	std::string MrmDistMiddle;
	std::string MrmDistCoarsest;
	int LodCharacter = 0;

	std::set<INode *> Nodes;

	std::string BoneLodDistance;
	/// The flags of `AppDataAccelerator`.
	int Accelerator = 32;
	std::string InstanceShape;
	std::string InstanceName;
	std::string InstanceGroupName;
	std::string InterfaceFile;
	int InterfaceNormalsFromSceneObjects = 0;
	float InterfaceThreshold = 0.1f;
	int DontAddToScene = 0;
	int DontExport = 0;
	std::string LumelSizeMul;
	std::string SoftShadowRadius;
	std::string SoftShadowConeLength;
	/// 0 "Disable", 1 "Wind Tree".
	int VertexProgram = 0;
	/// The node's material brings its own vertex program: none can be chosen.
	bool MaterialNeedsVertexProgram = false;
	CWindTreeAppData WindTree;
	int RealTimeLight = 1;
	int LightmapLight = 1;
	int RealTimeSunLight = 0;
	int VertexLightAttenuation = 0;
	int AnimatedDynamicLight = 0;
	std::string LightGroupName;
	int FloatingObject = 0;
	int SkeletonWeightEnable = 0;
	std::string SkeletonWeight;
	int ZoneSymmetry = 0;
	std::string ZoneRotation;
	int UseRemanence = 0;
	int RemanenceShiftTexture = 1;
	int RemanenceSliceNumber = 16;
	float RemanenceSamplingPeriod = 0.02f;
	float RemanenceRollupRatio = 1.f;
	int ExportNodeAnimation = 0;
	int ExportAnimationPrefixName = 0;
	int ExportNoteTrack = 0;
	int ExportAnimatedMaterials = 0;
	int AutomaticAnimation = 0;
	int Vegetable = 0;
	int VegetableAlphaBlend = 0;
	int VegetableAlphaBlendOnLighted = 0;
	/// 1 "Lighted - precomputed", 0 "Lighted - dynamic", 2 "Unlighted", as the vegetable export reads them.
	int VegetableAlphaBlendOffLighted = 0;
	int VegetableDoubleSided = 0;
	int VegetableForceBestSidedLighting = 0;
	int VegetableBendCenter = 0;
	std::string VegetableBendFactor;
	int Collision = 0;
	int CollisionExterior = 0;
	/// The pivot nodes of smoothing groups 29 to 32.
	std::string RadialNormals[RadialNormalCount];
	int BoneScale = 0;
	std::string BoneScaleNameExt;

	HWND PageWindows[PageCount] = {};
	HWND WindTreePanel = nullptr;

	/// The merged settings of the nodes; the first node of the set gives what the others are compared with.
	void read(const std::set<INode *> &nodes);
	/// Every setting that does not hold its marker, onto every node of the set, in set order.
	void write() const;
};

/// Shows the dialog over the nodes, and writes what the user accepted. Nothing for an empty set.
void editNodeProperties(const std::set<INode *> &nodes);

INT_PTR nodePropertiesDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR lodPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR acceleratorPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR instancePageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR lightingPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR vegetablePageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR vertexProgramPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR miscPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR animationPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR windTreePanelProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam);

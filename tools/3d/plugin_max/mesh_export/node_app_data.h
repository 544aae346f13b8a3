/// The per-node export settings: one app data chunk of text per setting, addressed by the identifiers below.
/// Readers pass their own default; `CSceneExporter::readAppDataInt` and its siblings read and write them.
#pragma once

#include "kiv/misc/types.h"

/// Class id (first, second) and superclass id under which every setting is stored.
constexpr KVMISC::uint32 NodeAppDataClassIdA = 0x04D64858;
constexpr KVMISC::uint32 NodeAppDataClassIdB = 0x16D1751D;
constexpr KVMISC::uint32 NodeAppDataSuperClassId = 0x1020;

/// The dialog keeps at most this many LOD names; the exporter reads as many as `AppDataLodNameCount` says.
constexpr KVMISC::uint32 MaxLodNames = 10;

enum TNodeAppDataId : KVMISC::uint32
{
	AppDataLodNameCount = 0x54D23609,
	/// + i, for LOD name i.
	AppDataLodName = 0x54D2360A,
	AppDataLodBlendIn = 0x54D23614,
	AppDataLodBlendOut = 0x54D23615,
	AppDataLodCoarseMesh = 0x54D23616,
	AppDataLodDynamicMesh = 0x54D23617,
	AppDataLodDistMax = 0x54D23618,
	AppDataLodBlendLength = 0x54D23619,
	AppDataActiveMrm = 0x54D2361A,
	AppDataMrmSkinReduction = 0x54D2361B,
	AppDataMrmStepCount = 0x54D2361C,
	AppDataMrmDivisor = 0x54D2361D,
	AppDataMrmDistFinest = 0x54D2361E,
	AppDataMrmDistMiddle = 0x54D2361F,
	AppDataMrmDistCoarsest = 0x54D23620,
	AppDataAccelerator = 0x54D23621,
	AppDataInstanceName = 0x54D23622,
	AppDataDontAddToScene = 0x54D23623,
	AppDataInstanceGroupName = 0x54D23624,
	AppDataDontExport = 0x54D23625,
	AppDataExportNoteTrack = 0x54D23626,
	AppDataLumelSizeMul = 0x54D23627,
	AppDataSoftShadowRadius = 0x54D23628,
	AppDataSoftShadowConeLength = 0x54D23629,
	AppDataFloatingObject = 0x54D2362A,
	AppDataVegetable = 0x54D23634,
	AppDataVegetableAlphaBlend = 0x54D23635,
	AppDataVegetableAlphaBlendOnLighted = 0x54D23636,
	AppDataVegetableAlphaBlendOffLighted = 0x54D23637,
	AppDataVegetableDoubleSided = 0x54D23638,
	AppDataVegetableBendCenter = 0x54D23639,
	AppDataVegetableBendFactor = 0x54D2363A,
	AppDataExportAnimatedMaterials = 0x54D2363B,
	AppDataRealTimeLight = 0x54D2363C,
	AppDataVertexLightAttenuation = 0x54D2363D,
	AppDataLightmapLight = 0x54D2363E,
	AppDataRealTimeSunLight = 0x54D2363F,
	AppDataVertexProgram = 0x54D23640,
	/// The five wind-tree level settings: + level (0, 1, 2).
	AppDataWindTreeFrequency = 0x54D23641,
	AppDataWindTreeFreqWindDep = 0x54D23644,
	AppDataWindTreeDistXY = 0x54D23647,
	AppDataWindTreeDistZ = 0x54D2364A,
	AppDataWindTreeBias = 0x54D2364D,
	AppDataWindTreeSpecularLighting = 0x54D23650,
	AppDataWindTreeFreqScale = 0x54D23651,
	AppDataWindTreeDistScale = 0x54D23652,
	AppDataSkeletonWeightEnable = 0x54D23653,
	AppDataSkeletonWeight = 0x54D23654,
	AppDataCollision = 0x54D23655,
	AppDataCollisionExterior = 0x54D23656,
	AppDataBoneLodDistance = 0x54D23657,
	AppDataVegetableForceBestSidedLighting = 0x54D23658,
	AppDataAutomaticAnimation = 0x54D23659,
	AppDataLodCharacter = 0x54D2365A,
	AppDataBoneScale = 0x54D2365B,
	AppDataBoneScaleNameExt = 0x54D2365C,
	AppDataUseRemanence = 0x54D23667,
	AppDataRemanenceSliceNumber = 0x54D23668,
	AppDataRemanenceSamplingPeriod = 0x54D23669,
	AppDataRemanenceShiftTexture = 0x54D2366A,
	AppDataRemanenceRollupRatio = 0x54D2366B,
	AppDataInterfaceFile = 0x54D236AC,
	AppDataInterfaceThreshold = 0x54D236AD,
	AppDataInterfaceNormalsFromSceneObjects = 0x54D236AE,
	AppDataExportNodeAnimation = 0x54D23710,
	AppDataExportAnimationPrefixName = 0x54D23711,
	/// On a node: the name its shape is exported under. On its evaluated object: the path of a shape file.
	AppDataInstanceShape = 0x000007B2,
	AppDataLightGroupName = 0x027B999D,
	AppDataAnimatedDynamicLight = 0x027B999E,
	AppDataZoneRotation = 0x4B805E6A,
	AppDataZoneSymmetry = 0x4B805E6B,
	/// + k (0 to 3): the pivot node of the radial normals of smoothing group 28 + k (counted from 0).
	AppDataRadialNormals = 0x7C877EF7,
};

/// The wind-tree vertex-program settings of a node. The per-level values are slider positions from 0 to 100,
/// level 0 the trunk, 1 the branches, 2 the leaves.
struct CWindTreeAppData
{
	static constexpr int LevelCount = 3;

	float FreqScale = 2.f;
	float DistScale = 2.f;
	int Frequency[LevelCount] = {10, 0, 0};
	int FreqWindDep[LevelCount] = {0, 0, 0};
	int DistXY[LevelCount] = {50, 0, 0};
	int DistZ[LevelCount] = {0, 0, 0};
	int Bias[LevelCount] = {50, 50, 50};
	int SpecularLighting = 0;
};

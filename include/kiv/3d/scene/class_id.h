/// The identifiers of the traversal classes and the model classes.
#pragma once

#include "kiv/misc/class_id.h"

namespace KV3D
{
using namespace KVMISC;

using KVMISC::CClassId;

// The traversals of a scene.
inline constexpr CClassId HrcTravId{0x2A711530, 0x5AD56382};
// Its place in this list sets no running order. The clip pass empties the visible lists of the
// later passes and refills them, so it must run first: its render order is 2000, against 2200 for
// animation detail.
inline constexpr CClassId ClipTravId{0x225334FC, 0x135208FE};
inline constexpr CClassId AnimDetailTravId{0x3F562FA3, 0x373F6772};
// A model without its own observer here gets a default one that does nothing and does not go on to
// its sons.
inline constexpr CClassId LoadBalancingTravId{0x36AD3C10, 0x07181548};
// Here the default observer does walk the sons, so a model without its own does not cut off those
// below it.
inline constexpr CClassId LightTravId{0x57600DB9, 0x328F500A};
inline constexpr CClassId RenderTravId{0x3DB55F23, 0x572456EE};

// The model classes, in the order in which their registration functions run.
inline constexpr CClassId TransformId{0x0F952024, 0x174750CB};
// CCamera derives from CTransform, but the ids show no such kinship; each class needs its own
// distinct pair.
inline constexpr CClassId CameraId{0x6ABE76F5, 0x5752634C};
inline constexpr CClassId MeshBaseInstanceId{0x739F6BCF, 0x0EF44331};
inline constexpr CClassId MeshInstanceId{0x23B26DC9, 0x6BFE0A34};
inline constexpr CClassId MeshMRMInstanceId{0x01111C33, 0x0EC608F3};
inline constexpr CClassId LandscapeModelId{0x6B395829, 0x5A573B55};
inline constexpr CClassId TransformShapeId{0x63502517, 0x1E6115E6};
inline constexpr CClassId SkeletonModelId{0x43AD6AB1, 0x7D4703B4};
inline constexpr CClassId ParticleSystemModelId{0x49627FF0, 0x3A9B1DC3};
inline constexpr CClassId MeshMultiLodInstanceId{0x075C5A84, 0x1ADE6EF8};
inline constexpr CClassId CoarseMeshManagerId{0x5BB373D8, 0x77554F87};
// A cluster is also a transform, with hierarchy and clip observers of its own.
inline constexpr CClassId ClusterId{0x3E880780, 0x13F37E46};
inline constexpr CClassId FlareModelId{0x53B961A0, 0x6D674C32};
inline constexpr CClassId SkipModelId{0x2847496E, 0x143F5849};
inline constexpr CClassId QuadGridClipClusterId{0x2C4357A0, 0x31D517AA};
inline constexpr CClassId WaterModelId{0x6C664506, 0x41A0732E};
inline constexpr CClassId WaveMakerModelId{0x7DEC65FD, 0x16DA3356};
inline constexpr CClassId VegetableBlendLayerModelId{0x2FCA1003, 0x77375163};
inline constexpr CClassId RootModelId{0x075C69F9, 0x25F0505D};
inline constexpr CClassId PointLightModelId{0x140B6C69, 0x7E842EBA};
// As constexpr values, the ids are ready before any dynamic initialisation runs.
inline constexpr CClassId SegRemanenceId{0x14D018F7, 0x4EF83D8D};

} // namespace KV3D

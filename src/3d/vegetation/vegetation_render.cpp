/*
 * Draws the vegetation of a frame, bending it by a shared wind phase in vertex programs joined
 * from text fragments. renderVegetation gathers the visible clip blocks, advances the wind, loads
 * the program constants and draws the opaque passes 0 to 3 at once. Pass 4 is blended, so its sort
 * blocks are ordered far to near and handed to layer models, which are drawn later between
 * beginBlendLayerRender and endBlendLayerRender. That later step reuses the eye matrix, wind
 * tables and material left by renderVegetation, so it must follow it. Sort blocks keep one
 * presorted triangle list per view quadrant, rebuilt when flagged.
 */
#include "kiv/3d/driver/driver.h"
#include "kiv/3d/driver/vertex_program.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/scene/class_id.h"
#include "kiv/3d/scene/scene.h"
#include "kiv/3d/vegetation/vegetable_blend_layer_model.h"
#include "kiv/3d/vegetation/vegetation_manager.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/fast_floor.h"
#include "kiv/misc/hierarchical_timer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace KV3D
{

namespace
{

// ---------------------------------------------------------------------------------------------------------------------
// The vertex programs, assembled from fixed fragments. Inputs: v[0] position (w: bend amount of unlit vertices),
// v[2] normal, v[3] primary and v[4] secondary colour (alphas: dynamic-lightmap uv), v[8] uv, v[9] bend length or
// weight, phase, rate and blend distance, v[10] bend centre.

/// Unlit vertices bend by the wind table.
const char *const BendUnlit = "!!VP1.0\n"
                              "\t\t\t# compute time of animation: time*freqfactor + phase.\n"
                              "MAD\tR0.x, c[17].x, v[9].z, v[9].y;\t\t\t# R0.x= time of animation\n"
                              "\n"
                              "\t\t\t# animation: use the 64 LUT entries\n"
                              "EXP\tR0.y, R0.x;\t\t\t# fract part=> R0.y= [0,1[\n"
                              "MUL\tR0.x, R0.y, c[23].x;\t\t\t# R0.x= [0,64[\n"
                              "ARL\tA0.x, R0.x;\t\t\t# A0.x= index in the LUT\n"
                              "EXP\tR0.y, R0.x;\t\t\t# R0.y= R0.x-A0.x= fp (fract part)\n"
                              "\t\t\t# lookup and lerp in one it: R1= value + fp * dv.\n"
                              "MAD\tR1.xy, R0.y, c[A0.x+32].zwww, c[A0.x+32].xyww;\t\t\t\n"
                              "\n"
                              "\t\t\t# The direction and power of the wind is encoded in the LUT.\n"
                              "\t\t\t# Scale now by vertex BendFactor (stored in v[0].w)\n"
                              "MAD\tR5.xyz, R1, v[0].w, v[0].xyzw;\t\t\t\n"
                              "\t\t\t# compute 1/norm, and multiply by original norm stored in v[9].x\n"
                              "DP3\tR0.x, R5, R5;\t\t\t\n"
                              "RSQ\tR0.x, R0.x;\t\t\t\n"
                              "MUL\tR0.x, R0.x, v[9].x;\t\t\t\n"
                              "\t\t\t# mul by this factor, and add to center\n"
                              "MAD\tR5, R0.x, R5, v[10];\t\t\t\n"
                              "\n"
                              "\t\t\t# make local to camera pos. Important for ZBuffer precision\n"
                              "ADD\tR5, R5, -c[10];\t\t\t\n";

/// Lit vertices: the bend angle from a cosine of the phase.
const char *const BendAngleLit =
    "!!VP1.0\n"
    "\t\t\t# compute time of animation: time*freqfactor + phase.\n"
    "MAD\tR0.x, c[17].x, v[9].z, v[9].y;\t\t\t# R0.x= time of animation\n"
    "\n"
    "\t\t\t# animation: f(x)= cos(x). compute a high precision cosinus\n"
    "EXP\tR0.y, R0.x;\t\t\t# fract part=> R0.y= [0,1] <=> [-Pi, Pi]\n"
    "MAD\tR0.x, R0.y, c[22].z, -c[22].y;\t\t\t# R0.x= a= [-Pi, Pi]\n"
    "\t\t\t# R0 must get a2, a4, a6, a8\n"
    "MUL\tR0.x, R0.x, R0.x;\t\t\t# R0.x= a2\n"
    "MUL\tR0.y, R0.x, R0.x;\t\t\t# R0= a2, a4\n"
    "MUL\tR0.zw, R0.y, R0.xxxy;\t\t\t# R0= a2, a4, a6, a8\n"
    "\t\t\t# Taylor serie: cos(x)= 1 - (1/2) a2 + (1/24) a4 - (1/720) a6 + (1/40320) a8.\n"
    "DP4\tR0.x, R0, c[18];\t\t\t# R0.x= cos(x) - 1.\n"
    "\n"
    "\t\t\t# R0.x= [-2, 0]. And we want a result in BendWeight/2*WindPower*[WindBendMin, 1]\n"
    "MAD\tR0.x, R0.x, c[17].z, c[17].y;\t\t\t# R0.x= WindPower*[WindBendMin, 1]\n"
    "MUL\tR0.x, R0.x, v[9].x;\t\t\t# R0.x= angle= BendWeight/2*WindPower*[WindBendMin, 1]\n"
    "\n"
    "\t\t\t# compute good precision sinus and cosinus, in R0.xy.\n"
    "\t\t\t# suppose that BendWeightMax/2== 2Pi/3 => do not need to fmod() nor\n"
    "\t\t\t# to have high order taylor serie\n"
    "DST\tR1.xy, R0.x, R0.x;\t\t\t# R1= 1, a2\n"
    "MUL\tR1.z, R1.y, R1.y;\t\t\t# R1= 1, a2, a4\n"
    "MUL\tR1.w, R1.y, R1.z;\t\t\t# R1= 1, a2, a4, a6 (cos serie)\n"
    "MUL\tR2, R1, R0.x;\t\t\t# R2= a, a3, a5, a7 (sin serie)\n"
    "DP4\tR0.x, R1, c[19];\t\t\t# R0.x= cos(a)\n"
    "DP4\tR0.y, R2, c[20];\t\t\t# R0.y= sin(a)\n";

/// Lit vertices: the rotation about the bend axis, applied to the position.
const char *const BendRotateLit =
    "\n"
    "\t\t\t# build our quaternion\n"
    "\t\t\t# multiply the angleAxis by sin(a) / cos(a), where a is actually a/2\n"
    "\t\t\t# remind: c[16].z== angleAxis.z== 0\n"
    "MUL\tR0, c[16], R0.yyyx;\t\t\t# R0= quaternion.xyzw\n"
    "\n"
    "\n"
    "\t\t\t# build\tour matrix from this quaternion, into R7,R8,R9\n"
    "\t\t\t# Quaternion TO matrix 3x3 in 7 ope, with quat.z==0\n"
    "MUL\tR1, R0, c[8].w;\t\t\t# R1= quat2= 2*quat == 2*x, 2*y, 0, 2*w\n"
    "MUL\tR2, R1, R0.x;\t\t\t# R2= quatX= xx, xy, 0, wx\n"
    "MUL\tR3, R1, R0.y;\t\t\t# R3= quatY= xy, yy, 0, wy\n"
    "\t\t\t# NB: c[21]= {0, 1, -1, 0}\n"
    "MAD\tR7.xyz, c[21].zyyw, R3.yxww, c[21].yxxw;\t\t\t\n"
    "\t\t\t# R7.x= a11 = 1.0f - (yy)\n"
    "\t\t\t# R7.y= a12 = xy\n"
    "\t\t\t# R7.z= a13 = wy\n"
    "\t\t\t# NB: c[21]= {0, 1, -1, 0}\n"
    "MAD\tR8.xyz, c[21].yzzw, R2.yxww, c[21].xyxw;\t\t\t\n"
    "\t\t\t# R8.x= a21 = xy\n"
    "\t\t\t# R8.y= a22 = 1.0f - (xx)\n"
    "\t\t\t# R8.z= a23 = - wx\n"
    "\t\t\t# NB: c[21]= {0, 1, -1, 0}\n"
    "ADD\tR9.xyz, R2.zwxw, R3.wzyw;\t\t\t# a31= 0+wy, a32= wx+0, a33= xx + yy, because z==0\n"
    "MAD\tR9.xyz, R9.xyzw, c[21].zyzw, c[21].xxyw;\t\t\t\n"
    "\t\t\t# R9.x= a31 = - wy\n"
    "\t\t\t# R9.y= a32 = wx\n"
    "\t\t\t# R9.z= a33 = 1.0f - (xx + yy)\n"
    "\n"
    "\n"
    "\t\t\t# transform pos\n"
    "DP3\tR5.x, R7, v[0];\t\t\t\n"
    "DP3\tR5.y, R8, v[0];\t\t\t\n"
    "DP3\tR5.z, R9, v[0];\t\t\t# R5= bended relative pos to center.\n"
    "\n"
    "\n"
    "\t\t\t# add pos to center pos.\n"
    "ADD\tR5, R5, v[10];\t\t\t# R5= world pos. R5.w= R5.w+v[10].w= 0+1= 1\n"
    "\n"
    "\t\t\t# make local to camera pos. Important for ZBuffer precision\n"
    "ADD\tR5, R5, -c[10];\t\t\t\n";

/// Lit vertices: the bent normal and its dot product with the sun.
const char *const BendNormalLit = "\n"
                                  "\t\t\t# bend Pos into R5. Now do it for normal\n"
                                  "DP3\tR0.x, R7, v[2];\t\t\t\n"
                                  "DP3\tR0.y, R8, v[2];\t\t\t\n"
                                  "DP3\tR0.z, R9, v[2];\t\t\t# R0= matRot * normal.\n"
                                  "\t\t\t# Do the rot 2 times for normal (works fine)\n"
                                  "DP3\tR6.x, R7, R0;\t\t\t\n"
                                  "DP3\tR6.y, R8, R0;\t\t\t\n"
                                  "DP3\tR6.z, R9, R0;\t\t\t# R6= bended normal.\n"
                                  "\n"
                                  "\t\t\t# Normalize normal, and dot product, into R0.x\n"
                                  "DP3\tR0.x, R6, R6;\t\t\t# R0.x= R6.sqrnorm()\n"
                                  "RSQ\tR0.x, R0.x;\t\t\t# R0.x= 1/norm()\n"
                                  "MUL\tR6, R6, R0.x;\t\t\t# R6= R6.normed()\n"
                                  "DP3\tR0.x, R6, c[9];\t\t\t\n";

// Expects the dot product of the bent normal and the light direction in R0.x, which BendNormalLit
// leaves there. Here v[3] is the diffuse and v[4] the ambient colour, and c[8].x is the zero that
// clamps faces turned away from the light.
const char *const LightFront = "\t\t\t#FrontFacing\n"
                               "MAX\tR0.y, -R0.x, c[8].x;\t\t\t# R0.y= diffFactor= max(0, -R6*LightDir)\n"
                               "MUL\tR1.xyz, R0.y, v[3];\t\t\t# R7= diffFactor*DiffuseColor\n"
                               "ADD\to[COL0].xyz, R1, v[4];\t\t\t# col0.RGB= AmbientColor + diffFactor*DiffuseColor\n";

// Both sides share one dot product with opposite signs, so at most one side gets diffuse light. A
// dot of -0.6 gives the front 0.6 and the back 0, and both still get the ambient colour.
const char *const LightBothSides =
    "\t\t\t#FrontFacing\n"
    "MAX\tR0.y, -R0.x, c[8].x;\t\t\t# R0.y= diffFactor= max(0, -R6*LightDir)\n"
    "MUL\tR1.xyz, R0.y, v[3];\t\t\t# R7= diffFactor*DiffuseColor\n"
    "ADD\to[COL0].xyz, R1, v[4];\t\t\t# col0.RGB= AmbientColor + diffFactor*DiffuseColor\n"
    "\t\t\t# BackFacing.\n"
    "MAX\tR0.y, R0.x, c[8].x;\t\t\t# R0.y= diffFactor= max(0, -(-R6)*LightDir)\n"
    "MUL\tR1.xyz, R0.y, v[3];\t\t\t# R7= diffFactor*DiffuseColor\n"
    "ADD\to[BFC0].xyz, R1, v[4];\t\t\t# bfc0.RGB= AmbientColor + diffFactor*DiffuseColor\n";

/// The middle of the unlit programs is empty.
const char *const NoNormal = "";

// Unlit colours come ready-made in the vertex, so R0.x is not read and no normal fragment has to
// come before this one.
const char *const ColorFront = "MOV\to[COL0].xyz, v[3];\t\t\t# col.RGBA= vertex color\n"
                               "\n";

// In unlit two-sided vertices v[4] carries the colour of the back face, not the ambient colour it
// holds in lit ones.
const char *const ColorBothSides = "MOV\to[COL0].xyz, v[3];\t\t\t# col.RGBA= vertex color\n"
                                   "MOV\to[BFC0].xyz, v[4];\t\t\t# bfc0.RGBA= bcf color\n"
                                   "\n";

// The alpha falls by 0.1 per unit of distance, as c[11].x is -0.1, so a plant fades over 10 units.
// With v[9].w = 5 the alpha is 1 at distance 40, 0.5 at 45 and 0 at 50. R5 must already be
// relative to the eye, which the bend fragment ensures.
const char *const ColorBothSidesFaded =
    "MOV\to[COL0].xyz, v[3];\t\t\t# col.RGBA= vertex color\n"
    "MOV\to[BFC0].xyz, v[4];\t\t\t# bfc0.RGBA= bcf color\n"
    "\n"
    "\t\t\t#Blend transition. NB: in R5, we already have the position relative to the camera\n"
    "DP3\tR0.x, R5, R5;\t\t\t# R0.x= sqr(dist to viewer).\n"
    "RSQ\tR0.y, R0.x;\t\t\t\n"
    "MUL\tR0.x, R0.x, R0.y;\t\t\t# R0.x= dist to viewer\n"
    "\t\t\t# setup alpha Blending. Distance of appartition is encoded in the vertex.\n"
    "MAD\to[COL0].w, R0.x, c[11].x, v[9].w;\t\t\t\n"
    "MAD\to[BFC0].w, R0.x, c[11].x, v[9].w;\t\t\t\n";

// Must be the last fragment, since it holds END. It reads the eye-relative position in R5, and the
// matrix in c[0] to c[3] has to include the move back to world space.
const char *const ProjectAndCopy = "\t\t\t# compute in Projection space\n"
                                   "DP4\to[HPOS].x, c[0], R5;\t\t\t\n"
                                   "DP4\to[HPOS].y, c[1], R5;\t\t\t\n"
                                   "DP4\to[HPOS].z, c[2], R5;\t\t\t\n"
                                   "DP4\to[HPOS].w, c[3], R5;\t\t\t\n"
                                   "\t\t\t# copy Dynamic lightmap UV in stage0, from colors Alpha part.\n"
                                   "MOV\to[TEX0].x, v[3].w;\t\t\t\n"
                                   "MOV\to[TEX0].y, v[4].w;\t\t\t\n"
                                   "\t\t\t# copy diffuse texture uv to stage 1.\n"
                                   "MOV\to[TEX1].xy, v[8];\t\t\t\n"
                                   "END\n";

/// The bend of lit vertices, joined once.
const std::string &litHead()
{
	// Built on the first call and kept, so the reference stays valid; the joins in
	// vertexProgramText work on copies and leave it unchanged.
	static const std::string head = std::string(BendAngleLit) + BendRotateLit;
	return head;
}

// Program constant registers.
constexpr uint ConstEye = 10;
constexpr uint ConstWindTable = 32;
// Tied to the 64 loaded into c[23].x, which scales the fraction of the animation time to a table
// index. A different size here alone would make the program read the wrong entries.
constexpr uint WindTableSize = 64;
/// The wind animation repeats every 16 time units; every bend rate is a multiple of 1/16.
constexpr double WindPeriod = 16.0;

// Stage settings of the material.
constexpr float OpaqueAlphaThreshold = 0.5f;
// Lower than the opaque threshold because the distance fade lowers the alpha: with 0.5, a plant
// would vanish halfway through its fade.
constexpr float BlendedAlphaThreshold = 0.1f;

} // namespace

// Joins the fragments in the order the registers need: the head opens the program and leaves the
// position in R5, the middle writes the colours, and the tail projects and ends it. Passes 0 and 1
// are lit, 2 to 4 are unlit, and 4 adds the distance fade. An unknown pass asserts and gives an
// empty text.
std::string CVegetationManager::vertexProgramText(uint rdrPass)
{
	switch (rdrPass)
	{
	case 0: return litHead() + BendNormalLit + LightFront + ProjectAndCopy;
	case 1: return litHead() + BendNormalLit + LightBothSides + ProjectAndCopy;
	case 2: return std::string(BendUnlit) + NoNormal + ColorFront + ProjectAndCopy;
	case 3: return std::string(BendUnlit) + NoNormal + ColorBothSides + ProjectAndCopy;
	case 4: return std::string(BendUnlit) + NoNormal + ColorBothSidesFaded + ProjectAndCopy;
	default: kvassertAs(rdrPass < KV3D_VEGETABLE_NRDRPASS, "rdrPass<KV3D_VEGETABLE_NRDRPASS"); return std::string();
	}
}

// Has to run for a pass before anything is drawn with it, because the draw code takes the program
// straight from _VertexProgram.
void CVegetationManager::buildVertexProgram(uint rdrPass)
{
	kvassertAs(rdrPass < KV3D_VEGETABLE_NRDRPASS, "rdrPass<KV3D_VEGETABLE_NRDRPASS");
	if (rdrPass >= KV3D_VEGETABLE_NRDRPASS)
		return;
	// Assigning the new pointer frees the program this pass held before.
	_VertexProgram[rdrPass] = std::make_unique<CVertexProgram>(vertexProgramText(rdrPass).c_str());
}

// ---------------------------------------------------------------------------------------------------------------------
// Wind and program constants

void CVegetationManager::updateWind()
{
	// The rate applies to the time since the last update, so a change of rate alters the speed
	// without making the phase jump. After frames with nothing visible, the whole gap is added at
	// the current rate.
	_WindPhase += (_WindClock - _WindLastClock) * _WindRate;
	// Wrapping at 16 cannot be seen, because a rate that is a multiple of 1/16 turns 16 units into
	// whole cycles: 3/16 * 16 = 3, and the programs use the fraction of the result. It also keeps
	// the phase small, so that it stays precise when cast to float.
	_WindPhase = std::fmod(_WindPhase, WindPeriod);
	_WindLastClock = _WindClock;
	// The horizontal wind direction turned by 90 degrees: wind along +x gives the axis +y, about
	// which a positive angle tips an upright plant towards +x. The lit program's short
	// quaternion-to-matrix form relies on z being 0, and it yields a pure rotation only if the
	// axis has length 1.
	_BendAxis = CVector(-_WindDir.y, _WindDir.x, 0.f);
	for (uint i = 0; i < WindTableSize; ++i)
	{
		// Reads the cosine half a table ahead, so entry 0 takes index 32 and entry 32 takes index
		// 0; the lit program likewise starts its cosine at -pi. The floor keeps some bend at the
		// weakest point: with floor 0.2 and strength 1, a cosine of -1 gives 0.4 and a cosine of 1
		// gives 2.
		const float v = ((_CosineTable[(i + WindTableSize - 32) % WindTableSize] + 1.f) * (1.f - _WindBendFloor) +
		                 2.f * _WindBendFloor) *
		                _WindStrength;
		_WindCurve[i][0] = v * _WindDir.x;
		_WindCurve[i][1] = v * _WindDir.y;
	}
	for (uint i = 0; i < WindTableSize; ++i)
	{
		// The last entry leads back to the first, so the interpolation runs smoothly over the end
		// of the cycle.
		const uint next = (i + 1) % WindTableSize;
		_WindCurveDelta[i][0] = _WindCurve[next][0] - _WindCurve[i][0];
		_WindCurveDelta[i][1] = _WindCurve[next][1] - _WindCurve[i][1];
	}
}

// Loads the registers that the program texts address by number, so a change here needs the
// matching change in the fragments. Both callers set the model matrix to the eye translation
// first, as the programs hand eye-relative positions to the matrix in registers 0 to 3.
void CVegetationManager::loadProgramConstants(IDriver *driver)
{
	constexpr float pi = std::numbers::pi_v<float>;
	driver->setConstantMatrix(0, 2, 0);
	driver->setConstantMatrix(4, 0, 0);
	// Small constants for the lit programs: x is the zero in the MAX clamps and w is the 2 that
	// doubles the quaternion.
	driver->setConstant(8, 0.f, 1.f, 0.5f, 2.f);
	driver->setConstant(9, _LightDirection);
	driver->setConstant(ConstEye, _EyePosition);
	driver->setConstant(11, -0.1f, 0.f, 0.f, 0.f);
	// With w at 1, a single multiply by (sin, sin, sin, cos) turns the axis into the quaternion.
	driver->setConstant(16, _BendAxis.x, _BendAxis.y, _BendAxis.z, 1.f);
	// The lit program computes (cos - 1) * z + y, which runs from the floor times the strength up
	// to the strength. With floor 0.2 and strength 1, z is 0.4: a cosine of -1 gives -2 * 0.4 + 1
	// = 0.2, and a cosine of 1 gives 1.
	driver->setConstant(17, float(_WindPhase), _WindStrength, (1.f - _WindBendFloor) * _WindStrength * 0.5f, 0.f);
	// This series leaves out the leading 1 and so gives cos - 1, while the one in register 19
	// includes it and gives the cosine itself.
	driver->setConstant(18, -1.f / 2.f, 1.f / 24.f, -1.f / 720.f, 1.f / 40320.f);
	driver->setConstant(19, 1.f, -1.f / 2.f, 1.f / 24.f, -1.f / 720.f);
	driver->setConstant(20, 1.f, -1.f / 6.f, 1.f / 120.f, -1.f / 5040.f);
	driver->setConstant(21, 0.f, 1.f, -1.f, 0.f);
	driver->setConstant(22, 0.5f, pi, 2.f * pi, 1.f / (2.f * pi));
	driver->setConstant(23, 64.f, 0.f, 0.f, 0.f);
	float table[WindTableSize * 4];
	for (uint i = 0; i < WindTableSize; ++i)
	{
		// One register holds an entry in xy and its step to the next entry in zw, so the program
		// can look up and interpolate in one instruction.
		table[i * 4 + 0] = _WindCurve[i][0];
		table[i * 4 + 1] = _WindCurve[i][1];
		table[i * 4 + 2] = _WindCurveDelta[i][0];
		table[i * 4 + 3] = _WindCurveDelta[i][1];
	}
	driver->setConstant(ConstWindTable, WindTableSize, table);
}

// ---------------------------------------------------------------------------------------------------------------------
// The frame's draw

void CVegetationManager::setupOpaqueMaterial(ITexture *dynamicLightmap)
{
	// Stage 0 adds the lightmap to the vertex colour and stage 1 multiplies the sum by the diffuse
	// texture: (0.2 + 0.5) * 0.5 = 0.35. Without a lightmap, stage 1 has to read the vertex colour
	// directly, since stage 0 has no texture. The material outlives the frame, so each branch sets
	// the stage 1 inputs again.
	if (dynamicLightmap)
	{
		_Material.setStageTexture(0, dynamicLightmap);
		_Material.setStageColorOperator(0, CMaterial::EnvAdd);
		_Material.setStageColorArg0(0, CMaterial::Texture, CMaterial::SrcColor);
		_Material.setStageColorArg1(0, CMaterial::LitDiffuse, CMaterial::SrcColor);
		_Material.setStageColorOperator(1, CMaterial::EnvModulate);
		_Material.setStageColorArg0(1, CMaterial::Texture, CMaterial::SrcColor);
		_Material.setStageColorArg1(1, CMaterial::PrevStage, CMaterial::SrcColor);
	}
	else
	{
		_Material.setStageTexture(0, nullptr);
		_Material.setStageColorOperator(1, CMaterial::EnvModulate);
		_Material.setStageColorArg0(1, CMaterial::Texture, CMaterial::SrcColor);
		_Material.setStageColorArg1(1, CMaterial::LitDiffuse, CMaterial::SrcColor);
	}
	_Material.setStageAlphaOperator(1, CMaterial::EnvModulate);
	_Material.setStageAlphaArg0(1, CMaterial::Texture, CMaterial::SrcAlpha);
	_Material.setStageAlphaArg1(1, CMaterial::LitDiffuse, CMaterial::SrcAlpha);
	// These have to be reset each time, because sortBlendedBlocks leaves blending on and depth
	// writes off in the same material.
	_Material.setBlend(false);
	_Material.setZWrite(true);
	_Material.setAlphaTestThreshold(OpaqueAlphaThreshold);
}

void CVegetationManager::renderVegetation(const CVector &eyePos, const CVector &front,
                                          const std::vector<CPlane> &pyramid, ITexture *dynamicLightmap,
                                          IDriver *driver)
{
	static CHierarchicalTimer timer("KV3D_Vegetable_Render");
	CHierarchicalTimerGuard guard(timer);
	kvassert(driver);
	if (!driver)
		return;
	const CVector nFront = front.normalized();

	// Chains the visible blocks through _VisibleNext, newest first. The chain is built anew on
	// each call and must not be followed after a later one.
	CVegetationClipBlock *visible = nullptr;
	for (CVegetationClipBlock *clipBlock = _ActiveClipBlocks.Root; clipBlock; clipBlock = clipBlock->Next)
		if (clipBlock->isVisible(pyramid))
		{
			clipBlock->_VisibleNext = visible;
			visible = clipBlock;
		}
	// Leaves before any driver state is changed, so there is nothing to restore.
	if (!visible)
		return;

	CPrimitiveCounters counters;
	driver->readPrimitiveCounters(counters);
	const uint32 trianglesBefore = counters.NTriangles;
	const bool savedFog = driver->isFogOn();
	driver->setFogOn(false);
	_EyePosition = eyePos;
	// Kept as a member because beginBlendLayerRender sets the same matrix again for the blended
	// layers.
	_EyeMatrix.setIdentity();
	_EyeMatrix.setTranslation(eyePos);
	driver->setModelMatrix(_EyeMatrix);
	bindDriver(driver);
	updateWind();
	loadProgramConstants(driver);

	setupOpaqueMaterial(dynamicLightmap);
	// Draws the passes that live in hard buffers, then the others, so each allocator is activated
	// at most once per frame. Pass 4 is left out because its triangles must first be sorted.
	for (const bool hard : {true, false})
		for (uint rdrPass = 0; rdrPass < 4; ++rdrPass)
		{
			CVegetationVBAllocator &allocator = selectAllocator(rdrPass, hard);
			if (allocator.usedVertexCount() == 0)
				continue;
			const bool twoSided = isTwoSidedPass(rdrPass);
			_Material.setDoubleSided(twoSided);
			driver->setTwoSidedVertexColor(twoSided);
			driver->setupMaterial(_Material);
			const bool ok = driver->activeVertexProgram(_VertexProgram[rdrPass].get());
			kvassertAs(ok, "driver->activeVertexProgram(_VertexProgram[rdrPass])");
			allocator.activate();
			for (CVegetationClipBlock *clipBlock = visible; clipBlock; clipBlock = clipBlock->_VisibleNext)
				for (CVegetationSortBlock *sortBlock = clipBlock->_SortBlockList.Root; sortBlock;
				     sortBlock = sortBlock->Next)
					for (CVegetationGroup *group = sortBlock->_InstanceGroupList.Root; group; group = group->Next)
					{
						// A group may hold this pass in the other kind of buffer. Its indices do
						// not belong to the active one, so it is skipped here and drawn in the
						// other round.
						CVegetationPass &vegetRdrPass = group->Passes[rdrPass];
						if (vegetRdrPass.UsesHardBuffer == hard && vegetRdrPass.TriangleCount != 0)
							driver->renderSimpleTriangles(vegetRdrPass.TriangleIndices.getPtr(),
							                              vegetRdrPass.TriangleCount);
					}
		}

	// Spreads the layers evenly along the view: with a distance of 50, 10 layers and a front of
	// length 1, layer 3 lies 15 units ahead. This matches the split by distance in
	// sortBlendedBlocks.
	for (uint i = 0; i < _BlendLayerCount; ++i)
	{
		kvassert(_ZSortModelLayers[i]);
		kvassert(_ZSortModelLayersUW[i]);
		const CVector layerPos = eyePos + front * (_BlendLayerDistance * float(i) / float(_BlendLayerCount));
		if (_ZSortModelLayers[i])
			_ZSortModelLayers[i]->setWorldPosition(layerPos);
		if (_ZSortModelLayersUW[i])
			_ZSortModelLayersUW[i]->setWorldPosition(layerPos);
	}

	if (selectAllocator(4, true).usedVertexCount() || selectAllocator(4, false).usedVertexCount())
		sortBlendedBlocks(visible, eyePos, nFront);

	driver->activeVertexProgram(nullptr);
	driver->setTwoSidedVertexColor(false);
	driver->setFogOn(savedFog);
	driver->readPrimitiveCounters(counters);
	// Counts the opaque triangles of this call; the blended layers are drawn after it and are not
	// included.
	_RenderedFaces = counters.NTriangles - trianglesBefore;
}

// Gives each visible sort block a signed distance, a view quadrant and a layer, and draws nothing
// itself. The blocks enter the layers in sorted order, so each layer receives them far to near.
void CVegetationManager::sortBlendedBlocks(CVegetationClipBlock *visible, const CVector &eyePos, const CVector &nFront)
{
	// Static so that its capacity is reused from frame to frame, which means two calls must not
	// run at the same time.
	static std::vector<CVegetationSortBlock *> sortBlocks;
	sortBlocks.clear();
	for (CVegetationClipBlock *clipBlock = visible; clipBlock; clipBlock = clipBlock->_VisibleNext)
		for (CVegetationSortBlock *sortBlock = clipBlock->_SortBlockList.Root; sortBlock; sortBlock = sortBlock->Next)
		{
			// The count comes from rebuildOrder, so a block without pass 4 triangles at its last
			// rebuild is passed over.
			if (sortBlock->_NTriangles == 0)
				continue;
			const CVector d = sortBlock->_CenterPos - eyePos;
			sortBlock->_EyeDistance = d.norm();
			// The sign marks a centre behind the eye, which puts such blocks last in the sort and
			// in layer 0.
			if (nFront * d < 0.f)
				sortBlock->_EyeDistance = -sortBlock->_EyeDistance;
			// A block around the eye or behind it is seen along the view.
			const CVector direction = sortBlock->_EyeDistance < sortBlock->_BoundRadius ? nFront : d;
			// Picks the quadrant direction closest to the view. The length of the vector scales
			// the dot products alike, so it need not be normalized, and a tie keeps the lower
			// index.
			float best = -std::numeric_limits<float>::max();
			sortBlock->_ViewQuadrant = 0;
			for (uint k = 0; k < KV3D_VEGETABLE_NUM_QUADRANT; ++k)
			{
				const float dot = direction * QuadrantDirections[k];
				if (dot > best)
				{
					best = dot;
					sortBlock->_ViewQuadrant = k;
				}
			}
			sortBlocks.push_back(sortBlock);
		}
	std::sort(sortBlocks.begin(), sortBlocks.end(),
	          [](const CVegetationSortBlock *a, const CVegetationSortBlock *b)
	          { return a->_EyeDistance > b->_EyeDistance; });

	// Nothing is drawn with these settings here; they stay in the material for
	// beginBlendLayerRender. Depth writes are off so that a transparent triangle does not hide
	// what is drawn after it.
	_Material.setDoubleSided(isTwoSidedPass(4));
	_Material.setBlend(true);
	_Material.setZWrite(false);
	_Material.setAlphaTestThreshold(BlendedAlphaThreshold);

	for (CVegetationSortBlock *sortBlock : sortBlocks)
	{
		// The quotient first, then the count, then 256, each step a float: a block near a layer edge keeps its layer.
		sint32 layer = fastFloor(sortBlock->_EyeDistance / _BlendLayerDistance * float(_BlendLayerCount) * 256.f) >> 8;
		// With a distance of 50 and 10 layers, a block at 17 gives 870.4, which floors to 870 and
		// shifts down to layer 3. One at 72 would give 14 and is held at 9, and one 5 units behind
		// the eye gives -1 and is held at 0. At least one layer is required, since clamp needs its
		// lower bound not to exceed the upper.
		layer = std::clamp(layer, sint32(0), sint32(_BlendLayerCount) - 1);
		CVegetableBlendLayerModel *model =
		    sortBlock->_Submerged ? _ZSortModelLayersUW[size_t(layer)] : _ZSortModelLayers[size_t(layer)];
		if (model)
			model->_ZSortBlocks.push_back(sortBlock);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
// Blend layers

void CVegetationManager::createBlendLayerModels(CScene *scene)
{
	kvassert(scene);
	if (!scene)
		return;
	_Scene = scene;
	for (uint i = 0; i < _BlendLayerCount; ++i)
	{
		kvassertAs(_ZSortModelLayers[i] == NULL, "_ZSortModelLayers[i]==NULL");
		kvassertAs(_ZSortModelLayersUW[i] == NULL, "_ZSortModelLayersUW[i]==NULL");
		// A layer that already has a model is kept, so a repeated call does not replace models
		// that are in use.
		if (_ZSortModelLayers[i] || _ZSortModelLayersUW[i])
			continue;
		// The cast gives null if the scene returns no model or one of another type; the null is
		// stored, and the users of the layer arrays test for it.
		auto *above = dynamic_cast<CVegetableBlendLayerModel *>(scene->createModel(VegetableBlendLayerModelId));
		auto *below = dynamic_cast<CVegetableBlendLayerModel *>(scene->createModel(VegetableBlendLayerModelId));
		_ZSortModelLayers[i] = above;
		_ZSortModelLayersUW[i] = below;
		if (above)
			above->VegetableManager = this;
		if (below)
		{
			below->VegetableManager = this;
			// Under-water vegetation is drawn before the water, which takes layer 1.
			below->setOrderingLayer(2);
		}
	}
}

// Sets up the driver state for pass 4 again, since other models may have been drawn since
// renderVegetation. The wind is not advanced, so blended plants bend with the same phase as the
// opaque ones. Each call needs its endBlendLayerRender before the next, because _SavedFog holds a
// single value.
void CVegetationManager::beginBlendLayerRender(IDriver *driver)
{
	_SavedFog = driver->isFogOn();
	driver->setFogOn(false);
	driver->setModelMatrix(_EyeMatrix);
	loadProgramConstants(driver);
	driver->setTwoSidedVertexColor(isTwoSidedPass(4));
	driver->setupMaterial(_Material);
	const uint rdrPass = 4;
	const bool ok = driver->activeVertexProgram(_VertexProgram[rdrPass].get());
	kvassertAs(ok, "driver->activeVertexProgram(_VertexProgram[rdrPass])");
}

void CVegetationManager::endBlendLayerRender(IDriver *driver)
{
	driver->activeVertexProgram(nullptr);
	driver->setTwoSidedVertexColor(false);
	driver->setFogOn(_SavedFog);
}

// ---------------------------------------------------------------------------------------------------------------------
// Back-to-front triangle orders of a sort block

void CVegetationSortBlock::rebuildOrder(CVegetationManager &manager)
{
	(void)manager;
	// The order is reused until the flag is set, so a change to the groups or their pass 4 indices
	// must set it, or the old triangles stay in the lists.
	if (!_NeedsRebuild)
		return;
	_NeedsRebuild = false;

	_NTriangles = 0;
	for (const CVegetationGroup *group = _InstanceGroupList.Root; group; group = group->Next)
		_NTriangles += group->_TriangleQuadrantOrderNumTriangles;
	_IndexCount = _NTriangles * 3;
	if (_NTriangles == 0)
	{
		// Clearing the array would leave the quadrant pointers aimed at old storage, so they are
		// set to null with it.
		_OrderedTriangles.clear();
		for (uint32 *&list : _QuadrantTriangles)
			list = nullptr;
		return;
	}
	kvassertAs(_NTriangles < 65536, "_NTriangles < 65536");
	// One array holds the lists of the quadrants end to end: with 100 triangles each list takes
	// 300 indices, and quadrant 2 starts at index 600. Resizing may move the storage, so the
	// pointers into it are taken afterwards.
	_OrderedTriangles.resize(KV3D_VEGETABLE_NUM_QUADRANT * _IndexCount);

	// The triangles are numbered with 32 bits, so a larger tile still sorts right.
	struct CSortEntry
	{
		uint32 Triangle;
		float Key;
	};
	// Scratch space shared by the sort blocks to avoid allocating on each rebuild, so rebuilds
	// must not run in parallel.
	static std::vector<CSortEntry> entries;
	static std::vector<uint32> triangles;
	entries.resize(_NTriangles);
	triangles.resize(_IndexCount);

	// The entries are filled anew for each quadrant, because the keys differ and the previous sort
	// has shuffled them.
	for (uint q = 0; q < KV3D_VEGETABLE_NUM_QUADRANT; ++q)
	{
		uint32 n = 0;
		for (const CVegetationGroup *group = _InstanceGroupList.Root; group; group = group->Next)
		{
			const CVegetationPass &zSorted = group->Passes[4];
			for (uint32 j = 0; j < group->_TriangleQuadrantOrderNumTriangles; ++j, ++n)
			{
				// Here n counts across the groups while j restarts in each: after a group of 2
				// triangles, the next group's first one has j = 0 and n = 2. The key is the stored
				// value for this quadrant, and larger means farther.
				entries[n] = {n, group->_QuadrantOrderStart[q][j]};
				triangles[n * 3 + 0] = zSorted.TriangleIndices[j * 3 + 0];
				triangles[n * 3 + 1] = zSorted.TriangleIndices[j * 3 + 1];
				triangles[n * 3 + 2] = zSorted.TriangleIndices[j * 3 + 2];
			}
		}
		// Moves just the small entries; the index triples stay in numbering order, so the copy
		// below finds them by Triangle.
		std::sort(entries.begin(), entries.end(),
		          [](const CSortEntry &a, const CSortEntry &b) { return a.Key > b.Key; });
		_QuadrantTriangles[q] = _OrderedTriangles.getPtr() + q * _IndexCount;
		for (uint32 t = 0; t < _NTriangles; ++t)
		{
			const uint32 *src = &triangles[size_t(entries[t].Triangle) * 3];
			_QuadrantTriangles[q][t * 3 + 0] = src[0];
			_QuadrantTriangles[q][t * 3 + 1] = src[1];
			_QuadrantTriangles[q][t * 3 + 2] = src[2];
		}
	}
}

} // namespace KV3D

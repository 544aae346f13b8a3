/// Classes defined by a table of parameters: the scene's own material, maps, objects and modifiers that artists
/// make from scripts, and the cube map of six face files, whose only behaviour is to carry their parameters (and,
/// for the collision primitives, the box or cylinder they extend).
///
/// One `ScriptedClassDesc` per class holds its names, ids and parameter table; every instance is the one generic
/// implementation over the base that the superclass calls for (material, map, geometric object, helper or
/// modifier), with one parameter block of that table. A class that extends another one (its delegate) refers to an
/// instance of it as reference 1, shows it as a sub-anim under the delegate's name ("box", "cylinder"), and converts
/// through it.
#pragma once

#include "platform/max/class_desc.h"
#include "platform/max/param_block.h"

#include <memory>
#include <string>
#include <vector>

struct ScriptedClassTable
{
	const char *className;
	SClass_ID superClass;
	Class_ID classId;
	std::vector<ParamDef> params;
	/// The class extended, with the sub-anim name it shows under; none when the name is null.
	Class_ID delegateClass;
	const char *delegateName = nullptr;
};

class ScriptedClassDesc : public ClassDesc2
{
public:
	/// Registers the class with the class directory.
	explicit ScriptedClassDesc(ScriptedClassTable table);

	int IsPublic() override { return TRUE; }
	void *Create(BOOL loading = FALSE) override;
	const TCHAR *ClassName() override { return _Table.className; }
	SClass_ID SuperClassID() override { return _Table.superClass; }
	Class_ID ClassID() override { return _Table.classId; }
	const TCHAR *Category() override { return "Kiv"; }

	const ScriptedClassTable &table() const { return _Table; }
	ParamBlockDesc2 *block() { return _Block.get(); }

private:
	ScriptedClassTable _Table;
	std::unique_ptr<ParamBlockDesc2> _Block;
};

// The ids of the classes defined here.
inline const Class_ID kivMaterialClassID(0x64C75FEC, 0x222B9EB9);
inline const Class_ID kivMultiBitmapClassID(0x5A8003F9, 0x043E0955);
inline const Class_ID kivFlareClassID(0x4E913532, 0x3C2F2307);
inline const Class_ID kivWaveMakerClassID(0x77E24828, 0x1B8F4A57);
inline const Class_ID kivParticleSystemClassID(0x58CE2893, 0x16D4F0E2);
inline const Class_ID kivLightModifierClassID(0x36E3181F, 0x3AC24049);
inline const Class_ID kivCollisionBoxClassID(0x7F374277, 0x5D3971DF);
inline const Class_ID kivCollisionCylinderClassID(0x62A56810, 0x4B3D601C);

/// The descriptor of one of the classes above.
ScriptedClassDesc *GetScriptedClassDesc(Class_ID id);

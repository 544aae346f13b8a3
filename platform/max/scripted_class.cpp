/*
 * Builds a family of plug-in classes from data: each table entry gives a name, a superclass, a
 * class ID, a parameter list and sometimes a second class to delegate to. The first call to
 * descriptors() turns the entries into descriptors, and each one adds itself to the class
 * directory. When an instance is wanted, Create() picks a wrapper by superclass; the shared core
 * then makes the parameter block and the delegate and holds them as references 0 and 1. Texture
 * maps and objects forward coordinate and conversion questions to that delegate and fall back to
 * fixed answers without one.
 */
#include "platform/max/scripted_class.h"

#include "platform/max/helper.h"
#include "platform/max/modifier.h"
#include "platform/max/mtl.h"
#include "platform/max/primitives.h"

#include <string>
#include <type_traits>

namespace
{

/// The generic instance: one parameter block (reference 0) and, for a class that extends another, the delegate
/// (reference 1). Derived is the class made by Clone.
template <class Base, class Derived>
class ScriptedCore : public Base
{
public:
	// The delegate class is looked up for each instance, not when the descriptor is made, so it
	// only has to be in the directory by the time of the first creation. When the lookup fails,
	// reference 1 stays null and the derived classes use their fallbacks.
	explicit ScriptedCore(ScriptedClassDesc *desc) : _Desc(desc)
	{
		Base::ReplaceReference(0, CreateParameterBlock2(desc->block(), this));
		const ScriptedClassTable &table = desc->table();
		if (table.delegateName)
			if (ClassDesc *delegate = ClassDirectory::instance().FindClass(table.delegateClass))
				Base::ReplaceReference(1, static_cast<ReferenceTarget *>(delegate->Create()));
	}
	// References are dropped here, while virtual calls still reach this class's GetReference and
	// SetReference; once the Base destructor runs, those overrides are out of reach.
	~ScriptedCore() override { Base::DeleteAllRefsFromMe(); }

	Class_ID ClassID() override { return _Desc->ClassID(); }
	SClass_ID SuperClassID() override { return _Desc->SuperClassID(); }
	void GetClassName(MSTR &s) override { s = _Desc->ClassName(); }

	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? _Block : nullptr; }
	// The descriptor's block is made with ID 0, so 0 is the one ID that finds it.
	IParamBlock2 *GetParamBlockByID(short id) override { return _Block && _Block->ID() == id ? _Block : nullptr; }
	// Stays 2 even when there is no delegate, so code that walks the references must accept null
	// for index 1. NumSubs() does shrink to 1 in that case.
	int NumRefs() override { return 2; }
	RefTargetHandle GetReference(int i) override
	{
		return i == 0 ? static_cast<RefTargetHandle>(_Block) : i == 1 ? _Delegate : nullptr;
	}
	int NumSubs() override { return _Delegate ? 2 : 1; }
	Animatable *SubAnim(int i) override { return GetReference(i); }
	// Any index but 0 takes the delegate's name, which is null for a class without one; keep i
	// below NumSubs().
	MSTR SubAnimName(int i) override { return MSTR(i == 0 ? "Parameters" : _Desc->table().delegateName); }

	RefTargetHandle Clone(RemapDir &remap) override
	{
		// The constructor has already given the copy a default block and a new delegate. The two
		// ReplaceReference calls put clones of this instance's own in their place, which is what
		// carries the settings over.
		auto *copy = new Derived(_Desc);
		copy->ReplaceReference(0, remap.CloneRef(_Block));
		if (_Delegate)
			copy->ReplaceReference(1, remap.CloneRef(_Delegate));
		// Only materials and maps pass this test. It must be resolved at compile time, because the
		// branch needs SetName and GetName from the base class.
		if constexpr (std::is_base_of_v<MtlBase, Base>)
			copy->SetName(Base::GetName());
		// Records the pair, so that other references to this instance met in the same cloning run
		// can be pointed at the copy.
		remap.AddEntry(this, copy);
		return copy;
	}

protected:
	// Keeps the same numbering as GetReference(). The cast relies on index 0 only ever being given
	// a parameter block.
	void SetReference(int i, RefTargetHandle target) override
	{
		if (i == 0)
			_Block = static_cast<IParamBlock2 *>(target);
		else if (i == 1)
			_Delegate = target;
	}

	RefTargetHandle delegate() { return _Delegate; }

private:
	ScriptedClassDesc *_Desc;
	IParamBlock2 *_Block = nullptr;
	RefTargetHandle _Delegate = nullptr;
};

class ScriptedMtl : public ScriptedCore<Mtl, ScriptedMtl>
{
public:
	using ScriptedCore::ScriptedCore;
};

/// Maps take their coordinates from their delegate.
class ScriptedTexmap : public ScriptedCore<Texmap, ScriptedTexmap>
{
public:
	using ScriptedCore::ScriptedCore;

	// Without a coordinate delegate, as for CubeMap, the transform is the identity; the methods
	// below likewise answer with tiling in both directions and map channel 1.
	void GetUVTransform(Matrix3 &uvtrans) override
	{
		if (UVGen *uv = uvGen())
			uv->GetUVTransform(uvtrans);
		else
			uvtrans.IdentityMatrix();
	}
	int GetTextureTiling() override
	{
		UVGen *uv = uvGen();
		return uv ? uv->GetTextureTiling() : (U_WRAP | V_WRAP);
	}
	int GetMapChannel() override
	{
		UVGen *uv = uvGen();
		return uv ? uv->GetMapChannel() : 1;
	}
	UVGen *GetTheUVGen() override { return uvGen(); }

private:
	// The superclass check is what makes the downcast valid, since the delegate is held as a plain
	// reference target.
	UVGen *uvGen()
	{
		RefTargetHandle d = delegate();
		return d && d->SuperClassID() == UVGEN_CLASS_ID ? static_cast<UVGen *>(d) : nullptr;
	}
};

/// Objects convert through the object they extend.
template <class Base>
class ScriptedObject : public ScriptedCore<Base, ScriptedObject<Base>>
{
public:
	using Core = ScriptedCore<Base, ScriptedObject<Base>>;
	using Core::Core;

	Interval ObjectValidity(TimeValue t) override
	{
		Object *d = delegateObject();
		return d ? d->ObjectValidity(t) : FOREVER;
	}
	// An object answers for its own class first, then for whatever its delegate can become.
	// KivCollisionBox therefore accepts its own ID and the box's, while KivFlare, which has no
	// delegate, accepts only its own.
	int CanConvertToType(Class_ID obtype) override
	{
		if (obtype == this->ClassID())
			return 1;
		Object *d = delegateObject();
		return d ? d->CanConvertToType(obtype) : 0;
	}
	// May return this object itself, so a caller must compare the result with the object before
	// freeing it. Null means that there is no delegate to convert through.
	Object *ConvertToType(TimeValue t, Class_ID obtype) override
	{
		if (obtype == this->ClassID())
			return this;
		Object *d = delegateObject();
		if (!d)
			return nullptr;
		Object *converted = d->ConvertToType(t, obtype);
		// The delegate belongs to this object: a caller asking for the delegate's class gets a copy.
		if (converted == d)
		{
			RemapDir remap;
			return static_cast<Object *>(d->Clone(remap));
		}
		return converted;
	}

private:
	// Returns null for a delegate of any other superclass, so callers treat it exactly like a
	// missing one.
	Object *delegateObject()
	{
		RefTargetHandle d = this->delegate();
		if (!d)
			return nullptr;
		const SClass_ID sc = d->SuperClassID();
		const bool isObject = sc == GEOMOBJECT_CLASS_ID || sc == HELPER_CLASS_ID || sc == SHAPE_CLASS_ID;
		return isObject ? static_cast<Object *>(d) : nullptr;
	}
};

/// The light modifier only carries its settings: it changes nothing in the object.
class ScriptedModifier : public ScriptedCore<Modifier, ScriptedModifier>
{
public:
	using ScriptedCore::ScriptedCore;

	Class_ID InputType() override { return objectClassID; }
	ChannelMask ChannelsChanged() override { return 0; }
	void ModifyObject(TimeValue, ModContext &, ObjectState *, INode *) override {}
};

// Leaves the default value alone; the with... helpers set it afterwards, each in the field that
// matches the type. Booleans go through withInt as 0 or 1.
ParamDef param(ParamID id, std::string name, ParamType2 type)
{
	ParamDef d;
	d.ID = id;
	d.int_name = std::move(name);
	d.type = type;
	d.flags = is_animatable_type(type) ? P_ANIMATABLE : 0;
	return d;
}

ParamDef withFloat(ParamDef d, float v)
{
	d.def.f = v;
	return d;
}

ParamDef withInt(ParamDef d, int v)
{
	d.def.i = v;
	return d;
}

ParamDef withColor(ParamDef d, float r, float g, float b)
{
	d.def.p = Point3(r, g, b);
	return d;
}

/// Adds parameters in order, numbering them.
class Table
{
public:
	// The ID is the position in the list and replaces the 0 that the shorthand methods pass.
	// Inserting a parameter in the middle therefore shifts the ID of every later one, so code that
	// uses numeric IDs depends on this order.
	Table &add(ParamDef d)
	{
		d.ID = ParamID(_Params.size());
		_Params.push_back(std::move(d));
		return *this;
	}
	Table &f(const std::string &name, float def = 0.0f) { return add(withFloat(param(0, name, TYPE_FLOAT), def)); }
	Table &pct(const std::string &name, float def = 0.0f)
	{
		return add(withFloat(param(0, name, TYPE_PCNT_FRAC), def));
	}
	Table &i(const std::string &name, int def = 0) { return add(withInt(param(0, name, TYPE_INT), def)); }
	Table &b(const std::string &name, bool def = false) { return add(withInt(param(0, name, TYPE_BOOL), def ? 1 : 0)); }
	Table &rgb(const std::string &name, float r, float g, float bl)
	{
		return add(withColor(param(0, name, TYPE_RGBA), r, g, bl));
	}
	Table &s(const std::string &name) { return add(param(0, name, TYPE_STRING)); }
	Table &map(const std::string &name) { return add(param(0, name, TYPE_TEXMAP)); }
	// Empties the table; anything added afterwards would be numbered from 0 again.
	std::vector<ParamDef> take() { return std::move(_Params); }

private:
	std::vector<ParamDef> _Params;
};

// Texture stages of the material: slots 1 to 8 (four render stages, seven water roles).
constexpr int MaterialSlots = 8;

std::vector<ParamDef> materialParams()
{
	Table t;
	t.i("iShaderType", 1).b("bUnlighted").b("bStainedGlassWindow").b("bAlphaBlend").i("iBlendSrcFunc", 1);
	t.i("iBlendDestFunc", 1).b("bAlphaTest").b("bAlphaVertex").i("iAlphaVertexChannel").f("fZBias");
	t.b("bForceZWrite").b("bForceNoZWrite").b("bColorVertex");
	t.rgb("ambient", 0.0f, 0.0f, 0.0f).rgb("diffuse", 0.5f, 0.5f, 0.5f).pct("opacity", 1.0f);
	t.rgb("specular", 1.0f, 1.0f, 1.0f).pct("specularLevel").pct("glossiness", 0.1f);
	t.b("useSelfIllumColor").rgb("selfIllumColor", 0.0f, 0.0f, 0.0f).pct("selfIllumAmount");
	t.rgb("cUserColor", 1.0f, 1.0f, 1.0f).b("twoSided").b("bExportTextureMatrix");
	// Each slot adds three parameters after the 25 above: slot n starts at ID 25 + 3 * (n - 1), so
	// slot 1 has 25 to 27 and slot 8 has 46 to 48.
	for (int n = 1; n <= MaterialSlots; ++n)
	{
		const std::string k = std::to_string(n);
		t.b("bEnableSlot_" + k).map("tTexture_" + k).b("bTexGen_" + k);
	}
	t.i("iLightMapChannel").b("bLightMap");
	// Each stage adds 15 parameters, twelve in the inner loop and three after it: IDs 51 to 65 for
	// "_1" and 66 to 80 for "_2".
	for (const char *stage : {"_1", "_2"})
	{
		for (const char *name : {"iRgbOperation", "iRgbBlendSource", "iRgbArg0", "iRgbArg1", "iRgbArg0Operand",
		                         "iRgbArg1Operand", "iAlphaOperation", "iAlphaBlendSource", "iAlphaArg0", "iAlphaArg1",
		                         "iAlphaArg0Operand", "iAlphaArg1Operand"})
			t.i(std::string(name) + stage);
		t.rgb(std::string("cConstant") + stage, 0.0f, 0.0f, 0.0f).i(std::string("iConstantAlpha") + stage, 255);
		t.i(std::string("iTextureShader") + stage);
	}
	t.b("bWater");
	for (const char *name : {"fDisplaceMapUScale", "fDisplaceMapVScale", "fDisplaceMapUSpeed", "fDisplaceMapVSpeed",
	                         "fBumpUScale", "fBumpVScale", "fBumpUSpeed", "fBumpVSpeed"})
		t.f(name);
	t.f("fWaterHeightFactor", 1.0f).i("iWaterPoolID");
	return t.take();
}

std::vector<ParamDef> multiBitmapParams()
{
	Table t;
	for (int n = 1; n <= 8; ++n)
		t.s("bitmap" + std::to_string(n) + "FileName");
	t.b("apply").f("clipu").f("clipv").f("clipw", 1.0f).f("cliph", 1.0f);
	return t.take();
}

constexpr int MaxFlares = 10;

std::vector<ParamDef> flareParams()
{
	Table t;
	t.rgb("ColorParam", 1.0f, 1.0f, 1.0f).f("PersistenceParam").f("Spacing", 1.0f);
	t.b("Attenuable").f("AttenuationRange", 1.0f).b("FirstFlareKeepSize");
	t.b("HasDazzle").rgb("DazzleColor", 1.0f, 1.0f, 1.0f).f("DazzleAttenuationRange", 1.0f);
	t.f("MaxViewDist", 1000.0f).f("MaxViewDistRatio", 0.9f);
	// Flare n takes four IDs from 11 + 4 * n. Its default position is n / 10, so flare 3 starts at
	// ID 23 with position 0.3; only flare 0 is switched on by default.
	for (int n = 0; n < MaxFlares; ++n)
	{
		const std::string k = std::to_string(n);
		t.f("size" + k, 1.0f).f("pos" + k, float(n) / float(MaxFlares)).b("flareUsed" + k, n == 0).s("texFileName" + k);
	}
	return t.take();
}

std::vector<ParamDef> waveMakerParams()
{
	Table t;
	t.f("period", 1.0f).f("intensity", 1.0f).f("radius", 3.0f).i("poolID").b("impulsionMode");
	return t.take();
}

std::vector<ParamDef> particleSystemParams()
{
	Table t;
	t.f("PSParam0").f("PSParam1").f("PSParam2").f("PSParam3").b("PSTrigger");
	return t.take();
}

// The six faces' files of a cube map.
std::vector<ParamDef> cubeMapParams()
{
	// Built directly because Table has no shorthand for array parameters. It is the sole
	// parameter, so ID 0 is already its position.
	ParamDef faces = param(0, "bitmapName", TYPE_STRING_TAB);
	faces.tab_size = 6;
	return {faces};
}

std::vector<ParamDef> lightModifierParams()
{
	Table t;
	t.b("bDynamic").s("sGroup");
	return t.take();
}

std::vector<ParamDef> collisionParams()
{
	Table t;
	t.i("Reaction", 1).b("Obstacle", true).b("EnterTrigger").b("ExitTrigger").b("OverlapTrigger");
	t.i("CollisionMask").i("OcclusionMask").f("Absorbtion");
	return t.take();
}

// A function-local static, so the list is complete for whoever asks first, even another file's
// static initialiser. The descriptor constructors run during that initialisation and must not call
// back into this function. Holding them by unique_ptr keeps their addresses fixed while the list
// grows, which matters because each hands out its own pointer.
std::vector<std::unique_ptr<ScriptedClassDesc>> &descriptors()
{
	static std::vector<std::unique_ptr<ScriptedClassDesc>> all = []
	{
		std::vector<std::unique_ptr<ScriptedClassDesc>> list;
		// Only fills the field: a null delegateName is what tells the core to make no delegate.
		const Class_ID none;
		const auto add = [&](ScriptedClassTable table)
		{ list.push_back(std::make_unique<ScriptedClassDesc>(std::move(table))); };
		add({"KivMaterial", MATERIAL_CLASS_ID, kivMaterialClassID, materialParams(), none, nullptr});
		add({"KivMultiBitmap", TEXMAP_CLASS_ID, kivMultiBitmapClassID, multiBitmapParams(), Class_ID(STDUV_CLASS_ID, 0),
		     "coords"});
		add({"CubeMap", TEXMAP_CLASS_ID, Class_ID(ACUBIC_CLASS_ID, 0), cubeMapParams(), none, nullptr});
		add({"KivFlare", HELPER_CLASS_ID, kivFlareClassID, flareParams(), none, nullptr});
		add({"KivWaveMaker", HELPER_CLASS_ID, kivWaveMakerClassID, waveMakerParams(), none, nullptr});
		// A box underneath, so that the scene view and the exports, which take the nodes that convert to meshes, take
		// it too.
		add({"KivParticleSystem", GEOMOBJECT_CLASS_ID, kivParticleSystemClassID, particleSystemParams(),
		     Class_ID(BOXOBJ_CLASS_ID, 0), "box"});
		add({"KivLight", OSM_CLASS_ID, kivLightModifierClassID, lightModifierParams(), none, nullptr});
		add({"KivCollisionBox", GEOMOBJECT_CLASS_ID, kivCollisionBoxClassID, collisionParams(),
		     Class_ID(BOXOBJ_CLASS_ID, 0), "box"});
		add({"KivCollisionCylinder", GEOMOBJECT_CLASS_ID, kivCollisionCylinderClassID, collisionParams(),
		     Class_ID(CYLINDER_CLASS_ID, 0), "cylinder"});
		return list;
	}();
	return all;
}

// The classes exist as soon as the library is loaded, like the host's own.
const bool registered = !descriptors().empty();

} // namespace

// The block description is made before the class is added to the directory, so a class found there
// can already create instances. It is built from _Table.params, since the argument has been moved
// from.
ScriptedClassDesc::ScriptedClassDesc(ScriptedClassTable table) : _Table(std::move(table))
{
	_Block = std::make_unique<ParamBlockDesc2>(0, "parameters", this, P_AUTO_CONSTRUCT, 0, _Table.params);
	ClassDirectory::instance().AddClass(this);
}

// Any superclass not listed becomes a geometry object, so a table entry of a new kind needs its
// own case here. The BOOL argument is ignored.
void *ScriptedClassDesc::Create(BOOL)
{
	switch (_Table.superClass)
	{
	case MATERIAL_CLASS_ID: return new ScriptedMtl(this);
	case TEXMAP_CLASS_ID: return new ScriptedTexmap(this);
	case HELPER_CLASS_ID: return new ScriptedObject<HelperObject>(this);
	case OSM_CLASS_ID: return new ScriptedModifier(this);
	default: return new ScriptedObject<GeomObject>(this);
	}
}

// Compares the whole Class_ID and returns null when no entry matches. The descriptor stays owned
// by the list, so callers must not delete it.
ScriptedClassDesc *GetScriptedClassDesc(Class_ID id)
{
	(void)registered;
	for (auto &desc : descriptors())
		if (desc->ClassID() == id)
			return desc.get();
	return nullptr;
}

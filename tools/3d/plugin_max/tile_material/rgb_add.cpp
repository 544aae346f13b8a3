// The additive colour map, its descriptor and its parameter block.

#include "rgb_add.h"
#include "resource.h"
#include "tile_material.h"

#include "platform/max/chunk_io.h"
#include "platform/max/class_desc.h"
#include "platform/max/param_block_plcb.h"
#include "platform/max/param_dlg.h"

#include <algorithm>

namespace
{

// Chunks of the map's own data.
constexpr USHORT MtlHeaderChunk = 0x4000;
// The two map-off chunks count by their presence alone: Load switches the map off without reading
// a value.
constexpr USHORT Map1OffChunk = 0x1000;
constexpr USHORT Map2OffChunk = 0x1001;
constexpr USHORT AlphaFromChunk = 0x2010;
constexpr USHORT VersionChunk = 0x2020;
constexpr USHORT ParamsInBlockChunk = 0x2030;
constexpr int SavedVersion = 2;

// The block's values are saved under these ids, and FirstBlockParams ties the oldest blocks to the
// first two, so the numbers 0 to 6 must keep their meaning. A new parameter goes at the end.
enum : ParamID
{
	rgbadd_color1,
	rgbadd_color2,
	rgbadd_map1,
	rgbadd_map2,
	rgbadd_map1_on,
	rgbadd_map2_on,
	rgbadd_alpha_from,
};

const char *text(int id)
{
	const char *found = loadResourceString(id);
	// The lookup gives null for an id without a text or before the module handle is set; callers
	// use the result as a string, so they get an empty one.
	return found ? found : "";
}

class RGBAddClassDesc : public ClassDesc2
{
public:
	int IsPublic() override { return TRUE; }
	void *Create(BOOL) override { return new RGBAdd; }
	const TCHAR *ClassName() override { return text(IDS_RGBADD_CLASS_NAME); }
	SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
	Class_ID ClassID() override { return RGBADD_CLASS_ID; }
	const TCHAR *Category() override { return TEXMAP_CAT_COMP; }
	const TCHAR *InternalName() override { return "RGBAdd"; }
	HINSTANCE HInstance() override { return hInstance; }
};

RGBAddClassDesc RGBAddCD;

// Must stay below RGBAddCD, which it is given on construction. P_AUTO_CONSTRUCT lets
// MakeAutoParamBlocks create the block at reference 0. The maps are the owner's references:
// p_refno 1 and 2 with p_subtexno 0 and 1 must agree with SetReference and with the i + 1 in
// SetSubTexmap. The radio buttons give alphaFrom 0, 1 and 2 in the order listed, which are the
// cases of EvalColor.
ParamBlockDesc2 RGBAddBlock(0, "parameters", 0, &RGBAddCD, P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
                            // The page: dialog, title, flag mask, rollup flags, dialog procedure.
                            IDD_RGBADD, IDS_RGBADD_PARAMS, 0, 0, nullptr,
                            // clang-format off
                            rgbadd_color1, "color1", TYPE_RGBA, P_ANIMATABLE, IDS_DS_COLOR1,
                                p_default, Color(0.0f, 0.0f, 0.0f),
                                p_ui, TYPE_COLORSWATCH, IDC_COLOR1,
                                p_end,
                            rgbadd_color2, "color2", TYPE_RGBA, P_ANIMATABLE, IDS_DS_COLOR2,
                                p_default, Color(0.5f, 0.5f, 0.5f),
                                p_ui, TYPE_COLORSWATCH, IDC_COLOR2,
                                p_end,
                            rgbadd_map1, "map1", TYPE_TEXMAP, P_OWNERS_REF, IDS_DS_MAP1,
                                p_refno, 1,
                                p_subtexno, 0,
                                p_ui, TYPE_TEXMAPBUTTON, IDC_MAP1,
                                p_end,
                            rgbadd_map2, "map2", TYPE_TEXMAP, P_OWNERS_REF, IDS_DS_MAP2,
                                p_refno, 2,
                                p_subtexno, 1,
                                p_ui, TYPE_TEXMAPBUTTON, IDC_MAP2,
                                p_end,
                            rgbadd_map1_on, "map1Enabled", TYPE_BOOL, 0, IDS_DS_MAP1ENABLE,
                                p_default, TRUE,
                                p_ui, TYPE_SINGLECHEKBOX, IDC_MAP1_ENABLE,
                                p_end,
                            rgbadd_map2_on, "map2Enabled", TYPE_BOOL, 0, IDS_DS_MAP2ENABLE,
                                p_default, TRUE,
                                p_ui, TYPE_SINGLECHEKBOX, IDC_MAP2_ENABLE,
                                p_end,
                            rgbadd_alpha_from, "alphaFrom", TYPE_INT, 0, IDS_ALPHA_FROM,
                                p_default, 2,
                                p_range, 0, 2,
                                p_ui, TYPE_RADIO, 3, IDC_ALPHA_MAP1, IDC_ALPHA_MAP2, IDC_ALPHA_MULTIPLY,
                                p_end,
                            p_end);
// clang-format on

// The first block, from before the map switches and alphaFrom were parameters: the two colours.
ParamBlockDescID FirstBlockParams[] = {
    {TYPE_RGBA, nullptr, TRUE, rgbadd_color1},
    {TYPE_RGBA, nullptr, TRUE, rgbadd_color2},
};
// Two parameters, block version 1. The colours keep their ids, so ParamBlock2PLCB can move them
// into the present block.
ParamVersionDesc OldBlockVersions[] = {{FirstBlockParams, 2, 1}};

/// Ends the remapping of references once an older file is linked.
class RGBAddPostLoad : public PostLoadCallback
{
public:
	explicit RGBAddPostLoad(RGBAdd *map) : _Map(map) {}
	void proc(ILoad *) override
	{
		// The callback was made with new in Load and frees itself, so the map must be told first
		// and nothing may follow the delete.
		_Map->stopRemappingReferences();
		delete this;
	}
	int Priority() override { return 5; }

private:
	RGBAdd *_Map;
};

float atMostOne(float v)
{
	// Limits the upper end only; a negative value passes through.
	return std::min(v, 1.0f);
}

float intensity(const Color &c)
{
	// The plain mean of the channels: (0.3, 0.6, 0.9) gives 0.6.
	return (c.r + c.g + c.b) * 0.33333334f;
}

} // namespace

ClassDesc *GetRGBAddDesc()
{
	return &RGBAddCD;
}

RGBAdd::RGBAdd()
{
	// The block has to exist before Init, which writes the colours into it.
	RGBAddCD.MakeAutoParamBlocks(this);
	Init();
}

RGBAdd::~RGBAdd()
{
	// Lets go of the block and the maps while this object can still be reached through its
	// references.
	DeleteAllRefsFromMe();
}

IParamBlock2 *RGBAdd::block() const
{
	// The superclass test is what makes the cast valid, since an older file can leave another kind
	// of block here. Callers must be ready for null.
	return _BlockRef && _BlockRef->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID ? static_cast<IParamBlock2 *>(_BlockRef)
	                                                                           : nullptr;
}

void RGBAdd::Init()
{
	_Valid = NEVER;
	_AlphaFrom = 2;
	_Col[0] = _Col[1] = Color(0.0f, 0.0f, 0.0f);
	// This overrides the 0.5 grey that the block gives color2 by default, so a new or reset map
	// starts with two black colours.
	if (IParamBlock2 *b = block())
	{
		b->SetValue(rgbadd_color1, 0, _Col[0]);
		b->SetValue(rgbadd_color2, 0, _Col[1]);
	}
	_MapOn[0] = _MapOn[1] = 1;
}

void RGBAdd::Reset()
{
	// ResetAll comes before Init because it also restores the map switches and alphaFrom, which
	// Init sets only in the cache.
	if (IParamBlock2 *b = block())
		b->ResetAll();
	DeleteReference(1);
	DeleteReference(2);
	Init();
}

void RGBAdd::GetClassName(MSTR &s)
{
	s = text(IDS_RGBADD_CLASS_NAME);
}

// Brings the cache up to date for time t and narrows the caller's interval to the span over which
// it holds. The evaluation methods read the cache without refreshing it, so this has to run before
// them.
void RGBAdd::Update(TimeValue t, Interval &valid)
{
	IParamBlock2 *b = block();
	if (_CopyParams && b)
	{
		// An older file kept these in chunks of its own.
		const int mapOn[2] = {_MapOn[0], _MapOn[1]};
		// The members hold the chunk values only until the cache is next refreshed, so they are
		// copied into the block before the refresh below reads them back from it.
		const int alphaFrom = _AlphaFrom;
		b->SetValue(rgbadd_map1_on, 0, mapOn[0]);
		b->SetValue(rgbadd_map2_on, 0, mapOn[1]);
		b->SetValue(rgbadd_alpha_from, 0, alphaFrom);
		_CopyParams = false;
	}
	if (!_Valid.InInterval(t))
	{
		// Starts unlimited; each GetValue and each map's Update then cuts it down. A colour
		// constant over 0..100 and a map valid over 50..200 leave 50..100.
		_Valid = FOREVER;
		if (b)
		{
			b->GetValue(rgbadd_color1, t, _Col[0], _Valid);
			_Col[0].ClampMinMax();
			b->GetValue(rgbadd_color2, t, _Col[1], _Valid);
			b->GetValue(rgbadd_map1_on, t, _MapOn[0], _Valid);
			b->GetValue(rgbadd_map2_on, t, _MapOn[1], _Valid);
			b->GetValue(rgbadd_alpha_from, t, _AlphaFrom, _Valid);
			_Col[1].ClampMinMax();
		}
		// Both maps are updated even when switched off, so their intervals limit the cache too.
		for (Texmap *map : _SubTex)
			if (map)
				map->Update(t, _Valid);
	}
	valid &= _Valid;
}

Interval RGBAdd::Validity(TimeValue t)
{
	Interval valid = FOREVER;
	Update(t, valid);
	return _Valid;
}

AColor RGBAdd::EvalColor(ShadeContext &sc)
{
	if (GetGBufID())
		sc.SetGBufferID(GetGBufID());
	// A map that is missing or switched off is replaced by its constant colour with alpha 1, so
	// with no maps at all every alpha choice gives 1.
	const AColor c1 = _SubTex[0] && _MapOn[0] ? _SubTex[0]->EvalColor(sc) : AColor(_Col[0], 1.0f);
	const AColor c2 = _SubTex[1] && _MapOn[1] ? _SubTex[1]->EvalColor(sc) : AColor(_Col[1], 1.0f);
	// Channels are added, then limited: 0.7 + 0.5 gives 1, not 1.2. Alpha is never added;
	// multiplying 0.5 by 0.5 gives 0.25.
	AColor sum(atMostOne(c1.r + c2.r), atMostOne(c1.g + c2.g), atMostOne(c1.b + c2.b));
	switch (_AlphaFrom)
	{
	case 0: sum.a = c1.a; break;
	case 1: sum.a = c2.a; break;
	// The block keeps the choice in 0..2; anything else multiplies, as the default does.
	default: sum.a = c1.a * c2.a; break;
	}
	return sum;
}

float RGBAdd::EvalMono(ShadeContext &sc)
{
	if (GetGBufID())
		sc.SetGBufferID(GetGBufID());
	// The same fallback as in EvalColor, with the constant colour reduced to its mean.
	const float m2 = _SubTex[1] && _MapOn[1] ? _SubTex[1]->EvalMono(sc) : intensity(_Col[1]);
	const float m1 = _SubTex[0] && _MapOn[0] ? _SubTex[0]->EvalMono(sc) : intensity(_Col[0]);
	return atMostOne(m1 + m2);
}

Point3 RGBAdd::EvalNormalPerturb(ShadeContext &sc)
{
	if (GetGBufID())
		sc.SetGBufferID(GetGBufID());
	// A constant colour has no slope, so a missing or disabled map adds a zero vector. The sum is
	// not limited, unlike the colours.
	const Point3 p1 = _SubTex[0] && _MapOn[0] ? _SubTex[0]->EvalNormalPerturb(sc) : Point3(0.0f, 0.0f, 0.0f);
	const Point3 p2 = _SubTex[1] && _MapOn[1] ? _SubTex[1]->EvalNormalPerturb(sc) : Point3(0.0f, 0.0f, 0.0f);
	return p1 + p2;
}

Texmap *RGBAdd::GetSubTexmap(int i)
{
	return i == 0 || i == 1 ? _SubTex[i] : nullptr;
}

void RGBAdd::SetSubTexmap(int i, Texmap *map)
{
	if (i != 0 && i != 1)
		return;
	// Sub-map 0 is reference 1, as reference 0 is the block. SetReference stores the pointer; the
	// map button of the page is then told to redraw.
	ReplaceReference(i + 1, map);
	RGBAddBlock.InvalidateUI(i == 0 ? rgbadd_map1 : rgbadd_map2);
	_Valid = NEVER;
}

MSTR RGBAdd::GetSubTexmapSlotName(int i)
{
	switch (i)
	{
	case 0: return MSTR(text(IDS_DS_COLOR1));
	case 1: return MSTR(text(IDS_DS_COLOR2));
	default: return MSTR();
	}
}

Animatable *RGBAdd::SubAnim(int i)
{
	switch (i)
	{
	case 0: return _BlockRef;
	case 1:
	case 2: return _SubTex[i - 1];
	default: return nullptr;
	}
}

MSTR RGBAdd::SubAnimName(int i)
{
	if (i == 0)
		return MSTR(text(IDS_DS_PARAMETERS));
	// Sub-animations are numbered like the references, so number 1 takes the name of map slot 0.
	return GetSubTexmapSlotName(i - 1);
}

RefTargetHandle RGBAdd::GetReference(int i)
{
	switch (i)
	{
	case 0: return _BlockRef;
	case 1:
	case 2: return _SubTex[i - 1];
	default: return nullptr;
	}
}

void RGBAdd::SetReference(int i, RefTargetHandle target)
{
	// A new block or map, however it came, makes the cache stale.
	_Valid = NEVER;
	// Only stores the pointer. The cast trusts that references 1 and 2 are given texture maps or
	// null.
	switch (i)
	{
	case 0: _BlockRef = target; break;
	case 1:
	case 2: _SubTex[i - 1] = static_cast<Texmap *>(target); break;
	default: break;
	}
}

IParamBlock2 *RGBAdd::GetParamBlockByID(short id)
{
	IParamBlock2 *b = block();
	return b && b->ID() == id ? b : nullptr;
}

RefTargetHandle RGBAdd::Clone(RemapDir &remap)
{
	auto *copy = new RGBAdd;
	copy->SetName(GetName());
	copy->SetGBufID(GetGBufID());
	// The constructor has already given the copy a block of its own; this puts the clone of ours
	// in its place.
	copy->ReplaceReference(0, remap.CloneRef(_BlockRef));
	for (int i = 0; i < 2; ++i)
		if (_SubTex[i])
			copy->ReplaceReference(i + 1, remap.CloneRef(_SubTex[i]));
	copy->_MapOn[0] = _MapOn[0];
	copy->_MapOn[1] = _MapOn[1];
	copy->_AlphaFrom = _AlphaFrom;
	copy->_Valid = NEVER;
	// Records the pair, so that other references to this map within the same clone can be led to
	// this copy.
	remap.AddEntry(this, copy);
	return copy;
}

RefResult RGBAdd::NotifyRefChanged(Interval, RefTargetHandle target, PartID &, RefMessage message)
{
	if (message == REFMSG_CHANGE)
	{
		_Valid = NEVER;
		// Only the control of the parameter that changed is redrawn. A change in a map just makes
		// the cache stale.
		if (target == _BlockRef)
			if (IParamBlock2 *b = block())
				RGBAddBlock.InvalidateUI(b->GetLastNotifyParamID());
	}
	return REF_SUCCEED;
}

ParamDlg *RGBAdd::CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp)
{
	return RGBAddCD.CreateParamDlgs(hwMtlEdit, imp, this);
}

IOResult RGBAdd::Save(ISave *save)
{
	// The base class writes its header chunk itself.
	const IOResult result = MtlBase::Save(save);
	if (result != IO_OK)
		return result;
	// Load tests only that these two chunks are present. Without the first, RemapRefOnLoad would
	// shift the references by one; without the second, the next Update would write the cached
	// switches and alphaFrom over the block's values.
	save->BeginChunk(VersionChunk);
	writeValue(save, std::int32_t(SavedVersion));
	save->EndChunk();
	save->BeginChunk(ParamsInBlockChunk);
	save->EndChunk();
	return IO_OK;
}

IOResult RGBAdd::Load(ILoad *load)
{
	// Assumes the oldest format until a chunk proves otherwise: VersionChunk clears the first flag
	// and ParamsInBlockChunk the second.
	_RemapRefs = true;
	_CopyParams = true;
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		IOResult read = IO_OK;
		if (load->CurChunkID() == MtlHeaderChunk)
			loadNameChunk(load, read);
		else
			switch (load->CurChunkID())
			{
			case Map1OffChunk: _MapOn[0] = 0; break;
			case Map2OffChunk: _MapOn[1] = 0; break;
			case AlphaFromChunk:
			{
				std::int32_t alphaFrom = 0;
				if (readValue(load, alphaFrom))
					_AlphaFrom = alphaFrom;
				else
					read = IO_ERROR;
				break;
			}
			case VersionChunk: _RemapRefs = false; break;
			case ParamsInBlockChunk: _CopyParams = false; break;
			default: break;
			}
		// Closed before a read error is returned, so chunks stay paired. Closing also skips the
		// contents of chunks that are not known here.
		load->CloseChunk();
		if (read != IO_OK)
			return read;
	}
	// The loop also ends at the normal end of the data, so only IO_ERROR counts as a failure.
	if (result == IO_ERROR)
		return IO_ERROR;
	// Remapping must last until the references are linked, so a callback ends it after loading
	// instead of this method.
	if (_RemapRefs)
		load->RegisterPostLoadCallback(new RGBAddPostLoad(this));
	load->RegisterPostLoadCallback(new ParamBlock2PLCB(OldBlockVersions, 1, &RGBAddBlock, this, 0));
	return IO_OK;
}

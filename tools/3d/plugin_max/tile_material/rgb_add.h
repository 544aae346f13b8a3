/// The additive colour map: two colours, each a constant or the result of a sub-map, added and limited to 1, with
/// the alpha of the first, of the second or of both multiplied. The tile materials put a tile's diffuse bitmap in
/// its first map and its additive bitmap in its second.
///
/// References: 0 the parameter block, 1 and 2 the maps, which the block's "map1" and "map2" name. The evaluation
/// reads a cache of the block's values that `Update` refreshes; any change of the block or of a map makes it stale.
/// The host owns the map and deletes it through `DeleteThis`.
#pragma once

#include "platform/max/mtl.h"

/// The additive map's class id.
inline const Class_ID RGBADD_CLASS_ID(0x05621932, 0x565a6387);

class RGBAdd : public Texmap
{
public:
	RGBAdd();
	~RGBAdd() override;

	/// The cache back to black colours, both maps on and the alphas multiplied; the block's colours black too.
	void Init();
	/// The block back to its defaults, both maps gone, then `Init`.
	void Reset() override;

	Class_ID ClassID() override { return RGBADD_CLASS_ID; }
	void GetClassName(MSTR &s) override;

	void Update(TimeValue t, Interval &valid) override;
	Interval Validity(TimeValue t) override;
	AColor EvalColor(ShadeContext &sc) override;
	float EvalMono(ShadeContext &sc) override;
	Point3 EvalNormalPerturb(ShadeContext &sc) override;
	void GetUVTransform(Matrix3 &uvtrans) override { uvtrans.IdentityMatrix(); }
	/// The page of the block, made by the descriptor.
	ParamDlg *CreateParamDlg(HWND hwMtlEdit, IMtlParams *imp) override;

	int NumSubTexmaps() override { return 2; }
	Texmap *GetSubTexmap(int i) override;
	void SetSubTexmap(int i, Texmap *map) override;
	MSTR GetSubTexmapSlotName(int i) override;

	int NumSubs() override { return 3; }
	Animatable *SubAnim(int i) override;
	MSTR SubAnimName(int i) override;
	int NumRefs() override { return 3; }
	RefTargetHandle GetReference(int i) override;
	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int) override { return block(); }
	IParamBlock2 *GetParamBlockByID(short id) override;

	RefTargetHandle Clone(RemapDir &remap) override;
	RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle target, PartID &partID, RefMessage message) override;
	/// The base header, then the version chunk and the chunk that says the block holds every parameter.
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;
	/// Files without a parameter block kept the maps in references 0 and 1.
	int RemapRefOnLoad(int iref) override { return _RemapRefs ? iref + 1 : iref; }

	/// Set while a file without a parameter block is being read.
	bool remapsReferences() const { return _RemapRefs; }
	void stopRemappingReferences() { _RemapRefs = false; }

protected:
	void SetReference(int i, RefTargetHandle target) override;

private:
	/// The current block, or null while reference 0 holds an older file's block.
	IParamBlock2 *block() const;

	RefTargetHandle _BlockRef = nullptr;
	Texmap *_SubTex[2] = {};
	// The cache of the block's values.
	Color _Col[2];
	int _MapOn[2] = {1, 1};
	int _AlphaFrom = 2;
	Interval _Valid = NEVER;
	bool _RemapRefs = false;
	/// Set while a file without the map switches and alphaFrom in its block is being read: the values its chunks
	/// gave go into the block at the next update.
	bool _CopyParams = false;
};

/// The patch conversion modifier: turns the host patch object that reaches it into a terrain patch object with a
/// fresh record, at every evaluation. Its one parameter block is kept so that the modifier saves and clones like
/// any other; no operation reads it.
#pragma once

#include "platform/max/class_desc.h"
#include "platform/max/modifier.h"

#include <string>

class IParamBlock2;

inline const Class_ID PO2TPO_CLASS_ID(0x43bb65e6, 0x68935530);

class PO2TPO : public Modifier
{
public:
	PO2TPO();
	~PO2TPO() override;

	void GetClassName(MSTR &s) override;
	const TCHAR *GetObjectName() override;
	Class_ID ClassID() override { return PO2TPO_CLASS_ID; }
	SClass_ID SuperClassID() override { return OSM_CLASS_ID; }

	Class_ID InputType() override;
	/// Topology, geometry, texture map, selection, sub-selection type and display.
	ChannelMask ChannelsUsed() override { return 0x77; }
	ChannelMask ChannelsChanged() override { return 0x77; }
	/// Never: the host evaluates the modifier every time.
	Interval LocalValidity(TimeValue) override { return NEVER; }
	void ModifyObject(TimeValue t, ModContext &mc, ObjectState *os, INode *node) override;

	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int i) override;
	int NumSubs() override { return 1; }
	Animatable *SubAnim(int i) override;
	MSTR SubAnimName(int i) override;
	int NumParamBlocks() override { return 1; }
	IParamBlock2 *GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
	IParamBlock2 *GetParamBlockByID(short id) override;

	/// Adds the rollup page that shows the module's version; the page lives until EndEditParams.
	void BeginEditParams(IObjParam *ip, ULONG flags, Animatable *prev) override;
	void EndEditParams(IObjParam *ip, ULONG flags, Animatable *next) override;

	RefTargetHandle Clone(RemapDir &remap) override;

	/// The block of the description "params", reference 0.
	IParamBlock2 *pblock = nullptr;
	/// The page while the panel is open, else null.
	HWND hRollup = nullptr;

protected:
	void SetReference(int i, RefTargetHandle target) override;
};

ClassDesc *GetPO2TPODesc();
/// A text of the module's string table, or null.
const char *loadResourceString(int id);
/// The converter module, as its entry point was given it.
HINSTANCE converterInstance();
/// The panel text: the module's file version as "Version %d.%d.%d.%d", or the step of the lookup that failed.
std::string converterVersionText();

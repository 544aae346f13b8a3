/// The patch conversion modifier: turns the host patch object that reaches it into a terrain patch object with a
/// fresh record, at every evaluation.
#pragma once

#include "platform/max/class_desc.h"
#include "platform/max/modifier.h"

inline const Class_ID PO2TPO_CLASS_ID(0x43bb65e6, 0x68935530);

class PO2TPO : public Modifier
{
public:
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

	RefTargetHandle Clone(RemapDir &remap) override;
};

ClassDesc *GetPO2TPODesc();
/// A text of the module's string table, or null.
const char *loadResourceString(int id);

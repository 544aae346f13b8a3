// The biped functions of the script language.

#include "platform/max/biped.h"
#include "platform/max/inode.h"
#include "platform/max/script_host_values.h"
#include "platform/max/script_primitive.h"

#include <string>

def_visible_primitive(biped_getNode, "biped.getNode");

/// biped.getNode node #limb [link:n]: the first node of the limb of the biped that node belongs to, or undefined.
Value *biped_getNode_cf(Value **arg_list, int count)
{
	const int positional = positional_count(arg_list, count);
	if (positional != 2)
		throw ArgCountError("biped.getNode", 2, positional);
	INode *node = arg_list[0]->to_node();
	std::string limb = arg_list[1]->to_string();
	if (!limb.empty() && limb[0] == '#')
		limb.erase(0, 1);
	// Any part of the figure leads to its body: the body's node, or the nearest ancestor that is one.
	for (INode *n = node; n && !n->IsRootNode(); n = n->GetParentNode())
	{
		Control *tm = n->GetTMController();
		if (tm && tm->ClassID() == BIPBODY_CONTROL_CLASSID)
			return MAXWrapper::wrap(static_cast<BipedBodyControl *>(tm)->GetLimbNode(limb));
	}
	return undefined;
}

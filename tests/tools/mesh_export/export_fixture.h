// Host scenes for the scene exporter's tests: an empty scene, boxes and scripted objects, and an exporter.
#pragma once

#include "tools/3d/plugin_max/mesh_export/mesh_interface.h"
#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include "platform/max/class_desc.h"
#include "platform/max/inode.h"
#include "platform/max/interface.h"
#include "platform/max/param_block.h"
#include "platform/max/primitives.h"
#include "platform/max/script_listener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace KVTEST
{

/// An object of the class the host knows under that script name.
template <class T>
T *makeHostObject(const char *className)
{
	ClassDesc *desc = ClassDirectory::instance().FindClassByName(className);
	EXPECT_NE(desc, nullptr) << className;
	return desc ? static_cast<T *>(desc->Create()) : nullptr;
}

/// Sets a parameter of the first block by its internal name.
template <class T>
void setParam(Animatable *owner, const char *name, T value, int tabIndex = 0)
{
	IParamBlock2 *block = owner->GetParamBlock(0);
	ASSERT_NE(block, nullptr) << name;
	const ParamID id = block->GetParamIDByName(name);
	ASSERT_GE(id, 0) << name;
	ASSERT_TRUE(block->SetValue(id, 0, value, tabIndex)) << name;
}

/// What the exporter prints in the script listener while the capture lives.
class CListenerCapture
{
public:
	CListenerCapture()
	{
		init_thread_locals();
		_Previous = thread_locals()->current_stdout;
		thread_locals()->current_stdout = &_Listener;
	}
	~CListenerCapture() { thread_locals()->current_stdout = _Previous; }
	CListenerCapture(const CListenerCapture &) = delete;
	CListenerCapture &operator=(const CListenerCapture &) = delete;

	std::string text() { return _Listener.text(); }

private:
	StringStream _Listener;
	CharStream *_Previous = nullptr;
};

/// Each test starts from an empty scene and an exporter of the panel's kind, without message boxes.
class ExportTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ip = GetCOREInterface();
		ip->ResetScene();
		exporter = std::make_unique<CSceneExporter>(false, false, false, ip, "Kiv Export", nullptr);
	}
	void TearDown() override { ip->ResetScene(); }

	/// A box of the given size, centred on the origin in x and y, standing on z = 0.
	INode *addBox(const char *name, float length = 2.f, float width = 2.f, float height = 2.f)
	{
		auto *box = new BoxObject;
		box->pblock2->SetValue(0, 0, length);
		box->pblock2->SetValue(1, 0, width);
		box->pblock2->SetValue(2, 0, height);
		INode *node = ip->CreateObjectNode(box);
		node->SetName(name);
		return node;
	}

	Interface *ip = nullptr;
	std::unique_ptr<CSceneExporter> exporter;
};

} // namespace KVTEST

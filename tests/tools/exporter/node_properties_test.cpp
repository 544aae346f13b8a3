#include "exporter_fixture.h"

#include "tools/3d/plugin_max/mesh_export/scene_exporter.h"

#include "platform/max/inode.h"
#include "platform/windows/scripted_user.h"

#include <map>
#include <string>

namespace KVTEST
{
namespace
{

using KVMISC::uint32;
using KVWIN::CScriptedUser;
using S = CSceneExporter;

constexpr const char *Unset = "<unset>";

class NodeProperties : public ExporterTest
{
protected:
	void SetUp() override
	{
		ExporterTest::SetUp();
		run("Box name:\"A\"\nBox name:\"B\"");
		a = host().GetINodeByName("A");
		b = host().GetINodeByName("B");
	}
	/// Opens the dialog over the nodes of the script array, and does what the user does in it.
	void edit(const std::string &nodes, const std::string &actions)
	{
		CScriptedUser &user = CScriptedUser::instance();
		const size_t unanswered = user.unansweredCount();
		user.parse(actions, "dialog");
		run("KivNodeProperties #(" + nodes + ") false");
		// Without actions nobody is at the screen, and the dialog closes by itself.
		EXPECT_EQ(user.unansweredCount(), unanswered + (actions.empty() ? 1 : 0)) << transcript();
	}
	/// Every setting chunk of the node, as stored text.
	static std::map<uint32, std::string> chunks(INode *node)
	{
		std::map<uint32, std::string> all;
		const auto take = [&](uint32 id)
		{
			const std::string text = S::readAppDataString(node, id, Unset);
			if (text != Unset)
				all[id] = text;
		};
		for (uint32 id = 0x54D23600; id < 0x54D23720; ++id)
			take(id);
		for (const uint32 id : {0x7B2u, 0x027B999Du, 0x027B999Eu, 0x4B805E6Au, 0x4B805E6Bu})
			take(id);
		for (uint32 k = 0; k < 4; ++k)
			take(AppDataRadialNormals + k);
		return all;
	}
	static std::string text(INode *node, uint32 id) { return S::readAppDataString(node, id, Unset); }

	INode *a = nullptr;
	INode *b = nullptr;
};

TEST_F(NodeProperties, OneClickOnTwoDifferentNodesChangesThatSettingAlone)
{
	// Both nodes first hold every setting the dialog stores, then differ in several.
	edit("$A", "click 1");
	edit("$B", "click 1");
	S::writeAppDataInt(a, AppDataAccelerator, 2);
	S::writeAppDataString(a, AppDataInstanceName, "left");
	S::writeAppDataInt(b, AppDataLodBlendIn, 1);
	S::writeAppDataString(b, AppDataLodDistMax, "50");
	S::writeAppDataInt(b, AppDataVegetableAlphaBlendOffLighted, 2);
	std::map<uint32, std::string> expectA = chunks(a), expectB = chunks(b);

	edit("$A, $B", "tab 1065 7\ncheck 1058 1\nclick 1");
	expectA[AppDataExportNoteTrack] = expectB[AppDataExportNoteTrack] = "1";
	EXPECT_EQ(chunks(a), expectA);
	EXPECT_EQ(chunks(b), expectB);
}

TEST_F(NodeProperties, AcceptingAnUneditedNodeStoresTheDialogsDefaults)
{
	// Nobody at the screen: the dialog closes as by its close box, which accepts.
	edit("$A", "");
	EXPECT_EQ(text(a, AppDataRemanenceSliceNumber), "16");
	EXPECT_EQ(text(a, AppDataLodBlendIn), "0");
	EXPECT_EQ(text(a, AppDataRemanenceShiftTexture), "1");
	EXPECT_EQ(text(a, AppDataInterfaceThreshold), "0.1");
	EXPECT_EQ(text(a, AppDataAccelerator), "32");
	EXPECT_EQ(text(a, AppDataLodDistMax), "1000");
	EXPECT_EQ(text(a, AppDataSoftShadowRadius), "1.4");
	EXPECT_EQ(text(a, AppDataLightGroupName), "(Use KivLight Modifier)");
	EXPECT_EQ(text(a, AppDataLodNameCount), "0");
	EXPECT_EQ(text(a, AppDataVertexProgram), "0");
	EXPECT_EQ(text(a, AppDataWindTreeFreqScale), Unset);
	EXPECT_EQ(text(b, AppDataAccelerator), Unset);

	edit("$B", "tab 1065 7\ncheck 1058 1\nclick 2");
	EXPECT_EQ(text(b, AppDataExportNoteTrack), Unset);
}

TEST_F(NodeProperties, DisagreementsAreLeftAloneUnlessEdited)
{
	S::writeAppDataInt(a, AppDataAccelerator, 2 | 4);
	S::writeAppDataInt(b, AppDataAccelerator, 32);
	S::writeAppDataString(a, AppDataInstanceName, "left");
	S::writeAppDataString(b, AppDataInstanceName, "right");
	S::writeAppDataString(a, AppDataInstanceGroupName, "g1");
	S::writeAppDataString(b, AppDataInstanceGroupName, "g2");
	S::writeAppDataString(a, AppDataInstanceShape, "a.shape");
	S::writeAppDataString(b, AppDataInstanceShape, "b.shape");
	// The accelerator page is wholly disabled; the instance name is emptied, the group name kept, and "..." typed
	// as a shape name leaves both names.
	edit("$A, $B", "tab 1065 1\nclick 1047\ntab 1065 2\ntype 1052 \"\"\ntype 1055 ...\nclick 1");
	EXPECT_EQ(CScriptedUser::instance().refusedCount(), 1u) << transcript();
	EXPECT_EQ(text(a, AppDataAccelerator), "6");
	EXPECT_EQ(text(b, AppDataAccelerator), "32");
	EXPECT_EQ(text(a, AppDataInstanceName), "");
	EXPECT_EQ(text(b, AppDataInstanceName), "");
	EXPECT_EQ(text(a, AppDataInstanceGroupName), "g1");
	EXPECT_EQ(text(b, AppDataInstanceGroupName), "g2");
	EXPECT_EQ(text(a, AppDataInstanceShape), "a.shape");
	EXPECT_EQ(text(b, AppDataInstanceShape), "b.shape");

	// For one node the text is what it is.
	edit("$A", "tab 1065 2\ntype 1055 ...\nclick 1");
	EXPECT_EQ(text(a, AppDataInstanceShape), "...");
}

TEST_F(NodeProperties, AcceleratorKindsEnableTheirOwnBoxes)
{
	S::writeAppDataInt(a, AppDataAccelerator, 32);
	// From a clusterized node to a portal that can be closed: the clusterize box keeps its check while disabled.
	edit("$A", "tab 1065 1\nclick 1047\ncheck 1051 1\nclick 1049\nclick 1");
	EXPECT_EQ(CScriptedUser::instance().refusedCount(), 1u) << transcript();
	EXPECT_EQ(text(a, AppDataAccelerator), std::to_string(1 | 16 | 32));
}

TEST_F(NodeProperties, ThreeStateBoxesNeverGoBackToIndeterminate)
{
	S::writeAppDataInt(a, AppDataDontExport, 1);
	S::writeAppDataInt(b, AppDataDontExport, 0);
	S::writeAppDataInt(a, AppDataCollision, 1);
	S::writeAppDataInt(b, AppDataCollision, 0);
	S::writeAppDataInt(a, AppDataDontAddToScene, 1);
	S::writeAppDataInt(b, AppDataDontAddToScene, 1);
	// Boxes go unchecked, checked, indeterminate: a box shown indeterminate is decided by a click, and a checked
	// box that a click would make indeterminate is unchecked instead.
	edit("$A, $B", "tab 1065 2\nclick 1059\nclick 1126\nclick 1126\nclick 1053\nclick 1");
	for (INode *node : {a, b})
	{
		EXPECT_EQ(text(node, AppDataDontExport), "0");
		EXPECT_EQ(text(node, AppDataCollision), "1");
		EXPECT_EQ(text(node, AppDataDontAddToScene), "0");
	}
}

TEST_F(NodeProperties, LodListsAreEditedWholeAndCappedAtTen)
{
	std::string make, picks;
	for (int i = 1; i <= 12; ++i)
	{
		make += "Box name:\"L" + std::to_string(i) + "\"\n";
		picks += "click 3\npick 1000 L" + std::to_string(i) + "\nclick 1\n";
	}
	run(make);
	// Twelve added one by one; L1 removed, then L3 moved above L2.
	edit("$A", "tab 1065 0\n" + picks + "pick 1030 0\nclick 4\npick 1030 1\nclick 5\nclick 1");
	EXPECT_EQ(text(a, AppDataLodNameCount), "10");
	const char *expected[] = {"L3", "L2", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11"};
	for (uint32 i = 0; i < 10; ++i)
		EXPECT_EQ(text(a, AppDataLodName + i), expected[i]) << i;

	// Lists that differ in order: the list is shown empty and disabled, and both lists stay.
	S::writeAppDataInt(b, AppDataLodNameCount, 2);
	S::writeAppDataString(b, AppDataLodName, "L2");
	S::writeAppDataString(b, AppDataLodName + 1, "L3");
	edit("$A, $B", "tab 1065 0\nclick 3\nclick 1");
	EXPECT_EQ(CScriptedUser::instance().refusedCount(), 1u) << transcript();
	EXPECT_EQ(text(a, AppDataLodNameCount), "10");
	EXPECT_EQ(text(b, AppDataLodNameCount), "2");
	EXPECT_EQ(text(b, AppDataLodName), "L2");
}

TEST_F(NodeProperties, DoubleClickedLodNameOpensItsOwnDialog)
{
	S::writeAppDataInt(a, AppDataLodNameCount, 1);
	S::writeAppDataString(a, AppDataLodName, "B");
	// The nested dialog's OK writes B before the outer dialog is cancelled.
	edit("$A", "tab 1065 0\ndblclick 1030 0\ntab 1065 7\ncheck 1135 1\nclick 1\nclick 2");
	EXPECT_EQ(text(b, AppDataAutomaticAnimation), "1");
	EXPECT_EQ(text(a, AppDataAutomaticAnimation), Unset);
}

TEST_F(NodeProperties, VegetableLightingButtonsStoreWhatTheExportReads)
{
	// Alpha blend off: "Lighted - precomputed" is 1, "Lighted - dynamic" 0, "Unighted" 2.
	const struct
	{
		int button;
		const char *stored;
	} cases[] = {{1071, "1"}, {1072, "0"}, {1073, "2"}};
	for (const auto &c : cases)
	{
		edit("$A", "tab 1065 4\ncheck 1066 1\nclick 1068\nclick " + std::to_string(c.button) + "\nclick 1");
		EXPECT_EQ(text(a, AppDataVegetableAlphaBlend), "1");
		EXPECT_EQ(text(a, AppDataVegetableAlphaBlendOffLighted), c.stored) << c.button;
	}
	// The stored 1 shows as precomputed, whose best-sided box is then open.
	edit("$A", "tab 1065 4\nclick 1071\ncheck 1078 1\nclick 1");
	EXPECT_EQ(CScriptedUser::instance().refusedCount(), 0u) << transcript();
	EXPECT_EQ(text(a, AppDataVegetableForceBestSidedLighting), "1");
}

TEST_F(NodeProperties, WindTreeSettingsGoWithTheProgramOfOneNode)
{
	// The frequency of level 0 at 50, a scale of 3 entered, a scale of 0 refused.
	edit("$A", "tab 1065 5\npick 1085 1\nslide 1089 50\nslide 1103 120\ntype 1087 3\ntype 1088 0\nclick 1");
	EXPECT_EQ(text(a, AppDataVertexProgram), "1");
	EXPECT_EQ(text(a, AppDataWindTreeFrequency), "50");
	EXPECT_EQ(text(a, AppDataWindTreeBias + 2), "100");
	EXPECT_EQ(text(a, AppDataWindTreeFreqScale), "3");
	EXPECT_EQ(text(a, AppDataWindTreeDistScale), "2");

	// Several nodes: no program can be chosen, and none is written.
	edit("$A, $B", "tab 1065 5\npick 1085 0\nclick 1");
	EXPECT_EQ(CScriptedUser::instance().refusedCount(), 1u) << transcript();
	EXPECT_EQ(text(a, AppDataVertexProgram), "1");
	EXPECT_EQ(text(b, AppDataVertexProgram), Unset);
}

TEST_F(NodeProperties, AMaterialWithItsOwnProgramLocksTheProgramAndAttenuation)
{
	run("$A.material = KivMaterial iShaderType:7");
	S::writeAppDataInt(a, AppDataVertexLightAttenuation, 1);
	edit("$A", "tab 1065 5\npick 1085 1\ntab 1065 3\ncheck 1082 1\nclick 1");
	EXPECT_EQ(CScriptedUser::instance().refusedCount(), 2u) << transcript();
	EXPECT_EQ(text(a, AppDataVertexLightAttenuation), "0");
}

TEST_F(NodeProperties, MiscNumbersKeepTheirValueWhenTheTextDoesNotParse)
{
	S::writeAppDataInt(a, AppDataRemanenceSliceNumber, 8);
	S::writeAppDataFloat(a, AppDataRemanenceSamplingPeriod, 0.05f);
	edit("$A", "tab 1065 6\ntype 1060 many\ntype 1062 0,25\ntype 1059 wide\ntype 1141 2\nclick 1");
	EXPECT_EQ(text(a, AppDataRemanenceSliceNumber), "8");
	EXPECT_EQ(text(a, AppDataRemanenceSamplingPeriod), "0.25");
	EXPECT_EQ(text(a, AppDataInterfaceThreshold), "0");
	EXPECT_EQ(text(a, AppDataRemanenceRollupRatio), "2");
}

TEST_F(NodeProperties, SymmetryAloneMayStayUndecidedAndOneNodeStoresEvenEmptyNames)
{
	S::writeAppDataInt(a, AppDataZoneSymmetry, 1);
	S::writeAppDataInt(a, AppDataSkeletonWeightEnable, 1);
	S::writeAppDataString(a, AppDataRadialNormals, "Pivot");
	S::writeAppDataString(b, AppDataRadialNormals, "Other");
	S::writeAppDataString(a, AppDataLightGroupName, "Hall");
	// A click takes a checked box to indeterminate: "Symmetry" stays so and is not written, the skeleton weight
	// "Enable" is unchecked instead. The emptied radial normal and the reset light group name are stored.
	edit("$A", "tab 1065 6\nclick 1079\nclick 1123\ntype 1081 \"\"\ntab 1065 3\nclick 1125\nclick 1");
	EXPECT_EQ(text(a, AppDataZoneSymmetry), "1");
	EXPECT_EQ(text(a, AppDataSkeletonWeightEnable), "0");
	EXPECT_EQ(text(a, AppDataRadialNormals), "");
	EXPECT_EQ(text(a, AppDataLightGroupName), "GlobalLight");

	// Two nodes that disagree show an empty name, which writes nothing.
	S::writeAppDataString(a, AppDataRadialNormals, "Pivot");
	edit("$A, $B", "click 1");
	EXPECT_EQ(text(a, AppDataRadialNormals), "Pivot");
	EXPECT_EQ(text(b, AppDataRadialNormals), "Other");
}

TEST_F(NodeProperties, ABoneDistanceNotAboveZeroIsStoredAsZero)
{
	const struct
	{
		const char *typed;
		const char *stored;
	} cases[] = {{"2.5", "2.5"}, {"-3", "0"}, {"nan", "0"}, {"", "0.5"}};
	for (const auto &[typed, stored] : cases)
	{
		S::writeAppDataFloat(a, AppDataBoneLodDistance, 0.5f);
		edit("$A", std::string("tab 1065 0\ntype 1046 \"") + typed + "\"\nclick 1");
		EXPECT_EQ(text(a, AppDataBoneLodDistance), stored) << typed;
	}
}

TEST_F(NodeProperties, ThePanelEditsTheSelection)
{
	ASSERT_TRUE(host().openUtility(descriptor()));
	host().ClearNodeSelection();
	host().SelectNode(b, 0);
	CScriptedUser::instance().parse("click 1009\ntab 1065 7\ncheck 1079 1\nclick 1", "panel");
	CScriptedUser::instance().act();
	EXPECT_EQ(text(b, AppDataExportNodeAnimation), "1");
	EXPECT_EQ(text(a, AppDataExportNodeAnimation), Unset);
}

} // namespace
} // namespace KVTEST
